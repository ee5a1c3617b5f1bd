#pragma once
// Which Library folders and files belong to which application, with how much certainty, so
// that no byte is counted twice. Three pure stages:
//   suggestedClaims  one application's candidate locations, each with its evidence and the
//                    folder it must stay strictly inside;
//   plan             claims checked (unsafe ones rejected with a reason), canonicalized, merged
//                    into regions headed by their outermost location, each region attributed
//                    to one application, shared, or unattributed;
//   account          one measurement per region summed per attribution and per application,
//                    saturating instead of overflowing.
// A type without instances; every operation is static, keeps no state and never throws.
// "URLs" are host paths (an absolute path is a file URL). Callable from any thread; `plan`
// reads the file system only through its canonicalize function.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

struct ApplicationStorageAttribution {
    // The first three are strong evidence, the last two weak.
    enum class Evidence { applicationBundle, exactBundleIdentifier, declaredSharedContainer, exactApplicationName, heuristic };
    enum class RejectionReason { emptyApplicationIdentity, notAFileURL, invalidBundlePath, missingDataScope, outsideDataScope };
    enum class Content { bundle, associatedData, mixed };

    struct Claim {
        std::string applicationID;  // the application scan uses the bundle's path
        std::string url;
        Evidence evidence = Evidence::heuristic;
        std::optional<std::string> allowedDataRoot;  // the location must lie strictly inside it

        auto operator<=>(const Claim&) const = default;
        bool operator==(const Claim&) const = default;
    };

    struct RejectedClaim {
        Claim claim;  // as it was given
        RejectionReason reason = RejectionReason::emptyApplicationIdentity;
        bool operator==(const RejectedClaim&) const = default;
    };

    struct Exclusive {
        std::string applicationID;
        bool operator==(const Exclusive&) const = default;
    };
    struct Shared {
        std::set<std::string> applicationIDs;
        bool operator==(const Shared&) const = default;
    };
    struct Unattributed {
        std::set<std::string> knownApplicationIDs;      // identities with strong evidence
        std::set<std::string> candidateApplicationIDs;  // identities with weak evidence only
        bool operator==(const Unattributed&) const = default;
    };
    using Attribution = std::variant<Exclusive, Shared, Unattributed>;

    struct Region {
        std::string url;
        Attribution attribution;
        Content content = Content::associatedData;
        std::set<Claim> claims;  // the accepted claims merged into it (canonicalized)
        bool operator==(const Region&) const = default;
    };

    struct Plan {
        std::vector<Region> regions;
        std::vector<RejectedClaim> rejectedClaims;  // in input order

        // The regions' URLs in region order.
        std::vector<std::string> measurementRoots() const;
        bool operator==(const Plan&) const = default;
    };

    struct AllocatedBytes {
        std::int64_t bytes = 0;
        bool operator==(const AllocatedBytes&) const = default;
    };
    // Bytes known, but some content below could not be read.
    struct Partial {
        std::int64_t knownAllocatedBytes = 0;
        bool operator==(const Partial&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    using Measurement = std::variant<AllocatedBytes, Partial, Unavailable>;

    struct ApplicationUsage {
        std::int64_t bundleBytes = 0;
        std::int64_t associatedDataBytes = 0;
        std::int64_t mixedBytes = 0;
        std::int64_t relevantSharedBytes = 0;
        std::int64_t relevantUnattributedBytes = 0;
        int unknownRegionCount = 0;
        int partialRegionCount = 0;
        bool operator==(const ApplicationUsage&) const = default;
    };

    struct Accounting {
        std::map<std::string, ApplicationUsage> applications;
        std::int64_t exclusiveBytes = 0;
        std::int64_t sharedBytes = 0;
        std::int64_t unattributedBytes = 0;
        std::int64_t knownAllocatedPathBytes = 0;
        int unknownRegionCount = 0;
        int partialRegionCount = 0;
        std::vector<std::string> invalidMeasurementRoots;  // regions measured with negative bytes
        bool arithmeticOverflow = false;
        bool operator==(const Accounting&) const = default;
    };

    using Canonicalize = std::function<std::string(const std::string&)>;

    // The bundle claim, then (when the identifier is a safe path component) the nine
    // exact-identifier locations, then (when the display name is safe) the three name locations,
    // then each safe declared group's folder in "Group Containers", groups ascending.
    static std::vector<Claim> suggestedClaims(const std::string& applicationID, const std::string& bundleURL,
                                              const std::optional<std::string>& bundleIdentifier,
                                              const std::string& displayName, const std::string& home,
                                              const std::set<std::string>& declaredApplicationGroups);

    // `canonicalize` empty: the canonical form of the application engines (ApplicationPaths::canonical).
    static Plan plan(const std::vector<Claim>& claims, const Canonicalize& canonicalize = {});

    // Measurements are keyed by region path; a missing one counts as unavailable.
    static Accounting account(const Plan& plan, const std::map<std::string, Measurement>& measurements);

    // Usable as one path component: not blank, not "." or "..", no "/" and no NUL.
    static bool safeComponent(std::string_view text);
    static bool isStrong(Evidence evidence) noexcept;
    // The identities a region's attribution names (exclusive one, shared set, or known ∪ candidates).
    static std::set<std::string> identities(const Attribution& attribution);
};

std::string_view toString(ApplicationStorageAttribution::Evidence evidence) noexcept;
std::string_view toString(ApplicationStorageAttribution::RejectionReason reason) noexcept;
std::string_view toString(ApplicationStorageAttribution::Content content) noexcept;

}  // namespace corvane
