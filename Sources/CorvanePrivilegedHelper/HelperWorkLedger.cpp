/*
 * Counts the operations queue's waiting items per user and in all under one mutex: admit counts an
 * item before it is queued, release uncounts it when it starts or is discarded, and the counts
 * decide the next admission.
 */
#include "CorvanePrivilegedHelper/HelperWorkLedger.h"

#include <algorithm>

namespace corvane {

HelperWorkLedger& HelperWorkLedger::shared() {
    static HelperWorkLedger* ledger = new HelperWorkLedger;
    return *ledger;
}

bool HelperWorkLedger::admit(std::uint32_t uid, const std::function<bool()>& isAdministrator) {
    bool administrator = false;
    bool asked = false;
    // Runs at most two passes: when an open place exists the first pass admits without a lookup;
    // otherwise it drops the lock, asks isAdministrator, and checks the counts again, since they
    // may have changed meanwhile.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            const auto found = waitingByUser_.find(uid);
            const std::size_t mine = found == waitingByUser_.end() ? 0 : found->second;
            if (waiting_ >= maximumWaiting_ || mine >= maximumWaitingPerUser_) return false;
            // With the defaults 256 and 64, items are admitted freely while fewer than 192 wait;
            // from 192 to 255 waiting, only an administrator gets in.
            const bool open = waiting_ < maximumWaiting_ - keptForAdministrators_;
            if (open || asked) {
                // On the second pass a reopened place admits anyone, whatever the lookup answered.
                if (!open && !administrator) return false;
                ++waitingByUser_[uid];
                ++waiting_;
                return true;
            }
        }
        // A group lookup, outside the lock; then the counts are looked at again.
        administrator = isAdministrator && isAdministrator();
        asked = true;
    }
}

void HelperWorkLedger::release(std::uint32_t uid, std::size_t count) {
    if (count == 0) return;
    std::lock_guard lock(mutex_);
    const auto found = waitingByUser_.find(uid);
    if (found == waitingByUser_.end()) return;
    // Clamped so a release of more than was counted cannot wrap; a user's entry is erased at zero,
    // so users with nothing waiting leave no entry.
    const std::size_t released = std::min(count, found->second);
    found->second -= released;
    waiting_ -= std::min(released, waiting_);
    if (found->second == 0) waitingByUser_.erase(found);
}

std::size_t HelperWorkLedger::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::size_t HelperWorkLedger::waiting(std::uint32_t uid) const {
    std::lock_guard lock(mutex_);
    const auto found = waitingByUser_.find(uid);
    return found == waitingByUser_.end() ? 0 : found->second;
}

}  // namespace corvane
