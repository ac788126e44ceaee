// The part of Google Benchmark's interface that the benchmarks here use, for builds that
// have no Google Benchmark (the Windows build, whose figures are taken under Wine). Same
// names and meaning: State with range(), iterations(), counters and SkipWithError; the
// registration calls Arg, Args, ArgName(s), Apply and Unit; Counter with kIsRate;
// BENCHMARK, BENCHMARK_CAPTURE and BENCHMARK_MAIN; --benchmark_filter=REGEX and
// --benchmark_min_time=SECONDS. Each benchmark repeats with ten times the iterations until
// one run takes the minimum time; that run is reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace benchmark {

// Collects benchmarks in one registry during static initialisation, then times them from main. The
// macros add a Benchmark, and calls chained on the returned pointer set its cases, argument names
// and unit. runMain walks the registry, and runAll gives the body a fresh State for each attempt,
// then reads back its time, error and counters. The body's range-for over the State starts and
// stops the clock, so work before or after that loop is not timed.
enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond };

struct Counter {
    enum Flags { kDefaults = 0, kIsRate = 1 };
    // Implicit, so a body can assign a plain number to a counter; the defaults let the map's
    // operator[] create one.
    Counter(double v = 0, Flags f = kDefaults) : value(v), flags(f) {}
    double value;
    Flags flags;
};

template <class T>
inline void DoNotOptimize(T const& value) {
    // Emits no instructions, but the compiler must produce the value and assume memory was read
    // and written, so stores behind a passed pointer are kept.
    asm volatile("" : : "r,m"(value) : "memory");
}
inline void ClobberMemory() { asm volatile("" : : : "memory"); }

class State {
public:
    using Clock = std::chrono::steady_clock;
    State(std::vector<int64_t> ranges, int64_t iterations) : ranges_(std::move(ranges)), iterations_(iterations) {}

    int64_t range(size_t i = 0) const { return i < ranges_.size() ? ranges_[i] : 0; }
    int64_t iterations() const { return iterations_; }
    void SkipWithError(const char* message) {
        error_ = message != nullptr ? message : "error";
        // A loop begun after this ends at once. One already under way keeps its own count in the
        // iterator, so the body has to return by itself.
        iterations_ = 0;
    }

    struct Iterator {
        State* state;
        int64_t left;
        // Ignores its argument and tests the remaining count. The clock is read only by the test
        // that finds none left, so the last iteration is timed in full.
        bool operator!=(const Iterator&) {
            if (left > 0) return true;
            state->stop_ = Clock::now();
            return false;
        }
        Iterator& operator++() {
            --left;
            return *this;
        }
        int operator*() const { return 0; }
    };
    Iterator begin() {
        start_ = Clock::now();
        return {this, iterations_};
    }
    Iterator end() { return {this, 0}; }

    std::map<std::string, Counter> counters;

    double seconds() const { return std::chrono::duration<double>(stop_ - start_).count(); }
    const std::string& error() const { return error_; }

private:
    std::vector<int64_t> ranges_;
    int64_t iterations_;
    std::string error_;
    Clock::time_point start_{}, stop_{};
};

namespace internal {

class Benchmark {
public:
    Benchmark(std::string name, std::function<void(State&)> body) : name_(std::move(name)), body_(std::move(body)) {}
    Benchmark* Arg(int64_t a) { return Args({a}); }
    // Each call adds one case: Arg(8)->Arg(16) gives two cases of one argument, not one case of
    // two.
    Benchmark* Args(const std::vector<int64_t>& a) {
        cases_.push_back(a);
        return this;
    }
    Benchmark* ArgName(const std::string& n) { return ArgNames({n}); }
    Benchmark* ArgNames(const std::vector<std::string>& n) {
        names_ = n;
        return this;
    }
    Benchmark* Apply(void (*f)(Benchmark*)) {
        f(this);
        return this;
    }
    Benchmark* Unit(TimeUnit u) {
        unit_ = u;
        return this;
    }

    void runAll(const std::regex& filter, double minSeconds) const {
        // Without any arguments the body still runs, as a single case with no ranges.
        const std::vector<std::vector<int64_t>> cases = cases_.empty() ? std::vector<std::vector<int64_t>>{{}} : cases_;
        for (const auto& c : cases) {
            std::string full = name_;
            for (size_t i = 0; i < c.size(); ++i) {
                // Names pair with values by position, as in "CloseAll/N:1000/order:0"; a value
                // without a name stands alone.
                full += "/" + (i < names_.size() && !names_[i].empty() ? names_[i] + ":" : "") + std::to_string(c[i]);
            }
            if (!std::regex_search(full, filter)) continue;
            // Every attempt calls the whole body again, set-up included. At 3 ms an iteration and
            // a 0.5 s minimum, n goes 1, 10, 100 (0.3 s) and 1000 (3 s, reported).
            for (int64_t n = 1;; n *= 10) {
                State state(c, n);
                body_(state);
                // Tested before the time, since a skipped run takes almost none and would be
                // repeated with larger counts.
                if (!state.error().empty()) {
                    std::printf("%-50s ERROR OCCURRED: '%s'\n", full.c_str(), state.error().c_str());
                    break;
                }
                if (state.seconds() < minSeconds && n < 1000000000) continue;
                report(full, state);
                break;
            }
        }
    }

private:
    void report(const std::string& full, const State& state) const {
        const double scale = unit_ == kMillisecond ? 1e3 : unit_ == kMicrosecond ? 1e6 : 1e9;
        const char* unit = unit_ == kMillisecond ? "ms" : unit_ == kMicrosecond ? "us" : "ns";
        std::printf("%-50s %10.3f %s %10lld", full.c_str(), state.seconds() * scale / double(state.iterations()), unit,
                    static_cast<long long>(state.iterations()));
        for (const auto& [key, counter] : state.counters) {
            // A rate divides by the whole loop's seconds, not one iteration's: 1000 iterations in
            // 2 s give 500.
            const double v = counter.flags == Counter::kIsRate ? counter.value / state.seconds() : counter.value;
            std::printf(" %s=%g", key.c_str(), v);
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    std::string name_;
    std::function<void(State&)> body_;
    std::vector<std::vector<int64_t>> cases_;
    std::vector<std::string> names_;
    TimeUnit unit_ = kNanosecond;
};

// The function-local static exists from its first use, whatever the order of static initialisers.
// Holding pointers keeps each Benchmark's address valid for chained calls as the vector grows.
inline std::vector<std::unique_ptr<Benchmark>>& registry() {
    static std::vector<std::unique_ptr<Benchmark>> all;
    return all;
}
inline Benchmark* add(std::string name, std::function<void(State&)> body) {
    registry().push_back(std::make_unique<Benchmark>(std::move(name), std::move(body)));
    return registry().back().get();
}

}  // namespace internal

inline int runMain(int argc, char** argv) {
    std::string filter = ".";
    double minSeconds = 0.5;
    for (int i = 1; i < argc; ++i) {
        // 19 and 21 are the prefix lengths, so the value starts right after the equals sign. Other
        // arguments are ignored, and a repeated option's last value wins.
        if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) filter = argv[i] + 19;
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0) minSeconds = std::atof(argv[i] + 21);
    }
    const std::regex pattern(filter);
    for (const auto& b : internal::registry()) b->runAll(pattern, minSeconds);
    return 0;
}

}  // namespace benchmark

// The extra level makes __LINE__ expand before ## pastes it, giving each registration line its own
// variable name.
#define SS_BENCH_JOIN2(a, b) a##b
#define SS_BENCH_JOIN(a, b) SS_BENCH_JOIN2(a, b)
// Ends without a semicolon so that ->Arg or ->Unit can follow; the variable holds the pointer the
// last call returns.
#define BENCHMARK(fn)                                                                         \
    static ::benchmark::internal::Benchmark* SS_BENCH_JOIN(ss_bench_, __LINE__) [[maybe_unused]] = \
        ::benchmark::internal::add(#fn, [](::benchmark::State& s) { fn(s); })
#define BENCHMARK_CAPTURE(fn, name, ...)                                                          \
    static ::benchmark::internal::Benchmark* SS_BENCH_JOIN(ss_bench_, __LINE__) [[maybe_unused]] = \
        ::benchmark::internal::add(#fn "/" #name, [](::benchmark::State& s) { fn(s, __VA_ARGS__); })
#define BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return ::benchmark::runMain(argc, argv); }
