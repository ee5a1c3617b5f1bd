// The "Avvio e sistema" screen offscreen over the real model on the fake scanner: the switch of
// a background item through its confirmation (from the row and from the sheet), the selection,
// its footer and the confirmed removal, the maintenance confirmation and its result, the login
// prompt and "Apri impostazioni", the compact layout, the icon lookups per list revision, and
// screenshots (wide and compact, each category, the sheet) in which no text is cut.
#include <gtest/gtest.h>

#include <cerrno>

#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Performance/PerformanceView.h"
#include "Corvane/UI/Performance/StartupItemDetailView.h"
#include "Corvane/UI/Performance/StartupLists.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Support/ModelHarness.h"
#include "Support/RecordingConfirmationPresenter.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {

using corvane::testing::ModelHarness;
using corvane::testing::RecordingConfirmationPresenter;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

// Builds a background item whose path depends on the domain: "Daemon" puts the plist under
// /Library/LaunchDaemons/, and any other domain under the demo user's LaunchAgents. For example,
// startupItem("Shield Guard", "Daemon") gives path "/Library/LaunchDaemons/Shield Guard.plist" and
// label "io.demo.Shield Guard".
StartupItem startupItem(std::string name, std::string domain, bool enabled = true, std::string program = {}) {
    StartupItem item;
    // The path reads `domain` and `name` here, so it must come before lines that move them out.
    item.path = (domain == "Daemon" ? "/Library/LaunchDaemons/" : "/Users/demo/Library/LaunchAgents/") + name + ".plist";
    item.domain = std::move(domain);
    item.label = "io.demo." + name;
    item.presentationName = std::move(name);
    item.isEnabled = enabled;
    // An empty `program` leaves the field at its default. Only items given a program carry an
    // executable path, and only a path inside a ".app" counts for the icon test.
    if (!program.empty()) item.program = std::move(program);
    return item;
}

// Builds a login item whose identifier and ".app" path both come from the name. The developer
// stays empty unless one is given.
LoginItem loginItem(std::string name, std::optional<std::string> developer = std::nullopt) {
    LoginItem item;
    item.identifier = "io.demo." + name;
    item.name = std::move(name);
    item.developer = std::move(developer);
    // Reads `item.name` and not `name`, because `name` was moved out two lines above.
    item.path = "/Applications/" + item.name + ".app";
    return item;
}

// The screen over a model on the fake scanner, with the background items and (when given) the
// protected login list read.
struct Screen {
    // Owns the fake scanner and the model; `make()` builds the model over it.
    ModelHarness harness;
    RecordingConfirmationPresenter dialogs;
    // Counts calls to the view's openLoginItemsSettings callback.
    int settingsOpened = 0;
    // Counts calls to the icon provider, which always answers "no icon".
    int iconLookups = 0;
    std::unique_ptr<PerformanceView> view;

    // The scanner is filled before the model is made and refreshed. Logins are set and read (with
    // `true`) only when given, so without them the login list stays unread. The wait lasts until
    // the model holds exactly the scanner's items and has stopped working, so each test starts
    // from a settled list.
    explicit Screen(std::vector<StartupItem> items = {}, std::optional<std::vector<LoginItem>> logins = std::nullopt) {
        harness.scanner->startupItems = std::move(items);
        AppModel& model = harness.make();
        model.refreshStartupItems();
        if (logins) {
            harness.scanner->loginItems = *logins;
            model.refreshLoginItems(true);
        }
        EXPECT_TRUE(waitUntil([&] { return model.startupItems() == harness.scanner->startupItems && !model.isWorking(); }));
        PerformanceView::Environment environment;
        // Both callbacks capture `this`, so the view must not outlive this Screen; the destructor
        // drops the view first.
        environment.openLoginItemsSettings = [this] { ++settingsOpened; };
        environment.iconProvider = [this](const std::string&) -> std::optional<QPixmap> {
            ++iconLookups;
            return std::nullopt;
        };
        view = std::make_unique<PerformanceView>(model, environment);
        // 1240 − 220 = 1020 by 790, which is wide, since it is at least 1000 by 740 (see
        // CompactBelowAThousandByASevenHundredForty).
        view->resize(1240 - 220, 790);
        view->show();
        // Runs queued events so the first layout and paint happen before the test looks at
        // widgets.
        spinLoop();
    }
    ~Screen() {
        // The view refers to the model and to callbacks on this object, so it goes before the
        // members are destroyed. The spin then runs any deferred deletions while the harness still
        // exists.
        view.reset();
        spinLoop();
    }
    AppModel& model() { return *harness.model; }
    // Waits for the model's work to end, delivers its queued signals, then forces the view to pull
    // the model's state at once instead of on its own schedule.
    void idle() {
        harness.waitIdle();
        spinLoop();
        view->refreshNow();
    }
};

// `pointFor` gives a null point when the row has no such target. The ASSERT then returns only from
// this helper, and the calling test goes on with its failure recorded.
void click(StartupListView* list, int row, StartupRowHit target) {
    const QPoint point = list->pointFor(row, target);
    ASSERT_FALSE(point.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    spinLoop();
}

// Four items: row 0 is the user's and the only one whose program lies inside a ".app"; row 1 is
// disabled; row 2 is machine-wide ("Sistema"); row 3 is a daemon.
std::vector<StartupItem> sampleItems() {
    return {startupItem("Pixel Updater", "Utente", true, "/Applications/Pixel Forge.app/Contents/MacOS/PixelForge"),
            startupItem("Lumen Helper", "Disabilitato", false),
            startupItem("Vendor Sync", "Sistema", true, "/Library/Application Support/Vendor Sync/syncd"),
            startupItem("Shield Guard", "Daemon", true, "/Library/Shield/guardd")};
}

// The first dialog is cancelled and must leave no change. The second is confirmed and must reach
// the scanner as exactly one change, with target state `true`, plus a status message.
TEST(PerformanceView, SwitchingAnItemOffAsksFirstAndOnlyTheConfirmationCallsTheModel) {
    Screen screen(sampleItems());
    PerformanceView& view = *screen.view;
    // The screen opens on the background category.
    EXPECT_EQ(view.screenState().startupCategory, StartupCatalog::background);
    StartupListView* list = view.backgroundPanel()->list();
    ASSERT_EQ(list->model()->rowCount(), 4);
    // Row 2 is the "Sistema" item.
    EXPECT_TRUE(list->pointFor(2, StartupRowHit::control).isNull()) << "a machine-wide item has no switch";

    click(list, 0, StartupRowHit::control);
    ASSERT_EQ(screen.dialogs.presented.size(), 1U);
    EXPECT_EQ(screen.dialogs.presented[0].request.title, "Disattivare Pixel Updater?");
    ASSERT_TRUE(view.screenState().pendingStartupChange.has_value());
    // Button 1 is the cancel button. The pending change is cleared as soon as the answer comes,
    // before any idle.
    screen.dialogs.answer(1);  // Annulla
    EXPECT_FALSE(view.screenState().pendingStartupChange.has_value());
    // Lets any work the answer could have started finish, so the empty check below means nothing
    // was sent.
    screen.idle();
    EXPECT_TRUE(screen.harness.scanner->startupChanges.empty());

    click(list, 1, StartupRowHit::control);
    ASSERT_EQ(screen.dialogs.presented.size(), 2U);
    EXPECT_EQ(screen.dialogs.presented[1].request.title, "Riattivare Lumen Helper?");
    EXPECT_EQ(screen.dialogs.presented[1].request.buttons[0].title, "Riattiva");
    screen.dialogs.answer(0);
    screen.idle();
    // Each recorded change pairs the item with the enabled state asked for.
    ASSERT_EQ(screen.harness.scanner->startupChanges.size(), 1U);
    EXPECT_EQ(screen.harness.scanner->startupChanges[0].first.name(), "Lumen Helper");
    EXPECT_TRUE(screen.harness.scanner->startupChanges[0].second);
    EXPECT_EQ(screen.model().statusMessage(), std::optional<std::string>("Lumen Helper riattivato."));
}

// The daemon's sheet has no switch and closes on Escape. Row 0's sheet has one; pressing it closes
// the sheet and presents the same confirmation the row's switch does.
TEST(PerformanceView, TheSheetOffersTheSwitchOnlyForTheUsersItemsAndHandsOverToTheConfirmation) {
    Screen screen(sampleItems());
    PerformanceView& view = *screen.view;
    StartupListView* list = view.backgroundPanel()->list();

    click(list, 3, StartupRowHit::details);
    StartupItemDetailView* sheet = view.detailSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->toggleButton(), nullptr);
    // For the daemon, the first field names the whole system as its scope.
    EXPECT_EQ(sheet->detail().fields[0].value, "Tutto il sistema");
    EXPECT_EQ(view.screenState().inspectedStartupItem->name(), "Shield Guard");
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Polls, because the sheet is removed after the key event, not during it.
    ASSERT_TRUE(waitUntil([&] { return view.detailSheet() == nullptr; }));
    EXPECT_FALSE(view.screenState().inspectedStartupItem.has_value());

    click(list, 0, StartupRowHit::details);
    sheet = view.detailSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->toggleButton(), nullptr);
    EXPECT_EQ(sheet->toggleButton()->text(), QStringLiteral("Disattiva elemento"));
    QTest::mouseClick(sheet->toggleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view.detailSheet() == nullptr; }));
    EXPECT_FALSE(view.screenState().inspectedStartupItem.has_value());
    ASSERT_EQ(screen.dialogs.presented.size(), 1U);
    EXPECT_EQ(screen.dialogs.presented[0].request.title, "Disattivare Pixel Updater?");
    // Answers as if the dialog were closed without pressing any button.
    screen.dialogs.answer(RecordingConfirmationPresenter::dismissedIndex);
    screen.idle();
    EXPECT_TRUE(screen.harness.scanner->startupChanges.empty());
}

// The footer starts with nothing selected and the removal button disabled. It then follows the
// selection count through select-all, ticking and unticking, and ends with a confirmed removal.
TEST(PerformanceView, SelectionFooterAndConfirmedRemoval) {
    Screen screen(sampleItems());
    PerformanceView& view = *screen.view;
    StartupListView* list = view.backgroundPanel()->list();
    ASSERT_TRUE(view.footer()->isVisible());
    EXPECT_EQ(view.footerCount()->text(), QStringLiteral("Nessuna voce selezionata"));
    EXPECT_FALSE(view.removalButton()->isEnabled());
    EXPECT_FALSE(view.footerSettingsButton()->isVisible());
    EXPECT_FALSE(view.backgroundPanel()->deselectButton()->isEnabled());

    // "Seleziona tutto" takes the two items of the user's account, not the machine's.
    QTest::mouseClick(view.backgroundPanel()->selectAllButton(), Qt::LeftButton);
    // Rows 0 and 1 are the user's. After that, ticking row 3 and unticking row 0 leaves rows 1 and
    // 3, which is the batch checked after removal.
    EXPECT_EQ(view.screenState().selectedStartupItemIDs.size(), 2U);
    EXPECT_FALSE(view.backgroundPanel()->selectAllButton()->isEnabled());
    EXPECT_EQ(view.footerCount()->text(), QStringLiteral("2 voci selezionate"));
    click(list, 3, StartupRowHit::selection);  // a daemon, ticked on its own
    EXPECT_EQ(view.footerCount()->text(), QStringLiteral("3 voci selezionate"));
    click(list, 0, StartupRowHit::selection);
    EXPECT_EQ(view.footerCount()->text(), QStringLiteral("2 voci selezionate"));
    EXPECT_TRUE(view.backgroundPanel()->selectAllButton()->isEnabled());
    ASSERT_TRUE(view.removalButton()->isEnabled());
    EXPECT_EQ(view.removalButton()->text(), QStringLiteral("Sposta file nel Cestino"));

    QTest::mouseClick(view.removalButton(), Qt::LeftButton);
    ASSERT_EQ(screen.dialogs.presented.size(), 1U);
    EXPECT_EQ(screen.dialogs.presented[0].request.title, "Rimuovere 2 elementi selezionati?");
    EXPECT_EQ(screen.dialogs.presented[0].request.buttons[0].role, AlertButton::Role::destructive);
    // The scanner's list is set to the survivors before confirming, so the reread after removal
    // finds two rows and the rail reads "2 servizi".
    screen.harness.scanner->startupItems = {sampleItems()[0], sampleItems()[2]};
    screen.dialogs.answer(0);
    // The selection is emptied as soon as the removal is confirmed, before the model's work ends.
    EXPECT_TRUE(view.screenState().selectedStartupItemIDs.empty());
    screen.idle();
    ASSERT_EQ(screen.harness.scanner->startupRemovals.size(), 1U);
    // A single removal call carries both selected items, in list order.
    EXPECT_EQ(screen.harness.scanner->startupRemovals[0], (std::vector<StartupItem>{sampleItems()[1], sampleItems()[3]}));
    EXPECT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(view.footerCount()->text(), QStringLiteral("Nessuna voce selezionata"));
    EXPECT_EQ(view.railButton(StartupCatalog::background)->value(), QStringLiteral("2 servizi"));
}

// Starts from an empty Screen, then drops the view before the model, because the view refers to
// it. The harness's maintenance operation can then be replaced before `make()` builds a new model
// that uses it.
TEST(PerformanceView, MaintenanceRunsAfterItsConfirmationAndShowsItsOutcome) {
    Screen screen;
    std::vector<MaintenanceTaskID> runs;
    screen.view.reset();
    screen.harness.model.reset();
    // Records each task it is asked to run and delivers a done result with a fixed message.
    screen.harness.operations.maintenanceOperation = [&runs](MaintenanceTaskID task, std::stop_token) {
        runs.push_back(task);
        return corvane::testing::detail::deliver<MaintenanceResult>(
            [task] { return MaintenanceResult::make(task, StatusOutcome::done, "Cache DNS svuotata."); }, nullptr, {});
    };
    AppModel& model = screen.harness.make();
    // Built without an Environment, so there is no settings callback and no icon provider.
    screen.view = std::make_unique<PerformanceView>(model);
    screen.view->resize(1020, 790);
    screen.view->show();
    PerformanceView& view = *screen.view;

    QTest::mouseClick(view.railButton(StartupCatalog::maintenance), Qt::LeftButton);
    EXPECT_EQ(view.screenState().startupCategory, StartupCatalog::maintenance);
    // Maintenance has no selection, so the footer and the refresh button are hidden.
    EXPECT_FALSE(view.footer()->isVisible());
    EXPECT_FALSE(view.refreshButton()->isVisible());
    MaintenanceRowButton* dns = view.maintenanceRow(MaintenanceTaskID::dnsCache);
    EXPECT_EQ(dns->presentation().statusText, "Esegui");
    QTest::mouseClick(dns, Qt::LeftButton);
    ASSERT_EQ(screen.dialogs.presented.size(), 1U);
    EXPECT_EQ(screen.dialogs.presented[0].request.title, "Svuota cache DNS");
    EXPECT_EQ(screen.dialogs.presented[0].request.buttons[0].title, "Svuota cache DNS");
    // Opening the confirmation alone runs nothing.
    EXPECT_TRUE(runs.empty());
    screen.dialogs.answer(0);
    // Confirming starts the work at once. `refreshNow` makes the row read that busy state before
    // the work ends.
    EXPECT_TRUE(model.isWorking());
    view.refreshNow();
    EXPECT_FALSE(dns->isEnabled()) << "every row waits while the model works";
    screen.idle();
    EXPECT_EQ(runs, (std::vector<MaintenanceTaskID>{MaintenanceTaskID::dnsCache}));
    EXPECT_EQ(dns->presentation().status, MaintenanceRowStatus::done);
    EXPECT_EQ(dns->presentation().secondLine, "Cache DNS svuotata.");
    // Once the model is idle, the row is enabled again and shows the done result with its message.
    EXPECT_TRUE(dns->isEnabled());
    EXPECT_EQ(view.railButton(StartupCatalog::maintenance)->value(), QStringLiteral("1 completato"));
}

// With no login list read, the login category shows the prompt and the readout shows "—". Reading
// through the prompt lists the scanner's logins, and rereading clears the login selection.
TEST(PerformanceView, LoginItemsNeedTheProtectedRead) {
    Screen screen({}, std::nullopt);
    PerformanceView& view = *screen.view;
    QTest::mouseClick(view.railButton(StartupCatalog::login), Qt::LeftButton);
    // The prompt is looked up by object name inside whatever content is shown, so this also checks
    // that it is the visible page.
    EXPECT_EQ(view.shownContent()->findChild<QWidget*>(QStringLiteral("loginPrompt")), view.loginPrompt());
    EXPECT_FALSE(view.footer()->isVisible());
    EXPECT_EQ(view.refreshButton()->text(), QStringLiteral("Leggi elenco"));
    EXPECT_EQ(view.readout(0)->valueLabel()->text(), QStringLiteral("—"));
    QTest::mouseClick(view.promptSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(screen.settingsOpened, 1);

    // Set before the read, so the prompted scan returns these two items.
    screen.harness.scanner->loginItems = std::vector<LoginItem>{loginItem("Notes", "Lumen Apps"), loginItem("Mail")};
    QTest::mouseClick(view.promptReadButton(), Qt::LeftButton);
    screen.idle();
    EXPECT_EQ(screen.harness.scanner->calls.back(), "scanLoginItems(prompt)");
    EXPECT_EQ(view.shownContent(), view.loginPanel());
    EXPECT_EQ(view.loginPanel()->list()->model()->rowCount(), 2);
    EXPECT_EQ(view.readout(0)->valueLabel()->text(), QStringLiteral("2"));
    EXPECT_EQ(view.heroStatusLabel()->text(), QStringLiteral("Elenco di login letto dal sistema"));  // on this host
    EXPECT_EQ(view.railButton(StartupCatalog::login)->value(), QStringLiteral("2 app"));
    ASSERT_TRUE(view.footer()->isVisible());
    EXPECT_TRUE(view.footerSettingsButton()->isVisible());
    QTest::mouseClick(view.footerSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(screen.settingsOpened, 2);

    // Selects one login row so the refresh below can be seen clearing it.
    click(view.loginPanel()->list(), 1, StartupRowHit::selection);
    EXPECT_EQ(view.footerCount()->text(), QStringLiteral("1 voce selezionata"));
    QTest::mouseClick(view.refreshButton(), Qt::LeftButton);  // "Rileggi elenco" empties the login selection
    EXPECT_TRUE(view.screenState().selectedLoginItemIDs.empty());
    screen.idle();
    // One read came from the prompt and one from "Rileggi elenco".
    EXPECT_EQ(std::count(screen.harness.scanner->calls.begin(), screen.harness.scanner->calls.end(), "scanLoginItems(prompt)"), 2);
}

// A login reading that could not list a folder of entries: the model carries the folder and a
// partial outcome to the status line, and the screen counts only what was read, names the
// folder over the list (or on the empty page) and never shows "none" or a whole list.
TEST(PerformanceView, ALoginReadingThatLeftAFolderOutIsToldAsPartlyRead) {
    // Each case sets the listed logins and the folders left unread. It then checks the outcome,
    // the rail and readout texts, which page shows, and where the unread folder is named.
    const std::string folder = "/home/demo/.config/autostart";
    const struct Case {
        const char* name;
        std::vector<LoginItem> items;
        std::vector<UnreadStartupFolder> unread;
        StatusOutcome outcome;
        const char* rail;
        const char* readoutLabel;
        // When false, the empty page is shown instead of the list.
        bool listShown;  // else the empty page
        const char* emptyTitle;
        bool noteShown;  // over the list
    } cases[] = {
        {"listed", {loginItem("Notes"), loginItem("Mail")}, {}, StatusOutcome::done, "2 app", "elementi di login", true,
         "Nessuna app si apre al login", false},
        {"partly read", {loginItem("Notes"), loginItem("Mail")}, {{folder, ELOOP}}, StatusOutcome::partial,
         "2 app, lette in parte", "elementi di login, letti in parte", true, "Elenco non letto per intero", true},
        {"one, partly read", {loginItem("Notes")}, {{folder, EACCES}}, StatusOutcome::partial, "1 app, letta in parte",
         "elementi di login, letti in parte", true, "Elenco non letto per intero", true},
        {"nothing listed, a folder not read", {}, {{folder, EIO}}, StatusOutcome::partial, "0 app, lette in parte",
         "elementi di login, letti in parte", false, "Elenco non letto per intero", false},
        {"nothing there", {}, {}, StatusOutcome::done, "0 app", "elementi di login", false,
         "Nessuna app si apre al login", false},
    };
    // A fresh Screen per case, so nothing from the scanner or the model carries over to the next
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen({}, std::nullopt);
        PerformanceView& view = *screen.view;
        QTest::mouseClick(view.railButton(StartupCatalog::login), Qt::LeftButton);
        screen.harness.scanner->loginItems = c.items;
        screen.harness.scanner->unreadLoginFolders = c.unread;
        QTest::mouseClick(view.promptReadButton(), Qt::LeftButton);
        screen.idle();

        const AppModel& model = screen.model();
        EXPECT_EQ(model.loginItemsReading().outcome, c.outcome);
        EXPECT_EQ(model.loginItemsReading().unreadFolders, c.unread);
        EXPECT_EQ(model.statusOutcome(), c.outcome);
        const std::string status = model.statusMessage().value_or("");
        const auto* note = view.findChild<QLabel*>(QStringLiteral("loginUnreadNote"));
        ASSERT_NE(note, nullptr);
        for (const UnreadStartupFolder& unread : c.unread) {
            // The expected reason is the Italian error text for the folder's POSIX error. Both the
            // status line and the screen must contain "path (reason)".
            const std::string reason = AppErrorText::message(Error::posix(unread.error), "it");
            EXPECT_NE(status.find(unread.path + " (" + reason + ")"), std::string::npos) << status;
            const QString named = QString::fromStdString(unread.path + " (" + reason + ")");
            // The folder is named in the note over the list when the list shows, else in the empty
            // page's detail.
            EXPECT_TRUE((c.listShown ? note->text() : view.loginEmptyState()->detailLabel()->text()).contains(named));
        }
        EXPECT_EQ(view.railButton(StartupCatalog::login)->value(), QString::fromUtf8(c.rail));
        // Counts only listed items. For example, "one, partly read" shows 1, and "nothing listed,
        // a folder not read" shows 0.
        EXPECT_EQ(view.readout(0)->valueLabel()->text(), QString::number(c.items.size()));
        EXPECT_EQ(view.readout(0)->captionLabel()->text(), QString::fromUtf8(c.readoutLabel));
        EXPECT_EQ(view.shownContent(), c.listShown ? static_cast<QWidget*>(view.loginPanel())
                                                   : static_cast<QWidget*>(view.loginEmptyState()));
        // Checked even when the list is shown, so the empty page's title follows the reading
        // whichever page is visible.
        EXPECT_EQ(view.loginEmptyState()->titleLabel()->text(), QString::fromUtf8(c.emptyTitle));
        EXPECT_EQ(note->isVisible(), c.noteShown);
        // The hero line says "in parte" exactly when a folder went unread, including the case with
        // nothing listed.
        EXPECT_EQ(view.heroStatusLabel()->text().contains(QStringLiteral("in parte")), !c.unread.empty())
            << view.heroStatusLabel()->text().toStdString();
    }
}

// Compact when the width is under 1000 or the height under 740: 999×800 is compact by width and
// 1200×739 by height, while 1000×740, on both limits, is wide. Each layout fixes the rail's width
// (210 or 238) and the mascot's width (104 or 142).
TEST(PerformanceView, CompactBelowAThousandByASevenHundredForty) {
    Screen screen(sampleItems());
    PerformanceView& view = *screen.view;
    const struct {
        QSize size;
        bool compact;
    } cases[] = {{{999, 800}, true}, {{1200, 739}, true}, {{1000, 740}, false}};
    for (const auto& c : cases) {
        view.resize(c.size);
        spinLoop();
        EXPECT_EQ(view.currentLayout().compact, c.compact);
        EXPECT_EQ(view.findChild<QScrollArea*>(QStringLiteral("railScroll"))->width(), c.compact ? 210 : 238);
        EXPECT_EQ(view.mascot()->width(), c.compact ? 104 : 142);
    }
}

// The rail in Italian and in English, wide and compact: its entries as wide as its column (not
// cut at the right by their own width), and the note card's wrapped text as tall as its lines.
TEST(PerformanceView, TheRailFitsItsColumnInEitherLanguage) {
    struct Restore {
        // Resets to Italian on leaving the test, even after a failed check, since the other tests
        // look their texts up in Italian.
        ~Restore() { L10n::setPreferredLanguagesOverride({"it"}); }
    } restore;
    // Runs the whole body once per font family; the family's name is not needed here.
    corvane::testing::forEachFontFamily([&](const std::string&) {
        for (const char* language : {"it", "en"}) {
            L10n::setPreferredLanguagesOverride({language});
            // A new Screen for each language, so every text is built in that language.
            Screen screen(sampleItems());
            PerformanceView& view = *screen.view;
            // 1020×790 is wide and 860×600 is compact.
            for (const QSize size : {QSize(1020, 790), QSize(860, 600)}) {
                view.resize(size);
                spinLoop();
                const auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("railScroll"));
                QWidget* rail = scroll->widget();
                const std::string where =
                    std::string(language) + " " + std::to_string(size.width()) + "x" + std::to_string(size.height());
                // The rail's content must not be wider than its viewport, or its right side would
                // be cut.
                EXPECT_LE(rail->width(), scroll->viewport()->width()) << where;
                for (const StartupCatalog catalog : kAllStartupCatalogs) {
                    const QRect entry(view.railButton(catalog)->mapTo(scroll->viewport(), QPoint(0, 0)),
                                      view.railButton(catalog)->size());
                    // `right()` is left + width − 1, so each entry must end at least 9 pixels
                    // inside the viewport's right edge.
                    EXPECT_LE(entry.right(), scroll->viewport()->width() - 9) << where;
                }
                for (const QLabel* label : rail->findChildren<QLabel*>()) {
                    if (label->wordWrap()) {
                        // A wrapped label must be given at least the height its text needs at its
                        // current width.
                        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << where;
                    }
                }
                corvane::testing::expectNoCutText(*rail, QString::fromStdString(where));
            }
        }
    });
}

// Each icon is looked up once while its list stays the same; a new list looks them up again.
TEST(PerformanceView, IconsAreLookedUpOncePerListRevision) {
    // Painting triggers the icon lookups. Repaints and a selection change must not repeat them,
    // while a new list revision must look every icon up again.
    Screen screen(sampleItems());
    PerformanceView& view = *screen.view;
    StartupListView* list = view.backgroundPanel()->list();
    list->viewport()->repaint();
    const int first = screen.iconLookups;
    // Only row 0's program lies in a ".app", and the test expects exactly one lookup.
    EXPECT_EQ(first, 1) << "one item names a bundle";
    for (int i = 0; i < 3; ++i) list->viewport()->repaint();
    click(list, 0, StartupRowHit::selection);
    list->viewport()->repaint();
    EXPECT_EQ(screen.iconLookups, first);
    // The new item has no program, so the new revision again makes one lookup, bringing the total
    // to 2 × first.
    screen.harness.scanner->startupItems.push_back(startupItem("Nuovo", "Utente"));
    screen.model().refreshStartupItems();
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 5; }));
    list->viewport()->repaint();
    EXPECT_EQ(screen.iconLookups, 2 * first);
}

// For people to look at; what is asserted: every category shows its content, and no text is cut.
TEST(PerformanceView, Screenshots) {
    // Eight more items with long names and long program paths, so the rows would cut their text if
    // they could.
    std::vector<StartupItem> items = sampleItems();
    for (int i = 0; i < 8; ++i) {
        items.push_back(startupItem("Servizio con un nome abbastanza lungo da tagliare " + std::to_string(i), "Utente", true,
                                    "/Applications/Molto Lunga.app/Contents/Library/LoginItems/Helper.app/Contents/MacOS/"
                                    "HelperConUnNomeMoltoLungo"));
    }
    // Logins are given so that the login shots show a read list, not the prompt.
    Screen screen(items, std::vector<LoginItem>{loginItem("Notes", "Lumen Apps S.r.l."), loginItem("Mail")});
    PerformanceView& view = *screen.view;
    // Still pictures: the rail's change of category shows its end state at once.
    MotionSettings::instance().setReduceMotion(true);
    // Turns reduced motion back off at the end, so later tests keep their animations.
    struct Restore {
        ~Restore() { MotionSettings::instance().setReduceMotion(false); }
    } restore;
    // Wide shots at 1020×790 and compact ones at 860×700, compact because 700 is under 740.
    const struct {
        const char* name;
        QSize size;
        StartupCatalog catalog;
    } shots[] = {
        {"performance-background-wide.png", {1020, 790}, StartupCatalog::background},
        {"performance-login-wide.png", {1020, 790}, StartupCatalog::login},
        {"performance-maintenance-wide.png", {1020, 790}, StartupCatalog::maintenance},
        {"performance-background-compact.png", {860, 700}, StartupCatalog::background},
        {"performance-login-compact.png", {860, 700}, StartupCatalog::login},
        {"performance-maintenance-compact.png", {860, 700}, StartupCatalog::maintenance},
    };
    // The category is chosen after resizing, then events are run and the view refreshed, so each
    // check and each grab sees the settled page.
    for (const auto& shot : shots) {
        view.resize(shot.size);
        view.selectCategory(shot.catalog);
        spinLoop();
        view.refreshNow();
        EXPECT_TRUE(view.shownContent()->isVisible()) << shot.name;
        corvane::testing::expectNoCutText(view, QString::fromLatin1(shot.name));
        view.grab().save(corvane::testing::screenshotPath(QString::fromLatin1(shot.name)));
    }
    // Goes back to the background category and opens row 0's sheet for its own check and shot.
    view.selectCategory(StartupCatalog::background);
    view.inspect(items[0]);
    spinLoop();
    ASSERT_NE(view.detailSheet(), nullptr);
    corvane::testing::expectNoCutText(*view.detailSheet(), QStringLiteral("sheet"));
    view.detailSheet()->grab().save(corvane::testing::screenshotPath(QStringLiteral("performance-sheet.png")));
    // Closes the sheet and lets its closing run before the Screen is destroyed.
    view.detailSheet()->reject();
    spinLoop();
}

}  // namespace
}  // namespace corvane::ui
