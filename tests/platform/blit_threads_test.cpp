// The pixel work spread over threads against the same work on one thread, pixel for pixel.
//
// Random runs of calls over a few bitmaps (masked draws, copies between bitmaps and within
// one, a frame copied to a larger window, pixel reads, direct writes after GdiFlush, DC
// colours changed, bitmaps freed and made again) play once with one thread and once with
// several, and every pixel read and every bitmap must agree. Native only: the thread count
// is the software platform's.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/gdi_fixture.h"
#include "platform/soft/controls/softwin.h"

using namespace platform_test;

namespace {

// The bitmaps one run plays on; remade from their recipe when an operation frees one.
struct World {
    static constexpr int kCount = 7;
    static constexpr Depth kDepths[kCount] = {Depth::Rgb24, Depth::Argb32, Depth::Rgb555, Depth::Cube8,
                                              Depth::Argb32, Depth::Mono,  Depth::Rgb24};
    static constexpr int kSizes[kCount][2] = {{160, 120}, {181, 120}, {40, 33}, {64, 41}, {32, 32}, {32, 32}, {17, 5}};
    std::vector<std::unique_ptr<TestBitmap>> bitmaps;
    std::vector<uint32_t> reads;

    explicit World(uint32_t seed) {
        for (int i = 0; i < kCount; ++i) bitmaps.push_back(make(i, seed));
    }

    static std::unique_ptr<TestBitmap> make(int i, uint32_t seed) {
        const int w = kSizes[i][0], h = kSizes[i][1];
        if (kDepths[i] == Depth::Mono) {
            std::vector<int> pixels;
            for (int p = 0; p < w * h; ++p) pixels.push_back(int(noise(p, i, seed) >> 30 != 0));
            return std::make_unique<TestBitmap>(TestBitmap::mono(w, h, pixels));
        }
        auto b = std::make_unique<TestBitmap>(kDepths[i], w, h, i == 6);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b->setRaw(x, y, noise(x, y, seed + uint32_t(i)) & fullMask(kDepths[i]));
        return b;
    }
};

constexpr DWORD kRops[] = {SRCCOPY, SRCAND, SRCPAINT, NOTSRCCOPY};

// One call on the world, drawn from the generator; the same numbers give the same call.
struct Operation {
    int kind, a, b, x, y, w, h, sx, sy, rop;
    uint32_t value;

    void play(World& world) const {
        TestBitmap& dst = *world.bitmaps[size_t(a)];
        TestBitmap& src = *world.bitmaps[size_t(b)];
        switch (kind) {
            case 0:  // a masked draw: the mask's AND and the colour's OR at the same place
            case 1: {
                TestBitmap& mask = *world.bitmaps[5];
                BitBlt(dst.dc(), x, y, w, h, mask.dc(), sx, sy, SRCAND);
                const int dx = kind == 0 ? x : x + 1;  // 1: an OR one pixel off
                BitBlt(dst.dc(), dx, y, w, h, src.dc(), sx, sy, SRCPAINT);
                break;
            }
            case 2: BitBlt(dst.dc(), x, y, w, h, src.dc(), sx, sy, kRops[rop]); break;
            case 3: BitBlt(dst.dc(), x, y, w, h, dst.dc(), sx, sy, kRops[rop]); break;  // within one bitmap
            case 4:
                world.reads.push_back(GetPixel(dst.dc(), x, y));
                break;
            case 5:
                if (dst.depth() != Depth::Mono)
                    dst.setRaw(int(value % 997) % dst.width(), int(value % 991) % dst.height(), value & fullMask(dst.depth()));
                break;
            case 6:
                SetTextColor(dst.dc(), value & 0xFFFFFF);
                SetBkColor(dst.dc(), (value >> 7) & 0xFFFFFF);
                break;
            case 7: world.bitmaps[size_t(a)] = World::make(a, value); break;
            default:  // the whole frame onto the window, as a presentation makes it
                BitBlt(world.bitmaps[1]->dc(), x % 21, y % 20, 160, 120, world.bitmaps[0]->dc(), 0, 0, SRCCOPY);
                break;
        }
    }
};

// Reads, direct writes, colour changes and new bitmaps among the blits, or (onlyBlits)
// long runs of blits, enough pixels for sleeping workers to be woken.
std::vector<Operation> randomRun(uint32_t seed, int length, bool onlyBlits) {
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<Operation> run;
    for (int i = 0; i < length; ++i) {
        Operation op{};
        const int roll = pick(0, 99);
        if (onlyBlits)
            op.kind = roll < 45 ? 0 : roll < 50 ? 1 : roll < 80 ? 2 : roll < 85 ? 3 : 8;
        else
            op.kind = roll < 35 ? 0 : roll < 40 ? 1 : roll < 65 ? 2 : roll < 71 ? 3 : roll < 80 ? 4 : roll < 84 ? 5
                    : roll < 88 ? 6 : roll < 91 ? 7 : 8;
        op.a = pick(0, World::kCount - 1);
        if (op.kind <= 1 && op.a == 5) op.a = 0;  // the mask is never drawn onto through itself
        op.b = pick(0, World::kCount - 1);
        op.x = pick(-20, 170), op.y = pick(-20, 130);
        op.w = pick(-5, 100), op.h = pick(-5, 80);
        op.sx = pick(-8, 40), op.sy = pick(-8, 40);
        op.rop = pick(0, 3);
        op.value = uint32_t(random());
        run.push_back(op);
    }
    return run;
}

struct Outcome {
    std::vector<uint32_t> reads;
    std::vector<std::vector<uint32_t>> pixels;
    bool operator==(const Outcome&) const = default;
};

Outcome play(const std::vector<Operation>& run, uint32_t seed, int threads) {
    soft::ThreadsMode mode(threads);
    World world(seed);
    for (const Operation& op : run) op.play(world);
    Outcome out{world.reads, {}};
    for (const auto& b : world.bitmaps) out.pixels.push_back(contents(*b));
    return out;
}

}  // namespace

TEST(BlitThreads, ManyThreadsLeaveThePixelsOfOne) {
    for (uint32_t seed = 1; seed <= 32; ++seed) {
        const bool onlyBlits = seed % 4 == 0;
        const std::vector<Operation> run = randomRun(seed, onlyBlits ? 600 : 300, onlyBlits);
        const Outcome one = play(run, seed, 1);
        for (int threads : {2, 3, 8, 0}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", threads " << threads << " (0: the machine's)"
                                            << (onlyBlits ? ", blits only" : ""));
            ASSERT_TRUE(play(run, seed, threads) == one);
        }
    }
}

// The calls whose order across bands the queue must keep, each on its own.
TEST(BlitThreads, WhatABlitReadsIsWrittenFirstWhateverBandWritesIt) {
    const struct {
        const char* name;
        std::vector<Operation> calls;
    } scenarios[] = {
        {"a mask drawn onto, then drawn through",
         {{2, 5, 2, 0, 16, 32, 16, 3, 5, 3, 0}, {0, 0, 4, 5, 3, 32, 32, 0, 0, 0, 0}, {0, 0, 4, 5, 80, 32, 32, 0, 0, 0, 0}}},
        {"the frame drawn, then copied to a window a few rows up",
         {{2, 0, 3, 0, 0, 64, 41, 0, 0, 0, 0}, {2, 0, 3, 60, 70, 64, 41, 0, 0, 3, 0}, {8, 0, 0, 0, -7, 0, 0, 0, 0, 0, 0}}},
        {"the frame copied to a window a few rows down, then drawn",
         {{8, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}, {2, 0, 3, 0, 0, 64, 41, 0, 0, 3, 0}, {2, 0, 3, 60, 70, 64, 41, 0, 0, 0, 0}}},
        {"a bitmap of the same height read a few rows off",
         {{2, 5, 2, 0, 0, 32, 32, 0, 0, 3, 0}, {2, 4, 5, 0, 0, 32, 32, 0, 11, 0, 0}, {2, 4, 5, 0, 20, 32, 12, 0, 2, 0, 0}}},
        {"a bitmap scrolled within itself after draws onto it",
         {{0, 0, 4, 5, 50, 32, 32, 0, 0, 0, 0}, {0, 0, 4, 20, 90, 32, 32, 0, 0, 0, 0}, {3, 0, 0, 0, 9, 160, 120, 0, 0, 0, 0},
          {3, 0, 0, 0, 0, 160, 110, 0, 10, 0, 0}}},
    };
    for (const auto& s : scenarios) {
        const Outcome one = play(s.calls, 7, 1);
        for (int threads : {3, 8, 0}) {
            SCOPED_TRACE(testing::Message() << s.name << ", threads " << threads);
            EXPECT_TRUE(play(s.calls, 7, threads) == one);
        }
    }
}

// A bitmap copied onto itself, every way its rows can overlap: up, down or level, left,
// right or not, by less than a band, by a band and by several, over the whole bitmap and
// over part of it, with blits before that write it and after that read and write it.
TEST(BlitThreads, CopiesWithinABitmapInEveryDirectionLeaveThePixelsOfOne) {
    constexpr int kW = 97, kH = 203;  // 7 workers cut bands of 29 rows
    struct Shape {
        Depth depth;
        bool bottomUp;
    };
    const Shape shapes[] = {{Depth::Argb32, false}, {Depth::Rgb24, true}, {Depth::Cube8, false}, {Depth::Rgb555, true}};
    const int shiftsX[] = {-3, 0, 5};
    const int shiftsY[] = {-150, -29, -2, 0, 1, 3, 45};
    auto run = [&](const Shape& shape, int dx, int dy, int threads) {
        soft::ThreadsMode mode(threads);
        TestBitmap frame(shape.depth, kW, kH, shape.bottomUp), sprite(shape.depth, 40, 40), out(shape.depth, kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                frame.setRaw(x, y, noise(x, y, 3) & fullMask(shape.depth));
                out.setRaw(x, y, noise(x, y, 8) & fullMask(shape.depth));
            }
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) sprite.setRaw(x, y, noise(x, y, 4) & fullMask(shape.depth));
        BitBlt(frame.dc(), 10, 25, 40, 40, sprite.dc(), 0, 0, SRCCOPY);  // queued, across a band's edge
        BitBlt(frame.dc(), 50, 140, 40, 40, sprite.dc(), 0, 0, SRCPAINT);
        BitBlt(frame.dc(), -dx, -dy, kW, kH, frame.dc(), 0, 0, SRCCOPY);  // the whole bitmap
        BitBlt(out.dc(), dx, dy, kW, kH, out.dc(), 0, 0, SRCCOPY);  // another, while that one waits
        BitBlt(frame.dc(), 30, 70, 40, 40, sprite.dc(), 0, 0, SRCAND);
        BitBlt(frame.dc(), 5 + dx, 20 + dy, 60, 150, frame.dc(), 5, 20, SRCCOPY);  // part of it
        BitBlt(out.dc(), 0, 7, kW, kH, frame.dc(), 0, 0, SRCCOPY);  // read in other bands
        BitBlt(frame.dc(), dy, dx, kW, kH, frame.dc(), 0, 0, SRCCOPY);  // with the shifts swapped
        BitBlt(out.dc(), 0, 0, kW, 20, frame.dc(), 0, 100, SRCCOPY);
        std::vector<uint32_t> pixels = contents(frame);
        for (uint32_t p : contents(out)) pixels.push_back(p);
        return pixels;
    };
    for (const Shape& shape : shapes)
        for (int dx : shiftsX)
            for (int dy : shiftsY) {
                const std::vector<uint32_t> one = run(shape, dx, dy, 1);
                for (int threads : {2, 3, 8, 0})
                    ASSERT_EQ(run(shape, dx, dy, threads), one)
                        << "depth " << depthName(shape.depth) << (shape.bottomUp ? " bottom-up" : "") << ", shift ("
                        << dx << ", " << dy << "), threads " << threads;
            }
}

// Rows and offsets past 65535 pixels, between queued blits of the same bitmaps.
TEST(BlitThreads, WideRowsKeepTheirOrderAmongQueuedBlits) {
    constexpr int kW = 70000, kH = 3;
    auto run = [](int threads) {
        soft::ThreadsMode mode(threads);
        TestBitmap a(Depth::Rgb24, kW, kH), b(Depth::Argb32, kW, kH), small(Depth::Argb32, 40, kH);
        for (int x = 0; x < kW; x += 97) a.setRaw(x, x % kH, noise(x, 0, 5) & 0xFFFFFF);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < 40; ++x) small.setRaw(x, y, noise(x, y, 6));
        BitBlt(b.dc(), 0, 0, kW, kH, a.dc(), 0, 0, NOTSRCCOPY);       // a row of 70000 pixels
        BitBlt(b.dc(), 65000, 0, 40, kH, small.dc(), 0, 0, SRCCOPY);  // queued
        BitBlt(b.dc(), 5, 0, 40, kH, small.dc(), 0, 0, SRCAND);        // queued
        BitBlt(a.dc(), 0, 0, kW, kH, b.dc(), 0, 0, SRCPAINT);          // wide: after the queued ones
        BitBlt(a.dc(), 66000, 0, 40, kH, b.dc(), 65000, 0, SRCCOPY);  // narrow, but far out
        std::vector<uint32_t> out;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; x += 7) out.push_back(a.raw(x, y)), out.push_back(b.raw(x, y));
        return out;
    };
    const std::vector<uint32_t> one = run(1);
    for (int threads : {3, 0}) EXPECT_EQ(run(threads), one) << "threads " << threads;
}

// A frame of sprites drawn through their masks and copied to a window of its height, as a
// scene's update makes it; `frames` of them, each of `sprites` masked draws, nothing read in
// between, the frame and the window read at the end.
std::vector<uint32_t> playFrames(int threads, int frames, int sprites, int pauseMs = 0) {
    soft::ThreadsMode mode(threads);
    TestBitmap frame(Depth::Argb32, 160, 120), window(Depth::Argb32, 160, 120), back(Depth::Argb32, 160, 120);
    TestBitmap sprite(Depth::Argb32, 32, 32);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) back.setRaw(x, y, noise(x, y, 11));
    std::vector<int> bits;
    for (int p = 0; p < 32 * 32; ++p) bits.push_back(int(noise(p, 1, 9) >> 30 != 0));
    TestBitmap mask = TestBitmap::mono(32, 32, bits);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) sprite.setRaw(x, y, noise(x, y, 10));
    std::mt19937 random(uint32_t(frames * 7919 + sprites));
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int f = 0; f < frames; ++f) {
        BitBlt(frame.dc(), 0, 0, 160, 120, back.dc(), 0, 0, f % 2 ? SRCCOPY : NOTSRCCOPY);  // the backdrop
        for (int i = 0; i < sprites; ++i) {
            const int x = pick(-20, 150), y = pick(-20, 110);
            BitBlt(frame.dc(), x, y, 32, 32, mask.dc(), 0, 0, SRCAND);
            BitBlt(frame.dc(), x, y, 32, 32, sprite.dc(), 0, 0, SRCPAINT);
        }
        BitBlt(window.dc(), 0, 0, 160, 120, frame.dc(), 0, 0, SRCCOPY);
        // A pause after the frame, long enough for idle workers to go to sleep: the next
        // frame's few blits wake nobody, and whoever waits for them must see them run.
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    std::vector<uint32_t> out = contents(frame);
    for (uint32_t p : contents(window)) out.push_back(p);
    return out;
}

// A frame and a window of its height passed back and forth, inverted and moved a pixel on
// each way, with a sprite drawn in between: every pixel at the end depends on every blit,
// so one run twice or left out shows. Each blit is a whole frame, slower to run than to
// issue, so the queue fills and the issuer waits for room.
std::vector<uint32_t> playChain(int threads, int cycles) {
    constexpr int kW = 160, kH = 120;
    soft::ThreadsMode mode(threads);
    TestBitmap frame(Depth::Argb32, kW, kH), window(Depth::Rgb24, kW, kH), sprite(Depth::Argb32, 32, 32);
    std::vector<int> bits;
    for (int p = 0; p < 32 * 32; ++p) bits.push_back(int(noise(p, 2, 9) >> 30 != 0));
    TestBitmap mask = TestBitmap::mono(32, 32, bits);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) frame.setRaw(x, y, noise(x, y, 12));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) sprite.setRaw(x, y, noise(x, y, 13));
    for (int i = 0; i < cycles; ++i) {
        const int x = (i * 37) % (kW - 10) - 10, y = (i * 23) % (kH - 10) - 10;
        BitBlt(frame.dc(), x, y, 32, 32, mask.dc(), 0, 0, SRCAND);
        BitBlt(frame.dc(), x, y, 32, 32, sprite.dc(), 0, 0, SRCPAINT);
        BitBlt(window.dc(), 1, 0, kW - 1, kH, frame.dc(), 0, 0, NOTSRCCOPY);
        BitBlt(frame.dc(), 0, 0, kW - 1, kH, window.dc(), 1, 0, i % 3 ? SRCCOPY : SRCPAINT);
    }
    std::vector<uint32_t> out = contents(frame);
    for (uint32_t p : contents(window)) out.push_back(p);
    return out;
}

// An issuer that never waits: thousands of blits queue up, more than the ring holds, with
// the workers taking the shared band over from the issuer while it goes on issuing.
TEST(BlitThreads, AnIssuerThatNeverWaitsHasEveryBlitRunInOrder) {
    const struct {
        int frames, sprites;
    } runs[] = {{2, 3000}, {3, 7000}, {40, 150}};
    for (const auto& r : runs) {
        const std::vector<uint32_t> one = playFrames(1, r.frames, r.sprites);
        for (int threads : {2, 3, 0})
            ASSERT_EQ(playFrames(threads, r.frames, r.sprites), one)
                << r.frames << " frames of " << r.sprites << " sprites, threads " << threads;
    }
    const std::vector<uint32_t> one = playChain(1, 7000);
    for (int threads : {2, 3, 0}) ASSERT_EQ(playChain(threads, 7000), one) << "a chain, threads " << threads;
}

// Frames too small to wake a sleeping worker, each after a pause in which the workers fall
// asleep: the blits still run, and the reads at the end see all of them.
TEST(BlitThreads, BlitsIssuedWhileTheWorkersSleepAreRunWhenWaitedFor) {
    for (int sprites : {1, 12, 200}) {
        const std::vector<uint32_t> one = playFrames(1, 4, sprites);
        for (int threads : {2, 4, 0})
            ASSERT_EQ(playFrames(threads, 4, sprites, 15), one) << sprites << " sprites, threads " << threads;
    }
}

// Masked draws under a few colours of the frame's DC in turn: each colour gives the mask's
// AND colour lookups of their own, and the paint one more. Many such sets, each with fresh
// colours, are drawn, the queue emptied between sets; within a set nothing is read, so the
// queue is never waited for, however the sets' lookups fall in the cache, and the pixels are
// those of one thread.
std::vector<uint32_t> drawInTurns(int threads, uint64_t& waitsWithinSets) {
    soft::ThreadsMode mode(threads);
    TestBitmap frame(Depth::Argb32, 96, 64), sprite(Depth::Argb32, 16, 16);
    std::vector<int> bits;
    for (int p = 0; p < 16 * 16; ++p) bits.push_back(int(noise(p, 2, 5) >> 31));
    TestBitmap mask = TestBitmap::mono(16, 16, bits);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) sprite.setRaw(x, y, noise(x, y, 6));
    constexpr int kSets = 64, kTurns = 3, kRounds = 30;
    waitsWithinSets = 0;
    for (int set = 0; set < kSets; ++set) {
        GdiFlush();
        const uint64_t before = SoftBlitWaits();
        for (int round = 0; round < kRounds; ++round)
            for (int turn = 0; turn < kTurns; ++turn) {
                SetTextColor(frame.dc(), noise(set, turn, 7) & 0xFFFFFF);
                SetBkColor(frame.dc(), noise(set, turn, 8) & 0xFFFFFF);
                const int x = int(noise(round, turn, 9) % 90) - 5, y = int(noise(round, turn, 10) % 60) - 5;
                BitBlt(frame.dc(), x, y, 16, 16, mask.dc(), 0, 0, SRCAND);
                BitBlt(frame.dc(), x, y, 16, 16, sprite.dc(), 0, 0, SRCPAINT);
            }
        waitsWithinSets += SoftBlitWaits() - before;
    }
    return contents(frame);
}

TEST(BlitThreads, AFewKindsOfDrawUsedInTurnNeverWaitForTheQueue) {
    uint64_t waits = 0;
    const std::vector<uint32_t> one = drawInTurns(1, waits);
    for (int threads : {2, 3}) {
        EXPECT_EQ(drawInTurns(threads, waits), one) << "threads " << threads;
        EXPECT_EQ(waits, 0u) << "threads " << threads;
    }
}

TEST(BlitThreads, TheCountIsSetAndGivenBack) {
    const int machine = SoftSetThreads(0);
    EXPECT_GE(machine, 1);
    {
        soft::ThreadsMode mode(3);
        EXPECT_EQ(SoftSetThreads(3), 3);
        {
            soft::ThreadsMode inner(1);
            EXPECT_EQ(SoftSetThreads(1), 1);
        }
        EXPECT_EQ(SoftSetThreads(3), 3);
    }
    EXPECT_EQ(SoftSetThreads(0), machine);
}

#endif
