/*
 * Stands in for the helper daemon's registration, keeping one status, one acceptance flag, two
 * step queues, two hooks and call counters under a single mutex. registerService and unregister
 * both go through take(), which pops the next scripted step, stores its status and throws its
 * error, or stores the success status when the queue is empty. The status and unregister hooks are
 * copied under the lock and run after it is released, so a test may block in them while other
 * calls proceed.
 */
#include "Support/FakePrivilegedServiceRegistration.h"

#include "Corvane/Shared/Error.h"

namespace corvane::testing {

PrivilegedServiceStatus FakePrivilegedServiceRegistration::status() const {
    // The answer is read under the lock before the hook runs, so a setStatus made inside the hook
    // does not change this call's result.
    std::function<void()> hook;
    PrivilegedServiceStatus found;
    {
        std::lock_guard lock(mutex_);
        ++statusCalls_;
        found = status_;
        hook = statusHook_;
    }
    // Runs unlocked: std::mutex is not recursive, so a hook that calls setStatus or statusCalls
    // would deadlock while the lock was held.
    if (hook) hook();
    return found;
}

int FakePrivilegedServiceRegistration::statusCalls() const {
    std::lock_guard lock(mutex_);
    return statusCalls_;
}

void FakePrivilegedServiceRegistration::setStatus(PrivilegedServiceStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

bool FakePrivilegedServiceRegistration::acceptsThisApplication() const {
    std::lock_guard lock(mutex_);
    return acceptsThisApplication_;
}

void FakePrivilegedServiceRegistration::setAcceptsThisApplication(bool accepts) {
    std::lock_guard lock(mutex_);
    acceptsThisApplication_ = accepts;
}

void FakePrivilegedServiceRegistration::scriptRegister(Step step) {
    std::lock_guard lock(mutex_);
    registerScript_.push_back(std::move(step));
}

void FakePrivilegedServiceRegistration::scriptUnregister(Step step) {
    std::lock_guard lock(mutex_);
    unregisterScript_.push_back(std::move(step));
}

void FakePrivilegedServiceRegistration::setStatusHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    statusHook_ = std::move(hook);
}

void FakePrivilegedServiceRegistration::setUnregisterHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    unregisterHook_ = std::move(hook);
}

// The caller must hold mutex_. The status is stored before throwing, so a failing step still
// leaves statusAfter behind. When a step has both an error and thrown, only the error is raised.
void FakePrivilegedServiceRegistration::take(std::deque<Step>& script, PrivilegedServiceStatus success) {
    if (script.empty()) {
        status_ = success;
        return;
    }
    // A copy, because the front element is destroyed by pop_front.
    const Step step = script.front();
    script.pop_front();
    status_ = step.statusAfter;
    if (step.error) throw Error::cocoa(1, *step.error);
    if (step.thrown) step.thrown->raise();
}

void FakePrivilegedServiceRegistration::registerService() {
    std::lock_guard lock(mutex_);
    ++registerCalls_;
    take(registerScript_, PrivilegedServiceStatus::enabled);
    // Reached only when take did not throw, so a failed registration leaves acceptance as it was.
    acceptsThisApplication_ = true;
}

void FakePrivilegedServiceRegistration::unregister() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        ++unregisterCalls_;
        hook = unregisterHook_;
    }
    if (hook) hook();
    // The lock is taken again after the hook, so other calls may interleave between the count and
    // the step.
    std::lock_guard lock(mutex_);
    take(unregisterScript_, PrivilegedServiceStatus::notRegistered);
}

int FakePrivilegedServiceRegistration::registerCalls() const {
    std::lock_guard lock(mutex_);
    return registerCalls_;
}

int FakePrivilegedServiceRegistration::unregisterCalls() const {
    std::lock_guard lock(mutex_);
    return unregisterCalls_;
}

}  // namespace corvane::testing
