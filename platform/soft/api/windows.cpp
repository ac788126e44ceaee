// Window classes and message-only windows: a window is its class's procedure and a
// user-data word.
#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/soft/api/windows_internal.h"
#include "platform/soft/gdi/gdi_handles.h"
#include "platform/soft/gdi/handle_table.h"

using namespace soft;

namespace {

struct WindowClass {
    std::string name;  // lower case, as class names compare without case; empty for an atom's class
    WNDPROC procedure;  // may be null: such a class registers but makes no window
    ATOM atom;
};

struct Window {
    WNDPROC procedure;
    LONG_PTR userData = 0;
};

struct WindowState {
    std::mutex lock;
    std::vector<WindowClass> classes;
    HandleTable<Window> windows;
};

WindowState& state() {
    static WindowState* gState = new WindowState;
    return *gState;
}

std::string lowerCase(const char* text) {
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Class names below 0x10000 are atoms (MAKEINTATOM): 1 .. 0xBFFF an integer atom, which
// names a class by itself; from 0xC000 the atom of a string, which only a registered
// class name has here.
bool isAtom(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }
constexpr ATOM kFirstAtom = 0xC000;  // where the atoms of class names start

const WindowClass* findClass(const std::vector<WindowClass>& classes, LPCSTR name) {
    if (!name) return nullptr;
    if (isAtom(name)) {
        for (const WindowClass& c : classes)
            if (c.atom == reinterpret_cast<uintptr_t>(name)) return &c;
        return nullptr;
    }
    if (!*name) return nullptr;  // an atom's class has no name to match
    std::string key = lowerCase(name);
    for (const WindowClass& c : classes)
        if (c.name == key) return &c;
    return nullptr;
}

// The most extra bytes a class or its windows may ask for.
constexpr int kMostExtraBytes = 4096;

}  // namespace

namespace soft {

bool windowIsLive(HWND hwnd) { return windowProcedure(hwnd) != nullptr; }

WNDPROC windowProcedure(HWND hwnd) {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    Window* w = s.windows.find(handleValue(hwnd));
    return w ? w->procedure : nullptr;
}

}  // namespace soft

// A class without a window procedure registers as the real call lets it; its windows
// are refused (CreateWindowExA). Refused: no name or an empty one, a name taken already
// (in any case), the atom of a string no class has, extra bytes outside 0 .. 4096.
SSWIN_API ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName) return 0;
    if (wc->cbClsExtra < 0 || wc->cbClsExtra > kMostExtraBytes || wc->cbWndExtra < 0 ||
        wc->cbWndExtra > kMostExtraBytes)
        return 0;
    const LPCSTR name = wc->lpszClassName;
    const uintptr_t atomName = reinterpret_cast<uintptr_t>(name);
    if ((isAtom(name) && atomName >= kFirstAtom) || (!isAtom(name) && !*name)) return 0;
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    if (findClass(s.classes, name)) return 0;  // already registered
    if (isAtom(name)) {
        s.classes.push_back({std::string(), wc->lpfnWndProc, ATOM(atomName)});
        return ATOM(atomName);
    }
    const ATOM atom = ATOM(kFirstAtom + s.classes.size());
    s.classes.push_back({lowerCase(name), wc->lpfnWndProc, atom});
    return atom;
}

SSWIN_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                      int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                      LPVOID param) {
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    const WindowClass* c = findClass(s.classes, className);
    if (!c || !c->procedure) return nullptr;
    auto window = std::make_unique<Window>();
    window->procedure = c->procedure;
    const uintptr_t handle = s.windows.add(window.get());
    if (handle) window.release();  // the table holds it now; DestroyWindow frees it
    return asHandle<HWND>(handle);
}

SSWIN_API BOOL WINAPI DestroyWindow(HWND hwnd) {
    WNDPROC procedure = windowProcedure(hwnd);
    if (!procedure) return FALSE;
    procedure(hwnd, WM_DESTROY, 0, 0);  // sent, as the real call does, while the window still exists
    {
        WindowState& s = state();
        std::lock_guard<std::mutex> lock(s.lock);
        Window* window = s.windows.removeTagged(handleValue(hwnd), 0);
        if (!window) return FALSE;  // destroyed by its own WM_DESTROY
        delete window;
    }
    discardMessagesFor(hwnd);
    return TRUE;
}

SSWIN_API LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) { return 0; }

SSWIN_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    if (index != GWLP_USERDATA) return 0;
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    Window* w = s.windows.find(handleValue(hwnd));
    if (!w) return 0;
    LONG_PTR previous = w->userData;
    w->userData = value;
    return previous;
}

SSWIN_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
    if (index != GWLP_USERDATA) return 0;
    WindowState& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    Window* w = s.windows.find(handleValue(hwnd));
    return w ? w->userData : 0;
}
