// The files screen's presenter as tables: the phase and the scan a mode starts, the size
// buckets at their decimal bounds, the last-access buckets (future and absent dates), combined
// filters, the excluded count, the dialog titles and the keeper warning, the summary figures,
// the landing's sizes, and names and paths shown as they are even where they match a catalogue
// key.
#include <gtest/gtest.h>

#include <chrono>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Clutter/ClutterPresenter.h"
#include "Corvane/UI/Clutter/ReviewBoardPresenter.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"

namespace corvane::ui {
namespace {

using namespace std::chrono_literals;
using FileReviewFilters::AccessAge;
using FileReviewFilters::FileType;
using FileReviewFilters::Size;

using corvane::testing::largeFileItem;

// Keeps the input order and any repeats, so the filter tests compare order as well as content.
std::vector<std::string> paths(const std::vector<LargeFileItem>& files) {
    std::vector<std::string> out;
    for (const auto& item : files) out.push_back(item.path);
    return out;
}

TEST(ClutterPresenter, PhaseAndScanFollowTheModelAndTheMode) {
    // The first argument outranks the second: while it is true the phase is progress, whatever the
    // second says. Results need the first false and the second true.
    EXPECT_EQ(ClutterPresenter::phase(false, false), ClutterPhase::landing);
    EXPECT_EQ(ClutterPresenter::phase(true, false), ClutterPhase::progress);
    EXPECT_EQ(ClutterPresenter::phase(true, true), ClutterPhase::progress) << "a removal from the results shows progress";
    EXPECT_EQ(ClutterPresenter::phase(false, true), ClutterPhase::results);
    // Only the duplicates mode starts a duplicatesOnly scan; every other mode scans everything.
    // The progress title is the measuring text for largeFiles only.
    for (const ClutterMode mode : kAllClutterModes) {
        const bool duplicates = mode == ClutterMode::duplicates;
        EXPECT_EQ(ClutterPresenter::scanKind(mode), duplicates ? ClutterScanKind::duplicatesOnly : ClutterScanKind::everything);
        EXPECT_EQ(ClutterPresenter::progressTitle(mode),
                  mode == ClutterMode::largeFiles ? "Misuro i file" : "Confronto il contenuto dei file");
    }
}

// The landing after a run that gave no list: a failure with its reason outranks a stop, and
// neither is said after a run that gave its lists (or before any).
TEST(ClutterPresenter, TheLandingSaysWhatBecameOfTheLastSearch) {
    // A failure outranks a stop. The failure text becomes the reason only when it is non-empty,
    // and with neither flag set even a leftover text gives no note.
    const struct Case {
        bool failed;
        bool stopped;
        std::string failure;
        std::optional<ClutterLandingNote> note;
    } cases[] = {
        {false, false, "", std::nullopt},
        {false, false, "left from before", std::nullopt},
        {true, false, "Disco pieno.", ClutterLandingNote{"L’ultima ricerca non è riuscita", "Motivo: Disco pieno.", true}},
        {true, true, "Disco pieno.", ClutterLandingNote{"L’ultima ricerca non è riuscita", "Motivo: Disco pieno.", true}},
        {true, false, "", ClutterLandingNote{"L’ultima ricerca non è riuscita", "Non ha dato alcun elenco: avviala di nuovo.", true}},
        {false, true, "", ClutterLandingNote{"L’ultima ricerca è stata interrotta", "Non ha dato alcun elenco: avviala di nuovo.", false}},
    };
    for (const Case& c : cases) {
        // The two bools and the text are streamed together, so a failing row shows up as, say,
        // "10Disco pieno.".
        EXPECT_EQ(ClutterPresenter::landingNote(c.failed, c.stopped, c.failure), c.note)
            << c.failed << c.stopped << c.failure;
    }
}

// The large files' limit reads in the unit of every other figure, decimal MB, at its true value
// (the scan's 52,428,800 bytes), in both languages.
TEST(ClutterPresenter, TheLargeFilesLimitReadsInMB) {
    // 52,428,800 bytes divided by 1,000,000 is 52.43, shown as 52,4 in Italian and 52.4 in
    // English, never as the binary 50 MiB.
    for (const auto& [language, expected] : {std::pair<const char*, const char*>{"it", "Corvane mostra tutti i file di almeno 52,4 MB. La scansione non sposta nulla."},
                                             {"en", "Corvane shows every file of at least 52.4 MB. The scan moves nothing."}}) {
        // The language is pinned for one iteration only, as its scope ends with the loop body.
        corvane::testing::ScopedLanguage pinned(language);
        const std::string detail = ClutterPresenter::landingTexts(ClutterMode::largeFiles).explanation;
        EXPECT_EQ(detail, expected);
        EXPECT_EQ(detail.find("MiB"), std::string::npos);
    }
}

// Files under the duplicate search's floor (102,400 bytes) are never compared: the intro, the
// page before and after a search and the board's header say so with the floor's own figure, so
// "no duplicates" is never read as covering the small files.
TEST(ClutterPresenter, TheDuplicatesFloorIsSaidWhereTheSearchIsTold) {
    struct Case {
        const char* language;
        std::string landing;
        std::string notSearched;
        std::string noneFound;
        std::string railSubtitle;
    };
    // 102,400 bytes is 102.4 decimal KB, written as 102 KB in every text below.
    const Case cases[] = {
        {"it",
         "Corvane raggruppa i file di almeno 102 KB con lo stesso contenuto; quelli più piccoli non vengono confrontati. "
         "Il confronto usa SHA-256, non il nome del file.",
         "La ricerca confronta dimensione e SHA-256 dei file di almeno 102 KB, senza modificare i file.",
         "Corvane confronta prima la dimensione e poi SHA-256 dei file di almeno 102 KB; quelli più piccoli non vengono "
         "confrontati. Due nomi uguali non bastano.",
         "4 gruppi · File identici di almeno 102 KB"},
        {"en",
         "Corvane groups files of at least 102 KB with the same content; smaller ones are not compared. The comparison "
         "uses SHA-256, not the file name.",
         "The search compares size and SHA-256 of files of at least 102 KB without changing any file.",
         "Corvane compares the size first, then SHA-256, of files of at least 102 KB; smaller ones are not compared. Two "
         "equal names are not enough.",
         "4 groups · Identical files of at least 102 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        corvane::testing::ScopedLanguage pinned(c.language);
        EXPECT_EQ(ClutterPresenter::landingTexts(ClutterMode::duplicates).explanation, c.landing);
        // The second argument is false before any search and true after one that found nothing;
        // both texts must name the floor.
        EXPECT_EQ(ClutterPresenter::emptyPage(ClutterMode::duplicates, false, false, 0).card.detail, c.notSearched);
        EXPECT_EQ(ClutterPresenter::emptyPage(ClutterMode::duplicates, true, false, 0).card.detail, c.noneFound);
        // Four groups in the all scope give the count, a middle dot, and the floor again.
        EXPECT_EQ(ReviewBoardPresenter::duplicateRailHeader(4, DuplicateReviewScope::all).subtitle, c.railSubtitle);
    }
}

// The buckets are huge from 1,000,000,000 bytes, medium from 500,000,000, and small from
// 50,000,000, each below the next bound. A 49,999,999-byte file matches only all.
TEST(ClutterPresenter, SizeBucketsUseDecimalBounds) {
    struct Case {
        std::int64_t bytes;
        Size bucket;  // the one bucket besides "all" it belongs to; `all` for none
    };
    const Case cases[] = {
        {1'000'000'000, Size::huge}, {999'999'999, Size::medium}, {500'000'000, Size::medium},
        {499'999'999, Size::small},  {50'000'000, Size::small},   {49'999'999, Size::all},
    };
    for (const Case& c : cases) {
        for (const Size size : FileReviewFilters::kAllSizes) {
            // all matches every size, and each size matches its own bucket only.
            const bool expected = size == Size::all || size == c.bucket;
            EXPECT_EQ(ClutterPresenter::sizeMatches(size, c.bytes), expected)
                << c.bytes << " in " << FileReviewFilters::toString(size);
        }
    }
}

TEST(ClutterPresenter, LastAccessBucketsTakeAbsentAndFutureDatesAsUnknown) {
    // A fixed instant keeps the day arithmetic independent of the clock.
    const Date now = dateFromSeconds1970(1'750'000'000);
    const std::vector<LargeFileItem> files = {
        largeFileItem("/a.mov", 60'000'000, now - 24h * 400), largeFileItem("/b.mov", 60'000'000, now - 24h * 200),
        largeFileItem("/c.mov", 60'000'000, now - 24h * 60),  largeFileItem("/d.mov", 60'000'000, now - 24h * 10),
        largeFileItem("/e.mov", 60'000'000, now - 24h * 2),   largeFileItem("/f.mov", 60'000'000),
        largeFileItem("/g.mov", 60'000'000, now + 1h),
    };
    // At 400, 200, 60, 10 and 2 days old, the files fall in one bucket each. The file with no date
    // and the one an hour in the future both land in unknown.
    const std::pair<AccessAge, std::vector<std::string>> cases[] = {
        {AccessAge::all, paths(files)},
        {AccessAge::olderThanYear, {"/a.mov"}},
        {AccessAge::sixMonthsToYear, {"/b.mov"}},
        {AccessAge::monthToSixMonths, {"/c.mov"}},
        {AccessAge::weekToMonth, {"/d.mov"}},
        {AccessAge::lastWeek, {"/e.mov"}},
        {AccessAge::unknown, {"/f.mov", "/g.mov"}},
    };
    for (const auto& [age, expected] : cases) {
        // Only age is set, so type and size keep their defaults; the empty filter case elsewhere
        // shows those defaults keep every file.
        EXPECT_EQ(paths(ClutterPresenter::filterLargeFiles(files, {.age = age}, now)), expected)
            << FileReviewFilters::toString(age);
    }
    // A missing access date is shown as "Non disponibile". Italian is the language when none is
    // pinned.
    EXPECT_EQ(ClutterPresenter::largeFileRow(files[5]).accessValue, "Non disponibile");
}

TEST(ClutterPresenter, CombinedFiltersAllApplyAndKeepTheOrder) {
    const Date now = dateFromSeconds1970(1'750'000'000);
    const std::vector<LargeFileItem> files = {
        largeFileItem("/Film/b.mov", 2'000'000'000, now - 24h * 3), largeFileItem("/Film/a.mov", 700'000'000, now - 24h * 3),
        largeFileItem("/Foto/p.tiff", 2'000'000'000, now - 24h * 3), largeFileItem("/Film/c.mp4", 3'000'000'000, now - 24h * 500),
        largeFileItem("/Archivio/x.zip", 1'500'000'000, now - 24h * 3),
    };
    struct Case {
        LargeFileFilters filters;
        std::vector<std::string> expected;
    };
    // Tracing videos plus huge: b at 2e9 and c at 3e9 pass, while a at 7e8 is medium. Adding
    // lastWeek drops c, which is 500 days old. The zip at 1.5e9 is huge, so archives plus small is
    // empty.
    const Case cases[] = {
        {{}, paths(files)},
        {{.type = FileType::videos}, {"/Film/b.mov", "/Film/a.mov", "/Film/c.mp4"}},
        {{.type = FileType::videos, .size = Size::huge}, {"/Film/b.mov", "/Film/c.mp4"}},
        {{.type = FileType::videos, .size = Size::huge, .age = AccessAge::lastWeek}, {"/Film/b.mov"}},
        {{.type = FileType::images}, {"/Foto/p.tiff"}},
        {{.type = FileType::archives, .size = Size::small}, {}},
    };
    // The output keeps input order: b comes before a and c, not sorted by size.
    for (const Case& c : cases) EXPECT_EQ(paths(ClutterPresenter::filterLargeFiles(files, c.filters, now)), c.expected);
}

TEST(ClutterPresenter, ExcludedCountShowsOnlyInTheStandardScopeEvenAtZero) {
    // The excluded count is total minus shown: 5 minus 5 still prints 0, and 5 minus 2 prints 3.
    // The allDetected scope gives no text at all.
    EXPECT_EQ(ClutterPresenter::excludedText(PersonalFileReviewScope::standard, 5, 5), "0 esclusi dai filtri standard");
    EXPECT_EQ(ClutterPresenter::excludedText(PersonalFileReviewScope::standard, 5, 2), "3 esclusi dai filtri standard");
    EXPECT_FALSE(ClutterPresenter::excludedText(PersonalFileReviewScope::allDetected, 5, 5).has_value());
    // The byte figure goes through the catalogue while the count stays a bare number.
    EXPECT_EQ(ClutterPresenter::countLine(1234, 0), "1234 file · " + L10n::tr(ByteText::format(0)));
}

TEST(ClutterPresenter, DialogTitlesAndTheKeeperWarning) {
    // The title uses only the last path component; a single file gets no message.
    const auto large = ClutterPresenter::largeFileConfirmation(largeFileItem("/Users/a/Film/x.mov", 1));
    EXPECT_EQ(large.title, "Spostare x.mov nel Cestino?");
    EXPECT_TRUE(large.message.empty());
    EXPECT_EQ(large.confirmTitle, "Sposta nel Cestino");
    EXPECT_EQ(large.cancelTitle, "Annulla");
    // Without an item the title falls back to a generic file.
    EXPECT_EQ(ClutterPresenter::largeFileConfirmation(std::nullopt).title, "Spostare il file nel Cestino?");

    const auto duplicates = ClutterPresenter::duplicateConfirmation(1234, false);
    EXPECT_EQ(duplicates.title, "Spostare 1234 file duplicati nel Cestino?");
    EXPECT_EQ(duplicates.message,
              "I file resteranno recuperabili dal Cestino. La selezione suggerita conserva la copia più vecchia di "
              "ogni gruppo.");
    const auto everyCopy = ClutterPresenter::duplicateConfirmation(2, true);
    // Choosing every copy keeps the base message as a prefix and adds a warning after it.
    EXPECT_TRUE(everyCopy.message.starts_with(duplicates.message));
    EXPECT_NE(everyCopy.message.find("tutte le copie"), std::string::npos) << everyCopy.message;

    EXPECT_EQ(ClutterPresenter::similarConfirmation(3).title, "Spostare 3 immagini nel Cestino?");

    // English stays pinned for the rest of this test.
    testing::ScopedLanguage english("en");
    EXPECT_EQ(ClutterPresenter::largeFileConfirmation(largeFileItem("/x.mov", 1)).title, "Move x.mov to the Trash?");
    EXPECT_EQ(ClutterPresenter::largeFileConfirmation(std::nullopt).title, "Move the file to the Trash?");
}

TEST(ClutterPresenter, FigureOneFollowsTheFiltersOnlyInTheLargeFileMode) {
    for (const ClutterMode mode : kAllClutterModes) {
        const auto figures = ClutterPresenter::summary({.mode = mode,
                                                        .filteredLargeFileBytes = 1'000'000,
                                                        .reviewableLargeFileBytes = 9'000'000'000,
                                                        .duplicateFiles = 5,
                                                        .recentSimilarImages = 3,
                                                        .downloads = 0});
        // Figure 0 shows the filtered bytes only in largeFiles mode, so 1,000,000 there and
        // 9,000,000,000 in every other mode. The other three figures do not depend on the mode.
        EXPECT_EQ(figures[0].value, ByteText::format(mode == ClutterMode::largeFiles ? 1'000'000 : 9'000'000'000));
        EXPECT_EQ(figures[0].label, "file grandi");
        EXPECT_EQ(figures[1], (ClutterFigure{"5", "duplicati"}));
        EXPECT_EQ(figures[2], (ClutterFigure{"3", "simili recenti"}));
        EXPECT_EQ(figures[3], (ClutterFigure{"0", "download"}));
    }
}

// A search that never ran shows no zero: a dash and what was not searched.
TEST(ClutterPresenter, AFigureWhoseSearchNeverRanSaysSo) {
    // A search flag that is false turns its figure into a dash with a "not searched" label. A
    // search that ran shows its real count, even 0.
    struct Case {
        const char* name;
        bool largeFiles, duplicates, similar, downloads;
        std::array<ClutterFigure, 4> figures;
    };
    const Case cases[] = {
        {"a duplicates-only scan", false, true, false, false,
         {{{"—", "file grandi non cercati"}, {"5", "duplicati"}, {"—", "immagini simili non cercate"},
           {"—", "download non cercati"}}}},
        {"the toolbox's similar pictures only", false, false, true, false,
         {{{"—", "file grandi non cercati"}, {"—", "duplicati non cercati"}, {"3", "simili recenti"},
           {"—", "download non cercati"}}}},
        {"a full scan that found nothing", true, true, true, true,
         {{{ByteText::format(0), "file grandi"}, {"5", "duplicati"}, {"3", "simili recenti"}, {"0", "download"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is duplicates, so figure 0 would use reviewableLargeFileBytes, 0 here, when
        // large files were searched.
        const auto figures = ClutterPresenter::summary({.mode = ClutterMode::duplicates,
                                                        .filteredLargeFileBytes = 0,
                                                        .reviewableLargeFileBytes = 0,
                                                        .duplicateFiles = 5,
                                                        .recentSimilarImages = 3,
                                                        .downloads = 0,
                                                        .searchedLargeFiles = c.largeFiles,
                                                        .searchedDuplicates = c.duplicates,
                                                        .searchedSimilarImages = c.similar,
                                                        .searchedDownloads = c.downloads});
        EXPECT_EQ(figures, c.figures);
    }
    testing::ScopedLanguage english("en");
    // Only the large-file flag is set, and every other field keeps its default; figure 0 alone is
    // checked.
    const auto figures = ClutterPresenter::summary({.searchedLargeFiles = false});
    EXPECT_EQ(figures[0], (ClutterFigure{"—", "large files not searched"}));
}

// The pictures the similar-image search left out are named with the decoder's reason, in both
// languages, with their count; a name that is a catalogue key is not looked up.
TEST(ClutterPresenter, SkippedPicturesAreNamedWithTheirReason) {
    using Reason = PersonalScanPlanner::FailureReason;
    // Each failure pairs a path with the decoder's reason. The row shows the last component, so
    // the folder called Download stays "Download" and is not translated.
    const PersonalScanPlanner::Failure costly{"/Users/a/Downloads/bomba.jpg", Reason::imageTooCostly()};
    const PersonalScanPlanner::Failure large{"/Users/a/Pictures/Download", Reason::imageTooLarge()};
    const PersonalScanPlanner::Failure unsupported{"/Users/a/Pictures/scan.tif", Reason::imageUnsupported()};
    const PersonalScanPlanner::Failure damaged{"/Users/a/Pictures/cut.png", Reason::imageDamaged()};
    const struct {
        const char* language;
        std::string one;
        std::string many;
        std::string costlyRow;
        std::string largeRow;
        std::string unsupportedRow;
        std::string damagedRow;
    } cases[] = {
        {"it", "Immagini non esaminate: 1", "Immagini non esaminate: 3", "bomba.jpg: troppo costosa da decodificare",
         "Download: immagine troppo grande", "scan.tif: codifica non supportata", "cut.png: immagine danneggiata"},
        {"en", "Pictures not examined: 1", "Pictures not examined: 3", "bomba.jpg: too costly to decode",
         "Download: image too large", "scan.tif: unsupported encoding", "cut.png: damaged picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        testing::ScopedLanguage language(c.language);
        // The count follows a colon, so 1 and 3 share one form with no plural change.
        EXPECT_EQ(ClutterPresenter::skippedImagesTitle(1), c.one);
        EXPECT_EQ(ClutterPresenter::skippedImagesTitle(3), c.many);
        EXPECT_EQ(ClutterPresenter::skippedImageRow(costly), c.costlyRow);
        EXPECT_EQ(ClutterPresenter::skippedImageRow(large), c.largeRow);
        EXPECT_EQ(ClutterPresenter::skippedImageRow(unsupported), c.unsupportedRow);
        EXPECT_EQ(ClutterPresenter::skippedImageRow(damaged), c.damagedRow);
    }
}

TEST(ClutterPresenter, LandingSizesFollowTheWidthWithinTheirBounds) {
    const std::pair<double, double> headlines[] = {{600, 31}, {1000, 33}, {1300, 40}};
    // The headline grows with the width: 600 gives 31, 1000 gives 33 and 1300 gives 40.
    for (const auto& [width, size] : headlines) EXPECT_DOUBLE_EQ(ClutterPresenter::landingHeadlineSize(width), size);
    // The mascot gets 336 at a width of 800 and 430 at 1100.
    EXPECT_DOUBLE_EQ(ClutterPresenter::landingMascotWidth(800), 336);
    EXPECT_DOUBLE_EQ(ClutterPresenter::landingMascotWidth(1100), 430);
}

// A folder or file whose name is a catalogue key ("Download" translates to "Downloads") is
// shown under its own name.
TEST(ClutterPresenter, NamesAndPathsAreNeverLookedUp) {
    testing::ScopedLanguage english("en");
    // This guard keeps the test meaningful. If the key left the catalogue, the checks below would
    // pass without proving that names are never looked up.
    ASSERT_EQ(L10n::tr("Download"), "Downloads") << "the catalogue holds the key";
    EXPECT_EQ(ClutterPresenter::folderName(std::string("/Users/a/Download"))->name, "Download");
    EXPECT_EQ(ClutterPresenter::titleBarFolder(true, std::string("/Users/a/Download"))->name, "Download");
    // With the first argument false, no folder is shown in the title bar.
    EXPECT_FALSE(ClutterPresenter::titleBarFolder(false, std::string("/Users/a/Download")).has_value());
    EXPECT_FALSE(ClutterPresenter::folderName(std::nullopt).has_value());
    // A large file named like the key keeps its name and its full path.
    const auto row = ClutterPresenter::largeFileRow(largeFileItem("/Users/a/Download", 60'000'000));
    EXPECT_EQ(row.name, "Download");
    EXPECT_EQ(row.path, "/Users/a/Download");
    ToolItem item;
    item.path = "/Users/a/Downloads/Download";
    item.detail = "Non modificato da oltre 6 mesi";
    const auto download = ClutterPresenter::downloadRow(item);
    EXPECT_EQ(download.name, "Download");
    // The detail text is translated while the path and name are not; the two are joined by a
    // middle dot.
    EXPECT_EQ(download.line, "Not modified for over 6 months · /Users/a/Downloads/Download");
}

// The title bar's state follows what the run's searches did: a failure first, then a stop, then
// an unread place; "completata" only when none of them happened.
TEST(ClutterPresenterTitleBar, TheStateFollowsTheRunsOutcome) {
    // A failure outranks a stop, and a stop outranks a partial run. "Complete" appears only when
    // all three are false.
    struct Case {
        bool failed, stopped, partial;
        const char* italian;
        const char* english;
    };
    const Case cases[] = {
        {false, false, false, "Analisi completata", "Analysis complete"},
        {false, false, true, "Analisi parziale", "Partial analysis"},
        {false, true, false, "Analisi interrotta", "Analysis stopped"},
        {false, true, true, "Analisi interrotta", "Analysis stopped"},
        {true, false, false, "Analisi con errori", "Analysis had errors"},
        {true, true, true, "Analisi con errori", "Analysis had errors"},
    };
    for (const Case& each : cases) {
        // The three flags are printed as digits, such as "011", to tell the rows apart.
        SCOPED_TRACE(std::to_string(each.failed) + std::to_string(each.stopped) + std::to_string(each.partial));
        {
            // Italian is pinned in an inner scope, so it ends before English is pinned for the
            // second check.
            testing::ScopedLanguage italian("it");
            EXPECT_EQ(ClutterPresenter::titleBarState(each.failed, each.stopped, each.partial), each.italian);
        }
        testing::ScopedLanguage english("en");
        EXPECT_EQ(ClutterPresenter::titleBarState(each.failed, each.stopped, each.partial), each.english);
    }
}

// Inside a Mac root the screens show a path as the Mac spells it, never the host folder that
// holds the Mac; a path outside the root (or one that only shares its prefix) stays as it is.
TEST(ClutterPresenter, PathsAreShownAsOnTheMac) {
    // Paths under /srv/mac lose that prefix. The root's own file becomes "/Film.mov", with folder
    // "/".
    const testing::ScopedMacRoot mac("/srv/mac");
    struct Case {
        const char* path;
        const char* shown;
        const char* folder;
    };
    // "/srv/machine" shares the root's text but not a whole path component, so it stays as given,
    // like a path outside the root.
    for (const Case& c : {Case{"/srv/mac/Users/a/Movies/Film.mov", "/Users/a/Movies/Film.mov", "/Users/a/Movies"},
                          Case{"/srv/mac/Film.mov", "/Film.mov", "/"},
                          Case{"/srv/machine/Film.mov", "/srv/machine/Film.mov", "/srv/machine"},
                          Case{"/home/a/Film.mov", "/home/a/Film.mov", "/home/a"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ClutterPresenter::largeFileRow(largeFileItem(c.path, 60'000'000)).path, c.shown);
        EXPECT_EQ(ClutterPresenter::folderName(std::string(c.path))->path, c.shown);
        ToolItem item;
        item.path = c.path;
        item.detail = "Non modificato da oltre 6 mesi";
        // The download line ends with a middle dot and the Mac spelling of the path.
        EXPECT_TRUE(ClutterPresenter::downloadRow(item).line.ends_with(std::string(" · ") + c.shown));
        // The board's folder is the parent of the path as shown, so the root's own file gives "/".
        EXPECT_EQ(ReviewBoardPresenter::folder(c.path), c.folder);
    }
}

}  // namespace
}  // namespace corvane::ui
