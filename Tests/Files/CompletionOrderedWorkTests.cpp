#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Corvane/Files/CompletionOrderedWork.h"
#include "Support/Eventually.h"

namespace corvane {
namespace {

void fillAndClose(ClosableQueue<int>& stream, int count) {
    for (int i = 0; i < count; ++i) stream.push(i);
    stream.close();
}

// Transforms that block until the test lets a chosen one finish, so the finishing order is the
// test's.
class TransformGate {
public:
    void open(int element) {
        {
            std::lock_guard lock(mutex_);
            opened_.insert(element);
        }
        changed_.notify_all();
    }
    void openAll() {
        {
            std::lock_guard lock(mutex_);
            all_ = true;
        }
        changed_.notify_all();
    }
    // False when stopped first.
    bool pass(int element, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [&] { return all_ || opened_.count(element) != 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::set<int> opened_;
    bool all_ = false;
};

TEST(CompletionOrderedWork, RunsAtMostTheBoundAndReturnsPresentValuesAsTheyFinish) {
    ClosableQueue<int> stream;
    fillAndClose(stream, 100);
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    const auto values =
        CompletionOrderedWork::compactMap<int, int>(stream, 6, [&](int element, std::stop_token) -> std::optional<int> {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (element % 7)));
            --running;
            if (element % 10 == 0) return std::nullopt;
            return element;
        });
    EXPECT_LE(most, 6);
    EXPECT_GE(most, 2);
    EXPECT_EQ(values.size(), 90u);
    EXPECT_EQ(std::set<int>(values.begin(), values.end()).size(), 90u);
}

TEST(CompletionOrderedWork, ValuesComeInFinishingOrderNotStreamOrder) {
    ClosableQueue<int> stream;
    fillAndClose(stream, 6);
    TransformGate gate;
    std::atomic<int> started = 0;
    // A new element starts only after a value was taken, so each release below follows the
    // previous value: 2, 0, 1, then the last three in any order.
    std::thread conductor([&] {
        const auto after = [&](int count) {
            while (started < count) std::this_thread::yield();
        };
        after(3);
        gate.open(2);
        after(4);
        gate.open(0);
        after(5);
        gate.open(1);
        after(6);
        gate.openAll();
    });
    const auto values = CompletionOrderedWork::compactMap<int, int>(
        stream, 3, [&](int element, std::stop_token stop) -> std::optional<int> {
            ++started;
            gate.pass(element, stop);
            return element;
        });
    conductor.join();
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 3), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(std::set<int>(values.begin() + 3, values.end()), (std::set<int>{3, 4, 5}));
}

TEST(CompletionOrderedWork, AStopReturnsTheValuesGatheredSoFarAfterEveryTaskEnded) {
    ClosableQueue<int> stream;  // left open: the stop must not wait for more elements
    for (int i = 0; i < 20; ++i) stream.push(i);
    TransformGate gate;
    std::stop_source stop;
    std::atomic<int> finished = 0;
    std::atomic<int> running = 0;
    const auto values = CompletionOrderedWork::compactMap<int, int>(
        stream, 4,
        [&](int element, std::stop_token token) -> std::optional<int> {
            ++running;
            if (element < 4) gate.open(element);  // the first four finish at once
            const bool passed = gate.pass(element, token);
            --running;
            if (++finished == 4) stop.request_stop();
            return passed ? std::optional<int>(element) : std::nullopt;
        },
        stop.get_token());
    EXPECT_LE(values.size(), 4u);
    EXPECT_EQ(running, 0);  // nothing still running when it returned
    for (const int value : values) EXPECT_LT(value, 8);
}

// Every transform runs until its token is requested: a stop must reach them while none has
// ended, not once one of them ends on its own. Their wait is bounded only so that a fault fails
// the test instead of hanging it.
TEST(CompletionOrderedWork, AStopReachesTransformsStillRunning) {
    ClosableQueue<int> stream;
    fillAndClose(stream, 10);
    std::stop_source stop;
    std::atomic<int> started = 0;
    std::atomic<int> stopped = 0;
    std::thread stopper([&] {
        while (started < 3) std::this_thread::yield();
        stop.request_stop();
    });
    const auto values = CompletionOrderedWork::compactMap<int, int>(
        stream, 3,
        [&](int, std::stop_token token) -> std::optional<int> {
            ++started;
            if (testing::eventually([&] { return token.stop_requested(); })) ++stopped;
            return std::nullopt;
        },
        stop.get_token());
    stopper.join();
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(started, 3);
    EXPECT_EQ(stopped, 3);
}

TEST(CompletionOrderedWork, ABoundOfZeroStartsNothingAndReadsNothing) {
    ClosableQueue<int> stream;
    stream.push(1);
    bool called = false;
    const auto values =
        CompletionOrderedWork::compactMap<int, int>(stream, 0, [&](int, std::stop_token) -> std::optional<int> {
            called = true;
            return 1;
        });
    EXPECT_TRUE(values.empty());
    EXPECT_FALSE(called);
    stream.close();
    EXPECT_EQ(stream.pop(), 1);  // still there
    EXPECT_EQ(stream.pop(), std::nullopt);
}

TEST(CompletionOrderedWork, ConsumesAStreamWhileItIsStillBeingFed) {
    ClosableQueue<int> stream;
    std::thread producer([&] {
        for (int i = 1; i <= 50; ++i) stream.push(i);
        stream.close();
    });
    const auto values = CompletionOrderedWork::compactMap<int, long>(
        stream, 3, [](int element, std::stop_token) -> std::optional<long> { return element * 2L; });
    producer.join();
    long sum = 0;
    for (const long value : values) sum += value;
    EXPECT_EQ(values.size(), 50u);
    EXPECT_EQ(sum, 2550);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(CompletionOrderedTasks, AFinishedTasksThreadTakesTheNextAndItsWorkIsGoneWithItsResult) {
    // 200 short tasks, at most 4 at a time as a search starts them: a few threads run them all,
    // and each task's captures are released by the time its result is taken.
    constexpr int kTasks = 200;
    constexpr int kBound = 4;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::weak_ptr<int>> captures;
    CompletionOrderedTasks<int> tasks;
    int started = 0;
    const auto startNext = [&] {
        auto held = std::make_shared<int>(started);
        captures.push_back(held);
        tasks.start([&, held](std::stop_token) {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            return *held;
        });
        ++started;
    };
    while (started < kBound) startNext();
    std::set<int> results;
    while (auto result = tasks.next()) {
        EXPECT_TRUE(captures[static_cast<std::size_t>(*result)].expired()) << *result;
        results.insert(*result);
        if (started < kTasks) startNext();
    }
    EXPECT_EQ(results.size(), static_cast<std::size_t>(kTasks));
    EXPECT_LE(threads.size(), static_cast<std::size_t>(kBound));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

}  // namespace
}  // namespace corvane
