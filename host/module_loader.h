// A private copy of the module, loaded for one host: the file is copied to a unique name
// in the temporary folder and that copy is loaded, so the module's statics start fresh
// with every host and never outlive it. Unloading deletes the copy.
#pragma once

#include <string>

#include "module/plugin/host_interface.h"

namespace host {

using ModuleEntry = void(MIRQ_CDECL*)(ServiceResolver resolver);

class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // Copies and loads the module at path and finds MIRQPluginMain; false with a reason.
    bool load(const std::string& path, std::string& error);
    // Unloads the copy and deletes it; nothing when none is loaded.
    void unload();

    ModuleEntry entry() const { return entry_; }
    const std::string& copyPath() const { return copyPath_; }

    // The module's file (SpriteSurface.so / SpriteSurface.dll): beside the running program,
    // as in a build folder, else in the private library folder of an installed tree
    // (bin/../lib/spritehost). False when neither holds it, with the places looked in.
    static bool findDefault(std::string& path, std::string& error);

private:
    void* handle_ = nullptr;
    ModuleEntry entry_ = nullptr;
    std::string copyPath_;
};

}  // namespace host
