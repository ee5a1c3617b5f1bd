#pragma once
// Installed applications with the bytes attributed to them, available updates of other
// applications, and the leftover files of an application being uninstalled. Plain values made
// by the application engines and published by the model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/AppResidualKind.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/RawValueTable.h"

namespace corvane {

struct ApplicationItem {
    struct Storage {
        // How a data folder relates to the application.
        enum class Association {
            confirmed,  // belongs to this application alone
            shared,     // shared with other applications
            candidate,  // a possible owner only
        };

        struct Component {
            std::string path;  // identity
            Association association = Association::candidate;
            std::optional<std::int64_t> knownBytes;
            bool isPartial = false;

            const std::string& id() const noexcept { return path; }
            bool operator==(const Component&) const = default;
        };

        std::optional<std::int64_t> bundleBytes;
        bool bundleIsPartial = false;
        std::vector<Component> components;
        int rejectedClaimCount = 0;  // claims of data folders that the attribution refused
        bool arithmeticOverflow = false;  // a sum overflowed and was capped

        // Sums of knownBytes per association; unknown and negative values are skipped and the
        // sums saturate at the largest int64.
        std::int64_t confirmedDataBytes() const noexcept;
        std::int64_t sharedDataBytes() const noexcept;
        std::int64_t candidateDataBytes() const noexcept;
        // max(0, bundleBytes or 0) + confirmedDataBytes, saturating.
        std::int64_t knownFootprintBytes() const noexcept;
        // The bundle is measured, or some confirmed component has known bytes.
        bool hasKnownFootprintMeasurement() const noexcept;
        // Something is unknown, partial, refused or capped.
        bool hasIncompleteMeasurements() const noexcept;

        bool operator==(const Storage&) const = default;
    };

    std::string path;  // identity
    std::string name;
    std::string version;
    std::int64_t size = 0;  // bundle bytes as measured
    std::optional<std::string> bundleIdentifier;
    std::optional<Storage> storage;  // absent until the storage attribution has run

    const std::string& id() const noexcept { return path; }
    bool operator==(const ApplicationItem&) const = default;
};

std::string_view toString(ApplicationItem::Storage::Association association) noexcept;
std::optional<ApplicationItem::Storage::Association> storageAssociationFromString(std::string_view raw) noexcept;

struct ApplicationUpdate {
    std::string appPath;  // identity
    std::string appName;
    std::string currentVersion;
    std::string latestVersion;
    std::string feedURL;
    std::optional<std::string> downloadURL;

    const std::string& id() const noexcept { return appPath; }
    bool operator==(const ApplicationUpdate&) const = default;
};

struct ApplicationUpdateScanResult {
    std::vector<ApplicationUpdate> updates;
    int reachableSources = 0;  // update sources that answered
    int totalSources = 0;      // update sources asked

    bool operator==(const ApplicationUpdateScanResult&) const = default;
};

// A leftover file of an application being uninstalled.
struct AppResidual {
    std::string path;  // identity
    std::int64_t size = 0;
    std::string reason;  // why it is attributed to the application, a text for the user
    AppResidualKind kind = AppResidualKind::unknown;
    DiskMeasurementState measurementState = DiskMeasurementState::complete;
    std::optional<RemovalAnchor> anchor;  // where the scan found it; none: never moved

    const std::string& id() const noexcept { return path; }
    bool operator==(const AppResidual&) const = default;
};

}  // namespace corvane
