// The toolbox, trash tool, iCloud and activity screens offscreen over the real model on fake
// engines: routing and the landing's breakpoint, the trash tool's controls and rows by their
// automation ids, the confirmation handed over unchanged and dropped by a new reading, paging,
// the result panels' selections and dialogs, the permissions' empty state and settings button,
// the iCloud screen's states and the activity log's clearing. Each screen and panel is grabbed
// for review into <build>/screenshots.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <nlohmann/json.hpp>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Activity/ActivityPresenter.h"
#include "Corvane/UI/Activity/ActivityView.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/CloudCleanup/CloudCleanupView.h"
#include "Corvane/UI/Kit/EmptyModule.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Performance/PerformanceView.h"
#include "Corvane/UI/Toolbox/RowList.h"
#include "Corvane/UI/Toolbox/ToolboxPanels.h"
#include "Corvane/UI/Toolbox/ToolboxView.h"
#include "Corvane/UI/Toolbox/TrashToolView.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/ScanOverlay.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Support/CloudItems.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Support/ModelHarness.h"
#include "Support/RecordingConfirmationPresenter.h"
#include "Support/Screenshots.h"
#include "Support/WindowFit.h"

namespace corvane::ui {
namespace {

using corvane::testing::ModelHarness;
using corvane::testing::RecordingConfirmationPresenter;
using corvane::testing::waitUntil;

// Grabs the widget into the screenshots folder. Unless checkCutText is false, it then checks that
// none of the widget's texts is cut, naming the failure after the screenshot.
void grab(QWidget& widget, const char* name, bool checkCutText = true) {
    corvane::testing::spinLoop();
    EXPECT_TRUE(widget.grab().toImage().save(corvane::testing::screenshotPath(QString::fromLatin1(name))));
    if (checkCutText) corvane::testing::expectNoCutText(widget, QString::fromLatin1(name));
}

// Every call makes a fresh UUID token, so two entries never share one. The path is "/trash/"
// followed by the name, and every entry starts out as one that can be emptied.
TrashEntry entry(std::string id, std::string source, std::string name, std::int64_t size, bool directory = false) {
    TrashEntry value;
    value.id = std::move(id);
    value.sourceID = std::move(source);
    value.token = newUUIDString();
    value.name = std::move(name);
    value.path = "/trash/" + value.name;
    value.size = size;
    value.canEmpty = true;
    value.isDirectory = directory;
    return value;
}

// The home source has 3 + extra entries and the volume source has none. The volume needs a
// permission and is measured only in part. The entries are e1 (4'000 bytes), the folder e2 (3'000)
// and e3 (2'000); each extra entry adds 10 bytes. Ticking e1 and e2 gives 4'000 + 3'000 = 7'000,
// the figure the confirmation test expects.
TrashScanReport demoReport(int extra = 0) {
    TrashScanReport report;
    TrashSource home;
    home.id = "home";
    home.name = "Macintosh HD";
    home.kind = TrashSource::Kind::home;
    home.canEmpty = true;
    home.size = 9'000;
    home.entryCount = 3 + extra;
    TrashSource volume;
    volume.id = "vol";
    volume.name = "Archivio Foto";
    volume.kind = TrashSource::Kind::volume;
    volume.diagnostic = "trashPermissionRequired";
    volume.measurementState = DiskMeasurementState::partial;
    report.sources = {home, volume};
    report.entries = {entry("e1", "home", "Relazione.PDF", 4'000), entry("e2", "home", "Progetto", 3'000, true),
                      entry("e3", "home", "appunti.txt", 2'000)};
    // e3 is a hard-linked entry, so it cannot be emptied and its row gets no toggle.
    report.entries[2].diagnostic = "trashHardLinkedEntry";
    report.entries[2].canEmpty = false;
    // Extra entries are named x0, x1, … so that their ids stay unique; the paging test passes 600
    // of them.
    for (int i = 0; i < extra; ++i) report.entries.push_back(entry("x" + std::to_string(i), "home", "file " + std::to_string(i) + ".txt", 10));
    return report;
}

class ToolboxScreensViewTests : public ::testing::Test {
protected:
    ToolboxScreensViewTests() {
        // The fakes return copies: `co_return member;` hands QCoro a non-const lvalue, which it moves from.
        harness.operations.trashScanOperation = [this](std::stop_token) -> QCoro::Task<TrashScanReport> { co_return TrashScanReport(report); };
        // Records each call's ids. For every id except e2, the outcome's third field is true and
        // it carries 4'000. For e2, that field is false and it carries 1'000, the reason "changed"
        // and a recovery folder, which the receipt test expects as a failure row and a copyable
        // path.
        harness.operations.trashEmptyingOperation = [this](std::vector<std::string> ids) -> QCoro::Task<TrashEmptyingResult> {
            emptied.push_back(ids);
            TrashEmptyingResult result;
            for (const auto& id : ids) {
                result.outcomes.push_back({id, "home", id != "e2", true, id == "e2" ? 1'000 : 4'000,
                                           id == "e2" ? std::optional<std::string>("changed") : std::nullopt,
                                           id == "e2" ? std::optional<std::string>("/Users/me/.Trash/.corvane-trash-recovery-1")
                                                      : std::nullopt});
            }
            co_return result;
        };
        // Both the AI-tool reading and the leftovers reading return the fixture's items and unread
        // places as they are when called.
        harness.operations.aiClutterScanOperation = [this](std::stop_token) -> QCoro::Task<ToolItemsReading> { co_return ToolItemsReading{items, unread}; };
        harness.operations.orphanResidualScanOperation =
            [this](std::vector<ApplicationItem>, std::stop_token) -> QCoro::Task<ToolItemsReading> { co_return ToolItemsReading{items, unread}; };
        harness.operations.applicationScanOperation = [](std::stop_token) -> QCoro::Task<ApplicationInventoryReading> { co_return {}; };
        // Two fixed snapshots, so the snapshot panel has rows and a removal can be cancelled with
        // both still listed.
        harness.operations.timeMachineSnapshotScanOperation =
            [](std::stop_token) -> QCoro::Task<std::vector<TimeMachineSnapshot>> {
            co_return std::vector<TimeMachineSnapshot>{{"com.apple.TimeMachine.2024-05-01-101010.local"},
                                                       {"com.apple.TimeMachine.2024-05-02-111111.local"}};
        };
        harness.operations.appPermissionScanOperation = [this](std::stop_token) -> QCoro::Task<AppPermissionReading> {
            co_return AppPermissionReading(permissions);
        };
        // cloudFails runs before the result is built, so a function that throws makes the
        // measurement end with that exception. Otherwise the fake returns a copy of cloud.
        harness.operations.cloudScanOperation = [this](std::string, std::stop_token) -> QCoro::Task<CloudScanResult> {
            if (cloudFails) cloudFails();
            co_return CloudScanResult(cloud);
        };
        // Records each evicted path in order and always succeeds.
        harness.operations.cloudEvictionOperation = [this](CloudItem item) -> QCoro::Task<> {
            evicted.push_back(item.path);
            co_return;
        };
        // Applied when the harness builds the model. A test that wants other panes sets its own
        // configure and resets the model.
        harness.configure = [](AppModel::Dependencies& dependencies) {
            dependencies.settingsPanes = SettingsPanes::forDesktop("", {}, {});  // no panel: buttons say why
        };
    }

    // Builds the model on first use and reuses it afterwards. After harness.model.reset(), the
    // next call builds a new model from the current configure.
    AppModel& model() { return harness.model ? *harness.model : harness.make(); }

    ModelHarness harness;
    RecordingConfirmationPresenter confirmations;
    TrashScanReport report = demoReport();
    // One vector of ids per emptying call, so the tests can check both what was emptied and how
    // many times.
    std::vector<std::vector<std::string>> emptied;
    std::vector<ToolItem> items;
    std::vector<UnreadStartupFolder> unread;  // the places the AI-tool reading names as not read
    AppPermissionReading permissions;
    CloudScanResult cloud;
    std::function<void()> cloudFails;  // when set, a measurement throws what it throws
    std::vector<std::string> evicted;
};

// ---- Toolbox ----

TEST_F(ToolboxScreensViewTests, LandingRoutingAndTheBreakpoint) {
    ToolboxView view(model());
    view.resize(1240, 790);
    view.show();
    EXPECT_EQ(view.shownDetail(), ToolboxDetail::landing);
    grab(view, "toolbox-landing.png");
    // The rail's cards sit on the panel's dark ink: their light titles must stay readable.
    auto* card = view.findChild<QWidget*>(QStringLiteral("toolCard:aiClutter"));
    ASSERT_NE(card, nullptr);
    // A point one pixel above the card's top centre, in the view's coordinates, where only the
    // panel behind the card is drawn.
    const QPoint aboveCard = card->mapTo(&view, QPoint(card->width() / 2, -1));
    // A lightness below 80 (of 255) shows that the panel behind the cards is dark.
    EXPECT_LT(view.grab().toImage().pixelColor(aboveCard).lightness(), 80);
    // 639 wide is just under the breakpoint, giving the compact landing with the 140 mascot; at
    // 640 the full layout with the 240 mascot returns.
    view.landing()->resize(639, 620);
    EXPECT_TRUE(view.landingIsCompact());
    EXPECT_EQ(view.landingMascotSize(), 140);
    view.landing()->resize(640, 620);
    EXPECT_FALSE(view.landingIsCompact());
    EXPECT_EQ(view.landingMascotSize(), 240);

    // An operation started elsewhere with no tool chosen keeps the landing.
    AppModelTesting::beginPlainTask(model());
    view.refreshNow();
    EXPECT_EQ(view.shownDetail(), ToolboxDetail::landing);
    // Ends the task so the model is idle again.
    AppModelTesting::endPlainTask(model());
}

// Every card of the rail draws its title and its line whole (a card elides what does not fit),
// in both languages under every font family; no line names a macOS program or database.
TEST_F(ToolboxScreensViewTests, TheRailsLinesAreWholeAndInPlainWords) {
    // Spaces and no-break spaces (U+00A0) are removed from both sides, so that line wrapping or
    // spacing cannot make the drawn text differ from the expected one, while any elided letter
    // still does.
    const auto letters = [](QString text) { return text.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).toStdString(); };
    for (const char* language : {"it", "en"}) {
        SCOPED_TRACE(language);
        corvane::testing::ScopedLanguage pinned(language);
        // Builds a new view for each font family, so that every layout is made with that family in
        // use.
        corvane::testing::forEachFontFamily([&](const std::string&) {
            ToolboxView view(model());
            view.resize(1080, 720);
            view.show();
            corvane::testing::spinLoop();
            for (const ToolKind tool : kAllToolKinds) {
                SCOPED_TRACE(std::string(toString(tool)));
                // Cards are found by the automation id "toolCard:" followed by the tool's name.
                auto* card = view.findChild<QWidget*>(QStringLiteral("toolCard:%1").arg(QString::fromStdString(std::string(toString(tool)))));
                ASSERT_NE(card, nullptr);
                const std::string line = ToolboxPresenter::railSubtitle(tool);
                // Both the rail's line and the tool's detail text are searched for the two names.
                for (const char* macName : {"tmutil", "TCC"}) EXPECT_EQ(line.find(macName), std::string::npos) << line;
                for (const char* macName : {"tmutil", "TCC"}) {
                    EXPECT_EQ(ToolboxPresenter::toolDetail(tool).find(macName), std::string::npos);
                }
                QString drawn;
                for (const auto& run : corvane::testing::drawnTexts(*card)) drawn += run.text;
                // The card's drawn runs, joined, must equal the translated title followed by the
                // line; any elision drops letters and fails here.
                EXPECT_EQ(letters(drawn), letters(QString::fromStdString(L10n::tr(std::string(title(tool))) + line)));
            }
            // Shortcut cards are found by "toolShortcut:" followed by their section's name, and
            // checked the same way.
            for (const ToolShortcut& shortcut : ToolboxPresenter::shortcuts()) {
                SCOPED_TRACE(shortcut.title);
                auto* card = view.findChild<QWidget*>(
                    QStringLiteral("toolShortcut:%1").arg(QString::fromStdString(std::string(toString(shortcut.section)))));
                ASSERT_NE(card, nullptr);
                QString drawn;
                for (const auto& run : corvane::testing::drawnTexts(*card)) drawn += run.text;
                EXPECT_EQ(letters(drawn), letters(QString::fromStdString(L10n::tr(shortcut.title) + L10n::tr(shortcut.detail))));
            }
        });
    }
}

// A list that covers only part of what the search looked for names, beside its rows, each place
// left out with the system's reason; a list of everything says nothing of the kind. With no rows
// and places left out, the empty panel says what was not read, never "nothing found".
TEST_F(ToolboxScreensViewTests, ItemsPanelNamesThePlacesLeftOutBesideItsRows) {
    ToolItem a;
    a.path = "/Users/me/Library/Caches/Codex";
    a.size = 3'000'000;
    a.kind = ToolKind::aiClutter;
    a.detail = "Codex · cache";
    ToolItem leftover;
    leftover.path = "/Users/me/Library/Caches/org.gone.tool";
    leftover.size = 5'000'000;
    leftover.kind = ToolKind::orphanResiduals;
    leftover.detail = "Cache";
    leftover.residualKind = AppResidualKind::cache;
    ToolboxView view(model());
    view.resize(1240, 790);
    view.show();
    struct Case {
        const char* name;
        ToolKind tool;
        std::vector<ToolItem> rows;
        std::vector<UnreadStartupFolder> unread;
    };
    // The cases cover the AI-tool and the leftovers readings, with and without rows, and with or
    // without places left out. The places carry an errno, or 0 when the reason is unknown.
    const Case cases[] = {
        {"a place left out", ToolKind::aiClutter, {a}, {{"/Users/me/.claude/cache", EACCES}}},
        {"every place read", ToolKind::aiClutter, {a}, {}},
        {"leftovers beside a folder in a link loop", ToolKind::orphanResiduals, {leftover},
         {{"/Users/me/Library/Logs", ELOOP}}},
        {"leftovers, every folder read", ToolKind::orphanResiduals, {leftover}, {}},
        {"no leftovers among what was read", ToolKind::orphanResiduals, {},
         {{"/Users/me/Library/Caches", EACCES}, {"/Users/me/Library/Preferences", ENOTDIR},
          {"/Users/me/Library/Application Support/org.gone.app", 0}}},
        {"no leftovers at all", ToolKind::orphanResiduals, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        items = c.rows;
        unread = c.unread;
        // The fakes read items and unread when called, so one view serves every case. Each run
        // replaces the previous reading.
        view.run(c.tool);
        harness.waitIdle();
        view.refreshNow();
        ToolItemsPanel* panel = view.itemsPanel();
        ASSERT_EQ(view.shownPanel(), panel);
        // The panel shows its empty state exactly when the reading has no rows.
        ASSERT_EQ(panel->showsEmptyState(), c.rows.empty());
        // The note beside the rows appears only when there are rows and at least one place was
        // left out.
        EXPECT_EQ(panel->partlyReadNote()->isVisible(), !c.rows.empty() && !c.unread.empty());
        // What is searched is the empty state's title and detail when there are no rows, and the
        // note when there are.
        const std::string shown = c.rows.empty() ? panel->emptyState()->titleLabel()->text().toStdString() + "\n" +
                                                       panel->emptyState()->detailLabel()->text().toStdString()
                                                 : panel->partlyReadNote()->text().toStdString();
        for (const auto& place : c.unread) {
            // An errno is turned into the system's message in the current language. An error of 0
            // falls back to the text for a size that could not be measured. Each place must appear
            // as "path (reason)".
            const std::string reason = place.error != 0 ? AppErrorText::message(Error::posix(place.error), L10n::language())
                                                        : L10n::tr("dimensione non misurabile");
            EXPECT_NE(shown.find(place.path + " (" + reason + ")"), std::string::npos) << shown;
        }
        if (c.rows.empty()) {
            // The empty state's title speaks of nothing being found only when no place was left
            // out.
            const bool nothingFound = shown.starts_with(L10n::tr("Nessun elemento trovato"));
            EXPECT_EQ(nothingFound, c.unread.empty()) << shown;
        }
    }
}

// The places a reading left out, beside its rows and in its empty state, in the main window at its
// default and smallest size, in both languages under every font family: each place is
// named whole with its reason, and the window keeps its size, texts and controls whole.
TEST_F(ToolboxScreensViewTests, ThePlacesLeftOutAreNamedWholeInEveryWindow) {
    ToolItem a;
    a.path = "/Users/me/Library/Caches/Codex";
    a.size = 3'000'000;
    a.kind = ToolKind::aiClutter;
    a.detail = "Codex · cache";
    // Two places left out, for permission and for input/output errors, shared by both cases.
    unread = {{"/Users/me/.claude/cache", EACCES}, {"/Users/me/Library/Application Support/Cursor/Cache", EIO}};
    struct Case {
        const char* name;
        std::vector<ToolItem> items;
    };
    const Case cases[] = {{"rows", {a}}, {"empty", {}}};
    // Set before the window is built, so that the window opens on the toolbox screen.
    model().setSection(AppSection::toolbox);
    corvane::testing::forEachFontFamily([&](const std::string&) {
        for (const char* language : {"it", "en"}) {
            const corvane::testing::ScopedLanguage scoped(language);
            // The window shares the harness's defaults, and a sound hook that does nothing keeps
            // the run silent.
            RootView::Environment shell;
            shell.defaults = harness.defaults;
            shell.playSound = [](OperationSound) {};
            RootView window(model(), shell);
            window.resize(1240, 790);
            window.show();
            corvane::testing::spinLoop();
            // The cast gives null when the section switch shows another screen.
            auto* shownView = qobject_cast<ToolboxView*>(window.sectionSwitch()->currentScreen());
            ASSERT_NE(shownView, nullptr);
            ToolboxView& view = *shownView;
            for (const Case& c : cases) {
                items = c.items;
                view.run(ToolKind::aiClutter);
                harness.waitIdle();
                view.refreshNow();
                // The reading's overlay fades out: measured once it is gone.
                ASSERT_TRUE(waitUntil([&] {
                    corvane::testing::spinLoop();
                    const auto overlays = window.findChildren<ScanOverlay*>();
                    // Waits until no overlay is visible; the loop is spun inside the condition so
                    // that the fade advances.
                    return std::none_of(overlays.begin(), overlays.end(), [](const ScanOverlay* o) { return o->isVisible(); });
                }));
                // Each case is checked at the smallest window size and then at the default one.
                for (const QSize size : {QSize(1080, 720), QSize(1240, 790)}) {
                    const std::string where = std::string(language) + " " + std::to_string(size.width()) + "x" +
                                              std::to_string(size.height()) + " " + c.name;
                    SCOPED_TRACE(where);
                    window.resize(size);
                    corvane::testing::spinLoop();
                    ASSERT_EQ(view.shownPanel(), view.itemsPanel());
                    // The content must fit the size given, without the window growing to hold it.
                    EXPECT_EQ(window.size(), size) << "the window keeps its size";
                    QStringList named;
                    for (const UnreadStartupFolder& place : unread) {
                        // Every place here has a nonzero errno, so each reason comes from
                        // AppErrorText.
                        named << QString::fromStdString(place.path + " (" +
                                                        AppErrorText::message(Error::posix(place.error), L10n::language()) + ")");
                    }
                    // A path may wrap at a slash as well as at a space: compared without white space.
                    QString shown = corvane::testing::shownText(window);
                    // Spaces are removed from both sides, so a path broken at a space still
                    // matches. shownText is expected to join wrapped lines without adding
                    // characters.
                    shown.remove(QLatin1Char(' '));
                    for (QString place : named) {
                        place.remove(QLatin1Char(' '));
                        EXPECT_TRUE(shown.contains(place)) << place.toStdString() << " is not shown whole";
                    }
                    // Checks that the window's texts and controls fit, naming the language, size
                    // and case in the failure.
                    corvane::testing::expectWindowFits(window, QString::fromStdString(where));
                    // The screenshot is named after the case, the language and the width. Whether
                    // the save succeeded is not checked.
                    window.grab().save(corvane::testing::screenshotPath(QStringLiteral("toolbox-unread-%1-%2-%3.png")
                                                                            .arg(QString::fromLatin1(c.name), QString::fromLatin1(language))
                                                                            .arg(size.width())));
                }
            }
        }
    });
}

TEST_F(ToolboxScreensViewTests, ItemsPanelSelectsAndAsksBeforeTheMove) {
    ToolItem a;
    a.path = "/Users/me/.codex/cache";
    a.size = 3'000'000;
    a.kind = ToolKind::aiClutter;
    a.detail = "Cache di Codex";
    // b differs from a only by its path, so the two rows are told apart.
    ToolItem b = a;
    b.path = "/Users/me/.cursor/logs";
    items = {a, b};
    ToolboxView view(model());
    view.resize(1240, 790);
    view.show();
    view.run(ToolKind::aiClutter);
    harness.waitIdle();
    view.refreshNow();
    ASSERT_EQ(view.shownDetail(), ToolboxDetail::toolDetail);
    ToolItemsPanel* panel = view.itemsPanel();
    ASSERT_EQ(view.shownPanel(), panel);
    EXPECT_FALSE(panel->orphanNote()->isVisible());
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("2 elementi"));
    // With nothing selected, the move button stays disabled.
    EXPECT_FALSE(panel->moveButton()->isEnabled());
    // Ticking the second row selects b alone.
    panel->list()->activate(1, ToolItemsPanel::toggle);
    EXPECT_EQ(model().selectedToolIDs(), std::set<std::string>{b.id()});
    EXPECT_TRUE(panel->moveButton()->isEnabled());
    // Select all then ticks both rows.
    QTest::mouseClick(panel->selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(model().selectedToolIDs().size(), 2U);
    grab(view, "toolbox-items.png");

    QTest::mouseClick(panel->moveButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations.presented.size(), 1U);
    // While the dialog is open the view holds a pending removal; answering the dialog clears it.
    EXPECT_TRUE(view.pendingRemoval());
    EXPECT_EQ(confirmations.presented.back().request.title, "Spostare gli elementi selezionati nel Cestino?");
    confirmations.answer(0);
    EXPECT_FALSE(view.pendingRemoval());
    harness.waitIdle();
    // The move reaches the scanner as a single request that lists the paths in row order.
    ASSERT_EQ(harness.scanner->trashRequests.size(), 1U);
    EXPECT_EQ(harness.scanner->trashRequests[0], (std::vector<std::string>{a.path, b.path}));

    // Leftovers of removed applications: the note, the taller row, the details button.
    ToolItem leftover = a;
    leftover.kind = ToolKind::orphanResiduals;
    items = {leftover};
    view.run(ToolKind::orphanResiduals);
    harness.waitIdle();
    view.refreshNow();
    EXPECT_TRUE(panel->orphanNote()->isVisible());
    // A leftover row is 74 high, taller than an AI-tool row, to make room for its details button.
    EXPECT_EQ(panel->list()->rowRect(0).height(), 74);
    EXPECT_FALSE(panel->list()->pointFor(0, ToolItemsPanel::details).isNull());
    grab(view, "toolbox-leftovers.png");
    // The same panel is reused across readings; an empty reading turns it into its empty state.
    items = {};
    view.run(ToolKind::aiClutter);
    harness.waitIdle();
    view.refreshNow();
    EXPECT_TRUE(panel->showsEmptyState());
    grab(view, "toolbox-items-empty.png");
}

// A long list of a tool in a screen as short as the smallest window under the status banner, and
// at the default size under it, in both languages and every font family: the header says what
// the tool does in whole words, the move button lies below the list, never over it, and the
// list's last row scrolls wholly into sight above the button.
TEST_F(ToolboxScreensViewTests, TheLastRowOfALongListScrollsIntoSightAboveTheMoveButton) {
    // Fourteen leftovers with distinct paths and sizes, returned for both tools.
    for (int index = 0; index < 14; ++index) {
        ToolItem leftover;
        leftover.path = "/Users/me/Library/Caches/com.example.removed-application-" + std::to_string(index);
        leftover.size = 1'000'000 + index;
        leftover.kind = ToolKind::orphanResiduals;
        leftover.detail = "Cache";
        items.push_back(leftover);
    }
    corvane::testing::forEachFontFamily([&](const std::string&) {
        for (const char* language : {"it", "en"}) {
            const corvane::testing::ScopedLanguage scoped(language);
            // The smaller size matches the smallest window under the status banner; the larger
            // matches the default size under it.
            for (const QSize size : {QSize(855, 616), QSize(1015, 686)}) {
                const std::string where = std::string(language) + " " + std::to_string(size.width()) + "x" +
                                          std::to_string(size.height());
                SCOPED_TRACE(where);
                for (const ToolKind tool : {ToolKind::orphanResiduals, ToolKind::aiClutter}) {
                    // A new view for each tool, so that the layout starts from the given size.
                    ToolboxView view(model());
                    view.resize(size);
                    view.show();
                    view.run(tool);
                    harness.waitIdle();
                    view.refreshNow();
                    corvane::testing::spinLoop();
                    ToolItemsPanel* panel = view.itemsPanel();
                    ASSERT_EQ(view.shownPanel(), panel);
                    RowListView* list = panel->list();
                    // Both rectangles are mapped into the view's coordinates so that they can be
                    // compared.
                    const QRect viewport(list->viewport()->mapTo(&view, QPoint(0, 0)), list->viewport()->size());
                    const QRect button(panel->moveButton()->mapTo(&view, QPoint(0, 0)), panel->moveButton()->size());
                    // QRect::bottom() is top + height - 1, so a top at or below it means the
                    // button does not overlap the viewport.
                    EXPECT_GE(button.top(), viewport.bottom()) << "the move button lies below the list";
                    // Two leftover rows of 74 must fit in the list.
                    EXPECT_GE(list->viewport()->height(), 2 * 74) << "two rows in sight at least";
                    list->scrollToBottom();
                    corvane::testing::spinLoop();
                    // The last row's rectangle, after scrolling to the end, must lie wholly within
                    // the viewport.
                    const QRect last = list->rowRect(static_cast<int>(items.size()) - 1);
                    EXPECT_TRUE(list->viewport()->rect().contains(last)) << "the last row wholly in sight";
                    corvane::testing::expectWindowFits(view, QString::fromStdString(where));
                }
            }
        }
    });
}

TEST_F(ToolboxScreensViewTests, SimilarImagesRouteTheMoveToTheirOwnOperation) {
    // One group with two images of different dimensions; selecting the copies picks /p/b.jpg.
    harness.scanner->similarImageGroups = {{7, {{"/p/a.jpg", 10, 0, std::nullopt, std::nullopt, 800, 600},
                                                {"/p/b.jpg", 10, 0, std::nullopt, std::nullopt, 400, 300}}}};
    ToolboxView::Environment environment;
    int chooserCalls = 0;
    // The first call returns nothing, as a cancelled chooser does; every later call returns /p.
    environment.chooseFolder = [&chooserCalls](QWidget*) -> std::optional<std::string> {
        ++chooserCalls;
        return chooserCalls == 1 ? std::nullopt : std::optional<std::string>("/p");
    };
    ToolboxView view(model(), environment);
    view.resize(1240, 790);
    view.show();
    view.run(ToolKind::similarImages);  // cancelled: nothing happens
    // A cancelled folder choice starts no tool.
    EXPECT_FALSE(model().activeTool().has_value());
    view.run(ToolKind::similarImages);
    harness.waitIdle();
    view.refreshNow();
    SimilarImagesPanel* panel = view.similarImagesPanel();
    ASSERT_EQ(view.shownPanel(), panel);
    QTest::mouseClick(panel->selectCopiesButton(), Qt::LeftButton);
    EXPECT_EQ(model().selectedSimilarImageIDs(), std::set<std::string>{"/p/b.jpg"});
    grab(view, "toolbox-similar.png");
    // Asks for the removal without the button, then confirms it.
    view.requestRemoval();
    confirmations.answer(0);
    harness.waitIdle();
    ASSERT_EQ(harness.scanner->trashRequests.size(), 1U);
    // Only the selected copy is moved; the other image is kept.
    EXPECT_EQ(harness.scanner->trashRequests[0], std::vector<std::string>{"/p/b.jpg"});
}

// An empty result panel says how its search ended: nothing found, failed with the reason, or
// stopped (the engine held until the stop). Each case shows its own title, in the list tools'
// panel, the snapshots' panel and the similar images' panel alike.
TEST_F(ToolboxScreensViewTests, AnEmptyPanelSaysWhetherItsSearchFoundNothingFailedOrWasStopped) {
    enum class End { nothingFound, failed, stopped };
    struct Case {
        ToolKind tool;
        End end;
        const char* title;
    };
    const Case cases[] = {
        {ToolKind::aiClutter, End::nothingFound, "Nessun elemento trovato"},
        {ToolKind::aiClutter, End::failed, "Risultati non letti"},
        {ToolKind::aiClutter, End::stopped, "Ricerca interrotta"},
        {ToolKind::timeMachine, End::nothingFound, "Nessuna istantanea locale trovata."},
        {ToolKind::timeMachine, End::failed, "Risultati non letti"},
        {ToolKind::timeMachine, End::stopped, "Ricerca interrotta"},
        {ToolKind::similarImages, End::nothingFound, "Nessuna coppia visivamente simile trovata."},
        {ToolKind::similarImages, End::failed, "Risultati non letti"},
        {ToolKind::similarImages, End::stopped, "Ricerca interrotta"},
    };
    // The fakes read the case's end when called, so one model serves every case.
    End end = End::nothingFound;
    corvane::testing::Gate held;
    // Each fake reads end and held when it is called, so the case set just before the run decides
    // how the run ends.
    harness.operations.aiClutterScanOperation = [&held, &end](std::stop_token stop) -> QCoro::Task<ToolItemsReading> {
        // Copied into the coroutine before any suspension, so that the wait uses the gate set up
        // for the case that started this run.
        corvane::testing::Gate gate = held;
        // Throwing inside the coroutine makes the task end with that error, which the model
        // reports as a failed reading.
        if (end == End::failed) throw Error::posix(EACCES);
        // Waits until the stop token is requested, which the stopped case does through stopScan.
        if (end == End::stopped) co_await gate.wait(stop);
        co_return ToolItemsReading{};
    };
    harness.operations.timeMachineSnapshotScanOperation =
        [&held, &end](std::stop_token stop) -> QCoro::Task<std::vector<TimeMachineSnapshot>> {
        corvane::testing::Gate gate = held;
        if (end == End::failed) throw Error::posix(EACCES);
        if (end == End::stopped) co_await gate.wait(stop);
        co_return std::vector<TimeMachineSnapshot>{};
    };
    harness.scanner->similarImageGroups = {};
    // The scanner fake is called at each named step. The failure is thrown at the duplicates step
    // and the hold happens at the similar-image step.
    harness.scanner->onCall = [&held, &end](const std::string& name, std::stop_token stop) -> QCoro::Task<> {
        corvane::testing::Gate gate = held;
        if (end == End::failed && name == "findDuplicates") throw Error::posix(EACCES);
        if (end == End::stopped && name == "scanSimilarImages") co_await gate.wait(stop);
    };
    ToolboxView view(model());
    view.resize(1240, 790);
    view.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.tool)) + " " + std::to_string(static_cast<int>(c.end)));
        end = c.end;
        held = corvane::testing::Gate();
        // The new gate is registered with the harness for this case.
        harness.track(held);
        if (c.tool == ToolKind::similarImages) {
            // Started through the model with a folder, because this view's default environment has
            // no folder chooser to supply one.
            model().scanTool(c.tool, std::string("/p"));
        } else {
            view.run(c.tool);
        }
        if (end == End::stopped) {
            // Stops only once the fake is actually waiting on the gate, so the stop lands
            // mid-search and not before the search starts.
            ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
            model().stopScan();
        }
        harness.waitIdle();
        view.refreshNow();
        ToolEmptyState* empty = nullptr;
        bool shown = false;
        switch (c.tool) {
            case ToolKind::timeMachine:
                empty = view.snapshotsPanel()->emptyState();
                shown = view.snapshotsPanel()->showsEmptyState();
                break;
            case ToolKind::similarImages:
                empty = view.similarImagesPanel()->emptyState();
                shown = view.similarImagesPanel()->showsEmptyState();
                break;
            default:
                empty = view.itemsPanel()->emptyState();
                shown = view.itemsPanel()->showsEmptyState();
                break;
        }
        EXPECT_TRUE(shown);
        EXPECT_EQ(empty->titleLabel()->text().toStdString(), c.title);
        // A failure names its reason; the other ends say what they are.
        if (end == End::failed) {
            // A failed search's detail is the status message, which gives the reason.
            EXPECT_EQ(empty->detailLabel()->text().toStdString(), *model().statusMessage());
        }
        EXPECT_FALSE(empty->detailLabel()->text().isEmpty());
        if (c.tool == ToolKind::aiClutter) {
            // Screenshots only the AI-tool panel, one per ending, named after the ending's number.
            grab(view, (std::string("toolbox-items-empty-") + std::to_string(static_cast<int>(end)) + ".png").c_str());
        }
    }
}

TEST_F(ToolboxScreensViewTests, SnapshotsPermissionsScreenCleaningAndShortcuts) {
    ToolboxView view(model());
    view.resize(1240, 790);
    view.show();
    view.run(ToolKind::timeMachine);
    harness.waitIdle();
    view.refreshNow();
    SnapshotsPanel* snapshots = view.snapshotsPanel();
    ASSERT_EQ(view.shownPanel(), snapshots);
    grab(view, "toolbox-snapshots.png");
    // Activating a snapshot's remove target asks for confirmation and holds the snapshot as
    // pending.
    snapshots->list()->activate(0, SnapshotsPanel::remove);
    ASSERT_TRUE(view.pendingSnapshot().has_value());
    EXPECT_EQ(confirmations.presented.back().request.title, "Eliminare questa istantanea locale di Time Machine?");
    // Cancelling drops the pending snapshot, and both snapshots remain listed.
    confirmations.answer(1);  // Annulla
    EXPECT_FALSE(view.pendingSnapshot().has_value());
    EXPECT_EQ(model().timeMachineSnapshots().size(), 2U);

    view.run(ToolKind::appPermissions);
    harness.waitIdle();
    view.refreshNow();
    PermissionsPanel* permissionsPanel = view.permissionsPanel();
    // The fixture's default permissions reading is not readable, so the panel shows its unreadable
    // state.
    EXPECT_TRUE(permissionsPanel->showsEmptyState());
    EXPECT_EQ(permissionsPanel->emptyTitle()->text(), QStringLiteral("Autorizzazioni non leggibili"));
    // No privacy panel on this desktop: the button is off and says why.
    EXPECT_FALSE(permissionsPanel->emptyStateButton()->isEnabled());
    EXPECT_FALSE(permissionsPanel->emptyStateButton()->toolTip().isEmpty());
    grab(view, "toolbox-permissions-unreadable.png");
    // A readable reading with no permissions says that nothing is recorded.
    permissions.readable = true;
    view.run(ToolKind::appPermissions);
    harness.waitIdle();
    view.refreshNow();
    EXPECT_EQ(permissionsPanel->emptyTitle()->text(), QStringLiteral("Nessuna autorizzazione registrata"));

    // The screen-cleaning card runs no reading: it makes the tool active and puts its instructions
    // in the status.
    QTest::mouseClick(view.card(ToolKind::screenCleaning), Qt::LeftButton);
    EXPECT_EQ(model().activeTool(), ToolKind::screenCleaning);
    EXPECT_EQ(model().statusMessage(), "Premi Avvia per coprire tutti i monitor; Esc termina la modalità.");
    EXPECT_EQ(view.shownPanel(), view.screenCleaningPanel());
    grab(view, "toolbox-screen-cleaning.png");

    // Shortcut cards switch the app's section.
    QTest::mouseClick(view.shortcutCard(1), Qt::LeftButton);
    EXPECT_EQ(model().section(), AppSection::protection);
    QTest::mouseClick(view.shortcutCard(3), Qt::LeftButton);
    EXPECT_EQ(model().section(), AppSection::applications);
    harness.waitIdle();
}

// The permissions panel tells each ending of the reading as the reading reported it: no
// database there is "nothing recorded", never a request for access; a database refused, not
// reached or left out names the file and why; one read without its log says so beside
// "none among what was read". The status, the search state and the panel agree.
TEST_F(ToolboxScreensViewTests, ThePermissionsPanelSaysHowTheReadingEnded) {
    const std::string database = "/Users/anna/Library/Application Support/com.apple.TCC/TCC.db";
    // Builds the unread database file. When needed is above zero, the next field is 100 MiB, as in
    // the no-room case, which needs 300 MiB.
    const auto unread = [&](BrowserReadProblem problem, bool withoutLog = false, std::int64_t needed = 0) {
        return BrowserUnreadFile{database, problem, withoutLog, needed, needed > 0 ? 100 * 1024 * 1024 : 0};
    };
    struct Case {
        const char* name;
        AppPermissionReading reading;
        StatusOutcome outcome;
        const char* title;
        std::string detailHolds;  // the panel's detail holds this (and, not read or partly, is the status)
    };
    // Each reading lists no permissions. Its third field is the absent flag, which is checked
    // against the model, and the last field names the database file that was not read, if any.
    const Case cases[] = {
        {"no database there", {{}, false, true, std::nullopt}, StatusOutcome::done, "Nessuna autorizzazione registrata",
         "Non c’è un database dei permessi: nessuna autorizzazione è stata registrata."},
        {"refused by the system", {{}, false, false, unread(BrowserReadProblem::denied)}, StatusOutcome::refused,
         "Autorizzazioni non leggibili", "TCC.db: non letto, perché il sistema non ne consente la lettura."},
        {"a link loop", {{}, false, false, unread(BrowserReadProblem::refused)}, StatusOutcome::refused,
         "Autorizzazioni non leggibili", "TCC.db: non letto, perché non è un file ordinario del suo proprietario."},
        {"no room for its copy", {{}, false, false, unread(BrowserReadProblem::noRoom, false, 300 * 1024 * 1024)},
         StatusOutcome::failed, "Autorizzazioni non leggibili",
         "TCC.db: non letto, perché il disco della cartella temporanea non ha spazio per copiarlo (liberi"},
        {"read without its log", {{}, true, false, unread(BrowserReadProblem::limit, true)}, StatusOutcome::partial,
         "Nessuna autorizzazione tra quanto letto",
         "TCC.db: letto senza le ultime modifiche, perché supera quanto una lettura può copiare."},
        {"read whole", {{}, true, false, std::nullopt}, StatusOutcome::done, "Nessuna autorizzazione registrata",
         "non ha registrato autorizzazioni per le applicazioni installate."},
    };
    ToolboxView view(model());
    view.resize(1240, 790);
    view.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permissions = c.reading;
        view.run(ToolKind::appPermissions);
        harness.waitIdle();
        view.refreshNow();
        // The status outcome and the tool's search outcome must both match the case.
        EXPECT_EQ(model().statusOutcome(), c.outcome);
        EXPECT_EQ(model().toolSearch().outcome, c.outcome);
        EXPECT_EQ(model().appPermissionDatabaseAbsent(), c.reading.absent);
        PermissionsPanel* panel = view.permissionsPanel();
        ASSERT_TRUE(panel->showsEmptyState());
        EXPECT_EQ(panel->emptyTitle()->text().toStdString(), c.title);
        const std::string detail = panel->emptyDetail()->text().toStdString();
        EXPECT_NE(detail.find(c.detailHolds), std::string::npos) << detail;
        // For outcomes that need attention, the panel's detail is exactly the status message and
        // the search's reason.
        if (needsAttention(c.outcome)) {
            EXPECT_EQ(detail, model().statusMessage().value_or(""));
            EXPECT_EQ(model().toolSearch().reason, detail);
        }
        // No case may point the user to the Full Disk Access setting.
        EXPECT_EQ(detail.find("Accesso completo al disco"), std::string::npos) << "no such setting here: " << detail;
    }
}

// ---- Trash tool ----

TEST_F(ToolboxScreensViewTests, TrashToolRowsControlsAndTheConfirmation) {
    ToolboxView view(model());
    view.resize(1240, 790);
    view.show();
    QTest::mouseClick(view.card(ToolKind::trash), Qt::LeftButton);
    ASSERT_EQ(view.shownDetail(), ToolboxDetail::trashTool);
    TrashToolView* trash = view.trashTool();
    ASSERT_NE(trash, nullptr);
    // The placeholder shows while the fake reading is still pending, before the harness has run
    // it.
    EXPECT_TRUE(trash->showsReadingPlaceholder());
    grab(view, "trash-reading.png");
    harness.waitIdle();
    trash->refreshNow();
    ASSERT_FALSE(trash->showsReadingPlaceholder());
    // The trash tool's controls are found by their automation ids.
    for (const char* name : {"trash-rescan", "trash-select-all", "trash-empty-selection"}) {
        EXPECT_NE(trash->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    RowListView* list = trash->list();
    // Rows are found by "trash-entry:" followed by the entry's id; the home source has its own
    // "trash-source:" row.
    const int file = list->rowOf(QStringLiteral("trash-entry:e1"));
    const int folder = list->rowOf(QStringLiteral("trash-entry:e2"));
    const int locked = list->rowOf(QStringLiteral("trash-entry:e3"));
    ASSERT_GE(file, 0);
    ASSERT_GE(folder, 0);
    ASSERT_GE(locked, 0);
    EXPECT_GE(list->rowOf(QStringLiteral("trash-source:home")), 0);
    EXPECT_EQ(list->listModel()->data(list->listModel()->index(file), Qt::AccessibleTextRole).toString(),
              QStringLiteral("Seleziona elemento del Cestino · Relazione.PDF"));
    EXPECT_TRUE(list->pointFor(locked, TrashToolView::entryToggle).isNull());  // a locked entry cannot be ticked
    EXPECT_FALSE(trash->deleteButton()->isEnabled());
    // Clicks the toggles of e1 and e2; e3 has none.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->pointFor(file, TrashToolView::entryToggle));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->pointFor(folder, TrashToolView::entryToggle));
    EXPECT_EQ(model().selectedTrashIDs(), (std::set<std::string>{"e1", "e2"}));
    trash->refreshNow();
    EXPECT_EQ(trash->selectedCountText(), QStringLiteral("2 elementi selezionati"));
    ASSERT_TRUE(trash->deleteButton()->isEnabled());
    grab(view, "trash-report.png");

    // The confirmation shows the snapshot and hands it over unchanged.
    QTest::mouseClick(trash->deleteButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations.presented.size(), 1U);
    const AlertRequest& request = confirmations.presented.back().request;
    EXPECT_EQ(request.title, "Eliminare definitivamente gli elementi del Cestino selezionati?");
    // e1 and e2 take 4'000 + 3'000 = 7'000 bytes, and the message names the home source.
    EXPECT_TRUE(request.message.starts_with("2 elementi selezionati, " + ByteText::format(7'000) + " allocati.\nCestini: Macintosh HD"));
    EXPECT_EQ(request.buttons.at(0).title, "Elimina definitivamente");
    // The open dialog holds the selection snapshot that is handed to the emptying.
    ASSERT_TRUE(trash->viewState().pendingSelection.has_value());
    confirmations.answer(0);
    harness.waitIdle();
    trash->refreshNow();
    // The fake was called once, with exactly e1 and e2.
    EXPECT_EQ(emptied, (std::vector<std::vector<std::string>>{{"e1", "e2"}}));
    EXPECT_FALSE(trash->viewState().pendingSelection.has_value());
    // The receipt: a failed outcome named after its entry, its recovery folder; the list asks
    // for a new reading.
    EXPECT_EQ(trash->rows().front().kind, TrashRowKind::rescanNotice);
    // Emptied entries leave the list, and the cleared selection turns the delete button off.
    EXPECT_EQ(list->rowOf(QStringLiteral("trash-entry:e1")), -1);
    EXPECT_FALSE(trash->deleteButton()->isEnabled());
    bool failureShown = false;
    for (int row = 0; row < list->listModel()->rowCount(); ++row) {
        if (trash->rows()[static_cast<std::size_t>(row)].kind == TrashRowKind::recoveryPath) {
            // The recovery row copies the folder that the fake reported for e2.
            EXPECT_EQ(list->source()->copyText(row), QStringLiteral("/Users/me/.Trash/.corvane-trash-recovery-1"));
        }
        // e2's outcome is shown as a failure row in the receipt.
        failureShown = failureShown || trash->rows()[static_cast<std::size_t>(row)].kind == TrashRowKind::receiptFailure;
    }
    EXPECT_TRUE(failureShown);
    grab(view, "trash-receipt.png");
}

TEST_F(ToolboxScreensViewTests, ANewReadingDropsAnOpenConfirmationAndResetsThePages) {
    // 603 entries in all, more than two pages.
    report = demoReport(600);
    ToolboxView view(model());
    view.resize(1240, 790);
    view.show();
    view.run(ToolKind::trash);
    harness.waitIdle();
    TrashToolView* trash = view.trashTool();
    trash->refreshNow();
    RowListView* list = trash->list();
    auto entries = [trash] {
        return std::count_if(trash->rows().begin(), trash->rows().end(), [](const TrashRow& row) { return row.kind == TrashRowKind::entry; });
    };
    // The first page shows 250 entries, and each "more entries" row adds another 250.
    EXPECT_EQ(entries(), 250);
    int more = -1;
    for (int row = 0; row < list->listModel()->rowCount(); ++row) {
        if (trash->rows()[static_cast<std::size_t>(row)].kind == TrashRowKind::moreEntries) more = row;
    }
    ASSERT_GE(more, 0);
    list->activate(more, TrashToolView::moreEntries);
    EXPECT_EQ(entries(), 500);

    // Selects everything, then opens the confirmation without a click.
    model().selectAllTrashEntries();
    trash->requestDeletion();
    ASSERT_TRUE(trash->viewState().confirmEmpty);
    trash->rescan();  // renews the revision while idle, then reads
    EXPECT_FALSE(trash->viewState().confirmEmpty);
    EXPECT_FALSE(trash->viewState().pendingSelection.has_value());
    harness.waitIdle();
    trash->refreshNow();
    // The new reading starts again from the first page.
    EXPECT_EQ(entries(), 250);
    // Answering the dialog opened before the new reading empties nothing, since its selection was
    // dropped.
    confirmations.answer(0);  // the old dialog: nothing left to confirm
    harness.waitIdle();
    EXPECT_TRUE(emptied.empty());
}

// ---- iCloud ----

CloudItem cloudRow(std::string path, std::int64_t local, bool eligible = true) {
    CloudItem item = corvane::testing::evictableCloudItem(std::move(path), local);
    if (!eligible) item.availability = CloudAvailability::onlineOnly;
    return item;
}

TEST_F(ToolboxScreensViewTests, CloudScreenThatListsNothingSaysItWasMeasured) {
    // A measurement that lists nothing never falls back to the introduction: it says nothing was
    // found, or nothing among what was read when part of the folder was not. One that stopped or
    // failed says so, and why, even after an earlier one that listed nothing: never the all-clear.
    struct Case {
        const char* name;
        bool complete;
        std::function<void()> fails;
        CloudContent content;
        const char* title;
        bool partialNote;
    };
    const Case cases[] = {
        {"complete", true, {}, CloudContent::nothingListed, "Nessuna copia locale da liberare", false},
        {"partial", false, {}, CloudContent::nothingListed, "Nessuna copia locale tra le posizioni lette", true},
        {"failed", true, [] { throw Error::posix(EIO); }, CloudContent::notMeasured, "Misurazione non riuscita", false},
        {"stopped", true, [] { throw CancellationError(); }, CloudContent::notMeasured, "Misurazione interrotta", false},
    };
    CloudCleanupView::Environment environment;
    // The chooser always returns /icloud, so every measurement reads the fake's cloud result.
    environment.chooseFolder = [](QWidget*) { return std::optional<std::string>("/icloud"); };
    {
        CloudCleanupView unmeasured(model(), environment);
        unmeasured.refreshNow();
        // A view on a model that has measured nothing yet shows the introduction.
        EXPECT_EQ(unmeasured.shownContent(), CloudContent::intro) << "nothing measured yet";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.items = {};
        cloud.isComplete = c.complete;
        // A new view for each case but the same model, so each case follows the previous
        // measurements.
        CloudCleanupView view(model(), environment);
        view.resize(1240, 790);
        view.show();
        // An earlier measurement that listed nothing, then this one.
        cloudFails = {};
        view.chooseFolderAndScan();
        harness.waitIdle();
        // A failing function throws EIO; a stopping one throws CancellationError, which ends the
        // measurement as stopped.
        cloudFails = c.fails;
        view.chooseFolderAndScan();
        harness.waitIdle();
        view.refreshNow();
        ASSERT_EQ(view.shownContent(), c.content);
        // The card is shown in every case, including failure and stop, so the screen never falls
        // back to the introduction.
        ASSERT_NE(view.nothingListedCard(), nullptr);
        EXPECT_TRUE(view.nothingListedCard()->isVisible());
        EXPECT_EQ(view.nothingListedCard()->shownTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(view.partialNote()->isVisible(), c.partialNote);
        if (std::string(c.name) == "failed") {
            // The failure's detail gives the Italian text for EIO after "Motivo:".
            const std::string reason = AppErrorText::message(Error::posix(EIO), "it");
            EXPECT_NE(view.nothingListedCard()->shownDetail().toStdString().find("Motivo: " + reason), std::string::npos)
                << view.nothingListedCard()->shownDetail().toStdString();
        }
    }
    // Cleared so that the fixture is left with a measurement that does not throw.
    cloudFails = {};
}

TEST_F(ToolboxScreensViewTests, CloudScreenStatesSelectionAndEviction) {
    cloud.items = {cloudRow("/icloud/Presentazione.key", 80'000'000), cloudRow("/icloud/solo online.pdf", 0, false),
                   cloudRow("/icloud/note.txt", 4'000)};
    cloud.isComplete = true;
    cloud.totals.logicalBytes = {80'004'000, 80'004'000, 0, false};
    cloud.totals.localAllocatedBytes = {80'004'000, 80'004'000, 0, false};
    cloud.totals.largeLogicalBytes = {80'000'000, 80'000'000, 0, false};
    CloudCleanupView::Environment environment;
    environment.chooseFolder = [](QWidget*) { return std::optional<std::string>("/icloud"); };
    CloudCleanupView view(model(), environment);
    view.resize(1240, 790);
    view.show();
    EXPECT_EQ(view.shownContent(), CloudContent::intro);
    EXPECT_FALSE(view.titleReadout()->isVisible());
    grab(view, "cloud-intro.png");
    view.chooseFolderAndScan();
    // The working state shows as soon as the scan starts, before the harness runs it.
    EXPECT_EQ(view.shownContent(), CloudContent::working);
    grab(view, "cloud-working.png");
    harness.waitIdle();
    view.refreshNow();
    ASSERT_EQ(view.shownContent(), CloudContent::results);
    EXPECT_TRUE(view.titleReadout()->isVisible());
    EXPECT_FALSE(view.partialNote()->isVisible());
    EXPECT_EQ(view.footerLabel()->text(), QStringLiteral("Nessuna copia locale selezionata"));
    EXPECT_FALSE(view.freeButton()->isEnabled());
    RowListView* list = view.list();
    // The online-only row has no toggle.
    EXPECT_TRUE(list->pointFor(1, CloudCleanupView::toggleTarget).isNull());  // online only: not selectable
    list->activate(0, CloudCleanupView::toggleTarget);
    list->activate(2, CloudCleanupView::toggleTarget);
    view.refreshNow();
    // The rows at 80'000'000 and 4'000 bytes give 80'004'000.
    EXPECT_EQ(view.footerLabel()->text(), QString::fromStdString("2 selezionate · " + ByteText::format(80'004'000)));
    // A row's own toggle adjusts the total; marks set from elsewhere sum it again.
    list->activate(0, CloudCleanupView::toggleTarget);
    EXPECT_EQ(view.footerLabel()->text(), QString::fromStdString("1 selezionata · " + ByteText::format(4'000)));
    // Cloud ids are paths. A selection set on the model shows only after refreshNow.
    model().setSelectedCloudIDs({"/icloud/Presentazione.key"});
    view.refreshNow();
    EXPECT_EQ(view.footerLabel()->text(), QString::fromStdString("1 selezionata · " + ByteText::format(80'000'000)));
    list->activate(2, CloudCleanupView::toggleTarget);
    view.refreshNow();
    EXPECT_EQ(view.footerLabel()->text(), QString::fromStdString("2 selezionate · " + ByteText::format(80'004'000)));
    EXPECT_TRUE(view.freeButton()->isEnabled());
    grab(view, "cloud-results.png");
    view.requestEviction();
    // While the dialog is open the view holds a pending eviction; answering it evicts the
    // selection.
    EXPECT_TRUE(view.pendingEviction());
    EXPECT_EQ(confirmations.presented.back().request.buttons.at(0).title, "Libera spazio locale");
    confirmations.answer(0);
    harness.waitIdle();
    // Both selected copies are evicted, in row order.
    EXPECT_EQ(evicted, (std::vector<std::string>{"/icloud/Presentazione.key", "/icloud/note.txt"}));

    // A partial scan: the note, the caption, lower bounds, and nothing selectable.
    cloud.isComplete = false;
    // With no exact total and a known floor of 4'000, the big figure is shown as at least 4'000.
    cloud.totals.localAllocatedBytes = {std::nullopt, 4'000, 1, false};
    view.chooseFolderAndScan();
    harness.waitIdle();
    view.refreshNow();
    EXPECT_TRUE(view.partialNote()->isVisible());
    EXPECT_EQ(view.bigFigureLabel()->text(), QString::fromStdString("≥ " + ByteText::format(4'000)));
    // In a partial scan no row can be ticked, so the free button stays off.
    EXPECT_TRUE(list->pointFor(0, CloudCleanupView::toggleTarget).isNull());
    EXPECT_FALSE(view.freeButton()->isEnabled());
    grab(view, "cloud-partial.png");
}

// ---- Activity ----

TEST_F(ToolboxScreensViewTests, ActivityLogAndItsClearing) {
    ActivityView view(model());
    view.resize(1240, 790);
    view.show();
    // With an empty log the clear button is hidden and the last-activity figure is a dash.
    EXPECT_FALSE(view.clearButton()->isVisible());
    EXPECT_TRUE(view.showsEmptyTimeline());
    EXPECT_EQ(view.headlineLabel()->text(), QStringLiteral("Nessuna attività"));
    EXPECT_EQ(view.lastActivityLabel()->text(), QStringLiteral("—"));
    grab(view, "activity-empty.png");
    AppModelTesting::recordActivity(model(), "Manutenzione", "Svuota cache DNS", 0, 0);
    AppModelTesting::recordActivity(model(), "Protezione", "Nessun rischio rilevato.", 0, 0);
    // The third argument is summed into the reclaimed total: 1'000'000 + 2'000'000 = 3'000'000.
    // The fourth is not part of that sum.
    AppModelTesting::recordActivity(model(), "Cestino", "3 elementi eliminati definitivamente dal Cestino.", 1'000'000, 0);
    AppModelTesting::recordActivity(model(), "Recupero spazio", "Pulizia completata.", 2'000'000, 50'000'000);
    view.refreshNow();
    EXPECT_TRUE(view.clearButton()->isVisible());
    EXPECT_EQ(view.headlineLabel()->text(), QStringLiteral("4 attività"));
    EXPECT_EQ(view.reclaimedLabel()->text(), QString::fromStdString(ByteText::format(3'000'000)));
    EXPECT_EQ(view.list()->listModel()->rowCount(), 4);
    grab(view, "activity-log.png");
    QTest::mouseClick(view.clearButton(), Qt::LeftButton);
    // The view holds the clear confirmation until it is answered.
    EXPECT_TRUE(view.confirmClear());
    EXPECT_EQ(confirmations.presented.back().request.title, "Cancellare la cronologia locale di Corvane?");
    confirmations.answer(0);
    view.refreshNow();
    EXPECT_FALSE(view.confirmClear());
    EXPECT_TRUE(model().activities().empty());
    EXPECT_TRUE(view.showsEmptyTimeline());
    // Clearing also removes the stored log from the harness's defaults.
    EXPECT_FALSE(harness.defaults->value(AppModel::activityDefaultsKey).has_value());
}

// A row whose detail runs over two lines (a stopped cleanup names the row that stopped it and
// what was left on lines of their own) grows to hold them: in every font family, each line of the
// detail, the title, the dates and the counts beside them are drawn whole inside the row.
TEST_F(ToolboxScreensViewTests, AnActivityRowDrawsItsTwoLineDetailAndItsCountsWhole) {
    // The detail has two lines: the reason the cleanup stopped, then the counts of 1 of 37 removed
    // and 35 not tried.
    const LocalizedText detail =
        LocalizedText::of("Pulizia interrotta: {0}", {LocalizedValue::key("macOS non consente l’accesso a questo elemento.")})
            .thenLine(LocalizedText::of("{0} di {1} elementi rimossi, {2} non tentati.",
                                        {LocalizedValue::count(1), LocalizedValue::count(37), LocalizedValue::count(35)}));
    // The 2'000'000 and 50'000'000 byte figures are shown beside the detail.
    AppModelTesting::recordActivity(model(), "Pulizia", detail, 2'000'000, 50'000'000, StatusOutcome::partial);
    const ActivityRecord& record = model().activities().front();
    const QStringList lines = QString::fromStdString(ActivityPresenter::detailLine(record)).split(QLatin1Char('\n'));
    // The presenter must join the two parts with a single line break.
    ASSERT_EQ(lines.size(), 2);
    const QStringList counts{QString::fromStdString(L10n::tr(ByteText::format(2'000'000))),
                             QString::fromStdString(L10n::tr(ByteText::format(50'000'000)))};
    corvane::testing::forEachFontFamily([&](const std::string&) {
        ActivityView view(model());
        view.resize(1240, 790);
        view.show();
        view.refreshNow();
        // Runs the queued layouts so that the row's height takes the two-line detail into account.
        corvane::testing::runQueuedLayouts();
        corvane::testing::spinLoop();
        RowListView& list = *view.list();
        ASSERT_EQ(list.listModel()->rowCount(), 1);
        const QRectF row = QRectF(list.rowRect(0));
        // Adjacent runs are joined, so that a line drawn in pieces can be compared whole.
        const std::vector<corvane::testing::DrawnText> drawn = corvane::testing::joinedRuns(corvane::testing::drawnTexts(*list.viewport()));
        ASSERT_FALSE(drawn.empty());
        QStringList texts;
        for (const auto& text : drawn) {
            texts.push_back(text.text);
            // Each text must lie within the row, with half a pixel of vertical slack.
            EXPECT_TRUE(row.adjusted(0, -0.5, 0, 0.5).contains(text.rect))
                << text.text.toStdString() << " drawn at y " << text.rect.top() << "–" << text.rect.bottom() << " in a row of "
                << row.top() << "–" << row.bottom();
            // A text drawn under a clip must lie within that clip; otherwise part of it is cut.
            if (text.clip) {
                EXPECT_TRUE(text.clip->adjusted(-0.5, -0.5, 0.5, 0.5).contains(text.rect)) << text.text.toStdString() << " clipped";
            }
        }
        // Each detail line and each count must appear as one drawn text.
        for (const QString& line : lines) EXPECT_TRUE(texts.contains(line)) << line.toStdString() << " not drawn whole";
        for (const QString& count : counts) EXPECT_TRUE(texts.contains(count)) << count.toStdString() << " not drawn";
        // The two lines stand one under the other, neither over the title.
        std::vector<QRectF> lineRects;
        for (const auto& text : drawn) {
            if (lines.contains(text.text)) lineRects.push_back(text.rect);
        }
        ASSERT_EQ(lineRects.size(), 2u);
        // The first line ends no lower than the second begins, with half a pixel of slack.
        EXPECT_LE(lineRects[0].bottom(), lineRects[1].top() + 0.5);
    });
}

// A stored log that could not be read is not an empty one: the screen says it was not read and
// why, and that new activity is recorded from now on; a read log whose entries were partly
// unreadable says how many. A log that was never stored is the one that reads "Nessuna attività".
TEST_F(ToolboxScreensViewTests, AnUnreadActivityLogIsNeverShownAsAnEmptyOne) {
    const corvane::testing::ScopedLanguage italian("it");  // the counts in the catalogue's plural forms
    const std::string good = R"({"id":"7D3B0C5E-1111-4A4A-8B8B-000000000001","date":10.5,"title":"Pulizia",)"
                             R"("detail":"uno","reclaimedBytes":1000})";
    // This entry has no title, which makes it unreadable.
    const std::string noTitle = R"({"id":"7D3B0C5E-1111-4A4A-8B8B-000000000003","date":1.0,"detail":"tre","reclaimedBytes":3})";
    const std::string fromNow = "Le nuove attività vengono registrate da ora.";
    const std::string notShown = "Le voci precedenti non compaiono qui; le nuove attività verranno annotate da ora.";
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        std::string headline;
        std::string subline;
        std::string emptyTitle;  // empty: the list is shown
        std::string emptyText;
        std::string reclaimed;
        std::string last;
    };
    // The cases are: nothing stored; a stored value that is not text; broken JSON; a JSON object
    // instead of a list; a list with one unreadable entry; and one good entry beside two
    // unreadable ones. In the last case the reclaimed total is a lower bound and the list is
    // shown.
    const Case cases[] = {
        {"nothing stored", std::nullopt, "Nessuna attività", "Le prossime operazioni compariranno qui", "Il registro è vuoto",
         "Una scansione o una rimozione completata verrà annotata qui.", ByteText::format(0), "—"},
        {"a value that is no text", nlohmann::json::array(), "Registro non letto",
         "Il registro precedente non è stato letto: il valore salvato non è un testo. " + fromNow,
         "Il registro precedente non è stato letto", notShown, "—", "non letta"},
        {"text that is no JSON", "[{\"broken\":true}", "Registro non letto",
         "Il registro precedente non è stato letto: il testo salvato non è JSON leggibile. " + fromNow,
         "Il registro precedente non è stato letto", notShown, "—", "non letta"},
        {"JSON that is no list", R"({"a":1})", "Registro non letto",
         "Il registro precedente non è stato letto: il testo salvato non è un elenco di voci. " + fromNow,
         "Il registro precedente non è stato letto", notShown, "—", "non letta"},
        {"a list with no readable entry", "[" + noTitle + "]", "Nessuna voce leggibile",
         "1 voce precedente del registro non è stata letta.", "Nessuna voce del registro è stata letta", notShown, "—",
         "non letta"},
        {"a list with two unreadable entries", "[" + good + "," + noTitle + "," + noTitle + "]", "1 attività",
         "2 voci precedenti del registro non sono state lette.", "", "", "≥ " + ByteText::format(1000), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old model is dropped and the stored value is set before the new model is built, so
        // that the new model reads it at start.
        harness.model.reset();
        harness.defaults->remove(AppModel::activityDefaultsKey);
        if (c.stored) harness.defaults->set(AppModel::activityDefaultsKey, *c.stored);
        harness.make(true);
        // Lets the model finish loading before the view reads it.
        harness.waitIdle();
        ActivityView view(model());
        view.resize(1240, 790);
        view.refreshNow();
        EXPECT_EQ(view.headlineLabel()->text().toStdString(), c.headline);
        EXPECT_EQ(view.sublineLabel()->text().toStdString(), c.subline);
        EXPECT_EQ(view.reclaimedLabel()->text().toStdString(), c.reclaimed);
        // The empty timeline shows exactly when the case names an empty title.
        EXPECT_EQ(view.showsEmptyTimeline(), !c.emptyTitle.empty());
        if (c.emptyTitle.empty()) {
            // When the list is shown, the last-activity label shows the front entry's date in the
            // current language.
            EXPECT_EQ(view.lastActivityLabel()->text().toStdString(), L10n::date(model().activities().front().date, L10n::language()));
            continue;
        }
        EXPECT_EQ(view.lastActivityLabel()->text().toStdString(), c.last);
        EXPECT_EQ(view.emptyTitleLabel()->text().toStdString(), c.emptyTitle);
        EXPECT_EQ(view.emptyTextLabel()->text().toStdString(), c.emptyText);
    }
    // A recording after an unread log: the list shows it, and the screen still says that what
    // came before was not read.
    harness.model.reset();
    // A stored text that is not JSON leaves the log unread.
    harness.defaults->set(AppModel::activityDefaultsKey, "not json");
    harness.make(true);
    harness.waitIdle();
    AppModelTesting::recordActivity(model(), "Pulizia", "nuova", 0, 0);
    ActivityView view(model());
    view.refreshNow();
    // The new recording is listed, but the subline still says that the earlier log was not read.
    EXPECT_EQ(view.headlineLabel()->text().toStdString(), "1 attività");
    EXPECT_EQ(view.sublineLabel()->text().toStdString(),
              "Il registro precedente non è stato letto: il testo salvato non è JSON leggibile. " + fromNow);
    // The timeline is not empty, since the new recording is in the list.
    EXPECT_FALSE(view.showsEmptyTimeline());
}

// ---- System Settings panes in another screen ----

TEST_F(ToolboxScreensViewTests, TheCleanupScreensFullDiskAccessButtonSaysWhyItDoesNotOpen) {
    AppModel& m = model();
    const std::vector<CleanupItem> items = {corvane::testing::row("/Users/me/Library/Caches/com.example", 10)};
    AppModelTesting::setCleanupItems(m, items);
    // The cleanup screen gets items and a report, so that its access button is laid out.
    AppModelTesting::setCleanupReport(m, corvane::testing::scanResult(items, 40, 7));
    CleanupView view(m);
    view.resize(1240, 790);
    view.show();
    view.refreshNow();
    auto* access = view.findChild<PlainButton*>(QStringLiteral("accessButton"));
    ASSERT_NE(access, nullptr);
    ASSERT_TRUE(access->isVisibleTo(&view));
    // The fixture's panes have no panel for this desktop, so the button is visible but disabled,
    // and its tooltip ends with the reason.
    EXPECT_FALSE(access->isEnabled());
    EXPECT_TRUE(access->toolTip().endsWith(QString::fromStdString(L10n::tr(SettingsPanes::fullDiskAccessReason))))
        << access->toolTip().toStdString();
}

TEST_F(ToolboxScreensViewTests, TheStartupScreensSettingsButtonsOpenTheDesktopsPanelOrSayWhyNot) {
    {
        // Both settings buttons are disabled, and their tooltip gives the reason there is no
        // panel.
        PerformanceView view(model());  // no panel on this desktop (the fixture's panes)
        view.resize(1240, 790);
        view.refreshNow();
        for (PlainButton* button : {view.promptSettingsButton(), view.footerSettingsButton()}) {
            EXPECT_FALSE(button->isEnabled());
            EXPECT_EQ(button->toolTip().toStdString(), L10n::tr(SettingsPanes::noPanelReason));
        }
    }
    std::vector<std::vector<std::string>> started;
    // The named desktop resolves every program under /usr/bin. Its launcher records the program
    // and its arguments and reports success, so nothing is really started.
    harness.configure = [&started](AppModel::Dependencies& dependencies) {
        dependencies.settingsPanes = SettingsPanes::forDesktop(
            "KDE", [](const std::string& name) -> std::optional<std::string> { return "/usr/bin/" + name; },
            [&started](const std::string& program, const std::vector<std::string>& arguments) {
                started.push_back({program});
                started.back().insert(started.back().end(), arguments.begin(), arguments.end());
                return true;
            });
    };
    // Resetting makes the next model() build with the new panes.
    harness.model.reset();
    PerformanceView view(model());
    view.resize(1240, 790);
    view.refreshNow();
    ASSERT_TRUE(view.promptSettingsButton()->isEnabled());
    view.promptSettingsButton()->click();
    ASSERT_EQ(started.size(), 1U);
    // One click launches one program: systemsettings, given kcm_autostart as its argument.
    EXPECT_EQ(started.front(), (std::vector<std::string>{"/usr/bin/systemsettings", "kcm_autostart"}));
}

}  // namespace
}  // namespace corvane::ui
