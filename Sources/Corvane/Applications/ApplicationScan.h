#pragma once
// The application scan: the installed applications as `ApplicationItem`s with their names,
// versions, measured bundles and the Library data attributed to them, largest footprint first.
// This is the body of the scanner's `scanApplications`; the scanner passes discovery's bundles,
// its data home and the one `du -skx` run it owns (the tool runner and the du parser live
// there). Static, no state; blocks the caller while up to 4 measurements run on their own
// threads. Never throws.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationStorageAttribution.h"
#include "Corvane/Shared/ApplicationItem.h"
#include "Corvane/Shared/DiskUsageMeasurement.h"

namespace corvane {

struct ApplicationScan {
    // One `/usr/bin/du -skx <path>` run with the 30-second limit, parsed for that path. Called
    // from the measuring threads, at most `maximumConcurrentMeasurements` at once.
    using DiskUsage = std::function<DiskUsageMeasurement(const std::string& path, std::stop_token stop)>;

    struct Environment {
        std::string dataHome;  // the home folder whose Library is searched for data
        DiskUsage diskUsage;
        // For the localized names (most preferred first); empty: the bundles' own values.
        std::vector<std::string> preferredLanguages;
        std::stop_token stop;
    };

    struct Result {
        std::vector<ApplicationItem> items;  // largest footprint first
        bool rejectedBundle = false;         // a bundle stopped validating: the inventory is partial
    };

    static constexpr std::size_t maximumConcurrentMeasurements = 4;
    static constexpr double measurementTimeoutSeconds = 30;
    static constexpr const char* missingVersion = "\u2014";

    // `applicationURLs` are the bundles to list (discovery's, or the caller's).
    static Result scan(const std::vector<std::string>& applicationURLs, const Environment& environment);

    // scan() in its three steps, for a caller that measures apart: the bundles' metadata and the
    // attribution plan (`environment.diskUsage` and `stop` unused), then measureRoots() of the
    // reading's roots, then the items finished from those measurements.
    struct Reading {
        std::vector<ApplicationItem> items;  // in bundle order, not measured yet
        ApplicationStorageAttribution::Plan plan;
        std::vector<std::string> measurementRoots;  // regions and bundles, distinct, by path
        bool rejectedBundle = false;
        // Of the rejected bundles, those whose reading failed, with what failed and its errno.
        std::vector<ApplicationInventory::UnreadBundle> unreadBundles;
    };
    static Reading read(const std::vector<std::string>& applicationURLs, const Environment& environment);
    static Result finish(Reading reading,
                         const std::map<std::string, ApplicationStorageAttribution::Measurement>& measurements);

    // The name shown for a bundle: for a Mac application the localized "CFBundleDisplayName",
    // else the localized "CFBundleName" (a value that is not a string is passed over), else the
    // metadata name; for a wrapped iOS application always the metadata name. Localized values
    // come from "InfoPlist.strings" of the bundle's localisation that best fits the preferred
    // languages (else its development region's), read only when it lies inside the bundle.
    static std::string displayName(const ApplicationInventory::BundleMetadata& metadata,
                                   const std::vector<std::string>& preferredLanguages);

    // The bundle's localisation folder name (without ".lproj") chosen for the languages, or
    // nullopt when none fits.
    static std::optional<std::string> preferredLocalization(const std::vector<std::string>& localizations,
                                                            const std::vector<std::string>& preferredLanguages,
                                                            const std::optional<std::string>& developmentRegion);

    // One root: unavailable (and no `du` run) when lstat fails or its content lives only in the
    // cloud; otherwise the `du` result translated (complete, partial, else unavailable).
    static ApplicationStorageAttribution::Measurement measure(const std::string& root, const DiskUsage& diskUsage,
                                                              std::stop_token stop);

    // The roots measured through the 4-wide window, keyed by path. A stop request stops new
    // runs and the collection; roots never collected are absent.
    static std::map<std::string, ApplicationStorageAttribution::Measurement> measureRoots(
        const std::vector<std::string>& roots, const DiskUsage& diskUsage, std::stop_token stop);
};

}  // namespace corvane
