// The trash inventory as operations of the scanner.
//
// Data flow: scanTrash → the scanner's one TrashInventoryEngine (made on first use, then kept, so
// the removal plans of a scan stay with it) → report; the names of the home source's entries are
// remembered. emptyTrash → the same engine's empty(ids) → for the completed home items of a
// freedesktop Trash, their ".trashinfo" records are dropped, so the desktop's file manager does
// not list items that are gone.
//
// Invariants: the engine's home source is the scanner's userTrash() (the engine is given the
// scanner's home), so the cleanup scan's Trash rows, the moves to the Trash and the inventory
// read one folder; the engine is never replaced; an emptying before any scan touches nothing.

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
    for (const TrashEntry& entry : report.entries) {
        for (const TrashSource& source : report.sources) {
            if (source.id == entry.sourceID && source.kind == TrashSource::Kind::home) {
                homeNames.emplace(entry.id, entry.name);
                break;
            }
        }
    }
    withState([&](State& state) { state.trash.homeEntryNames = std::move(homeNames); });
    return report;
}

TrashEmptyingResult DiskScanner::emptyTrash(const std::vector<std::string>& ids, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    const auto [engine, homeNames] = withState([](State& state) {
        return std::make_pair(state.trash.trashInventoryEngine, state.trash.homeEntryNames);
    });
    // No scan yet: no plan can exist for any id.
    if (!engine) throw TrashEmptyingError(TrashEmptyingError::Kind::invalidSelection);

    TrashEmptyingResult result = engine->empty(ids, stop);

    const TrashFolder trash = userTrash();
    if (trash.layout() == TrashFolder::Layout::freedesktop) {
        for (const TrashEmptyingOutcome& outcome : result.outcomes) {
            if (!outcome.completed) continue;
            const auto name = homeNames.find(outcome.id);
            if (name == homeNames.end()) continue;
            trash.forgetItem(PathUtilities::appendingPathComponent(trash.itemsFolder(), name->second));
        }
    }
    return result;
}

}  // namespace corvane
