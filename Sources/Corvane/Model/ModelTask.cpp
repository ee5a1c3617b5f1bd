/*
 * Builds the process-wide engine pool once, links a parent stop to the group's source, and drains
 * the children that were never taken.
 */
#include "Corvane/Model/ModelTask.h"

namespace corvane {

QThreadPool& engineThreadPool() {
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool();  // lives until exit, like the engines it serves
        created->setMaxThreadCount(24);
        // Idle pool threads exit after 30,000 ms.
        created->setExpiryTimeout(30'000);
        return created;
    }();
    return *pool;
}

TaskGroup::TaskGroup(std::stop_token parent) {
    if (parent.stop_possible()) {
        parentLink_ = std::make_unique<std::stop_callback<std::function<void()>>>(
            parent, std::function<void()>([this] { source_.request_stop(); }));
    }
}

TaskGroup::~TaskGroup() = default;

QCoro::Task<> TaskGroup::cancelAndDrain() {
    source_.request_stop();
    // Counts down so the newest child is awaited first; each is marked taken before its await, so
    // a later drain skips it.
    for (std::size_t index = children_.size(); index-- > 0;) {
        auto& entry = children_[index];
        if (entry.taken) continue;
        entry.taken = true;
        co_await entry.task;  // capture() never throws
    }
}

}  // namespace corvane
