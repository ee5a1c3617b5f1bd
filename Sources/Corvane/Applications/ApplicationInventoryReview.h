#pragma once
// The applications review: installed applications grouped into families (one per bundle
// identifier, else one per path) within a scope, each with a footprint that counts no path
// twice and records every doubt about its figure.
// A type without instances; every operation is static and pure (no file is touched) and never
// fails. Location rules compare Mac spellings: inside a Mac root the paths are mapped back
// through MacRoot::macPath, so a root that lives under the host's /tmp is not taken for "/tmp".
// Callable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/ApplicationItem.h"

namespace corvane {

struct ApplicationInventoryReview {
    enum class Scope { userApplications, allDetected };

    struct Footprint {
        std::int64_t knownBytes = 0;  // saturates at the largest int64
        bool hasKnownMeasurement = false;
        bool isPartial = false;
        int unknownPathCount = 0;
        int partialPathCount = 0;
        bool hasConflictingMeasurements = false;
        bool arithmeticOverflow = false;
        bool operator==(const Footprint&) const = default;
    };

    struct ApplicationFamily {
        std::string id;  // "bundle:<identifier>" or "path:<path>"
        std::optional<std::string> bundleIdentifier;
        std::vector<ApplicationItem> installations;  // by path, plain string order
        Footprint footprint;

        // The distinct names, ascending in plain string order.
        std::vector<std::string> names() const;
        bool operator==(const ApplicationFamily&) const = default;
    };

    struct Snapshot {
        std::vector<ApplicationFamily> families;
        Footprint footprint;
        int installationCount = 0;

        static Snapshot empty() { return {}; }
        bool operator==(const Snapshot&) const = default;
    };

    static constexpr std::array<std::string_view, 6> generatedLauncherPrefixes{
        "com.parallels.winapp",           "com.parallels.ApplicationGroupBridge", "com.vmware.proxyApp",
        "com.codeweavers.CrossOverHelper", "com.google.Chrome.app.",               "com.setapp.teaser"};
    static constexpr std::string_view launcherPathSuffix = "/Library/Application Support/Setapp/LaunchAgents/Setapp.app";

    // The families of the scope sorted by footprint (largest first, then id).
    static Snapshot snapshot(Scope scope, const std::vector<ApplicationItem>& applications,
                             const std::string& homeDirectory, const MacRoot& root = MacRoot::current());
    // The families of the scope sorted by id ("bundle:" families before "path:" ones).
    // `homeDirectory` is a host path; paths of applications outside `root` never pass the user
    // scope's location test.
    static std::vector<ApplicationFamily> scope(Scope scope, const std::vector<ApplicationItem>& applications,
                                                const std::string& homeDirectory,
                                                const MacRoot& root = MacRoot::current());
    static Footprint footprint(const std::vector<ApplicationItem>& applications);
    // Over all installations of the families, so a path shared by two families counts once.
    static Footprint footprint(const std::vector<ApplicationFamily>& families);

    // The location expression's text for a home folder (Mac spelling); its Library path is
    // escaped so that every character stands for itself.
    static std::string locationPattern(std::string_view macHomeDirectory);
};

std::string_view toString(ApplicationInventoryReview::Scope scope) noexcept;
std::optional<ApplicationInventoryReview::Scope> inventoryReviewScopeFromString(std::string_view raw) noexcept;

}  // namespace corvane
