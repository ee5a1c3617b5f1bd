// The space map in the model: the measured map of one folder, its navigation history, the
// selection and the removal of selected items.
//
// Data flow: scanSpace() runs through the scan runner and moves the scanner's map into the
// model (installSpaceMap), which publishes it with a new revision; navigation and selection
// edit the published state on the main thread; trashSpaceItems() hands the removal requests of
// confirmed, still selected nodes to the scanner in a plain task and then prunes the same map in
// place (sizes and counts of every ancestor shrink, no new scan), keeps the navigation on
// folders that still exist and publishes what could not be moved.
//
// Invariants: the selection holds topmost ids of the current map only; selectedFlags and
// selectedBelow describe exactly that selection (or are empty before the first one), and so do
// the selection's totals (or they are marked stale after a removal, and counted again when
// read); the navigation's current entry is a present folder of the map.
#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Model/SpaceRemovalOrder.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

using SpaceNode = SpaceMap::NodeID;

// The records of the section carry its name, as the sidebar shows it.
const std::string kSpaceActivityTitle(title(AppSection::spaceMap));
constexpr const char* kSpaceMovedText = "Elementi spostati nel Cestino: {0}.";

// Selectable by the folder-contents rule: removable, complete, outside protected trees, present.
bool spaceChildSelectable(const SpaceMap& map, SpaceNode id) {
    return map.mayRemove(id) && !map.isIncomplete(id) && !map.isProtectedSubtree(id) && !map.isRemoved(id);
}

// True when `folder` is `id` or one of its ancestors.
bool spaceLiesInside(const SpaceMap& map, SpaceNode id, SpaceNode folder) {
    if (!map.contains(id)) return false;
    for (SpaceNode current = id; current != SpaceMap::kNoNode; current = map.parent(current)) {
        if (current == folder) return true;
    }
    return false;
}

// The given ids in ascending order, through a mark per node: a folder's children usually hold
// one run of ids, so this reads them in memory order instead of sorting (or visiting them in
// the chain's size order, a memory round trip each in a large folder).
std::vector<SpaceNode> spaceAscending(const std::vector<SpaceNode>& ids) {
    if (ids.empty()) return {};
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(*high - *low) + 1, 0);
    for (const SpaceNode id : ids) marks[static_cast<std::size_t>(id - *low)] = 1;
    std::vector<SpaceNode> sorted;
    sorted.reserve(ids.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] != 0) sorted.push_back(*low + static_cast<SpaceNode>(i));
    }
    return sorted;
}

// The items a move left behind: how many, then the first one named with why it stayed when
// the engine said (the failures sheet names each). A single item with a reason is named alone.
// The reason goes as the error itself, told in whatever language renders the text.
LocalizedText spaceLeftDetail(const std::vector<std::string>& failed,
                              const std::map<std::string, std::shared_ptr<const Error>>& reasons) {
    const auto reason = reasons.find(failed.front());
    LocalizedText named;
    if (reason != reasons.end() && reason->second) {
        named = LocalizedText::of("Impossibile spostare {0} nel Cestino: {1}",
                                  {LocalizedValue::verbatim(PathUtilities::lastPathComponent(failed.front())),
                                   AppErrorText::value(*reason->second)});
        if (failed.size() == 1) return named;
    }
    const LocalizedText counted =
        failed.size() == 1 ? LocalizedText::of("Impossibile spostare nel Cestino 1 elemento.")
                           : LocalizedText::of("Impossibile spostare nel Cestino {0} elementi.",
                                               {LocalizedValue::count(static_cast<std::int64_t>(failed.size()))});
    return named.empty() ? counted : counted.then(named);
}

// The same for the status line: its sentences follow one another.
std::string spaceLeftText(const std::vector<std::string>& failed,
                          const std::map<std::string, std::shared_ptr<const Error>>& reasons) {
    const std::string language = L10n::language();
    std::string text;
    for (const LocalizedText::Piece& piece : spaceLeftDetail(failed, reasons).pieces) {
        text += (text.empty() ? "" : " ") + LocalizedText::of(piece.key, piece.values).render(language);
    }
    return text;
}

}  // namespace

// ---- Scan, install, reset ----

void AppModel::scanSpace(const std::string& folder) {
    if (core_.isWorking) return;
    setIsWorking(true);
    setStatusMessage("Misuro cartelle e file senza campionamento…", StatusOutcome::working);
    performScan([this, folder](std::stop_token stop) { return spaceScanWork(folder, stop); });
    setWorkOperation(WorkOperation::measuringStorage());
}

QCoro::Task<> AppModel::spaceScanWork(std::string folder, std::stop_token stop) {
    SpaceMap map = co_await scannerCalls_->scanSpace(std::move(folder), stop);
    throwIfStopped(stop);
    installSpaceMap(std::move(map));
    const std::int64_t counted = space_.map->count(0);
    const std::string language = L10n::language();
    // A folder left unread below marks the map incomplete: its figures cover what was read, and
    // the headline's word follows.
    const bool incomplete = space_.map->isIncomplete(0);
    std::string text = counted == 1 ? L10n::tr(incomplete ? "Mappa parziale: 1 elemento." : "Mappa completata: 1 elemento.", language)
                                    : L10n::trFormat(incomplete ? "Mappa parziale: {0} elementi." : "Mappa completata: {0} elementi.",
                                                     language, spaceNumber(counted));
    if (incomplete) {
        text += " " + L10n::tr("Alcune cartelle non si sono lasciate leggere: le loro dimensioni mancano dai totali.", language);
    }
    setStatusMessage(std::move(text), incomplete ? StatusOutcome::partial : StatusOutcome::done);
}

void AppModel::installSpaceMap(SpaceMap map) { replaceSpaceMap(std::move(map)); }

void AppModel::resetSpaceMap() {
    if (core_.isWorking) return;
    replaceSpaceMap(std::nullopt);
    clearStatusMessage();
}

void AppModel::replaceSpaceMap(std::optional<SpaceMap> map) {
    const bool hadSelection = !space_.selection.empty();
    space_.map = std::move(map);
    // The old ids mean nothing in another map: the selection and its index go without a diff.
    space_.selection.clear();
    space_.selectedFlags = {};
    space_.selectedBelow = {};
    space_.selectedCount = 0;
    space_.selectedBytes = 0;
    space_.totalsStale = false;
    emit spaceMapChanged();
    emit changed();
    space_.revision = UUID::random();
    emit spaceMapRevisionChanged();
    emit changed();
    setSpaceNavigation(SpaceMapNavigation{});
    refreshSpaceChildren();
    publishSpaceSelection(hadSelection);
    setSpaceRemovalFailures({});
}

// ---- Navigation ----

void AppModel::navigateSpace(SpaceMap::NodeID id) {
    if (!space_.map || !space_.map->isPresent(id) || !space_.map->isDirectory(id)) return;
    SpaceMapNavigation navigation = space_.navigation;
    navigation.open(id);
    setSpaceNavigation(std::move(navigation));
    refreshSpaceChildren();
}

void AppModel::navigateSpaceBack() {
    if (space_.navigation.offset <= 0) return;
    SpaceMapNavigation navigation = space_.navigation;
    --navigation.offset;
    setSpaceNavigation(std::move(navigation));
    refreshSpaceChildren();
}

void AppModel::navigateSpaceForward() {
    if (space_.navigation.offset + 1 >= static_cast<std::int64_t>(space_.navigation.history.size())) return;
    SpaceMapNavigation navigation = space_.navigation;
    ++navigation.offset;
    setSpaceNavigation(std::move(navigation));
    refreshSpaceChildren();
}

void AppModel::refreshSpaceChildren() {
    std::vector<SpaceNode> children;
    if (space_.map) children = space_.map->childIDs(space_.navigation.current());
    const bool differs = children != space_.childIDs;
    space_.childIDs = std::move(children);
    if (differs) emit spaceChildIDsChanged();
    emit changed();
}

void AppModel::setSpaceNavigation(SpaceMapNavigation navigation) {
    const bool differs = !(navigation == space_.navigation);
    space_.navigation = std::move(navigation);
    if (differs) emit spaceNavigationChanged();
    emit changed();
}

void AppModel::setSpaceRemovalFailures(std::vector<std::string> failures,
                                       std::map<std::string, std::shared_ptr<const Error>> reasons) {
    // Only reasons of listed paths are kept.
    std::erase_if(reasons, [&failures](const auto& entry) {
        return entry.second == nullptr || std::find(failures.begin(), failures.end(), entry.first) == failures.end();
    });
    const bool differs = failures != space_.removalFailures || reasons != space_.removalFailureReasons;
    space_.removalFailures = std::move(failures);
    space_.removalFailureReasons = std::move(reasons);
    if (differs) emit spaceRemovalFailuresChanged();
    emit changed();
}

std::shared_ptr<const Error> AppModel::spaceRemovalFailureReason(const std::string& path) const {
    const auto found = space_.removalFailureReasons.find(path);
    return found == space_.removalFailureReasons.end() ? nullptr : found->second;
}

// ---- Selection ----

void AppModel::updateSpaceSelection(SpaceMap::Selection ids) {
    if (!space_.map) {
        space_.selection.clear();
        space_.selectedCount = 0;
        space_.selectedBytes = 0;
        publishSpaceSelection(true);
        return;
    }
    const SpaceMap& map = *space_.map;
    std::erase_if(ids, [&map](SpaceNode id) { return !map.contains(id); });
    std::vector<SpaceNode> dropped;
    std::vector<SpaceNode> added;
    std::set_difference(space_.selection.begin(), space_.selection.end(), ids.begin(), ids.end(),
                        std::back_inserter(dropped));
    std::set_difference(ids.begin(), ids.end(), space_.selection.begin(), space_.selection.end(),
                        std::back_inserter(added));
    adjustSpaceSelectionIndex(dropped, false);
    adjustSpaceSelectionIndex(added, true);
    space_.selection = std::move(ids);
    publishSpaceSelection(!dropped.empty() || !added.empty());
}

void AppModel::adjustSpaceSelectionIndex(const std::vector<SpaceMap::NodeID>& ids, bool joining) {
    if (ids.empty()) return;
    const SpaceMap& map = *space_.map;
    if (space_.selectedFlags.empty()) {
        space_.selectedFlags.assign(static_cast<std::size_t>(map.nodeCount()), 0);
        space_.selectedBelow.assign(static_cast<std::size_t>(map.nodeCount()), 0);
    }
    // Ids that share a parent (a folder's children, in id order) are counted up its ancestors in
    // one go. A removed node keeps its parent link, so this works after a removal too.
    SpaceNode pendingParent = SpaceMap::kNoNode;
    std::int32_t pending = 0;
    const auto flush = [&] {
        const std::int32_t step = joining ? pending : -pending;
        for (SpaceNode ancestor = pendingParent; ancestor != SpaceMap::kNoNode; ancestor = map.parent(ancestor)) {
            space_.selectedBelow[static_cast<std::size_t>(ancestor)] += step;
        }
        pending = 0;
    };
    for (const SpaceNode id : ids) {
        space_.selectedFlags[static_cast<std::size_t>(id)] = joining ? 1 : 0;
        const std::int64_t count = std::max<std::int64_t>(map.count(id), 1);
        const std::int64_t size = map.size(id);
        space_.selectedCount += joining ? count : -count;
        space_.selectedBytes += joining ? size : -static_cast<SpaceAreaState::ByteSum>(size);
        const SpaceNode parent = map.parent(id);
        if (parent != pendingParent) {
            flush();
            pendingParent = parent;
        }
        ++pending;
    }
    flush();
}

void AppModel::publishSpaceSelection(bool differs) {
    if (differs) emit selectedSpaceIDsChanged();
    emit changed();
}

SpaceMapSelection AppModel::spaceSelectionState(SpaceMap::NodeID id) const {
    if (!space_.map || !space_.map->contains(id)) return SpaceMapSelection::none;
    const SpaceMap& map = *space_.map;
    const bool tracked = !space_.selectedFlags.empty();
    bool selected = false;
    for (SpaceNode current = id; current != SpaceMap::kNoNode; current = map.parent(current)) {
        if (map.isRemoved(current)) return SpaceMapSelection::none;  // not present
        if (tracked && space_.selectedFlags[static_cast<std::size_t>(current)] != 0) selected = true;
    }
    if (selected) return SpaceMapSelection::selected;
    if (tracked && space_.selectedBelow[static_cast<std::size_t>(id)] > 0) return SpaceMapSelection::partial;
    return SpaceMapSelection::none;
}

void AppModel::toggleSpaceSelection(SpaceMap::NodeID id) {
    if (!space_.map || core_.isWorking) return;
    SpaceMap::Selection selection = space_.selection;
    space_.map->setSelection(id, spaceSelectionState(id) != SpaceMapSelection::selected, selection);
    updateSpaceSelection(std::move(selection));
}

void AppModel::selectSpaceFolderContents(bool selected) {
    if (!space_.map || core_.isWorking) return;
    const SpaceMap& map = *space_.map;
    const SpaceNode folder = space_.navigation.current();
    if (spaceSelectionState(folder) == SpaceMapSelection::selected) {
        if (selected) return;
        SpaceMap::Selection selection = space_.selection;
        map.setSelection(folder, false, selection);
        updateSpaceSelection(std::move(selection));
        return;
    }
    // Edited in place: a whole folder of children costs no copy and no comparison of the sets.
    std::vector<SpaceNode> dropped;
    for (auto it = space_.selection.begin(); it != space_.selection.end();) {
        if (spaceLiesInside(map, *it, folder)) {
            dropped.push_back(*it);
            it = space_.selection.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<SpaceNode> added;
    if (selected) {
        for (const SpaceNode child : spaceAscending(space_.childIDs)) {
            if (spaceChildSelectable(map, child)) added.push_back(child);
        }
        space_.selection.insert(added.begin(), added.end());  // ascending: constant time each
    }
    adjustSpaceSelectionIndex(dropped, false);
    adjustSpaceSelectionIndex(added, true);
    publishSpaceSelection(!dropped.empty() || !added.empty());
}

AppModel::SpaceSelectionTotals AppModel::spaceSelectionTotals() const {
    if (!space_.map) return {};
    if (space_.totalsStale) {
        space_.selectedCount = 0;
        space_.selectedBytes = 0;
        for (const SpaceNode id : space_.selection) {
            space_.selectedCount += std::max<std::int64_t>(space_.map->count(id), 1);
            space_.selectedBytes += space_.map->size(id);
        }
        space_.totalsStale = false;
    }
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const SpaceAreaState::ByteSum bytes = space_.selectedBytes;
    return {space_.selectedCount, bytes > most ? most : bytes < least ? least : static_cast<std::int64_t>(bytes)};
}

std::vector<SpaceMap::Removal> AppModel::spaceRemovalReview() const {
    std::vector<SpaceMap::Removal> removals;
    if (!space_.map) return removals;
    for (const SpaceNode id : space_.selection) {
        if (auto removal = space_.map->removal(id)) removals.push_back(std::move(*removal));
    }
    SpaceRemovalOrder::sort(removals);
    return removals;
}

// ---- Removal ----

void AppModel::applySpaceRemovals(const std::set<SpaceMap::NodeID>& trashed, const std::set<SpaceMap::NodeID>& gone) {
    if (!space_.map) return;
    SpaceMap& map = *space_.map;
    std::set<SpaceNode> affected = trashed;
    affected.insert(gone.begin(), gone.end());
    const auto insideAffected = [&map, &affected](SpaceNode id) {
        for (SpaceNode current = id; current != SpaceMap::kNoNode; current = map.parent(current)) {
            if (affected.contains(current)) return true;
        }
        return false;
    };
    // The selection lets go of what leaves first: its per-node counts follow the parent links,
    // which a move into the Trash changes.
    SpaceMap::Selection remaining = space_.selection;
    std::erase_if(remaining, insideAffected);
    updateSpaceSelection(std::move(remaining));
    // A current folder that leaves its place: its old folder is shown instead.
    SpaceNode landing = SpaceMap::kNoNode;
    for (const SpaceNode id : map.lineage(space_.navigation.current())) {
        if (affected.contains(id)) landing = map.parent(id);
    }

    const std::string trashItems = userTrashItemsFolder();
    const SpaceNode trashNode = trashItems.empty() ? SpaceMap::kNoNode : map.find(trashItems);
    std::set<SpaceNode> intoTrash;
    std::set<SpaceNode> out = gone;
    for (const SpaceNode id : trashed) {
        if (trashNode != SpaceMap::kNoNode && !spaceLiesInside(map, id, trashNode)) {
            intoTrash.insert(id);
        } else {
            out.insert(id);
        }
    }
    const std::set<SpaceNode> moved = map.moveInto(intoTrash, trashNode);
    for (const SpaceNode id : intoTrash) {
        if (!moved.contains(id)) out.insert(id);
    }
    map.remove(out);
    space_.totalsStale = true;  // a hard link's size may have moved to a selected node
    emit spaceMapChanged();
    emit changed();
    SpaceMapNavigation navigation = space_.navigation;
    if (landing != SpaceMap::kNoNode && map.isPresent(landing)) navigation.open(landing);
    navigation.keepPresent(map);
    setSpaceNavigation(std::move(navigation));
    refreshSpaceChildren();
}

void AppModel::forgetRemovedSpaceNodes(const RemovedPathSet& trashed, const RemovedPathSet& gone) {
    if (!space_.map) return;
    const auto nodesOf = [this](const RemovedPathSet& paths) {
        std::set<SpaceNode> ids;
        for (const std::string& path : paths.paths()) {
            const SpaceNode id = space_.map->find(path);
            if (id != SpaceMap::kNoNode && id != 0) ids.insert(id);
        }
        return ids;
    };
    const std::set<SpaceNode> trashedIDs = nodesOf(trashed);
    const std::set<SpaceNode> goneIDs = nodesOf(gone);
    if (trashedIDs.empty() && goneIDs.empty()) return;
    applySpaceRemovals(trashedIDs, goneIDs);
}

void AppModel::trashSpaceItems(const std::set<SpaceMap::NodeID>& ids, const UUID& revision) {
    if (core_.isWorking || revision != space_.revision || !space_.map) return;
    std::vector<SpaceMap::Removal> removals;
    for (const SpaceNode id : ids) {
        if (!space_.selection.contains(id)) continue;
        if (auto removal = space_.map->removal(id)) removals.push_back(std::move(*removal));
    }
    if (removals.empty()) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    setSpaceRemovalFailures({});
    spaceRemovalTask(std::move(removals));
}

QCoro::Task<> AppModel::spaceRemovalTask(std::vector<SpaceMap::Removal> removals) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // a plain task starts after its action has returned
    if (!life->alive) co_return;
    SpaceTrashResult result;
    try {
        result = co_await scannerCalls_->trashSpaceItems(removals);
    } catch (...) {
        // The move reports failures in its result; a call that throws anyway moved nothing known,
        // and what it threw is why each item stayed.
        const std::shared_ptr<const Error> reason = Error::captureCurrent();
        result = {};
        for (const auto& removal : removals) {
            result.failed.push_back(removal.path);
            result.reasons[removal.path] = reason;
        }
    }
    if (!life->alive) co_return;
    // Only ids that were asked for count, whatever the engine answers.
    std::set<SpaceNode> requested;
    for (const auto& removal : removals) requested.insert(removal.entry.id);
    std::erase_if(result.moved, [&requested](SpaceNode id) { return !requested.contains(id); });
    // An item the answer leaves out was not moved: it stays listed as such, never counted as done.
    for (const auto& removal : removals) {
        if (!result.moved.contains(removal.entry.id) &&
            std::find(result.failed.begin(), result.failed.end(), removal.path) == result.failed.end()) {
            result.failed.push_back(removal.path);
        }
    }

    const std::size_t failedCount = result.failed.size();
    // The ones left say why: the first one's reason is named (the failures sheet names each).
    const std::string left = failedCount > 0 ? spaceLeftText(result.failed, result.reasons) : "";
    const LocalizedText leftDetail = failedCount > 0 ? spaceLeftDetail(result.failed, result.reasons) : LocalizedText{};

    if (!result.moved.empty() && space_.map) {
        // The other sections drop what moved; the map moves it into its Trash folder.
        RemovedPathSet movedPaths;
        for (const auto& removal : removals) {
            if (result.moved.contains(removal.entry.id)) movedPaths.insert(removal.physicalPath);
        }
        applySpaceRemovals(result.moved, {});
        forgetRemovedCleanupRows(movedPaths);
        forgetRemovedFiles(movedPaths);
        forgetRemovedApplicationItems(movedPaths);
        const LocalizedText moved =
            LocalizedText::of(kSpaceMovedText, {LocalizedValue::count(static_cast<std::int64_t>(result.moved.size()))});
        recordActivity(kSpaceActivityTitle, failedCount > 0 ? moved.then(leftDetail) : moved,
                       failedCount > 0 ? StatusOutcome::partial : StatusOutcome::done, 0, 0);
    }

    const bool nothingMoved = result.moved.empty() && !result.failed.empty();
    // Nothing moved because a stop came before every item is a stop; because a check refused
    // each item that was tried, a refusal (its reason is named); either way not a failure. The
    // engine says which ones its checks refused, and a stop is the reason it gives.
    const auto stoppedBefore = [&result](const std::string& path) {
        const auto reason = result.reasons.find(path);
        return reason != result.reasons.end() && reason->second && isCancellation(*reason->second);
    };
    const bool allStopped = std::all_of(result.failed.begin(), result.failed.end(), stoppedBefore);
    const bool noneFailed = std::all_of(result.failed.begin(), result.failed.end(), [&](const std::string& path) {
        return result.refused.contains(path) || stoppedBefore(path);
    });
    setSpaceRemovalFailures(std::move(result.failed), std::move(result.reasons));
    if (nothingMoved) {
        const StatusOutcome outcome = allStopped   ? StatusOutcome::stopped
                                      : noneFailed ? StatusOutcome::refused
                                                   : StatusOutcome::failed;
        setStatusMessage(left, outcome);
        recordActivity(kSpaceActivityTitle, leftDetail, outcome, 0, 0);
    } else {
        std::string text = L10n::trFormat(kSpaceMovedText, L10n::language(),
                                          spaceNumber(static_cast<std::int64_t>(result.moved.size())));
        // Some moved, some did not: the ones left are counted, and the outcome is partial.
        if (failedCount > 0) text += " " + left;
        setStatusMessage(std::move(text), failedCount > 0 ? StatusOutcome::partial : StatusOutcome::done);
    }
    setIsWorking(false);
}

}  // namespace corvane
