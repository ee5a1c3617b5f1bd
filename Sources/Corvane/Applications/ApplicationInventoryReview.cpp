// The applications review: scope, families and footprints.
//
// The two location expressions are ICU regular expressions (the engine of the platform's own
// regex class), compiled case-insensitive and searched anywhere in a path's Mac spelling. The
// footprint observes every path once (standardized), then counts the smallest size of each
// observed path that no counted ancestor already covers, walking paths shallowest first.
#include "Corvane/Applications/ApplicationInventoryReview.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/RawValueTable.h"

namespace corvane {

namespace {

using Review = ApplicationInventoryReview;

constexpr std::array<std::string_view, 2> kReviewScopeNames{"userApplications", "allDetected"};

// Compiles case-insensitively and returns null on any ICU failure. Callers read null as "no
// pattern": a null location keeps only launcher-suffix paths, and a null virtual-machine
// expression drops every application in the filtered scope.
std::unique_ptr<icu::RegexPattern> compiledReviewPattern(const std::string& pattern) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) return nullptr;
    return compiled;
}

// Uses find, so a match anywhere in the text counts, not only a whole-string match. Any ICU error,
// or a matcher that could not be made, answers false, the same as no match.
bool reviewPatternFinds(const icu::RegexPattern& pattern, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

// Compiled once per process; null when compiling failed.
const icu::RegexPattern* virtualMachineOrBackupExpression() {
    // A function-local static, so the pattern is compiled once even when first reached from
    // several threads. The result, null or not, is kept for the process's lifetime.
    static const std::unique_ptr<icu::RegexPattern> expression =
        compiledReviewPattern(R"(.+(\.pvm).*|.+(\.vmwarevm).*|.+(\.backupdb).*)");
    return expression.get();
}

// What every report of one standardized path adds up to. values holds the distinct non-negative
// sizes, sawUnknown is set when any report had no size or a negative one, and partial is set when
// any report was partial.
struct Observation {
    std::set<std::int64_t> values;
    bool sawUnknown = false;
    bool partial = false;
};

// Counts non-empty components, so "/a//b/" gives 2 and "/" gives 0. The footprint sorts paths by
// this depth so ancestors come before their descendants.
std::size_t reviewComponentCount(const std::string& path) {
    std::size_t count = 0;
    bool inComponent = false;
    for (const char c : path) {
        if (c == '/') {
            inComponent = false;
        } else if (!inComponent) {
            inComponent = true;
            ++count;
        }
    }
    return count;
}

}  // namespace

std::string_view toString(ApplicationInventoryReview::Scope scope) noexcept {
    return rawValues::rawValue(kReviewScopeNames, scope);
}

std::optional<ApplicationInventoryReview::Scope> inventoryReviewScopeFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<ApplicationInventoryReview::Scope>(kReviewScopeNames, raw);
}

// Distinct installation names in ascending order; installations sharing a name yield it once.
std::vector<std::string> ApplicationInventoryReview::ApplicationFamily::names() const {
    std::set<std::string> distinct;
    for (const auto& installation : installations) distinct.insert(installation.name);
    return {distinct.begin(), distinct.end()};
}

// Every regex metacharacter in the home Library path is backslash-escaped, so "/Users/a.b/Library"
// matches its dot literally rather than any character.
std::string ApplicationInventoryReview::locationPattern(std::string_view macHomeDirectory) {
    const std::string library = PathUtilities::appendingPathComponent(macHomeDirectory, "Library");
    std::string escaped;
    for (const char c : library) {
        if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    // A path this pattern finds is excluded from the user scope. Most alternatives are anchored at
    // the start, /opt spares the Homebrew Caskroom, and /System spares paths containing
    // Finder.app. ".app/" followed by more text marks a bundle nested inside another, and the last
    // alternative catches an .app under a dotted folder whose suffix is neither
    // digits-then-letters nor "localized".
    return R"(^(/net)|^(/tmp)|^(/var)|^(/cores)|^(/private)|^(/opt(?!/homebrew-cask/Caskroom))|^(/dev)|^(/sbin)|^(/bin)|^(/etc)|^(/usr)|^()" +
           escaped +
           R"()|^(/Library)|^(/System)(?!.*Finder\.app)|^(/Developer)|^(/Applications/Developer Tools)|^(/Volumes)|.+(\.app/).+|.+(\.pvm).*|.+(\.vmwarevm).*|.+/(.*\.)(?![0-9]+[a-zA-Z]*)(?!localized).+/.+\.app)";
}

// allDetected keeps every item; every other scope filters. Survivors are grouped into families
// keyed "bundle:" plus the identifier, or "path:" plus the path when the identifier is absent or
// empty.
std::vector<ApplicationInventoryReview::ApplicationFamily> ApplicationInventoryReview::scope(
    Scope scope, const std::vector<ApplicationItem>& applications, const std::string& homeDirectory,
    const MacRoot& root) {
    std::vector<const ApplicationItem*> candidates;
    if (scope == Scope::allDetected) {
        for (const auto& application : applications) candidates.push_back(&application);
    } else {
        std::unique_ptr<icu::RegexPattern> location;
        // The location pattern depends on the home directory, so it is compiled on each call; it
        // stays null when the home has no Mac path.
        if (const auto macHome = root.macPath(homeDirectory)) location = compiledReviewPattern(locationPattern(*macHome));
        const icu::RegexPattern* virtualMachines = virtualMachineOrBackupExpression();
        for (const auto& application : applications) {
            // Relative paths and paths outside the Mac have no Mac spelling.
            const std::optional<std::string> macPath = root.macPath(application.path);
            // Without a Mac path the raw path is still tested against the virtual-machine
            // expression.
            const std::string spelling = macPath.value_or(application.path);
            if (virtualMachines == nullptr || reviewPatternFinds(*virtualMachines, spelling)) continue;
            // Kept when the path has a Mac spelling, the location pattern exists and does not find
            // it. A path ending in launcherPathSuffix is kept even when the location pattern
            // rejects it.
            const bool located = macPath && location && !reviewPatternFinds(*location, *macPath);
            if (!located && !(macPath && macPath->ends_with(launcherPathSuffix))) continue;
            // Generated launchers are dropped by identifier prefix even when their location
            // qualified.
            if (application.bundleIdentifier &&
                std::any_of(generatedLauncherPrefixes.begin(), generatedLauncherPrefixes.end(),
                            [&](std::string_view prefix) { return application.bundleIdentifier->starts_with(prefix); })) {
                continue;
            }
            candidates.push_back(&application);
        }
    }

    // The map orders families by key, so all "bundle:" families precede "path:" ones. Members keep
    // candidate order.
    std::map<std::string, std::vector<const ApplicationItem*>> groups;  // ordered by key
    for (const ApplicationItem* application : candidates) {
        const bool hasIdentifier = application->bundleIdentifier && !application->bundleIdentifier->empty();
        groups[hasIdentifier ? "bundle:" + *application->bundleIdentifier : "path:" + application->path].push_back(
            application);
    }
    std::vector<ApplicationFamily> families;
    families.reserve(groups.size());
    for (auto& [key, members] : groups) {
        ApplicationFamily family;
        family.id = key;
        // In a bundle group every member carries the same non-empty identifier. A path group's
        // identifier is absent or empty, so the family gets none.
        const auto& first = members.front()->bundleIdentifier;
        if (first && !first->empty()) family.bundleIdentifier = first;
        for (const ApplicationItem* member : members) family.installations.push_back(*member);
        // Stable, so installations sharing a path keep their candidate order.
        std::stable_sort(family.installations.begin(), family.installations.end(),
                         [](const ApplicationItem& a, const ApplicationItem& b) { return a.path < b.path; });
        family.footprint = footprint(family.installations);
        families.push_back(std::move(family));
    }
    return families;
}

ApplicationInventoryReview::Snapshot ApplicationInventoryReview::snapshot(Scope scope,
                                                                          const std::vector<ApplicationItem>& applications,
                                                                          const std::string& homeDirectory,
                                                                          const MacRoot& root) {
    Snapshot snapshot;
    snapshot.families = ApplicationInventoryReview::scope(scope, applications, homeDirectory, root);
    // Largest known footprint first; ties go by id. Ids are distinct map keys, so the order is
    // total.
    std::stable_sort(snapshot.families.begin(), snapshot.families.end(),
                     [](const ApplicationFamily& a, const ApplicationFamily& b) {
                         if (a.footprint.knownBytes != b.footprint.knownBytes) {
                             return a.footprint.knownBytes > b.footprint.knownBytes;
                         }
                         return a.id < b.id;
                     });
    // Computed over all installations at once, so a path shared by two families is counted once
    // here. The total can therefore be less than the sum of the family footprints.
    snapshot.footprint = footprint(snapshot.families);
    // Counts installations, duplicates at one path included.
    for (const auto& family : snapshot.families) snapshot.installationCount += static_cast<int>(family.installations.size());
    return snapshot;
}

ApplicationInventoryReview::Footprint ApplicationInventoryReview::footprint(const std::vector<ApplicationFamily>& families) {
    std::vector<ApplicationItem> all;
    for (const auto& family : families) all.insert(all.end(), family.installations.begin(), family.installations.end());
    return footprint(all);
}

ApplicationInventoryReview::Footprint ApplicationInventoryReview::footprint(const std::vector<ApplicationItem>& applications) {
    std::map<std::string, Observation> observations;
    bool incomplete = false;
    bool overflow = false;
    const auto observe = [&](const std::string& path, std::optional<std::int64_t> size, bool partial) {
        // Keyed by the standardized path, so differing spellings of one location merge into one
        // observation.
        Observation& observation = observations[PathUtilities::standardizedPath(path)];
        if (!size || *size < 0) observation.sawUnknown = true;
        else observation.values.insert(*size);
        observation.partial = observation.partial || partial;
    };
    for (const auto& application : applications) {
        const bool absolute = application.path.starts_with('/');
        // Without storage only the bundle's own size is known. A relative path cannot be placed in
        // the tree, so it only marks the result incomplete.
        if (!application.storage) {
            if (!absolute) incomplete = true;
            else observe(application.path, application.size, false);
            continue;
        }
        const auto& storage = *application.storage;
        if (storage.arithmeticOverflow) overflow = true;
        if (absolute) {
            observe(application.path, storage.bundleBytes, storage.bundleIsPartial);
            const bool componentsKnown =
                std::all_of(storage.components.begin(), storage.components.end(),
                            [](const auto& component) { return component.knownBytes && !component.isPartial; });
            // The measurement is incomplete when the bundle size is missing or partial, any claim
            // was rejected, arithmetic overflowed, or any component lacks a full size.
            if (!storage.bundleBytes || storage.bundleIsPartial || storage.rejectedClaimCount >= 1 ||
                storage.arithmeticOverflow || !componentsKnown) {
                incomplete = true;
            }
        } else {
            incomplete = true;
        }
        for (const auto& component : storage.components) {
            // Components whose association is not confirmed add nothing, not even incompleteness.
            if (component.association != ApplicationItem::Storage::Association::confirmed) continue;
            if (!component.path.starts_with('/')) {
                incomplete = true;
                continue;
            }
            observe(component.path, component.knownBytes, component.isPartial);
        }
    }

    Footprint result;
    bool sawUnknown = false;
    std::vector<const std::pair<const std::string, Observation>*> ordered;
    for (const auto& entry : observations) {
        const Observation& observation = entry.second;
        // A path with no known size is counted unknown. A path is counted partial only when it has
        // some size.
        if (observation.values.empty()) ++result.unknownPathCount;
        else if (observation.partial) ++result.partialPathCount;
        // Two distinct sizes for the same path, for example 20 and 25, count as conflicting.
        if (observation.values.size() >= 2) result.hasConflictingMeasurements = true;
        if (observation.sawUnknown) sawUnknown = true;
        ordered.push_back(&entry);
    }
    // Shallowest first, then by name, so every counted ancestor is seen before its descendants.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        const std::size_t depthA = reviewComponentCount(a->first);
        const std::size_t depthB = reviewComponentCount(b->first);
        if (depthA != depthB) return depthA < depthB;
        return a->first < b->first;
    });
    std::vector<std::string> counted;
    for (const auto* entry : ordered) {
        // Named references, not a structured binding: lambdas may capture them in C++20 with
        // every compiler (clang accepts a captured binding only from version 16).
        const auto& path = entry->first;
        const auto& observation = entry->second;
        if (observation.values.empty()) continue;
        result.hasKnownMeasurement = true;
        // The '/' check after the prefix keeps "/Apps/Foo" from covering "/Apps/Foobar", and the
        // root "/" covers everything. For example, "/Applications/A.app" at 100 and
        // "/Applications/A.app/Contents/x" at 30 count 100, not 130.
        const bool inside = std::any_of(counted.begin(), counted.end(), [&](const std::string& ancestor) {
            return ancestor == "/" || path == ancestor || (path.starts_with(ancestor) && path[ancestor.size()] == '/');
        });
        if (inside) continue;
        counted.push_back(path);
        std::int64_t sum = 0;
        // Adds the smallest observed size of the path (the set's first element). On overflow the
        // total saturates at the int64 maximum and the overflow flag is set.
        if (__builtin_add_overflow(result.knownBytes, *observation.values.begin(), &sum)) {
            result.knownBytes = std::numeric_limits<std::int64_t>::max();
            overflow = true;
        } else {
            result.knownBytes = sum;
        }
    }
    result.arithmeticOverflow = overflow;
    // Any incompleteness, overflow, partial or unknown path, conflict, or unknown report marks the
    // whole footprint partial.
    result.isPartial = incomplete || overflow || result.partialPathCount > 0 || result.unknownPathCount > 0 ||
                       result.hasConflictingMeasurements || sawUnknown;
    return result;
}

}  // namespace corvane
