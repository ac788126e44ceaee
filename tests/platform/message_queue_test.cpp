// The message queue without and with a (message-only) window.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32.h"

namespace {

// Checks the calling thread's message queue through the Win32 calls that post, peek, quit and
// dispatch, then which window classes register and which of them make windows. The queue and
// gReceived outlive a single test, so each queue test drains the queue first, and the tests that
// look at received messages clear the record just before the step they examine. Windows from
// makeWindow share one class, whose procedure writes to gReceived what DispatchMessageA or
// DestroyWindow delivers to it.
MSG sentinelMessage() {
    MSG m;
    std::memset(&m, 0x5A, sizeof m);
    return m;
}

// Compares padding as well as fields, so it suits messages filled byte by byte, as sentinelMessage
// fills them, and it notices a write anywhere in the structure.
bool sameBytes(const MSG& a, const MSG& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Discards messages without dispatching them, so no window procedure runs. A pending WM_QUIT goes
// too, because PeekMessageA returns non-zero for it.
void drainQueue() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Global because a window procedure gets no context argument from its caller. It grows until a
// test clears it.
std::vector<Received> gReceived;

LRESULT CALLBACK recordingProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Other messages, such as those sent while a window is created, stay out of the record, so
    // tests can check its exact size. WM_DESTROY is recorded and still goes on to DefWindowProcA.
    if (message >= WM_USER || message == WM_DESTROY) {
        gReceived.push_back({hwnd, message, wParam, lParam});
        // The answer depends on wParam, so a test can tell that DispatchMessageA hands back the
        // procedure's own result: wParam 7 gives 14.
        if (message >= WM_USER) return LRESULT(wParam * 2);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND makeWindow() {
    // The static initializer registers the class once per process. Registering the name on every
    // call would fail from the second call on.
    static ATOM gClassAtom = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = recordingProcedure;
        wc.lpszClassName = "PlatformTestWindow";
        return RegisterClassA(&wc);
    }();
    EXPECT_NE(gClassAtom, 0);
    // The caller owns the window and must destroy it.
    return CreateWindowExA(0, "PlatformTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

}  // namespace

TEST(MessageQueue, EmptyQueueLeavesTheMessageUntouched) {
    drainQueue();
    MSG m = sentinelMessage();
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(sameBytes(m, sentinelMessage()));
}

TEST(MessageQueue, ThreadMessagesInOrderWithRemoveAndNoRemove) {
    drainQueue();
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 5, 11, 22));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 6, 33, 44));
    MSG m{};
    // PM_NOREMOVE leaves the message queued, so the next peek must return WM_USER + 5 again.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 5));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.message, UINT(WM_USER + 5));
    EXPECT_EQ(m.wParam, WPARAM(11));
    EXPECT_EQ(m.lParam, LPARAM(22));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 6));
    EXPECT_EQ(m.wParam, WPARAM(33));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // The peek that found nothing left WM_USER + 6 in m. That is no key message, so there is
    // nothing to translate.
    EXPECT_FALSE(TranslateMessage(&m));
    EXPECT_EQ(DispatchMessageA(&m), 0);  // no window: nothing to call
}

TEST(MessageQueue, FilterRangeSkipsOtherMessages) {
    drainQueue();
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 1, 0, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 20, 0, 0);
    MSG m{};
    // The range is inclusive and takes WM_USER + 20 ahead of the older WM_USER + 1, which stays
    // queued for the unfiltered peek below.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 10, WM_USER + 30, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 20));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 1));
}

TEST(MessageQueue, QuitComesAfterPostedMessagesOnceWithItsCode) {
    drainQueue();
    // Called before the post, yet WM_QUIT is retrieved after it: quitting is a pending state
    // reported once no posted message is left, not an entry in the queue.
    PostQuitMessage(3);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 2, 0, 0);
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 2));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    ASSERT_NE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE), 0);  // non-zero for WM_QUIT too
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.message, 18u);
    EXPECT_EQ(m.wParam, WPARAM(3));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, PostingToNobodyFails) {
    drainQueue();
    EXPECT_FALSE(PostThreadMessageA(0x12345, WM_USER, 0, 0));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(uintptr_t(0x1234)), WM_USER, 0, 0));
    EXPECT_TRUE(PostMessageA(nullptr, WM_USER + 3, 0, 0));  // a null window posts to the thread
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 3));
    EXPECT_EQ(m.hwnd, nullptr);
}

TEST(MessageQueue, WindowMessagesAreDispatchedToTheClassProcedure) {
    drainQueue();
    HWND w = makeWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 0);
    // SetWindowLongPtrA returns the previous value, here the initial 0.
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 42), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 42);
    // The class has no extra bytes: an offset into them is refused and changes nothing.
    EXPECT_EQ(SetWindowLongPtrA(w, 0, 7), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, 0), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 42);
    gReceived.clear();
    ASSERT_TRUE(PostMessageA(w, WM_USER + 9, 7, 8));
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 4, 0, 0);
    MSG m{};
    // A window handle of -1 matches only messages without a window. WM_USER + 9 belongs to w and
    // WM_USER + 4 is outside the range, so nothing matches.
    EXPECT_FALSE(PeekMessageA(&m, reinterpret_cast<HWND>(intptr_t(-1)), WM_USER + 9, WM_USER + 9, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));  // only w's messages
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.message, UINT(WM_USER + 9));
    EXPECT_EQ(DispatchMessageA(&m), 14);
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].hwnd, w);
    EXPECT_EQ(gReceived[0].wParam, WPARAM(7));
    EXPECT_EQ(gReceived[0].lParam, LPARAM(8));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 4));
    // Called directly, this bypasses recordingProcedure, which would have answered 2.
    EXPECT_EQ(DefWindowProcA(w, WM_USER, 1, 2), 0);
    EXPECT_TRUE(DestroyWindow(w));
}

TEST(MessageQueue, DestroyingAWindowSendsDestroyAndDropsItsMessages) {
    drainQueue();
    HWND w = makeWindow();
    ASSERT_NE(w, nullptr);
    PostMessageA(w, WM_USER + 1, 1, 0);
    MSG pending{};
    // Keeps a copy while the message stays queued: the queued one shows what DestroyWindow drops,
    // the copy is dispatched later to the dead handle.
    ASSERT_TRUE(PeekMessageA(&pending, nullptr, 0, 0, PM_NOREMOVE));
    gReceived.clear();
    EXPECT_TRUE(DestroyWindow(w));
    // One entry means that the queued WM_USER + 1 was dropped, not delivered during destruction.
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].message, UINT(WM_DESTROY));
    MSG m{};
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&pending), 0);  // the window is gone
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 0);
}

TEST(WindowClass, RegisteringANameTwiceFails) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProcedure;
    wc.lpszClassName = "PlatformTestClassTwice";
    EXPECT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchPlatformClass", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr),
              nullptr);
}

// What a class needs: a name (a string not empty, or an integer atom below 0xC000, which
// is then the class's atom) and extra bytes within 0 .. 4096. A class without a window
// procedure registers, but makes no window. Names compare without case.
TEST(WindowClass, RegistrationTakesANameOrAnAtomAndWindowsNeedAProcedure) {
    // registers is the result of this row's own RegisterClassA, while makesWindows is about
    // creating by name, which a class from an earlier row can satisfy. That is why a duplicate has
    // false and true.
    struct Case {
        const char* what;
        LPCSTR name;
        WNDPROC procedure;
        int classExtra, windowExtra;
        bool registers, makesWindows;
    } cases[] = {
        {"a name and a procedure", "PlatformTestClassPlain", recordingProcedure, 0, 0, true, true},
        {"the same name in other case", "PLATFORMTESTCLASSPLAIN", recordingProcedure, 0, 0, false, true},
        {"no window procedure", "PlatformTestClassNoProcedure", nullptr, 0, 0, true, false},
        {"no name", nullptr, recordingProcedure, 0, 0, false, false},
        {"an empty name", "", recordingProcedure, 0, 0, false, false},
        {"an integer atom", MAKEINTATOM(0x2B2B), recordingProcedure, 0, 0, true, true},
        {"an integer atom again", MAKEINTATOM(0x2B2B), recordingProcedure, 0, 0, false, true},
        {"an integer atom without a procedure", MAKEINTATOM(0x2B2C), nullptr, 0, 0, true, false},
        {"the atom of no string", MAKEINTATOM(0xFFFF), recordingProcedure, 0, 0, false, false},
        {"4096 extra bytes each", "PlatformTestClassExtra", recordingProcedure, 4096, 4096, true, true},
        {"4097 class extra bytes", "PlatformTestClassExtraC", recordingProcedure, 4097, 0, false, false},
        {"4097 window extra bytes", "PlatformTestClassExtraW", recordingProcedure, 0, 4097, false, false},
        {"negative class extra bytes", "PlatformTestClassMinusC", recordingProcedure, -1, 0, false, false},
        {"negative window extra bytes", "PlatformTestClassMinusW", recordingProcedure, 0, -1, false, false},
    };
    // Row order matters: classes stay registered from one row to the next, and the duplicate rows
    // rely on the row before them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WNDCLASSA wc{};
        wc.lpfnWndProc = c.procedure;
        wc.lpszClassName = c.name;
        wc.cbClsExtra = c.classExtra;
        wc.cbWndExtra = c.windowExtra;
        const ATOM atom = RegisterClassA(&wc);
        EXPECT_EQ(atom != 0, c.registers);
        // MAKEINTATOM stores a number in the pointer. Values below 0x10000 are atoms and must not
        // be read as strings.
        const uintptr_t nameValue = reinterpret_cast<uintptr_t>(c.name);
        if (atom && nameValue < 0x10000) {
            EXPECT_EQ(atom, nameValue) << "an integer atom is its class's atom";
        }
        // A null or empty name leaves nothing to look up. The size test comes first so that an
        // atom such as 0x2B2B is not dereferenced.
        if (!c.name || (nameValue >= 0x10000 && !*c.name)) continue;
        HWND byName = CreateWindowExA(0, c.name, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        EXPECT_EQ(byName != nullptr, c.makesWindows);
        if (byName) DestroyWindow(byName);
        // A refused registration gives no atom, so the checks by atom apply only to rows that
        // registered.
        if (!atom) continue;
        HWND byAtom = CreateWindowExA(0, MAKEINTATOM(atom), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        EXPECT_EQ(byAtom != nullptr, c.makesWindows);
        if (byAtom) DestroyWindow(byAtom);
        // Only the name differs from the first registration, so the refusal must come from the
        // atom already being in use, for string names as well as integer ones.
        WNDCLASSA byItsAtom = wc;
        byItsAtom.lpszClassName = MAKEINTATOM(atom);
        EXPECT_EQ(RegisterClassA(&byItsAtom), 0) << "registered already under its atom";
    }
}
