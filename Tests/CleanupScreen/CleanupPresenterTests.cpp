// The cleanup screen's rules as tables: the removal confirmation for every mix of selection, the
// primary action, the title bar readout, area summaries with locale grouping, paging, the change
// handler, select-all, rows and their notes, cache groups, the language tree and the locked
// universal rows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Cleanup/CleanupPresenter.h"
#include "Support/ModelHarness.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupPresenterTests {

using corvane::testing::adminRow;
using corvane::testing::row;
using corvane::testing::ScopedLanguage;
using Level = RemovalGuidance::Level;

// The sentences of the confirmation, as the user reads them.
const std::string kRecoverable = "Potrai recuperarli dal Cestino finché non lo svuoti.";
const std::string kWarning =
    "Hai selezionato elementi da verificare o da conservare. La rimozione può far perdere dati, impostazioni o "
    "funzioni: controlla i dettagli prima di procedere.";
const std::string kTrash =
    "Gli elementi già nel Cestino saranno eliminati definitivamente; gli altri verranno spostati nel Cestino.";
const std::string kSimulator =
    "I runtime del simulatore saranno disinstallati definitivamente tramite Xcode e non passeranno dal Cestino. Gli "
    "altri elementi potranno essere recuperati dal Cestino finché non lo svuoti.";
const std::string kOthers = "Gli altri elementi verranno spostati nel Cestino.";
const std::string kUniversal =
    "Le app selezionate devono restare chiuse. Verranno rimosse soltanto le architetture non necessarie, conservando "
    "il codice compatibile e la firma dello sviluppatore. Corvane verifica la firma prima e dopo, senza rifirmare le "
    "app, e ripristina i file se la verifica fallisce. I dati delle app non vengono rimossi.";
const std::string kSystemCaches =
    "I contenuti delle cache di sistema selezionate saranno eliminati definitivamente tramite helper. Le cartelle "
    "principali saranno conservate. Le cache possono essere ricreate da macOS. Gli altri elementi seguono la "
    "modalità indicata nell’elenco.";
const std::string kSystemLogs =
    "I file di log selezionati saranno svuotati e gli archivi eliminati definitivamente tramite helper, senza passare "
    "dal Cestino. Le cartelle principali, i permessi e i file ASL correnti saranno conservati.";
const std::string kLanguages =
    "Le app interessate devono restare chiuse. Corvane verifica la firma prima e dopo la rimozione delle lingue e "
    "ripristina le risorse se la verifica fallisce.";

// Puts a blank line between sentences, with no separator before the first one, so the result
// matches the confirmation message paragraph by paragraph. An empty list gives an empty string.
std::string joined(std::initializer_list<std::string> sentences) {
    std::string text;
    for (const auto& sentence : sentences) text += (text.empty() ? "" : "\n\n") + sentence;
    return text;
}

// Builds an ordinary user cache row. Each distinct name gives a distinct path, and the path is
// what the selection sets below use as the row's ID. The default size of 1,000,000 bytes only
// matters where a case reads sizes.
CleanupItem cache(const std::string& name, std::int64_t size = 1'000'000) {
    return row("/Users/anna/Library/Caches/" + name, size, CleanupCategory::caches);
}
// Every Trash row weighs 5,000 bytes. The filter menu case relies on this: one 1,000-byte cache
// plus one Trash row sums to 6,000.
CleanupItem trashItem(const std::string& name) {
    return row("/Users/anna/.Trash/" + name, 5'000, CleanupCategory::trash);
}
// Builds a universal application with an estimate of 40,000,000 bytes by default. It keeps arm64
// and needs administrator removal. Its path doubles as its application path. The estimate row
// reads the architecture back as "Conserva arm64".
CleanupItem universal(const std::string& name, std::int64_t size = 40'000'000) {
    CleanupItem item = row("/Applications/" + name + ".app", size, CleanupCategory::universalBinaries);
    item.applicationName = name;
    item.applicationPath = item.path;
    item.requiresAdministratorRemoval = true;
    item.universalArchitecture = "arm64";
    return item;
}
// The confirmation cases show that a row counts as a simulator runtime only with all three: the
// CoreSimulator volumes location, the extension in any letter case, and the developer category.
CleanupItem runtime(const std::string& file = "iOS 17.simruntime") {
    return row("/Library/Developer/CoreSimulator/Volumes/iOS/" + file, 7'000'000'000, CleanupCategory::developer);
}
// A language folder inside the application's Resources. A folder that cannot be removed gets
// "Lingua preferita" as its note, which the locked application row later shows as its help text.
CleanupItem languageFolder(const std::string& app, const std::string& language, bool removable = true) {
    CleanupItem item = row("/Applications/" + app + ".app/Contents/Resources/" + language + ".lproj", 200'000,
                           CleanupCategory::languageFiles);
    item.applicationName = app;
    item.applicationPath = "/Applications/" + app + ".app";
    item.languageIdentifier = language;
    item.isRemovable = removable;
    if (!removable) item.removalNoteKey = "Lingua preferita";
    return item;
}
// Takes the item by value, so the caller's row stays as it was and each case can derive a variant
// inline.
CleanupItem withState(CleanupItem item, DiskMeasurementState state) {
    item.measurementState = state;
    return item;
}

// ---- Removal confirmation ----

struct ConfirmationCase {
    // Passed to SCOPED_TRACE, so a failing expectation names the mix of selection it came from.
    const char* name;
    std::vector<CleanupItem> selected;
    std::string title;
    std::string confirm;
    std::string message;
};

// Walks every confirmation the screen can raise. The message is a fixed-order chain of sentences:
// system caches, system logs, universal, then the Trash, simulator, language or "others" sentence,
// then the warning.
TEST(CleanupConfirmation, TitleButtonAndMessageForEveryMixOfSelection) {
    const std::string moveTitle = "Spostare gli elementi selezionati nel Cestino?";
    const std::string removeTitle = "Rimuovere gli elementi selezionati?";
    const std::string universalTitle = "Rimuovere le altre architetture dalle app selezionate?";
    const std::string deleteTitle = "Eliminare definitivamente gli elementi selezionati?";
    // kWarning closes every message except the two whose selection is only fully measured ordinary
    // items. A partly measured cache, Trash rows, developer rows and administrator rows all bring
    // it in. A runtime beside a Trash row yields only the simulator sentence, because that
    // sentence already covers the other items. System logs beside a cache leave the cache without
    // a sentence of its own.
    const std::vector<ConfirmationCase> cases = {
        {"ordinary caches", {cache("a"), cache("b")}, moveTitle, "Sposta nel Cestino", kRecoverable},
        {"a partially measured cache adds the warning",
         {cache("a"), withState(cache("b"), DiskMeasurementState::partial)}, moveTitle, "Sposta nel Cestino",
         joined({kRecoverable, kWarning})},
        {"items already in the Trash", {trashItem("a"), trashItem("b"), trashItem("c")}, deleteTitle, "Rimuovi",
         joined({kTrash, kWarning})},
        {"a universal application and an item in the Trash", {universal("Editor"), trashItem("old.zip")},
         universalTitle, "Rimuovi", joined({kUniversal, kTrash, kWarning})},
        {"a universal application alone", {universal("Editor")}, universalTitle, "Rimuovi",
         joined({kUniversal, kWarning})},
        {"a universal application and a cache", {universal("Editor"), cache("a")}, universalTitle, "Rimuovi",
         joined({kUniversal, kOthers, kWarning})},
        {"a universal application and a runtime", {universal("Editor"), runtime()}, universalTitle, "Rimuovi",
         joined({kUniversal, kSimulator, kWarning})},
        {"system logs through the helper and caches: no sentence on the caches",
         {adminRow("/private/var/log/asl", 9'000, CleanupCategory::systemLogs), cache("a")}, removeTitle, "Rimuovi",
         joined({kSystemLogs, kWarning})},
        {"system caches, system logs and an application",
         {adminRow("/Library/Caches", 9'000, CleanupCategory::systemCaches),
          adminRow("/private/var/log/asl", 9'000, CleanupCategory::systemLogs), universal("Editor")},
         universalTitle, "Rimuovi", joined({kSystemCaches, kSystemLogs, kUniversal, kWarning})},
        {"a runtime and language files", {runtime(), languageFolder("Editor", "fr")}, removeTitle, "Rimuovi",
         joined({kSimulator, kLanguages, kWarning})},
        {"a runtime and an item in the Trash", {runtime(), trashItem("a")}, removeTitle, "Rimuovi",
         joined({kSimulator, kWarning})},
        // Items deleted for good beside administrator items are still named as such.
        {"system caches through the helper and an item in the Trash",
         {adminRow("/Library/Caches", 9'000, CleanupCategory::systemCaches), trashItem("a")}, removeTitle, "Rimuovi",
         joined({kSystemCaches, kTrash, kWarning})},
        {"system logs through the helper and a runtime",
         {adminRow("/private/var/log/asl", 9'000, CleanupCategory::systemLogs), runtime()}, removeTitle, "Rimuovi",
         joined({kSystemLogs, kSimulator, kWarning})},
        {"a runtime extension in capitals still counts", {runtime("iOS 17.SIMRUNTIME")}, removeTitle, "Rimuovi",
         joined({kSimulator, kWarning})},
        {"the same item outside CoreSimulator is an ordinary developer item",
         {row("/Users/anna/Library/Developer/Xcode/iOS 17.simruntime", 10, CleanupCategory::developer)}, moveTitle,
         "Sposta nel Cestino", joined({kRecoverable, kWarning})},
        {"the runtime extension on another category does not count",
         {row("/Library/Developer/CoreSimulator/x.simruntime", 10, CleanupCategory::caches)}, moveTitle,
         "Sposta nel Cestino", kRecoverable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Static and stateless: the texts depend only on the selected rows passed in, not on any
        // screen state.
        const CleanupDialogTexts texts = CleanupPresenter::removalConfirmation(c.selected);
        EXPECT_EQ(texts.title, c.title);
        // "Rimuovi" goes with every selection that takes something out of reach of the Trash. That
        // includes a selection made only of Trash rows. "Sposta nel Cestino" is used only when
        // everything is moved.
        EXPECT_EQ(texts.confirmTitle, c.confirm);
        // What does not pass through the Trash opens with "Annulla" as the default.
        EXPECT_EQ(texts.confirmRole, c.confirm == "Rimuovi" ? AlertButton::Role::deletesForGood : AlertButton::Role::destructive);
        // The cancel title is the same for every mix.
        EXPECT_EQ(texts.cancelTitle, "Annulla");
        EXPECT_EQ(texts.message, c.message);
    }
}

// Nothing is removed by this dialog, so its confirm button keeps the normal role rather than a
// destructive one.
TEST(CleanupConfirmation, ProtectedMeasurementDialog) {
    const CleanupDialogTexts texts = CleanupPresenter::protectedMeasurementConfirmation();
    EXPECT_EQ(texts.title, "Misurare le cache protette?");
    EXPECT_EQ(texts.confirmTitle, "Autorizza la lettura");
    EXPECT_EQ(texts.confirmRole, AlertButton::Role::normal);
    // The tests run on the host, whose system asks, not macOS.
    EXPECT_EQ(texts.message,
              "Verranno misurate solo le due cache di sistema indicate. Il sistema richiederà l’autorizzazione "
              "amministratore. Nessun file verrà modificato o rimosso.");
}

// ---- Primary action ----

TEST(CleanupPrimaryAction, TitleSymbolAndEnabledRules) {
    // The third field of the expected action is true when the button must be unavailable. In the
    // table that happens with nothing selected, while working, or with universal applications and
    // a helper that is not current.
    struct Case {
        const char* name;
        std::vector<CleanupItem> selected;
        bool working;
        bool helperCurrent;
        CleanupPrimaryAction expected;
    };
    // An administrator row of one byte. Its size plays no part, only its category and its removal
    // path.
    const auto admin = adminRow("/Library/Caches", 1, CleanupCategory::systemCaches);
    // The symbol follows the strongest kind in the selection: any universal application gives
    // "cpu.fill", even beside a cache. A runtime gives the external drive badge, and Trash rows
    // alone give "trash.slash". A system cache through the helper, even with caches beside it,
    // keeps "trash". A stale helper disables the button for applications but not for the
    // administrator row.
    const std::vector<Case> cases = {
        {"nothing selected", {}, false, true, {"Sposta 0 elementi nel Cestino", "trash", true}},
        {"one user cache", {cache("a")}, false, false, {"Sposta 1 elemento nel Cestino", "trash", false}},
        {"one user cache while working", {cache("a")}, true, false, {"Sposta 1 elemento nel Cestino", "trash", true}},
        {"three items in the Trash", {trashItem("a"), trashItem("b"), trashItem("c")}, false, false,
         {"Elimina 3 elementi", "trash.slash", false}},
        {"one item in the Trash", {trashItem("a")}, false, false, {"Elimina 1 elemento", "trash.slash", false}},
        {"two applications, helper current", {universal("A"), universal("B")}, false, true,
         {"Rimuovi altre architetture", "cpu.fill", false}},
        {"two applications, helper not current", {universal("A"), universal("B")}, false, false,
         {"Rimuovi altre architetture", "cpu.fill", true}},
        {"two applications and a cache", {universal("A"), universal("B"), cache("a")}, false, true,
         {"Rimuovi 3 elementi", "cpu.fill", false}},
        {"two applications and a cache, helper not current", {universal("A"), universal("B"), cache("a")}, false,
         false, {"Rimuovi 3 elementi", "cpu.fill", true}},
        {"a runtime and an item in the Trash", {runtime(), trashItem("a")}, false, false,
         {"Rimuovi 2 elementi", "externaldrive.badge.minus", false}},
        {"a system cache through the helper and four caches",
         {admin, cache("a"), cache("b"), cache("c"), cache("d")}, false, false, {"Rimuovi 5 elementi", "trash", false}},
        {"one administrator item", {admin}, false, false, {"Rimuovi 1 elemento", "trash", false}},
    };
    // Without an area argument, primaryAction shows the general behaviour. The two lines after the
    // loop pass the applications area explicitly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CleanupPresenter::primaryAction(c.selected, c.working, c.helperCurrent), c.expected);
    }
    // The universal applications' page never offers to move nothing to the Trash.
    EXPECT_EQ(CleanupPresenter::primaryAction(std::vector<CleanupItem>{}, false, true, CleanupArea::applications),
              (CleanupPrimaryAction{"Rimuovi altre architetture", "cpu.fill", true}));
    // The applications-area wording replaces only the empty selection; a selected cache still gets
    // its usual "move to the Trash" title there.
    EXPECT_EQ(CleanupPresenter::primaryAction({cache("a")}, false, true, CleanupArea::applications).title,
              "Sposta 1 elemento nel Cestino");
}

TEST(CleanupPrimaryAction, ComposedTitlesTranslate) {
    // Switches the active language to English for the expectations below.
    ScopedLanguage english("en");
    struct Case {
        std::vector<CleanupItem> selected;
        const char* english;
    };
    // The count is composed into the key, so singular and plural forms must both translate: 1
    // becomes "Item", 3 becomes "Items".
    const std::vector<Case> cases = {
        {{cache("a"), cache("b"), cache("c")}, "Move 3 Items to the Trash"},
        {{trashItem("a"), trashItem("b")}, "Delete 2 Items"},
        {{runtime(), cache("a")}, "Remove 2 Items"},
        {{cache("a")}, "Move 1 Item to the Trash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(L10n::tr(CleanupPresenter::primaryAction(c.selected, false, true).title), c.english);
    }
    EXPECT_EQ(CleanupPresenter::removalConfirmation({cache("a")}).confirmTitle, "Move to Trash");
}

// ---- Title bar, summaries, rail, footer ----

TEST(CleanupSummaries, ReadoutStateAndSizeText) {
    // inaccessible feeds report.inaccessiblePaths and state feeds the overall measurement state.
    // The table shows that either one alone turns the readout partial.
    struct Case {
        int inaccessible;
        DiskMeasurementState state;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {3, DiskMeasurementState::complete, "Analisi parziale"},
        {0, DiskMeasurementState::partial, "Analisi parziale"},
        {0, DiskMeasurementState::unavailable, "Analisi parziale"},
        {0, DiskMeasurementState::complete, "Analisi completata"},
    };
    for (const auto& c : cases) {
        // A fresh report per case, so no field set for one case carries into the next.
        CleanupScanResult report;
        report.inaccessiblePaths = c.inaccessible;
        report.measurementSummary = {100, c.state};
        // 12,500 measured paths over an elapsed value of 4 give "12.500 percorsi in 4,0 s": the
        // Italian thousands dot, one fraction digit and a decimal comma.
        report.measuredPaths = 12500;
        report.elapsed = 4;
        const auto readout = CleanupPresenter::readout(report);
        ASSERT_TRUE(readout.has_value());
        EXPECT_EQ(readout->state, c.expected);
        EXPECT_EQ(readout->size, "12.500 percorsi in 4,0 s") << "grouped as every count, one fraction digit, decimal comma";
    }
    // With no scan at all there is nothing to read out, rather than an empty state line.
    EXPECT_FALSE(CleanupPresenter::readout(std::nullopt).has_value());
    // A stopped scan is never told as a completed one.
    struct StopCase {
        bool earlierList;
        bool helperReadsStopped;
        const char* expected;
    };
    const StopCase stops[] = {
        {true, false, "Nuova analisi interrotta: elenco dell’analisi precedente"},
        {false, true, "Analisi interrotta: parte amministrativa non letta"},
    };
    for (const auto& c : stops) {
        CleanupScanResult report;
        // The measurement is complete here on purpose, so the stop flags alone must decide the
        // wording.
        report.measurementSummary = {100, DiskMeasurementState::complete};
        EXPECT_EQ(CleanupPresenter::readout(report, c.earlierList, c.helperReadsStopped)->state, c.expected);
    }
    // A scan whose helper part failed is partial though every path of the general scan was read.
    CleanupScanResult complete;
    complete.measurementSummary = {100, DiskMeasurementState::complete};
    EXPECT_EQ(CleanupPresenter::readout(complete, false, false, true)->state,
              "Analisi parziale: parte amministrativa non letta");
    EXPECT_EQ(CleanupPresenter::subtitle(true), "Misura prima di decidere cosa rimuovere.");
    // The padding depends only on the flag; 14 and 4 are the values the layout expects.
    EXPECT_EQ(CleanupPresenter::titleBarBottomPadding(true), 14);
    EXPECT_EQ(CleanupPresenter::titleBarBottomPadding(false), 4);
}

// The header's total stands beside the rows it sums: it keeps their precision, so rows of 3,8
// and 2,2 MB sum to "6,0 MB", never a bare "6 MB" that reads as another, coarser figure.
TEST(CleanupSummaries, TheSelectionTotalKeepsTheRowsPrecision) {
    // Each case gives the row sizes in bytes, the state of the sum, how the rows print side by
    // side, and the header total.
    const struct {
        std::vector<std::int64_t> rows;
        DiskMeasurementState state;
        const char* rowTexts;
        const char* total;
    } cases[] = {
        {{3'849'000, 2'150'000}, DiskMeasurementState::complete, "3,8 MB + 2,2 MB", "6,0 MB"},
        {{3'800'000, 2'200'000}, DiskMeasurementState::complete, "3,8 MB + 2,2 MB", "6,0 MB"},
        {{9'000'000, 3'000'000}, DiskMeasurementState::complete, "9 MB + 3 MB", "12,0 MB"},
        {{400'000, 300'000}, DiskMeasurementState::complete, "400 KB + 300 KB", "700 KB"},
        {{600'000'000, 400'000'000}, DiskMeasurementState::partial, "600 MB + 400 MB", "\u2265 1,00 GB"},
        {{1}, DiskMeasurementState::unavailable, "0 KB", "Non misurabile"},
    };
    // The rows are joined with " + " the same way a reader would add them up, and the raw bytes
    // are summed for the total.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowTexts);
        std::string rows;
        std::int64_t sum = 0;
        for (const std::int64_t bytes : c.rows) {
            rows += (rows.empty() ? "" : " + ") + ByteText::format(bytes);
            sum += bytes;
        }
        EXPECT_EQ(rows, c.rowTexts);
        // A partial sum is prefixed with "≥". An unavailable sum prints "Non misurabile" whatever
        // its byte count, as the one-byte case shows.
        EXPECT_EQ(CleanupPresenter::selectionSizeText({sum, c.state}), c.total);
    }
}

TEST(CleanupSummaries, SelectionCountHintAndMeasurementText) {
    // Zero has its own sentence rather than "0 elementi selezionati"; 1 takes the singular.
    EXPECT_EQ(CleanupPresenter::selectionCount(0), "Nessun elemento selezionato");
    EXPECT_EQ(CleanupPresenter::selectionCount(1), "1 elemento selezionato");
    EXPECT_EQ(CleanupPresenter::selectionCount(12345), "12.345 elementi selezionati") << "grouped as every count";
    // The hint changes only between an empty selection and a non-empty one.
    EXPECT_EQ(CleanupPresenter::selectionHint(0), "Scegli dall’elenco cosa vuoi spostare nel Cestino.");
    EXPECT_EQ(CleanupPresenter::selectionHint(2), "Questi elementi resteranno al loro posto fino alla conferma.");
    EXPECT_EQ(CleanupPresenter::measurementText({0, DiskMeasurementState::complete}), ByteText::format(0));
    // Only the partial state adds the "≥" prefix in front of the same byte text; unavailable
    // replaces the figure with "Non misurabile".
    EXPECT_EQ(CleanupPresenter::measurementText({2'000'000, DiskMeasurementState::partial}),
              "\u2265 " + ByteText::format(2'000'000));
    EXPECT_EQ(CleanupPresenter::measurementText({0, DiskMeasurementState::unavailable}), "Non misurabile");

    CleanupScanResult report;
    // With zero inaccessible paths there is no button at all.
    EXPECT_FALSE(CleanupPresenter::inaccessibleButton(report).has_value());
    report.inaccessiblePaths = 7;
    EXPECT_EQ(CleanupPresenter::inaccessibleButton(report), "7 non accessibili");
    report.inaccessiblePaths = 1;
    // The singular is checked through L10n::tr, so the text for one path is a key that still needs
    // translating.
    EXPECT_EQ(L10n::tr(*CleanupPresenter::inaccessibleButton(report)), "1 non accessibile");

    // The access button's tooltip names what could not be read, up to eight, then how many more,
    // each with how much of it was read.
    CleanupScanResult unread;
    // One fully read cache first. It must never appear in the tooltip, which lists only partial or
    // unreadable rows.
    unread.items.push_back(cache("whole", 10));
    // Ten unread rows alternate: even indices are partly read, odd ones are not read at all.
    for (int index = 0; index < 10; ++index) {
        CleanupItem partial = cache("part" + std::to_string(index), 10);
        partial.measurementState = index % 2 == 0 ? DiskMeasurementState::partial : DiskMeasurementState::unavailable;
        unread.items.push_back(partial);
    }
    unread.inaccessiblePaths = 10;
    // The second argument says the full disk access setting exists, so the tooltip ends by asking
    // for it.
    const std::string detail = CleanupPresenter::inaccessibleDetail(unread, true);
    // Rows are listed in item order, each with how much of it was read.
    EXPECT_TRUE(detail.starts_with("Non letti per intero:\n/Users/anna/Library/Caches/part0 · letto in parte\n"
                                   "/Users/anna/Library/Caches/part1 · non letto\n"))
        << detail;
    // At most eight rows are named: part0 to part7. The remaining two are folded into "e altri 2".
    EXPECT_NE(detail.find("/Users/anna/Library/Caches/part7 · non letto\n"), std::string::npos);
    EXPECT_EQ(detail.find("part8"), std::string::npos);
    EXPECT_EQ(detail.find("whole"), std::string::npos);
    EXPECT_NE(detail.find("e altri 2\n"), std::string::npos) << detail;
    EXPECT_TRUE(detail.ends_with("Consenti l’accesso completo al disco, poi ripeti l’analisi.")) << detail;
}

// What the count holds that no row names is named too, with why; the setting is asked for only
// where it exists.
TEST(CleanupPresenterTests, TheInaccessibleTooltipNamesEveryPartOfTheCount) {
    // Switches the active language to Italian for this test, so the expected texts below hold
    // wherever it runs.
    const corvane::testing::ScopedLanguage italian("it");
    struct Row {
        const char* name;
        // Each part is a message key with the count it explains and, optionally, a path to append.
        std::vector<CleanupScanResult::UnreadPart> parts;
        int count;
        // Whether the full disk access setting exists on the host. Only then does the tooltip end
        // by asking for it.
        bool settingExists;
        std::string expected;
    };
    // The paths no row or part explains are the count minus the parts' counts. Example: a count of
    // 5 and an application part of 2 leave "3 altri percorsi". A "{0}" in a part's key is filled
    // with that part's count. A part's path follows its text after a space.
    const Row rows[] = {
        {"a folder macOS did not name, here",
         {{"Cache temporanee dell’utente non lette: il sistema non ha indicato la loro cartella.", 1}}, 1, false,
         "Cache temporanee dell’utente non lette: il sistema non ha indicato la loro cartella."},
        {"the same where the setting exists",
         {{"Cache temporanee dell’utente non lette: il sistema non ha indicato la loro cartella.", 1}}, 1, true,
         "Cache temporanee dell’utente non lette: il sistema non ha indicato la loro cartella.\n"
         "Consenti l’accesso completo al disco, poi ripeti l’analisi."},
        {"apps and paths no row names",
         {{"{0} app non lette per intero: la stima delle architetture non le comprende.", 2}}, 5, false,
         "2 app non lette per intero: la stima delle architetture non le comprende.\n"
         "3 altri percorsi non letti: lo strumento di misura non ha potuto aprirli."},
        {"a folder that could not be listed, by name",
         {{"Cartella non elencata, il suo contenuto non è stato letto:", 1, "/Users/anna/.Trash"}}, 1, false,
         "Cartella non elencata, il suo contenuto non è stato letto: /Users/anna/.Trash"},
        {"one path no row names", {}, 1, false,
         "1 altro percorso non letto: lo strumento di misura non ha potuto aprirlo."},
    };
    for (const Row& row : rows) {
        CleanupScanResult report;
        // The fully read cache keeps every row out of the tooltip, so the text comes only from the
        // parts and the leftover count.
        report.items.push_back(cache("whole", 10));
        report.inaccessiblePaths = row.count;
        report.unreadParts = row.parts;
        EXPECT_EQ(CleanupPresenter::inaccessibleDetail(report, row.settingExists), row.expected) << row.name;
    }
}

TEST(CleanupSummaries, AreaSummaryGroupsTheCountInTheLanguagesLocale) {
    std::vector<CleanupItem> many;
    // 12,345 caches of 1,000 bytes each: enough to need grouping, with a total of 12,345,000
    // bytes.
    for (int index = 0; index < 12345; ++index) many.push_back(cache("c" + std::to_string(index), 1000));
    const CleanupCollectionSnapshot large(many);
    const CleanupCollectionSnapshot one(std::vector<CleanupItem>{cache("a", 1000)});
    const CleanupCollectionSnapshot apps(std::vector<CleanupItem>{universal("A", 3'000'000), universal("B", 2'000'000)});
    const CleanupCollectionSnapshot oneApp(std::vector<CleanupItem>{universal("A", 3'000'000)});
    // A reference to a shared empty snapshot, held by reference like the local snapshots the cases
    // point to.
    const CleanupCollectionSnapshot& empty = CleanupCollectionSnapshot::empty();

    struct Case {
        const char* name;
        CleanupArea area;
        // Held by reference; the snapshots above live until the end of the test, so the references
        // stay valid through the loop.
        const CleanupCollectionSnapshot& collection;
        bool hasReport;
        std::string expected;
    };
    // Without a report every area reads "Da analizzare", but installers always read "Cerca in una
    // cartella scelta" while empty, because a general scan never looks for them. Installer items
    // found by their own scan show a count even without a report. The applications area reads
    // "app" and "stima", summing the estimates.
    const std::vector<Case> cases = {
        {"nothing before a scan", CleanupArea::routine, empty, false, "Da analizzare"},
        {"nothing before a scan, applications", CleanupArea::applications, empty, false, "Da analizzare"},
        {"an empty area after a scan", CleanupArea::routine, empty, true, "0 elementi, " + ByteText::format(0)},
        {"an empty applications area after a scan", CleanupArea::applications, empty, true,
         "0 app, stima " + ByteText::format(0)},
        {"installers before a folder is picked", CleanupArea::installers, empty, false, "Cerca in una cartella scelta"},
        {"installers after a general scan, which never looks for them", CleanupArea::installers, empty, true,
         "Cerca in una cartella scelta"},
        {"items without a report (installer scan only)", CleanupArea::installers, one, false,
         "1 elemento, " + ByteText::format(1000)},
        {"thousands grouped with a dot", CleanupArea::routine, large, true,
         "12.345 elementi, " + ByteText::format(12'345'000)},
        {"one application", CleanupArea::applications, oneApp, true, "1 app, stima " + ByteText::format(3'000'000)},
        {"applications count their estimates", CleanupArea::applications, apps, true,
         "2 app, stima " + ByteText::format(5'000'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CleanupPresenter::areaSummary(c.area, c.collection, c.hasReport), c.expected);
    }

    // Under English the same count groups with a comma.
    ScopedLanguage english("en");
    EXPECT_EQ(CleanupPresenter::areaSummary(CleanupArea::routine, large, true),
              "12,345 items, " + ByteText::format(12'345'000));
    EXPECT_EQ(CleanupPresenter::areaSummary(CleanupArea::installers, empty, true), "Search a chosen folder");
    // An explicit locale wins over the active language: "it" still groups with dots while English
    // is active.
    EXPECT_EQ(CleanupPresenter::groupedCount(1234567, "it"), "1.234.567");
}

TEST(CleanupSummaries, EstimateSummaryFollowsTheSelectedApplications) {
    // Two applications and a cache. The cache has no estimate and must never count in the estimate
    // bytes.
    std::vector<CleanupItem> items{universal("A", 3'000'000), universal("B", 2'000'000), cache("x")};
    const CleanupPresentationSnapshot presentation(items, UUID::random());
    // An empty selection falls back to the sum of the area's estimates, 3,000,000 + 2,000,000
    // bytes. Selecting application A and the cache gives only A's 3,000,000.
    EXPECT_EQ(CleanupPresenter::estimateBytes(std::vector<CleanupItem>{}, presentation), 5'000'000) << "nothing selected: the area's total";
    EXPECT_EQ(CleanupPresenter::estimateBytes({items[0], items[2]}, presentation), 3'000'000);
    EXPECT_EQ(CleanupPresenter::estimateSelectionLine(std::vector<CleanupItem>{}), "Seleziona le app da ridurre.");
    // Only applications count in this line, so the cache beside A leaves "1 app selezionata".
    EXPECT_EQ(CleanupPresenter::estimateSelectionLine({items[0], items[2]}), "1 app selezionata");
    EXPECT_EQ(CleanupPresenter::universalCount(2), "2 app universali");
    // The selection measurement leaves estimates out, the count does not.
    const CleanupMeasurementSummary measured(std::vector<CleanupItem>{items[0]}, false);
    EXPECT_EQ(CleanupPresenter::measurementText(measured), ByteText::format(0));
    EXPECT_EQ(CleanupPresenter::selectionCount(1), "1 elemento selezionato");
}

TEST(CleanupSummaries, RailNoteFooterAndProtectedCacheButton) {
    // The applications area has its own label, symbol, tint and text. Other areas, such as
    // developer, share the "Sei tu a decidere" label.
    EXPECT_EQ(CleanupPresenter::railNote(CleanupArea::applications),
              (CleanupRailNote{"Selezione esplicita", "checkmark.shield.fill", CleanupTint::violet,
                               "Le app non vengono mai selezionate automaticamente. Le dimensioni sono stimate."}));
    EXPECT_EQ(CleanupPresenter::railNote(CleanupArea::developer).label, "Sei tu a decidere");
    EXPECT_EQ(CleanupPresenter::footerApplicationsNote(CleanupArea::applications),
              "Nessuna app sarà modificata prima della conferma.");
    // The applications note exists only in the applications area.
    EXPECT_FALSE(CleanupPresenter::footerApplicationsNote(CleanupArea::routine).has_value());
    EXPECT_EQ(CleanupPresenter::footerElement(CleanupArea::routine).text,
              "Nessun file verrà rimosso prima della conferma.");
    // The footer text follows the area; installers get a button instead of text, and applications
    // get nothing.
    EXPECT_EQ(CleanupPresenter::footerElement(CleanupArea::developer).text, "I runtime vengono rimossi tramite Xcode.");
    EXPECT_EQ(CleanupPresenter::footerElement(CleanupArea::installers),
              (CleanupFooterElement{CleanupFooterElement::Kind::installerButton, "Aggiungi installer",
                                    "folder.badge.plus"}));
    EXPECT_EQ(CleanupPresenter::footerElement(CleanupArea::applications).kind, CleanupFooterElement::Kind::none);

    using State = PrivilegedHelperController::State;
    // A protected system cache that could not be measured and cannot be removed: this is the row
    // the protected-cache button is about.
    CleanupItem unmeasured = row("/Library/Caches/com.apple.iconservices.store", 0, CleanupCategory::systemCaches);
    unmeasured.measurementState = DiskMeasurementState::unavailable;
    unmeasured.isRemovable = false;
    const std::vector<CleanupItem> items{unmeasured};
    const std::set<std::string> ids;
    const CleanupMeasurementSummary none;
    const std::optional<CleanupScanResult> report;
    // The button should show only while the presentation reports an unmeasured protected cache and
    // the helper state is unavailable. Every other state, including requiresApproval and enabled,
    // hides it.
    for (const State state : {State::unavailable, State::notRegistered, State::requiresApproval, State::enabled}) {
        const CleanupPresentationSnapshot presentation(items, UUID::random());
        // The view is assembled by hand from fixed parts, so only the helper state changes between
        // iterations.
        const CleanupModelView view{items, ids, items, none, report, presentation, state, false, false, false};
        EXPECT_EQ(CleanupPresenter::showsProtectedCacheButton(view),
                  presentation.hasUnmeasuredProtectedCache && state == State::unavailable)
            << toString(state);
    }
}

// ---- Paging, handlers, predicates ----

TEST(CleanupPaging, ShowMoreIn250Steps) {
    // count is the number of rows in the list and limit the number currently allowed on screen.
    // rows is what is shown, and more is the offer to show the next step, if any.
    struct Case {
        std::size_t count;
        int limit;
        std::size_t rows;
        std::optional<CleanupShowMore> more;
    };
    // Rows shown are the smaller of limit and count. The offer adds at most 250 and its new limit
    // is limit plus the step. Example: 612 rows at limit 500 offer 112 more, with a new limit of
    // 612. 251 rows at limit 250 use the singular "un altro elemento". When count is at most limit
    // there is no offer.
    const std::vector<Case> cases = {
        {612, 250, 250, CleanupShowMore{"Mostra altri 250 elementi", "Sono mostrati 250 di 612 elementi.", 500}},
        {612, 500, 500, CleanupShowMore{"Mostra altri 112 elementi", "Sono mostrati 500 di 612 elementi.", 612}},
        {612, 612, 612, std::nullopt},
        {250, 250, 250, std::nullopt},
        {251, 250, 250, CleanupShowMore{"Mostra un altro elemento", "Sono mostrati 250 di 251 elementi.", 251}},
        {0, 250, 0, std::nullopt},
        {600, 500, 500, CleanupShowMore{"Mostra altri 100 elementi", "Sono mostrati 500 di 600 elementi.", 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " rows, limit " + std::to_string(c.limit));
        EXPECT_EQ(CleanupPresenter::visibleRowCount(c.limit, c.count), c.rows);
        EXPECT_EQ(CleanupPresenter::showMore(c.limit, c.count), c.more);
    }
}

TEST(CleanupHandlers, NewRevisionResetsThePageAndLeavesAnEmptyArea) {
    // before and after are the selected area around the revision change. The filter is carried
    // along to check that it never moves.
    struct Case {
        const char* name;
        std::vector<CleanupItem> items;
        CleanupArea before;
        RoutineCleanupFilter filter;
        CleanupArea after;
    };
    // A developer row and an installer row: the two areas a change can fall back to in these
    // cases.
    const CleanupItem derived = row("/Users/anna/Library/Developer/Xcode/DerivedData/App", 9, CleanupCategory::developer);
    const CleanupItem installer = row("/Users/anna/Downloads/Tool.dmg", 9, CleanupCategory::installers);
    // An empty selected area moves to the first area that has rows. In these cases developer comes
    // before installers. Routine stays put while it has any rows, even if the chosen filter shows
    // none. With every area empty, the area does not change.
    const std::vector<Case> cases = {
        {"routine empty, developer has items", {derived, installer}, CleanupArea::routine, RoutineCleanupFilter::all,
         CleanupArea::developer},
        {"routine has items although the filter's list is empty", {cache("a"), derived}, CleanupArea::routine,
         RoutineCleanupFilter::trash, CleanupArea::routine},
        {"applications emptied by a removal", {installer}, CleanupArea::applications, RoutineCleanupFilter::all,
         CleanupArea::installers},
        {"every area empty: stays", {}, CleanupArea::installers, RoutineCleanupFilter::all, CleanupArea::installers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupScreenState state;
        state.selectedArea = c.before;
        state.routineFilter = c.filter;
        // Any limit above one page, so the reset to 250 is visible.
        state.visibleRowLimit = 750;
        CleanupPresenter::applyRevisionChange(state, CleanupPresentationSnapshot(c.items, UUID::random()));
        EXPECT_EQ(state.selectedArea, c.after);
        EXPECT_EQ(state.routineFilter, c.filter) << "the filter is never touched";
        EXPECT_EQ(state.visibleRowLimit, 250);
    }
}

TEST(CleanupPredicates, VisibleIndexAgreesWithTheDefinitions) {
    // A cache that cannot be removed: it is listed but never part of the removable set or the
    // selection.
    CleanupItem locked = cache("locked");
    locked.isRemovable = false;
    const std::vector<CleanupItem> items{cache("a"), cache("b"), locked, trashItem("t"), universal("App"),
                                         row("/Users/anna/Library/Logs/x.log", 5, CleanupCategory::logs)};
    const CleanupPresentationSnapshot presentation(items, UUID::random());
    // Mirrors the selection the screen would pass on: only removable rows whose path is among the
    // IDs.
    const auto selectedItems = [&](const std::set<std::string>& ids) {
        std::vector<CleanupItem> selected;
        for (const auto& item : items) {
            if (item.isRemovable && ids.contains(item.path)) selected.push_back(item);
        }
        return selected;
    };
    struct Case {
        const char* name;
        CleanupArea area;
        RoutineCleanupFilter filter;
        bool helperCurrent;
        std::set<std::string> ids;
        bool allSelected;
        int outside;
    };
    // Row paths used as IDs; items[2], the locked cache, is left out on purpose.
    const std::string a = items[0].path, b = items[1].path, t = items[3].path, app = items[4].path;
    // Rules the table pins down. An empty removable set never counts as all selected. IDs of rows
    // that no longer exist count neither inside nor outside the filter. The count outside the
    // filter is the number of selected rows not in the visible list. Example: a, b and t under the
    // Trash filter give 2.
    const std::vector<Case> cases = {
        {"nothing selected", CleanupArea::routine, RoutineCleanupFilter::userCaches, true, {}, false, 0},
        {"part of the filter", CleanupArea::routine, RoutineCleanupFilter::userCaches, true, {a}, false, 0},
        {"the whole filter (the locked cache does not count)", CleanupArea::routine, RoutineCleanupFilter::userCaches,
         true, {a, b}, true, 0},
        {"three selected, two outside the filter", CleanupArea::routine, RoutineCleanupFilter::trash, true,
         {a, b, t}, true, 2},
        {"ids of missing rows count nowhere", CleanupArea::routine, RoutineCleanupFilter::trash, true,
         {t, "/gone"}, true, 0},
        {"applications with a current helper", CleanupArea::applications, RoutineCleanupFilter::all, true, {app}, true,
         0},
        {"applications without a current helper: nothing to select", CleanupArea::applications,
         RoutineCleanupFilter::all, false, {app}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupScreenState state;
        state.selectedArea = c.area;
        state.routineFilter = c.filter;
        const CleanupRowList& visible = CleanupPresenter::visibleCollection(presentation, state).items;
        // Without a current helper, universal applications drop out of the removable set; that is
        // why the last case has nothing to select.
        const auto removable = CleanupPresenter::areaRemovableItems(visible, c.helperCurrent);
        const auto selected = selectedItems(c.ids);
        EXPECT_EQ(CleanupPresenter::allAreaItemsSelected(removable, c.ids), c.allSelected);
        EXPECT_EQ(CleanupPresenter::selectedOutsideFilter(selected, visible), c.outside);
        // The index must agree with the standalone predicates in every case, so either can be used
        // without changing the outcome.
        const CleanupVisibleIndex index(visible, c.helperCurrent, state);
        EXPECT_EQ(index.allAreaItemsSelected(c.ids), c.allSelected);
        EXPECT_EQ(index.selectedOutsideFilter(selected), c.outside);
        // Both directions of select-all are compared, whether the area starts as all selected or
        // not.
        for (const bool all : {false, true}) {
            EXPECT_EQ(index.selectingAll(c.ids, all), CleanupPresenter::selectingAll(c.ids, removable, all));
        }
    }
}

TEST(CleanupPredicates, SelectAllTouchesOnlyTheListedRemovableItems) {
    std::vector<CleanupItem> items;
    // 300 caches: more than the first page of 250, to prove that select-all reaches hidden rows
    // too.
    for (int index = 0; index < 300; ++index) items.push_back(cache("c" + std::to_string(index)));
    items.push_back(trashItem("t"));
    const CleanupPresentationSnapshot presentation(items, UUID::random());
    CleanupScreenState state;
    state.routineFilter = RoutineCleanupFilter::userCaches;
    const auto removable = CleanupPresenter::areaRemovableItems(
        CleanupPresenter::visibleCollection(presentation, state).items, true);
    ASSERT_EQ(removable.size(), 300U) << "rows beyond the first page take part";

    // One cache in the filter, the Trash row outside it, and an ID that matches no row.
    const std::set<std::string> start{items[5].path, items[300].path, "/elsewhere"};
    // Not all selected, so selectingAll adds the 300 caches to the three start IDs. items[5] was
    // already there, which makes 302.
    const auto all = CleanupPresenter::selectingAll(start, removable, CleanupPresenter::allAreaItemsSelected(removable, start));
    EXPECT_EQ(all.size(), 302U);
    EXPECT_TRUE(all.contains(items[300].path) && all.contains("/elsewhere"));
    EXPECT_TRUE(CleanupPresenter::allAreaItemsSelected(removable, all));
    // Deselecting removes exactly the filter's removable rows; IDs from elsewhere survive.
    const auto none = CleanupPresenter::selectingAll(all, removable, true);
    EXPECT_EQ(none, (std::set<std::string>{items[300].path, "/elsewhere"}));

    // The title names the filter only in the routine area with a filter other than all. In the
    // developer area the filter is ignored and the title names the area.
    EXPECT_EQ(CleanupPresenter::selectAllTitle(CleanupArea::routine, RoutineCleanupFilter::trash, false),
              "Seleziona filtro");
    EXPECT_EQ(CleanupPresenter::selectAllTitle(CleanupArea::routine, RoutineCleanupFilter::trash, true),
              "Deseleziona filtro");
    EXPECT_EQ(CleanupPresenter::selectAllTitle(CleanupArea::routine, RoutineCleanupFilter::all, false),
              "Seleziona area");
    EXPECT_EQ(CleanupPresenter::selectAllTitle(CleanupArea::developer, RoutineCleanupFilter::trash, true),
              "Deseleziona area");
    // Nothing outside the filter gives no notice; 1 and 4 pick the singular and plural forms.
    EXPECT_EQ(CleanupPresenter::outsideFilterNotice(0), std::nullopt);
    EXPECT_EQ(CleanupPresenter::outsideFilterNotice(1), "1 elemento resta selezionato negli altri filtri.");
    EXPECT_EQ(CleanupPresenter::outsideFilterNotice(4), "4 elementi restano selezionati negli altri filtri.");
}

TEST(CleanupDetail, ContentRoutingAndEmptyStates) {
    // A cache, a language folder, a system log and a universal application. The routine Trash
    // filter and the developer area therefore have nothing to show.
    const std::vector<CleanupItem> items{cache("a"), languageFolder("Editor", "fr"),
                                         adminRow("/private/var/log/asl", 3, CleanupCategory::systemLogs),
                                         universal("Editor")};
    const CleanupPresentationSnapshot presentation(items, UUID::random());
    struct Case {
        CleanupArea area;
        RoutineCleanupFilter filter;
        CleanupContent content;
    };
    // In the routine area, a filter picks its own report, and an empty filter list falls to the
    // empty state. Outside the routine area the filter is ignored: the applications area shows its
    // estimate report even with the user-caches filter set.
    const std::vector<Case> cases = {
        {CleanupArea::routine, RoutineCleanupFilter::all, CleanupContent::flatList},
        {CleanupArea::routine, RoutineCleanupFilter::userCaches, CleanupContent::userCacheReport},
        {CleanupArea::routine, RoutineCleanupFilter::languageFiles, CleanupContent::languageFileReport},
        {CleanupArea::routine, RoutineCleanupFilter::systemLogs, CleanupContent::systemLogReport},
        {CleanupArea::routine, RoutineCleanupFilter::trash, CleanupContent::emptyState},
        {CleanupArea::applications, RoutineCleanupFilter::userCaches, CleanupContent::applicationEstimateReport},
        {CleanupArea::developer, RoutineCleanupFilter::all, CleanupContent::emptyState},
    };
    for (const auto& c : cases) {
        CleanupScreenState state;
        state.selectedArea = c.area;
        state.routineFilter = c.filter;
        EXPECT_EQ(CleanupPresenter::content(state, CleanupPresenter::visibleCollection(presentation, state).items),
                  c.content)
            << toString(c.area) << " / " << toString(c.filter);
    }

    using Button = CleanupEmptyState::Button;
    // A filter with no rows gets the generic category texts and no button.
    EXPECT_EQ(CleanupPresenter::emptyState(CleanupArea::routine, RoutineCleanupFilter::languageFiles),
              (CleanupEmptyState{"Nessun elemento in questa categoria",
                                 "Non risultano elementi per questo filtro nell’ultima scansione.", Button::none, ""}));
    EXPECT_EQ(CleanupPresenter::emptyState(CleanupArea::routine, RoutineCleanupFilter::all).title,
              "Nessun residuo ordinario");
    EXPECT_EQ(CleanupPresenter::emptyState(CleanupArea::developer, RoutineCleanupFilter::all).title,
              "Nessun residuo di sviluppo");
    // The installers and applications empty states each carry a button that lets the user act; the
    // other areas carry none.
    const auto installers = CleanupPresenter::emptyState(CleanupArea::installers, RoutineCleanupFilter::all);
    EXPECT_EQ(installers.title, "Nessun installer analizzato");
    EXPECT_EQ(installers.button, Button::chooseInstallerFolder);
    EXPECT_EQ(installers.buttonTitle, "Scegli una cartella…");
    const auto applications = CleanupPresenter::emptyState(CleanupArea::applications, RoutineCleanupFilter::all);
    EXPECT_EQ(applications.button, Button::openApplications);
    EXPECT_EQ(applications.buttonTitle, "Apri Applicazioni");

    // The routine area has rows here yet gets no header summary, and the empty developer area gets
    // none either; in this set only applications get one.
    EXPECT_EQ(CleanupPresenter::headerSummary(CleanupArea::routine, presentation, true), std::nullopt);
    EXPECT_EQ(CleanupPresenter::headerSummary(CleanupArea::developer, presentation, true), std::nullopt)
        << "an empty area shows no summary";
    EXPECT_TRUE(CleanupPresenter::headerSummary(CleanupArea::applications, presentation, true).has_value());
}

// ---- Rows ----

TEST(CleanupRows, NotesMarksAndSizesByState) {
    // The accent colour passed to every row; the cases expect tints by name rather than by colour.
    const RGBColor accent = corvane::CorvaneTheme::ice;
    struct Case {
        const char* name;
        CleanupItem item;
        bool selected;
        std::string mark;
        std::string size;
        bool partial;
        std::vector<CleanupNote> notes;
    };
    // An empty row that cannot be removed. Complete, it is noted "Vuota"; partly measured, it
    // falls back to "Solo analisi" with a "≥ 0" size.
    CleanupItem empty = cache("empty", 0);
    empty.isRemovable = false;
    CleanupItem emptyPartial = withState(empty, DiskMeasurementState::partial);
    CleanupItem noted = cache("noted", 10);
    noted.isRemovable = false;
    // Its own note key replaces the generic "Solo analisi" note.
    noted.removalNoteKey = "Ripeti la lettura delle cache di sistema";
    CleanupItem lockedRuntime = runtime();
    lockedRuntime.isRemovable = false;
    const CleanupItem admin = adminRow("/Library/Caches", 4'000, CleanupCategory::systemCaches);
    const std::vector<Case> cases = {
        {"removable, selected", cache("a", 1'000), true, "checkmark.circle.fill", ByteText::format(1'000), false, {}},
        {"removable, not selected", cache("a", 1'000), false, "circle", ByteText::format(1'000), false, {}},
        {"analysis only, empty and complete", empty, true, "chart.bar.doc.horizontal", ByteText::format(0), false,
         {{"Vuota", CleanupTint::muted}}},
        {"analysis only, empty but partial", emptyPartial, false, "chart.bar.doc.horizontal",
         "\u2265 " + ByteText::format(0), true, {{"Solo analisi", CleanupTint::muted}}},
        {"analysis only with its own note", noted, false, "chart.bar.doc.horizontal", ByteText::format(10), false,
         {{"Ripeti la lettura delle cache di sistema", CleanupTint::muted}}},
        {"removable runtime", runtime(), false, "circle", ByteText::format(7'000'000'000), false,
         {{"via Xcode", CleanupTint::accent}}},
        {"protected runtime", lockedRuntime, false, "chart.bar.doc.horizontal", ByteText::format(7'000'000'000), false,
         {{"protetto", CleanupTint::muted}, {"Solo analisi", CleanupTint::muted}}},
        {"administrator item", admin, false, "circle", ByteText::format(4'000), false,
         {{"Definitiva · amministratore", CleanupTint::amber}}},
        {"unmeasurable", withState(cache("u", 0), DiskMeasurementState::unavailable), false, "circle", "Non misurabile",
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two trailing flags are both true here; the next test shows what turning them off
        // hides.
        const CleanupRowPresentation shown = CleanupPresenter::row(c.item, c.selected, accent, true, true);
        EXPECT_EQ(shown.markSymbol, c.mark);
        EXPECT_EQ(shown.sizeText, c.size);
        EXPECT_EQ(shown.partial, c.partial);
        EXPECT_EQ(shown.metadata, c.notes);
        EXPECT_EQ(shown.selected, c.selected && c.item.isRemovable);
    }

    const auto partial = CleanupPresenter::row(withState(cache("p"), DiskMeasurementState::partial), false, accent,
                                               true, true);
    // The partial tooltip and the "Da verificare" guidance are what bring the warning sentence
    // into the confirmation for a partly measured cache.
    EXPECT_EQ(partial.sizeTooltip, "Il valore è un limite minimo: alcuni file non sono leggibili.");
    EXPECT_EQ(partial.guidance.text, "Da verificare");
    const auto unavailable = CleanupPresenter::row(withState(cache("u"), DiskMeasurementState::unavailable), false,
                                                   accent, true, true);
    EXPECT_EQ(unavailable.sizeTooltip, "Il sistema non ha consentito di misurare questo percorso.");  // on this host
}

TEST(CleanupRows, NameRulesAndDetails) {
    // A cache named by bundle identifier, tied to an application and rooted in a container. The
    // container root is what makes its selection manual.
    CleanupItem item = cache("com.vendor.Editor", 5);
    item.applicationName = "Editor";
    item.applicationPath = "/Applications/Editor.app";
    item.cacheRootPath = "/Users/anna/Library/Containers/com.vendor.Editor";
    const RGBColor accent = corvane::CorvaneTheme::mint;

    // With both flags off, the visible name is the path's last component. The row name and details
    // still use the application name, and neither the icon nor the category is given.
    const auto hidden = CleanupPresenter::row(item, false, accent, false, false);
    EXPECT_EQ(hidden.visibleName, "com.vendor.Editor");
    EXPECT_EQ(hidden.rowName, "Editor");
    EXPECT_EQ(hidden.details.title, "Editor");
    EXPECT_FALSE(hidden.applicationIconPath.has_value());
    EXPECT_FALSE(hidden.categoryTitle.has_value());
    EXPECT_TRUE(hidden.manualSelection);

    // With the flags on, the application name replaces the identifier, and the application path
    // supplies the icon.
    const auto shown = CleanupPresenter::row(item, true, accent, true, true);
    EXPECT_EQ(shown.visibleName, "Editor");
    EXPECT_EQ(shown.applicationIconPath, "/Applications/Editor.app");
    EXPECT_EQ(shown.categoryTitle, "Cache utente");
    EXPECT_EQ(shown.accessibleValue, "Selezionato");
    EXPECT_EQ(shown.details.path, item.path);
    EXPECT_EQ(shown.details.removalKey, "Spostamento nel Cestino. Puoi ripristinare i file finché non lo svuoti.");

    item.displayNameKey = "Cache dei simulatori";
    // A display name key wins over both the identifier and the application name; with the second
    // flag off, the name takes two lines.
    const auto keyed = CleanupPresenter::row(item, false, accent, true, false);
    EXPECT_EQ(keyed.visibleName, "Cache dei simulatori");
    EXPECT_EQ(keyed.nameLines, 2);

    struct Case {
        CleanupItem item;
        std::string key;
    };
    CleanupItem locked = cache("x");
    locked.isRemovable = false;
    // A row that cannot be removed reads "Solo analisi" before anything else. Otherwise the key
    // follows the removal path: the Trash item, runtime, administrator item and language folder
    // are each named, and an ordinary cache is moved to the Trash.
    const std::vector<Case> methods = {
        {locked, "Solo analisi"},
        {trashItem("t"), "Eliminazione definitiva, senza possibilità di ripristino dal Cestino."},
        {runtime(), "Disinstallazione definitiva tramite Xcode, senza passare dal Cestino."},
        {adminRow("/Library/Caches", 1, CleanupCategory::systemCaches),
         "Eliminazione definitiva con autorizzazione amministratore, senza passare dal Cestino."},
        {languageFolder("A", "fr"),
         "Modifica delle risorse dell’app con verifica della firma. Per ripristinarle potrebbe servire reinstallare "
         "l’app."},
        {cache("c"), "Spostamento nel Cestino. Puoi ripristinare i file finché non lo svuoti."},
    };
    for (const auto& c : methods) EXPECT_EQ(CleanupPresenter::removalMethodKey(c.item), c.key) << c.item.path;
}

// ---- Routine area ----

TEST(CleanupRoutine, FilterMenuAndSystemLogTexts) {
    const std::vector<CleanupItem> items{cache("a", 1000), trashItem("t")};
    const CleanupPresentationSnapshot presentation(items, UUID::random());
    // The menu always lists nine filters, including empty ones: system logs show 0 items. Only the
    // current filter is checked.
    const auto menu = CleanupPresenter::filterMenu(RoutineCleanupFilter::trash, presentation, true);
    ASSERT_EQ(menu.size(), 9U);
    // "All" sums every row: one cache of 1,000 bytes and one Trash row of 5,000 bytes, so 2 items
    // and 6,000 bytes.
    EXPECT_EQ(menu[0].text, "Tutti gli elementi · 2 elementi, " + ByteText::format(6000));
    EXPECT_EQ(menu[1].text, "File di cache dell’utente · 1 elemento, " + ByteText::format(1000));
    EXPECT_EQ(menu[4].text, "File di log di sistema · 0 elementi, " + ByteText::format(0));
    EXPECT_EQ(menu[7].filter, RoutineCleanupFilter::trash);
    for (const auto& entry : menu) EXPECT_EQ(entry.checked, entry.filter == RoutineCleanupFilter::trash);

    // With no selectable logs, the hint asks to read them through the helper until that has been
    // done, then says there is nothing to clean. With logs, there is no hint.
    EXPECT_EQ(CleanupPresenter::systemLogHint(0, false),
              "Leggi i log tramite helper per verificare quali contenuti possono essere puliti.");
    EXPECT_EQ(CleanupPresenter::systemLogHint(0, true), "Nessun log archiviato da pulire");
    EXPECT_EQ(CleanupPresenter::systemLogHint(2, false), std::nullopt);
    EXPECT_EQ(CleanupPresenter::systemLogCount(2), "2 log selezionabili");
    // No read-only logs, no toggle. The chevron points right while collapsed and down while
    // expanded.
    EXPECT_EQ(CleanupPresenter::readOnlyLogsToggle(0, false), std::nullopt);
    EXPECT_EQ(CleanupPresenter::readOnlyLogsToggle(3, false),
              (CleanupReadOnlyLogsToggle{"3 altri log in sola analisi", "chevron.right", "Compresso"}));
    EXPECT_EQ(CleanupPresenter::readOnlyLogsToggle(3, true)->chevron, "chevron.down");
}

TEST(CleanupRoutine, CacheGroupsAreTriState) {
    CleanupItem a = cache("com.vendor.App/A", 3000);
    CleanupItem b = cache("com.vendor.App/B", 2000);
    CleanupItem locked = cache("com.vendor.App/C", 1000);
    locked.isRemovable = false;
    // All three caches belong to one application, so they form a single group; the locked one is
    // counted but not removable.
    for (CleanupItem* item : {&a, &b, &locked}) {
        item->applicationName = "App";
        item->applicationPath = "/Applications/App.app";
    }
    const auto groups = CleanupCacheGroup::groups(std::vector<CleanupItem>{a, b, locked});
    ASSERT_EQ(groups.size(), 1U);
    const CleanupCacheGroup& group = groups.front();

    struct Case {
        const char* name;
        std::set<std::string> selection;
        std::string mark;
        bool selected;
        bool partial;
        std::set<std::string> afterToggle;
    };
    const std::string other = "/elsewhere";
    // The expected partial flag is false only with none of the group selected and true in both
    // other cases. The toggle works on the group's removable IDs only: with some or none selected
    // it adds the missing ones, with all selected it removes exactly those. The outside ID is
    // never touched.
    const std::vector<Case> cases = {
        {"none", {other}, "circle", false, false, {a.path, b.path, other}},
        {"part: the toggle adds the missing ones", {a.path, other}, "minus.circle.fill", false, true,
         {a.path, b.path, other}},
        {"all: the toggle removes exactly the group's", {a.path, b.path, other}, "checkmark.circle.fill", true, true,
         {other}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = CleanupPresenter::cacheGroupRow(group, c.selection, false);
        EXPECT_EQ(shown.markSymbol, c.mark);
        EXPECT_EQ(shown.selected, c.selected);
        EXPECT_EQ(shown.partiallySelected, c.partial);
        EXPECT_EQ(shown.markPoints, 17);
        // The count includes the locked cache: 3 items, not the 2 that can be removed.
        EXPECT_EQ(shown.countText, "3 elementi");
        const bool all = CleanupPresenter::allSelected(group.removableIDs, c.selection);
        EXPECT_EQ(CleanupPresenter::groupToggled(c.selection, group.removableIDs, all), c.afterToggle);
    }
    // The third argument set to true gives the expanded accessible value; an empty selection still
    // yields disposable guidance for a complete, removable group.
    const auto current = CleanupPresenter::cacheGroupRow(group, {}, true);
    EXPECT_EQ(current.guidance.level, Level::disposable);
    EXPECT_EQ(current.expandAccessibleValue, "Espanso");
    EXPECT_EQ(current.details.removalKey, "Spostamento nel Cestino. Puoi ripristinare i file finché non lo svuoti.");

    // No removable cache: a disabled lock, the first item's advice, "Solo analisi" in the details.
    const auto lockedGroups = CleanupCacheGroup::groups(std::vector<CleanupItem>{locked});
    // A group with nothing removable shows a lock. It takes its guidance from its first item, and
    // its details fall back to "Solo analisi".
    const auto lockedRow = CleanupPresenter::cacheGroupRow(lockedGroups.front(), {}, false);
    EXPECT_EQ(lockedRow.markSymbol, "lock.fill");
    EXPECT_EQ(lockedRow.markPoints, 13);
    EXPECT_FALSE(lockedRow.hasRemovable);
    EXPECT_EQ(lockedRow.guidance.level, Level::keep);
    EXPECT_EQ(lockedRow.details.removalKey, "Solo analisi");

    // An incompletely measured group asks for a new scan; a container cache makes the group manual.
    CleanupItem partial = withState(a, DiskMeasurementState::partial);
    partial.cacheRootPath = "/Users/anna/Library/Containers/App";
    const auto partialRow =
        CleanupPresenter::cacheGroupRow(CleanupCacheGroup::groups(std::vector<CleanupItem>{partial}).front(), {}, false);
    EXPECT_EQ(partialRow.guidance.level, Level::review);
    EXPECT_EQ(partialRow.guidance.adviceKey, "L’analisi è incompleta. Ripeti la scansione prima di decidere.");
    EXPECT_TRUE(partialRow.manual);
    EXPECT_TRUE(partialRow.details.selectionKey.has_value());
}

// ---- Language files and universal applications ----

TEST(CleanupLanguages, TreeSelectionBySubsetOfRemovableIDs) {
    // Three applications share one language, so the groups come out as a single "fr" group; the
    // locked application's folder stays out of its removable IDs.
    const CleanupItem fr = languageFolder("Editor", "fr");
    const CleanupItem frViewer = languageFolder("Viewer", "fr");
    const CleanupItem frLocked = languageFolder("Locked", "fr", false);
    const auto groups = CleanupLanguageGroup::groups(std::vector<CleanupItem>{fr, frViewer, frLocked});
    ASSERT_EQ(groups.size(), 1U);
    const CleanupLanguageGroup& group = groups.front();
    const std::string other = "/elsewhere";

    const auto empty = CleanupPresenter::languageGroupRow(group, {other}, false);
    EXPECT_EQ(empty.markSymbol, "circle");
    EXPECT_TRUE(empty.enabled);
    const auto part = CleanupPresenter::languageGroupRow(group, {fr.path, other}, false);
    // Unlike cache groups, a language selected only in part shows an empty circle rather than a
    // minus.
    EXPECT_EQ(part.markSymbol, "circle") << "a partly selected language shows an empty circle";
    EXPECT_FALSE(part.selected);
    // Since the group is not fully selected, toggling adds the remaining removable IDs. The locked
    // application's folder is never added.
    const auto added = CleanupPresenter::groupToggled(std::set<std::string>{fr.path, other}, group.removableIDs, part.selected);
    EXPECT_EQ(added, (std::set<std::string>{fr.path, frViewer.path, other}));
    const auto full = CleanupPresenter::languageGroupRow(group, added, true);
    EXPECT_EQ(full.markSymbol, "checkmark.circle.fill");
    EXPECT_EQ(full.selectAccessibleLabel, "Deseleziona lingua · " + group.title);
    // Once full, toggling removes exactly the group's removable IDs and leaves the outside ID.
    EXPECT_EQ(CleanupPresenter::groupToggled(added, group.removableIDs, full.selected),
              (std::set<std::string>{other}));

    const CleanupLanguageApplicationGroup* lockedApp = nullptr;
    // The pointer refers into group.applications, which lives in groups until the end of the test.
    for (const auto& application : group.applications) {
        if (application.name == "Locked") lockedApp = &application;
    }
    ASSERT_NE(lockedApp, nullptr);
    const auto lockedRow = CleanupPresenter::languageApplicationRow(*lockedApp, {}, false);
    EXPECT_EQ(lockedRow.markSymbol, "lock.fill");
    EXPECT_EQ(lockedRow.markPoints, 13);
    EXPECT_FALSE(lockedRow.enabled);
    EXPECT_EQ(lockedRow.help, "Lingua preferita");
    // A single resource row is named by its folder's last component and stays locked when its
    // folder cannot be removed.
    const auto resource = CleanupPresenter::languageResourceRow(frLocked, false);
    EXPECT_EQ(resource.markSymbol, "lock.fill");
    EXPECT_EQ(resource.markPoints, 12);
    EXPECT_FALSE(resource.enabled);
    EXPECT_EQ(resource.name, "fr.lproj");
    // Unlike a cleanup row, an unmeasurable resource still prints its byte count; only the partial
    // state adds "≥".
    EXPECT_EQ(CleanupPresenter::languageResourceRow(withState(fr, DiskMeasurementState::unavailable), false).sizeText,
              ByteText::format(200'000))
        << "an unmeasurable resource shows its plain byte count";
    EXPECT_EQ(CleanupPresenter::languageResourceRow(withState(fr, DiskMeasurementState::partial), false).sizeText,
              "\u2265 " + ByteText::format(200'000));

    // A group without removable items can still be expanded but not selected.
    const auto lockedGroups = CleanupLanguageGroup::groups(std::vector<CleanupItem>{frLocked});
    EXPECT_FALSE(CleanupPresenter::languageGroupRow(lockedGroups.front(), {}, false).enabled);
}

TEST(CleanupUniversal, RowsLockWhileTheHelperIsNotCurrent) {
    const CleanupItem app = universal("Editor", 40'000'000);
    // A running application: it cannot be removed and carries its own note, which becomes both the
    // row's note and its help.
    CleanupItem running = universal("Player", 10'000'000);
    running.isRemovable = false;
    running.removalNoteKey = "Chiudi l’app e ripeti l’analisi";
    // Without a name or an architecture, the row falls back to the bundle's file name and a
    // generic caption.
    CleanupItem unnamed = universal("Bare");
    unnamed.applicationName.reset();
    unnamed.universalArchitecture.reset();

    struct Case {
        const char* name;
        CleanupItem item;
        bool selected;
        bool helperCurrent;
        bool enabled;
        std::string mark;
        CleanupTint tint;
    };
    // Selection is enabled only with a current helper and a removable application. A disabled row
    // shows a lock, yet keeps the violet tint if it was already selected. The mark size follows
    // only the enabled flag.
    const std::vector<Case> cases = {
        {"current helper", app, false, true, true, "circle", CleanupTint::muted},
        {"current helper, selected", app, true, true, true, "checkmark.circle.fill", CleanupTint::violet},
        {"helper missing or outdated", app, false, false, false, "lock.fill", CleanupTint::muted},
        {"selected before the helper stopped being current keeps its violet lock", app, true, false, false,
         "lock.fill", CleanupTint::violet},
        {"a running application cannot be chosen", running, false, true, false, "lock.fill", CleanupTint::muted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = CleanupPresenter::estimateRow(c.item, c.selected, c.helperCurrent);
        EXPECT_EQ(shown.selectionEnabled, c.enabled);
        EXPECT_EQ(shown.markSymbol, c.mark);
        EXPECT_EQ(shown.markPoints, c.enabled ? 18 : 12);
        EXPECT_EQ(shown.markTint, c.tint);
    }
    const auto runningRow = CleanupPresenter::estimateRow(running, false, true);
    EXPECT_EQ(runningRow.note, "Chiudi l’app e ripeti l’analisi");
    EXPECT_EQ(runningRow.help, "Chiudi l’app e ripeti l’analisi");
    const auto appRow = CleanupPresenter::estimateRow(app, false, true);
    // The kept architecture is named in the caption; for a removable application the help says it
    // must stay closed.
    EXPECT_EQ(appRow.sizeCaption, "Conserva arm64");
    EXPECT_EQ(appRow.help, "Le app devono restare chiuse durante l’operazione.");
    EXPECT_EQ(appRow.accessibleLabel, "Seleziona applicazione · Editor");
    // The identifier is built from the shown name, so the unnamed row's identifier ends in
    // "Bare.app".
    EXPECT_EQ(appRow.accessibleIdentifier, "universal-select:Editor");
    const auto unnamedRow = CleanupPresenter::estimateRow(unnamed, false, true);
    EXPECT_EQ(unnamedRow.name, "Bare.app");
    EXPECT_EQ(unnamedRow.accessibleIdentifier, "universal-select:Bare.app");
    EXPECT_EQ(unnamedRow.details.title, "Bare.app");
    EXPECT_EQ(unnamedRow.sizeCaption, "altre architetture, stima");

    // The header asks to enable or update the helper until it is current; then it explains what is
    // kept and checked.
    EXPECT_EQ(CleanupPresenter::estimateHeader(false).text,
              "Attiva o aggiorna l’helper per rimuovere le altre architetture dalle app compatibili.");
    EXPECT_EQ(CleanupPresenter::estimateHeader(true).text,
              "Corvane conserva l’architettura compatibile e verifica la firma originale. Le app devono restare "
              "chiuse durante l’operazione.");
}

}  // namespace cleanupPresenterTests
}  // namespace
}  // namespace corvane::ui
