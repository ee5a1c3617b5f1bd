// Until the service-management stand-in is installed, the system has no record of the daemon:
// its status is "not found" and registering fails as unavailable.

#include <string>

#include "Corvane/HelperClient/PrivilegedServiceRegistration.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

namespace {

class SystemPrivilegedServiceRegistration final : public PrivilegedServiceRegistration {
public:
    explicit SystemPrivilegedServiceRegistration(std::string plist) : plist_(std::move(plist)) {}

    PrivilegedServiceStatus status() const override { return PrivilegedServiceStatus::notFound; }
    void registerService() override {
        throw PrivilegedOperationError(PrivilegedOperationErrorCode::unavailable);
    }
    void unregister() override {}

private:
    std::string plist_;
};

}  // namespace

std::shared_ptr<PrivilegedServiceRegistration> systemPrivilegedServiceRegistration(std::string_view plistName) {
    return std::make_shared<SystemPrivilegedServiceRegistration>(std::string(plistName));
}

}  // namespace corvane
