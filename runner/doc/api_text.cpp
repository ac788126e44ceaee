// The --api listing: the module's types from their records, the runner's own API, the keys.
#include "runner/doc/api_text.h"

#include <cctype>

#include "runner/lua/host_api.h"
#include "runner/lua/keys.h"
#include "runner/lua/surface_rules.h"

namespace runner {

namespace {

std::string lowerFirst(std::string s) {
    // The cast keeps a character with a negative value from reaching tolower, which is defined
    // only for unsigned char values and EOF.
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

// The names in order, with a comma between them: a and b give "a, b". No parameters give an empty
// string, which the event listing tests to decide on its comma.
std::string argNames(const std::vector<host::Parameter>& ps) {
    std::string out;
    for (size_t i = 0; i < ps.size(); ++i) out += (i ? ", " : "") + ps[i].name;
    return out;
}

std::string argTypes(const std::vector<host::Parameter>& ps) {
    std::string out;
    for (size_t i = 0; i < ps.size(); ++i) {
        out += (i ? ", " : "") + ps[i].name + " As " + host::valueTypeName(ps[i].type);
    }
    return out;
}

// The event whose pairs CollisionPairs chooses.
constexpr const char* kCollisionEventName = "Collision";

// What spritehost adds to a property, as the end of its line.
std::string noteOf(const host::TypeInfo& t, const std::string& member) {
    // Looked up by type and member name together; a member without a note adds nothing to its
    // line.
    const std::string note = memberNote(t.name, member);
    return note.empty() ? "" : "  -- " + note;
}

}  // namespace

// Lists the types in the order the host holds them, each as a heading followed by its properties,
// methods and events. A section whose record list is empty gets no heading, and events are listed
// for controls only.
std::string moduleApiText(const host::Host& host) {
    std::string out;
    for (const host::TypeInfo& t : host.types()) {
        // The variable a scene would use: the type's last word, lower case ("Sprite" sprite).
        size_t lastWord = 0;
        // The last capital after the first character starts the last word: "PaintTile" gives 5 and
        // so "tile". A name without a later capital is used whole.
        for (size_t i = 1; i < t.name.size(); ++i) {
            if (std::isupper(static_cast<unsigned char>(t.name[i]))) lastWord = i;
        }
        const std::string var = lowerFirst(t.name.substr(lastWord));
        out += "\n" + t.name + (t.isControl ? "  (control: win:" + t.name + "{left = 0, top = 0, width = " +
                                                    std::to_string(t.defaultWidth) + ", height = " +
                                                    std::to_string(t.defaultHeight) + ", ...})"
                                              : "  (class)") +
               "\n";
        if (t.isControl) {
            std::string settings;
            for (const PlacedDefault& d : placedDefaults()) {
                const host::PropertyInfo* p = t.property(d.property);
                // The defaults are one list for all controls, so those naming a property this type
                // lacks are passed over.
                if (p == nullptr) continue;
                // The value is stored as a number, so a Boolean is turned into the word a script
                // would write.
                settings += (settings.empty() ? "" : ", ") + p->name + " = " +
                            (p->type == host::ValueType::Boolean ? (d.value != 0 ? "true" : "false") : std::to_string(d.value));
            }
            if (!settings.empty()) out += "  placed by spritehost with " + settings + "\n";
        }
        if (!t.properties.empty()) out += "  properties (fields):\n";
        for (const host::PropertyInfo& p : t.properties) {
            // Either a direct access or an accessor function makes a property readable or
            // writable. One that is both gets no remark after its type.
            const bool r = p.directGet || p.getter != nullptr, w = p.directSet || p.setter != nullptr;
            out += "    " + var + "." + p.name + "  " + host::valueTypeName(p.type) +
                   (r && w ? "" : r ? ", read only" : ", write only") + noteOf(t, p.name) + "\n";
        }
        if (t.isControl && t.event(kCollisionEventName) != nullptr) {
            out += "    " + var + "." + kCollisionPairsField +
                   "  list of group pairs, spritehost's own: {{1, 2}, {2, 3}} lets only sprites of groups 1 and 2, "
                   "or 2 and 3, raise Collision (as the groups are when the pair is raised); nil (the start): every "
                   "pair the module finds\n";
        }
        if (!t.methods.empty()) out += "  methods:\n";
        for (const host::MethodInfo& m : t.methods) {
            // Without a parsed declaration there is no call form to print, so the text of the
            // declaration is quoted instead.
            if (!m.parsed) {
                out += "    (cannot be called) \"" + m.declaration + "\"\n";
                continue;
            }
            out += "    " + var + ":" + m.name + "(" + argNames(m.parameters) + ")";
            std::string types = argTypes(m.parameters);
            if (m.result != host::ValueType::None) {
                out += " -> " + std::string(host::valueTypeName(m.result));
            }
            if (!types.empty()) out += "    -- " + types;
            out += "\n";
            const std::string note = memberNote(t.name, m.name);
            if (!note.empty()) out += "      (" + note + ")\n";
        }
        if (t.isControl && !t.events.empty()) out += "  events (assign a function):\n";
        for (const host::EventInfo& e : t.events) {
            // Unlike an unparsed method, an unparsed event is left out altogether.
            if (!e.parsed) continue;
            std::string names = argNames(e.parameters);
            // The handler takes s ahead of the event's own parameters: parameters x and y give (s,
            // x, y), none give (s).
            out += "    function " + var + "." + e.name + "(s" + (names.empty() ? "" : ", " + names) + ") end";
            if (!e.parameters.empty()) out += "    -- " + argTypes(e.parameters);
            out += "\n";
            // The " event" suffix keeps an event's note apart from that of a property or method
            // with the same name.
            const std::string note = memberNote(t.name, e.name + " event");
            if (!note.empty()) out += "      (" + note + ")\n";
        }
    }
    return out;
}

std::string apiText(const host::Host& host) {
    std::string out = "The scene's API, as the module registers it\n" + moduleApiText(host);
    out += "\nThe host's side (colours 0xRRGGBB; white is transparent in sprites; g: a Picture or PaintTile's g)\n";
    std::string group;
    for (const HostApiEntry& e : hostApi()) {
        // A heading is printed whenever the group changes from one entry to the next, so entries
        // of one group must stand together in the table or their heading appears again.
        if (e.group != group) {
            group = e.group;
            out += "  " + group + "\n";
        }
        out += "    " + std::string(e.usage) + "    -- " + e.meaning + "\n";
    }
    out += "\nKey codes (Key.<name>)\n";
    std::string line = " ";
    for (const KeyName& k : keyNames()) {
        const std::string item = " " + std::string(k.name) + "=" + std::to_string(k.code);
        // The line is written out before an item would take it past 96 characters. The single
        // space it starts with and the one before each item make the two-space indent.
        if (line.size() + item.size() > 96) {
            out += line + "\n";
            line = " ";
        }
        line += item;
    }
    // The loop writes a line only when the next item does not fit, so the last one is still
    // waiting here.
    out += line + "\n";
    return out;
}

}  // namespace runner
