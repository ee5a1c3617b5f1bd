#pragma once
// What the daemon remembers of its last walks of the root caches and of the system logs, so that
// a caller who cannot use a walk's result (anyone but an administrator gets no tokens, only the
// sizes) does not make root walk for every call: such a caller is answered from the last walk's
// figures while that walk is less than a minute old, or while another walk is under way (a walk
// gives way to other users' calls, which would otherwise start walks of their own inside it);
// otherwise the call walks, and is remembered in turn. Ordinary users thus make root walk at
// most once a minute, all of them together (several walks overlap only before the first one has
// ended). An administrator's scan always walks (it needs fresh tokens) and is remembered too.
// What is remembered carries no token. Thread-safe; times are seconds of the session's uptime
// clock.

#include <mutex>
#include <optional>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"

namespace corvane {

class HelperScanMemory {
public:
    static constexpr double walkIntervalSeconds = 60;

    // The memory of the daemon's sessions, made on first use.
    static HelperScanMemory& shared();

    // A walk under way, from its start to the end of this object's scope.
    class Walking {
    public:
        Walking(Walking&& other) noexcept : memory_(other.memory_), count_(other.count_) { other.memory_ = nullptr; }
        Walking& operator=(Walking&&) = delete;
        ~Walking();

    private:
        friend class HelperScanMemory;
        Walking(HelperScanMemory& memory, int& count);
        HelperScanMemory* memory_;
        int* count_;
    };

    // The last walk's records, without tokens, when that walk is less than a minute old at
    // `now` or another walk is under way; nullopt when a caller who is no administrator is to
    // walk.
    std::optional<std::vector<PrivilegedCacheRecord>> caches(double now);
    std::optional<std::vector<PrivilegedLogRecord>> logs(double now);
    // Marks a walk under way.
    Walking walkingCaches();
    Walking walkingLogs();
    // Remembers a walk made at `now`.
    void rememberCaches(const std::vector<PrivilegedCacheRecord>& records, double now);
    void rememberLogs(const std::vector<PrivilegedLogRecord>& records, double now);

private:
    template <class Record>
    struct LastWalk {
        std::optional<std::vector<Record>> records;
        double time = 0;
        int walking = 0;  // walks under way
    };

    template <class Record>
    std::optional<std::vector<Record>> answer(const LastWalk<Record>& walk, double now);
    template <class Record>
    void remember(LastWalk<Record>& walk, const std::vector<Record>& records, double now);

    std::mutex mutex_;  // guards the walks
    LastWalk<PrivilegedCacheRecord> caches_;
    LastWalk<PrivilegedLogRecord> logs_;
};

}  // namespace corvane
