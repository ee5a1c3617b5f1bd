// The integrity check and the privacy report in the model: their published state and the
// reading of the privacy report.
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"

namespace corvane {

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

QCoro::Task<ProtectionPrivacyReport> AppModel::readPrivacyReport(std::stop_token stop) {
    ProtectionPrivacyReport report;
    try {
        const AppPermissionScanResult permissions = co_await scannerCalls_->appPermissionScan(stop);
        report.permissions = permissions.items;
        report.permissionDatabaseReadable = permissions.readable;
    } catch (...) {
    }
    try {
        report.browsers = co_await scannerCalls_->browserPrivacySources(stop);
    } catch (...) {
    }
    try {
        report.recentItems = co_await scannerCalls_->recentItemGroups(stop);
    } catch (...) {
    }
    try {
        report.wifiNetworks = co_await scannerCalls_->preferredWiFiNetworks(stop);
    } catch (...) {
    }
    co_return report;
}

std::vector<AppPermissionItem> AppModel::publishPrivacyReport(ProtectionPrivacyReport report) {
    report.permissions = permissionsForInstalledApplications(report.permissions, applications_.applications);
    std::vector<AppPermissionItem> permissions = report.permissions;
    setProtectionPrivacyReport(std::move(report));
    return permissions;
}

}  // namespace corvane
