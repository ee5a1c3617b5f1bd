// The integrity check and the move of its findings to the Trash.
//
// Data flow: the check runs through the scan runner. It reads the applications first when none
// are known, then starts two children together: the integrity engine over the applications and
// startup items, and the four readings of the privacy report; the privacy readings run on the
// scanner while the integrity engine waits for its signature assessments. The integrity report
// is published as soon as it is there, the privacy report after it; a stop between the two keeps
// the new integrity report and publishes nothing else.
//
// The removal of findings is a plain task: a finding at the property list of a launch agent or
// daemon the check was made from goes through the startup items' removal (stopped, then moved to
// the Trash); every other one (an application bundle) takes the reviewed road, moved only where
// and as the check found it (its anchor), a changed one refused and named while the others go
// on. What moved or was found gone leaves every section (forgetRemovedPaths, which also drops it
// from the report); a refused finding stays. Findings also leave the report when another section
// removes their path, so the report never offers what is gone.
//
// The last check's counts outlive the session in the user defaults under
// "Corvane.IntegrityCheck.v1" ({"inspectedApplications", "openFindings", "complete",
// "unreadPlaces": [{"path", "error"}], "partialApplications"}), so that a restart does not read as
// a Mac never checked, nor a partial check as a whole one; the findings themselves are not kept.
// A record without "complete" (kept by an earlier version) loads as not known to be complete.
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/IntegrityChecks.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

// ---- Published state ----

void AppModel::setProtectionReport(std::optional<ProtectionReport> report, bool overPartialApplications,
                                   std::vector<ApplicationInventory::UnreadBundle> unreadApplications) {
    protection_.report = std::move(report);  // no equality: always announced
    // A list that lacked a bundle it could not read was partial.
    protection_.reportOverPartialApplications = overPartialApplications || !unreadApplications.empty();
    protection_.reportUnreadApplications = std::move(unreadApplications);
    if (protection_.report) {
        const ProtectionReport& made = *protection_.report;
        const bool partialApplications = protection_.reportOverPartialApplications;
        const IntegrityCheckSummary summary{made.inspectedApplications, made.findings.size(),
                                            made.unreadPersistencePlaces.empty() &&
                                                made.unassessedApplications.empty() && !partialApplications,
                                            made.unreadPersistencePlaces, partialApplications};
        if (protection_.lastCheck != summary) {
            protection_.lastCheck = summary;
            nlohmann::json unread = nlohmann::json::array();
            for (const UnreadStartupFolder& place : summary.unreadPlaces) {
                unread.push_back({{"path", place.path}, {"error", place.error}});
            }
            // Not stored (a full disk): the session still knows it.
            defaults_->set(integrityCheckDefaultsKey, nlohmann::json{{"inspectedApplications", summary.inspectedApplications},
                                                                     {"openFindings", summary.openFindings},
                                                                     {"complete", *summary.complete},
                                                                     {"unreadPlaces", std::move(unread)},
                                                                     {"partialApplications", partialApplications}});
        }
    }
    emit protectionReportChanged();
    emit changed();
}

void AppModel::setProtectionPrivacyReport(std::optional<ProtectionPrivacyReport> report) {
    protection_.privacyReport = std::move(report);
    emit protectionPrivacyReportChanged();
    emit changed();
}

void AppModel::setAppPermissions(std::vector<AppPermissionItem> permissions) {
    publish(protection_.appPermissions, std::move(permissions), &AppModel::appPermissionsChanged);
}

void AppModel::setSelectedSecurityFindingIDs(std::set<std::string> ids) {
    publish(protection_.selectedFindingIDs, std::move(ids), &AppModel::selectedSecurityFindingIDsChanged);
}

void AppModel::toggleSecurityFinding(const std::string& path) {
    std::set<std::string> ids = protection_.selectedFindingIDs;
    if (!ids.erase(path)) ids.insert(path);
    setSelectedSecurityFindingIDs(std::move(ids));
}

void AppModel::loadLastIntegrityCheck() {
    // Only a value never stored means no check was kept; one that cannot be read, or a settings
    // file that was not read, leaves the last check unknown.
    if (defaults_->reading().lostValues()) {
        protection_.lastCheckUnread = true;
        return;
    }
    const std::optional<nlohmann::json> stored = defaults_->value(integrityCheckDefaultsKey);
    if (!stored) return;
    if (!stored->is_object()) {
        protection_.lastCheckUnread = true;
        return;
    }
    const auto count = [&stored](const char* key) -> std::optional<std::int64_t> {
        const auto found = stored->find(key);
        if (found == stored->end() || !found->is_number_integer()) return std::nullopt;
        const auto value = found->get<std::int64_t>();
        if (value < 0 || value > std::numeric_limits<int>::max()) return std::nullopt;
        return value;
    };
    const auto inspected = count("inspectedApplications");
    const auto open = count("openFindings");
    if (!inspected || !open) {
        protection_.lastCheckUnread = true;
        return;
    }
    IntegrityCheckSummary summary{static_cast<int>(*inspected), static_cast<std::size_t>(*open)};
    // Anything but a stored true or false leaves completeness unknown.
    if (const auto complete = stored->find("complete"); complete != stored->end() && complete->is_boolean()) {
        summary.complete = complete->get<bool>();
    }
    if (const auto partial = stored->find("partialApplications"); partial != stored->end() && partial->is_boolean()) {
        summary.partialApplications = partial->get<bool>();
    }
    if (const auto unread = stored->find("unreadPlaces"); unread != stored->end() && unread->is_array()) {
        for (const auto& place : *unread) {
            if (!place.is_object()) continue;
            const auto path = place.find("path");
            const auto error = place.find("error");
            if (path == place.end() || !path->is_string() || error == place.end() || !error->is_number_integer()) continue;
            const auto number = error->get<std::int64_t>();
            if (number < 0 || number > std::numeric_limits<int>::max()) continue;
            summary.unreadPlaces.push_back({path->get<std::string>(), static_cast<int>(number)});
        }
    }
    // A record that says it left something out is partial whatever else it holds.
    if (!summary.unreadPlaces.empty() || summary.partialApplications) summary.complete = false;
    protection_.lastCheck = std::move(summary);
}

// ---- The check ----

void AppModel::scanProtection() {
    if (core_.isWorking) return;
    setIsWorking(true);
    setStatusMessage("Verifico Gatekeeper, XProtect, firme e persistenza…", StatusOutcome::working);
    performScan([this](std::stop_token stop) { return protectionScanWork(stop); });
}

QCoro::Task<> AppModel::protectionScanWork(std::stop_token stop) {
    if (applications_.applications.empty()) {
        ApplicationInventoryReading reading = co_await operations_.applicationScanOperation(stop);
        throwIfStopped(stop);
        publishApplicationInventory(std::move(reading));
    }

    // The background items are read now: the published list may predate the start-up reading
    // (empty) or a change made since, and a check over it would pass items it never saw.
    co_await rescanStartupItems();
    throwIfStopped(stop);
    const std::vector<StartupItem> startupItems = startup_.startupItems;
    // The folders that reading could not list: what they hold is not checked either.
    std::vector<UnreadStartupFolder> unreadStartupFolders = startup_.unreadFolders;
    TaskGroup group(stop);
    auto reportChild = group.start(scannerCalls_->inspectProtection(applications_.applications, startupItems, group.token()));
    auto privacyChild = group.start(readPrivacyReport(group.token()));

    // The report first; on a stop or a failure the privacy reading is cancelled and awaited.
    std::optional<ProtectionReport> report;
    std::exception_ptr failure;
    try {
        report = co_await group.take(reportChild);
        throwIfStopped(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await group.cancelAndDrain();
        std::rethrow_exception(failure);
    }
    protection_.checkedStartupItems = startupItems;
    IntegrityChecks::noteUnreadPlaces(*report, std::move(unreadStartupFolders));
    setProtectionReport(std::move(report), applications_.hasPartialInventory, applications_.unreadBundles);

    ProtectionPrivacyReport privacy = co_await group.take(privacyChild);  // never throws
    throwIfStopped(stop);
    setAppPermissions(publishPrivacyReport(std::move(privacy)));
    setSelectedSecurityFindingIDs({});

    const std::size_t findings = protection_.report ? protection_.report->findings.size() : 0;
    // Checked over a partial list of applications, or without some places of persistence: what
    // was not read was not checked, and the headline does not call the check complete.
    const bool placesUnread = protection_.report && !protection_.report->unreadPersistencePlaces.empty();
    const bool applicationsUnchecked = protection_.report && !protection_.report->unassessedApplications.empty();
    const bool partial = applications_.hasPartialInventory || placesUnread || applicationsUnchecked;
    const StatusOutcome outcome = partial ? StatusOutcome::partial : StatusOutcome::done;
    LocalizedText summary = LocalizedText::of(
        partial ? "Controllo parziale su {0} applicazioni lette: {1} elementi da verificare."
                : "Controllo completato su {0} applicazioni: {1} elementi da verificare.",
        {LocalizedValue::count(static_cast<std::int64_t>(applications_.applications.size())),
         LocalizedValue::count(static_cast<std::int64_t>(findings))});
    if (applications_.hasPartialInventory) {
        summary = summary.then(LocalizedText::of("Elenco delle app parziale: le app non lette non sono state controllate."));
        // Each bundle the list lacks, with why: those are the apps not checked.
        if (!applications_.unreadBundles.empty()) {
            summary = summary.then(unreadApplicationsText(applications_.unreadBundles));
        }
    }
    if (placesUnread) {
        summary = summary.then(
            LocalizedText::of("Elementi in background letti in parte: quelli non letti non sono stati controllati."));
    }
    if (applicationsUnchecked) summary = summary.then(LocalizedText::of(IntegrityChecks::kPartlyCheckedSignatures));
    // The banner in the window's language, from the same keys and values the record keeps.
    setStatusMessage(summary.render(), outcome);
    // The check and what it removes are recorded under the section's name, as the sidebar shows it.
    recordActivity(std::string(title(AppSection::protection)), summary, outcome, 0, 0);
}

// ---- Findings to the Trash ----

void AppModel::forgetRemovedProtectionFindings(const RemovedPathSet& removed) {
    if (!protection_.report) return;
    const auto goes = [&removed](const auto& entry) { return removed.covers(entry.path); };
    const ProtectionReport& current = *protection_.report;
    if (std::none_of(current.findings.begin(), current.findings.end(), goes) &&
        std::none_of(current.applicationIntegrityItems.begin(), current.applicationIntegrityItems.end(), goes)) {
        return;
    }
    // Removing an altered application's finding thereby also removes its integrity item.
    ProtectionReport report = current;
    std::erase_if(report.findings, goes);
    std::erase_if(report.applicationIntegrityItems, goes);
    // The same check, trimmed: it went over the list of applications it went over.
    setProtectionReport(std::move(report), protection_.reportOverPartialApplications,
                        protection_.reportUnreadApplications);
    std::set<std::string> marks = protection_.selectedFindingIDs;
    std::erase_if(marks, [&removed](const std::string& path) { return removed.covers(path); });
    setSelectedSecurityFindingIDs(std::move(marks));
}

std::vector<std::string> AppModel::startupPathsNoLongerListed(const std::vector<StartupItem>& asked) const {
    std::set<std::string> listed;
    for (const auto& item : startup_.startupItems) listed.insert(item.path);
    std::vector<std::string> went;
    for (const auto& item : asked) {
        if (!listed.contains(item.path)) went.push_back(item.path);
    }
    return went;
}

void AppModel::trashSelectedSecurityFindings() {
    std::vector<SecurityFinding> selected;
    if (protection_.report) {
        for (const auto& finding : protection_.report->findings) {
            if (protection_.selectedFindingIDs.contains(finding.path)) selected.push_back(finding);
        }
    }
    if (selected.empty() || core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    securityFindingRemovalTask(std::move(selected));  // not kept; clears isWorking itself
}

QCoro::Task<> AppModel::securityFindingRemovalTask(std::vector<SecurityFinding> findings) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // the action returns first, as a task started now would
    if (!life->alive) co_return;
    const std::shared_ptr<AppModelScanner> calls = scannerCalls_;
    // A launch item's finding names its property list: that item is stopped and moved by the
    // startup items' removal, never only its file.
    std::map<std::string, StartupItem> launchItems;
    for (const auto& item : protection_.checkedStartupItems) launchItems.emplace(item.path, item);
    std::vector<StartupItem> items;
    std::vector<ReviewedItem> reviewed;
    for (const auto& finding : findings) {
        if (const auto found = launchItems.find(finding.path); found != launchItems.end()) {
            items.push_back(found->second);
        } else {
            reviewed.push_back({finding.path, finding.anchor});
        }
    }

    // A refused launch item is named as the startup list names it.
    std::map<std::string, std::string> names;
    for (const auto& item : items) names.emplace(item.path, item.name());
    ReviewedRemovalResult outcome;
    std::shared_ptr<const Error> failure;
    try {
        if (!items.empty()) outcome = co_await calls->removeStartupItems(items);
        if (!reviewed.empty() && life->alive) {
            ReviewedRemovalResult moved = co_await calls->trashReportingMoved(std::move(reviewed));
            outcome.moved.insert(outcome.moved.end(), moved.moved.begin(), moved.moved.end());
            outcome.gone.insert(outcome.gone.end(), moved.gone.begin(), moved.gone.end());
            outcome.refused.insert(outcome.refused.end(), moved.refused.begin(), moved.refused.end());
        }
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;
    if (!items.empty()) {
        // Machine-wide items may have moved before a failure: the list is read again either way.
        std::optional<StartupItemsReading> reread;
        try {
            reread = co_await calls->readStartupItems();
        } catch (...) {
        }
        if (!life->alive) co_return;
        if (reread) {
            setUnreadStartupFolders(std::move(reread->unreadFolders));
            setStartupItems(std::move(reread->items));
        }
    }

    if (failure) {
        // What went before the failure leaves the lists; the rest of the report and the
        // selection stay.
        forgetRemovedPaths(outcome.moved, outcome.gone);
        if (!items.empty()) forgetRemovedPaths(startupPathsNoLongerListed(items));
        // Some may have moved before the failure: partly done; else what stopped it (a check's
        // refusal, the user, or a failure). Items refused before it are named too.
        const StatusOutcome failed = outcome.moved.empty() ? interruptionOutcome(*failure) : StatusOutcome::partial;
        const auto nameOf = [&names](const std::string& path) {
            const auto found = names.find(path);
            return found == names.end() ? PathUtilities::lastPathComponent(path) : found->second;
        };
        // The record keeps the error as a value, so it reads in the language the log is shown in;
        // the refused items' sentence is composed with their names and stays as written.
        LocalizedText told = LocalizedText::of("Rimozione interrotta: {0}", {AppErrorText::value(*failure)});
        std::string text = told.render();
        if (const std::string refused = refusedRemovalsText(outcome, nameOf); !refused.empty()) {
            text += " " + refused;
            told = told.then(LocalizedText::verbatim(refused));
        }
        setStatusMessage(text, failed);
        recordActivity(std::string(title(AppSection::protection)), told, failed, 0, 0);
        setIsWorking(false);
        co_return;
    }

    const std::size_t moved = outcome.moved.size();
    // One truth: what moved or was gone leaves every section, this report included; a refused
    // finding stays.
    forgetRemovedPaths(outcome.moved, outcome.gone);
    setSelectedSecurityFindingIDs({});
    const LocalizedText summary = LocalizedText::of("{0} elementi sospetti spostati nel Cestino.",
                                                    {LocalizedValue::count(static_cast<std::int64_t>(moved))});
    const StatusOutcome told = reviewedRemovalOutcome(outcome);
    setStatusMessage(reviewedRemovalStatus(summary.render(), outcome,
                                           [&names](const std::string& path) {
                                               const auto found = names.find(path);
                                               return found == names.end() ? PathUtilities::lastPathComponent(path)
                                                                           : found->second;
                                           }),
                     told);
    // Only what changed goes to the log; a single item is named in its record.
    if (moved > 0) {
        recordActivity(std::string(title(AppSection::protection)),
                       moved == 1 && findings.size() == 1
                           ? LocalizedText::verbatim(PathUtilities::lastPathComponent(findings.front().path)).then(summary)
                           : summary,
                       told, 0, 0);
    }
    setIsWorking(false);
}

}  // namespace corvane
