// The process's one message queue: posted messages in order, then WM_QUIT once
// PostQuitMessage has asked for it.
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/soft/api/kernel_internal.h"
#include "platform/soft/api/windows_internal.h"

using namespace soft;

namespace {

// Posting calls from all threads append to one shared deque under its mutex, and PeekMessageA
// hands back the first entry that passes both filters. Quitting is a flag beside the deque, looked
// at only when no posted entry matches. DispatchMessageA then looks up the window's procedure and
// calls it, while discardMessagesFor removes what a destroyed window still had waiting.
struct Queue {
    std::mutex lock;
    std::deque<MSG> posted;
    bool quitPending = false;
    int quitCode = 0;
};

Queue& queue() {
    // Never deleted, so calls made during static destruction still find a live mutex.
    static Queue* gQueue = new Queue;
    return *gQueue;
}

// Thread ids: multiples of 4 from kFirstThreadId, one per thread that asks for its id.
constexpr DWORD kFirstThreadId = 0x100;
std::atomic<DWORD> gThreadsSeen{0};

// After two threads have asked, 0x100 and 0x104 pass; 0x102 and 0x108 fail.
bool isThreadId(DWORD id) {
    return id >= kFirstThreadId && (id - kFirstThreadId) % 4 == 0 && (id - kFirstThreadId) / 4 < gThreadsSeen.load();
}

// (HWND)-1 asks for thread messages only.
bool windowMatches(HWND filter, HWND target) {
    if (!filter) return true;
    if (reinterpret_cast<intptr_t>(filter) == -1) return target == nullptr;
    return filter == target;
}

bool messageMatches(UINT first, UINT last, UINT message) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

void post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = currentTicks();
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.lock);
    q.posted.push_back(m);
}

}  // namespace

namespace soft {

void discardMessagesFor(HWND hwnd) {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.lock);
    std::erase_if(q.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
}

}  // namespace soft

SSWIN_API DWORD WINAPI GetCurrentThreadId(void) {
    // The initialiser runs at a thread's first call, so until then PostThreadMessageA has no id to
    // accept for it.
    thread_local DWORD id = kFirstThreadId + 4 * gThreadsSeen.fetch_add(1);
    return id;
}

SSWIN_API BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !windowIsLive(hwnd)) return FALSE;
    post(hwnd, message, wParam, lParam);
    return TRUE;
}

SSWIN_API BOOL WINAPI PostThreadMessageA(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam) {
    // The id is checked but not stored: whichever thread peeks first takes the message.
    if (!isThreadId(thread)) return FALSE;
    post(nullptr, message, wParam, lParam);
    return TRUE;
}

SSWIN_API void WINAPI PostQuitMessage(int exitCode) {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.lock);
    // A second call before WM_QUIT is removed replaces the exit code and adds no second WM_QUIT.
    q.quitPending = true;
    q.quitCode = exitCode;
}

SSWIN_API BOOL WINAPI PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
    if (!msg) return FALSE;
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.lock);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!windowMatches(hwnd, it->hwnd) || !messageMatches(first, last, it->message)) continue;
        *msg = *it;
        // Erasing invalidates the iterator, so the message is copied out first and the loop ends
        // here.
        if (remove & PM_REMOVE) q.posted.erase(it);
        return TRUE;
    }
    // The window filter is not applied to WM_QUIT, but the message range is.
    if (q.quitPending && messageMatches(first, last, WM_QUIT)) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = WPARAM(q.quitCode);
        msg->time = currentTicks();
        if (remove & PM_REMOVE) q.quitPending = false;
        return TRUE;
    }
    return FALSE;
}

// No character messages are made from key messages.
SSWIN_API BOOL WINAPI TranslateMessage(const MSG* msg) { return FALSE; }

SSWIN_API LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    // No lock is held during the call, so the procedure may itself post messages or destroy
    // windows.
    WNDPROC procedure = windowProcedure(msg->hwnd);
    return procedure ? procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}
