// Storage attribution: claims → plan → accounting.
//
// Invariants: a claim is accepted only when its canonical location lies strictly inside its
// canonical allowed root (or is an application bundle), so no claim reaches outside the Library
// folder it was made for, however the names or links are spelled; regions never nest (a claim
// joins the outermost region containing it), so a byte is attributed once; every sum saturates
// and records that it did.
#include "Corvane/Applications/ApplicationStorageAttribution.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/RawValueTable.h"


namespace corvane {

namespace {

using Attribution = ApplicationStorageAttribution;

// Raw names listed in the same order as the enumerators of Evidence are declared; the two
// following tables do the same for RejectionReason and Content.
constexpr std::array<std::string_view, 5> kEvidenceNames{"applicationBundle", "exactBundleIdentifier",
                                                         "declaredSharedContainer", "exactApplicationName",
                                                         "heuristic"};
constexpr std::array<std::string_view, 5> kAttributionRejectionNames{
    "emptyApplicationIdentity", "notAFileURL", "invalidBundlePath", "missingDataScope", "outsideDataScope"};
constexpr std::array<std::string_view, 3> kContentNames{"bundle", "associatedData", "mixed"};

// The nine exact-identifier locations: folder under Library, suffix after the identifier.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kIdentifierLocations{{
    {"Application Support", ""},
    {"Caches", ""},
    {"Logs", ""},
    {"HTTPStorages", ""},
    {"WebKit", ""},
    {"Containers", ""},
    {"Preferences", ".plist"},
    {"Saved Application State", ".savedState"},
    {"Cookies", ".binarycookies"},
}};
// The display name is tried only in these three Library folders, with no suffix, while the
// identifier is tried in all nine above.
constexpr std::array<std::string_view, 3> kNameLocations{"Application Support", "Caches", "Logs"};

bool isAttributionBlank(std::string_view text) {
    // Blank means every byte is a space or one of tab, line feed, vertical tab, form feed and
    // carriage return; an empty text is blank too, since all_of holds on an empty range.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// True when `prefix` equals the first components of `path`; equal lists count, so callers that
// need strict containment must also compare sizes.
bool hasComponentPrefix(const std::vector<std::string>& prefix, const std::vector<std::string>& path) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Why the claim cannot be accepted, or the claim with its canonical location and root.
std::variant<Attribution::Claim, Attribution::RejectionReason> checkedClaim(
    const Attribution::Claim& claim, const Attribution::Canonicalize& canonicalize) {
    using Reason = Attribution::RejectionReason;
    // The order of checks fixes which single reason a claim gets: an empty identity wins over a
    // bad URL, and both are checked before the bundle or scope rules.
    if (claim.applicationID.empty()) return Reason::emptyApplicationIdentity;
    if (!ApplicationPaths::isFileURL(claim.url)) return Reason::notAFileURL;
    Attribution::Claim accepted = claim;
    // The location is checked again after canonicalizing, because the canonical form decides
    // containment, not the spelling the caller gave.
    accepted.url = canonicalize(claim.url);
    if (!ApplicationPaths::isFileURL(accepted.url)) return Reason::notAFileURL;
    // Only a file-URL root is canonicalized; any other root stays as given, and the check below
    // rejects it as missingDataScope.
    if (claim.allowedDataRoot && ApplicationPaths::isFileURL(*claim.allowedDataRoot)) {
        accepted.allowedDataRoot = canonicalize(*claim.allowedDataRoot);
    }
    // A bundle claim needs no data scope; its canonical path only has to end in ".app", so a link
    // that resolves to some other kind of path is rejected as invalidBundlePath.
    if (claim.evidence == Attribution::Evidence::applicationBundle) {
        if (lowercasePathExtension(accepted.url) != "app") return Reason::invalidBundlePath;
        return accepted;
    }
    if (!claim.allowedDataRoot || !ApplicationPaths::isFileURL(*claim.allowedDataRoot) ||
        !ApplicationPaths::isFileURL(*accepted.allowedDataRoot)) {
        return Reason::missingDataScope;
    }
    const auto root = ApplicationPaths::components(*accepted.allowedDataRoot);
    const auto location = ApplicationPaths::components(accepted.url);
    // Strictly inside: root [/, Users, u, Library, Caches] accepts location [..., Caches, com.x],
    // but rejects the root itself (equal size) and any sibling folder as outsideDataScope.
    if (root.size() >= location.size() || !hasComponentPrefix(root, location)) return Reason::outsideDataScope;
    return accepted;
}

// Decides whose a region is from all the claims merged into it, working on identities rather than
// on claims.
Attribution::Attribution attributionOf(const std::set<Attribution::Claim>& claims) {
    std::set<std::string> all;
    std::set<std::string> strong;
    std::set<std::string> weak;
    bool declaredShared = false;
    for (const auto& claim : claims) {
        all.insert(claim.applicationID);
        (Attribution::isStrong(claim.evidence) ? strong : weak).insert(claim.applicationID);
        if (claim.evidence == Attribution::Evidence::declaredSharedContainer) declaredShared = true;
    }
    std::set<std::string> weakOnly;
    // Weak-only identities are those named only by exactApplicationName or heuristic claims; an
    // identity with a strong claim anywhere in the region is not among them.
    std::set_difference(weak.begin(), weak.end(), strong.begin(), strong.end(), std::inserter(weakOnly, weakOnly.end()));
    // Any weak-only identity leaves the region unattributed. Example: A by bundle identifier and B
    // by name gives Unattributed{known {A}, candidates {B}}.
    if (!weakOnly.empty()) return Attribution::Unattributed{std::move(strong), std::move(weakOnly)};
    // A declared group container is shared even with a single identity; otherwise two or more
    // strongly evidenced identities make the region shared, and exactly one makes it exclusive.
    if (declaredShared || all.size() >= 2) return Attribution::Shared{std::move(all)};
    if (all.empty()) return Attribution::Unattributed{};
    return Attribution::Exclusive{*all.begin()};
}

// Bundle when every claim is a bundle claim, associatedData when none is, mixed when a bundle and
// data were merged into one region.
Attribution::Content contentOf(const std::set<Attribution::Claim>& claims) {
    const auto isBundle = [](const Attribution::Claim& claim) {
        return claim.evidence == Attribution::Evidence::applicationBundle;
    };
    const bool anyBundle = std::any_of(claims.begin(), claims.end(), isBundle);
    if (!anyBundle) return Attribution::Content::associatedData;
    return std::all_of(claims.begin(), claims.end(), isBundle) ? Attribution::Content::bundle
                                                                 : Attribution::Content::mixed;
}

}  // namespace

std::string_view toString(ApplicationStorageAttribution::Evidence evidence) noexcept {
    return rawValues::rawValue(kEvidenceNames, evidence);
}
std::string_view toString(ApplicationStorageAttribution::RejectionReason reason) noexcept {
    return rawValues::rawValue(kAttributionRejectionNames, reason);
}
std::string_view toString(ApplicationStorageAttribution::Content content) noexcept {
    return rawValues::rawValue(kContentNames, content);
}

// Example: "com.example.App" passes; "", "  ", "..", "a/b" and any text containing NUL fail, so an
// appended component can never climb out of or split its folder.
bool ApplicationStorageAttribution::safeComponent(std::string_view text) {
    if (isAttributionBlank(text) || text == "." || text == "..") return false;
    return text.find('/') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

bool ApplicationStorageAttribution::isStrong(Evidence evidence) noexcept {
    return evidence == Evidence::applicationBundle || evidence == Evidence::exactBundleIdentifier ||
           evidence == Evidence::declaredSharedContainer;
}

// For an unattributed region both the strong and the weak-only identities are returned, so account
// charges the region to each of them.
std::set<std::string> ApplicationStorageAttribution::identities(const Attribution& attribution) {
    if (const auto* exclusive = std::get_if<Exclusive>(&attribution)) return {exclusive->applicationID};
    if (const auto* shared = std::get_if<Shared>(&attribution)) return shared->applicationIDs;
    const auto& unattributed = std::get<Unattributed>(attribution);
    std::set<std::string> all = unattributed.knownApplicationIDs;
    all.insert(unattributed.candidateApplicationIDs.begin(), unattributed.candidateApplicationIDs.end());
    return all;
}

// Regions hold distinct URLs, because a second claim at an existing region's path joins it, so
// each root appears once.
std::vector<std::string> ApplicationStorageAttribution::Plan::measurementRoots() const {
    std::vector<std::string> roots;
    roots.reserve(regions.size());
    for (const auto& region : regions) roots.push_back(region.url);
    return roots;
}

std::vector<ApplicationStorageAttribution::Claim> ApplicationStorageAttribution::suggestedClaims(
    const std::string& applicationID, const std::string& bundleURL, const std::optional<std::string>& bundleIdentifier,
    const std::string& displayName, const std::string& home, const std::set<std::string>& declaredApplicationGroups) {
    // Every data claim's allowed root is a folder of home/Library, such as home/Library/Caches, so
    // the checks in plan confine it to that folder.
    const std::string library = ApplicationPaths::appending(home, "Library");
    // The bundle claim carries no allowed root; checkedClaim accepts it on its ".app" extension
    // alone.
    std::vector<Claim> claims{{applicationID, bundleURL, Evidence::applicationBundle, std::nullopt}};
    const auto inside = [&](std::string_view folder, const std::string& entry, Evidence evidence) {
        const std::string root = ApplicationPaths::appending(library, folder);
        claims.push_back({applicationID, ApplicationPaths::appending(root, entry), evidence, root});
    };
    // An unsafe identifier drops all nine identifier claims. Example: "com.example.App" gives
    // Library/Preferences/com.example.App.plist and Library/Caches/com.example.App.
    if (bundleIdentifier && safeComponent(*bundleIdentifier)) {
        for (const auto& [folder, suffix] : kIdentifierLocations) {
            inside(folder, *bundleIdentifier + std::string(suffix), Evidence::exactBundleIdentifier);
        }
    }
    if (safeComponent(displayName)) {
        for (const auto folder : kNameLocations) inside(folder, displayName, Evidence::exactApplicationName);
    }
    for (const auto& group : declaredApplicationGroups) {  // a std::set: ascending
        if (safeComponent(group)) inside("Group Containers", group, Evidence::declaredSharedContainer);
    }
    return claims;
}

ApplicationStorageAttribution::Plan ApplicationStorageAttribution::plan(const std::vector<Claim>& claims,
                                                                        const Canonicalize& canonicalize) {
    // The allowed roots repeat for every application: each distinct path is resolved once.
    std::map<std::string, std::string> resolved;
    // Without a caller's function, canonical paths are memoized in `resolved` for this call only,
    // so a root shared by many claims is resolved once.
    const Canonicalize canonical = canonicalize ? canonicalize : Canonicalize([&resolved](const std::string& url) {
        auto [found, inserted] = resolved.try_emplace(url);
        if (inserted) found->second = ApplicationPaths::canonical(url);
        return found->second;
    });
    Plan result;
    std::vector<Claim> accepted;
    for (const auto& claim : claims) {
        auto checked = checkedClaim(claim, canonical);
        if (const auto* reason = std::get_if<RejectionReason>(&checked)) {
            // A rejected claim is stored exactly as it was given, not in canonical form, in input
            // order.
            result.rejectedClaims.push_back({claim, *reason});
        } else {
            accepted.push_back(std::move(std::get<Claim>(checked)));
        }
    }

    struct Keyed {
        std::size_t depth;
        Claim claim;
        std::vector<std::string> components;
    };
    std::vector<Keyed> sorted;
    // Sorting by Claim's own ordering first lets unique drop exact duplicates, so the same claim
    // given twice lands in its region once.
    std::sort(accepted.begin(), accepted.end());
    accepted.erase(std::unique(accepted.begin(), accepted.end()), accepted.end());
    for (auto& claim : accepted) {
        auto components = ApplicationPaths::components(claim.url);
        sorted.push_back({components.size(), std::move(claim), std::move(components)});
    }
    // Shallower paths come first, so an outer folder always founds its group before any path below
    // it is placed; this is what keeps regions from nesting.
    std::sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
        if (a.depth != b.depth) return a.depth < b.depth;
        if (a.claim.url != b.claim.url) return a.claim.url < b.claim.url;
        if (a.claim.applicationID != b.claim.applicationID) return a.claim.applicationID < b.claim.applicationID;
        // The last tie-break orders by the evidence's name text, not by enum order, keeping the
        // sort deterministic for claims differing only in evidence.
        return toString(a.claim.evidence) < toString(b.claim.evidence);
    });

    struct Group {
        std::string url;
        std::vector<std::string> components;
        std::set<Claim> claims;
    };
    std::vector<Group> groups;
    for (auto& keyed : sorted) {
        // A claim joins the first group whose path is a prefix of its own, equal paths included.
        // Example: Containers/com.x founds a group, and Containers/com.x/Data then joins it.
        const auto found = std::find_if(groups.begin(), groups.end(), [&](const Group& group) {
            return hasComponentPrefix(group.components, keyed.components);
        });
        if (found != groups.end()) {
            found->claims.insert(std::move(keyed.claim));
        } else {
            // A claim inside no earlier group founds a new one, and its canonical URL becomes the
            // region's URL.
            Group group{keyed.claim.url, std::move(keyed.components), {}};
            group.claims.insert(std::move(keyed.claim));
            groups.push_back(std::move(group));
        }
    }
    for (auto& group : groups) {
        Region region;
        region.url = std::move(group.url);
        region.attribution = attributionOf(group.claims);
        region.content = contentOf(group.claims);
        region.claims = std::move(group.claims);
        result.regions.push_back(std::move(region));
    }
    return result;
}

ApplicationStorageAttribution::Accounting ApplicationStorageAttribution::account(
    const Plan& plan, const std::map<std::string, Measurement>& measurements) {
    Accounting accounting;
    // Sums saturate at the largest int64 and set arithmeticOverflow; only non-negative values are
    // added, so totals can only grow.
    const auto add = [&](std::int64_t& total, std::int64_t bytes) {
        std::int64_t sum = 0;
        if (__builtin_add_overflow(total, bytes, &sum)) {
            total = std::numeric_limits<std::int64_t>::max();
            accounting.arithmeticOverflow = true;
        } else {
            total = sum;
        }
    };
    for (const auto& region : plan.regions) {
        std::optional<std::int64_t> known;
        bool partial = false;
        const auto measured = measurements.find(region.url);
        if (measured != measurements.end()) {
            if (const auto* allocated = std::get_if<AllocatedBytes>(&measured->second)) {
                // A negative measurement is recorded as invalid and then treated like a missing or
                // unavailable one: the region counts as unknown.
                if (allocated->bytes >= 0) known = allocated->bytes;
                else accounting.invalidMeasurementRoots.push_back(region.url);
            } else if (const auto* partly = std::get_if<Partial>(&measured->second)) {
                if (partly->knownAllocatedBytes >= 0) {
                    known = partly->knownAllocatedBytes;
                    partial = true;
                } else {
                    accounting.invalidMeasurementRoots.push_back(region.url);
                }
            }
        }
        if (!known) ++accounting.unknownRegionCount;
        if (partial) ++accounting.partialRegionCount;

        // Every named identity gets a usage entry, even when the region is unknown, where only its
        // unknownRegionCount grows.
        for (const auto& identity : identities(region.attribution)) {
            ApplicationUsage& usage = accounting.applications[identity];
            if (!known) {
                ++usage.unknownRegionCount;
                continue;
            }
            if (partial) ++usage.partialRegionCount;
            // Only an exclusive region's bytes are split by content into bundle, associated data
            // or mixed for its single application.
            if (std::holds_alternative<Exclusive>(region.attribution)) {
                switch (region.content) {
                    case Content::bundle: add(usage.bundleBytes, *known); break;
                    case Content::associatedData: add(usage.associatedDataBytes, *known); break;
                    case Content::mixed: add(usage.mixedBytes, *known); break;
                }
            } else if (std::holds_alternative<Shared>(region.attribution)) {
                // Each identity of a shared or unattributed region is charged the full size.
                // Example: a 100-byte region shared by A and B adds 100 to both, while sharedBytes
                // grows by 100 only once.
                add(usage.relevantSharedBytes, *known);
            } else {
                add(usage.relevantUnattributedBytes, *known);
            }
        }
        if (known) {
            // The region totals count each known region once, so knownAllocatedPathBytes equals
            // exclusive plus shared plus unattributed unless a sum saturated.
            add(accounting.knownAllocatedPathBytes, *known);
            if (std::holds_alternative<Exclusive>(region.attribution)) add(accounting.exclusiveBytes, *known);
            else if (std::holds_alternative<Shared>(region.attribution)) add(accounting.sharedBytes, *known);
            else add(accounting.unattributedBytes, *known);
        }
    }
    return accounting;
}

}  // namespace corvane
