#pragma once
// A scripted registration of the helper daemon: each register or unregister call takes the next
// scripted step (an error and the status it leaves behind); with no step left it succeeds.
// Records the calls. Thread-safe.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Corvane/HelperClient/PrivilegedServiceRegistration.h"

namespace corvane::testing {

class FakePrivilegedServiceRegistration final : public PrivilegedServiceRegistration {
public:
    struct Step {
        std::optional<std::string> error;   // thrown as a Cocoa error with this description
        PrivilegedServiceStatus statusAfter;
        std::shared_ptr<const Error> thrown;  // else thrown as itself (its own type), when set
    };

    explicit FakePrivilegedServiceRegistration(PrivilegedServiceStatus status = PrivilegedServiceStatus::notRegistered)
        : status_(status) {}

    PrivilegedServiceStatus status() const override;
    void registerService() override;
    void unregister() override;
    bool acceptsThisApplication() const override;

    void setStatus(PrivilegedServiceStatus status);
    // Whether the registration accepts this application; a successful registration makes it so.
    void setAcceptsThisApplication(bool accepts);
    void scriptRegister(Step step);
    void scriptUnregister(Step step);
    // Runs inside status() once the status is read, without the fake's lock (a test may block
    // here: the read then answers what it found).
    void setStatusHook(std::function<void()> hook);
    // Runs inside unregister() before its step, without the fake's lock (a test may block here).
    void setUnregisterHook(std::function<void()> hook);

    int registerCalls() const;
    int unregisterCalls() const;
    int statusCalls() const;

private:
    void take(std::deque<Step>& script, PrivilegedServiceStatus success);

    mutable std::mutex mutex_;
    PrivilegedServiceStatus status_;
    std::deque<Step> registerScript_;
    std::deque<Step> unregisterScript_;
    std::function<void()> statusHook_;
    std::function<void()> unregisterHook_;
    bool acceptsThisApplication_ = true;
    int registerCalls_ = 0;
    int unregisterCalls_ = 0;
    mutable int statusCalls_ = 0;
};

}  // namespace corvane::testing
