// word_wait_compare: the two ways the platform's workers can sleep on a word (the futex and
// std::atomic wait/notify), timed against each other in one run, interleaved.
//
// Two figures for each, medians of several rounds taken in turn:
// - ping-pong: two threads hand a turn back and forth through two words, each sleeping on
//   its own until the other wakes it; wall and processor time per round trip;
// - late wake: a thread that has gone to sleep is woken 50 us later, as a sleeping worker
//   is by the issuer; what the wake costs the waker, and how long until the sleeper runs.
// The ratios are futex / std::atomic (below 1: the futex is faster). Linux only.
#if defined(__linux__)

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/soft/queue/word_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

double nanos(Clock::duration d) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()); }

template <class W>
void waitWhile(std::atomic<uint32_t>& word, uint32_t seen) {
    while (word.load(std::memory_order_acquire) == seen) W::wait(word, seen);
}

struct PingPong {
    double wallNs, cpuNs;  // per round trip
};

template <class W>
PingPong pingPong(int trips) {
    std::atomic<uint32_t> ping{0}, pong{0};
    std::thread other([&] {
        for (uint32_t i = 0; i < uint32_t(trips); ++i) {
            waitWhile<W>(ping, i);
            pong.store(i + 1, std::memory_order_release);
            W::wakeOne(pong);
        }
    });
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    for (uint32_t i = 0; i < uint32_t(trips); ++i) {
        ping.store(i + 1, std::memory_order_release);
        W::wakeOne(ping);
        waitWhile<W>(pong, i);
    }
    const auto t1 = Clock::now();
    const double cpu1 = cpuSeconds();
    other.join();
    return {nanos(t1 - t0) / trips, 1e9 * (cpu1 - cpu0) / trips};
}

struct LateWake {
    double wakeNs, latencyNs;  // medians: the waker's call, and until the sleeper runs
};

template <class W>
LateWake lateWake(int count) {
    std::atomic<uint32_t> word{0};
    std::atomic<int64_t> wokenAt{0};
    std::vector<double> wakes, latencies;
    std::thread sleeper([&] {
        for (uint32_t i = 0; i < uint32_t(count); ++i) {
            waitWhile<W>(word, i);
            wokenAt.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
        }
    });
    for (uint32_t i = 0; i < uint32_t(count); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));  // the sleeper is asleep by now
        wokenAt.store(0, std::memory_order_relaxed);
        const auto t0 = Clock::now();
        word.store(i + 1, std::memory_order_release);
        W::wakeOne(word);
        const auto t1 = Clock::now();
        int64_t at;
        while ((at = wokenAt.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
        wakes.push_back(nanos(t1 - t0));
        latencies.push_back(double(at - t0.time_since_epoch().count()) *
                            (1e9 * Clock::period::num / Clock::period::den));
    }
    sleeper.join();
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    return {median(wakes), median(latencies)};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    constexpr int kRounds = 7, kTrips = 20000, kWakes = 2000;
    std::vector<double> ppWall[2], ppCpu[2], wake[2], latency[2];
    for (int r = 0; r < kRounds; ++r) {
        for (int which = 0; which < 2; ++which) {  // in turn, so drifts of the machine fall on both
            const PingPong p = which == 0 ? pingPong<soft::FutexWordWait>(kTrips) : pingPong<soft::AtomicWordWait>(kTrips);
            const LateWake l = which == 0 ? lateWake<soft::FutexWordWait>(kWakes) : lateWake<soft::AtomicWordWait>(kWakes);
            ppWall[which].push_back(p.wallNs), ppCpu[which].push_back(p.cpuNs);
            wake[which].push_back(l.wakeNs), latency[which].push_back(l.latencyNs);
        }
    }
    std::printf("cores: %u; %d rounds, in turn; medians\n", std::thread::hardware_concurrency(), kRounds);
    std::printf("| figure | futex | std::atomic | futex / std::atomic |\n|---|---|---|---|\n");
    auto row = [](const char* what, const std::vector<double>& f, const std::vector<double>& a) {
        std::printf("| %s | %.0f ns | %.0f ns | %.2f |\n", what, median(f), median(a), median(f) / median(a));
    };
    row("ping-pong round trip, wall", ppWall[0], ppWall[1]);
    row("ping-pong round trip, processor time", ppCpu[0], ppCpu[1]);
    row("late wake: the waker's call", wake[0], wake[1]);
    row("late wake: until the sleeper runs", latency[0], latency[1]);
    std::printf("{\"peer\": \"word-wait\", \"pingpong_wall_ratio\": %.3f, \"pingpong_cpu_ratio\": %.3f, "
                "\"wake_call_ratio\": %.3f, \"wake_latency_ratio\": %.3f}\n",
                median(ppWall[0]) / median(ppWall[1]), median(ppCpu[0]) / median(ppCpu[1]),
                median(wake[0]) / median(wake[1]), median(latency[0]) / median(latency[1]));
    return 0;
}

#else
int main() { return 0; }
#endif
