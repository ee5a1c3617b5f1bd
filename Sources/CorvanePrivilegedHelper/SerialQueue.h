#pragma once
// A named serial queue: one thread runs submitted work items one at a time, and repeating
// timers whose handlers run on the same thread between items. The daemon has two: the
// operations queue shared by every connection and the fan queue.
//
// Items are served fairly by lane (the operations queue's lane is the caller's user id): the
// lanes with waiting items take turns, one item each, and within a lane items run in
// submission order. An item added to a lane with nothing waiting therefore waits for at most
// one item of every other lane. Items that name no lane share lane 0, so a queue that never
// names one runs in plain submission order.
//
// An item may carry a tag (any address its owner chooses): discard(tag) takes the items of that
// tag out before they start, as when the connection that asked for them has gone.
//
// A long item may give way: yieldToOtherLanes(), called by the item on the queue's thread, runs
// right there one waiting item of every other lane, in their turn, before the item goes on. An
// item run that way may give way in its turn; the lanes whose items are paused inside a
// yieldToOtherLanes() (the caller's own among them) wait meanwhile, so no lane ever runs two
// items at once. A long item thus counts as a run of slices, each a turn of its lane: it gives
// way only after a slice of its own work of at least giveWayInterval and at least as long as it
// last gave away, however often it asks. A waiting call then waits for at most one slice of
// it, and the item keeps at least half of the queue's time, however cheap and many the other
// lanes' calls are.
//
// A lane may be held (holdLane): its items wait until then while other lanes run, as when a
// user is asking faster than the queue should answer them. Whoever reads that user's calls may
// ask how long (heldUntil) and wait too.
//
// Thread-safe. Destroying the queue lets the running item finish, drops the items and timers
// still waiting, and joins the thread; it must not be destroyed from its own thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

class SerialQueue {
public:
    using Clock = std::chrono::steady_clock;
    using TimerID = std::uint64_t;

    // The shortest slice of its own work after which a long item gives way.
    static constexpr Clock::duration giveWayInterval = std::chrono::milliseconds(5);

    // `giveWayClock` measures the slices of items that give way (tests); default Clock::now.
    explicit SerialQueue(std::string label, std::function<Clock::time_point()> giveWayClock = {});
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const noexcept { return label_; }

    void async(std::function<void()> work, const void* tag = nullptr, std::uint64_t lane = 0);
    // Removes the waiting items of `tag` (not null) unrun; returns how many. An item already
    // started is not affected.
    std::size_t discard(const void* tag);
    // Runs `work` on the queue and returns when it has run. Not from the queue's own thread.
    void sync(const std::function<void()>& work);
    // A timer that first fires after `first`, then every `period`, until cancelled. Timers
    // that are due fire in the order of their due times; a late timer fires once, not once per
    // missed period.
    TimerID startTimer(Clock::duration first, Clock::duration period, std::function<void()> handler);
    // Stops a timer; a handler already running finishes. Unknown ids are ignored.
    void cancelTimer(TimerID id);
    // True on the queue's own thread.
    bool isCurrent() const noexcept;
    // From an item on the queue's own thread, once its slice is over: runs one waiting item of
    // each other lane whose item is neither paused nor held, in turn order, and returns the time
    // that took (zero at once when none waits, within the slice, and off the queue's thread).
    Clock::duration yieldToOtherLanes();
    // The items of `lane` wait until `until` (a later hold of the lane wins).
    void holdLane(std::uint64_t lane, Clock::time_point until);
    // The end of the hold of `lane`, nullopt when it is not held now.
    std::optional<Clock::time_point> heldUntil(std::uint64_t lane) const;

private:
    struct Timer {
        Clock::time_point due;
        Clock::duration period;
        std::function<void()> handler;
    };

    // The slice of the item running at one level of yieldToOtherLanes() (level 0: run()).
    struct Slice {
        Clock::time_point began;
        Clock::duration lastGiven{};
    };

    void run();
    // The next item of `lane` (which must have one), its lane's turn moved behind the others.
    // Called with mutex_ held.
    std::function<void()> takeFrom(std::uint64_t lane);
    // True while `lane` is held at `now`; forgets holds that are over. With mutex_ held.
    bool held(std::uint64_t lane, Clock::time_point now);
    // Runs `work` as a new slice level. Queue thread only, without mutex_.
    void runSliced(const std::function<void()>& work);

    std::string label_;
    mutable std::mutex mutex_;  // guards the fields below
    std::condition_variable wake_;
    struct Item {
        std::function<void()> work;
        const void* tag = nullptr;
    };
    // Waiting items per lane, and the lanes with waiting items in the order of their turns.
    std::map<std::uint64_t, std::deque<Item>> lanes_;
    std::deque<std::uint64_t> turns_;
    std::optional<std::uint64_t> previousLane_;  // the lane of the item started last
    std::optional<std::uint64_t> runningLane_;   // the lane of the innermost item running now
    std::set<std::uint64_t> pausedLanes_;        // lanes whose item waits in yieldToOtherLanes()
    std::map<std::uint64_t, Clock::time_point> holds_;
    std::atomic<std::size_t> waitingItems_{0};   // items in lanes_, read without the lock
    std::map<TimerID, Timer> timers_;
    TimerID nextTimer_ = 1;
    bool stopping_ = false;
    std::function<Clock::time_point()> giveWayClock_;
    std::vector<Slice> slices_;  // queue thread only: innermost item last
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace corvane
