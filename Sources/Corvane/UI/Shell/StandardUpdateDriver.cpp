/*
 * Every call is forwarded to the FeedUpdater made here. The only work of its own is the two
 * observations, kept in observations_ so their callbacks stay registered while the driver lives
 * and each setting change becomes a notifyDidChange.
 */
#include "Corvane/UI/Shell/StandardUpdateDriver.h"

namespace corvane {

// The updater is made here but not started; it begins only when start() is called.
StandardUpdateDriver::StandardUpdateDriver(UpdaterDelegate& delegate, UpdateUserDriver& userDriver,
                                           FeedUpdater::Host host)
    : controller_(std::make_unique<FeedUpdater>(delegate, userDriver, std::move(host))) {
    // The observers see the initial value too; nobody listens yet, so that call changes nothing.
    observations_.push_back(controller_->observeCanCheckForUpdates([this] { notifyDidChange(); }));
    observations_.push_back(controller_->observeAutomaticallyChecksForUpdates([this] { notifyDidChange(); }));
}

// Members go in reverse order, so observations_ is emptied while controller_ still exists.
StandardUpdateDriver::~StandardUpdateDriver() = default;

void StandardUpdateDriver::start() { controller_->start(); }

bool StandardUpdateDriver::canCheckForUpdates() const { return controller_->canCheckForUpdates(); }

bool StandardUpdateDriver::automaticallyChecksForUpdates() const {
    return controller_->automaticallyChecksForUpdates();
}

void StandardUpdateDriver::setAutomaticallyChecksForUpdates(bool enabled) {
    controller_->setAutomaticallyChecksForUpdates(enabled);
}

void StandardUpdateDriver::checkForUpdates() { controller_->checkForUpdates(); }

void StandardUpdateDriver::checkForUpdatesInBackground() { controller_->checkForUpdatesInBackground(); }

}  // namespace corvane
