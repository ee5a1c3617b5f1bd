#pragma once
// Where a bundle keeps its executables: from an Info.plist the bundle and the folder of its code,
// from the property list the ordered candidate names of the main executable. Also the one
// containment rule for paths inside an application root, the rule for an acceptable regular
// file, and `measure`, a walk of one application estimating the bytes of non-native slices in
// every bundle executable it finds (the code inventory reader uses the parts, not the walk).
//
// A type without instances; "URLs" are absolute host paths. Nothing throws: every refusal of
// `measure` becomes an Issue. Thread-safe; one walk per call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/PropertyList.h"
#include "CorvaneUniversalCore/UniversalBinarySlices.h"

namespace corvane {

struct UniversalBundleExecutables {
    static constexpr std::int64_t maximumInfoPlistBytes = 4194304;

    enum class NameSource { declaredExecutable, bundleNameFallback, bundleFilenameFallback };

    struct NameCandidate {
        std::string name;
        NameSource source = NameSource::declaredExecutable;
        bool operator==(const NameCandidate&) const = default;
    };

    struct MetadataLocation {
        std::string bundleURL;
        std::string executableDirectoryURL;
        bool operator==(const MetadataLocation&) const = default;
    };

    struct Entry {
        std::string executableURL;  // links resolved, standardised
        std::string bundleURL;
        std::string infoPlistURL;
        NameSource nameSource = NameSource::declaredExecutable;
        std::int64_t estimatedNonNativeBytes = 0;  // > 0
        bool operator==(const Entry&) const = default;
    };

    struct Issue {
        enum class Kind {
            invalidRoot,
            unavailableArchitecture,
            unavailableDirectory,
            unavailableFile,
            dataless,
            outsideRoot,
            metadataTooLarge,
            invalidMetadata,
            invalidUniversalHeader,
            estimateOverflow,
        };
        Kind kind = Kind::invalidRoot;
        std::string path;
        bool operator==(const Issue&) const = default;
    };

    struct Report {
        std::vector<Entry> entries;  // by executable path
        std::int64_t estimatedNonNativeBytes = 0;
        std::vector<Issue> issues;
        // The estimate may be low.
        bool isPartial() const noexcept { return !issues.empty(); }
        bool operator==(const Report&) const = default;
    };

    // The ordered candidates for the main executable: the declared CFBundleExecutable alone (an
    // unusable declared value gives none), else CFBundleName and the folder name without its
    // extension, without repeating a name.
    static std::vector<NameCandidate> executableNames(const PlistValue::Dictionary& metadata,
                                                      std::string_view bundleFilename);
    // The bundle and executable folder of an Info.plist: X.app/Contents, framework Resources
    // (flat or Versions/X) and flat bundles; nullopt for any other file.
    static std::optional<MetadataLocation> metadataLocation(std::string_view infoPlistURL);
    // Both absolute; standardised (links not resolved); a root of "/" contains nothing; equal
    // paths are contained.
    static bool isContained(std::string_view url, std::string_view root);
    static bool permitsRegularFile(std::uint16_t mode, std::uint32_t flags, std::int64_t size,
                                   std::optional<std::int64_t> maximumSize) noexcept;
    static Report measure(const std::string& applicationURL,
                          const std::optional<UniversalBinarySlices::Architecture>& nativeArchitecture);
};

std::string_view toString(UniversalBundleExecutables::NameSource source) noexcept;
std::string_view toString(UniversalBundleExecutables::Issue::Kind kind) noexcept;

}  // namespace corvane
