#pragma once
// The planner of personal-content searches. It lists the top levels of a folder tree itself
// (one single-level listing per directory, breadth-first) and hands every part it does not walk
// further to one whole-subtree search, a seed. It records what it leaves out (omissions), where
// it stopped and handed a directory to a seed (deferrals) and what cannot be covered at all
// (failures); once the seeds have been searched the plan turns their outcomes into the coverage
// kept per kind of search.
//
// Bounds, whatever the tree's size: at most `maximumSeeds` seeds and `maximumListings`
// listings, listings only at depths below `maximumDepth`.
//
// Plain computation over two injected operations (list one directory, read one entry's
// metadata); synchronous, no state between calls, thread-safe. Paths are absolute host paths.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Files/LocalFileStatus.h"

namespace corvane::PersonalScanPlanner {

// The outcome of one `find` run (a listing or a seed search). Equal when the kind is, and for
// commandFailed the status too.
struct Completion {
    enum class Kind { commandFailed, complete, timedOut, invalidOutput, cancelled };
    Kind kind = Kind::complete;
    // commandFailed: -1 when the process was not started, its end not confirmed or it left no
    // exit status; otherwise its nonzero exit status. 0 for the other kinds.
    std::int32_t status = 0;

    static Completion commandFailed(std::int32_t status) { return {Kind::commandFailed, status}; }
    static Completion complete() { return {Kind::complete, 0}; }
    static Completion timedOut() { return {Kind::timedOut, 0}; }
    static Completion invalidOutput() { return {Kind::invalidOutput, 0}; }
    static Completion cancelled() { return {Kind::cancelled, 0}; }

    bool isComplete() const noexcept { return kind == Kind::complete; }
    bool operator==(const Completion& other) const noexcept {
        return kind == other.kind && (kind != Kind::commandFailed || status == other.status);
    }
};

// Why the planner left an entry out. Raw values are the case names.
enum class OmissionReason { excludedByPolicy, hidden, symbolicLink, cloudOnly, unsupportedEntry };

// Why planning stopped at a directory that became a seed.
struct DeferralReason {
    enum class Kind { listingIncomplete, depthLimit, seedLimit, listingLimit, metadataUnavailable };
    Kind kind = Kind::depthLimit;
    Completion completion;  // listingIncomplete only

    static DeferralReason listingIncomplete(Completion completion) { return {Kind::listingIncomplete, completion}; }
    static DeferralReason depthLimit() { return {Kind::depthLimit, {}}; }
    static DeferralReason seedLimit() { return {Kind::seedLimit, {}}; }
    static DeferralReason listingLimit() { return {Kind::listingLimit, {}}; }
    static DeferralReason metadataUnavailable() { return {Kind::metadataUnavailable, {}}; }

    bool operator==(const DeferralReason& other) const noexcept {
        return kind == other.kind && (kind != Kind::listingIncomplete || completion == other.completion);
    }
};

// Why something is not covered.
struct FailureReason {
    enum class Kind {
        workerIncomplete,     // a seed search, or the whole search, did not complete
        unsafeRoot,           // the root is not an absolute path to a plain directory
        metadataUnavailable,  // an entry's metadata or resource values cannot be read
        notScanned,           // a seed has no search result at all
        excludedByPolicy,     // the chosen root lies where the search's rules admit nothing
        imageTooLarge,        // a picture found but refused by its decoder for its size
        imageTooCostly,       // a picture found but refused for the decoder's work on it
        imageUnsupported,     // a picture found, stored in a coding its decoder does not read
        imageDamaged,         // a picture found that its decoder could not read: cut short or malformed
        imageDecoderFailed,   // a picture found whose decoder crashed or hung on it
    };
    Kind kind = Kind::notScanned;
    Completion completion;  // workerIncomplete only

    static FailureReason workerIncomplete(Completion completion) { return {Kind::workerIncomplete, completion}; }
    static FailureReason unsafeRoot() { return {Kind::unsafeRoot, {}}; }
    static FailureReason metadataUnavailable() { return {Kind::metadataUnavailable, {}}; }
    static FailureReason notScanned() { return {Kind::notScanned, {}}; }
    static FailureReason excludedByPolicy() { return {Kind::excludedByPolicy, {}}; }
    static FailureReason imageTooLarge() { return {Kind::imageTooLarge, {}}; }
    static FailureReason imageTooCostly() { return {Kind::imageTooCostly, {}}; }
    static FailureReason imageUnsupported() { return {Kind::imageUnsupported, {}}; }
    static FailureReason imageDamaged() { return {Kind::imageDamaged, {}}; }
    static FailureReason imageDecoderFailed() { return {Kind::imageDecoderFailed, {}}; }

    // Whether it is a picture's refusal by its decoder (the pictures not examined).
    bool isPictureRefusal() const noexcept {
        return kind == Kind::imageTooLarge || kind == Kind::imageTooCostly || kind == Kind::imageUnsupported ||
               kind == Kind::imageDamaged || kind == Kind::imageDecoderFailed;
    }

    bool operator==(const FailureReason& other) const noexcept {
        return kind == other.kind && (kind != Kind::workerIncomplete || completion == other.completion);
    }
};

struct Omission {
    std::string url;
    OmissionReason reason = OmissionReason::excludedByPolicy;
    bool operator==(const Omission&) const = default;
};
struct Deferral {
    std::string url;
    DeferralReason reason;
    bool operator==(const Deferral&) const = default;
};
struct Failure {
    std::string url;
    FailureReason reason;
    bool operator==(const Failure&) const = default;
};
// The outcome of one seed's search.
struct RootResult {
    std::string url;
    Completion completion;
    bool operator==(const RootResult&) const = default;
};

// What one personal search covered. A coverage with at least one failure is an incomplete
// search; omissions and deferrals do not count (every deferred directory is still searched).
struct Coverage {
    std::vector<std::string> seeds;  // ascending by path
    std::vector<Omission> omitted;
    std::vector<Deferral> deferred;
    std::vector<Failure> failures;

    bool isComplete() const noexcept { return failures.empty(); }
    bool operator==(const Coverage&) const = default;
};

// The result of planning: the same four lists before any seed was searched; failures only when
// the root itself was refused.
struct Plan {
    std::vector<std::string> seeds;
    std::vector<Omission> omitted;
    std::vector<Deferral> deferred;
    std::vector<Failure> failures;

    // The coverage once the seeds were searched: a seed without a result is notScanned, a seed
    // with a result that did not complete is workerIncomplete (the first such result).
    Coverage coverage(const std::vector<RootResult>& results) const;
    bool operator==(const Plan&) const = default;
};

struct Configuration {
    int maximumDepth = 4;         // directories at depths 0 … maximumDepth-1 are listed
    int maximumSeeds = 256;       // below 1 counts as 1
    int maximumListings = 64;     // failed listings included
    double listingTimeout = 5.0;  // raised to at least 0.1 (not a number: 0.1)
    std::set<std::string> seedDirectoryNames = {"node_modules", "Pods",  "vendor", "DerivedData",
                                                ".build",       "build", "dist",   "target"};
    std::set<std::string> packageExtensions = {"app",     "framework",     "appex",         "plugin",
                                               "bundle",  "photoslibrary", "imovielibrary", "musiclibrary",
                                               "theater", "fcpbundle"};
};

// What the planner needs to know of one path (links not followed).
struct Entry {
    bool isDirectory = false;
    bool isRegularFile = false;
    bool isSymbolicLink = false;
    bool isDataless = false;  // a cloud placeholder whose content is not on the disk
    bool operator==(const Entry&) const = default;
};

struct DirectoryListing {
    std::vector<std::string> names;  // last path components
    Completion completion;
    // The local status of each name (same order) where the listing read one, so that the planner
    // does not read it again; empty, or nullopt for a name: the planner reads it. Not part of
    // equality.
    std::vector<std::optional<Entry>> entries;
    bool operator==(const DirectoryListing& other) const {
        return names == other.names && completion == other.completion;
    }
};

using ListDirectory = std::function<DirectoryListing(const std::string& directory, double timeout)>;
using MetadataReader = std::function<std::optional<Entry>(const std::string& path)>;

// Raw values.
std::string_view toString(OmissionReason reason) noexcept;
std::optional<OmissionReason> omissionReasonFromString(std::string_view raw) noexcept;
// Readable forms for diagnostics and test output: "commandFailed(1)", "listingIncomplete(timedOut)".
std::string describe(const Completion& completion);
std::string describe(const DeferralReason& reason);
std::string describe(const FailureReason& reason);

// The entry at `path` from its status (links not followed); nullopt when it cannot be read.
std::optional<Entry> localMetadata(const std::string& path);
// The entry of a status already read.
Entry localEntry(const LocalFileStatus::Status& status);

// Plans the search of `home` leaving out `excludedSubtrees` (with everything below them).
// Returns when planning is finished, every listing included. An empty `metadata` reads the
// local status, or takes it from the listing that read it.
Plan makePlan(const std::string& home, const std::vector<std::string>& excludedSubtrees,
              const Configuration& configuration, const ListDirectory& listDirectory,
              const MetadataReader& metadata = {});

}  // namespace corvane::PersonalScanPlanner
