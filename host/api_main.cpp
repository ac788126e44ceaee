// ss_api: loads the module and prints the script API it registers, as a script writer reads it.
//
// Usage: ss_api [module path]   (default: the module beside this program)
#include <cstdio>
#include <string>

#include "host/host.h"

namespace {

// Loads a module into a host and prints each type it registered as readable text on stdout.
// Control runs from main, which stops with status 1 if loading fails, to printType for each type,
// which relies on the two string helpers for parameter lists and property access. Registration
// problems don't stop the listing; they are printed after it and turn the exit status into 2.
std::string parameterList(const std::vector<host::Parameter>& parameters) {
    std::string out;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) out += ", ";
        out += parameters[i].name + " As " + host::valueTypeName(parameters[i].type);
    }
    return out;
}

// The direct flag is tested first, so a routine is ignored when it is set. It also decides what
// param means: with 12 and "read", a direct property gives "read in place at byte 12", one with a
// routine "read by routine (selector 12)".
std::string access(bool direct, const void* routine, int32_t param, const char* verb) {
    if (direct) return std::string(verb) + " in place at byte " + std::to_string(param);
    if (routine == nullptr) return std::string("no ") + verb;
    return std::string(verb) + " by routine (selector " + std::to_string(param) + ")";
}

void printType(const host::TypeInfo& t) {
    std::printf("%s %s  (version %d, %d bytes of instance data", t.isControl ? "Control" : "Class", t.name.c_str(),
                t.version, t.dataSize);
    if (t.isControl) std::printf(", placed %d x %d", t.defaultWidth, t.defaultHeight);
    std::printf(")\n");

    std::printf("  Properties:\n");
    for (const host::PropertyInfo& p : t.properties) {
        std::string name = p.name;
        if (!p.group.empty()) name = "[" + p.group + "] " + name;
        // The temporary strings behind these c_str() calls live until the whole printf statement
        // ends, so the pointers stay valid. Names over 28 characters are not cut; they push the
        // later columns right.
        std::printf("    %-28s As %-8s %s; %s%s\n", name.c_str(), host::valueTypeName(p.type),
                    access(p.directGet, p.getter, p.param, "read").c_str(),
                    access(p.directSet, p.setter, p.param, "written").c_str(),
                    p.flags != 0 ? ("; flags " + std::to_string(p.flags)).c_str() : "");
    }
    std::printf("  Methods:\n");
    for (const host::MethodInfo& m : t.methods) {
        // A declaration that was not parsed is shown raw, since its name, parameters and result
        // can't be relied on.
        if (!m.parsed) {
            std::printf("    (unreadable) \"%s\"\n", m.declaration.c_str());
            continue;
        }
        std::string line = m.name;
        // A method without parameters prints no parentheses, whereas an event prints "()".
        if (!m.parameters.empty()) line += "(" + parameterList(m.parameters) + ")";
        if (m.result != host::ValueType::None) line += std::string(" As ") + host::valueTypeName(m.result);
        std::printf("    %s\n", line.c_str());
    }
    if (t.isControl) {
        std::printf("  Events:\n");
        for (const host::EventInfo& e : t.events) {
            if (!e.parsed) {
                std::printf("    (unreadable) \"%s\"\n", e.declaration.c_str());
                continue;
            }
            std::printf("    %s(%s)\n", e.name.c_str(), parameterList(e.parameters).c_str());
        }
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    host::HostOptions options;
    if (argc > 1) options.modulePath = argv[1];
    host::Host h(options);
    if (!h.loaded()) {
        std::fprintf(stderr, "ss_api: cannot load the module: %s\n", h.loadError().c_str());
        return 1;
    }
    std::printf("SpriteSurface script API (plug-in interface version %d)\n\n", h.announcedVersion());
    for (const host::TypeInfo& t : h.types()) printType(t);
    for (const std::string& problem : h.registrationProblems()) std::printf("problem: %s\n", problem.c_str());
    return h.registrationProblems().empty() ? 0 : 2;
}
