// The files area: the large files, duplicate groups, similar-image groups and old downloads of
// a folder, and the moves of chosen findings to the Trash.
//
// Data flow: a full scan runs the four discoveries one after the other through the scan
// runner, publishing each result as it arrives (progress 0.04, 0.18, 0.58, 0.91, 0.98) and
// reading the scanner's coverage after each content search; a duplicate scan runs only the
// duplicate search. The similar-image groups are cleared of exact-duplicate copies on the
// engine pool before they are published. The three removals run as plain tasks through the
// scanner's move of reviewed rows (each with the anchor its scan gave it): every section's lists
// drop what the move handled (moved, or already gone; forgetRemovedPaths), a refused row stays
// and the status names it, and the reclaimed bytes count only what moved.
//
// A run that is stopped or fails empties every list it still owed and marks it stopped, or
// failed with the error as shown, so no earlier run's list reads as this run's.
//
// Invariants: a cancellation check follows every awaited engine call and every coverage read,
// before anything is published; reviewableLargeFiles() follows largeFiles, the scope and the
// scan root (its cached standard review is dropped when either of the latter two changes); a
// removal changes groups and marks only when the move succeeded, and clears isWorking on every
// path.
#include <algorithm>
#include <cctype>
#include <concepts>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>

#include "Corvane/Applications/ApplicationLanguageRemoval.h"
#include "Corvane/Files/PersonalFileReviewPolicy.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/LaunchItems.h"
#include "Corvane/Scanner/CleanupRemovalAnchor.h"
#include "Corvane/Scanner/TrashEmptyingError.h"
#include "Corvane/Shared/CleanupRemovalResult.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

namespace {

namespace Paths = PathUtilities;

constexpr int kRecentSimilarDays = 30;
constexpr std::size_t kHighlightedRecentSimilarGroups = 10;
constexpr int kRecentPictureMonths = 3;
constexpr bool AppModel::ClutterSearches::*kEveryClutterSearch[] = {
    &AppModel::ClutterSearches::largeFiles, &AppModel::ClutterSearches::duplicates,
    &AppModel::ClutterSearches::similarImages, &AppModel::ClutterSearches::downloads};

// Stores a published value of the files area; true when it differs from the old one (values
// without equality always count as changed).
// (A vector declares == whether or not its elements have it, so its elements decide.)
template <class T>
constexpr bool kFilesValueComparable = std::equality_comparable<T>;
template <class T>
constexpr bool kFilesValueComparable<std::vector<T>> = std::equality_comparable<T>;

template <class T>
bool storeFilesValue(T& field, T value) {
    bool differs = true;
    if constexpr (kFilesValueComparable<T>) differs = !(field == value);
    field = std::move(value);
    return differs;
}

// The date a recency rule reads: creation, else modification; none for an undated file, which
// is never recent.
template <class File>
std::optional<Date> filesReferenceDate(const File& file) {
    if (file.createdAt) return file.createdAt;
    return file.modifiedAt;
}

bool isRecentSimilarImage(const SimilarImage& image, Date threshold) {
    const auto date = filesReferenceDate(image);
    return date && *date >= threshold;
}

// `now` moved back by the offset in the calendar; the distant past when it cannot be computed.
Date filesThreshold(Date now, const LocalCalendar& calendar, LocalCalendar::Offset offset) {
    return calendar.adding(now, offset).value_or(Date::min());
}

// The groups with only the members `keep` accepts, in their order; a group left with fewer
// than two members goes, the others keep their identity (signature or hash).
template <class Group, class Member, class Keep>
std::vector<Group> groupsKeepingMembers(const std::vector<Group>& groups, std::vector<Member> Group::*members, Keep keep) {
    std::vector<Group> kept;
    for (const Group& group : groups) {
        Group remaining = group;
        std::erase_if(remaining.*members, [&keep](const Member& member) { return !keep(member); });
        if ((remaining.*members).size() >= 2) kept.push_back(std::move(remaining));
    }
    return kept;
}

// Refusals named at most this many at once in the status.
constexpr std::size_t kNamedRefusals = 5;

// The names of `rows` (`name` of each), at most kNamedRefusals of them, then "…".
template <class Row, class Name>
std::string namedRemovalRows(const std::vector<Row>& rows, Name name) {
    std::string names;
    for (std::size_t index = 0; index < rows.size() && index < kNamedRefusals; ++index) {
        if (!names.empty()) names += ", ";
        names += name(rows[index]);
    }
    if (rows.size() > kNamedRefusals) names += ", …";
    return names;
}

// The bytes of the items whose path is among those moved.
template <class Item>
std::int64_t filesMovedBytes(const std::vector<Item>& items, const std::vector<std::string>& moved) {
    const std::unordered_set<std::string> movedPaths(moved.begin(), moved.end());
    return saturatingSum(items, [&movedPaths](const Item& item) {
        return movedPaths.contains(item.path) ? item.size : std::int64_t{0};
    });
}

}  // namespace

// ---- Published state ----

void AppModel::setLargeFileReviewScope(PersonalFileReviewScope scope) {
    if (storeFilesValue(files_.largeFileReviewScope, scope)) emit largeFileReviewScopeChanged();
    emit changed();
}

void AppModel::setSelectedDuplicateFileIDs(std::set<std::string> ids) {
    if (storeFilesValue(files_.selectedDuplicateFileIDs, std::move(ids))) emit selectedDuplicateFileIDsChanged();
    emit changed();
}

void AppModel::setSelectedSimilarImageIDs(std::set<std::string> ids) {
    if (storeFilesValue(files_.selectedSimilarImageIDs, std::move(ids))) emit selectedSimilarImageIDsChanged();
    emit changed();
}

void AppModel::setLargeFiles(std::vector<LargeFileItem> value, std::optional<std::vector<LargeFileItem>> standardReview) {
    if (storeFilesValue(files_.largeFiles, std::move(value))) {
        files_.standardReview = std::move(standardReview);
        emit largeFilesChanged();
    }
    emit changed();
}

void AppModel::setDuplicateGroups(std::vector<DuplicateGroup> value) {
    if (storeFilesValue(files_.duplicateGroups, std::move(value))) emit duplicateGroupsChanged();
    emit changed();
}

void AppModel::setClutterDownloads(std::vector<ToolItem> value) {
    if (storeFilesValue(files_.clutterDownloads, std::move(value))) emit clutterDownloadsChanged();
    emit changed();
}

void AppModel::setDidScanClutter(bool value) {
    if (storeFilesValue(files_.didScanClutter, value)) emit didScanClutterChanged();
    emit changed();
}

void AppModel::setHasPartialClutterScan(bool value) {
    if (storeFilesValue(files_.hasPartialClutterScan, value)) emit hasPartialClutterScanChanged();
    emit changed();
}

void AppModel::setSkippedSimilarImages(std::vector<PersonalScanPlanner::Failure> value) {
    if (storeFilesValue(files_.skippedSimilarImages, std::move(value))) emit skippedSimilarImagesChanged();
    emit changed();
}

void AppModel::setSimilarImageGroups(std::vector<SimilarImageGroup> value) {
    if (storeFilesValue(files_.similarImageGroups, std::move(value))) emit similarImageGroupsChanged();
    emit changed();
}

void AppModel::markClutterSearched(ClutterSearches searched) {
    ClutterSearches value = files_.searches;
    value.largeFiles = value.largeFiles || searched.largeFiles;
    value.duplicates = value.duplicates || searched.duplicates;
    value.similarImages = value.similarImages || searched.similarImages;
    value.downloads = value.downloads || searched.downloads;
    bool announce = storeFilesValue(files_.searches, value);
    // A list given is this run's: it is owed no more and no longer stopped or failed.
    for (bool ClutterSearches::*kind : kEveryClutterSearch) {
        if (!(searched.*kind)) continue;
        files_.owedSearches.*kind = false;
        if (files_.stoppedSearches.*kind || files_.failedSearches.*kind) {
            files_.stoppedSearches.*kind = false;
            files_.failedSearches.*kind = false;
            announce = true;
        }
    }
    if (files_.failedSearches == ClutterSearches{}) files_.searchFailure.clear();
    if (announce) emit clutterSearchesChanged();
    emit changed();
}

void AppModel::oweClutterSearches(ClutterSearches owed) {
    files_.owedSearches = owed;
    if (core_.scanTask) {
        core_.scanTask->ended = [this](StatusOutcome outcome, const std::string& message) {
            dropOwedClutterLists(outcome, message);
        };
    }
}

void AppModel::dropOwedClutterLists(StatusOutcome outcome, const std::string& reason) {
    const ClutterSearches owed = std::exchange(files_.owedSearches, {});
    const bool failed = outcome == StatusOutcome::failed;
    if (owed == ClutterSearches{} || (!failed && outcome != StatusOutcome::stopped)) return;
    // An earlier run's list would read as this run's findings, perhaps of another folder: the
    // page says the search was stopped, or failed and why, instead.
    if (owed.largeFiles) setLargeFiles({}, std::vector<LargeFileItem>{});
    if (owed.duplicates) setDuplicateGroups({});
    if (owed.similarImages) {
        setSimilarImageGroups({});
        setSkippedSimilarImages({});
    }
    if (owed.downloads) setClutterDownloads({});
    ClutterSearches partial = files_.partialSearches;
    ClutterSearches stopped = files_.stoppedSearches;
    ClutterSearches failedSearches = files_.failedSearches;
    bool anyPartial = false;
    bool anyFailed = false;
    for (bool ClutterSearches::*kind : kEveryClutterSearch) {
        if (owed.*kind) {
            partial.*kind = false;
            stopped.*kind = !failed;
            failedSearches.*kind = failed;
        }
        anyPartial = anyPartial || partial.*kind;
        anyFailed = anyFailed || failedSearches.*kind;
    }
    const bool partialChanged = storeFilesValue(files_.partialSearches, partial);
    const bool stoppedChanged = storeFilesValue(files_.stoppedSearches, stopped);
    const bool failedChanged = storeFilesValue(files_.failedSearches, failedSearches);
    // One reason for the failed lists: the last failure's (an earlier one's lists were its too,
    // or were given since).
    const bool reasonChanged =
        storeFilesValue(files_.searchFailure, failed ? reason : anyFailed ? files_.searchFailure : std::string());
    // The notice speaks for the lists still shown.
    setHasPartialClutterScan(anyPartial);
    if (partialChanged || stoppedChanged || failedChanged || reasonChanged) emit clutterSearchesChanged();
    emit changed();
}

void AppModel::noteClutterSearchCoverage(bool ClutterSearches::*kind, bool partial) {
    ClutterSearches value = files_.partialSearches;
    value.*kind = partial;
    if (storeFilesValue(files_.partialSearches, value)) emit clutterSearchesChanged();
    emit changed();
}

void AppModel::setClutterScanRoot(std::optional<std::string> value) {
    if (storeFilesValue(files_.clutterScanRoot, std::move(value))) {
        files_.standardReview.reset();
        emit clutterScanRootChanged();
    }
    emit changed();
}

// ---- After another removal ----

void AppModel::forgetRemovedFiles(const RemovedPathSet& removed) {
    const auto stays = [&removed](const auto& item) { return !removed.covers(item.path); };
    const auto goes = [&removed](const auto& item) { return removed.covers(item.path); };
    // Cut down in place: the standard review keeps the policy's answers for the files that stay.
    if (std::erase_if(files_.largeFiles, goes) > 0) {
        if (files_.standardReview) std::erase_if(*files_.standardReview, goes);
        emit largeFilesChanged();
        emit changed();
    }
    setDuplicateGroups(groupsKeepingMembers(files_.duplicateGroups, &DuplicateGroup::files, stays));
    setSimilarImageGroups(groupsKeepingMembers(files_.similarImageGroups, &SimilarImageGroup::images, stays));
    std::vector<ToolItem> downloads = files_.clutterDownloads;
    std::erase_if(downloads, goes);
    setClutterDownloads(std::move(downloads));
    const auto markGoes = [&removed](const std::string& path) { return removed.covers(path); };
    std::set<std::string> duplicateMarks = files_.selectedDuplicateFileIDs;
    std::erase_if(duplicateMarks, markGoes);
    setSelectedDuplicateFileIDs(std::move(duplicateMarks));
    std::set<std::string> similarMarks = files_.selectedSimilarImageIDs;
    std::erase_if(similarMarks, markGoes);
    setSelectedSimilarImageIDs(std::move(similarMarks));
}

// ---- Derived lists ----

const std::vector<LargeFileItem>& AppModel::reviewableLargeFiles() const {
    if (files_.largeFileReviewScope == PersonalFileReviewScope::allDetected) return files_.largeFiles;
    if (!files_.standardReview) {
        files_.standardReview =
            reviewableLargeFiles(files_.largeFiles, PersonalFileReviewScope::standard, files_.clutterScanRoot);
    }
    return *files_.standardReview;
}

std::vector<LargeFileItem> AppModel::reviewableLargeFiles(const std::vector<LargeFileItem>& files,
                                                          PersonalFileReviewScope scope,
                                                          const std::optional<std::string>& root) {
    if (scope == PersonalFileReviewScope::allDetected) return files;
    std::vector<LargeFileItem> kept;
    for (const auto& file : files) {
        if (!PersonalFileReviewPolicy::exclusion(file.path, root)) kept.push_back(file);
    }
    return kept;
}

std::vector<DuplicateGroup> AppModel::recentPictureDuplicateGroups() const {
    return recentPictureDuplicateGroups(files_.duplicateGroups, std::chrono::system_clock::now(),
                                        applicationReviewHomeDirectory_);
}

std::vector<DuplicateGroup> AppModel::recentPictureDuplicateGroups(const std::vector<DuplicateGroup>& groups,
                                                                   Date now, const std::string& home,
                                                                   const LocalCalendar& calendar) {
    const Date cutOff = filesThreshold(now, calendar, {.months = -kRecentPictureMonths});
    const std::string desktop = Paths::standardizedPath(Paths::appendingPathComponent(home, "Desktop"));
    const std::string desktopPrefix = desktop + "/";
    std::vector<DuplicateGroup> recent;
    for (const auto& group : groups) {
        bool picture = false;
        bool fresh = false;
        bool onDesktop = false;
        for (const auto& file : group.files) {
            std::string extension = Paths::pathExtension(file.path);
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            picture = picture || DuplicateGroup::isImageExtension(extension);
            const auto date = filesReferenceDate(file);
            fresh = fresh || (date && *date >= cutOff);
            if (!onDesktop) {
                const std::string path = Paths::standardizedPath(file.path);
                onDesktop = path == desktop || path.starts_with(desktopPrefix);
            }
        }
        if (picture && fresh && onDesktop) recent.push_back(group);
    }
    return recent;
}

std::vector<LargeFileItem> AppModel::selectedDuplicateFiles() const {
    std::vector<LargeFileItem> files;
    std::unordered_set<std::string> taken;
    for (const auto& group : files_.duplicateGroups) {
        for (const auto& file : group.files) {
            if (files_.selectedDuplicateFileIDs.contains(file.path) && taken.insert(file.path).second) {
                files.push_back(file);
            }
        }
    }
    return files;
}

std::vector<SimilarImage> AppModel::selectedSimilarImages() const {
    std::vector<SimilarImage> images;
    std::unordered_set<std::string> taken;
    for (const auto& group : files_.similarImageGroups) {
        for (const auto& image : group.images) {
            if (files_.selectedSimilarImageIDs.contains(image.path) && taken.insert(image.path).second) {
                images.push_back(image);
            }
        }
    }
    return images;
}

bool AppModel::selectionTakesEveryDuplicateCopy() const {
    return std::any_of(files_.duplicateGroups.begin(), files_.duplicateGroups.end(), [this](const DuplicateGroup& group) {
        return !group.files.empty() && std::all_of(group.files.begin(), group.files.end(), [this](const LargeFileItem& file) {
            return files_.selectedDuplicateFileIDs.contains(file.path);
        });
    });
}

// ---- Review rules ----

std::vector<SimilarImageGroup> AppModel::highlightedRecentSimilarGroups(const std::vector<SimilarImageGroup>& groups,
                                                                        Date now, const LocalCalendar& calendar) {
    const Date threshold = filesThreshold(now, calendar, {.days = -kRecentSimilarDays});
    std::vector<SimilarImageGroup> highlighted;
    for (const auto& group : groups) {
        if (highlighted.size() == kHighlightedRecentSimilarGroups) break;
        const bool recent = std::any_of(group.images.begin(), group.images.end(),
                                        [threshold](const SimilarImage& image) { return isRecentSimilarImage(image, threshold); });
        if (recent) highlighted.push_back(group);
    }
    return highlighted;
}

int AppModel::recommendedRecentSimilarImageCount(const std::vector<SimilarImageGroup>& groups, Date now,
                                                 const LocalCalendar& calendar) {
    const Date threshold = filesThreshold(now, calendar, {.days = -kRecentSimilarDays});
    int count = 0;
    for (const auto& group : highlightedRecentSimilarGroups(groups, now, calendar)) {
        for (const auto& image : group.images) count += isRecentSimilarImage(image, threshold) ? 1 : 0;
    }
    return count;
}

std::vector<SimilarImageGroup> AppModel::removingExactDuplicateCopies(const std::vector<SimilarImageGroup>& groups,
                                                                      const std::vector<DuplicateGroup>& duplicates) {
    std::unordered_set<std::string> copies;
    for (const auto& group : duplicates) {
        if (group.files.size() < 2) continue;
        for (std::size_t index = 1; index < group.files.size(); ++index) {
            copies.insert(Paths::standardizedPath(group.files[index].path));
        }
    }
    if (copies.empty()) return groups;

    std::vector<SimilarImageGroup> kept = groupsKeepingMembers(groups, &SimilarImageGroup::images, [&copies](const SimilarImage& image) {
        return !copies.contains(Paths::standardizedPath(image.path));
    });
    return DiskScanner::rankSimilarImageGroups(std::move(kept));
}

// ---- Scans ----

QCoro::Task<bool> AppModel::personalScanListsFailure(PersonalScanKind kind) {
    const std::optional<PersonalScanPlanner::Coverage> coverage = co_await scannerCalls_->personalScanCoverage(kind);
    co_return coverage && !coverage->failures.empty();
}

void AppModel::scanClutter(const std::string& folder) {
    if (core_.isWorking) return;
    setClutterScanRoot(folder);
    setDidScanClutter(false);
    setSelectedDuplicateFileIDs({});
    setSelectedSimilarImageIDs({});
    setSkippedSimilarImages({});
    setIsWorking(true);
    setWorkProgress(0.04);
    // The limit in the unit of every other figure (decimal MB), as the screen states it.
    setStatusMessage(LocalizedText::of("Misuro tutti i file di almeno {0}…", {LocalizedValue::bytes(largeFileMinimumSize)})
                         .render(),
                     StatusOutcome::working);
    performScan([this, folder](std::stop_token stop) { return clutterScanWork(folder, stop); });
    oweClutterSearches({.largeFiles = true, .duplicates = true, .similarImages = true, .downloads = true});
}

QCoro::Task<> AppModel::clutterScanWork(std::string folder, std::stop_token stop) {
    // Old downloads are looked for in the folder's "Downloads" when it has one, else in the folder.
    const std::string downloadsChild = Paths::appendingPathComponent(folder, "Downloads");
    // Only a child that is not there sends the search to the folder itself: one that cannot be
    // looked at (a link loop, a refused search) is searched, and its listing tells it as not read.
    std::error_code existence;
    const bool hasDownloads = std::filesystem::exists(downloadsChild, existence) || existence;
    const std::string downloadsFolder = hasDownloads ? downloadsChild : folder;

    // Each search's failure is its own: the searches after it still run and give their lists.
    // The first failure is thrown once all have run, so the run ends failed with it and only the
    // lists still owed then (the failed searches') are emptied and marked failed. A stop ends
    // every search at once.
    std::exception_ptr firstFailure;
    const auto keepFailure = [&stop, &firstFailure](std::exception_ptr thrown) {
        const std::shared_ptr<const Error> error = Error::capture(thrown);
        if (stop.stop_requested() || dynamic_cast<const CancellationError*>(error.get()) != nullptr) {
            std::rethrow_exception(thrown);
        }
        if (!firstFailure) firstFailure = std::move(thrown);
    };
    // A search that gave its list but whose coverage could not be read is not known complete.
    const auto coverageUnknown = [this](bool ClutterSearches::*kind) {
        setHasPartialClutterScan(true);
        noteClutterSearchCoverage(kind, true);
    };

    bool largeGiven = false;
    try {
        std::vector<LargeFileItem> large = co_await scannerCalls_->scanLargeFiles(folder, largeFileMinimumSize, stop);
        throwIfStopped(stop);
        // The standard review tests every file against the review policy: made on the engine pool
        // with the list, so no frame of the screen pays for it.
        struct Reviewed {
            std::vector<LargeFileItem> files;
            std::vector<LargeFileItem> standard;
        };
        const auto review = [large = std::move(large), root = files_.clutterScanRoot]() mutable {
            std::vector<LargeFileItem> standard = reviewableLargeFiles(large, PersonalFileReviewScope::standard, root);
            return Reviewed{std::move(large), std::move(standard)};
        };
        Reviewed reviewed = co_await blockingTask(review);
        throwIfStopped(stop);
        setLargeFiles(std::move(reviewed.files), std::move(reviewed.standard));
        markClutterSearched({.largeFiles = true});
        largeGiven = true;
        const bool largePartial = co_await personalScanListsFailure(PersonalScanKind::largeFiles);
        throwIfStopped(stop);
        setHasPartialClutterScan(largePartial);
        noteClutterSearchCoverage(&ClutterSearches::largeFiles, largePartial);
    } catch (...) {
        keepFailure(std::current_exception());
        if (largeGiven) coverageUnknown(&ClutterSearches::largeFiles);
    }

    setWorkProgress(0.18);
    setStatusMessage("Confronto dimensione, campione e SHA-256 dei possibili duplicati…", StatusOutcome::working);
    bool duplicatesGiven = false;
    try {
        std::vector<DuplicateGroup> duplicates =
            co_await scannerCalls_->findDuplicates(folder, duplicateMinimumSize, stop);
        throwIfStopped(stop);
        setDuplicateGroups(std::move(duplicates));
        markClutterSearched({.duplicates = true});
        duplicatesGiven = true;
        const bool duplicatesPartial = co_await personalScanListsFailure(PersonalScanKind::duplicates);
        throwIfStopped(stop);
        if (duplicatesPartial) setHasPartialClutterScan(true);
        noteClutterSearchCoverage(&ClutterSearches::duplicates, duplicatesPartial);
    } catch (...) {
        keepFailure(std::current_exception());
        if (duplicatesGiven) coverageUnknown(&ClutterSearches::duplicates);
    }

    setWorkProgress(0.58);
    setStatusMessage("Confronto l’aspetto delle immagini…", StatusOutcome::working);
    bool similarGiven = false;
    try {
        std::vector<SimilarImageGroup> similar = co_await scannerCalls_->scanSimilarImages(folder, stop);
        throwIfStopped(stop);
        // A pure function of copies of its inputs, so it runs on the engine pool. Only this
        // run's duplicates tidy the pictures: a failed search's earlier groups are not its.
        std::vector<DuplicateGroup> ownDuplicates;
        if (duplicatesGiven) ownDuplicates = files_.duplicateGroups;
        const auto tidy = [similar = std::move(similar), duplicates = std::move(ownDuplicates)] {
            return removingExactDuplicateCopies(similar, duplicates);
        };
        std::vector<SimilarImageGroup> tidied = co_await blockingTask(tidy);
        throwIfStopped(stop);
        setSimilarImageGroups(std::move(tidied));
        markClutterSearched({.similarImages = true});
        similarGiven = true;
        const std::optional<PersonalScanPlanner::Coverage> similarCoverage =
            co_await scannerCalls_->personalScanCoverage(PersonalScanKind::similarImages);
        throwIfStopped(stop);
        const bool similarPartial = similarCoverage && !similarCoverage->failures.empty();
        if (similarPartial) setHasPartialClutterScan(true);
        noteClutterSearchCoverage(&ClutterSearches::similarImages, similarPartial);
        // The pictures left out by the decoder are named in the window with their reason.
        std::vector<PersonalScanPlanner::Failure> skipped;
        if (similarCoverage) {
            for (const auto& failure : similarCoverage->failures) {
                if (failure.reason.isPictureRefusal()) skipped.push_back(failure);
            }
        }
        setSkippedSimilarImages(std::move(skipped));
    } catch (...) {
        keepFailure(std::current_exception());
        if (similarGiven) {
            coverageUnknown(&ClutterSearches::similarImages);
            setSkippedSimilarImages({});
        }
    }

    setWorkProgress(0.91);
    setStatusMessage("Controllo i download non modificati da sei mesi…", StatusOutcome::working);
    try {
        DiskScanner::OldDownloadsScan downloads = co_await scannerCalls_->scanDownloads(downloadsFolder, stop);
        throwIfStopped(stop);
        setClutterDownloads(std::move(downloads.items));
        markClutterSearched({.downloads = true});
        // A listing that failed or was cut short leaves the downloads partial like any discovery.
        if (!downloads.isComplete) setHasPartialClutterScan(true);
        noteClutterSearchCoverage(&ClutterSearches::downloads, !downloads.isComplete);
    } catch (...) {
        keepFailure(std::current_exception());
    }
    if (firstFailure) std::rethrow_exception(firstFailure);

    setWorkProgress(0.98);
    setDidScanClutter(true);
    // The large files as the page lists them (its review scope), so the two numbers agree.
    const auto count = [](std::size_t n) { return LocalizedValue::count(static_cast<std::int64_t>(n)); };
    // A place left out is told with the figures, which then cover only what was read; the
    // headline's word follows the outcome.
    const StatusOutcome outcome = files_.hasPartialClutterScan ? StatusOutcome::partial : StatusOutcome::done;
    LocalizedText summary = LocalizedText::of(
        outcome == StatusOutcome::done
            ? "Analisi completata: {0} file grandi, {1} gruppi duplicati, {2} gruppi simili e {3} download da rivedere."
            : "Analisi parziale: {0} file grandi, {1} gruppi duplicati, {2} gruppi simili e {3} download da rivedere.",
        {count(reviewableLargeFiles().size()), count(files_.duplicateGroups.size()),
         count(files_.similarImageGroups.size()), count(files_.clutterDownloads.size())});
    if (outcome == StatusOutcome::partial) {
        summary = summary.then(LocalizedText::of("Elenco parziale: alcune posizioni non sono state esaminate completamente."));
    }
    setStatusMessage(summary.render(), outcome);
    // The section's whole analysis: its record carries the section's name, as the sidebar shows it.
    recordActivity(std::string(title(AppSection::clutter)), summary, outcome, 0, 0);
}

void AppModel::scanDuplicates(const std::string& folder) {
    if (core_.isWorking) return;
    setClutterScanRoot(folder);
    setSelectedDuplicateFileIDs({});
    setIsWorking(true);
    setStatusMessage("Confronto i contenuti, senza modificare i file…", StatusOutcome::working);
    performScan([this, folder](std::stop_token stop) { return duplicateScanWork(folder, stop); });
    oweClutterSearches({.duplicates = true});
}

QCoro::Task<> AppModel::duplicateScanWork(std::string folder, std::stop_token stop) {
    std::vector<DuplicateGroup> groups = co_await scannerCalls_->findDuplicates(folder, duplicateMinimumSize, stop);
    throwIfStopped(stop);
    setDuplicateGroups(std::move(groups));
    markClutterSearched({.duplicates = true});
    const bool partial = co_await personalScanListsFailure(PersonalScanKind::duplicates);
    throwIfStopped(stop);
    setHasPartialClutterScan(partial);
    noteClutterSearchCoverage(&ClutterSearches::duplicates, partial);
    setDidScanClutter(true);

    const std::size_t recent = recentPictureDuplicateGroups().size();
    const std::size_t total = files_.duplicateGroups.size();
    const auto count = [](std::size_t n) { return LocalizedValue::count(static_cast<std::int64_t>(n)); };
    // "None" over a search that left places out is about the files read only.
    LocalizedText summary =
        LocalizedText::of(partial ? "Nessun duplicato rilevato tra i file letti." : "Nessun duplicato rilevato.");
    if (total > 0 && recent > 0) {
        summary = LocalizedText::of("{0} gruppi recenti in evidenza · {1} complessivi nella vista Tutti.",
                                    {count(recent), count(total)});
    } else if (total > 0) {
        summary = LocalizedText::of("{0} gruppi di duplicati nella vista Tutti.", {count(total)});
    }
    const StatusOutcome outcome = partial ? StatusOutcome::partial : StatusOutcome::done;
    if (partial) {
        summary = summary.then(LocalizedText::of("Elenco parziale: alcune posizioni non sono state esaminate completamente."));
    }
    setStatusMessage(summary.render(), outcome);
    recordActivity("Duplicati", summary, outcome, 0, 0);
}

// ---- Removals ----

void AppModel::reportInterruptedRemoval(const Error& error) {
    setStatusMessage("Operazione interrotta: " + AppErrorText::message(error, L10n::language()), interruptionOutcome(error));
}

StatusOutcome AppModel::interruptionOutcome(const Error& thrown) {
    const Error& error = [&thrown]() -> const Error& {
        const auto* wrapped = dynamic_cast<const CleanupRemovalFailure*>(&thrown);
        return wrapped != nullptr ? wrapped->underlyingError() : thrown;
    }();
    // The prompt's own verdicts: stopped, dismissed, refused, or failed.
    const StatusOutcome prompt = AdministratorPrompt::statusOutcome(error);
    if (prompt != StatusOutcome::failed) return prompt;
    // The same refusal, known by its code when its type was not kept on the way.
    if (error.is(AdministratorPrompt::kDomain, AdministratorPrompt::Refused().code())) return StatusOutcome::refused;
    if (isCancellation(error)) return StatusOutcome::stopped;
    if (const auto* helper = dynamic_cast<const PrivilegedOperationError*>(&error)) {
        switch (helper->kind()) {
            case PrivilegedOperationErrorCode::staleScan:
            case PrivilegedOperationErrorCode::unsafeEntry:
            case PrivilegedOperationErrorCode::incompleteScan:
            case PrivilegedOperationErrorCode::pendingRecovery:
            case PrivilegedOperationErrorCode::unsupportedPeer: return StatusOutcome::refused;
            case PrivilegedOperationErrorCode::invalidRequest:
            case PrivilegedOperationErrorCode::timeLimit:
            case PrivilegedOperationErrorCode::unavailable: return StatusOutcome::failed;
        }
    }
    if (const auto* trash = dynamic_cast<const TrashEmptyingError*>(&error)) {
        return trash->kind() == TrashEmptyingError::Kind::invalidSelection ? StatusOutcome::failed : StatusOutcome::refused;
    }
    // A row no longer as its scan saw it, or one the checks do not let this road remove.
    if (error.domain() == RemovalAnchors::errorDomain) return StatusOutcome::refused;
    if (dynamic_cast<const LaunchItems::Unmanaged*>(&error) != nullptr) return StatusOutcome::refused;
    if (error.is(CleanupRemovalAnchors::errorDomain, 1)) return StatusOutcome::refused;
    if (error.is(kCocoaErrorDomain, CocoaCode::fileWriteNoPermission)) return StatusOutcome::refused;
    // The language removal's checks refuse before a folder moves (or put its folders back); only
    // folders left in the Trash are a failure.
    if (const auto* language = dynamic_cast<const ApplicationLanguageRemoval::Failure*>(&error)) {
        return language->kind() == ApplicationLanguageRemoval::FailureCode::restoreFailed ? StatusOutcome::failed
                                                                                            : StatusOutcome::refused;
    }
    return StatusOutcome::failed;
}

void AppModel::trashLargeFile(const LargeFileItem& file) {
    // Refused while another operation runs, like every other action: taking the busy flag here
    // and clearing it at the end would end a running scan's busy state under it.
    if (core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    largeFileRemovalTask(file);
}

std::string AppModel::refusedRemovalsText(const ReviewedRemovalResult& result,
                                          const std::function<std::string(const std::string&)>& nameOf) {
    const std::string language = L10n::language();
    if (result.refused.empty()) return {};
    const auto name = [&nameOf](const std::string& path) { return nameOf ? nameOf(path) : Paths::lastPathComponent(path); };
    if (result.refused.size() == 1) {
        const ReviewedRemovalResult::Refusal& refusal = result.refused.front();
        return L10n::trFormat("Impossibile spostare {0} nel Cestino: {1}", language, name(refusal.path),
                              AppErrorText::message(*refusal.reason, language));
    }
    const std::string names =
        namedRemovalRows(result.refused, [&name](const ReviewedRemovalResult::Refusal& refusal) { return name(refusal.path); });
    return L10n::trFormat("Non spostati nel Cestino perché cambiati dopo l’analisi o non spostabili: {0}.", language,
                          names);
}

std::string AppModel::goneRemovalsText(const ReviewedRemovalResult& result) {
    if (result.gone.empty()) return {};
    return L10n::trFormat("Non più al loro posto, quindi non spostati: {0}.", L10n::language(),
                          namedRemovalRows(result.gone, [](const std::string& path) { return Paths::lastPathComponent(path); }));
}

std::string AppModel::reviewedRemovalStatus(const std::string& movedSummary, const ReviewedRemovalResult& result,
                                            const std::function<std::string(const std::string&)>& nameOf) {
    // "0 … spostati nel Cestino." would read as done: a move that moved nothing says so instead.
    std::string status = result.moved.empty() ? L10n::tr("Nessun elemento spostato nel Cestino.") : movedSummary;
    for (const std::string& part : {refusedRemovalsText(result, nameOf), goneRemovalsText(result)}) {
        if (!part.empty()) status += " " + part;
    }
    return status;
}

StatusOutcome AppModel::reviewedRemovalOutcome(const ReviewedRemovalResult& result) {
    const bool leftSome = !result.refused.empty() || !result.gone.empty();
    if (!result.moved.empty()) return leftSome ? StatusOutcome::partial : StatusOutcome::done;
    if (result.refused.empty()) return StatusOutcome::notice;
    // The engine lists every row it did not move with its reason, each with its own verdict: a
    // check's refusal, the user's dismissal of the administrator prompt, or a stop; one failure
    // (or a row without a reason) makes the whole a failure.
    std::optional<StatusOutcome> shared;
    for (const ReviewedRemovalResult::Refusal& refusal : result.refused) {
        const StatusOutcome kind = refusal.reason ? interruptionOutcome(*refusal.reason) : StatusOutcome::failed;
        if (kind != StatusOutcome::refused && kind != StatusOutcome::cancelled && kind != StatusOutcome::stopped) {
            return StatusOutcome::failed;
        }
        // Rows kept for different such reasons: none ran and none failed, so refused.
        shared = !shared || *shared == kind ? kind : StatusOutcome::refused;
    }
    return shared.value_or(StatusOutcome::failed);
}

LocalizedText AppModel::refusedRemovalsWords(const ReviewedRemovalResult& result,
                                            const std::function<std::string(const std::string&)>& nameOf) {
    if (result.refused.empty()) return {};
    const auto name = [&nameOf](const std::string& path) { return nameOf ? nameOf(path) : Paths::lastPathComponent(path); };
    if (result.refused.size() == 1) {
        const ReviewedRemovalResult::Refusal& refusal = result.refused.front();
        return LocalizedText::of(
            "Impossibile spostare {0} nel Cestino: {1}",
            {LocalizedValue::verbatim(name(refusal.path)),
             refusal.reason ? AppErrorText::value(*refusal.reason) : LocalizedValue::verbatim(std::string())});
    }
    const std::string names =
        namedRemovalRows(result.refused, [&name](const ReviewedRemovalResult::Refusal& refusal) { return name(refusal.path); });
    return LocalizedText::of("Non spostati nel Cestino perché cambiati dopo l’analisi o non spostabili: {0}.",
                             {LocalizedValue::verbatim(names)});
}

LocalizedText AppModel::refusedRemovalsLog(const ReviewedRemovalResult& result) {
    return LocalizedText::of("Nessun elemento spostato nel Cestino.").then(refusedRemovalsWords(result));
}

QCoro::Task<std::optional<ReviewedRemovalResult>> AppModel::trashReviewedPaths(std::vector<ReviewedItem> items) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    std::shared_ptr<const Error> failure;
    try {
        co_return co_await scannerCalls_->trashReportingMoved(std::move(items));
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return std::nullopt;
    reportInterruptedRemoval(*failure);
    co_return std::nullopt;
}

QCoro::Task<> AppModel::largeFileRemovalTask(LargeFileItem file) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // a plain task starts after its action has returned
    if (!life->alive) co_return;
    std::vector<ReviewedItem> items{{file.path, file.anchor}};  // named first: g++ 12 and braced lists in co_await
    const std::optional<ReviewedRemovalResult> result = co_await trashReviewedPaths(std::move(items));
    if (!life->alive) co_return;
    if (result && !result->refused.empty()) {
        // Changed since the scan, or not movable: the row stays, and the status says why.
        setStatusMessage(refusedRemovalsText(*result), reviewedRemovalOutcome(*result));
        recordActivity("File rimosso", refusedRemovalsLog(*result), reviewedRemovalOutcome(*result), 0, 0);
    } else if (result) {
        // The row goes whether the file moved or was already gone; only a move reclaims space
        // and is logged. Every other list drops it too (a duplicate group left with one copy goes).
        forgetRemovedPaths(result->moved, result->gone);
        setStatusMessage(reviewedRemovalStatus(Paths::lastPathComponent(file.path) + " è stato spostato nel Cestino.", *result),
                         reviewedRemovalOutcome(*result));
        // A path is shown as it is, never looked up as a text of the catalogue.
        if (!result->moved.empty()) {
            recordActivity("File rimosso", LocalizedText::verbatim(file.path), StatusOutcome::done, file.size, 0);
        }
    }
    setIsWorking(false);
}

void AppModel::trashSelectedDuplicateFiles() {
    std::vector<LargeFileItem> files = selectedDuplicateFiles();
    if (files.empty() || core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    duplicateRemovalTask(std::move(files));
}

QCoro::Task<> AppModel::duplicateRemovalTask(std::vector<LargeFileItem> files) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();
    if (!life->alive) co_return;
    const std::optional<ReviewedRemovalResult> result = co_await trashReviewedPaths(reviewedItemsOf(files));
    if (!life->alive) co_return;
    if (result) {
        // Every list loses what the move handled (moved, or already gone); a refused copy stays.
        forgetRemovedPaths(result->moved, result->gone);
        setSelectedDuplicateFileIDs({});
        const LocalizedText summary = LocalizedText::of(
            "{0} file duplicati spostati nel Cestino.", {LocalizedValue::count(static_cast<std::int64_t>(result->moved.size()))});
        const StatusOutcome outcome = reviewedRemovalOutcome(*result);
        setStatusMessage(reviewedRemovalStatus(summary.render(), *result), outcome);
        if (!result->moved.empty()) {
            recordActivity("Duplicati", summary, outcome, filesMovedBytes(files, result->moved), 0);
        } else if (!result->refused.empty()) {
            recordActivity("Duplicati", refusedRemovalsLog(*result), outcome, 0, 0);
        }
    }
    setIsWorking(false);
}

void AppModel::trashSelectedSimilarImages() {
    std::vector<SimilarImage> images = selectedSimilarImages();
    if (images.empty() || core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    similarImageRemovalTask(std::move(images));
}

QCoro::Task<> AppModel::similarImageRemovalTask(std::vector<SimilarImage> images) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();
    if (!life->alive) co_return;
    const std::optional<ReviewedRemovalResult> result = co_await trashReviewedPaths(reviewedItemsOf(images));
    if (!life->alive) co_return;
    if (result) {
        // Every list loses the images this move handled (moved, or already gone), not whatever
        // is marked when it returns: marks changed meanwhile neither hide an image still on disk
        // nor keep a moved one listed. A refused image stays.
        forgetRemovedPaths(result->moved, result->gone);
        setSelectedSimilarImageIDs({});
        const LocalizedText summary = LocalizedText::of(
            "{0} immagini spostate nel Cestino.", {LocalizedValue::count(static_cast<std::int64_t>(result->moved.size()))});
        const StatusOutcome outcome = reviewedRemovalOutcome(*result);
        setStatusMessage(reviewedRemovalStatus(summary.render(), *result), outcome);
        if (!result->moved.empty()) {
            recordActivity("Immagini simili", summary, outcome, filesMovedBytes(images, result->moved), 0);
        } else if (!result->refused.empty()) {
            recordActivity("Immagini simili", refusedRemovalsLog(*result), outcome, 0, 0);
        }
    }
    setIsWorking(false);
}

}  // namespace corvane
