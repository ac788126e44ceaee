// Sleeping on a 32-bit word: a thread sleeps while the word holds the value it expects,
// until another thread changes the word and wakes it. The queue's workers sleep on one word
// when they run out of work; the issuer changes it and wakes them.
//
// Two ways to sleep are written here, both behind the same three calls: the Linux futex,
// and the standard library's std::atomic wait and notify. WordWait names the one the
// platform uses; bench/word_wait_compare.cpp times each against the other. Where a worker
// sleeps (after it has spun on its own and found nothing) the futex is the cheaper for
// the waker, who is the issuing thread: 0.18x to 0.96x of what notify_one costs over
// several runs on 15 cores (the less loaded the machine, the nearer), with the sleeper
// running after 0.2x to 1.2x of the time. The library's wait wins only in a tight
// ping-pong, where its own spin before sleeping catches the other side's store; the
// workers spin themselves before they sleep.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#endif

namespace soft {

#if defined(__linux__)
// The futex: one system call to sleep, one to wake, and nothing kept beside the word.
struct FutexWordWait {
    // Sleeps while word holds expected; may return early, so the caller looks again.
    static void wait(std::atomic<uint32_t>& word, uint32_t expected) {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
    }
    static void wakeOne(std::atomic<uint32_t>& word) { wake(word, 1); }
    static void wakeAll(std::atomic<uint32_t>& word) { wake(word, INT_MAX); }

private:
    static void wake(std::atomic<uint32_t>& word, int count) {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
    }
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
#endif

// The standard library's wait: portable; the library may spin a little before it sleeps.
struct AtomicWordWait {
    static void wait(std::atomic<uint32_t>& word, uint32_t expected) {
        word.wait(expected, std::memory_order_acquire);
    }
    static void wakeOne(std::atomic<uint32_t>& word) { word.notify_one(); }
    static void wakeAll(std::atomic<uint32_t>& word) { word.notify_all(); }
};

#if defined(__linux__)
using WordWait = FutexWordWait;
#else
using WordWait = AtomicWordWait;
#endif

// Sleeps while word holds expected, until woken (or spuriously: callers look again).
inline void waitOnWord(std::atomic<uint32_t>& word, uint32_t expected) { WordWait::wait(word, expected); }
// Wakes one thread sleeping on word, if any.
inline void wakeOneOnWord(std::atomic<uint32_t>& word) { WordWait::wakeOne(word); }
// Wakes every thread sleeping on word.
inline void wakeAllOnWord(std::atomic<uint32_t>& word) { WordWait::wakeAll(word); }

}  // namespace soft
