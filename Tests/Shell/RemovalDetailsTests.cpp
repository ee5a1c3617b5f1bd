// The removal sentence of a cleanup row, the advice badge, and the details link and sheet.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Shell/FileReveal.h"
#include "Corvane/UI/Shell/RemovalDetails.h"
#include "Shell/ShellTestSupport.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace removalDetailsTests {

using corvane::testing::settle;
using corvane::testing::waitUntil;

// These are the removal keys that removalMethodKey returns and the sheets show. The tests compare
// them byte for byte, so the typographic apostrophe in kResources must stay exactly as written.
const char* const kOnlyAnalysis = "Solo analisi";
const char* const kTrash = "Eliminazione definitiva, senza possibilità di ripristino dal Cestino.";
const char* const kXcode = "Disinstallazione definitiva tramite Xcode, senza passare dal Cestino.";
const char* const kAdmin = "Eliminazione definitiva con autorizzazione amministratore, senza passare dal Cestino.";
const char* const kResources =
    "Modifica delle risorse dell’app con verifica della firma. Per ripristinarle potrebbe servire reinstallare l’app.";
const char* const kToTrash = "Spostamento nel Cestino. Puoi ripristinare i file finché non lo svuoti.";

// The cases are ordered so that neighbouring rows pin the rule order. Not removable comes first,
// then the trash category, then a simulator runtime path, then administrator removal, then the
// resource categories, then moving to the Trash. For example, an administrator language file gives
// kAdmin, not kResources.
TEST(RemovalMethodKey, FirstMatchingRuleWins) {
    // This runtime path lies inside a simulator volume. The developer case that uses it expects
    // kXcode even with the administrator flag set, while a DerivedData path in the same category
    // falls through to kToTrash.
    const std::string runtime = "/Library/Developer/CoreSimulator/Volumes/iOS_21A328/Library/Developer/"
                                "CoreSimulator/Profiles/Runtimes/iOS 17.0.simruntime";
    struct Case {
        const char* name;
        std::string path;
        CleanupCategory category;
        bool removable;
        bool administrator;
        const char* key;
    };
    const Case cases[] = {
        {"not removable, whatever the category", "/Users/u/.Trash/a", CleanupCategory::trash, false, true, kOnlyAnalysis},
        {"not removable cache", "/Users/u/Library/Caches/x", CleanupCategory::caches, false, false, kOnlyAnalysis},
        {"trash before administrator", "/Users/u/.Trash/a", CleanupCategory::trash, true, true, kTrash},
        {"simulator runtime before administrator", runtime, CleanupCategory::developer, true, true, kXcode},
        {"administrator removal", "/Library/Caches/com.apple.x", CleanupCategory::systemCaches, true, true, kAdmin},
        {"language files", "/Applications/A.app/Contents/Resources/de.lproj", CleanupCategory::languageFiles, true,
         false, kResources},
        {"universal binaries", "/Applications/A.app", CleanupCategory::universalBinaries, true, false, kResources},
        {"administrator language files", "/Applications/A.app/x.lproj", CleanupCategory::languageFiles, true, true, kAdmin},
        {"plain cache", "/Users/u/Library/Caches/x", CleanupCategory::caches, true, false, kToTrash},
        {"developer item that is no runtime", "/Users/u/Library/Developer/Xcode/DerivedData", CleanupCategory::developer,
         true, false, kToTrash},
    };
    // Each case fills a fresh CleanupItem with only these four fields, so nothing carries over
    // from an earlier row. The case name in the failure message shows which row broke.
    for (const Case& c : cases) {
        CleanupItem item;
        item.path = c.path;
        item.category = c.category;
        item.isRemovable = c.removable;
        item.requiresAdministratorRemoval = c.administrator;
        EXPECT_EQ(removalMethodKey(item), c.key) << c.name;
    }
}

TEST(RemovalGuidanceLabel, LevelsDifferByTextAndSymbol) {
    struct Case {
        RemovalGuidance::Level level;
        const char* text;
        const char* symbol;
        QColor color;
    };
    // Review and keep share the amber colour, so only the text and symbol tell them apart.
    const Case cases[] = {
        {RemovalGuidance::Level::disposable, "Generalmente eliminabile", "checkmark.circle", CorvaneTheme::mint()},
        {RemovalGuidance::Level::review, "Da verificare", "exclamationmark.circle", CorvaneTheme::amber()},
        {RemovalGuidance::Level::keep, "Meglio conservare", "hand.raised", CorvaneTheme::amber()},
    };
    for (const Case& c : cases) {
        RemovalGuidance guidance;
        guidance.level = c.level;
        RemovalGuidanceLabel label(guidance);
        EXPECT_EQ(label.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(label.symbol(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(label.color(), c.color);
        // Each badge, whatever its level, must lay out wider than it is tall.
        EXPECT_GT(label.sizeHint().width(), label.sizeHint().height());
    }
}

// This is the smallest set of details the sheet needs. It has no path, selection or attribution,
// so the optional sections and the reveal button are left out.
RemovalDetails details() {
    RemovalDetails d;
    d.title = "Cache di Safari";
    d.guidance = RemovalGuidance::forCategory(CleanupCategory::caches, false);
    d.removalKey = kToTrash;
    return d;
}

TEST(RemovalDetailsSheet, SectionsAppearInOrderOnlyWhenPresent) {
    RemovalDetails plain = details();
    RemovalDetailsView sheet(plain);
    EXPECT_EQ(sheet.headings(), (QStringList{"A cosa serve", "Cosa succede se lo rimuovi", "Quando conservarlo",
                                             "Modalità di rimozione"}));
    // 690 by 580 is the size of the sheet with only the four fixed sections.
    EXPECT_EQ(sheet.size(), QSize(690, 580));
    EXPECT_EQ(sheet.revealButton(), nullptr);

    RemovalDetails full = details();
    full.selectionKey = "Selezionata perché la misura è completa.";
    full.attributionKey = "Collegata all’app dal suo identificativo.";
    full.path = "/Users/u/Library/Caches/com.apple.Safari";
    // The section list is checked directly. Selection comes before the removal mode, then
    // attribution and the path come after it, and the path is the last section.
    const auto sections = removalDetailSections(full);
    std::vector<std::string> headings;
    for (const auto& section : sections) headings.push_back(section.headingKey);
    EXPECT_EQ(headings, (std::vector<std::string>{"A cosa serve", "Cosa succede se lo rimuovi", "Quando conservarlo",
                                                  "Selezione automatica", "Modalità di rimozione", "Collegamento all’app",
                                                  "Percorso"}));
    EXPECT_EQ(sections.back().textKey, *full.path) << "the path is shown as it is";
    EXPECT_EQ(removalDetailsSize(full), QSize(690, 660));

    RemovalDetails attributed = details();
    attributed.attributionKey = "Collegata all’app dal suo identificativo.";
    RemovalDetailsView sheetWithAttribution(attributed);
    EXPECT_EQ(sheetWithAttribution.size(), QSize(690, 660));
    EXPECT_EQ(sheetWithAttribution.headings().last(), QStringLiteral("Collegamento all’app"));
}

TEST(RemovalDetailsSheet, RevealPassesThePathAndLongTitlesStopAfterTwoLines) {
    std::vector<std::string> revealed;
    setFileRevealer([&](const std::string& path) {
        revealed.push_back(path);
        return true;
    });
    RemovalDetails d = details();
    // Commas, a semicolon and $( ) must reach the revealer as one unchanged string.
    d.path = "/Users/u/Library/Caches/a path, with; odd $(chars)";
    // A 400-character title is far longer than two lines, so it must be cut.
    d.title = std::string(400, 'W');
    const corvane::testing::ScopedMacRoot host("/");
    RemovalDetailsView sheet(d);
    ASSERT_NE(sheet.revealButton(), nullptr);
    // The desktop's file manager shows the file on a host; in a Mac root it is the Finder's.
    EXPECT_EQ(sheet.revealButton()->text(), QStringLiteral("Mostra nella cartella"));
    {
        // The Mac root lasts only inside this block. The outer sheet was built under the host
        // root, so it keeps the host label.
        const corvane::testing::TempDir mac("corvane-removal-reveal");
        const corvane::testing::ScopedMacRoot root(mac.path());
        RemovalDetailsView macSheet(d);
        ASSERT_NE(macSheet.revealButton(), nullptr);
        EXPECT_EQ(macSheet.revealButton()->text(), QStringLiteral("Mostra nel Finder"));
    }
    QTest::mouseClick(sheet.revealButton(), Qt::LeftButton);
    setFileRevealer({});
    EXPECT_EQ(revealed, std::vector<std::string>{*d.path});

    // The shown title is split at newlines. Exactly two lines must remain, and the second ends
    // with U+2026, the ellipsis character.
    const QStringList lines = sheet.displayedTitle().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    // The full path is on the sheet, selectable.
    bool pathShown = false;
    // Only a label whose text is the whole path counts. If several match, the last one's flags
    // decide.
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        if (label->text() == QString::fromStdString(*d.path)) {
            pathShown = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
        }
    }
    EXPECT_TRUE(pathShown);
}

// Return presses the sheet's focused button, and with no button focused it presses nothing.
TEST(RemovalDetailsSheet, ReturnPressesTheFocusedButtonOrNothing) {
    // With Focus::none the Return key goes to the sheet itself, after whatever held focus has let
    // it go.
    enum class Focus { reveal, close, none };
    const struct {
        const char* name;
        Focus focus;
        int reveals;
        bool staysOpen;
    } cases[] = {
        {"on Mostra nel Finder", Focus::reveal, 1, true},
        {"on the close button", Focus::close, 0, false},
        {"on no button", Focus::none, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int reveals = 0;
        setFileRevealer([&](const std::string&) {
            ++reveals;
            return true;
        });
        RemovalDetails d = details();
        d.path = "/Users/u/Library/Caches/com.apple.Safari";
        RemovalDetailsView sheet(d);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(corvane::testing::waitUntil([&] { return sheet.isActiveWindow(); }));
        QWidget* target = &sheet;
        if (c.focus == Focus::reveal) target = sheet.revealButton();
        if (c.focus == Focus::close) target = sheet.closeButton();
        if (c.focus == Focus::none) {
            if (QWidget* focused = sheet.focusWidget()) focused->clearFocus();
        } else {
            target->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(target->hasFocus());
        }
        // Only the close case hides the sheet. The reveal case calls the revealer once and leaves
        // the sheet open.
        QTest::keyClick(target, Qt::Key_Return);
        setFileRevealer({});
        EXPECT_EQ(reveals, c.reveals);
        EXPECT_EQ(sheet.isVisible(), c.staysOpen);
    }
}

TEST(RemovalDetailsButton, OpensTheSheetAndEscapeClosesIt) {
    QWidget host;
    host.resize(400, 200);
    // The button has the host as its parent, so it is shown and sized by the host.
    RemovalDetailsButton button(details(), CorvaneTheme::mint(), &host);
    host.show();
    EXPECT_EQ(button.text(), QStringLiteral("Dettagli"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Dettagli di Cache di Safari"));
    EXPECT_FALSE(button.isShowingDetails());

    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(button.isShowingDetails());
    RemovalDetailsView* sheet = button.sheet();
    // The sheet holds details equal to the ones the button was built with.
    EXPECT_EQ(sheet->details(), details());
    EXPECT_EQ(sheet->closeButton()->accessibleName(), QStringLiteral("Chiudi"));
    // A second click while the sheet is open reuses the same sheet and does not open another one.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.sheet(), sheet) << "one sheet at a time";

    // Escape ends isShowingDetails at once. sheet() becomes null only after settle() lets pending
    // events run.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(button.isShowingDetails());
    settle();
    EXPECT_EQ(button.sheet(), nullptr);

    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(button.isShowingDetails());
    // The close button ends the showing just as Escape does.
    QTest::mouseClick(button.sheet()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(button.isShowingDetails());
}

}  // namespace removalDetailsTests
}  // namespace
}  // namespace corvane::ui
