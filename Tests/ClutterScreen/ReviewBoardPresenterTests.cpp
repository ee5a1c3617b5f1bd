// What the review boards write, as tables: the rail rows (a group of three copies of 1,000 bytes,
// the warning of a group marked to the last copy), the items' accessibility texts on each board,
// the type labels ("FILE", "IMMAGINE", upper-cased extensions), the facts with their fallbacks,
// the action bar in both states, the Trash button's rule, the similar confirmation's warning,
// names and folders shown as they are even where they match a catalogue key, and the reveal's
// words where Corvane runs.
#include <gtest/gtest.h>

#include <string>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Clutter/ClutterPresenter.h"
#include "Corvane/UI/Clutter/ReviewBoardPresenter.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

TEST(ReviewBoardPresenter, RailRowsCountTheCopiesAndWarnWhenNothingWouldStay) {
    // Each duplicate row takes a name, a copy count, the group's total bytes, the recoverable
    // bytes and whether every copy is marked. For example, three copies of 1,000 bytes give a
    // total of 3000 and 2000 recoverable, because one copy stays. Only the last flag decides
    // whether the warning is filled.
    const auto row = ReviewBoardPresenter::duplicateRailRow("Preventivo.pdf", 3, 3000, 2000, false);
    EXPECT_EQ(row.title, "Preventivo.pdf");
    EXPECT_EQ(row.line, "3 copie · " + ByteText::format(3000));
    EXPECT_EQ(row.accentLine, ByteText::format(2000) + " recuperabili");
    EXPECT_TRUE(row.warning.empty());
    // The flag set to true fills the warning even for a tiny group of two one-byte copies with one
    // byte recoverable. The other fields are left unchecked here.
    EXPECT_FALSE(ReviewBoardPresenter::duplicateRailRow("x", 2, 2, 1, true).warning.empty());

    // A similar row has no file name: its title is the image count, its line joins the total and
    // the recoverable bytes, and it has no accent line. With the flag set, the warning speaks of
    // the "serie".
    const auto series = ReviewBoardPresenter::similarRailRow(4, 4000, 2500, true);
    EXPECT_EQ(series.title, "4 immagini");
    EXPECT_EQ(series.line, ByteText::format(4000) + " · " + ByteText::format(2500) + " recuperabili");
    EXPECT_TRUE(series.accentLine.empty());
    EXPECT_NE(series.warning.find("serie"), std::string::npos);

    // A total and what it gives back read at one precision: "5,1 MB · 5,0 MB", not "… · 5 MB".
    EXPECT_EQ(ReviewBoardPresenter::similarRailRow(3, 5'100'000, 5'000'000, false).line, "5,1 MB · 5,0 MB recuperabili");
    // The sizes here are above 2^31, so the expectations only hold if the byte parameters carry
    // 64-bit values. "2,0 GB" shows that a whole number keeps its decimal.
    const auto pair = ReviewBoardPresenter::duplicateRailRow("Foto.jpg", 2, 4'200'000'000, 2'000'000'000, false);
    EXPECT_EQ(pair.line, "2 copie · 4,2 GB");
    EXPECT_EQ(pair.accentLine, "2,0 GB recuperabili");

    // Zero groups still read "0 gruppi". The recentPictures scope names its filter in the
    // subtitle.
    EXPECT_EQ(ReviewBoardPresenter::duplicateRailHeader(0, DuplicateReviewScope::recentPictures).subtitle,
              "0 gruppi · Immagini sulla Scrivania, ultimi 3 mesi");
    // The header is compared as a whole struct: a fixed title plus the group count.
    EXPECT_EQ(ReviewBoardPresenter::similarRailHeader(12), (ReviewRailHeaderTexts{"Serie trovate", "12 gruppi da confrontare"}));
}

// Covers the four combinations of board kind, keeper and mark for one 1500-byte file whose name
// contains a space.
TEST(ReviewBoardPresenter, ItemsSayTheirNameAndWhetherTheyGo) {
    struct Case {
        ReviewBoardKind kind;
        bool keeper;
        bool marked;
        std::string accessibility;
        std::string badge;
    };
    // The duplicates board uses the masculine "selezionato" and the similar board the feminine
    // "selezionata". An unmarked similar item reads "da conservare" instead of "non selezionato".
    // The badge follows only the keeper flag, so a marked keeper still shows "Conserva".
    const Case cases[] = {
        {ReviewBoardKind::duplicates, false, true, "a b.pdf, selezionato per il Cestino", ""},
        {ReviewBoardKind::duplicates, true, false, "a b.pdf, non selezionato", "Conserva"},
        {ReviewBoardKind::similar, true, true, "a b.pdf, selezionata per il Cestino", "Conserva"},
        {ReviewBoardKind::similar, false, false, "a b.pdf, da conservare", ""},
    };
    for (const Case& c : cases) {
        // The name is the last path component with its space kept. The size goes through the same
        // ByteText formatter as the rows.
        const ReviewItemTexts texts = ReviewBoardPresenter::item(c.kind, "/Users/a/Documenti/a b.pdf", 1500, c.keeper, c.marked);
        EXPECT_EQ(texts.name, "a b.pdf");
        EXPECT_EQ(texts.accessibility, c.accessibility);
        EXPECT_EQ(texts.badge, c.badge);
        EXPECT_EQ(texts.size, ByteText::format(1500));
        // Only the duplicates board fills the folder; the similar board leaves it empty.
        EXPECT_EQ(texts.folder, c.kind == ReviewBoardKind::duplicates ? "/Users/a/Documenti" : "");
    }
}

// The label is the final extension in capitals: "Foto.Jpg" gives "JPG" and "archivio.tar.gz" gives
// "GZ". A last component without a dot takes the fallback, even when a parent folder such as
// "/a.b" has one.
TEST(ReviewBoardPresenter, TypeLabelsAreTheExtensionInCapitalsOrTheFallback) {
    struct Case {
        const char* path;
        const char* fallback;
        const char* label;
    };
    const Case cases[] = {
        {"/a/foto.jpeg", "FILE", "JPEG"},  {"/a/Foto.Jpg", "IMMAGINE", "JPG"}, {"/a/archivio.tar.gz", "FILE", "GZ"},
        {"/a/LEGGIMI", "FILE", "FILE"},    {"/a/scatto", "IMMAGINE", "IMMAGINE"}, {"/a.b/c", "FILE", "FILE"},
    };
    // The path is streamed so that a failure names its case.
    for (const Case& c : cases) EXPECT_EQ(ReviewBoardPresenter::typeLabel(c.path, c.fallback), c.label) << c.path;
}

TEST(ReviewBoardPresenter, InspectorFactsFallBackAndNamesAndFoldersAreShownAsTheyAre) {
    LargeFileItem file;
    // Both trailing components match catalogue keys ("Conserva", "Dimensione"), so the
    // expectations show that names and folders are not translated.
    file.path = "/Users/a/Conserva/Dimensione";
    file.size = 2048;
    // Only the modification date is set, so the creation fact must fall back.
    file.modifiedAt = dateFromSeconds1970(1'700'000'000);
    {
        // The language switch lasts for this block only. The later expectations are in Italian
        // again.
        corvane::testing::ScopedLanguage english("en");
        const ReviewInspectorTexts texts = ReviewBoardPresenter::duplicateInspector(file, false);
        EXPECT_EQ(texts.name, "Dimensione") << "a file named like a catalogue key keeps its name";
        EXPECT_EQ(texts.folder, "/Users/a/Conserva");
        EXPECT_EQ(texts.type, "FILE");
        // An ASSERT, so that the indexed facts below never read past the end.
        ASSERT_EQ(texts.facts.size(), 3U);
        EXPECT_EQ(texts.facts[0].label, "Size");
        EXPECT_EQ(texts.facts[1], (ReviewFact{"Created", "Unavailable"}));
        // The date is formatted through L10n::date in the same language that is in force.
        EXPECT_EQ(texts.facts[2].value, L10n::date(*file.modifiedAt, "en"));
        EXPECT_EQ(texts.markButton, "Select for the Trash");
    }
    // Outside the English block the texts are in Italian. Marking flips both the button text and
    // its symbol.
    const ReviewInspectorTexts marked = ReviewBoardPresenter::duplicateInspector(file, true);
    EXPECT_TRUE(marked.marked);
    EXPECT_EQ(marked.markButton, "Non rimuovere");
    EXPECT_EQ(marked.markSymbol, "arrow.uturn.backward");

    // The image has a width but no height and no dates.
    SimilarImage image;
    image.path = "/Users/a/Foto/scatto";
    image.size = 10;
    image.pixelWidth = 640;
    const ReviewInspectorTexts picture = ReviewBoardPresenter::similarInspector(image, false);
    EXPECT_EQ(picture.type, "IMMAGINE");
    // The resolution needs both dimensions; with only a width it takes the fallback.
    EXPECT_EQ(picture.facts[1], (ReviewFact{"Risoluzione", "Non disponibile"})) << "a missing height";
    EXPECT_EQ(picture.facts[2], (ReviewFact{"Modificata", "Non disponibile"}));
    // An unmarked item shows "trash"; a marked one shows "arrow.uturn.backward", as checked above.
    EXPECT_EQ(picture.markSymbol, "trash");
}

// On a Linux host the desktop's file manager shows the file, so the boards' and the lists'
// reveal does not name the Finder; in a Mac root it does.
TEST(ReviewBoardPresenter, TheRevealIsWordedForWhereCorvaneRuns) {
    // The temporary directory serves as the Mac root for the cases where onHost is false.
    const corvane::testing::TempDir mac("corvane-review-reveal");
    LargeFileItem file;
    file.path = "/Users/a/Documenti/Preventivo.pdf";
    SimilarImage image;
    image.path = "/Users/a/Foto/scatto.jpg";
    struct Case {
        bool onHost;
        const char* language;
        const char* reveal;
    };
    const Case cases[] = {
        {true, "it", "Mostra nella cartella"},
        {true, "en", "Show in Folder"},
        {false, "it", "Mostra nel Finder"},
        {false, "en", "Show in Finder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.onHost ? "host " : "Mac root ") + c.language);
        // A root of "/" is the host case. Each iteration sets its own root and language, and both
        // are undone when the iteration ends.
        const corvane::testing::ScopedMacRoot root(c.onHost ? "/" : mac.path());
        corvane::testing::ScopedLanguage language(c.language);
        // The reveal wording must not depend on the mark state.
        for (const bool marked : {false, true}) {
            EXPECT_EQ(ReviewBoardPresenter::duplicateInspector(file, marked).reveal, c.reveal);
            EXPECT_EQ(ReviewBoardPresenter::similarInspector(image, marked).reveal, c.reveal);
        }
        // The list tooltip must read the same as the boards' reveal.
        EXPECT_EQ(ClutterPresenter::revealTooltip(), c.reveal);
    }
}

TEST(ReviewBoardPresenter, TheActionBarAndTheTrashButtonFollowTheMarksAndTheModel) {
    // With zero marks every text of the bar is the empty-state wording, compared as one struct.
    const auto none = ReviewBoardPresenter::actionBar(ReviewBoardKind::duplicates, 0, 0);
    EXPECT_EQ(none, (ReviewActionBarTexts{"0", "Nessun duplicato selezionato", "Scegli le copie oppure usa la selezione suggerita",
                                          "Deseleziona", "Seleziona copie suggerite", "Sposta nel Cestino"}));
    // The count is plain digits with no thousands separator (1234 gives "1234"). The last argument
    // is the recoverable byte total.
    const auto two = ReviewBoardPresenter::actionBar(ReviewBoardKind::duplicates, 1234, 2000);
    EXPECT_EQ(two.count, "1234") << "plain digits";
    EXPECT_EQ(two.title, "Pronti per il Cestino");
    EXPECT_EQ(two.line, ByteText::format(2000) + " recuperabili");
    EXPECT_EQ(ReviewBoardPresenter::actionBar(ReviewBoardKind::similar, 0, 0).title, "Nessuna immagine selezionata");
    EXPECT_EQ(ReviewBoardPresenter::actionBar(ReviewBoardKind::similar, 0, 0).line, "Controlla i provini o usa la selezione suggerita");
    // The similar board agrees in the feminine: "Pronte" instead of "Pronti".
    EXPECT_EQ(ReviewBoardPresenter::actionBar(ReviewBoardKind::similar, 2, 9).title, "Pronte per il Cestino");

    struct Case {
        std::size_t marked;
        bool working;
        bool enabled;
        double opacity;
    };
    // trashEnabled needs marks and an idle model. The opacity follows only the mark count: 0 marks
    // give 0.34 whether working or not, and 3 marks while working give disabled at 1.0.
    for (const Case& c : {Case{0, false, false, 0.34}, Case{0, true, false, 0.34}, Case{3, true, false, 1.0}, Case{3, false, true, 1.0}}) {
        EXPECT_EQ(ReviewBoardPresenter::trashEnabled(c.marked, c.working), c.enabled) << c.marked << c.working;
        EXPECT_DOUBLE_EQ(ReviewBoardPresenter::trashOpacity(c.marked), c.opacity) << c.marked;
    }

    // A true second argument means every image of a series is marked. Only then does the message
    // say "tutte le immagini".
    const ClutterDialogTexts all = ClutterPresenter::similarConfirmation(5, true);
    EXPECT_EQ(all.title, "Spostare 5 immagini nel Cestino?");
    EXPECT_NE(all.message.find("tutte le immagini"), std::string::npos);
    EXPECT_EQ(ClutterPresenter::similarConfirmation(5, false).message.find("tutte le immagini"), std::string::npos);
}

}  // namespace
}  // namespace corvane::ui
