// The trash inventory as operations of the scanner.
//
// Data flow: scanTrash → the scanner's one TrashInventoryEngine (made on first use, then kept, so
// the removal plans of a scan stay with it) → report; the names of the home source's entries are
// remembered. emptyTrash → the same engine's empty(ids) → for the completed home items of a
// freedesktop Trash (the home one and those of other file systems), their ".trashinfo" records
// are dropped, so the desktop's file manager does not list items that are gone.
//
// Invariants: the engine's home source is the scanner's userTrash() (the engine is given the
// scanner's home), so the cleanup scan's Trash rows, the moves to the Trash and the inventory
// read one folder; the engine is never replaced; an emptying before any scan touches nothing.

#include <tuple>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/TrashEmptyingError.h"
#include "Corvane/Scanner/TrashInventoryEngine.h"

namespace corvane {

TrashScanReport DiskScanner::scanTrash(std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) {
        TrashScanReport stopped;
        stopped.isPartial = true;
        return stopped;
    }
    std::shared_ptr<TrashInventoryEngine> engine = withState([&](State& state) {
        if (!state.trash.trashInventoryEngine) {
            TrashInventoryEngine::Environment environment;
            environment.home = home_;
            state.trash.trashInventoryEngine = std::make_shared<TrashInventoryEngine>(
                std::nullopt, static_cast<std::uint32_t>(::geteuid()), kTrashScanMaximumEntries, kTrashScanSeconds,
                TrashInventoryEngine::BeforeStage{}, TrashInventoryEngine::BeforeDelete{}, std::move(environment));
        }
        return state.trash.trashInventoryEngine;
    });

    TrashScanReport report = engine->scan(stop);

    std::map<std::string, std::string> homeNames;
    std::map<std::string, std::string> volumePaths;
    const std::string volumeTrashSuffix = "/.Trash-" + std::to_string(::geteuid()) + "/files";
    for (const TrashEntry& entry : report.entries) {
        for (const TrashSource& source : report.sources) {
            if (source.id != entry.sourceID) continue;
            if (source.kind == TrashSource::Kind::home) homeNames.emplace(entry.id, entry.name);
            if (source.kind == TrashSource::Kind::volume && source.path.ends_with(volumeTrashSuffix)) {
                volumePaths.emplace(entry.id, entry.path);
            }
            break;
        }
    }
    withState([&](State& state) {
        state.trash.homeEntryNames = std::move(homeNames);
        state.trash.volumeEntryPaths = std::move(volumePaths);
    });
    return report;
}

TrashEmptyingResult DiskScanner::emptyTrash(const std::vector<std::string>& ids, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    const auto [engine, homeNames, volumePaths] = withState([](State& state) {
        return std::make_tuple(state.trash.trashInventoryEngine, state.trash.homeEntryNames,
                               state.trash.volumeEntryPaths);
    });
    // No scan yet: no plan can exist for any id.
    if (!engine) throw TrashEmptyingError(TrashEmptyingError::Kind::invalidSelection);

    TrashEmptyingResult result = engine->empty(ids, stop);

    const TrashFolder trash = userTrash();
    if (trash.layout() == TrashFolder::Layout::freedesktop) {
        for (const TrashEmptyingOutcome& outcome : result.outcomes) {
            if (!outcome.completed) continue;
            if (const auto name = homeNames.find(outcome.id); name != homeNames.end()) {
                trash.forgetItem(PathUtilities::appendingPathComponent(trash.itemsFolder(), name->second));
            } else if (const auto path = volumePaths.find(outcome.id); path != volumePaths.end()) {
                trash.forgetItem(path->second);
            }
        }
    }
    return result;
}

}  // namespace corvane
