#pragma once
// What the files screen ("File e duplicati") shows, computed from the model's published state
// and the screen's own view state, without widgets: the screen's phase, its modes, the landing
// and empty-state texts, the confirmations, the summary figures, the large-file filters and the
// row texts. Every text comes back looked up in the current language, except names and paths of
// the user's files and folders, which are shown as they are (a file named like a catalogue key
// must not show under another name). Pure functions; main thread only (they read L10n).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Files/FileReviewFilters.h"
#include "Corvane/Files/PersonalFileReviewScope.h"
#include "Corvane/Files/PersonalScanPlanner.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/DuplicateGroup.h"
#include "Corvane/Shared/RawValueTable.h"
#include "Corvane/Shared/ToolItem.h"

namespace corvane::ui {

// The four modes of the screen. The raw value is the mode's label key.
enum class ClutterMode { largeFiles, duplicates, similar, downloads };
inline constexpr auto kAllClutterModes = rawValues::allCases<ClutterMode, 4>();
std::string_view rawValue(ClutterMode mode) noexcept;
std::string_view symbol(ClutterMode mode) noexcept;

// Which duplicate groups the duplicate board lists. The raw value is the label key.
enum class DuplicateReviewScope { recentPictures, all };
inline constexpr auto kAllDuplicateReviewScopes = rawValues::allCases<DuplicateReviewScope, 2>();
std::string_view rawValue(DuplicateReviewScope scope) noexcept;

// The large-file list's three filters.
struct LargeFileFilters {
    FileReviewFilters::FileType type = FileReviewFilters::FileType::all;
    FileReviewFilters::Size size = FileReviewFilters::Size::all;
    FileReviewFilters::AccessAge age = FileReviewFilters::AccessAge::all;
    bool operator==(const LargeFileFilters&) const = default;
};

// The view state the screen owns; a new screen starts from these values.
struct ClutterScreenState {
    ClutterMode mode = ClutterMode::largeFiles;
    std::optional<LargeFileItem> pendingTrash;  // the large file awaiting its confirmation
    DuplicateReviewScope duplicateScope = DuplicateReviewScope::recentPictures;
    std::optional<std::string> selectedDuplicateGroupID;
    std::optional<std::string> focusedDuplicateFileID;
    bool pendingDuplicateRemoval = false;
    std::optional<std::string> selectedSimilarGroupID;
    std::optional<std::string> focusedSimilarImageID;
    bool pendingSimilarRemoval = false;
    LargeFileFilters largeFileFilters;
};

// The screen below its title bar: exactly one of these.
enum class ClutterPhase { landing, progress, results };
// Which scan the screen's scan action starts.
enum class ClutterScanKind { duplicatesOnly, everything };

struct ClutterDialogTexts {
    std::string title;
    std::string message;  // empty: none
    std::string confirmTitle;
    std::string cancelTitle;
    bool operator==(const ClutterDialogTexts&) const = default;
};

struct ClutterFigure {
    std::string value;
    std::string label;
    bool operator==(const ClutterFigure&) const = default;
};

struct ClutterLandingTexts {
    std::string headline;  // with a line break
    std::string explanation;
    bool operator==(const ClutterLandingTexts&) const = default;
};

// What the landing says of the last search when it gave no list: it failed (and why) or was
// stopped. None after a search that gave its lists, or before any.
struct ClutterLandingNote {
    std::string title;
    std::string detail;
    bool failed = false;  // false: stopped
    bool operator==(const ClutterLandingNote&) const = default;
};

// An empty-state card: symbol (drawn only without a section), title and detail keys.
struct ClutterEmptyCard {
    std::string symbol;
    std::string title;
    std::string detail;
    bool operator==(const ClutterEmptyCard&) const = default;
};

struct LargeFileRowTexts {
    std::string name;           // shown as it is
    std::string path;           // shown as it is
    std::string accessCaption;  // "Ultimo accesso"
    std::string accessValue;    // the date, or "Non disponibile"
    std::string size;
    bool operator==(const LargeFileRowTexts&) const = default;
};

struct DownloadRowTexts {
    std::string name;  // shown as it is
    std::string line;  // "<detail> · <path>"
    std::string size;
    bool operator==(const DownloadRowTexts&) const = default;
};

// The name shown for a scanned folder and the full path behind it.
struct ClutterFolderName {
    std::string name;
    std::string path;
    bool operator==(const ClutterFolderName&) const = default;
};

// The large-file filters over one list, with each file's type read once and kept: the form for a
// view that filters the same list again at every change of a filter. The list must outlive it
// unchanged.
class LargeFileFilterIndex {
public:
    LargeFileFilterIndex() = default;
    explicit LargeFileFilterIndex(std::span<const LargeFileItem> files) : files_(files) {}

    // Positions of the files that pass, in order; `now` taken once by the caller for the pass.
    std::vector<std::uint32_t> filter(const LargeFileFilters& filters, Date now,
                                      const LocalCalendar& calendar = LocalCalendar{}) const;
    // Whether this index is over exactly that list (same elements in memory).
    bool covers(std::span<const LargeFileItem> files) const noexcept {
        return files.data() == files_.data() && files.size() == files_.size();
    }

private:
    std::span<const LargeFileItem> files_;
    mutable std::vector<FileReviewFilters::FileType> types_;  // read on the first pass by type
};

struct ClutterPresenter {
    static ClutterPhase phase(bool isWorking, bool didScanClutter);
    static ClutterScanKind scanKind(ClutterMode mode);
    // "Misuro i file" in the large-file mode, "Confronto il contenuto dei file" in the others.
    static std::string progressTitle(ClutterMode mode);
    static std::string progressNote();
    static std::string title();
    static std::string subtitle();
    static std::string modeLabel(ClutterMode mode);

    // The last component of the scanned folder; nothing without one.
    static std::optional<ClutterFolderName> folderName(const std::optional<std::string>& root);
    // The title bar's folder column: only after a completed scan of a known folder.
    static std::optional<ClutterFolderName> titleBarFolder(bool didScanClutter, const std::optional<std::string>& root);
    // The title bar's state of the last run, from the model's outcome data: some search failed
    // ("Analisi con errori"), else some was stopped ("Analisi interrotta"), else some read only in
    // part ("Analisi parziale"), else "Analisi completata".
    static std::string titleBarState(bool failed, bool stopped, bool partial);

    // ---- Landing ----
    static ClutterLandingTexts landingTexts(ClutterMode mode);
    // `failed`/`stopped`: some search of the last run failed or was stopped before giving its
    // list (the model's failed and stopped searches); `failure`: the failure as the user reads it.
    static std::optional<ClutterLandingNote> landingNote(bool failed, bool stopped, const std::string& failure);
    // The headline's size for the landing's width: 3.3 % of it, held within 31 … 40.
    static double landingHeadlineSize(double width);
    // The mascot's width: 42 % of the landing's, at most 430.
    static double landingMascotWidth(double width);

    // ---- Empty states ----
    // Why a results page of the duplicates, similar-image or download mode is empty: its search
    // never ran (with the title of the button that starts it), it ran over everything and found
    // nothing, or it found nothing in what it could read (`partial`; `skippedImages` pictures
    // were left out by the decoder), or its last run was stopped before it gave a list
    // (`stopped`, which wins: the list is empty because it was not finished), or failed
    // (`failure`, the error as the user read it, which wins too); both offer to search again.
    struct EmptyPage {
        ClutterEmptyCard card;
        std::optional<std::string> searchTitle;  // a key; none once the search has run
        bool operator==(const EmptyPage&) const = default;
    };
    static EmptyPage emptyPage(ClutterMode mode, bool searched, bool partial, std::size_t skippedImages,
                               bool stopped = false, const std::optional<std::string>& failure = std::nullopt);
    // Why the large-file list shows no row: the search failed (and why) or was stopped, never
    // ran, found no file, or the filters and scope hide every file found (`foundFiles`);
    // `partial` when it could not read everything, so "none" covers only what was read.
    struct LargeFilesEmptyInput {
        bool searched = false;
        bool stopped = false;
        std::optional<std::string> failure;  // the error as shown, when the last run failed
        bool partial = false;
        bool foundFiles = false;
    };
    static std::string largeFilesEmpty(const LargeFilesEmptyInput& input);

    // ---- Confirmations ----
    // "Spostare {0} nel Cestino?" with the pending file's name, or "il file" without one.
    static ClutterDialogTexts largeFileConfirmation(const std::optional<LargeFileItem>& pending);
    // `marked`: the marked copies inside the current groups; `takesEveryCopy`: some group would
    // keep no copy, which the message then says plainly.
    static ClutterDialogTexts duplicateConfirmation(std::size_t marked, bool takesEveryCopy);
    // `takesEveryImage`: some series would keep no picture, which the message then says plainly.
    static ClutterDialogTexts similarConfirmation(std::size_t marked, bool takesEveryImage = false);

    // ---- Summary strip ----
    struct SummaryInput {
        ClutterMode mode = ClutterMode::largeFiles;
        std::int64_t filteredLargeFileBytes = 0;    // the screen's filtered list
        std::int64_t reviewableLargeFileBytes = 0;  // the model's reviewable list
        std::size_t duplicateFiles = 0;             // every file of every group
        int recentSimilarImages = 0;
        std::size_t downloads = 0;
        // Which searches have given their lists: one that never ran shows "—" and says so.
        bool searchedLargeFiles = true;
        bool searchedDuplicates = true;
        bool searchedSimilarImages = true;
        bool searchedDownloads = true;
        // Which searches were stopped before they gave their lists: "—", said as stopped.
        bool stoppedLargeFiles = false;
        bool stoppedDuplicates = false;
        bool stoppedSimilarImages = false;
        bool stoppedDownloads = false;
        // Which searches failed before they gave their lists: "—", said as failed.
        bool failedLargeFiles = false;
        bool failedDuplicates = false;
        bool failedSimilarImages = false;
        bool failedDownloads = false;
    };
    static std::array<ClutterFigure, 4> summary(const SummaryInput& input);
    static std::string partialNotice();
    // The pictures the similar-image search left out: the disclosure's title, and one row per
    // picture, its file name and the decoder's reason.
    static std::string skippedImagesTitle(std::size_t count);
    static std::string skippedImageReason(PersonalScanPlanner::FailureReason::Kind kind);
    static std::string skippedImageRow(const PersonalScanPlanner::Failure& failure);

    // ---- Large-file list ----
    static std::string fileTypeLabel(FileReviewFilters::FileType type);
    static std::string sizeLabel(FileReviewFilters::Size size);
    static std::string accessAgeLabel(FileReviewFilters::AccessAge age);
    static std::string scopeLabel(PersonalFileReviewScope scope);
    static std::string scopeTooltip();
    // Whether `bytes` lie in the bucket (decimal bounds: 1e9, 5e8 … 999,999,999, 5e7 … 499,999,999).
    static bool sizeMatches(FileReviewFilters::Size size, std::int64_t bytes);
    // The files that pass the three filters (type, then size, then last access), in order.
    static std::vector<LargeFileItem> filterLargeFiles(std::span<const LargeFileItem> files,
                                                       const LargeFileFilters& filters, Date now,
                                                       const LocalCalendar& calendar = LocalCalendar{});
    // "{0} esclusi dai filtri standard" with the standard scope, nothing with the other.
    static std::optional<std::string> excludedText(PersonalFileReviewScope scope, std::size_t largeFiles,
                                                   std::size_t reviewable);
    // "{0} file · {1}".
    static std::string countLine(std::size_t files, std::int64_t bytes);
    static std::string noMatches();
    static LargeFileRowTexts largeFileRow(const LargeFileItem& file);
    // What the sizes of the files' lists are (the lists' tooltip): the files' lengths, which a
    // sparse file's allocated space on the disk may fall short of (the space map shows that).
    static std::string fileSizeMeaning();
    static std::string revealTooltip();
    static std::string trashTooltip();

    // ---- Downloads ----
    static DownloadRowTexts downloadRow(const ToolItem& item);
    static std::string revealButton();
};

}  // namespace corvane::ui
