// The trash tool: reading every Trash, the user's choice of entries and its confirmed deletion
// for good.
//
// Data flow: a read runs the trash inventory through the scan runner and installs its report
// (Mail's trash dropped, repeated ids dropped, a malformed report kept for viewing but marked
// partial and in need of a rescan). The selection is a set of entry ids; the entries it really
// selects (eligible: the entry and its Trash may be emptied and the Trash is not Mail's), their
// bytes and their number per Trash are derived at every assignment of the set. A confirmation
// freezes that selection with the report's revision; the emptying accepts it only while
// nothing it describes has changed, runs the inventory's journalled deletion in a plain task,
// checks the result against what was attempted and keeps it as the receipt.
//
// Invariants: the revision is renewed when a read starts, when a report is installed, when an
// emptying starts and when another tool runs, so no confirmation outlives what it was made for;
// the operations here never let the derived selection exceed 10,000 entries; after every
// emptying attempt (whatever its outcome) nothing may be selected until a new report comes; the
// receipt fields always describe the last result (and the recovery folders also those of a
// result refused as inconsistent, since its deletions did happen).
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/TrashEmptyingError.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

constexpr const char* kTrashSelectionLimitText = "La selezione è limitata a 10.000 elementi per operazione.";

bool isEligibleTrashSourceRecord(const TrashSource& source) {
    return source.canEmpty && source.kind != TrashSource::Kind::mail;
}

// The distinct recovery folders of a result, in ascending byte order.
std::vector<std::string> distinctRecoveryPaths(const TrashEmptyingResult& result) {
    std::vector<std::string> paths = result.recoveryPaths();
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

}  // namespace

void AppModel::installDefaultTrashToolOperations() {
    auto& ops = operations_;
    if (!ops.trashScanOperation) {
        ops.trashScanOperation = [scanner = scanner_](std::stop_token stop) {
            return blockingTask([scanner, stop] { return scanner->scanTrash(stop); });
        };
    }
    if (!ops.trashEmptyingOperation) {
        ops.trashEmptyingOperation = [scanner = scanner_](std::vector<std::string> ids) {
            return blockingTask([scanner, ids] { return scanner->emptyTrash(ids); });
        };
    }
}

// ---- State ----

void AppModel::renewTrashReportRevision() {
    trash_.revision = UUID::random();
    emit trashReportRevisionChanged();
    emit changed();
}

void AppModel::setTrashNeedsRescan(bool value) {
    publish(trash_.needsRescan, std::move(value), &AppModel::trashNeedsRescanChanged);
}

void AppModel::setSelectedTrashIDs(std::set<std::string> ids) {
    const bool differs = ids != trash_.selectedIDs;
    trash_.selectedIDs = std::move(ids);
    rebuildTrashSelection();
    if (differs) emit selectedTrashIDsChanged();
    emit changed();
}

void AppModel::setTrashLastEmptyingResult(std::optional<TrashEmptyingResult> result) {
    trash_.lastResult = std::move(result);
    trash_.failedOutcomes.clear();
    trash_.recoveryPaths.clear();
    trash_.lastRemovedBytes = 0;
    if (trash_.lastResult) {
        for (const auto& outcome : trash_.lastResult->outcomes) {
            if (!outcome.completed) trash_.failedOutcomes.push_back(outcome);
        }
        trash_.recoveryPaths = distinctRecoveryPaths(*trash_.lastResult);
        trash_.lastRemovedBytes = trash_.lastResult->removedBytes();
    }
    emit trashLastEmptyingResultChanged();
    emit changed();
}

void AppModel::installTrashReport(std::optional<TrashScanReport> report, std::unordered_map<std::string_view, std::size_t> index) {
    // The index's keys view the report's ids; moving the report keeps its entries' storage.
    trash_.report = std::move(report);
    trash_.entriesBySource.clear();
    trash_.entryIndex = std::move(index);
    trash_.sourceIndex.clear();
    if (trash_.report) {
        const auto& sources = trash_.report->sources;
        const auto& entries = trash_.report->entries;
        for (std::size_t position = 0; position < sources.size(); ++position) trash_.sourceIndex.emplace(sources[position].id, position);
        const bool indexGiven = trash_.entryIndex.size() == entries.size();
        if (!indexGiven) {
            trash_.entryIndex.clear();
            trash_.entryIndex.reserve(entries.size());
        }
        std::vector<std::size_t>* group = nullptr;
        const std::string* groupID = nullptr;
        for (std::size_t position = 0; position < entries.size(); ++position) {
            // Keys view the installed report's ids, which stay put until the next install.
            if (!indexGiven) trash_.entryIndex.emplace(entries[position].id, position);
            // A Trash's entries come together: one lookup per run of a source.
            if (groupID == nullptr || *groupID != entries[position].sourceID) {
                groupID = &entries[position].sourceID;
                group = &trash_.entriesBySource[*groupID];
            }
            group->push_back(position);
        }
    }
    emit trashReportChanged();
    emit changed();
}

bool AppModel::isEligibleTrashSource(const std::string& id) const {
    if (!trash_.report) return false;
    const auto found = trash_.sourceIndex.find(id);
    return found != trash_.sourceIndex.end() && isEligibleTrashSourceRecord(trash_.report->sources[found->second]);
}

bool AppModel::trashSelectionLocked() const { return core_.isWorking || trash_.needsRescan || !trash_.report; }

void AppModel::showTrashSelectionLimit() { setStatusMessage(L10n::tr(kTrashSelectionLimitText), StatusOutcome::refused); }

// ---- Reading ----

void AppModel::scanTrashTool() {
    if (core_.isWorking) return;
    setActiveTool(ToolKind::trash);
    setToolItems({});
    setSelectedToolIDs({});
    setSelectedTrashIDs({});
    renewTrashReportRevision();
    setTrashLastEmptyingResult(std::nullopt);
    trash_.lastAttempted.clear();
    setIsWorking(true);
    setStatusMessage(L10n::tr("Leggo i Cestini del Mac e dei dischi collegati…"), StatusOutcome::working);
    performScan([this](std::stop_token stop) { return trashScanWork(stop); });
}

QCoro::Task<> AppModel::trashScanWork(std::stop_token stop) {
    // The previous list stays on screen (with an empty selection) until this one is installed.
    TrashScanReport report = co_await operations_.trashScanOperation(stop);
    throwIfStopped(stop);
    applyTrashReport(std::move(report));
    const bool partial = trash_.report->isPartial;
    setStatusMessage(L10n::tr(partial ? "Lettura dei Cestini parziale. Alcuni elementi non sono accessibili."
                                      : "Cestini letti. Nessun elemento è selezionato automaticamente."),
                     partial ? StatusOutcome::partial : StatusOutcome::done);
}

void AppModel::applyTrashReport(TrashScanReport report) {
    std::vector<TrashSource>& sources = report.sources;
    std::vector<TrashEntry>& entries = report.entries;
    std::erase_if(sources, [](const TrashSource& source) { return source.kind == TrashSource::Kind::mail; });

    // A report that breaks the inventory's own rules is shown, but nothing in it can be chosen.
    bool malformed = false;
    {
        std::unordered_set<std::string> seen;
        std::erase_if(sources, [&](const TrashSource& source) {
            malformed = malformed || source.size < 0 || source.entryCount < 0;
            if (seen.insert(source.id).second) return false;
            malformed = true;
            return true;
        });
    }
    // Entries are judged in place and only then compacted. The index of the kept ones (by their
    // final positions) views their ids, so it holds only while no entry has to move.
    std::vector<char> keep(entries.size(), 0);
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(entries.size());
    std::size_t kept = 0;
    bool moves = false;
    {
        std::unordered_set<std::string_view> keptSources;
        for (const auto& source : sources) keptSources.insert(source.id);
        const std::string* lastSource = nullptr;
        bool lastSourceKept = false;
        for (std::size_t position = 0; position < entries.size(); ++position) {
            const TrashEntry& entry = entries[position];
            if (lastSource == nullptr || *lastSource != entry.sourceID) {
                lastSource = &entry.sourceID;
                lastSourceKept = keptSources.contains(entry.sourceID);
            }
            if (!lastSourceKept) continue;  // Mail's, or a source not listed
            malformed = malformed || entry.id.empty() || entry.size < 0 ||
                        (entry.canEmpty && (entry.measurementState != DiskMeasurementState::complete ||
                                            !UUID::parse(entry.token)));
            if (index.try_emplace(entry.id, kept).second) {
                keep[position] = 1;
                moves = moves || kept != position;
                ++kept;
            } else {
                malformed = true;
            }
        }
    }
    if (moves) {
        index.clear();  // rebuilt on install over the compacted entries
        std::size_t next = 0;
        for (std::size_t position = 0; position < entries.size(); ++position) {
            if (!keep[position]) continue;
            if (next != position) entries[next] = std::move(entries[position]);
            ++next;
        }
    }
    entries.resize(kept);

    renewTrashReportRevision();
    setTrashNeedsRescan(malformed);
    report.inaccessibleCount = std::max(report.inaccessibleCount, 0);
    report.isPartial = report.isPartial || malformed;
    installTrashReport(std::move(report), std::move(index));
    rebuildTrashEligibility();
    setSelectedTrashIDs({});
}

// ---- Derived state ----

void AppModel::rebuildTrashEligibility() {
    trash_.eligibleCounts.clear();
    trash_.selectableCount = 0;
    if (trash_.needsRescan || !trash_.report) return;
    // Per Trash: its eligibility is looked up once, not once per entry.
    for (const auto& [sourceID, positions] : trash_.entriesBySource) {
        if (!isEligibleTrashSource(sourceID)) continue;
        int count = 0;
        for (const std::size_t position : positions) count += trash_.report->entries[position].canEmpty ? 1 : 0;
        if (count == 0) continue;
        trash_.eligibleCounts[sourceID] = count;
        trash_.selectableCount += count;
    }
}

void AppModel::rebuildTrashSelection() {
    trash_.selectedEntries.clear();
    trash_.selectedBytes = 0;
    trash_.selectedCounts.clear();
    if (trash_.needsRescan || !trash_.report) return;
    // Walks the selection, not the report: a toggle costs what is selected.
    std::vector<std::size_t> positions;
    positions.reserve(trash_.selectedIDs.size());
    for (const std::string& id : trash_.selectedIDs) {
        const auto found = trash_.entryIndex.find(id);
        if (found == trash_.entryIndex.end()) continue;
        const TrashEntry& entry = trash_.report->entries[found->second];
        if (entry.canEmpty && isEligibleTrashSource(entry.sourceID)) positions.push_back(found->second);
    }
    std::sort(positions.begin(), positions.end());
    trash_.selectedEntries.reserve(positions.size());
    for (const std::size_t position : positions) {
        const TrashEntry& entry = trash_.report->entries[position];
        trash_.selectedEntries.push_back(entry);
        if (entry.size > 0) trash_.selectedBytes = saturatingAdd(trash_.selectedBytes, entry.size);
        ++trash_.selectedCounts[entry.sourceID];
    }
}

// ---- Selection ----

void AppModel::toggleTrashEntry(const std::string& id) {
    if (trashSelectionLocked()) return;
    const auto found = trash_.entryIndex.find(id);
    if (found == trash_.entryIndex.end()) return;
    const TrashEntry& entry = trash_.report->entries[found->second];
    if (!entry.canEmpty || !isEligibleTrashSource(entry.sourceID)) return;
    std::set<std::string> ids = trash_.selectedIDs;
    if (!ids.erase(id)) {
        if (trash_.selectedEntries.size() >= kMaximumTrashSelection) {
            showTrashSelectionLimit();
            return;
        }
        ids.insert(id);
    }
    setSelectedTrashIDs(std::move(ids));
}

void AppModel::selectTrashSource(const std::string& id) {
    if (trashSelectionLocked() || !isEligibleTrashSource(id)) return;
    std::vector<const std::string*> sourceIDs;
    if (const auto group = trash_.entriesBySource.find(id); group != trash_.entriesBySource.end()) {
        for (const std::size_t position : group->second) {
            const TrashEntry& entry = trash_.report->entries[position];
            if (entry.canEmpty) sourceIDs.push_back(&entry.id);
        }
    }
    std::set<std::string> ids = trash_.selectedIDs;
    // The header is a switch: a fully selected Trash (or one without choosable entries) clears.
    const bool allSelected = std::all_of(sourceIDs.begin(), sourceIDs.end(), [&ids](const std::string* entry) {
        return ids.contains(*entry);
    });
    bool limited = false;
    if (allSelected) {
        for (const std::string* entry : sourceIDs) ids.erase(*entry);
    } else {
        const std::size_t selected = trash_.selectedEntries.size();
        std::size_t room = selected >= kMaximumTrashSelection ? 0 : kMaximumTrashSelection - selected;
        for (const std::string* entry : sourceIDs) {
            if (ids.contains(*entry)) continue;
            if (room == 0) {
                limited = true;
                break;
            }
            ids.insert(*entry);
            --room;
        }
    }
    setSelectedTrashIDs(std::move(ids));
    if (limited) showTrashSelectionLimit();
}

void AppModel::selectAllTrashEntries() {
    if (trashSelectionLocked()) return;
    std::set<std::string> ids;
    bool limited = false;
    for (const auto& entry : trash_.report->entries) {
        if (!entry.canEmpty || !isEligibleTrashSource(entry.sourceID)) continue;
        if (ids.size() == kMaximumTrashSelection) {
            limited = true;
            break;
        }
        ids.insert(ids.end(), entry.id);
    }
    setSelectedTrashIDs(std::move(ids));
    if (limited) showTrashSelectionLimit();
}

std::optional<TrashConfirmationSelection> AppModel::trashConfirmationSelection() const {
    const std::size_t count = trash_.selectedEntries.size();
    if (toolbox_.activeTool != ToolKind::trash || core_.isWorking || trash_.needsRescan || count < 1 ||
        count > kMaximumTrashSelection) {
        return std::nullopt;
    }
    TrashConfirmationSelection selection;
    selection.revision = trash_.revision;
    selection.ids.reserve(count);
    std::unordered_set<std::string> sourceIDs;
    for (const auto& entry : trash_.selectedEntries) {
        selection.ids.push_back(entry.id);
        sourceIDs.insert(entry.sourceID);
    }
    selection.allocatedBytes = trash_.selectedBytes;
    for (const auto& source : trash_.report->sources) {
        if (sourceIDs.contains(source.id)) selection.sourceNames.push_back(source.name);
    }
    return selection;
}

// ---- Emptying ----

void AppModel::emptySelectedTrash(const TrashConfirmationSelection& confirmation) {
    if (core_.isWorking) return;
    const std::set<std::string> confirmedIDs(confirmation.ids.begin(), confirmation.ids.end());
    std::set<std::string> selectedIDs;
    for (const auto& entry : trash_.selectedEntries) selectedIDs.insert(entry.id);
    const bool current = toolbox_.activeTool == ToolKind::trash && confirmation.revision == trash_.revision &&
                         !trash_.needsRescan && !confirmation.ids.empty() &&
                         confirmation.ids.size() <= kMaximumTrashSelection && confirmedIDs == selectedIDs &&
                         confirmation.allocatedBytes == trash_.selectedBytes &&
                         confirmedIDs.size() == confirmation.ids.size();
    if (!current) {
        setStatusMessage(L10n::tr("L’elenco del Cestino è cambiato. Ripeti la lettura e conferma di nuovo."),
                         StatusOutcome::refused);
        return;
    }
    trash_.lastAttempted.clear();
    for (const auto& entry : trash_.selectedEntries) trash_.lastAttempted.emplace(entry.id, entry);
    setTrashLastEmptyingResult(std::nullopt);
    // The confirmation just used, and any copy of it, can never be accepted again.
    renewTrashReportRevision();
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    setStatusMessage(L10n::tr("Eliminazione definitiva degli elementi del Cestino selezionati…"), StatusOutcome::working);
    trashEmptyingTask(confirmation.ids);
}

bool AppModel::trashResultIsConsistent(const TrashEmptyingResult& result, const std::vector<std::string>& ids) const {
    if (result.outcomes.size() > ids.size()) return false;
    const std::unordered_set<std::string> confirmed(ids.begin(), ids.end());
    std::unordered_set<std::string> seen;
    for (const auto& outcome : result.outcomes) {
        if (!seen.insert(outcome.id).second) return false;
        const auto attempted = trash_.lastAttempted.find(outcome.id);
        if (attempted == trash_.lastAttempted.end() || !confirmed.contains(outcome.id)) return false;
        if (outcome.removedBytes < 0 || outcome.removedBytes > attempted->second.size) return false;
        if (outcome.sourceID != attempted->second.sourceID) return false;
        if (outcome.completed && !outcome.changed) return false;
        if (outcome.removedBytes > 0 && !outcome.changed) return false;
    }
    return true;
}

QCoro::Task<> AppModel::trashEmptyingTask(std::vector<std::string> ids) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // a plain task starts after its action has returned
    if (!life->alive) co_return;
    std::optional<TrashEmptyingResult> result;
    std::shared_ptr<const Error> failure;
    try {
        result = co_await operations_.trashEmptyingOperation(ids);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;
    // A result that does not answer the attempt is refused as a whole; its deletions did happen
    // all the same, so its recovery folders are kept in view and the change is logged.
    std::optional<TrashEmptyingResult> refused;
    if (result && !trashResultIsConsistent(*result, ids)) {
        refused = std::move(result);
        result.reset();
        failure = std::make_shared<TrashEmptyingError>(TrashEmptyingError::Kind::invalidSelection);
    }

    if (result) {
        setTrashLastEmptyingResult(*result);
        const std::vector<std::string> completedIDs = result->completedIDs();
        invalidateTrashAfterAttempt(std::set<std::string>(completedIDs.begin(), completedIDs.end()));
        const bool whole = result->outcomes.size() == ids.size() &&
                           std::all_of(result->outcomes.begin(), result->outcomes.end(),
                                       [](const TrashEmptyingOutcome& outcome) { return outcome.completed; });
        LocalizedText detail =
            whole ? LocalizedText::of("{0} elementi eliminati definitivamente dal Cestino.",
                                      {LocalizedValue::count(static_cast<std::int64_t>(result->removedCount()))})
                  : LocalizedText::of(
                        "Eliminazione del Cestino interrotta. Controlla gli esiti e ripeti la lettura prima di riprovare.");
        std::string status = detail.render();
        // The first entry left behind, and why, when its outcome says it in an error of its own.
        if (!trash_.failedOutcomes.empty() && trash_.failedOutcomes.front().error) {
            const TrashEmptyingOutcome& failed = trash_.failedOutcomes.front();
            if (const auto kind = trashEmptyingErrorKindFromString(*failed.error)) {
                const auto attempted = trash_.lastAttempted.find(failed.id);
                const std::string name = attempted != trash_.lastAttempted.end() ? attempted->second.name : failed.id;
                const LocalizedText diagnostic =
                    LocalizedText::of("{0}: {1}", {LocalizedValue::verbatim(name),
                                                   trashDiagnosticValue(TrashEmptyingError(*kind))});
                status += " " + diagnostic.render();
                detail = detail.then(diagnostic);
            }
        }
        const bool changedAny = std::any_of(result->outcomes.begin(), result->outcomes.end(),
                                            [](const TrashEmptyingOutcome& outcome) { return outcome.changed; });
        // Nothing deleted: refused when every entry left was kept by a check (changed since the
        // reading, a permission or limit, only in the cloud, a recovery pending), else failed.
        const bool onlyRefused =
            !result->outcomes.empty() &&
            std::all_of(result->outcomes.begin(), result->outcomes.end(), [](const TrashEmptyingOutcome& outcome) {
                if (outcome.completed) return true;
                const auto kind = outcome.error ? trashEmptyingErrorKindFromString(*outcome.error) : std::nullopt;
                return kind && interruptionOutcome(TrashEmptyingError(*kind)) == StatusOutcome::refused;
            });
        const StatusOutcome outcome = whole        ? StatusOutcome::done
                                      : changedAny ? StatusOutcome::partial
                                      : onlyRefused ? StatusOutcome::refused
                                                    : StatusOutcome::failed;
        setStatusMessage(status, outcome);
        if (changedAny || !whole) recordActivity("Cestino", detail, outcome, result->removedBytes(), 0);
    } else {
        invalidateTrashAfterAttempt({});
        const LocalizedText status =
            LocalizedText::of("Impossibile eliminare gli elementi del Cestino: {0}", {trashDiagnosticValue(*failure)});
        // A check's refusal thrown before anything was deleted is told as such; a result that
        // does not answer the attempt failed.
        const StatusOutcome outcome = refused ? StatusOutcome::failed : interruptionOutcome(*failure);
        setStatusMessage(status.render(), outcome);
        if (refused) {
            trash_.recoveryPaths = distinctRecoveryPaths(*refused);
            emit trashLastEmptyingResultChanged();
            emit changed();
        }
        // The failure is logged; the bytes of a refused result are not trusted, so none count.
        recordActivity("Cestino", status, outcome, 0, 0);
    }
    setIsWorking(false);
}

void AppModel::invalidateTrashAfterAttempt(const std::set<std::string>& completed) {
    setTrashNeedsRescan(true);
    setSelectedTrashIDs({});
    if (!trash_.report) return;
    const TrashScanReport& old = *trash_.report;
    std::map<std::string, std::pair<std::int64_t, int>> removedBySource;  // bytes, count
    std::vector<TrashEntry> remaining;
    remaining.reserve(old.entries.size());
    for (const auto& entry : old.entries) {
        if (completed.contains(entry.id)) {
            auto& removed = removedBySource[entry.sourceID];
            if (entry.size > 0) removed.first = saturatingAdd(removed.first, entry.size);
            ++removed.second;
        } else {
            remaining.push_back(entry);
        }
    }
    std::vector<TrashSource> sources = old.sources;
    for (auto& source : sources) {
        const auto removed = removedBySource.find(source.id);
        if (removed != removedBySource.end()) {
            source.size = std::max<std::int64_t>(source.size - std::min(removed->second.first, source.size), 0);
            source.entryCount = std::max(source.entryCount - removed->second.second, 0);
        }
        source.canEmpty = false;
    }
    installTrashReport(TrashScanReport{std::move(sources), std::move(remaining), old.elapsed, old.inaccessibleCount,
                                       old.isPartial});
    rebuildTrashEligibility();
    rebuildTrashSelection();
}

std::string AppModel::trashDiagnostic(const Error& error) {
    return LocalizedText::of("{0}", {trashDiagnosticValue(error)}).render();
}

LocalizedValue AppModel::trashDiagnosticValue(const Error& error) {
    const auto* trashError = dynamic_cast<const TrashEmptyingError*>(&error);
    // Any other failure (an I/O error, say) is told as itself, not as a stale selection.
    if (trashError == nullptr) return AppErrorText::value(error);
    switch (trashError->kind()) {
        case TrashEmptyingError::Kind::invalidSelection:
            return LocalizedValue::key("La selezione non è più valida. Ripeti la lettura.");
        case TrashEmptyingError::Kind::changed: return LocalizedValue::key("Un elemento è cambiato dopo la lettura.");
        case TrashEmptyingError::Kind::permissionRequired:
            return LocalizedValue::key("macOS non consente l’accesso a questo elemento.");
        case TrashEmptyingError::Kind::scanLimit:
            return LocalizedValue::key("La lettura ha raggiunto un limite. Ripeti il controllo.");
        case TrashEmptyingError::Kind::cloudOnly:
            return LocalizedValue::key("Il contenuto non è disponibile interamente su questo Mac.");
        case TrashEmptyingError::Kind::recoveryPending:
            return LocalizedValue::key("Sono presenti contenuti conservati per il recupero.");
    }
    return LocalizedValue::key("La selezione non è più valida. Ripeti la lettura.");
}

void AppModel::openMailTrashApplication() {
    if (!openApplication_ || !openApplication_("com.apple.mail")) {
        setStatusMessage(L10n::tr("Mail non è disponibile su questo Mac."), StatusOutcome::failed);
    }
}

}  // namespace corvane
