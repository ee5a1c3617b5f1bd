/*
 * Keeps the last cache walk and log walk shared by the process. A stored walk is answered while it
 * is younger than walkIntervalSeconds or while a Walking guard for it is alive. Walking counts a
 * running walk under the shared mutex. Stored records are copied with canClean false and no token.
 */
#include "CorvanePrivilegedHelper/HelperScanMemory.h"

namespace corvane {

HelperScanMemory& HelperScanMemory::shared() {
    // Allocated and never deleted, so no destructor runs at exit while other threads may still use
    // it.
    static HelperScanMemory* memory = new HelperScanMemory;
    return *memory;
}

template <class Record>
std::optional<std::vector<Record>> HelperScanMemory::answer(const LastWalk<Record>& walk, double now) {
    std::lock_guard lock(mutex_);
    // A stale walk is still answered while a walk is counted as running, so callers get the last
    // records instead of nothing.
    if (!walk.records || (now - walk.time >= walkIntervalSeconds && walk.walking == 0)) return std::nullopt;
    return walk.records;
}

HelperScanMemory::Walking::Walking(HelperScanMemory& memory, int& count) : memory_(&memory), count_(&count) {
    std::lock_guard lock(memory_->mutex_);
    ++*count_;
}

HelperScanMemory::Walking::~Walking() {
    if (memory_ == nullptr) return;
    std::lock_guard lock(memory_->mutex_);
    --*count_;
}

HelperScanMemory::Walking HelperScanMemory::walkingCaches() { return Walking(*this, caches_.walking); }

HelperScanMemory::Walking HelperScanMemory::walkingLogs() { return Walking(*this, logs_.walking); }

template <class Record>
void HelperScanMemory::remember(LastWalk<Record>& walk, const std::vector<Record>& records, double now) {
    // Copied outside the lock; a remembered record never reports canClean or carries a token into
    // a later answer.
    std::vector<Record> kept = records;
    for (auto& record : kept) {
        record.canClean = false;
        record.token.reset();
    }
    std::lock_guard lock(mutex_);
    walk.records = std::move(kept);
    walk.time = now;
}

std::optional<std::vector<PrivilegedCacheRecord>> HelperScanMemory::caches(double now) { return answer(caches_, now); }

std::optional<std::vector<PrivilegedLogRecord>> HelperScanMemory::logs(double now) { return answer(logs_, now); }

void HelperScanMemory::rememberCaches(const std::vector<PrivilegedCacheRecord>& records, double now) {
    remember(caches_, records, now);
}

void HelperScanMemory::rememberLogs(const std::vector<PrivilegedLogRecord>& records, double now) {
    remember(logs_, records, now);
}

}  // namespace corvane
