#include "Corvane/Platform/LocationManager.h"

namespace corvane {

namespace {

class LocationStandIn final : public LocationManager {
public:
    Authorization authorizationStatus() const override { return Authorization::notDetermined; }
    void requestWhenInUseAuthorization() override {}
    void setDesiredAccuracy(double) override {}
    void requestLocation() override {}
    void setDelegate(Delegate) override {}
};

}  // namespace

std::shared_ptr<LocationManager> LocationManager::standIn() { return std::make_shared<LocationStandIn>(); }

}  // namespace corvane
