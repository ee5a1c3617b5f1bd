#pragma once
// The registration of the helper daemon with the service manager. The real registration is
// the service-management stand-in (our launchd), which owns the listening socket and starts
// the daemon on demand; tests use a scripted fake.

#include <memory>
#include <string_view>

namespace corvane {

// `notKnown`: the service manager gave no answer (it failed, timed out or said something else),
// so nobody can tell whether the daemon is registered; never read as "not registered".
enum class PrivilegedServiceStatus { notRegistered, enabled, requiresApproval, notFound, notKnown };

class PrivilegedServiceRegistration {
public:
    virtual ~PrivilegedServiceRegistration() = default;
    // The current status of the registration.
    virtual PrivilegedServiceStatus status() const = 0;
    // Registers the daemon; throws on failure.
    virtual void registerService() = 0;
    // Unregisters the daemon; blocks until the service manager has answered; throws on failure.
    virtual void unregister() = 0;
    // False when a registration exists that accepts another application executable than this
    // one (the daemon pins the SHA-256 of its client at registration, so a rebuilt application
    // must register again). True when nothing says otherwise.
    virtual bool acceptsThisApplication() const { return true; }
};

// The system's registration of the daemon named by its launchd property list
// (PrivilegedHelperIdentity::plist).
std::shared_ptr<PrivilegedServiceRegistration> systemPrivilegedServiceRegistration(std::string_view plistName);

}  // namespace corvane
