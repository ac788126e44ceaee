// Sleeping on a word and waking its sleepers, for each of the two ways the platform can
// sleep. Native only: the primitive is the software platform's own.
#if !defined(_WIN32)

#include "platform/soft/queue/word_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

template <class W>
class WordWaitTest : public ::testing::Test {};

#if defined(__linux__)
using Ways = ::testing::Types<soft::FutexWordWait, soft::AtomicWordWait>;
#else
using Ways = ::testing::Types<soft::AtomicWordWait>;
#endif
TYPED_TEST_SUITE(WordWaitTest, Ways);

// Sleeps while word holds seen, as the workers do (a wait may end early).
template <class W>
void sleepWhile(std::atomic<uint32_t>& word, uint32_t seen) {
    while (word.load(std::memory_order_acquire) == seen) W::wait(word, seen);
}

// Waits (a bounded while) until pred holds; false when it never did.
template <class F>
bool eventually(F pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred())
        if (std::chrono::steady_clock::now() > until) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

TYPED_TEST(WordWaitTest, AWaitOnAWordThatAlreadyChangedReturnsAtOnce) {
    std::atomic<uint32_t> word{5};
    TypeParam::wait(word, 4);  // would sleep for ever if it compared wrongly
    SUCCEED();
}

TYPED_TEST(WordWaitTest, WakeOneWakesASleeperAfterTheWordChanged) {
    std::atomic<uint32_t> word{0};
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        sleepWhile<TypeParam>(word, 0);
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // asleep by now, most likely
    EXPECT_FALSE(woke.load());
    word.store(1, std::memory_order_release);
    TypeParam::wakeOne(word);
    EXPECT_TRUE(eventually([&] { return woke.load(); }));
    sleeper.join();
}

TYPED_TEST(WordWaitTest, WakeAllWakesEverySleeper) {
    constexpr int kSleepers = 6;
    std::atomic<uint32_t> word{0};
    std::atomic<int> awake{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < kSleepers; ++i) sleepers.emplace_back([&] {
            sleepWhile<TypeParam>(word, 0);
            awake.fetch_add(1);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(awake.load(), 0);
    word.store(1, std::memory_order_release);
    TypeParam::wakeAll(word);
    EXPECT_TRUE(eventually([&] { return awake.load() == kSleepers; }));
    for (auto& t : sleepers) t.join();
}

// One wake per sleeper, in turn, wakes them all: no wake is lost between sleepers.
TYPED_TEST(WordWaitTest, WakeOneForEachSleeperWakesThemAll) {
    constexpr int kSleepers = 4;
    std::atomic<uint32_t> word{0};
    std::atomic<int> awake{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < kSleepers; ++i) sleepers.emplace_back([&] {
            sleepWhile<TypeParam>(word, 0);
            awake.fetch_add(1);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    word.store(1, std::memory_order_release);
    for (int i = 0; i < kSleepers; ++i) {
        TypeParam::wakeOne(word);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(eventually([&] { return awake.load() == kSleepers; }));
    for (auto& t : sleepers) t.join();
}

}  // namespace

#endif
