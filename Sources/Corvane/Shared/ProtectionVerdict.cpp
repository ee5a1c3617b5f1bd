/*
 * Gives the protection verdict by applying one rule either to three given facts or to an integrity
 * report's two named checks and its count of findings; worse picks whichever of two levels ranks
 * higher.
 */
#include "Corvane/Shared/ProtectionVerdict.h"

#include <algorithm>

namespace corvane {

namespace {

// Order good < watch < attention; a value outside the three cases ranks as good.
int rank(DeviceHealthLevel level) noexcept {
    switch (level) {
        case DeviceHealthLevel::good: return 0;
        case DeviceHealthLevel::watch: return 1;
        case DeviceHealthLevel::attention: return 2;
    }
    return 0;
}

// True unless some check with this id is not good, so a missing id passes, and so do several
// entries that are all good.
bool passes(const ProtectionReport& report, const char* id) noexcept {
    return std::none_of(report.checks.begin(), report.checks.end(), [id](const ProtectionCheck& check) {
        return check.id == id && check.level != ProtectionLevel::good;
    });
}

}  // namespace

DeviceHealthLevel ProtectionVerdict::level(bool gatekeeperEnabled, bool hasDefinitions, std::size_t openFindings) noexcept {
    // Gatekeeper off outranks everything, even with definitions missing and findings open.
    if (!gatekeeperEnabled) return DeviceHealthLevel::attention;
    if (!hasDefinitions || openFindings > 0) return DeviceHealthLevel::watch;
    return DeviceHealthLevel::good;
}

DeviceHealthLevel ProtectionVerdict::level(const ProtectionReport& report) noexcept {
    return level(passes(report, "gatekeeper"), passes(report, "xprotect"), report.findings.size());
}

DeviceHealthLevel ProtectionVerdict::worse(DeviceHealthLevel a, DeviceHealthLevel b) noexcept {
    // On a tie the first is returned; worse(watch, attention) gives attention.
    return rank(a) >= rank(b) ? a : b;
}

}  // namespace corvane
