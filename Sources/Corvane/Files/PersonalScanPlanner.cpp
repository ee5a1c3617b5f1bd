// Planning: a breadth-first walk over a queue of (path, depth). Every queue entry ends as
// exactly one of an omission, a seed or a listed directory. A directory is expanded only when
// every waiting entry and every new child could still become a seed within the budget, so a
// plan never holds more seeds than the budget.

#include "Corvane/Files/PersonalScanPlanner.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

#include "Corvane/Files/LocalFileStatus.h"
#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/RawValueTable.h"

namespace corvane::PersonalScanPlanner {

namespace {

// toString and omissionReasonFromString both convert through this one table, so a reason and its
// raw name map through the same entries.
constexpr std::array<std::string_view, 5> kOmissionReasonNames{"excludedByPolicy", "hidden", "symbolicLink",
                                                               "cloudOnly", "unsupportedEntry"};

// A name that is empty, "." or "..", or that holds "/" or NUL, would make childPath build a path
// that is not a direct child. One such name makes the whole listing count as invalid output.
bool isUsableListingName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A plan holding only the root's failure: with no seeds, coverage adds nothing to it.
Plan refusedRootPlan(const std::string& root, FailureReason reason) {
    Plan plan;
    plan.failures.push_back({root, reason});
    return plan;
}

}  // namespace

std::string_view toString(OmissionReason reason) noexcept { return rawValues::rawValue(kOmissionReasonNames, reason); }

std::optional<OmissionReason> omissionReasonFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<OmissionReason>(kOmissionReasonNames, raw);
}

// commandFailed keeps its status in the text, for example "commandFailed(2)"; the return after the
// switch is reached only by a value outside the enumerators.
std::string describe(const Completion& completion) {
    switch (completion.kind) {
        case Completion::Kind::commandFailed:
            return "commandFailed(" + std::to_string(completion.status) + ")";
        case Completion::Kind::complete:
            return "complete";
        case Completion::Kind::timedOut:
            return "timedOut";
        case Completion::Kind::invalidOutput:
            return "invalidOutput";
        case Completion::Kind::cancelled:
            return "cancelled";
    }
    return {};
}

std::string describe(const DeferralReason& reason) {
    switch (reason.kind) {
        case DeferralReason::Kind::listingIncomplete:
            return "listingIncomplete(" + describe(reason.completion) + ")";
        case DeferralReason::Kind::depthLimit:
            return "depthLimit";
        case DeferralReason::Kind::seedLimit:
            return "seedLimit";
        case DeferralReason::Kind::listingLimit:
            return "listingLimit";
        case DeferralReason::Kind::metadataUnavailable:
            return "metadataUnavailable";
    }
    return {};
}

std::string describe(const FailureReason& reason) {
    switch (reason.kind) {
        case FailureReason::Kind::workerIncomplete:
            return "workerIncomplete(" + describe(reason.completion) + ")";
        case FailureReason::Kind::unsafeRoot:
            return "unsafeRoot";
        case FailureReason::Kind::metadataUnavailable:
            return "metadataUnavailable";
        case FailureReason::Kind::notScanned:
            return "notScanned";
        case FailureReason::Kind::excludedByPolicy:
            return "excludedByPolicy";
        case FailureReason::Kind::imageTooLarge:
            return "imageTooLarge";
        case FailureReason::Kind::imageTooCostly:
            return "imageTooCostly";
        case FailureReason::Kind::imageUnsupported:
            return "imageUnsupported";
        case FailureReason::Kind::imageDamaged:
            return "imageDamaged";
        case FailureReason::Kind::imageDecoderFailed:
            return "imageDecoderFailed";
    }
    return {};
}

// An unreadable status gives nullopt, which makePlan turns into metadataUnavailable for the root
// or into a deferred seed for a later entry.
std::optional<Entry> localMetadata(const std::string& path) {
    const auto status = LocalFileStatus::read(path);
    if (!status) return std::nullopt;
    return localEntry(*status);
}

Entry localEntry(const LocalFileStatus::Status& status) {
    return Entry{status.isDirectory, status.isRegularFile, status.isSymbolicLink, status.isDataless};
}

// Results are grouped by standardized URL, so "/a/b/" and "/a/b" count for the same seed. A seed
// with no result becomes notScanned; a seed whose results include any incomplete one gets
// workerIncomplete with the first such completion. These failures follow the plan's own.
Coverage Plan::coverage(const std::vector<RootResult>& results) const {
    std::map<std::string, std::vector<const RootResult*>> groups;
    for (const auto& result : results) groups[PersonalPaths::standardized(result.url)].push_back(&result);

    Coverage coverage{seeds, omitted, deferred, failures};
    for (const auto& seed : seeds) {
        const auto group = groups.find(PersonalPaths::standardized(seed));
        if (group == groups.end() || group->second.empty()) {
            coverage.failures.push_back({seed, FailureReason::notScanned()});
            continue;
        }
        const auto incomplete = std::find_if(group->second.begin(), group->second.end(),
                                             [](const RootResult* result) { return !result->completion.isComplete(); });
        if (incomplete != group->second.end()) {
            coverage.failures.push_back({seed, FailureReason::workerIncomplete((*incomplete)->completion)});
        }
    }
    return coverage;
}

Plan makePlan(const std::string& home, const std::vector<std::string>& excludedSubtrees,
              const Configuration& configuration, const ListDirectory& listDirectory, const MetadataReader& metadata) {
    // Without a caller's reader the planner reads local file status itself.
    const MetadataReader readMetadata = metadata ? metadata : MetadataReader(&localMetadata);
    const std::string root = PathUtilities::standardizedPath(home);
    // An empty or relative home is refused before any status is read.
    if (root.empty() || root.front() != '/') return refusedRootPlan(root, FailureReason::unsafeRoot());
    const auto rootEntry = readMetadata(root);
    if (!rootEntry) return refusedRootPlan(root, FailureReason::metadataUnavailable());
    // The root must be a real local folder; a link, a dataless entry or a file refuses the whole
    // plan.
    if (!rootEntry->isDirectory || rootEntry->isSymbolicLink || rootEntry->isDataless) {
        return refusedRootPlan(root, FailureReason::unsafeRoot());
    }

    std::vector<std::string> excluded;
    for (const auto& subtree : excludedSubtrees) {
        // Relative exclusions are dropped without notice, since isWithin compares only absolute
        // standardized paths.
        if (!subtree.empty() && subtree.front() == '/') excluded.push_back(PersonalPaths::standardized(subtree));
    }
    // The budget is at least one seed even when maximumSeeds is zero or negative. A NaN or too
    // small timeout becomes 0.1 seconds, so 0.02 gives 0.1.
    const std::size_t budget = static_cast<std::size_t>(std::max(configuration.maximumSeeds, 1));
    const double listingTimeout =
        std::isnan(configuration.listingTimeout) ? 0.1 : std::max(configuration.listingTimeout, 0.1);

    struct Queued {
        std::string path;
        int depth = 0;
        // Carrying the listing's status here saves a second status read when the entry is taken.
        std::optional<Entry> entry;  // as its listing read it
    };
    std::deque<Queued> queue;
    queue.push_back({root, 0});
    int listings = 0;
    Plan plan;
    // The root's metadata was read above; later entries read theirs when taken.
    bool takingRoot = true;

    while (!queue.empty()) {
        Queued current = std::move(queue.front());
        queue.pop_front();
        const std::string& path = current.path;

        // Exclusion is tested before any status read, so an excluded path is never read; a root
        // inside an exclusion leaves a plan with one omission.
        if (std::any_of(excluded.begin(), excluded.end(),
                        [&path](const std::string& subtree) { return PersonalPaths::isWithin(path, subtree); })) {
            plan.omitted.push_back({path, OmissionReason::excludedByPolicy});
            continue;
        }
        // The root reuses its earlier read, a child uses its listing's status when it has one, and
        // any other entry is read now.
        const std::optional<Entry> entry = takingRoot ? rootEntry : current.entry ? current.entry : readMetadata(path);
        takingRoot = false;
        // An entry whose status cannot be read still becomes a seed, so the scan still covers it,
        // and the deferral records why it was not walked.
        if (!entry) {
            plan.seeds.push_back(path);
            plan.deferred.push_back({path, DeferralReason::metadataUnavailable()});
            continue;
        }
        if (entry->isSymbolicLink) {
            plan.omitted.push_back({path, OmissionReason::symbolicLink});
            continue;
        }
        if (entry->isDataless) {
            plan.omitted.push_back({path, OmissionReason::cloudOnly});
            continue;
        }
        if (!entry->isDirectory && !entry->isRegularFile) {
            plan.omitted.push_back({path, OmissionReason::unsupportedEntry});
            continue;
        }
        const std::string name = PathUtilities::lastPathComponent(path);
        // Regular files, folders with a seed name (exact case) and entries whose lowercased
        // extension is a package extension are scanned whole as seeds rather than listed.
        if (configuration.seedDirectoryNames.count(name) != 0 || entry->isRegularFile ||
            configuration.packageExtensions.count(PersonalPaths::lowercasedExtension(path)) != 0) {
            plan.seeds.push_back(path);
            continue;
        }
        // The root has depth 0, so a maximumDepth of 0 makes the root itself the only seed.
        if (current.depth >= configuration.maximumDepth) {
            plan.seeds.push_back(path);
            plan.deferred.push_back({path, DeferralReason::depthLimit()});
            continue;
        }
        if (listings >= configuration.maximumListings) {
            plan.seeds.push_back(path);
            plan.deferred.push_back({path, DeferralReason::listingLimit()});
            continue;
        }

        // The count rises before the listing runs, so a listing that fails or times out still uses
        // up one of maximumListings.
        ++listings;
        DirectoryListing listing = listDirectory(path, listingTimeout);
        if (!listing.completion.isComplete()) {
            plan.seeds.push_back(path);
            plan.deferred.push_back({path, DeferralReason::listingIncomplete(listing.completion)});
            continue;
        }
        if (!std::all_of(listing.names.begin(), listing.names.end(), isUsableListingName)) {
            plan.seeds.push_back(path);
            plan.deferred.push_back({path, DeferralReason::listingIncomplete(Completion::invalidOutput())});
            continue;
        }
        // A listing's entries count only where the planner would read the local status itself.
        const bool entriesKnown = !metadata && listing.entries.size() == listing.names.size();
        std::vector<std::pair<std::string, std::optional<Entry>>> children;
        children.reserve(listing.names.size());
        for (std::size_t index = 0; index < listing.names.size(); ++index) {
            children.emplace_back(std::move(listing.names[index]),
                                  entriesKnown ? listing.entries[index] : std::nullopt);
        }
        const auto byName = [](const auto& a, const auto& b) { return a.first < b.first; };
        // The stable sort keeps duplicates in listing order, so unique keeps each name's first
        // status.
        std::stable_sort(children.begin(), children.end(), byName);
        children.erase(std::unique(children.begin(), children.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
                       children.end());
        // Dot names move to the front; front() is safe because every name was checked to be
        // non-empty.
        const auto firstVisible = std::stable_partition(children.begin(), children.end(),
                                                        [](const auto& child) { return child.first.front() == '.'; });
        const std::size_t visibleCount = static_cast<std::size_t>(children.end() - firstVisible);
        // The seeds so far, every waiting entry and every visible child could each still become a
        // seed. With a budget of 10, 4 seeds, 3 queued and 4 visible children make 11, so the
        // folder itself is seeded instead. Hidden children are left out of the count because they
        // only become omissions.
        if (plan.seeds.size() + queue.size() + visibleCount > budget) {
            plan.seeds.push_back(path);
            plan.deferred.push_back({path, DeferralReason::seedLimit()});
            continue;
        }
        // Hidden children are recorded only when the folder is expanded; a folder seeded instead
        // covers them in its own scan.
        for (auto it = children.begin(); it != firstVisible; ++it) {
            plan.omitted.push_back({PersonalPaths::childPath(path, it->first), OmissionReason::hidden});
        }
        for (auto it = firstVisible; it != children.end(); ++it) {
            // Children join the back of the queue one level deeper, so the walk stays
            // breadth-first.
            queue.push_back({PersonalPaths::childPath(path, it->first), current.depth + 1, it->second});
        }
    }

    // Seeds are sorted by path because they were gathered in queue order.
    std::sort(plan.seeds.begin(), plan.seeds.end());
    return plan;
}

}  // namespace corvane::PersonalScanPlanner
