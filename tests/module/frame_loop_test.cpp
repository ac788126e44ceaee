// Run, Stop, Update and KeyTest: pacing, re-entry, the message pump, mouse and keyboard.
#include <vector>

#include "host/input.h"
#include "module/surface/keyboard.h"
#include "tests/support/module_fixture.h"

#if !defined(_WIN32)
#include "platform/soft/controls/softwin.h"
#endif

namespace {

using host::Value;
using host::ValueType;
namespace input = host::input;

class FrameLoop : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        input::releaseAllKeys();
        input::setLeftButton(false);
        input::drainMessages();
    }
    void TearDown() override {
        input::useManualClock(false);
        input::releaseAllKeys();
        input::setLeftButton(false);
        input::drainMessages();
        ModuleTest::TearDown();
    }
    void onNextFrame(HostRef control, std::function<void()> body) {
        host().setHandler(control, "NextFrame", [body](HostRef, const std::vector<Value>&) { body(); });
    }
    void run(HostRef control) { host().call(control, "Run"); }
    void stop(HostRef control) { host().call(control, "Stop"); }
    bool keyTest(HostRef control, int32_t code) { return host().call(control, "KeyTest", {Value::of(code)}).integer != 0; }

    // Manual clock: one millisecond passes at each GetTickCount.
    static void tick(void* now) {
        auto* ticks = static_cast<DWORD*>(now);
        *ticks += 1;
        input::advanceClock(1);
    }
    DWORD manualNow_ = 0;
    void startManualClock(DWORD start) {
        manualNow_ = start;
        input::useManualClock(true, start);
        input::onTick(&FrameLoop::tick, &manualNow_);
    }

    // Natively, a loop that no handler can end is stopped from the clock after this many
    // polls, as a dispatched message could stop it: the test then fails instead of hanging.
    struct Watchdog {
        FrameLoop* test;
        HostRef control;
        long pollsLeft;
        bool fired;
    };
    Watchdog watchdog_{};
    void watch(HostRef control, long polls = 100000) {
        watchdog_ = {this, control, polls, false};
        if (!input::manualClock()) return;
        input::useManualClock(true, 1000);
        input::onTick(
            [](void* context) {
                auto* w = static_cast<Watchdog*>(context);
                input::advanceClock(1);
                if (w->fired || --w->pollsLeft > 0) return;
                w->fired = true;
                w->test->stop(w->control);
            },
            &watchdog_);
    }
};

TEST_F(FrameLoop, FrameSpeedSetsThePeriodInSixtiethsOfASecond) {
    struct Case {
        int32_t frameSpeed;
        DWORD period;
    };
    for (Case c : {Case{1, 16}, Case{2, 33}, Case{3, 50}, Case{6, 100}, Case{0, 0}, Case{60, 1000}}) {
        SCOPED_TRACE(c.frameSpeed);
        if (!input::manualClock() && c.period > 100) continue;  // real time: keep it short
        HostRef control = newSurface();
        host().set(control, "FrameSpeed", Value::of(c.frameSpeed));
        std::vector<DWORD> frames;
        if (input::manualClock()) startManualClock(1000);
        onNextFrame(control, [&] {
            frames.push_back(input::manualClock() ? manualNow_ : GetTickCount());
            if (frames.size() == 4) stop(control);
        });
        const DWORD started = input::manualClock() ? manualNow_ : GetTickCount();
        run(control);
        ASSERT_EQ(frames.size(), 4u);
        if (input::manualClock()) {
            // One tick passes per loop pass: each frame comes exactly when its deadline is due.
            for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i] - frames[i - 1], c.period == 0 ? 1 : c.period);
        } else {
            // Real time: the handler reads the clock a little after the loop did, so single
            // gaps may look a tick short; from the start, three periods must have passed.
            EXPECT_GE(frames[3] - started, 3 * c.period);
        }
        if (input::manualClock()) {
            EXPECT_EQ(frames[0], started + 1) << "the first frame runs at once";
        }
        input::useManualClock(false);
        host().closeControl(control);
    }
}

TEST_F(FrameLoop, FramesGoOnAcrossTheTickCounterWrap) {
    if (!input::manualClock()) GTEST_SKIP() << "needs the software platform's clock";
    HostRef control = newSurface();
    host().set(control, "FrameSpeed", Value::of(1));
    // The first deadline lies past the wrap, the next ones on both sides of it.
    for (DWORD start : {0xFFFFFFF0u, 0xFFFFFFE0u, 0x7FFFFFF8u}) {
        SCOPED_TRACE(start);
        startManualClock(start);
        std::vector<DWORD> frames;
        onNextFrame(control, [&] {
            frames.push_back(manualNow_);
            if (frames.size() == 5) stop(control);
        });
        run(control);
        ASSERT_EQ(frames.size(), 5u);
        EXPECT_EQ(frames[0], start + 1) << "the first frame runs at once";
        for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i] - frames[i - 1], 16u) << "frame " << i;
    }
}

TEST_F(FrameLoop, NestedRunReturnsAtOnce) {
    HostRef control = newSurface();
    int frames = 0, depth = 0, deepest = 0;
    onNextFrame(control, [&] {
        ++frames;
        ++depth;
        deepest = std::max(deepest, depth);
        run(control);  // a Run is looping: returns at once
        --depth;
        if (frames == 3) stop(control);
    });
    run(control);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(deepest, 1);
}

// Stop, Close and the close of the control, raised by a PaintTile handler while the
// buffers are built: by Run before its first frame, by an Update inside the loop (the
// control was resized), and by an Update before any loop.
TEST_F(FrameLoop, AStopRaisedWhileTheBuffersAreBuiltEndsTheLoop) {
    enum class Way { Stop, Close, CloseControl };
    enum class Entry { Run, UpdateInTheLoop, UpdateThenRun };
    struct Case {
        Entry entry;
        Way way;
        int frames;  // NextFrame events in all
    };
    const Case cases[] = {
        {Entry::Run, Way::Stop, 0},
        {Entry::Run, Way::Close, 0},
        {Entry::Run, Way::CloseControl, 0},
        {Entry::UpdateInTheLoop, Way::Stop, 2},
        {Entry::UpdateInTheLoop, Way::Close, 2},
        {Entry::UpdateInTheLoop, Way::CloseControl, 2},
        // Update is one frame whatever Running says; the Run after it is not affected.
        {Entry::UpdateThenRun, Way::Stop, 1 + 5},
        {Entry::UpdateThenRun, Way::Close, 1 + 5},
        {Entry::UpdateThenRun, Way::CloseControl, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << int(c.entry) << " way " << int(c.way));
        HostRef control = newSurface();
        HostRef pic = picture(8, 8);
        HostRef s = newSprite(control, pic, 10, 10);
        bool armed = c.entry != Entry::UpdateInTheLoop, closed = false;
        host().setHandler(control, "PaintTile", [&](HostRef, const std::vector<Value>&) {
            if (!armed) return;
            armed = false;
            if (c.way == Way::CloseControl) {
                closed = true;
                host().closeControl(control);
            } else {
                host().call(control, c.way == Way::Stop ? "Stop" : "Close");
            }
        });
        int frames = 0, runFrames = 0;
        onNextFrame(control, [&] {
            ++frames;
            if (c.entry == Entry::UpdateInTheLoop && frames == 2) {
                armed = true;
                host().setBounds(control, 0, 0, 200, 150);
                host().call(control, "Update");
            }
            if (++runFrames == 5) stop(control);  // ends the loop if nothing else does
        });
        if (c.entry == Entry::UpdateThenRun) {
            host().call(control, "Update");
            runFrames = 0;
        }
        if (!closed) run(control);
        EXPECT_EQ(frames, c.frames);
        EXPECT_FALSE(armed) << "the handler ran";
        if (!closed) {
            EXPECT_EQ(surface(control)->Running, 0);
            host().closeControl(control);
        }
        host().unlock(s);
        host().unlock(pic);
        EXPECT_EQ(locksBeyondTilePicture(), 0);
        EXPECT_EQ(host().doubleUnlocks(), 0);
    }
}

// A Run called from a NextFrame handler, of the loop or of an Update, returns at once: a
// loop started there could never raise NextFrame again, the one handler that could end it.
TEST_F(FrameLoop, RunInsideANextFrameHandlerReturnsAtOnce) {
    struct Case {
        const char* name;
        bool inLoop;       // the handler runs in Run's loop, else in an Update of its own
        bool stopFirst;    // Stop before the inner Run
        int framesInAll;
    };
    const Case cases[] = {
        {"loop, Stop then Run", true, true, 3},
        {"loop, Run", true, false, 5},
        {"Update, Run", false, false, 1},
        {"Update, Stop then Run", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRef control = newSurface();
        watch(control);
        int frames = 0, innerRuns = 0, depth = 0, deepest = 0;
        onNextFrame(control, [&] {
            ++frames;
            deepest = std::max(deepest, ++depth);
            if (!c.inLoop || frames == 3) {
                if (c.stopFirst) stop(control);
                run(control);
                ++innerRuns;
            }
            if (frames == 5) stop(control);
            --depth;
        });
        if (c.inLoop) {
            run(control);
        } else {
            host().call(control, "Update");
        }
        EXPECT_FALSE(watchdog_.fired) << "a loop that nothing could end";
        EXPECT_EQ(frames, c.framesInAll);
        EXPECT_EQ(innerRuns, 1);
        EXPECT_EQ(deepest, 1);
        EXPECT_EQ(surface(control)->Running, 0);
        input::useManualClock(false);
        host().closeControl(control);
    }
}

TEST_F(FrameLoop, StopInAHandlerFinishesTheFrame) {
    HostRef control = newSurface();
    HostRef pic = picture(8, 8, 0x00FF0000);
    HostRef s = newSprite(control, pic, 200, 100);
    int frames = 0;
    onNextFrame(control, [&] {
        ++frames;
        host().set(s, "X", Value::of(20));
        stop(control);
    });
    run(control);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(window().pixel(22, 102) & 0xFFFFFF, 0x00FF0000u) << "the frame was composed and shown";
    EXPECT_EQ(surface(control)->Running, 0);
}

TEST_F(FrameLoop, ClickToStopEndsTheLoopOnlyWhenSet) {
    HostRef control = newSurface();
    int frames = 0;
    onNextFrame(control, [&] {
        if (++frames == 5) stop(control);
    });
    if (!input::setLeftButton(true)) GTEST_SKIP() << "this desktop takes no synthetic click";
    run(control);
    EXPECT_EQ(frames, 1) << "one frame, then the held button ends it";

    frames = 0;
    host().set(control, "ClickToStop", Value::boolean(false));
    run(control);
    EXPECT_EQ(frames, 5) << "clicks never end the loop";
    input::setLeftButton(false);
}

TEST_F(FrameLoop, KeyTestIsConstantWithinAFrame) {
    HostRef control = newSurface();
    std::vector<std::pair<bool, bool>> seen;  // (at the frame's start, after pressing)
    onNextFrame(control, [&] {
        const bool before = keyTest(control, 49);
        input::setKey(VK_SPACE, seen.empty());
        seen.push_back({before, keyTest(control, 49)});
        if (seen.size() == 3) stop(control);
    });
    run(control);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(false, false)) << "pressed meanwhile: the frame's snapshot holds";
    EXPECT_EQ(seen[1], std::make_pair(true, true)) << "the next frame sees it";
    EXPECT_EQ(seen[2], std::make_pair(false, false));
}

// The script's key codes and the keys that set them, row by row of the keyboard, written
// out here rather than read from the module's map, so that a wrong pair in it shows.
const KeyCodePair kKeyboard[] = {
    {53, VK_ESCAPE}, {122, VK_F1}, {120, VK_F2}, {99, VK_F3}, {118, VK_F4}, {96, VK_F5}, {97, VK_F6}, {98, VK_F7},
    {100, VK_F8}, {101, VK_F9}, {109, VK_F10}, {103, VK_F11}, {111, VK_F12}, {105, VK_F13}, {107, VK_F14},
    {113, VK_F15},
    {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {23, '5'}, {22, '6'}, {26, '7'}, {28, '8'}, {25, '9'}, {29, '0'},
    {49, VK_SPACE}, {27, VK_OEM_MINUS}, {24, VK_OEM_PLUS}, {51, VK_BACK},
    {48, VK_TAB}, {12, 'Q'}, {13, 'W'}, {14, 'E'}, {15, 'R'}, {17, 'T'}, {16, 'Y'}, {32, 'U'}, {34, 'I'}, {31, 'O'},
    {35, 'P'}, {33, VK_OEM_4}, {30, VK_OEM_6}, {42, VK_OEM_5},
    {57, VK_CAPITAL}, {0, 'A'}, {1, 'S'}, {2, 'D'}, {3, 'F'}, {5, 'G'}, {4, 'H'}, {38, 'J'}, {40, 'K'}, {37, 'L'},
    {41, VK_OEM_1}, {39, VK_OEM_7}, {36, VK_RETURN},
    {56, VK_SHIFT}, {6, 'Z'}, {7, 'X'}, {8, 'C'}, {9, 'V'}, {11, 'B'}, {45, 'N'}, {46, 'M'}, {43, VK_OEM_COMMA},
    {47, VK_OEM_PERIOD}, {44, VK_OEM_2},
    {59, VK_CONTROL}, {58, VK_MENU},
    {126, VK_UP}, {125, VK_DOWN}, {123, VK_LEFT}, {124, VK_RIGHT},
    {114, VK_INSERT}, {115, VK_HOME}, {117, VK_DELETE}, {119, VK_END}, {121, VK_NEXT},
    {71, VK_NUMLOCK}, {75, VK_DIVIDE}, {67, VK_MULTIPLY}, {89, VK_NUMPAD7}, {91, VK_NUMPAD8}, {92, VK_NUMPAD9},
    {78, VK_SUBTRACT}, {86, VK_NUMPAD4}, {87, VK_NUMPAD5}, {88, VK_NUMPAD6}, {69, VK_ADD}, {83, VK_NUMPAD1},
    {84, VK_NUMPAD2}, {85, VK_NUMPAD3}, {76, VK_RETURN}, {82, VK_NUMPAD0}, {65, VK_DECIMAL},
};
static_assert(sizeof kKeyboard / sizeof kKeyboard[0] == 96);

TEST_F(FrameLoop, EveryMappedKeySetsItsCodeAndNothingElse) {
    HostRef control = newSurface();
    for (const KeyCodePair& pair : kKeyboard) {
        input::releaseAllKeys();
        input::setKey(pair.virtualKey, true);
        for (int code = 0; code < 128; ++code) {
            bool expected = false;
            for (const KeyCodePair& other : kKeyboard) expected |= other.virtualKey == pair.virtualKey && other.keyCode == code;
            ASSERT_EQ(keyTest(control, code), expected) << "vk " << int(pair.virtualKey) << " code " << code;
        }
    }
    input::releaseAllKeys();
    input::setKey(VK_RETURN, true);
    EXPECT_TRUE(keyTest(control, 36));
    EXPECT_TRUE(keyTest(control, 76)) << "keypad Enter shares VK_RETURN";
    input::setKey(VK_ESCAPE, true);
    EXPECT_TRUE(keyTest(control, 53));
    for (int32_t outside : {-1, 256, 1000, INT32_MIN, INT32_MAX, 10}) EXPECT_FALSE(keyTest(control, outside)) << outside;
}

TEST_F(FrameLoop, UpdateRaisesNextFrameOnceWithOrWithoutALoop) {
    HostRef control = newSurface();
    int frames = 0, updatesInside = 0, depth = 0, deepest = 0;
    onNextFrame(control, [&] {
        ++frames;
        deepest = std::max(deepest, ++depth);
        if (frames == 2 && updatesInside == 0) {
            ++updatesInside;
            host().call(control, "Update");  // inside a handler: no NextFrame again, no recursion
        }
        if (frames == 3) stop(control);
        --depth;
    });
    host().call(control, "Update");
    EXPECT_EQ(frames, 1);
    run(control);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(updatesInside, 1);
    EXPECT_EQ(deepest, 1) << "the handler never ran inside itself";
}

TEST_F(FrameLoop, UpdateFromEveryNextFrameDoesNotRecurse) {
    HostRef control = newSurface();
    HostRef pic = picture(8, 8, 0x0000FF00);
    HostRef s = newSprite(control, pic, 200, 100);
    int frames = 0;
    onNextFrame(control, [&] {
        ++frames;
        host().set(s, "X", Value::of(30));
        host().call(control, "Update");
    });
    host().call(control, "Update");
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(window().pixel(32, 102) & 0xFFFFFF, 0x0000FF00u) << "the inner Update still composed";
}

TEST_F(FrameLoop, ClosingTheSurfaceFromItsOwnHandlerEndsRunCleanly) {
    HostRef control = newSurface();
    HostRef pic = picture(8, 8);
    HostRef s = newSprite(control, pic, 10, 10);
    int frames = 0;
    onNextFrame(control, [&] {
        ++frames;
        host().closeControl(control);
    });
    run(control);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(locksBeyondTilePicture(), 0);
    EXPECT_EQ(host().doubleUnlocks(), 0);
    EXPECT_EQ(sprite(s)->Surface, nullptr);
    host().unlock(s);
    host().unlock(pic);
}

TEST_F(FrameLoop, TheQuitMessageEndsRunAndStaysForTheHost) {
    HostRef control = newSurface();
    int frames = 0;
    onNextFrame(control, [&] {
        if (++frames == 2) PostQuitMessage(7);
        if (frames == 50) stop(control);
    });
    run(control);
    EXPECT_EQ(frames, 2);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, WPARAM(7));
}

TEST_F(FrameLoop, RunDispatchesOneMessagePerPass) {
    HostRef control = newSurface();
    for (int i = 0; i < 3; ++i) input::postThreadMessage(WM_USER + 1, i);
    int frames = 0;
    onNextFrame(control, [&] {
        if (++frames == 2) stop(control);
    });
    run(control);
    // FrameSpeed 0: a frame every pass, so two passes took two messages.
    EXPECT_EQ(input::drainMessages(), 1);
}

TEST_F(FrameLoop, AResizeSeenByTheNextUpdate) {
    HostRef control = newSurface(0, 0, 100, 80);
    host().call(control, "Update");
    host().setBounds(control, 0, 0, 300, 140);
    host().call(control, "Update");
    ASSERT_NE(surface(control)->FrameBuffer, nullptr);
    EXPECT_EQ(surface(control)->GridColumns, 3);
    EXPECT_EQ(surface(control)->GridRows, 2);
}

TEST_F(FrameLoop, ScrollByNothingDoesNothingAndAScrollComposesAtOnce) {
    HostRef control = newSurface();
    HostRef pic = picture(64, 64, 0x00000080);
    uint32_t* bits = host().pictureBits(pic);
    bits[0] = 0x00FFFF00;  // one marker pixel per tile
    host().set(control, "Backdrop", Value::object(pic, ValueType::Picture));
    host().call(control, "Update");
    ASSERT_EQ(window().pixel(64, 64) & 0xFFFFFF, 0x00FFFF00u);
    window().fill(0x00FF00FF);
    host().call(control, "Scroll", {Value::of(0), Value::of(0)});
    EXPECT_EQ(window().pixel(64, 64) & 0xFFFFFF, 0x00FF00FFu) << "nothing composed";
    EXPECT_EQ(surface(control)->ScrollX, 0);
    host().call(control, "Scroll", {Value::of(3), Value::of(0)});
    EXPECT_EQ(window().pixel(61, 64) & 0xFFFFFF, 0x00FFFF00u) << "shown at once";
    EXPECT_EQ(surface(control)->ScrollX, 3);
    host().unlock(pic);
}

#if !defined(_WIN32)
// Leaves every key "down" in the stack below the caller, where the next call's locals will
// lie: a state buffer that a failed read did not fill is then seen to be read.
[[gnu::noinline]] void fillStackBelow() {
    volatile uint8_t below[64 * 1024];
    for (size_t i = 0; i < sizeof below; ++i) below[i] = 0xFF;
}

TEST_F(FrameLoop, AFailedKeyboardReadLeavesTheSnapshotEmpty) {
    HostRef control = newSurface();
    input::setKey(VK_SPACE, true);
    ASSERT_TRUE(keyTest(control, 49)) << "held at the sample before";
    SoftFailCall("GetKeyboardState", 1);
    fillStackBelow();
    EXPECT_FALSE(keyTest(control, 49)) << "neither the last snapshot nor the last state read";
    EXPECT_TRUE(keyTest(control, 49));
}
#endif

}  // namespace
