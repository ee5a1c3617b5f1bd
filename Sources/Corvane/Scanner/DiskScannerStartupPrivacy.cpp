// Recent items and remembered Wi-Fi networks as operations of the scanner (see RecentItems and
// PreferredWifiNetworks): the readings take no operation slot, the changes wait for them.
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/PreferredWifiNetworks.h"
#include "Corvane/Privacy/RecentItems.h"
#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

std::vector<RecentItemGroup> DiskScanner::recentItemGroups(std::stop_token stop) {
    const auto reading = beginPrivacyReading(stop);
    if (!reading) {
        // Stopped before it began: three groups that say so, never three empty lists.
        std::vector<RecentItemGroup> groups;
        for (const RecentItemCategory category : kAllRecentItemCategories) {
            groups.push_back({category, {}, PrivacyReadGap{PrivacyReadProblem::stopped, {}, {}}});
        }
        return groups;
    }
    return RecentItems::groups(RecentItems::standardLists(home_, MacRoot::current()));
}

int DiskScanner::removeRecentItems(const std::vector<RecentItemEntry>& entries, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    const auto change = beginPrivacyChange(stop);
    if (!change) throw CancellationError();
    return RecentItems::remove(RecentItems::standardLists(home_, MacRoot::current()), entries);
}

WiFiNetworksReading DiskScanner::preferredWiFiNetworks(std::stop_token stop) {
    const auto reading = beginPrivacyReading(stop);
    if (!reading) return {{}, PrivacyReadGap{PrivacyReadProblem::stopped, {}, {}}};
    return PreferredWifiNetworks::list({runner_, &DiskScanner::wifiInterface}, stop);
}

int DiskScanner::forgetWiFiNetworks(const std::vector<WiFiPrivacyEntry>& entries, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    const auto change = beginPrivacyChange(stop);
    if (!change) throw CancellationError();
    return PreferredWifiNetworks::forget({runner_, &DiskScanner::wifiInterface}, entries, stop);
}

}  // namespace corvane
