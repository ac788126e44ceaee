// Loading a private copy of the module: the copy's name, opening it, finding its symbols.
#include "host/module_loader.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace host {
namespace {

#if defined(_WIN32)
// Copies the module file to a name of its own, opens the copy and finds its entry point. The
// system loader returns the already loaded library when the same file is opened twice, so the
// separate copy is what gives each ModuleLibrary fresh statics. Handle, entry and copy path live
// and die together: a load that fails once the copy is made goes back through unload, as does the
// destructor. Finding a default path is a separate step that loads nothing.
constexpr const char* kModuleFile = "SpriteSurface.dll";
constexpr const char* kCopySuffix = ".dll";
unsigned long processId() { return GetCurrentProcessId(); }

void* openLibrary(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
std::filesystem::path programPath() {
    char buffer[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return std::filesystem::path(std::string(buffer, n));
}
#else
constexpr const char* kModuleFile = "SpriteSurface.so";
constexpr const char* kCopySuffix = ".so";
unsigned long processId() { return static_cast<unsigned long>(getpid()); }

void* openLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its first
    // call; RTLD_LOCAL keeps one copy's symbols from being used to resolve those of libraries
    // loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Read once into a variable because dlerror clears its message as it returns it.
        const char* why = dlerror();
        error = why != nullptr ? why : "dlopen failed";
    }
    return handle;
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
std::filesystem::path programPath() {
    std::error_code ec;
    // A failed read gives an empty path, which makes findDefault search relative to the current
    // directory.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}
#endif

// A name no other host of any process uses: process id and a counter of this process.
std::filesystem::path uniqueCopyPath() {
    // Atomic, so hosts created on two threads draw different numbers; in process 812 the first
    // copy ends in "-812-0" plus the suffix.
    static std::atomic<unsigned> gCopies{0};
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = ".";
    return folder / ("SpriteSurface-host-" + std::to_string(processId()) + "-" + std::to_string(gCopies++) +
                     kCopySuffix);
}

}  // namespace

ModuleLibrary::~ModuleLibrary() { unload(); }

bool ModuleLibrary::load(const std::string& path, std::string& error) {
    // Comes before any check, so even a failed load ends the previous module, and pointers into it
    // are no longer valid.
    unload();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "no module file at " + path;
        return false;
    }
    const std::filesystem::path copy = uniqueCopyPath();
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + path + " to " + copy.string() + ": " + ec.message();
        return false;
    }
    // Stored before opening, so that unload can delete the copy if the open or the symbol lookup
    // fails.
    copyPath_ = copy.string();
    handle_ = openLibrary(copyPath_, error);
    if (handle_ == nullptr) {
        unload();
        return false;
    }
    void* symbol = findSymbol(handle_, "MIRQPluginMain");
    if (symbol == nullptr) {
        error = path + " has no MIRQPluginMain";
        unload();
        return false;
    }
    entry_ = reinterpret_cast<ModuleEntry>(symbol);
    return true;
}

void ModuleLibrary::unload() {
    // Closing comes first because Windows refuses to delete a DLL that is still loaded. Cleared
    // members make a second unload do nothing, and the error_code form of remove keeps a failed
    // deletion from throwing in the destructor.
    if (handle_ != nullptr) closeLibrary(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
    if (!copyPath_.empty()) {
        std::error_code ec;
        std::filesystem::remove(copyPath_, ec);
        copyPath_.clear();
    }
}

bool ModuleLibrary::findDefault(std::string& path, std::string& error) {
    const std::filesystem::path folder = programPath().parent_path();
    // In order of preference: the program's own folder wins. Normalising works on the text alone,
    // so /opt/app/bin joined with a directory of ../lib becomes /opt/app/lib, in the result and in
    // the error message.
    const std::filesystem::path places[] = {folder / kModuleFile,
                                            (folder / SS_INSTALLED_MODULE_DIR / kModuleFile).lexically_normal()};
    std::error_code ec;
    for (const auto& place : places) {
        if (std::filesystem::is_regular_file(place, ec)) {
            path = place.string();
            return true;
        }
    }
    error = "no module file beside the program (" + places[0].string() + ") nor in its library folder (" +
            places[1].string() + ")";
    return false;
}

}  // namespace host
