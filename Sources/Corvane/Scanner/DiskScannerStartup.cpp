// Launch agents and daemons, and login items, as operations of the scanner (see LaunchItems and
// LoginItems for the data flow and the guards).
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/LaunchItems.h"
#include "Corvane/Privacy/LoginItems.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

// Builds a new LaunchItems for every call from the runner, the home folder, the current Mac root,
// the user ID and the language; the root is stored before the layout is made because the layout is
// derived from both the home folder and that root.
LaunchItems launchItems(const CommandRunnerFunction& runner, const std::string& home) {
    LaunchItems::Dependencies dependencies;
    dependencies.runner = runner;
    dependencies.home = home;
    dependencies.root = MacRoot::current();
    dependencies.layout = LaunchItemsLayout::forHome(home, dependencies.root);
    dependencies.userID = ::getuid();
    dependencies.language = L10n::language();
    return LaunchItems(std::move(dependencies));
}

// The record of a reviewed row that lies among the user's launch agents, as their scan makes it.
std::optional<StartupItem> userAgent(const LaunchItems& engine, const ReviewedItem& item) {
    // Only a reviewed row with an anchor of a regular file, at a path the engine counts as a user
    // agent, becomes an agent record; anything else gets nullopt and is trashed as a plain
    // reviewed item.
    if (!item.anchor || item.anchor->type != S_IFREG || !engine.isUserAgentPath(item.path)) return std::nullopt;
    StartupItem agent;
    agent.path = item.path;
    agent.domain = "Utente";
    agent.label = fileNameWithoutExtension(item.path);
    agent.isEnabled = true;
    // The anchor taken at review is carried over unchanged into the agent record.
    agent.anchor = item.anchor;
    return agent;
}

// Like launchItems, this builds a fresh LoginItems with the standard dependencies on every call;
// nothing is kept between operations.
LoginItems loginItems(const CommandRunnerFunction& runner, const std::string& home) {
    return LoginItems(LoginItems::standard(runner, home, MacRoot::current(), L10n::language()));
}

}  // namespace

// Only the items are returned; the rest of the reading is dropped, and a stop before the slot
// still throws rather than returning an empty list.
std::vector<StartupItem> DiskScanner::scanStartupItems(std::stop_token stop) { return readStartupItems(stop).items; }

StartupItemsReading DiskScanner::readStartupItems(std::stop_token stop) {
    const auto slot = beginOperation(stop);
    // Stopped before it began: nothing was read, which is no empty list.
    if (!slot || stop.stop_requested()) throw CancellationError();
    return launchItems(runner_, home_).read();
}

StartupSwitchOutcome DiskScanner::setStartupItem(const StartupItem& item, bool enabled, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    // Only a missing slot throws here; a stop requested after the slot is taken is passed on to
    // setEnabled, which decides what it means.
    if (!slot) throw CancellationError();
    return launchItems(runner_, home_).setEnabled(item, enabled, stop);
}

ReviewedRemovalResult DiskScanner::removeStartupItems(const std::vector<StartupItem>& items, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    return launchItems(runner_, home_).remove(items, stop);
}

ReviewedRemovalResult DiskScanner::trashApplicationLeftovers(const std::vector<ReviewedItem>& items, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    // One engine and one slot cover the whole batch; the slot stays held until the function
    // returns.
    const LaunchItems engine = launchItems(runner_, home_);
    ReviewedRemovalResult result;
    // Appends each part's moved, gone and refused lists, so the results keep the order of the
    // items.
    const auto append = [&result](const ReviewedRemovalResult& part) {
        result.moved.insert(result.moved.end(), part.moved.begin(), part.moved.end());
        result.gone.insert(result.gone.end(), part.gone.begin(), part.gone.end());
        result.refused.insert(result.refused.end(), part.refused.begin(), part.refused.end());
    };
    for (const ReviewedItem& item : items) {
        // Items after a stop are left out of moved, gone and refused alike.
        if (stop.stop_requested()) break;
        if (const std::optional<StartupItem> agent = userAgent(engine, item)) {
            try {
                append(engine.remove({*agent}, stop));
            } catch (...) {
                // A failing agent removal becomes a refusal of that path with its captured error,
                // and the loop goes on to the next item.
                result.refused.push_back({item.path, Error::captureCurrent()});
            }
        } else {
            append(trashReviewedItems({item}, stop));
        }
    }
    return result;
}

LoginItemsReading DiskScanner::readLoginItems(bool requestingAuthorization, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    return loginItems(runner_, home_).read(requestingAuthorization, stop);
}

LoginItemRemovalResult DiskScanner::removeLoginItems(const std::vector<LoginItem>& items, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    return loginItems(runner_, home_).remove(items, stop);
}

}  // namespace corvane
