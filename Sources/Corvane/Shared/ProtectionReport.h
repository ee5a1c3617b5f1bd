#pragma once
// The integrity check's result: system protection checks, persistence and integrity findings,
// and the code-signature result of each application examined. Plain values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/RawValueTable.h"
#include "Corvane/Shared/RemovalAnchor.h"
#include "Corvane/Shared/StartupRecords.h"

namespace corvane {

enum class ProtectionLevel { good, warning, critical };
std::string_view toString(ProtectionLevel level) noexcept;
std::optional<ProtectionLevel> protectionLevelFromString(std::string_view raw) noexcept;

enum class ApplicationIntegrityKind { altered, unsigned_, local, invalid };
// Raw values are the case names ("unsigned" for unsigned_, a C++ keyword).
std::string_view toString(ApplicationIntegrityKind kind) noexcept;
std::optional<ApplicationIntegrityKind> applicationIntegrityKindFromString(std::string_view raw) noexcept;

struct ProtectionCheck {
    std::string id;  // identity
    std::string title;
    std::string detail;
    ProtectionLevel level = ProtectionLevel::good;
    std::string symbol;
    // Nothing was wrong in what the check read, but part of what it covers was not read: its
    // level is not good for that alone, and the screens say "not complete", not "to check".
    bool incomplete = false;

    bool operator==(const ProtectionCheck&) const = default;
};

struct SecurityFinding {
    std::string path;  // identity
    std::string title;
    std::string detail;
    ProtectionLevel level = ProtectionLevel::good;
    // Where the check found the item (none: it could not be anchored, and is never moved as
    // anything but a launch item).
    std::optional<RemovalAnchor> anchor;

    const std::string& id() const noexcept { return path; }
    bool operator==(const SecurityFinding&) const = default;
};

struct ApplicationIntegrityItem {
    std::string path;  // identity
    std::string name;
    ApplicationIntegrityKind kind = ApplicationIntegrityKind::invalid;
    std::string detail;
    std::optional<std::string> teamIdentifier;
    std::optional<std::string> signingIdentifier;
    bool isHighConfidence = false;

    const std::string& id() const noexcept { return path; }
    bool operator==(const ApplicationIntegrityItem&) const = default;
};

// Why an application's signature was not judged: the tool did not start (`error`: its errno),
// ran out of time, was cancelled, was ended by a signal (`error`: the signal), or answered with
// nothing readable; or whether the application carries a store receipt was not known (`error`:
// the errno of the lookup), so the receipt rule could not be applied.
enum class SignatureCheckGap { notStarted, timedOut, cancelled, killed, unreadableAnswer, receiptNotKnown };
std::string_view toString(SignatureCheckGap gap) noexcept;

// An application the signature check did not finish with: never counted as having a valid
// signature, whatever integrity item it has or lacks.
struct UnassessedApplication {
    std::string path;
    std::string name;
    SignatureCheckGap reason = SignatureCheckGap::notStarted;
    int error = 0;

    bool operator==(const UnassessedApplication&) const = default;
};

// No equality.
struct ProtectionReport {
    std::vector<ProtectionCheck> checks;
    std::vector<SecurityFinding> findings;
    std::vector<ApplicationIntegrityItem> applicationIntegrityItems;
    // Where persistence lives that the check could not read, with the system's error number: the
    // folders of launch items not listed and the property lists not read. What they hold was
    // not checked, so an empty `findings` is no all-clear while any is named.
    std::vector<UnreadStartupFolder> unreadPersistencePlaces;
    // The applications whose signature was not judged (or only in part): no integrity item for
    // them is no all-clear.
    std::vector<UnassessedApplication> unassessedApplications;
    int inspectedApplications = 0;
    double elapsed = 0;  // seconds
};

}  // namespace corvane
