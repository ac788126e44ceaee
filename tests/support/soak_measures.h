// What the soaks measure beside the frames: the platform's live objects and the trend of
// the process's resident anonymous memory over a run.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "host/host.h"
#include "host/platform_faults.h"
#include "tests/support/lock_balance.h"

namespace soak {

// Memory device contexts and bitmaps alive in the process (-1 each where not counted).
struct PlatformObjects {
    int dcs = -1, bitmaps = -1;

    static PlatformObjects now() { return {host::platform::liveDCs(), host::platform::liveBitmaps()}; }
    bool counted() const { return dcs >= 0 && bitmaps >= 0; }
    // These and n more owners of one DC and one bitmap each (pictures, windows).
    PlatformObjects plusOwners(int n) const { return counted() ? PlatformObjects{dcs + n, bitmaps + n} : *this; }
    bool operator==(const PlatformObjects&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PlatformObjects& o) {
    return out << o.dcs << " DCs, " << o.bitmaps << " bitmaps";
}

// Once the scene is gone, its host still there: the module holds its tile picture alone,
// no reference was given back twice or used after its end, and the platform's objects
// are the baseline's and those of the windows and that picture.
inline void expectOnlyTheHostLeft(host::Host& h, const PlatformObjects& baseline, int windows) {
    const int pictures = int(h.moduleMadePictures().size());
    EXPECT_EQ(PlatformObjects::now(), baseline.plusOwners(windows + pictures));
    EXPECT_EQ(locksBeyondTilePicture(h), 0);
    EXPECT_EQ(h.liveObjects(), size_t(pictures));
    EXPECT_EQ(h.doubleUnlocks(), 0);
    EXPECT_EQ(h.staleReferences(), 0);
}

// Where the platform's objects come from between frames: a picture holds one DC and one
// bitmap, and so does a window; a control's buffers are at most three bitmaps (frame,
// tiles, backdrop); a sprite accounts for at most two, the colour and mask of its
// picture, cached once for all the sprites of that picture on a surface; and each of the
// module's bitmaps is held in a DC of its own. Pictures, sprites and controls are the
// host's live objects, so
//     DCs + bitmaps <= 4 x objects + 2 x windows + 2 x controls
// at every frame, however many sprites and pictures the play made. The margin is four
// times the sprites beyond the pictures they show, a handful when the play is calm; a leak
// of either object outgrows it. Every DC holds a bitmap, so a DC left behind by its bitmap
// shows at once as DCs > bitmaps (contextsHoldBitmaps).
inline int accountedFor(size_t liveObjects, int windows, int controls) {
    return 4 * int(liveObjects) + 2 * windows + 2 * controls;
}
inline bool contextsHoldBitmaps(const PlatformObjects& live, const PlatformObjects& baseline) {
    return live.dcs - baseline.dcs <= live.bitmaps - baseline.bitmaps;
}

// Resident anonymous memory (heap and stacks, not the program's pages read from files) in
// KiB; -1 where /proc is not there.
inline long residentAnonKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "RssAnon:", 8) == 0) {
            kib = std::strtol(line + 8, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kib;
}

// Resident memory sampled at frames after a warm-up; the least-squares line through the
// samples gives the growth over the sampled stretch. The allocator and the script's
// collector move the samples up and down with the play, but only a leak keeps pushing
// them up: a flat line is what a sound run gives, whatever the random input did.
class MemoryTrend {
public:
    void add(long frame, long kib) {
        if (kib >= 0) samples_.push_back({double(frame), double(kib)});
    }
    size_t size() const { return samples_.size(); }

    // KiB the fitted line rises from the first sample's frame to the last's.
    double growthKiB() const {
        const size_t n = samples_.size();
        if (n < 2) return 0;
        double mx = 0, my = 0;
        for (const Sample& s : samples_) mx += s.frame, my += s.kib;
        mx /= double(n);
        my /= double(n);
        double sxy = 0, sxx = 0;
        for (const Sample& s : samples_) {
            sxy += (s.frame - mx) * (s.kib - my);
            sxx += (s.frame - mx) * (s.frame - mx);
        }
        return sxx > 0 ? sxy / sxx * (samples_.back().frame - samples_.front().frame) : 0;
    }
    double firstKiB() const { return samples_.empty() ? -1 : samples_.front().kib; }
    double lastKiB() const { return samples_.empty() ? -1 : samples_.back().kib; }
    double peakKiB() const {
        double peak = -1;
        for (const Sample& s : samples_) peak = std::max(peak, s.kib);
        return peak;
    }

private:
    struct Sample {
        double frame, kib;
    };
    std::vector<Sample> samples_;
};

// The bound on that growth: 512 KiB over the run, long or short. Sound runs of 100,000
// frames rise by at most about 120 KiB for the game (the heap settling: a run of 400,000
// frames rises no more) and by none for the standard scene; a leak of six bytes a frame
// reaches the bound.
constexpr double kMaxGrowthKiB = 512;

// Under a sanitizer, resident memory is not the program's alone, so its trend is measured
// but not checked: AddressSanitizer keeps freed blocks in quarantine and gives every
// allocation shadow memory of its own; ThreadSanitizer keeps shadow and access history
// for the memory each thread touches (its trend over 3,000 frames of the standard scene
// is about +1.1 MiB, leak or none).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryTrendChecked = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryTrendChecked = false;
#else
constexpr bool kMemoryTrendChecked = true;
#endif
#else
constexpr bool kMemoryTrendChecked = true;
#endif

// Prints the trend of resident memory over the samples and, where it is the program's
// own, expects it below kMaxGrowthKiB.
inline void expectNoUpwardTrend(const MemoryTrend& memory) {
    if (memory.size() < 2) return;
    const double growth = memory.growthKiB();
    std::printf("[ soak     ] resident anonymous memory: %zu samples, %.0f to %.0f KiB, trend %+.1f KiB\n",
                memory.size(), memory.firstKiB(), memory.lastKiB(), growth);
    if (kMemoryTrendChecked) {
        EXPECT_LT(growth, kMaxGrowthKiB) << "KiB of upward trend after the warm-up";
    } else {
        std::printf("[ soak     ] the trend is not checked under a sanitizer\n");
    }
}

}  // namespace soak
