// Quitting from the memory sheet's list, on real processes listed as the snapshot lists them
// (a ps line identified from the process): on this host the display server's row offers nothing
// and a click where its "Esci" would stand signals nothing; a tool of the user asks first; an
// application an installed desktop entry starts quits in one click, and when it ignores the
// request its row offers the forced quit, behind a question.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTest>
#include <QWindow>

#include "DeviceStatusScreen/SheetProcesses.h"
#include "Support/DesktopApplicationsFixture.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Support/Screenshots.h"
#include "Support/RecordingConfirmationPresenter.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace processListQuitTests {

using corvane::testing::MemorySheetRig;
using corvane::testing::ModelHarness;
using corvane::testing::Napper;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

// Clicks `aim` (a point of the list's rows) through the sheet's window, scrolled into sight.
void clickRows(DeviceMetricDetailView& sheet, ProcessUsageList& list, QPoint aim) {
    QWidget* rows = list.rows()->viewport();
    auto* scroll = sheet.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const QPoint inContent = rows->mapTo(scroll->widget(), aim);
    scroll->ensureVisible(inContent.x(), inContent.y(), 10, ProcessUsageList::kRowHeight);
    spinLoop();
    ASSERT_NE(sheet.windowHandle(), nullptr);
    const QPoint inWindow = rows->mapTo(&sheet, aim);
    QTest::mouseMove(sheet.windowHandle(), inWindow);
    QTest::mouseClick(sheet.windowHandle(), Qt::LeftButton, {}, inWindow);
    spinLoop();
}

TEST(ProcessListQuit, TheDisplayServersRowOffersNoQuitAndAClickThereSignalsNothing) {
    corvane::testing::RecordingConfirmationPresenter presenter;
    corvane::testing::DesktopApplicationsFixture entries;
    // SIGTERM blocked: a request to quit would stay pending where the test can see it.
    Napper server(true, std::nullopt, "Xorg");
    Napper tool(true, "/usr/bin/sleep");
    Napper application(false);
    entries.addApplication("napper", application.path() + " %U");
    const auto serverRow = server.listedRow();
    const auto toolRow = tool.listedRow();
    const auto applicationRow = application.listedRow();
    ASSERT_TRUE(serverRow && toolRow && applicationRow);
    EXPECT_EQ(serverRow->ownedByCurrentUser, std::optional<bool>(true)) << "the user's own display server";
    EXPECT_EQ(serverRow->quitOffer(), DeviceProcessQuitOffer::none);
    EXPECT_EQ(toolRow->quitOffer(), DeviceProcessQuitOffer::afterQuestion);
    EXPECT_EQ(applicationRow->quitOffer(), DeviceProcessQuitOffer::oneClick);

    // The signals the model sends.
    std::vector<int> signalled;
    MemorySheetRig rig({*serverRow, *toolRow, *applicationRow}, [&](ModelHarness& harness) {
        harness.device.signal = [&signalled](const ProcessHandle& handle, int signal) {
            signalled.push_back(signal);
            return handle.send(signal);
        };
    });
    ASSERT_TRUE(rig.made);
    AppModel& model = *rig.harness.model;
    ProcessUsageList* list = rig.open();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->content().processes.at(0).processIdentifier, server.pid());
    EXPECT_TRUE(list->quitButtonRect(0).isEmpty());
    EXPECT_TRUE(list->forceQuitButtonRect(0).isEmpty());
    const QRect applicationQuit = list->quitButtonRect(2);
    ASSERT_FALSE(applicationQuit.isEmpty()) << "the application's row has its \"Esci\"";
    EXPECT_EQ(ProcessRowActions::of(list->content().processes.at(1), list->content(), "it").quitTitle, "Esci…");

    // Where "Esci" stands on the application's row, two rows up: the display server's row.
    clickRows(*rig.sheet, *list, applicationQuit.center() - QPoint(0, 2 * ProcessUsageList::kRowHeight));
    list->pressQuit(0);
    spinLoop();
    EXPECT_TRUE(presenter.presented.empty());
    EXPECT_TRUE(model.quittingProcessIDs().empty());
    EXPECT_EQ(model.processQuitMessage(), std::nullopt);
    // The model's own guard, should a row reach it.
    model.quitProcess(*serverRow);
    ASSERT_TRUE(waitUntil([&] { return model.processQuitMessage().has_value(); }));
    EXPECT_EQ(model.processQuitMessage(), std::optional<std::string>("Xorg è un processo di sistema: Corvane non può farlo uscire."));

    // The tool asks first; "Annulla" leaves it alone.
    clickRows(*rig.sheet, *list, list->quitButtonRect(1).center());
    ASSERT_EQ(presenter.presented.size(), 1u);
    EXPECT_EQ(presenter.presented[0].request.title, "Uscire da sleep?");
    presenter.answer(1);
    spinLoop();
    EXPECT_TRUE(model.quittingProcessIDs().empty());

    EXPECT_TRUE(signalled.empty()) << "nothing was signalled";
    EXPECT_TRUE(server.running() && tool.running() && application.running());
    EXPECT_FALSE(server.hasPendingTerminate());
    EXPECT_FALSE(tool.hasPendingTerminate());
    rig.sheet->reject();
}

TEST(ProcessListQuit, AQuitTheProcessIgnoresOffersTheForcedQuitBehindItsConfirmation) {
    corvane::testing::RecordingConfirmationPresenter presenter;
    corvane::testing::DesktopApplicationsFixture entries;
    Napper napper(true);
    entries.addApplication("napper", napper.path());
    const auto row = napper.listedRow();
    ASSERT_TRUE(row && row->quitOffer() == DeviceProcessQuitOffer::oneClick && row->startTime);
    // The model's own pauses: the ignored quit is answered after its 3 s, and the forced quit
    // finds the process gone while it waits.
    MemorySheetRig rig({*row});
    ASSERT_TRUE(rig.made);
    AppModel& model = *rig.harness.model;
    ProcessUsageList* list = rig.open();
    ASSERT_NE(list, nullptr);
    DeviceMetricDetailView& sheet = *rig.sheet;
    ASSERT_EQ(list->content().processes.front().processIdentifier, napper.pid());
    EXPECT_TRUE(list->forceQuitButtonRect(0).isEmpty()) << "no forced quit before a quit was refused";

    clickRows(sheet, *list, list->quitButtonRect(0).center());
    EXPECT_TRUE(presenter.presented.empty()) << "an application quits in one click";
    const std::string stillOpen = "napper è ancora aperta. Salva il lavoro e riprova.";
    ASSERT_TRUE(waitUntil([&] { return model.processQuitMessage() == std::optional<std::string>(stillOpen); }));
    ASSERT_TRUE(waitUntil([&] { return model.quittingProcessIDs().empty(); }));
    sheet.refreshNow();
    spinLoop();
    EXPECT_TRUE(list->quitIgnored(0));
    EXPECT_FALSE(list->quitIgnored(1));
    EXPECT_TRUE(list->forceQuitButtonRect(1).isEmpty()) << "only on the row whose quit was ignored";
    const QRect force = list->forceQuitButtonRect(0);
    ASSERT_FALSE(force.isEmpty());
    const ProcessRowActions actions =
        ProcessRowActions::of(list->content().processes.front(), list->content(), "it", false, true);
    EXPECT_EQ(actions.forceQuitTitle, "Forza uscita");
    EXPECT_EQ(actions.forceQuitAccessibleName, "Forza uscita di napper");
    // The button and its title, drawn whole beside "Esci" in the row, under every family.
    QWidget* rows = list->rows()->viewport();
    corvane::testing::forEachFontFamily([&](const std::string&) {
        const QRect button = list->forceQuitButtonRect(0);
        const QRect quit = list->quitButtonRect(0);
        EXPECT_FALSE(button.intersects(quit));
        EXPECT_TRUE(QRect(0, 0, rows->width(), ProcessUsageList::kRowHeight).contains(button));
        bool drawn = false;
        for (const auto& line : corvane::testing::joinedRuns(corvane::testing::drawnTexts(*rows))) {
            if (line.text != QStringLiteral("Forza uscita")) continue;
            drawn = true;
            EXPECT_TRUE(QRectF(button).adjusted(-1, -1, 1, 1).contains(line.rect)) << "the title lies in its button";
        }
        EXPECT_TRUE(drawn) << "the whole title is drawn";
    });
    sheet.grab().save(corvane::testing::screenshotPath(QStringLiteral("device-memory-sheet-force-after-ignored.png")));

    // It asks first; "Annulla" leaves the process alone.
    clickRows(sheet, *list, force.center());
    ASSERT_EQ(presenter.presented.size(), 1u);
    EXPECT_EQ(presenter.presented[0].request.title, "Forzare l’uscita?");
    EXPECT_EQ(presenter.presented[0].request.buttons.at(1).title, "Annulla");
    presenter.answer(1);
    spinLoop();
    EXPECT_TRUE(napper.running());
    EXPECT_TRUE(model.quittingProcessIDs().empty());

    clickRows(sheet, *list, list->forceQuitButtonRect(0).center());
    ASSERT_EQ(presenter.presented.size(), 2u);
    presenter.answer(0);
    ASSERT_TRUE(waitUntil([&] { return model.processQuitMessage() == std::optional<std::string>("Uscita da napper completata."); }));
    const int status = napper.reap();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    sheet.reject();
}

// The row offers the forced quit by the outcome the model reported for the quit pressed there,
// never by the words of its note: still-open words with another outcome offer nothing, and a
// still-open outcome in any words (another language, a renamed catalogue entry) offers it.
TEST(ProcessListQuit, TheForcedQuitFollowsTheReportedOutcomeNotTheWords) {
    struct Case {
        ProcessQuitOutcome outcome;
        std::string text;
        bool offered;
    };
    const std::vector<Case> cases{
        {ProcessQuitOutcome::stillOpen, "Editor è ancora aperta. Salva il lavoro e riprova.", true},
        {ProcessQuitOutcome::stillOpen, "Editor is still open. Save your work and try again.", true},
        {ProcessQuitOutcome::stillOpen, "", true},
        {ProcessQuitOutcome::refused, "Editor è ancora aperta. Salva il lavoro e riprova.", false},
        {ProcessQuitOutcome::closed, "Editor è ancora aperta. Salva il lavoro e riprova.", false},
        {ProcessQuitOutcome::gone, "Il processo è già terminato o non è più disponibile.", false},
        {ProcessQuitOutcome::quitting, "Uscita da Editor…", false},
    };
    DeviceProcessUsage editor;
    editor.processIdentifier = 4242;
    editor.name = "Editor";
    editor.startTime = 7;
    editor.ownedByCurrentUser = true;
    editor.role = DeviceProcessRole::application;
    DeviceProcessUsage other = editor;
    other.processIdentifier = 4243;
    other.name = "Other";
    ASSERT_EQ(editor.quitOffer(), DeviceProcessQuitOffer::oneClick);
    for (const Case& c : cases) {
        ProcessUsageList list;
        list.resize(640, 400);
        list.show();
        std::vector<std::int32_t> quits;
        list.setHandlers([&](const DeviceProcessUsage& p) { quits.push_back(p.processIdentifier); }, {});
        ProcessListContent content;
        content.title = "App";
        content.processes = {editor, other};
        content.values = {"1 GB", "2 GB"};
        content.offersForceQuitAfterIgnoredQuit = true;
        list.setContent(content);
        spinLoop();
        ASSERT_TRUE(list.forceQuitButtonRect(0).isEmpty());
        list.pressQuit(0);
        ASSERT_EQ(quits, std::vector<std::int32_t>{4242});
        content.quitMessage = ProcessQuitNote{c.text, c.outcome};
        list.setContent(content);
        spinLoop();
        EXPECT_EQ(list.rowNote(0), std::optional<std::string>(c.text)) << c.text;
        EXPECT_EQ(list.quitIgnored(0), c.offered) << c.text;
        EXPECT_EQ(!list.forceQuitButtonRect(0).isEmpty(), c.offered) << c.text;
        EXPECT_FALSE(list.quitIgnored(1)) << "only the row pressed";
        EXPECT_TRUE(list.forceQuitButtonRect(1).isEmpty());
    }
}

}  // namespace processListQuitTests
}  // namespace
}  // namespace corvane::ui
