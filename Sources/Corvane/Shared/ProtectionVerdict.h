#pragma once
// The one verdict on the Mac's protection, read by Stato del Mac and by Integrità alike so that
// the two never disagree: Gatekeeper off needs attention; malware definitions that cannot be
// read, or findings of the integrity check still open, want a check; otherwise nothing is wrong.
// Pure; any thread.

#include <cstddef>

#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/ProtectionReport.h"

namespace corvane {

struct ProtectionVerdict {
    static DeviceHealthLevel level(bool gatekeeperEnabled, bool hasDefinitions, std::size_t openFindings) noexcept;
    // The same of an integrity report: its "gatekeeper" and "xprotect" checks (a check it does
    // not hold counts as passed) and its findings.
    static DeviceHealthLevel level(const ProtectionReport& report) noexcept;
    // The more serious of two levels.
    static DeviceHealthLevel worse(DeviceHealthLevel a, DeviceHealthLevel b) noexcept;
};

}  // namespace corvane
