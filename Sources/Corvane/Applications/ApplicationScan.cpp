// The application scan.
//
// Data flow: bundle URLs → items (metadata, localized name, version) → attribution claims of
// every item (missing paths dropped) → plan → measurement roots (regions and bundles, distinct,
// by path) → up to 4 `du -skx` runs at once → items finished from the measurements and the
// plan's regions → sorted by footprint. Invariants: each root is measured once even when it is
// both a bundle and a data region; a bundle whose content lives only in the cloud is never read;
// nothing measured after a stop request is used.
#include "Corvane/Applications/ApplicationScan.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "Corvane/Applications/ApplicationLanguageResources.h"
#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Applications/ApplicationTaskWindow.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Shared/StringsFile.h"
#include "Corvane/Shared/CleanupItem.h"

namespace corvane {

namespace {

namespace Paths = ApplicationPaths;
using Attribution = ApplicationStorageAttribution;
using Measurement = ApplicationStorageAttribution::Measurement;

// 1 << 20 is 1,048,576 bytes. A larger strings file is refused by the lstat check, and the same
// cap is passed to the reader.
constexpr std::int64_t kInfoPlistStringsMaximumBytes = 1 << 20;

// Null when the key is absent or its value is not a string, so callers fall through to the next
// key or a fallback.
const std::string* scanInfoString(const PlistValue::Dictionary& info, const std::string& key) {
    const auto found = info.find(key);
    return found == info.end() ? nullptr : found->second.string();
}

// The bundle's "InfoPlist.strings" of its best localisation; empty when there is none or it
// cannot be read safely (outside the bundle, not a local regular file, malformed).
StringsFile::Table localizedInfoTable(const ApplicationInventory::BundleMetadata& metadata,
                                      const std::vector<std::string>& preferredLanguages) {
    const std::string resources = Paths::appending(metadata.bundleURL, "Contents/Resources");
    const auto names = Paths::directoryNames(resources);
    if (!names) return {};
    std::vector<std::string> localizations;
    for (const auto& name : *names) {
        // Only entries whose lower-cased extension is lproj count, and they are kept without it,
        // e.g. en from en.lproj.
        if (lowercasePathExtension(name) == "lproj") localizations.push_back(Paths::deletingExtension(name));
    }
    // Sorting makes the choice among several fitting localisations independent of directory
    // listing order.
    std::sort(localizations.begin(), localizations.end());
    const std::string* region = scanInfoString(metadata.infoDictionary, "CFBundleDevelopmentRegion");
    const auto chosen = ApplicationScan::preferredLocalization(
        localizations, preferredLanguages, region ? std::optional<std::string>(*region) : std::nullopt);
    if (!chosen) return {};
    // Read only where it really lies inside the bundle (its links resolved), as a local file.
    const std::string strings = Paths::canonical(Paths::appending(resources, *chosen + ".lproj/InfoPlist.strings"));
    if (!Paths::isStrictlyUnder(strings, Paths::canonical(metadata.bundleURL))) return {};
    struct stat st {};
    // lstat on the canonical path refuses anything that is not a regular file or is above the cap,
    // before any byte is read.
    if (::lstat(strings.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kInfoPlistStringsMaximumBytes) return {};
    // A dataless file's content is not stored locally, so reading it could trigger a download; it
    // is skipped and no localized name is used.
    if (const auto flags = FileFlags::read(strings); flags && (*flags & MacFileFlag::SF_DATALESS) != 0) return {};
    try {
        return StringsFile::readFile(strings, kInfoPlistStringsMaximumBytes);
    } catch (const StringsFileError&) {
        return {};
    }
}

Measurement measurementOf(const DiskUsageMeasurement& measured) {
    switch (measured.state) {
        case DiskMeasurementState::complete: return Attribution::AllocatedBytes{measured.size};
        case DiskMeasurementState::partial: return Attribution::Partial{measured.size};
        case DiskMeasurementState::unavailable: break;
    }
    // Reached for the unavailable state and for any state value outside the three listed cases.
    return Attribution::Unavailable{};
}

// (bytes, partial) of a measurement; nullopt bytes when unavailable or missing.
std::pair<std::optional<std::int64_t>, bool> scanBytesOf(const std::map<std::string, Measurement>& measurements,
                                                        const std::string& path) {
    const auto found = measurements.find(path);
    if (found == measurements.end()) return {std::nullopt, false};
    // Complete gives (bytes, false) and partial gives (known bytes, true); unavailable and missing
    // both give (nullopt, false).
    if (const auto* allocated = std::get_if<Attribution::AllocatedBytes>(&found->second)) return {allocated->bytes, false};
    if (const auto* partial = std::get_if<Attribution::Partial>(&found->second)) return {partial->knownAllocatedBytes, true};
    return {std::nullopt, false};
}

// lstat fails with "no such file" or "not a directory": the claim names nothing.
bool claimedPathIsMissing(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return false;
    // Any other failure, such as a refused lookup, keeps the claim, so a path that cannot be
    // checked is still planned and measured rather than dropped.
    return errno == ENOENT || errno == ENOTDIR;
}

std::int64_t footprintOf(const ApplicationItem& item) {
    // Items with storage facts sort by their known footprint, others by plain size.
    return item.storage ? item.storage->knownFootprintBytes() : item.size;
}

}  // namespace

std::optional<std::string> ApplicationScan::preferredLocalization(const std::vector<std::string>& localizations,
                                                                  const std::vector<std::string>& preferredLanguages,
                                                                  const std::optional<std::string>& developmentRegion) {
    using Languages = ApplicationLanguageResources;
    // The first localisation whose identifier is the language's, else one of its base language.
    const auto fitting = [&](const std::string& language) -> std::optional<std::string> {
        // The three passes go from strict to loose. First comes an exact canonical identifier,
        // then a localisation equal to the language's base, then any localisation sharing that
        // base. A base-equal localisation therefore wins over a regional sibling that only shares
        // the base.
        const std::string wanted = Languages::canonicalLanguageIdentifier(language);
        for (const auto& localization : localizations) {
            if (Languages::canonicalLanguageIdentifier(localization) == wanted) return localization;
        }
        const std::string base = Languages::baseLanguage(language);
        for (const auto& localization : localizations) {
            if (Languages::canonicalLanguageIdentifier(localization) == base) return localization;
        }
        for (const auto& localization : localizations) {
            if (Languages::baseLanguage(localization) == base) return localization;
        }
        return std::nullopt;
    };
    for (const auto& language : preferredLanguages) {
        // Empty preferred languages are skipped rather than matched.
        if (language.empty()) continue;
        if (auto found = fitting(language)) return found;
    }
    // The development region is tried only after every preferred language fails. Without one, no
    // localisation is chosen and the name comes from the Info.plist.
    if (developmentRegion && !developmentRegion->empty()) return fitting(*developmentRegion);
    return std::nullopt;
}

std::string ApplicationScan::displayName(const ApplicationInventory::BundleMetadata& metadata,
                                         const std::vector<std::string>& preferredLanguages) {
    // A wrapped iOS application keeps its metadata name, and its bundle is not searched for
    // localized strings.
    if (metadata.isWrappedIOSApplication) return metadata.name();
    const StringsFile::Table localized = localizedInfoTable(metadata, preferredLanguages);
    // For each key the localized value beats the Info.plist value, and CFBundleDisplayName from
    // either source beats CFBundleName.
    for (const std::string key : {"CFBundleDisplayName", "CFBundleName"}) {
        if (const auto found = localized.find(key); found != localized.end()) return found->second;
        if (const std::string* value = scanInfoString(metadata.infoDictionary, key)) return *value;
    }
    return metadata.name();
}

ApplicationStorageAttribution::Measurement ApplicationScan::measure(const std::string& root,
                                                                    const DiskUsage& diskUsage,
                                                                    std::stop_token stop) {
    struct stat st {};
    // A root that cannot be looked at is reported unavailable without running the measurement.
    if (::lstat(root.c_str(), &st) != 0) return Attribution::Unavailable{};
    // Measuring a dataless root could make its content be fetched, so it is reported unavailable
    // instead.
    if (const auto flags = FileFlags::read(root); flags && (*flags & MacFileFlag::SF_DATALESS) != 0) {
        return Attribution::Unavailable{};
    }
    if (!diskUsage) return Attribution::Unavailable{};
    const DiskUsageMeasurement measured = diskUsage(root, std::move(stop));
    // A result for a path other than the one asked for is not trusted and counts as unavailable.
    if (measured.path != root) return Attribution::Unavailable{};
    return measurementOf(measured);
}

std::map<std::string, ApplicationStorageAttribution::Measurement> ApplicationScan::measureRoots(
    const std::vector<std::string>& roots, const DiskUsage& diskUsage, std::stop_token stop) {
    std::map<std::string, Measurement> measurements;
    // At most maximumConcurrentMeasurements roots are measured at once, and each result is stored
    // under its root. A root without a stored result is missing from the map, which scanBytesOf
    // treats as unmeasured.
    runApplicationTaskWindow<Measurement>(
        roots.size(), maximumConcurrentMeasurements, stop,
        [&](std::size_t index, std::stop_token token) { return measure(roots[index], diskUsage, std::move(token)); },
        [&](std::size_t index, Measurement&& measurement) { measurements[roots[index]] = std::move(measurement); });
    return measurements;
}

ApplicationScan::Reading ApplicationScan::read(const std::vector<std::string>& applicationURLs,
                                               const Environment& environment) {
    Reading reading;
    std::vector<ApplicationItem>& items = reading.items;
    for (const auto& url : applicationURLs) {
        // A URL that is not a file URL marks the reading as having rejected a bundle and yields no
        // item.
        if (!Paths::isFileURL(url)) {
            reading.rejectedBundle = true;
            continue;
        }
        // The scan's URL, standardized, is also the bundle's canonical form.
        const std::string path = Paths::standardized(Paths::resolvingSymlinks(Paths::standardized(url)));
        ApplicationInventory::UnreadBundle unread;
        auto validated = ApplicationInventory::validatedMetadata(path, &unread);
        const auto* metadata = std::get_if<ApplicationInventory::BundleMetadata>(&validated);
        if (metadata == nullptr) {
            reading.rejectedBundle = true;
            // A rejection without a system error still sets rejectedBundle but is not listed as
            // unread.
            if (unread.error != 0) reading.unreadBundles.push_back(std::move(unread));
            continue;
        }
        ApplicationItem item;
        item.path = path;
        item.name = displayName(*metadata, environment.preferredLanguages);
        // A bundle without a version gets missingVersion.
        item.version = metadata->version().value_or(missingVersion);
        item.bundleIdentifier = metadata->bundleIdentifier();
        items.push_back(std::move(item));
    }

    std::vector<Attribution::Claim> claims;
    for (const auto& item : items) {
        // The item's path is passed as its identity, and finish later matches regions and rejected
        // claims back to items by that path.
        for (auto& claim : Attribution::suggestedClaims(item.path, item.path, item.bundleIdentifier, item.name,
                                                        environment.dataHome, {})) {
            // Claims naming a path that no longer exists are dropped before planning, so they are
            // neither measured nor counted among rejected claims.
            if (!claimedPathIsMissing(claim.url)) claims.push_back(std::move(claim));
        }
    }
    reading.plan = Attribution::plan(claims);

    std::vector<std::string>& roots = reading.measurementRoots;
    roots = reading.plan.measurementRoots();
    // Bundles are added as roots too. Sort plus unique then removes a bundle that is also a plan
    // region, so each root is measured once.
    for (const auto& item : items) roots.push_back(item.path);
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return reading;
}

ApplicationScan::Result ApplicationScan::scan(const std::vector<std::string>& applicationURLs,
                                              const Environment& environment) {
    Reading reading = read(applicationURLs, environment);
    // read, measureRoots and finish run in this order. The measurement map is the only link
    // between the reading and the finished items.
    const auto measurements = measureRoots(reading.measurementRoots, environment.diskUsage, environment.stop);
    return finish(std::move(reading), measurements);
}

ApplicationScan::Result ApplicationScan::finish(Reading reading,
                                                const std::map<std::string, Measurement>& measurements) {
    const Attribution::Plan& plan = reading.plan;
    std::vector<ApplicationItem>& items = reading.items;
    // Overflow is computed once over the whole plan and copied to every item.
    const bool overflow = Attribution::account(plan, measurements).arithmeticOverflow;

    for (auto& item : items) {
        ApplicationItem::Storage storage;
        const auto [bundleBytes, bundlePartial] = scanBytesOf(measurements, item.path);
        // An unmeasured bundle gets size 0 while bundleBytes stays nullopt, so storage still tells
        // an unknown size from an empty one.
        item.size = bundleBytes.value_or(0);
        storage.bundleBytes = bundleBytes;
        storage.bundleIsPartial = bundleBytes && bundlePartial;
        for (const auto& region : plan.regions) {
            // Bundle regions are skipped here, because the bundle is counted through bundleBytes,
            // not as a component.
            if (region.content == Attribution::Content::bundle) continue;
            // A region is attached to every item whose path is among its identities, so a shared
            // region appears under each of its applications.
            if (Attribution::identities(region.attribution).count(item.path) == 0) continue;
            ApplicationItem::Storage::Component component;
            component.path = region.url;
            // Shared takes precedence. An unattributed region, or one with mixed content, is only
            // a candidate, and anything else is confirmed.
            if (std::holds_alternative<Attribution::Shared>(region.attribution)) {
                component.association = ApplicationItem::Storage::Association::shared;
            } else if (std::holds_alternative<Attribution::Unattributed>(region.attribution) ||
                       region.content == Attribution::Content::mixed) {
                component.association = ApplicationItem::Storage::Association::candidate;
            } else {
                component.association = ApplicationItem::Storage::Association::confirmed;
            }
            const auto [bytes, partial] = scanBytesOf(measurements, region.url);
            component.knownBytes = bytes;
            component.isPartial = bytes && partial;
            storage.components.push_back(std::move(component));
        }
        // Counts only the plan's rejected claims whose application ID is this item's path.
        storage.rejectedClaimCount = static_cast<int>(std::count_if(
            plan.rejectedClaims.begin(), plan.rejectedClaims.end(),
            [&](const Attribution::RejectedClaim& rejected) { return rejected.claim.applicationID == item.path; }));
        storage.arithmeticOverflow = overflow;
        item.storage = std::move(storage);
    }
    // The stable sort keeps scan order among equal footprints. Example: footprints 5, 9 and 5 for
    // A, B and C in scan order give B, A, C.
    std::stable_sort(items.begin(), items.end(), [](const ApplicationItem& a, const ApplicationItem& b) {
        return footprintOf(a) > footprintOf(b);
    });
    Result result;
    result.items = std::move(items);
    result.rejectedBundle = reading.rejectedBundle;
    return result;
}

}  // namespace corvane
