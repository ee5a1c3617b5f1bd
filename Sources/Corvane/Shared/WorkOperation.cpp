/*
 * Supplies three behaviours: which operation a section's scan reports, the overlay message for an
 * operation, and the joined network summary. All text goes through L10n lookups of Italian keys.
 */
#include "Corvane/Shared/WorkOperation.h"

#include <array>
#include <vector>

#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

// The titles the overlay shows for a running maintenance task (Italian localisation keys).
constexpr std::array<std::string_view, 6> kMaintenanceTitles{
    "Svuota cache DNS",       // dnsCache
    "Ricrea le anteprime",    // quickLook
    "Esegui manutenzione di macOS",  // dailyScripts
    "Reindicizza Spotlight",  // spotlight
    "Ripristina Apri con",    // launchServices
    "Controlla il disco",     // verifyDisk
};

}  // namespace

WorkOperation WorkOperation::scanFor(AppSection section) noexcept {
    switch (section) {
        case AppSection::cleanup:
        case AppSection::spaceMap:
        case AppSection::cloudCleanup:
            return measuringStorage();
        case AppSection::protection:
        case AppSection::performance:
            return checkingSystem();
        case AppSection::applications:
            return readingApplications();
        case AppSection::deviceStatus:
        case AppSection::overview:
        case AppSection::clutter:
        case AppSection::toolbox:
        case AppSection::activity:
            return readingDisk();
    }
    // Reached only for a value outside the listed sections; such a value reads as readingDisk.
    return readingDisk();
}

std::string WorkOperation::message(std::string_view statusText, const std::string& language) const {
    if (kind_ == Kind::maintenance && task_) {
        // The task's integer value indexes kMaintenanceTitles, so the titles follow the
        // MaintenanceTaskID order noted beside them. The ellipsis is appended after translation,
        // not looked up.
        return L10n::tr(kMaintenanceTitles[static_cast<std::size_t>(*task_)], language) + "\u2026";
    }
    return L10n::tr(statusText, language);
}

std::string NetworkDetailText::summary(const DeviceNetworkStatus& status, const std::string& language) {
    std::vector<std::string> parts;
    // The scanner's security names are catalogue keys ("Rete aperta", "WPA2 Personal").
    if (status.securityDescription) parts.push_back(L10n::tr(*status.securityDescription, language));
    // Example: security "WPA2 Personal", signal 70 and interface en0 give "WPA2 Personal · Segnale
    // 70% · Interfaccia en0" before translation. The interface part is always present.
    if (status.signalStrength) parts.push_back(L10n::trFormat("Segnale {0}%", language, *status.signalStrength));
    parts.push_back(L10n::trFormat("Interfaccia {0}", language, status.interfaceName));

    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += " \u00B7 ";
        text += parts[i];
    }
    return text;
}

}  // namespace corvane
