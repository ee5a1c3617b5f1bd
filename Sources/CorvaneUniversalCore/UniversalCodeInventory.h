#pragma once
// The vocabulary in which an application's code is judged before thinning: what the code
// inventory reader gathers from disk (the main binary, every candidate file with its flags,
// every code-signature resource manifest) and the judgement `assess` makes of it. Pure: the
// reader does all input and output; `assess` keeps no state and never fails otherwise than
// through the records it returns. A type without instances; "URLs" are absolute host paths.
//
// What thinning would remove is counted per file as the bytes of slices whose cpu type differs
// from the kept architecture's: thinning keeps every slice of that cpu type (an arm64e slice
// beside the kept arm64 one stays), so they are never counted as a saving.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane {

struct UniversalCodeInventory {
    static constexpr std::int64_t maximumManifestBytes = 67108864;

    enum class ExecutionContext { appleSilicon, intel, unknown };

    struct Architecture {
        std::uint32_t cpuType = 0;
        std::uint32_t cpuSubtype = 0;  // as stored, capability bits included

        std::uint32_t maskedSubtype() const noexcept { return cpuSubtype & 0x00FFFFFFu; }
        // Same cpu type and same subtype without capability bits (== compares the raw subtype).
        bool matches(const Architecture& other) const noexcept {
            return cpuType == other.cpuType && maskedSubtype() == other.maskedSubtype();
        }
        bool operator==(const Architecture&) const = default;
    };

    struct Binary {
        std::optional<std::string> header;  // the first bytes of the file, up to 4096
        std::optional<std::uint64_t> fileSize;
        bool operator==(const Binary&) const = default;
    };

    struct Candidate {
        std::string url;
        std::string resolvedURL;
        Binary binary;
        bool isRegularFile = true;
        bool isExecutable = true;
        bool isSymbolicLink = false;
        bool isDataless = false;
        bool metadataAvailable = true;
        bool operator==(const Candidate&) const = default;
    };

    struct CodeResourceManifest {
        std::string url;
        std::string resolvedURL;
        std::optional<std::string> data;  // the whole file; absent when it could not be read
        bool isDataless = false;
        bool operator==(const CodeResourceManifest&) const = default;
    };

    enum class ExclusionReason {
        localizationDirectory,
        filenameExtension,
        knownNonExecutable,
        nonRegularOrNonExecutable,
        symbolicLink,
        resourceSealed,
        duplicatePath,
        nonPlistManifest,
    };

    struct Exclusion {
        std::string path;
        ExclusionReason reason = ExclusionReason::localizationDirectory;
        bool operator==(const Exclusion&) const = default;
    };

    enum class IssueReason {
        invalidRoot,
        outsideRoot,
        missingMetadata,
        dataless,
        unavailableBinary,
        invalidMainBinary,
        unsupportedMainArchitecture,
        manifestUnavailable,
        manifestTooLarge,
        unsafeManifestEntry,
        invalidBinary,
        incompatibleArchitecture,
        estimateOverflow,
    };

    // Both the incomplete-making issues and the rejections of an assessment.
    struct Issue {
        std::string path;
        IssueReason reason = IssueReason::invalidRoot;
        bool operator==(const Issue&) const = default;
    };

    struct FileMeasurement {
        std::string path;
        std::int64_t logicalAlternativeSliceBytes = 0;
        bool operator==(const FileMeasurement&) const = default;
    };

    enum class Status { measured, incomplete, applicationRejected };

    struct Assessment {
        Status status = Status::incomplete;
        std::optional<Architecture> selectedArchitecture;  // the architecture to keep
        std::int64_t logicalAlternativeSliceBytes = 0;     // non-zero only when measured
        std::int64_t assessedBytesBeforeRejection = 0;     // the total as counted, whatever the status
        std::vector<FileMeasurement> files;
        std::vector<Exclusion> exclusions;
        std::vector<Issue> issues;      // why incomplete
        std::vector<Issue> rejections;  // why rejected
        // Always true: eligibility (UniversalThinningEligibility) remains the caller's duty.
        bool requiresExternalEligibilityChecks = true;

        bool operator==(const Assessment&) const = default;
    };

    static Assessment assess(const std::string& root, const Binary& mainBinary, const std::vector<Candidate>& candidates,
                             const std::vector<CodeResourceManifest>& manifests, ExecutionContext executionContext);

    // The manifests' part of `assess` on its own (their records and the sealed paths), for a
    // caller that assesses the same manifests more than once: parsing a large seal costs more
    // than everything else an assessment does.
    struct SealedResources {
        std::vector<Issue> issues;
        std::vector<Exclusion> exclusions;
        std::unordered_set<std::string> paths;
    };
    static SealedResources sealedResources(const std::string& root, const std::vector<CodeResourceManifest>& manifests);
    // `assess` with the manifests' part already done for the same root.
    static Assessment assessSealed(const std::string& root, const Binary& mainBinary, const std::vector<Candidate>& candidates,
                             const SealedResources& sealed, ExecutionContext executionContext);

    // ---- The helpers of `assess`, public for the reader's callers and tests ----

    struct Slice {
        Architecture architecture;
        std::uint64_t size = 0;
        bool operator==(const Slice&) const = default;
    };
    struct Parsed {
        bool isUniversal = false;
        std::vector<Slice> slices;  // header order
        bool operator==(const Parsed&) const = default;
    };

    // A thin Mach-O (one slice of the file's size) or a universal file whose header passes the
    // strict assessment; nullopt for anything else.
    static std::optional<Parsed> parse(const Binary& binary);
    // Thin: its one architecture. Universal: arm64 (plain subtype) for Apple silicon, else
    // x86_64 (plain subtype); x86_64 only for Intel; none when unknown.
    static std::optional<Architecture> selectArchitecture(const Parsed& parsed, ExecutionContext context);
    // UniversalBundleExecutables::isContained.
    static bool contained(std::string_view url, std::string_view root);
};

std::string_view toString(UniversalCodeInventory::ExecutionContext context) noexcept;
std::string_view toString(UniversalCodeInventory::ExclusionReason reason) noexcept;
std::string_view toString(UniversalCodeInventory::IssueReason reason) noexcept;
std::string_view toString(UniversalCodeInventory::Status status) noexcept;

}  // namespace corvane
