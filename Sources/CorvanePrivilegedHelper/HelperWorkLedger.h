#pragma once
// Bounds the work waiting on the operations queue, so that no one user can fill it: at most
// maximumWaiting items of all users together and maximumWaitingPerUser of one user id wait at
// a time, and the last keptForAdministrators places are only for administrators, so that no
// number of other users can keep an administrator's call out. A call over a bound is answered
// at once as `unavailable` instead of queued.
// An item counts from its admission until it starts or is discarded with its closed
// connection. Thread-safe.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace corvane {

class HelperWorkLedger {
public:
    static constexpr std::size_t defaultMaximumWaiting = 256;
    static constexpr std::size_t defaultMaximumWaitingPerUser = 32;
    static constexpr std::size_t defaultKeptForAdministrators = 64;

    explicit HelperWorkLedger(std::size_t maximumWaiting = defaultMaximumWaiting,
                              std::size_t maximumWaitingPerUser = defaultMaximumWaitingPerUser,
                              std::size_t keptForAdministrators = defaultKeptForAdministrators)
        : maximumWaiting_(maximumWaiting),
          maximumWaitingPerUser_(maximumWaitingPerUser),
          keptForAdministrators_(std::min(keptForAdministrators, maximumWaiting)) {}

    // The ledger of the process-wide operations queue.
    static HelperWorkLedger& shared();

    // Counts one more waiting item of `uid`; false (nothing counted) when a bound is reached.
    // `isAdministrator` is asked (outside the ledger's lock) only when the places left are the
    // administrators'; absent, the user counts as none.
    bool admit(std::uint32_t uid, const std::function<bool()>& isAdministrator = {});
    // Items of `uid` that started or were discarded.
    void release(std::uint32_t uid, std::size_t count = 1);

    std::size_t waiting() const;
    std::size_t waiting(std::uint32_t uid) const;

private:
    const std::size_t maximumWaiting_;
    const std::size_t maximumWaitingPerUser_;
    const std::size_t keptForAdministrators_;
    mutable std::mutex mutex_;  // guards the counts
    std::size_t waiting_ = 0;
    std::map<std::uint32_t, std::size_t> waitingByUser_;
};

}  // namespace corvane
