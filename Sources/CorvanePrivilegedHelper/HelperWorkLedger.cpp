#include "CorvanePrivilegedHelper/HelperWorkLedger.h"

#include <algorithm>

namespace corvane {

HelperWorkLedger& HelperWorkLedger::shared() {
    static HelperWorkLedger* ledger = new HelperWorkLedger;
    return *ledger;
}

bool HelperWorkLedger::admit(std::uint32_t uid) {
    std::lock_guard lock(mutex_);
    auto& mine = waitingByUser_[uid];
    if (waiting_ >= maximumWaiting_ || mine >= maximumWaitingPerUser_) {
        if (mine == 0) waitingByUser_.erase(uid);
        return false;
    }
    ++mine;
    ++waiting_;
    return true;
}

void HelperWorkLedger::release(std::uint32_t uid, std::size_t count) {
    if (count == 0) return;
    std::lock_guard lock(mutex_);
    const auto found = waitingByUser_.find(uid);
    if (found == waitingByUser_.end()) return;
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
