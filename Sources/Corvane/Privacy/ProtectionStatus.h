#pragma once
// Whether Gatekeeper is on and which XProtect definitions are installed: the device status
// snapshot's `protection` field and two of the integrity check's readings.
//
// On a Mac (and inside a Mac root, through the demo's stand-in) Gatekeeper is `spctl --status`
// and the definitions are XProtect's Info.plist. On a Linux host without an spctl, our own
// stand-in answers in spctl's words from the kernel: assessments are enabled while AppArmor or
// SELinux enforces; and the definitions are the ClamAV database's version (its daily database,
// else its main one), since the host has no XProtect.
// Stateless; blocking; any thread.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"

namespace corvane {

struct ProtectionStatus {
    static constexpr const char* kToolPath = "/usr/sbin/spctl";
    static constexpr double kStatusTimeLimit = 8;
    static constexpr const char* kXProtectInfo = "/Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Info.plist";
    static constexpr const char* kLegacyXProtectInfo = "/System/Library/CoreServices/XProtect.bundle/Contents/Info.plist";
    static constexpr const char* kClamAVDatabase = "/var/lib/clamav";

    // The snapshot's reading: `spctl --status` (8 s) and the definitions' version.
    static DeviceProtectionStatus read(const CommandRunnerFunction& runner, const MacRoot& root = MacRoot::current(),
                                       std::stop_token stop = {});

    // `spctl --status` with a time limit, or the host's stand-in answer (status 0).
    static CommandResult gatekeeperStatus(const CommandRunnerFunction& runner, double timeoutSeconds,
                                          const MacRoot& root = MacRoot::current(), std::stop_token stop = {});
    // On when the lower-cased standard output contains "enabled" (a failed run prints nothing).
    static bool gatekeeperEnabled(const CommandResult& status);
    // The first version the two XProtect lists give; on a Linux host the ClamAV database's.
    static std::optional<std::string> definitionsVersion(const MacRoot& root = MacRoot::current());
    // The version reader: a property list's "CFBundleShortVersionString", else "CFBundleVersion".
    static std::optional<std::string> version(const std::string& hostPath, const MacRoot& root = MacRoot::current());

    // The host stand-ins: spctl's answer from `sys` ("/sys"), and the version in a ClamAV
    // database folder's daily (else main) database header ("ClamAV-VDB:date:version:…").
    static std::string hostAssessmentStatus(const std::string& sys = "/sys");
    static std::optional<std::string> clamAVVersion(const std::string& databaseFolder = kClamAVDatabase);
};

}  // namespace corvane
