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
// the Trash), every other one through the plain move; the report then drops every selected
// finding and application integrity item, and the applications list the moved bundles.
#include <algorithm>
#include <map>
#include <utility>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

// "1 elemento da verificare" or "<n> elementi da verificare".
std::string findingCountText(std::size_t count) {
    return count == 1 ? std::string("1 elemento da verificare") : std::to_string(count) + " elementi da verificare";
}

}  // namespace

// ---- Published state ----

void AppModel::setProtectionReport(std::optional<ProtectionReport> report) {
    protection_.report = std::move(report);  // no equality: always announced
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

// ---- The check ----

void AppModel::scanProtection() {
    if (core_.isWorking) return;
    setIsWorking(true);
    setStatusMessage("Verifico Gatekeeper, XProtect, firme e persistenza…");
    performScan([this](std::stop_token stop) { return protectionScanWork(stop); });
}

QCoro::Task<> AppModel::protectionScanWork(std::stop_token stop) {
    if (applications_.applications.empty()) {
        const ApplicationInventoryReading reading = co_await operations_.applicationScanOperation(stop);
        throwIfStopped(stop);
        setApplications(reading.applications);
        setHasPartialApplicationInventory(reading.isPartial);
    }

    const std::vector<StartupItem> startupItems = startup_.startupItems;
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
    setProtectionReport(std::move(report));

    ProtectionPrivacyReport privacy = co_await group.take(privacyChild);  // never throws
    throwIfStopped(stop);
    setAppPermissions(publishPrivacyReport(std::move(privacy)));
    setSelectedSecurityFindingIDs({});

    const std::size_t findings = protection_.report ? protection_.report->findings.size() : 0;
    setStatusMessage("Controllo completato su " + std::to_string(applications_.applications.size()) +
                     " applicazioni: " + findingCountText(findings) + ".");
    recordActivity("Protezione", core_.statusMessage.value_or("Controllo completato."), 0, 0);
}

// ---- Findings to the Trash ----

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
    co_await nextMainLoopTurn();  // the action returns first, as a task started now would
    // A launch item's finding names its property list: that item is stopped and moved by the
    // startup items' removal, never only its file.
    std::map<std::string, StartupItem> launchItems;
    for (const auto& item : protection_.checkedStartupItems) launchItems.emplace(item.path, item);
    std::vector<StartupItem> items;
    std::vector<std::string> paths;
    for (const auto& finding : findings) {
        if (const auto found = launchItems.find(finding.path); found != launchItems.end()) {
            items.push_back(found->second);
        } else {
            paths.push_back(finding.path);
        }
    }

    int moved = 0;
    std::shared_ptr<const Error> failure;
    try {
        if (!items.empty()) {
            const ReviewedRemovalResult result = co_await scannerCalls_->removeStartupItems(items);
            if (!result.refused.empty()) result.refused.front().reason->raise();
            moved += static_cast<int>(result.moved.size());
        }
        if (!paths.empty()) moved += co_await scannerCalls_->trash(paths);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!items.empty()) {
        // Machine-wide items may have moved before a failure: the list is read again either way.
        try {
            setStartupItems(co_await scannerCalls_->scanStartupItems());
        } catch (...) {
        }
    }

    if (failure) {
        setStatusMessage("Rimozione interrotta: " + AppErrorText::message(*failure, L10n::language()));
        setIsWorking(false);
        co_return;
    }

    const std::set<std::string> removed = protection_.selectedFindingIDs;
    if (protection_.report) {
        ProtectionReport report = *protection_.report;
        std::erase_if(report.findings, [&removed](const SecurityFinding& finding) { return removed.contains(finding.path); });
        std::erase_if(report.applicationIntegrityItems,
                      [&removed](const ApplicationIntegrityItem& item) { return removed.contains(item.path); });
        setProtectionReport(std::move(report));
    }
    // One truth: an application bundle that went to the Trash leaves the applications list.
    std::set<std::string> gone;
    for (const auto& finding : findings) gone.insert(finding.path);
    if (std::any_of(applications_.applications.begin(), applications_.applications.end(),
                    [&gone](const ApplicationItem& application) { return gone.contains(application.path); })) {
        std::vector<ApplicationItem> remaining = applications_.applications;
        std::erase_if(remaining, [&gone](const ApplicationItem& application) { return gone.contains(application.path); });
        setApplications(std::move(remaining));
    }
    setSelectedSecurityFindingIDs({});
    setStatusMessage(std::to_string(moved) + " elementi sospetti spostati nel Cestino.");
    recordActivity("Protezione", core_.statusMessage.value_or("Elementi rimossi."), 0, 0);
    setIsWorking(false);
}

}  // namespace corvane
