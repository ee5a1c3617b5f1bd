#pragma once
// Which application bundles are installed, and the facts the other engines read from them.
// A type without instances: every operation is static, keeps no state and never throws;
// defects become rejections or recorded paths. "URLs" are host paths (see ApplicationPaths).
// Callable from any thread; the file-system reads are the only side effects.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Corvane/Shared/PropertyList.h"

namespace corvane {

class ApplicationRegistry;

struct ApplicationInventory {
    enum class Source { directory, spotlight, launchServices };
    enum class Kind { application, webApplication, accessory, backgroundAgent };
    enum class RejectionReason {
        notAFileURL,
        notAnApplicationBundle,
        embeddedApplication,
        unavailableBundle,
        unreadableInfoDictionary,
        unsupportedPackageType,
        invalidExecutableName,
        unavailableExecutable,
        invalidWrappedBundle,
    };

    // The facts of a validated bundle.
    struct BundleMetadata {
        std::string bundleURL;      // as given to the check (canonical through bundleMetadata(at:))
        std::string payloadURL;     // the bundle, or the inner iOS bundle of a wrapped application
        std::string executableURL;  // the main executable
        PlistValue::Dictionary infoDictionary;
        bool isWrappedIOSApplication = false;

        // "CFBundleDisplayName", else "CFBundleName" (strings, empty ones too), else the
        // bundle's folder name without its extension.
        std::string name() const;
        std::optional<std::string> bundleIdentifier() const;  // "CFBundleIdentifier" when a string
        std::optional<std::string> version() const;           // "CFBundleShortVersionString" when a string

        bool operator==(const BundleMetadata&) const = default;
    };

    // One accepted bundle.
    struct Application {
        std::string url;  // canonical form
        std::string name;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> version;
        Kind kind = Kind::application;
        std::set<Source> sources;

        bool operator==(const Application&) const = default;
    };

    struct Rejection {
        std::string url;
        RejectionReason reason = RejectionReason::notAFileURL;
        bool operator==(const Rejection&) const = default;
    };

    // A bundle that is there but whose reading failed (its folder, its property list or its
    // executable could not be looked at, opened or read) with the system's error: not read, so
    // neither an application nor a non-application. A file really absent, or content that is no
    // valid property list, is a plain rejection instead.
    struct UnreadBundle {
        std::string url;   // the bundle
        std::string path;  // what could not be read
        int error = 0;     // errno
        bool operator==(const UnreadBundle&) const = default;
    };

    struct Report {
        std::vector<Application> applications;  // by canonical path, ascending
        std::vector<Rejection> rejections;
        std::vector<std::string> truncatedRoots;
        std::vector<std::string> unreadableDirectoryURLs;  // unread bundles included
        std::vector<UnreadBundle> unreadBundles;           // by bundle path, ascending
        bool operator==(const Report&) const = default;
    };

    struct DirectoryCandidates {
        std::vector<std::string> candidates;  // discovery order; duplicates possible
        std::vector<std::string> truncatedRoots;           // distinct, ascending
        std::vector<std::string> unreadableDirectoryURLs;  // distinct, ascending
        bool operator==(const DirectoryCandidates&) const = default;
    };

    struct CandidateList {
        std::vector<std::string> urls;
        Source source = Source::directory;
    };

    static constexpr int maximumDepth = 8;
    static constexpr int maximumEntriesPerRoot = 20000;
    static constexpr std::int64_t maximumInfoPlistBytes = 4 * 1024 * 1024;

    // Bounded breadth-first walk of the roots for ".app" entries; never follows links and
    // never enters app, framework, app-extension or plug-in bundles. Never fails.
    static DirectoryCandidates directoryCandidates(const std::vector<std::string>& roots, int maximumDepth,
                                                   int maximumEntriesPerRoot);

    // Every registered bundle path of the identifiers, identifiers in ascending order (empty
    // ones skipped), each list in the registry's order; duplicates kept.
    static std::vector<std::string> registeredURLs(const std::set<std::string>& bundleIdentifiers,
                                                   const ApplicationRegistry& registry);

    // Merges the candidate lists by canonical path and checks each bundle once.
    static Report validate(const std::vector<CandidateList>& candidates, std::vector<std::string> truncatedRoots,
                           std::vector<std::string> unreadableDirectoryURLs);

    // The metadata of the bundle at the URL's canonical form; nullopt when the URL is not a file
    // URL or the bundle is rejected. The embedded-application rule is not applied.
    static std::optional<BundleMetadata> bundleMetadata(const std::string& url);

    static Kind kind(const PlistValue::Dictionary& info);

    // The validation steps of one URL (no embedded rule): metadata or the reason it fails. When
    // the reason comes from a read that failed (not from an absent file or invalid content),
    // `unread`, when given, gets what failed and its errno; otherwise its error stays 0.
    static std::variant<BundleMetadata, RejectionReason> validatedMetadata(const std::string& url,
                                                                           UnreadBundle* unread = nullptr);

    // Tests: a step of reading a bundle answers with an errno, as a failing disk would. The
    // function gets the path the step touches and returns the errno, or 0 for the file system's
    // own answer. An empty function ends the faults. Thread-safe.
    enum class ReadStep { look, open, read };
    using ReadFault = std::function<int(const std::string& path, ReadStep step)>;
    static void setReadFaultForTesting(ReadFault fault);

    // Supporting checks, public for the other engines and tests.
    static bool isEmbedded(const std::string& url);
    static bool isLocalRegularFile(const std::string& url, std::int64_t maximumSize);
    // Canonical component-wise containment; a folder is not contained in itself.
    static bool isContained(const std::string& url, const std::string& container);
    static bool boolean(const PlistValue* value);
};

std::string_view toString(ApplicationInventory::Source source) noexcept;
std::string_view toString(ApplicationInventory::Kind kind) noexcept;
std::string_view toString(ApplicationInventory::RejectionReason reason) noexcept;

}  // namespace corvane
