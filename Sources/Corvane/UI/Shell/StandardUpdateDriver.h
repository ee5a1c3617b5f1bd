#pragma once
// The one real AppUpdateDriving: it owns the update engine (FeedUpdater, created not started,
// with the given delegate and user driver) and reports changes of the engine's two settings
// through didChange. Main thread only; the delegate and the user driver must outlive it
// (AppUpdater is both and owns the driver).

#include <memory>
#include <vector>

#include "Corvane/UI/Shell/AppUpdateDriving.h"
#include "Corvane/UI/Shell/FeedUpdater.h"

namespace corvane {

class StandardUpdateDriver final : public AppUpdateDriving {
public:
    StandardUpdateDriver(UpdaterDelegate& delegate, UpdateUserDriver& userDriver,
                         FeedUpdater::Host host = FeedUpdater::Host::current());
    ~StandardUpdateDriver() override;

    void start() override;
    bool canCheckForUpdates() const override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;

    const FeedUpdater& controller() const { return *controller_; }

private:
    std::unique_ptr<FeedUpdater> controller_;
    // Declared after the controller, so they are removed before it goes.
    std::vector<FeedUpdater::Observation> observations_;
};

}  // namespace corvane
