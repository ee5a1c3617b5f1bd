// Launch agents and daemons, and login items, as operations of the scanner (see LaunchItems and
// LoginItems for the data flow and the guards).
#include <unistd.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/LaunchItems.h"
#include "Corvane/Privacy/LoginItems.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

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

LoginItems loginItems(const CommandRunnerFunction& runner, const std::string& home) {
    return LoginItems(LoginItems::standard(runner, home, MacRoot::current(), L10n::language()));
}

}  // namespace

std::vector<StartupItem> DiskScanner::scanStartupItems(std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) return {};
    return launchItems(runner_, home_).scan();
}

void DiskScanner::setStartupItem(const StartupItem& item, bool enabled, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    launchItems(runner_, home_).setEnabled(item, enabled, stop);
}

int DiskScanner::removeStartupItems(const std::vector<StartupItem>& items, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    return launchItems(runner_, home_).remove(items, stop);
}

std::vector<LoginItem> DiskScanner::scanLoginItems(bool requestingAuthorization, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    return loginItems(runner_, home_).scan(requestingAuthorization, stop);
}

LoginItemRemovalResult DiskScanner::removeLoginItems(const std::vector<LoginItem>& items, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    return loginItems(runner_, home_).remove(items, stop);
}

}  // namespace corvane
