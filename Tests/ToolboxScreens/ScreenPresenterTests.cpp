// The toolbox, iCloud and activity presenters as tables: the toolbox's detail routing, cards,
// runs, landing breakpoint and texts; the listed items' subtitles and guidance; the similar
// images' copies and rows; the permissions' empty state by the database's readable flag; the
// iCloud measures, selected bytes, footer and row status; the activity keywords and total.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Activity/ActivityPresenter.h"
#include "Corvane/UI/CloudCleanup/CloudCleanupPresenter.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/Toolbox/TrashToolPresenter.h"
#include "Corvane/UI/Toolbox/ToolboxPresenter.h"
#include "Support/CloudItems.h"
#include "Support/ModelHarness.h"

namespace corvane::ui {
namespace {

// The largest 64-bit value, used to push byte sums past their limit and check that they saturate.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// ---- Toolbox ----

TEST(ToolboxPresenterTests, DetailRouting) {
    struct Case {
        std::optional<ToolKind> active;
        bool working;
        ToolboxDetail detail;
    };
    // With no tool active, working or not, the landing shows. The trash tool keeps its own detail
    // even while working. Every other tool shows its detail when idle and progress while working.
    const Case cases[] = {
        {std::nullopt, false, ToolboxDetail::landing},
        {std::nullopt, true, ToolboxDetail::landing},  // an operation started elsewhere
        {ToolKind::aiClutter, false, ToolboxDetail::toolDetail},
        {ToolKind::aiClutter, true, ToolboxDetail::progress},
        {ToolKind::trash, false, ToolboxDetail::trashTool},
        {ToolKind::trash, true, ToolboxDetail::trashTool},
        {ToolKind::screenCleaning, true, ToolboxDetail::progress},
    };
    for (const Case& c : cases) {
        // The failure message names the tool and the working flag, so one failed case can be told
        // from the rest.
        EXPECT_EQ(ToolboxPresenter::detail(c.active, c.working), c.detail)
            << (c.active ? toString(*c.active) : "none") << " working " << c.working;
    }
    // The card's first value is whether the card's tool is the active one. The second follows the
    // flag only for the active card, and is false for any other card or with no active tool.
    EXPECT_EQ(ToolboxPresenter::card(ToolKind::privacy, ToolKind::privacy, true), (ToolCardState{true, true}));
    EXPECT_EQ(ToolboxPresenter::card(ToolKind::privacy, ToolKind::privacy, false), (ToolCardState{true, false}));
    EXPECT_EQ(ToolboxPresenter::card(ToolKind::trash, ToolKind::privacy, true), (ToolCardState{false, false}));
    EXPECT_EQ(ToolboxPresenter::card(ToolKind::trash, std::nullopt, true), (ToolCardState{false, false}));
}

TEST(ToolboxPresenterTests, RunsPanelsAndTexts) {
    for (const ToolKind tool : kAllToolKinds) {
        // Downloads and similar images ask for a folder before scanning, and screen cleaning has
        // its own choice. Every other kind in kAllToolKinds scans at once, so a new kind is
        // expected to scan unless it is added here.
        const ToolRun expected = tool == ToolKind::downloads || tool == ToolKind::similarImages ? ToolRun::chooseFolderThenScan
                                 : tool == ToolKind::screenCleaning                             ? ToolRun::chooseScreenCleaning
                                                                                                : ToolRun::scan;
        EXPECT_EQ(ToolboxPresenter::run(tool), expected) << toString(tool);
    }
    EXPECT_EQ(ToolboxPresenter::panel(ToolKind::mailAttachments), ToolPanel::items);
    EXPECT_EQ(ToolboxPresenter::panel(ToolKind::timeMachine), ToolPanel::snapshots);
    EXPECT_EQ(ToolboxPresenter::progressTitle(ToolKind::timeMachine), "Analizzo istantanee di time machine");
    EXPECT_EQ(ToolboxPresenter::toolCountText(), "10 strumenti disponibili");
    const std::string main =
        "I percorsi selezionati verranno rimossi dalla posizione originale e resteranno recuperabili dal Cestino.";
    EXPECT_EQ(ToolboxPresenter::moveToTrashMessage(ToolKind::aiClutter), main);
    EXPECT_EQ(ToolboxPresenter::moveToTrashMessage(std::nullopt), main);
    // Only a tool whose items need checking, here orphanResiduals, appends the warning paragraph
    // after a blank line. A tool without such items, or no tool, gets the main message alone.
    EXPECT_EQ(ToolboxPresenter::moveToTrashMessage(ToolKind::orphanResiduals),
              main + "\n\nHai selezionato elementi da verificare o da conservare. La rimozione può far perdere dati, "
                     "impostazioni o funzioni: controlla i dettagli prima di procedere.");
    // The fourth shortcut leads to the applications section, so reordering the shortcuts changes
    // what this checks.
    EXPECT_EQ(ToolboxPresenter::shortcuts()[3].section, AppSection::applications);
}

TEST(ToolboxPresenterTests, LandingSwitchesAt640) {
    // Below 640 the landing is compact, 639.5 included, so fractional widths round to neither
    // side. From 640 it takes the wide spacing.
    EXPECT_EQ(ToolboxPresenter::landingLayout(639), (ToolboxLandingLayout{true, 24, 18, 140}));
    EXPECT_EQ(ToolboxPresenter::landingLayout(639.5), (ToolboxLandingLayout{true, 24, 18, 140}));
    EXPECT_EQ(ToolboxPresenter::landingLayout(640), (ToolboxLandingLayout{false, 36, 32, 240}));
}

TEST(ToolboxPresenterTests, ListedItems) {
    ToolItem download;
    download.path = "/Users/me/Downloads/old.dmg";
    download.kind = ToolKind::downloads;
    download.detail = "Installer o archivio non usato da oltre 6 mesi";
    // The path follows the detail after " · " only when the listing tool is the item's own kind;
    // under another tool the detail stands alone.
    EXPECT_EQ(ToolboxPresenter::itemSubtitle(download, ToolKind::downloads),
              "Installer o archivio non usato da oltre 6 mesi · /Users/me/Downloads/old.dmg");
    EXPECT_EQ(ToolboxPresenter::itemSubtitle(download, ToolKind::aiClutter), "Installer o archivio non usato da oltre 6 mesi");
    EXPECT_EQ(ToolboxPresenter::itemRowHeight(download), 50);
    ToolItem leftover = download;
    leftover.kind = ToolKind::orphanResiduals;
    // A leftover item's row is taller (74 against 50), presumably to hold its guidance.
    EXPECT_EQ(ToolboxPresenter::itemRowHeight(leftover), 74);
    // With no residual kind set, the guidance is that for an unknown kind. Setting a kind changes
    // only the kind passed, and the second argument stays true.
    EXPECT_EQ(ToolboxPresenter::itemGuidance(leftover), RemovalGuidance::residual(AppResidualKind::unknown, true));
    leftover.residualKind = AppResidualKind::cache;
    EXPECT_EQ(ToolboxPresenter::itemGuidance(leftover), RemovalGuidance::residual(AppResidualKind::cache, true));
    // An ID is "<kind>:<path>", so one path listed by two tools yields two distinct IDs.
    EXPECT_EQ(ToolboxPresenter::allItemIDs({download, leftover}),
              (std::set<std::string>{"downloads:/Users/me/Downloads/old.dmg", "orphanResiduals:/Users/me/Downloads/old.dmg"}));
    EXPECT_EQ(ToolboxPresenter::itemCountText(0), "0 elementi");
    EXPECT_TRUE(ToolboxPresenter::moveButtonEnabled({"stale"}));  // the set decides, not the list
}

// Fills only path, size and pixel dimensions; every other field keeps its default.
SimilarImage picture(std::string path, std::int64_t size, int width, int height) {
    SimilarImage image;
    image.path = std::move(path);
    image.size = size;
    image.pixelWidth = width;
    image.pixelHeight = height;
    return image;
}

TEST(ToolboxPresenterTests, SimilarImages) {
    // Traced: group 1 keeps "/a/large.jpg" (120000 pixels against 10000). Group 3's images all
    // have 100 pixels, so the largest file, "/b/2.jpg" at 6 bytes, is kept. The empty group
    // contributes nothing.
    const std::vector<SimilarImageGroup> groups = {
        {1, {picture("/a/small.jpg", 10, 100, 100), picture("/a/large.jpg", 20, 400, 300)}},
        {2, {}},
        {3, {picture("/b/1.jpg", 5, 10, 10), picture("/b/2.jpg", 6, 10, 10), picture("/b/3.jpg", 1, 10, 10)}},
    };
    // Every image but each group's keeper (the largest area; equal areas: the larger file).
    EXPECT_EQ(ToolboxPresenter::copiesOf(groups), (std::set<std::string>{"/a/small.jpg", "/b/1.jpg", "/b/3.jpg"}));
    // An empty group still gets its line, with zero recoverable bytes formatted as any byte count
    // is.
    EXPECT_EQ(ToolboxPresenter::groupLine(groups[1]), "Gruppo · recuperabili " + ByteText::format(0));
    const std::vector<SimilarImagesRow> rows = ToolboxPresenter::similarImagesRows(groups);
    // The rows run header 0, images 1–2, header 3, header 4, images 5–7. A divider closes each
    // group except the last, on its last row, which for the empty group is its header.
    ASSERT_EQ(rows.size(), 8U);      // 1 + 2, 1, 1 + 3
    EXPECT_FALSE(rows[0].divider);   // a group's line
    EXPECT_TRUE(rows[2].divider);    // the first group's last image
    EXPECT_TRUE(rows[3].divider);    // the empty group's own line
    EXPECT_FALSE(rows[6].divider);
    EXPECT_FALSE(rows[7].divider);   // the last group has none
    // A single group also ends without a divider, so the last group is told by position, not by
    // content.
    EXPECT_FALSE(ToolboxPresenter::similarImagesRows({groups[0]}).back().divider);
    EXPECT_EQ(ToolboxPresenter::groupCountText(0), "0 gruppi");
}

TEST(ToolboxPresenterTests, PermissionsAndTheirEmptyState) {
    // Among the authorization values tried, only 2 reads as allowed; 0, 1 and 3 all read as not
    // allowed.
    for (const int authorization : {0, 1, 3}) {
        EXPECT_EQ(ToolboxPresenter::permissionState({"com.x", "kTCCServiceCamera", authorization, std::nullopt}), "Non consentito");
    }
    EXPECT_EQ(ToolboxPresenter::permissionState({"com.x", "kTCCServiceCamera", 2, std::nullopt}), "Consentito");
    // The flag tells whether the permissions database could be read. An unreadable database is not
    // reported as having no permissions.
    EXPECT_EQ(ToolboxPresenter::permissionsEmpty(false).title, "Autorizzazioni non leggibili");
    EXPECT_EQ(ToolboxPresenter::permissionsEmpty(true).title, "Nessuna autorizzazione registrata");
}

// ---- iCloud ----

CloudItem cloudItem(std::string path, std::int64_t local) { return corvane::testing::evictableCloudItem(std::move(path), local); }

TEST(CloudCleanupPresenterTests, MeasureText) {
    struct Case {
        const char* name;
        std::optional<CloudByteMeasure> measure;
        std::int64_t fallback;
        bool partial;
        std::string text;
    };
    // Traced: with no measure, the fallback is formatted. An exact value shows as such unless the
    // scan was partial, which falls back to "Almeno" with the second value. With no exact value,
    // the second value is a lower bound. A zero lower bound shows a dash, and the fallback 99 is
    // ignored.
    const Case cases[] = {
        {"no measure", std::nullopt, 2'048, false, ByteText::format(2'048)},
        {"exact", CloudByteMeasure{5'000, 5'000, 0, false}, 0, false, ByteText::format(5'000)},
        {"exact but partial scan", CloudByteMeasure{5'000, 4'000, 0, false}, 0, true, "Almeno " + ByteText::format(4'000)},
        {"lower bound", CloudByteMeasure{std::nullopt, 4'000, 2, false}, 0, false, "Almeno " + ByteText::format(4'000)},
        {"nothing known", CloudByteMeasure{std::nullopt, 0, 3, false}, 99, false, "—"},
    };
    for (const Case& c : cases) EXPECT_EQ(CloudCleanupPresenter::measureText(c.measure, c.fallback, c.partial), c.text) << c.name;

    CloudScanResult partial;
    partial.totals.localAllocatedBytes = {std::nullopt, 7'000, 1, false};
    // The big figure marks a lower bound with "≥", while the sentence below it spells it out with
    // "Almeno". With no result, the big figure is zero bytes.
    EXPECT_EQ(CloudCleanupPresenter::bigFigure(partial, true), "≥ " + ByteText::format(7'000));
    EXPECT_EQ(CloudCleanupPresenter::localOnMacText(partial, true), "Almeno " + ByteText::format(7'000) + " presenti sul computer");
    EXPECT_EQ(CloudCleanupPresenter::bigFigure(std::nullopt, false), ByteText::format(0));
}

TEST(CloudCleanupPresenterTests, SelectedBytesFooterAndRows) {
    CloudItem uploading = cloudItem("/c/uploading", 100);
    uploading.syncState.isUploading = true;
    // "/c/a" plus "/c/b" would overflow by 5. The uploading item and "/c/gone" in the selection
    // are not eligible or not listed, which the second check isolates: only "/c/b"'s 10 bytes
    // count.
    const std::vector<CloudItem> items = {cloudItem("/c/a", kMax - 5), cloudItem("/c/b", 10), uploading};
    const CloudItemIndex index(items);
    // Only listed eligible items count; the sum saturates.
    const std::set<std::string> selected = {"/c/a", "/c/b", "/c/uploading", "/c/gone"};
    EXPECT_EQ(CloudCleanupPresenter::selectedLocalTotal(index, selected, false), kMax);
    EXPECT_EQ(CloudCleanupPresenter::selectedLocalTotal(index, {"/c/b", "/c/uploading"}, false), 10);
    // With the third argument true, nothing selected counts.
    EXPECT_EQ(CloudCleanupPresenter::selectedLocalTotal(index, selected, true), 0);
    // With nothing selected, the footer is a sentence of its own, not a count followed by bytes.
    EXPECT_EQ(CloudCleanupPresenter::footerText(0, 0), "Nessuna copia locale selezionata");
    // The count in its singular and plural, grouped as every count is.
    const struct {
        std::size_t count;
        const char* italian;
        const char* english;
    } footers[] = {
        {1, "1 selezionata · ", "1 selected · "},
        {2, "2 selezionate · ", "2 selected · "},
        {3149, "3.149 selezionate · ", "3,149 selected · "},
    };
    // Each iteration checks Italian and then English. The next Italian check relies on the scoped
    // English language ending with the iteration.
    for (const auto& f : footers) {
        EXPECT_EQ(CloudCleanupPresenter::footerText(f.count, 10), f.italian + ByteText::format(10, "it"));
        const corvane::testing::ScopedLanguage english("en");
        EXPECT_EQ(CloudCleanupPresenter::footerText(f.count, 10), f.english + ByteText::format(10, "en"));
    }
    // The footer is enabled only with a positive count and both flags false; either flag alone
    // disables it.
    EXPECT_TRUE(CloudCleanupPresenter::footerEnabled(1, false, false));
    EXPECT_FALSE(CloudCleanupPresenter::footerEnabled(0, false, false));
    EXPECT_FALSE(CloudCleanupPresenter::footerEnabled(1, true, false));
    EXPECT_FALSE(CloudCleanupPresenter::footerEnabled(1, false, true));

    EXPECT_EQ(CloudCleanupPresenter::rowStatus(items[1], false), "Copia online e copia sul computer");
    // The second argument switches the status to the synchronized-folder notice, which says local
    // removal is not offered.
    EXPECT_EQ(CloudCleanupPresenter::rowStatus(items[1], true), "Cartella sincronizzata: rimozione locale non disponibile");
    CloudItem online = cloudItem("/c/online", 0);
    online.availability = CloudAvailability::onlineOnly;
    EXPECT_EQ(CloudCleanupPresenter::rowStatus(online, false), "Disponibile solo online");
    EXPECT_EQ(CloudCleanupPresenter::rowAvailabilitySymbol(online), "icloud.fill");
    CloudItem linked = cloudItem("/c/linked", 10);
    // An item's eviction note replaces its usual status text.
    linked.evictionNoteKey = "Il file ha altri nomi sul disco: liberarne la copia locale li svuoterebbe tutti.";
    EXPECT_EQ(CloudCleanupPresenter::rowStatus(linked, false), *linked.evictionNoteKey);
    EXPECT_EQ(CloudCleanupPresenter::rowLocalText(items[1]), "sul computer " + ByteText::format(10));
}

// On a Linux host iCloud Drive and freeing a local copy are not part of the system: the button
// is disabled with its reason and the third promise says so, in both languages; in a Mac root the
// button is offered and the promise of local removal stays.
TEST(CloudCleanupPresenterTests, ICloudDriveIsSaidNotPartOfAHost) {
    struct Case {
        const char* language;
        bool onLinuxHost;
        CloudIntroPromise third;
        CloudICloudDriveAction action;
    };
    // On the host, the last promise turns into an info notice and the action is disabled with a
    // reason. In a Mac root, the action is enabled with an empty reason and the promise of local
    // removal stays.
    const Case cases[] = {
        {"it", true,
         {"info.circle", "Non disponibile su questo sistema",
          "iCloud Drive e la rimozione locale non fanno parte di questo sistema: una cartella sincronizzata si può solo "
          "misurare."},
         {false, "Non disponibile su questo sistema: iCloud Drive non ne fa parte."}},
        {"en", true,
         {"info.circle", "Not available on this system",
          "iCloud Drive and local removal are not part of this system: a synced folder can only be measured."},
         {false, "Not available on this system: iCloud Drive is not part of it."}},
        {"it", false,
         {"checkmark.circle.fill", "Supporto verificato", "La rimozione locale è disponibile per iCloud Drive"},
         {true, ""}},
        {"en", false, {"checkmark.circle.fill", "Verified support", "Local removal is available for iCloud Drive"}, {true, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.onLinuxHost ? " host" : " Mac root"));
        const corvane::testing::ScopedLanguage scoped(c.language);
        const std::vector<CloudIntroPromise> promises = CloudCleanupPresenter::introPromises(c.onLinuxHost);
        // back() on an empty vector is undefined, so the assertion ends the case before it.
        ASSERT_FALSE(promises.empty());
        EXPECT_EQ(promises.back(), c.third);
        EXPECT_EQ(CloudCleanupPresenter::iCloudDriveAction(c.onLinuxHost), c.action);
    }
}

TEST(CloudCleanupPresenterTests, AnEmptyScreenSaysWhetherItWasMeasured) {
    // Only a measurement that ended done or partial turns an empty list into "nothing listed";
    // one that stopped or failed says so (never "nothing to free"), whatever result an earlier
    // one left; before any, the introduction. A list in hand is shown whatever came after it.
    struct Case {
        bool working, hasItems;
        std::optional<StatusOutcome> outcome;
        CloudContent content;
    };
    // Working decides first and any items in hand decide next, even after a failure. Only an empty
    // list depends on the outcome: none gives the intro, done or partial gives nothingListed, and
    // failed or stopped gives notMeasured.
    const Case cases[] = {
        {true, true, StatusOutcome::working, CloudContent::working},
        {true, false, StatusOutcome::working, CloudContent::working},
        {false, true, StatusOutcome::done, CloudContent::results},
        {false, true, StatusOutcome::failed, CloudContent::results},
        {false, false, std::nullopt, CloudContent::intro},
        {false, false, StatusOutcome::done, CloudContent::nothingListed},
        {false, false, StatusOutcome::partial, CloudContent::nothingListed},
        {false, false, StatusOutcome::failed, CloudContent::notMeasured},
        {false, false, StatusOutcome::stopped, CloudContent::notMeasured},
    };
    for (const Case& c : cases) {
        // The measurement carries the outcome only; its second member is left empty.
        const ToolSearchState measurement{c.outcome, {}};
        EXPECT_EQ(CloudCleanupPresenter::content(c.working, c.hasItems, measurement), c.content)
            << c.working << c.hasItems << (c.outcome ? toString(*c.outcome) : "none");
    }
    // A failure says why and offers to try again; a stop says it stopped. Neither is the all-clear.
    const CloudNothingListed failed =
        CloudCleanupPresenter::notMeasured({StatusOutcome::failed, "Il worker del cloud non risponde."});
    const CloudNothingListed stopped =
        CloudCleanupPresenter::notMeasured({StatusOutcome::stopped, "Scansione interrotta. Puoi avviarla di nuovo quando vuoi."});
    EXPECT_EQ(failed.title, "Misurazione non riuscita");
    // The reason is inserted verbatim between "Motivo:" and the fixed sentences.
    EXPECT_EQ(failed.detail, "Motivo: Il worker del cloud non risponde. Nessuna copia locale è stata elencata. Puoi riprovare.");
    EXPECT_EQ(stopped.title, "Misurazione interrotta");
    for (const CloudNothingListed& shown : {failed, stopped}) {
        EXPECT_TRUE(shown.attention);
        EXPECT_NE(shown.symbol, "checkmark.circle.fill");
    }
    {
        // These titles and details are Italian keys. Under English, the lookup must return
        // different text, which shows that a translation exists.
        const corvane::testing::ScopedLanguage english("en");
        EXPECT_NE(L10n::tr(failed.title), failed.title);
        EXPECT_NE(L10n::tr(stopped.title), stopped.title);
        EXPECT_NE(L10n::tr(stopped.detail), stopped.detail);
        // The English detail is built from the same parts, with the reason again taken as given.
        EXPECT_EQ(CloudCleanupPresenter::notMeasured({StatusOutcome::failed, "Worker gone."}).detail,
                  "Reason: Worker gone. No local copy was listed. You can try again.");
    }
    const CloudNothingListed complete = CloudCleanupPresenter::nothingListed(false);
    // A partial scan asks for attention and names only the places read; a complete one is the
    // all-clear.
    const CloudNothingListed partial = CloudCleanupPresenter::nothingListed(true);
    EXPECT_EQ(complete.title, "Nessuna copia locale da liberare");
    EXPECT_FALSE(complete.attention);
    EXPECT_EQ(partial.title, "Nessuna copia locale tra le posizioni lette");
    EXPECT_TRUE(partial.attention);
    for (const CloudNothingListed& shown : {complete, partial}) {
        const corvane::testing::ScopedLanguage english("en");
        EXPECT_NE(L10n::tr(shown.title), shown.title) << "an English entry for " << shown.title;
        EXPECT_NE(L10n::tr(shown.detail), shown.detail) << "an English entry for " << shown.detail;
    }
}

// ---- Activity ----

TEST(ActivityPresenterTests, KeywordsDecideSymbolAndAccent) {
    struct Case {
        const char* title;
        const char* symbol;
        RGBColor accent;
    };
    const RGBColor activity = accent(AppSection::activity);
    const Case cases[] = {
        {"Protezione", "checkmark.shield.fill", accent(AppSection::protection)},
        {"Controllo di INTEGRITÀ", "checkmark.shield.fill", accent(AppSection::protection)},
        {"Memoria", "memorychip.fill", corvane::CorvaneTheme::violet},
        {"Manutenzione", "wrench.and.screwdriver.fill", corvane::CorvaneTheme::amber},
        {"Permessi privacy", "hand.raised.fill", corvane::CorvaneTheme::ice},
        {"Panoramica", "scope", activity},
        {"Cestino", "checkmark.circle.fill", activity},
        {"Manutenzione della memoria", "memorychip.fill", corvane::CorvaneTheme::violet},  // the first row wins
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActivityPresenter::activitySymbol(c.title), c.symbol) << c.title;
        EXPECT_EQ(ActivityPresenter::activityAccent(c.title), c.accent) << c.title;
    }
}

// A record that did not simply succeed shows its outcome: its own symbol, coral for what needs a
// look, and the outcome's word before the detail; a success keeps its title's symbol and its
// detail alone; an old record with no outcome is of an unknown outcome, never drawn as a success.
TEST(ActivityPresenterTests, ARecordShowsItsOutcome) {
    const corvane::testing::ScopedLanguage italian("it");
    // Stopped and cancelled keep the title's own accent, amber for maintenance. Refused, failed
    // and partial turn coral. A missing outcome is muted with a question mark, never the
    // maintenance look of a success.
    const RGBColor maintenance = corvane::CorvaneTheme::amber;
    const struct {
        std::optional<StatusOutcome> outcome;
        const char* symbol;
        RGBColor accent;
        const char* line;
    } cases[] = {
        {std::nullopt, "questionmark.circle", corvane::CorvaneTheme::muted,
         "Esito non registrato · Svuota cache DNS completato."},
        {StatusOutcome::done, "wrench.and.screwdriver.fill", maintenance, "Svuota cache DNS completato."},
        {StatusOutcome::refused, "hand.raised.fill", corvane::CorvaneTheme::coral, "Non eseguita · Svuota cache DNS completato."},
        {StatusOutcome::failed, "exclamationmark.triangle.fill", corvane::CorvaneTheme::coral,
         "Non riuscita · Svuota cache DNS completato."},
        {StatusOutcome::partial, "exclamationmark.circle.fill", corvane::CorvaneTheme::coral,
         "Conclusa in parte · Svuota cache DNS completato."},
        {StatusOutcome::stopped, "stop.fill", maintenance, "Interrotta · Svuota cache DNS completato."},
        {StatusOutcome::cancelled, "xmark.circle.fill", maintenance, "Annullata · Svuota cache DNS completato."},
    };
    for (const auto& c : cases) {
        // The third argument is the reclaimed byte count that reclaimedTotal sums; it plays no
        // part in the outcome.
        ActivityRecord record = ActivityRecord::make("Manutenzione", "Svuota cache DNS completato.", 0);
        record.outcome = c.outcome;
        EXPECT_EQ(ActivityPresenter::activitySymbol(record), c.symbol) << c.line;
        EXPECT_EQ(ActivityPresenter::activityAccent(record), c.accent) << c.line;
        EXPECT_EQ(ActivityPresenter::detailLine(record), c.line);
        // Each outcome symbol must exist in the icon set, or it would draw as a ring.
        EXPECT_TRUE(Symbols::contains(QString::fromLatin1(c.symbol))) << c.symbol;
    }
}

// A record's title reads with the section's name as the sidebar shows it, also for a record
// stored under a section's former name; any other title is looked up as it stands.
TEST(ActivityPresenterTests, TitlesNameTheSectionsAsTheSidebarDoes) {
    const struct {
        const char* stored;
        const char* language;
        const char* shown;
    } cases[] = {
        {"File e copie", "en", "Files & Duplicates"},
        {"File e copie", "it", "File e duplicati"},
        {"Protezione", "en", "Integrity"},
        {"File e duplicati", "en", "Files & Duplicates"},
        {"Integrità", "it", "Integrità"},
        {"Cestino", "en", "Trash"},
    };
    for (const auto& c : cases) {
        const corvane::testing::ScopedLanguage scoped(c.language);
        EXPECT_EQ(ActivityPresenter::title(ActivityRecord::make(c.stored, "", 0)), c.shown) << c.stored;
    }
}

TEST(ActivityPresenterTests, TotalsAndHeadline) {
    // Traced: 1,000,000 plus 0 gives 1,000,000. Adding a kMax record then saturates instead of
    // wrapping.
    std::vector<ActivityRecord> records = {ActivityRecord::make("Cestino", "", 1'000'000), ActivityRecord::make("Panoramica", "", 0)};
    EXPECT_EQ(ActivityPresenter::reclaimedTotal(records), 1'000'000);
    EXPECT_EQ(ActivityPresenter::reclaimedText(records), ByteText::format(1'000'000));
    records.push_back(ActivityRecord::make("a", "", kMax));
    EXPECT_EQ(ActivityPresenter::reclaimedTotal(records), kMax);  // records altered elsewhere cannot overflow it
    EXPECT_EQ(ActivityPresenter::headline(3), "3 attività");
    EXPECT_EQ(ActivityPresenter::headline(0), "Nessuna attività");
    EXPECT_EQ(ActivityPresenter::lastActivityText({}), "—");
    // A record with zero reclaimed bytes shows no reclaimed figure.
    EXPECT_FALSE(ActivityPresenter::showsReclaimed(records[1]));
    EXPECT_FALSE(ActivityPresenter::showsLogicalCode(records[0]));
    records[0].logicalCodeRemovedBytes = 0;
    // An explicit zero for removed code bytes hides the line just as no value does.
    EXPECT_FALSE(ActivityPresenter::showsLogicalCode(records[0]));
}

// The headline's count takes the language's plural form and grouping.
TEST(ActivityPresenterTests, TheHeadlineCountsInTheWindowsLanguage) {
    struct Case {
        const char* language;
        std::size_t count;
        const char* headline;
    };
    // A zero count in English is a capitalized title, not "0 activities". Counts of 1,234 are
    // grouped with the language's separator: a comma in English, a period in Italian.
    for (const Case c : {Case{"en", 1, "1 activity"}, Case{"en", 2, "2 activities"}, Case{"en", 1234, "1,234 activities"},
                         Case{"it", 1, "1 attività"}, Case{"it", 1234, "1.234 attività"}, Case{"en", 0, "No Activity"}}) {
        const corvane::testing::ScopedLanguage scoped(c.language);
        EXPECT_EQ(ActivityPresenter::headline(c.count), c.headline) << c.language << " " << c.count;
    }
}

// The log's state is told in the window's language, counts in their plural forms; a write that
// failed is told with or without what was not read, and "from now on" is never promised then.
TEST(ActivityPresenterTests, TheLogsStateIsToldInTheWindowsLanguage) {
    using Reason = ActivityLogUnreadReason;
    struct Case {
        const char* language;
        ActivityLogState state;
        std::size_t count;
        const char* headline;
        const char* subline;
    };
    // Traced from the cases: the state's first value is why the earlier log was not read, the
    // second is how many earlier entries were unreadable, and the third marks a failed save. With
    // no activity, an unread log heads "Log Not Read" and unread entries head "No Readable
    // Entries"; any activity heads with its count. After a failed save, "from now on" is never
    // said.
    const Case cases[] = {
        {"it", {}, 0, "Nessuna attività", "Le prossime operazioni compariranno qui"},
        {"it", {std::nullopt, 0, true}, 0, "Nessuna attività",
         "Il registro non è stato salvato: le voci mostrate valgono fino alla chiusura di Corvane."},
        {"it", {Reason::notList, 0, true}, 1, "1 attività",
         "Il registro precedente non è stato letto: il testo salvato non è un elenco di voci. Il registro non è stato salvato: "
         "le voci mostrate valgono fino alla chiusura di Corvane."},
        {"it", {std::nullopt, 1234, false}, 0, "Nessuna voce leggibile",
         "1.234 voci precedenti del registro non sono state lette."},
        {"en", {Reason::notJSON, 0, false}, 0, "Log Not Read",
         "The earlier log could not be read: the stored text is not readable JSON. New activity is recorded from now on."},
        {"en", {Reason::notText, 0, false}, 2, "2 activities",
         "The earlier log could not be read: the stored value is not text. New activity is recorded from now on."},
        {"en", {std::nullopt, 1, false}, 0, "No Readable Entries", "1 earlier log entry could not be read."},
        // A settings file that could not be read held the log: the log is not read, not empty.
        {"it", {Reason::settingsNotRead, 0, false}, 1, "1 attività",
         "Il registro precedente non è stato letto: il file delle impostazioni non era leggibile. Le nuove attività vengono "
         "registrate da ora."},
        {"en", {Reason::settingsUnreachable, 0, true}, 0, "Log Not Read",
         "The earlier log could not be read: the settings folder could not be reached. The log could not be saved: the "
         "entries shown last only until Corvane quits."},
        {"en", {std::nullopt, 3, true}, 4, "4 activities",
         "3 earlier log entries could not be read. The log could not be saved: the entries shown last only until Corvane "
         "quits."},
    };
    for (const auto& c : cases) {
        const corvane::testing::ScopedLanguage scoped(c.language);
        SCOPED_TRACE(c.subline);
        // Headline and subline both take the count and the state, so each case checks the two
        // together.
        EXPECT_EQ(ActivityPresenter::headline(c.count, c.state), c.headline);
        EXPECT_EQ(ActivityPresenter::subline(c.count, c.state), c.subline);
    }
}

// Every symbol the four screens draw has an icon of its own (an unknown name draws a ring).
TEST(ScreenPresenterTests, EverySymbolTheScreensDrawIsKnown) {
    // Fixed names drawn by the landing, panels, rows and notices; the loops below add the names
    // the presenters compute.
    std::vector<std::string> used = {
        // Landing, panels, rows, notices.
        "scope", "doc.text.magnifyingglass", "checkmark.shield", "display", "chevron.right", "arrow.up.right",
        "checkmark.circle.fill", "circle", "folder", "trash", "clock.arrow.circlepath", "checkmark.shield.fill",
        "xmark.shield.fill", "trash.fill", "trash.slash", "arrow.clockwise", "exclamationmark.circle", "info.circle",
        "envelope", "lock.fill", "minus.circle.fill", "desktopcomputer", "externaldrive", "folder.fill", "doc", "app.fill",
        "icloud", "icloud.fill", "icloud.and.arrow.down.fill", "icloud.and.arrow.up", "lock.shield.fill",
        "clock.badge.checkmark"};
    // Each tool kind's own symbol is added, so a new kind with an unknown name fails here.
    for (const ToolKind tool : kAllToolKinds) used.emplace_back(symbol(tool));
    for (const ToolShortcut& shortcut : ToolboxPresenter::shortcuts()) used.emplace_back(shortcut.symbol);
    // "Privacy" and "Cestino" are titles chosen to reach the keyword rows and the fallback, as in
    // KeywordsDecideSymbolAndAccent.
    for (const char* title : {"Protezione", "Memoria", "Manutenzione", "Privacy", "Panoramica", "Cestino"}) {
        used.push_back(ActivityPresenter::activitySymbol(title));
    }
    for (const std::string& name : used) EXPECT_TRUE(Symbols::contains(QString::fromStdString(name))) << name;
}

}  // namespace
}  // namespace corvane::ui
