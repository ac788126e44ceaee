// Reading declaration texts as the module registers them into names, parameters and results.
//
//   Name
//   Name(a as Integer, b As Picture) as Boolean
// Words are identifiers; "as" and type names are read in any case.
#include <cctype>
#include <cstring>

#include "host/host.h"

namespace host {
namespace {

struct TypeName {
    const char* text;
    ValueType type;
};

// The type names a declaration or a property record may use.
constexpr TypeName kTypeNames[] = {
    {"Integer", ValueType::Integer}, {"Boolean", ValueType::Boolean}, {"Picture", ValueType::Picture},
    {"Sprite", ValueType::Sprite},   {"Graphics", ValueType::Graphics}, {"Object", ValueType::Object},
};

bool equalsIgnoringCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    void skipSpace() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    bool atEnd() {
        skipSpace();
        return pos_ == text_.size();
    }
    bool take(char c) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // An identifier: a letter or '_', then letters, digits or '_'. Empty if none.
    std::string word() {
        skipSpace();
        size_t start = pos_;
        auto isStart = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
        auto isPart = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
        if (pos_ < text_.size() && isStart(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
            while (pos_ < text_.size() && isPart(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }
    // "as <Type>"; None when either is missing or the type is unknown.
    ValueType asType() {
        if (!equalsIgnoringCase(word(), "as")) return ValueType::None;
        return parseTypeName(word());
    }

private:
    const std::string& text_;
    size_t pos_ = 0;
};

}  // namespace

const char* valueTypeName(ValueType type) {
    for (const TypeName& t : kTypeNames) {
        if (t.type == type) return t.text;
    }
    return "None";
}

ValueType parseTypeName(const std::string& text) {
    for (const TypeName& t : kTypeNames) {
        if (equalsIgnoringCase(text, t.text)) return t.type;
    }
    return ValueType::None;
}

bool parseDeclaration(const std::string& text, std::string& name, std::vector<Parameter>& parameters,
                      ValueType& result) {
    Reader in(text);
    name = in.word();
    parameters.clear();
    result = ValueType::None;
    if (name.empty()) return false;
    if (in.take('(')) {
        if (!in.take(')')) {
            do {
                Parameter p;
                p.name = in.word();
                if (p.name.empty()) return false;
                p.type = in.asType();
                if (p.type == ValueType::None) return false;
                parameters.push_back(p);
            } while (in.take(','));
            if (!in.take(')')) return false;
        }
    }
    if (in.atEnd()) return true;
    result = in.asType();
    return result != ValueType::None && in.atEnd();
}

}  // namespace host
