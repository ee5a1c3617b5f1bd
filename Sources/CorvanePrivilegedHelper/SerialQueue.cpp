/*
 * Runs submitted closures and repeating timers on one thread driven by run(). async() files items
 * under a lane, and turns_ lists each lane with waiting items once, in the order its next item
 * runs. run() prefers items over timers, skips held lanes, and otherwise sleeps on wake_ until the
 * earliest hold end or timer due time. yieldToOtherLanes() runs other lanes' items inline, using
 * slices_ and pausedLanes_ so that no lane runs two items at once. Everything shared is under
 * mutex_, except the atomic waitingItems_ and slices_, which only the queue thread touches.
 */
#include "CorvanePrivilegedHelper/SerialQueue.h"

#include <algorithm>
#include <future>
#include <pthread.h>
#include <vector>

namespace corvane {

SerialQueue::SerialQueue(std::string label, std::function<Clock::time_point()> giveWayClock)
    : label_(std::move(label)), giveWayClock_(std::move(giveWayClock)) {
    // An empty std::function would throw when a slice begins; Clock::now keeps slices on the clock
    // that holds and timers use.
    if (!giveWayClock_) giveWayClock_ = [] { return Clock::now(); };
    // Started only once every member exists, since run() reads them at once.
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so run() cannot miss it between its check and its wait.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::async(std::function<void()> work, const void* tag, std::uint64_t lane) {
    {
        std::lock_guard lock(mutex_);
        // Dropped once stopping; the closure is destroyed as async returns, outside the lock.
        if (stopping_) return;
        auto& items = lanes_[lane];
        // A lane joins turns_ only when it goes from empty to waiting, so it appears there at most
        // once, at the back.
        if (items.empty()) turns_.push_back(lane);
        items.push_back({std::move(work), tag});
        ++waitingItems_;
    }
    wake_.notify_all();
}

std::size_t SerialQueue::discard(const void* tag) {
    if (tag == nullptr) return 0;
    std::deque<Item> removed;
    {
        std::lock_guard lock(mutex_);
        for (auto& [lane, items] : lanes_) {
            std::deque<Item> kept;
            for (auto& item : items) (item.tag == tag ? removed : kept).push_back(std::move(item));
            items.swap(kept);
        }
        // turns_ is pruned first: its lanes_[lane] would otherwise re-insert empty entries for
        // lanes already erased below.
        std::erase_if(turns_, [&](std::uint64_t lane) { return lanes_[lane].empty(); });
        std::erase_if(lanes_, [](const auto& entry) { return entry.second.empty(); });
        waitingItems_ -= removed.size();
    }
    // Destroyed here, outside the lock: a closure may own what its destructor tears down.
    return removed.size();
}

void SerialQueue::sync(const std::function<void()>& work) {
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference holds because get() blocks until this item has run; on the queue's
    // own thread that wait would never end.
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    // Rethrows here whatever `work` threw.
    finished.get();
}

SerialQueue::TimerID SerialQueue::startTimer(Clock::duration first, Clock::duration period,
                                             std::function<void()> handler) {
    TimerID id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextTimer_++;
        timers_[id] = Timer{Clock::now() + first, period, std::move(handler)};
    }
    wake_.notify_all();
    return id;
}

void SerialQueue::cancelTimer(TimerID id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

bool SerialQueue::isCurrent() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }

std::function<void()> SerialQueue::takeFrom(std::uint64_t lane) {
    // The lane need not be at the front: yieldToOtherLanes() takes lanes from anywhere in turns_.
    std::erase(turns_, lane);
    auto& items = lanes_[lane];
    auto work = std::move(items.front().work);
    items.pop_front();
    --waitingItems_;
    // Its next item waits for one turn of every other lane.
    if (items.empty()) {
        lanes_.erase(lane);
    } else {
        turns_.push_back(lane);
    }
    return work;
}

bool SerialQueue::held(std::uint64_t lane, Clock::time_point now) {
    const auto found = holds_.find(lane);
    if (found == holds_.end()) return false;
    // A hold ending exactly at `now` no longer holds.
    if (found->second > now) return true;
    holds_.erase(found);
    return false;
}

void SerialQueue::holdLane(std::uint64_t lane, Clock::time_point until) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // Prunes finished holds that held() never looked at because their lane had nothing waiting.
    std::erase_if(holds_, [&](const auto& entry) { return entry.second <= now; });
    auto& hold = holds_[lane];
    // A new entry starts at the clock's epoch, so max takes `until`; an earlier `until` never
    // shortens an existing hold.
    hold = std::max(hold, until);
}

std::optional<SerialQueue::Clock::time_point> SerialQueue::heldUntil(std::uint64_t lane) const {
    std::lock_guard lock(mutex_);
    const auto found = holds_.find(lane);
    if (found == holds_.end() || found->second <= Clock::now()) return std::nullopt;
    return found->second;
}

void SerialQueue::runSliced(const std::function<void()>& work) {
    struct Level {
        std::vector<Slice>& slices;
        // Pops the level on every exit, a throw from `work` included.
        ~Level() { slices.pop_back(); }
    };
    slices_.push_back(Slice{giveWayClock_()});
    const Level level{slices_};
    work();
}

SerialQueue::Clock::duration SerialQueue::yieldToOtherLanes() {
    // Read without mutex_: waitingItems_ is atomic and slices_ belongs to this thread.
    if (!isCurrent() || waitingItems_.load() == 0 || slices_.empty()) return Clock::duration::zero();
    // By index: the items run below push slices of their own.
    const std::size_t level = slices_.size() - 1;
    const auto start = giveWayClock_();
    // Example: the slice began at 0 ms and last gave 8 ms; at 6 ms, 6 < max(5, 8) and nothing
    // happens, while from 8 ms on it gives way.
    if (start - slices_[level].began < std::max(giveWayInterval, slices_[level].lastGiven)) {
        return Clock::duration::zero();
    }
    std::unique_lock lock(mutex_);
    if (!runningLane_) return Clock::duration::zero();
    const std::uint64_t mine = *runningLane_;
    const auto now = Clock::now();
    std::vector<std::uint64_t> others;
    for (const auto lane : turns_) {
        if (lane != mine && pausedLanes_.count(lane) == 0 && !held(lane, now)) others.push_back(lane);
    }
    if (others.empty()) return Clock::duration::zero();
    // Items run below cannot pick this lane while it is paused.
    pausedLanes_.insert(mine);
    for (const auto lane : others) {
        if (stopping_) break;
        // Discarded meanwhile, or paused by an item run here.
        if (lanes_.count(lane) == 0 || pausedLanes_.count(lane) != 0) continue;
        auto work = takeFrom(lane);
        runningLane_ = lane;
        lock.unlock();
        runSliced(work);
        lock.lock();
    }
    // The inner items changed runningLane_; the caller's lane is current again.
    runningLane_ = mine;
    pausedLanes_.erase(mine);
    lock.unlock();
    const auto end = giveWayClock_();
    // The next slice begins now and must last at least as long as the time just given away.
    slices_[level] = Slice{end, end - start};
    return end - start;
}

void SerialQueue::run() {
    // Thread names are limited to 15 characters: the label's last part says enough.
    const auto dot = label_.find_last_of('.');
    // Example: "a.b.operations" becomes "operations"; a label without a dot is used whole, cut to
    // 15 characters.
    const std::string name = (dot == std::string::npos ? label_ : label_.substr(dot + 1)).substr(0, 15);
    ::pthread_setname_np(::pthread_self(), name.c_str());

    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;
        const auto now = Clock::now();
        // The lane whose item ran last waits for the others, even when its next item came after
        // theirs while its queue was empty.
        if (turns_.size() > 1 && previousLane_ && turns_.front() == *previousLane_) {
            turns_.push_back(turns_.front());
            turns_.pop_front();
        }
        std::optional<std::uint64_t> chosen;
        std::optional<Clock::time_point> wake;  // the end of the first hold
        for (const auto lane : turns_) {
            if (!held(lane, now)) {
                chosen = lane;
                break;
            }
            // held() returned true, so the hold exists and at() cannot throw.
            const auto until = holds_.at(lane);
            if (!wake || until < *wake) wake = until;
        }
        if (chosen) {
            previousLane_ = *chosen;
            auto work = takeFrom(*chosen);
            runningLane_ = *chosen;
            lock.unlock();
            runSliced(work);
            lock.lock();
            runningLane_.reset();
            continue;
        }
        // The earliest timer.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (next == timers_.end() || it->second.due < next->second.due) next = it;
        }
        if (next != timers_.end() && next->second.due <= now) {
            // Due again a period from now rather than from its old due time, so a late timer fires
            // once.
            next->second.due = now + next->second.period;
            // Copied because cancelTimer may erase the entry while the handler runs unlocked.
            auto handler = next->second.handler;
            lock.unlock();
            handler();
            lock.lock();
            continue;
        }
        if (next != timers_.end() && (!wake || next->second.due < *wake)) wake = next->second.due;
        if (wake) {
            wake_.wait_until(lock, *wake);
        } else {
            // Nothing due: async, startTimer and the destructor notify wake_.
            wake_.wait(lock);
        }
    }
}

}  // namespace corvane
