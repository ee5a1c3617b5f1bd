// Developer folders and installed simulator runtimes for the cleanup scan.
//
// Data flow: the fixed developer table -> the folders that exist -> seeds (the system simulator
// cache measured but never removable); `xcrun simctl runtime list -j` -> parsed records -> Mac
// paths mapped into the Mac root -> records whose bundle exists. Any tool or parse failure gives
// no records: the scan then shows mounted runtime volumes for analysis only.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/CleanupScanSupport.h"
#include "Corvane/Scanner/DeveloperCleanupLocations.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/LocalizedCaseInsensitiveOrder.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Shared/UUID.h"

namespace corvane {

namespace {

using cleanupscan::presence;

void sortByBundlePath(std::vector<DiskScanner::SimulatorRuntimeRecord>& records) {
    const LocalizedCaseInsensitiveOrder order;
    std::stable_sort(records.begin(), records.end(),
                     [&](const auto& a, const auto& b) { return order(a.bundlePath, b.bundlePath); });
}

}  // namespace

std::vector<DiskScanner::CleanupSeed> DiskScanner::developerCleanupSeeds(const std::string& home,
                                                                         bool includesSystemCaches,
                                                                         std::vector<std::string>& unreadable) const {
    std::vector<CleanupSeed> seeds;
    for (const auto& location : DeveloperCleanupLocations::locations(home)) {
        if (!includesSystemCaches && location.category == CleanupCategory::systemCaches) continue;
        const Presence found = presence(location.url);
        if (found.isUnknown()) unreadable.push_back(location.url);
        if (!found.isThere()) continue;
        seeds.push_back(CleanupSeed{location.url, location.category, false, location.permitsGenericRemoval,
                                    location.preservesEmptyRow, location.displayNameKey});
    }
    return seeds;
}

std::vector<DiskScanner::SimulatorRuntimeRecord> DiskScanner::simulatorRuntimeRecords(std::string_view data) {
    const nlohmann::json document = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return {};
    std::vector<SimulatorRuntimeRecord> records;
    for (const auto& [key, value] : document.items()) {
        if (!value.is_object()) continue;
        const auto bundle = value.find("runtimeBundlePath");
        if (bundle == value.end() || !bundle->is_string()) continue;
        const auto identifierValue = value.find("identifier");
        const std::string identifier = identifierValue != value.end() && identifierValue->is_string()
                                           ? identifierValue->get<std::string>()
                                           : key;
        if (!isUUIDString(identifier)) continue;
        const std::string bundlePath = bundle->get<std::string>();
        // Only absolute paths name a bundle; a relative one would be read against our own folder.
        if (!isAbsolutePath(bundlePath) || bundlePath.find('\0') != std::string::npos) continue;
        const auto deletableValue = value.find("deletable");
        const bool deletable = deletableValue != value.end() && deletableValue->is_boolean() && deletableValue->get<bool>();
        records.push_back(SimulatorRuntimeRecord{identifier, standardizedPath(bundlePath), deletable});
    }
    sortByBundlePath(records);
    return records;
}

std::vector<DiskScanner::SimulatorRuntimeRecord> DiskScanner::simulatorRuntimeRecords(
    std::stop_token stop, std::vector<std::string>& unreadable) const {
    const CommandResult run = runMacTool(toolRunner(), "/usr/bin/xcrun", {"simctl", "runtime", "list", "-j"},
                                      kSimulatorRuntimeListTimeLimit, std::move(stop));
    if (run.status != 0) return {};
    auto records = simulatorRuntimeRecords(run.output);
    // The tool speaks of Mac paths; inside a Mac root they name folders of that root.
    const MacRoot root = MacRoot::current();
    if (!root.isHost()) {
        for (auto& record : records) {
            if (!root.macPath(record.bundlePath)) record.bundlePath = standardizedPath(root.path(record.bundlePath));
        }
        sortByBundlePath(records);
    }
    std::erase_if(records, [&unreadable](const auto& record) {
        const Presence found = presence(record.bundlePath);
        if (found.isUnknown()) unreadable.push_back(record.bundlePath);
        return !found.isThere();
    });
    return records;
}

}  // namespace corvane
