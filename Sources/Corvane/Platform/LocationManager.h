#pragma once
// The location service that a Mac asks before it tells the Wi-Fi network's name: an
// authorization status, a request for when-in-use authorization and a one-shot location fix,
// answered through the delegate's callbacks. Linux tells the network's name (NetworkManager)
// without any location, so the stand-in's status stays undetermined and it never calls back;
// tests use a fake that answers when told. Called and answering on the main thread.

#include <functional>
#include <memory>

namespace corvane {

class LocationManager {
public:
    enum class Authorization { notDetermined, restricted, denied, authorized };

    // The manager's answers; each may be empty.
    struct Delegate {
        std::function<void()> didChangeAuthorization;
        std::function<void()> didUpdateLocations;
        std::function<void()> didFail;
    };

    // The platform's three-kilometre accuracy, in metres.
    static constexpr double kThreeKilometers = 3000;

    virtual ~LocationManager() = default;
    virtual Authorization authorizationStatus() const = 0;
    virtual void requestWhenInUseAuthorization() = 0;
    virtual void setDesiredAccuracy(double meters) = 0;
    // One location fix, answered once through didUpdateLocations or didFail.
    virtual void requestLocation() = 0;
    virtual void setDelegate(Delegate delegate) = 0;

    // The stand-in: never determined, never answers.
    static std::shared_ptr<LocationManager> standIn();
};

}  // namespace corvane
