// The standard benchmark scenes at depth 32 against their published checksums.
//
// The CRC-32 of the window's R, G, B bytes after frame 5 and after the last frame, and in
// S2 the number of Collision events per frame (frames 1..10, the sums over frames 1..40
// and all). Natively each scene runs with the pixel work on one thread, on two, on the
// platform's default count and on every hardware thread of the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/scene_model.h"
#include "host/host.h"
#if !defined(_WIN32)
#include "platform/soft/controls/softwin.h"
#endif

namespace {

struct Case {
    const char* scene;
    int n, groups, frames;
    uint32_t crc5, crc;
    std::array<long, 10> first10;  // S2 only
    long sum40, sumF;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.scene << " N=" << c.n << " G=" << c.groups << " F=" << c.frames;
}

// Threads of the software platform's pixel work; 0 is the platform's default count,
// kEveryThread one per hardware thread. The real system has its own.
constexpr int kEveryThread = -1;
#if defined(_WIN32)
constexpr int kThreadCounts[] = {0};
#else
constexpr int kThreadCounts[] = {1, 2, 0, kEveryThread};
#endif

class SceneChecksums : public ::testing::TestWithParam<std::tuple<Case, int>> {};

TEST_P(SceneChecksums, FramesAndCollisionCountsMatchTheReference) {
    const Case& c = std::get<0>(GetParam());
#if !defined(_WIN32)
    const int count = std::get<1>(GetParam());
    soft::ThreadsMode threads(count == kEveryThread ? int(std::max(1u, std::thread::hardware_concurrency())) : count);
#endif
    scenes::Config config;
    ASSERT_TRUE(scenes::parseKind(c.scene, config.kind));
    config.n = c.n, config.groups = c.groups;
    host::Host h;
    ASSERT_TRUE(h.loaded()) << h.loadError();
    const scenes::Crc32 crc;
    std::vector<long> pairs;
    uint32_t crc5 = 0, last = 0;
    {
        scenes::Run run(h, config);
        run.setup();
        for (int f = 1; f <= c.frames; ++f) {
            run.frame(f);
            pairs.push_back(run.pairs());
            if (f == 5) crc5 = run.crc(crc);
        }
        last = run.crc(crc);
    }
    auto hex = [](uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", v);
        return std::string(text);
    };
    EXPECT_EQ(hex(crc5), hex(c.crc5)) << "after frame 5";
    EXPECT_EQ(hex(last), hex(c.crc)) << "after the last frame";
    if (config.kind != scenes::Kind::S2) return;
    EXPECT_EQ(std::vector<long>(pairs.begin(), pairs.begin() + 10), std::vector<long>(c.first10.begin(), c.first10.end()));
    long sum40 = 0, sumF = 0;
    for (size_t f = 0; f < pairs.size(); ++f) sumF += pairs[f], sum40 += f < 40 ? pairs[f] : 0;
    EXPECT_EQ(sum40, c.sum40);
    EXPECT_EQ(sumF, c.sumF);
}

INSTANTIATE_TEST_SUITE_P(
    Reference, SceneChecksums,
    ::testing::Combine(::testing::Values(Case{"S1", 100, 0, 320, 0x4f209d76, 0xc04e34a8, {}, 0, 0},
                      Case{"S1b", 100, 0, 320, 0x4ec563db, 0x4859d9b5, {}, 0, 0},
                      Case{"S1", 5000, 0, 40, 0x1a746164, 0x3b346ed0, {}, 0, 0},
                      Case{"S3", 100, 0, 320, 0x82c8ecab, 0xc04e34a8, {}, 0, 0},
                      Case{"S2", 100, 2, 320, 0x4f209d76, 0xc04e34a8, {24, 22, 24, 27, 28, 25, 23, 21, 22, 21}, 1029, 7860},
                      Case{"S2", 1000, 4, 40, 0xffe2871e, 0x8aa33202,
                           {3380, 3397, 3381, 3404, 3422, 3401, 3449, 3440, 3406, 3448}, 136973, 136973}),
                       ::testing::ValuesIn(kThreadCounts)),
    [](const auto& info) {
        const Case& c = std::get<0>(info.param);
        const int threads = std::get<1>(info.param);
        return std::string(c.scene) + "_N" + std::to_string(c.n) + (c.groups ? "_G" + std::to_string(c.groups) : "") +
               "_F" + std::to_string(c.frames) + (threads == kEveryThread ? "_Tall" : threads == 0 ? "_Tdefault" : "_T" + std::to_string(threads));
    });

}  // namespace
