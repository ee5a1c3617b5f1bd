#pragma once
// What the thinning engine decides to change in one application bundle. Kept in memory only
// (the helper holds a plan between preparation and thinning). The helper protocol reads
// applicationPath, estimatedBytes, architectureName and fileCount(); the rest is the engine's.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// One architecture slice of a universal file, as its fat header lists it.
struct UniversalThinningSlice {
    std::uint32_t cpu = 0;
    std::uint32_t subtype = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t alignment = 0;

    bool operator==(const UniversalThinningSlice&) const = default;
};

// One file of the bundle that the plan replaces by its thinned form.
struct UniversalThinningFilePlan {
    std::string relativePath;
    std::string parentIdentity;
    std::string identity;
    std::string stableIdentity;
    std::string digest;
    std::vector<UniversalThinningSlice> slices;
    std::int64_t fileSize = 0;
    std::uint16_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;

    bool operator==(const UniversalThinningFilePlan&) const = default;
};

struct UniversalThinningPlan {
    std::string applicationPath;
    std::string bundleIdentifier;
    std::int64_t estimatedBytes = 0;
    // "arm64" or "x86_64": the architecture that is kept.
    std::string architectureName;
    std::string rootIdentity;
    std::vector<UniversalThinningFilePlan> files;
    std::string signatureIdentity;

    // The number of files the plan rewrites.
    std::int64_t fileCount() const noexcept { return static_cast<std::int64_t>(files.size()); }

    bool operator==(const UniversalThinningPlan&) const = default;
};

}  // namespace corvane
