// The sheets' blocks as tables and on a fake clock: the fan panel's presenter (its seven cases and
// the fans left manual by a failed return to Auto), the process rows' actions, the pulse's
// geometry and its frame timer, the traffic panel's states, pages and filter, and its icon cache.
// The tests run on the host, so a text about the system speaks of it, not of macOS.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWindow>

#include "Corvane/Platform/ProcessHandle.h"
#include "Corvane/UI/DeviceStatus/DeviceDetailSectionView.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "DeviceStatusScreen/DeviceSnapshots.h"
#include "DeviceStatusScreen/SheetProcesses.h"
#include "Support/TempDir.h"
#include "TemperatureSensors/TemperatureSensors.h"

#include "Corvane/UI/DeviceStatus/Blocks/DeviceFanControls.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceHealthPulse.h"
#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficView.h"
#include "Corvane/UI/DeviceStatus/Blocks/ProcessUsageList.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Support/ModelHarness.h"
#include "Support/RecordingConfirmationPresenter.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace deviceSheetBlocksTests {

using corvane::testing::ModelHarness;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;
using State = PrivilegedHelperController::State;
using corvane::testing::MemorySheetRig;
using corvane::testing::Napper;

// ---- Fan controls ----

DeviceFanStatus fans(bool supportsControl, std::vector<std::optional<std::int32_t>> modes) {
    // Builds a fan status with one reading per entry of modes, ids counting up from 0 and the same
    // three RPM figures on every reading; only the mode differs. For example {0, 1} gives two
    // readings, ids 0 and 1, the second in mode 1, and an empty vector gives a status with no
    // readings at all.
    DeviceFanStatus status;
    status.supportsControl = supportsControl;
    std::int32_t id = 0;
    for (const auto& mode : modes) status.readings.push_back({id++, 1800, 1200, 6000, mode});
    return status;
}

// "A·F·M" with a capital for a selected mode, lower case for an enabled one and "-" for a
// disabled one; the row shows nothing when hidden.
std::string modeRow(const FanControlsPresenter::Presentation& p) {
    // A hidden row and a row with no modes both give "", so a case expecting "" cannot tell them
    // apart.
    if (!p.showsModeRow) return "";
    std::string out;
    for (const auto& mode : p.modes) {
        if (!out.empty()) out += "·";
        // Any mode that is neither automatic nor cool is written as 'm'.
        const char letter = mode.mode == DeviceFanMode::automatic ? 'a' : mode.mode == DeviceFanMode::cool ? 'f' : 'm';
        // Subtracting 32 turns the ASCII lower-case letter into its capital, 'a' (97) into 'A'
        // (65). Selected wins over enabled, so a selected mode is a capital whether or not it is
        // enabled.
        out += mode.selected ? static_cast<char>(letter - 32) : mode.enabled ? letter : '-';
    }
    return out;
}

// Each case builds an Input, presents it in Italian and compares four things: the mode row, the
// helper button's title and state, the status text and the status outcome.
TEST(FanControlsPresenter, ModesHelperAndStatusByCase) {
    struct Case {
        const char* name;
        FanControlsPresenter::Input input;
        std::string modes;
        std::string helper;  // "title" or "title (disabled)", "" for none
        std::string status;
        std::optional<StatusOutcome> outcome;  // the model's message and what it reports
    };
    using Input = FanControlsPresenter::Input;
    // Only four fields are filled here. Every other field keeps the Input's default, and the
    // blocks below change those fields one by one.
    const auto input = [](DeviceFanStatus f, DeviceFanMode active, bool helper, State state) {
        Input in;
        in.fans = std::move(f);
        in.activeFanMode = active;
        in.hasCurrentPrivilegedHelper = helper;
        in.helperState = state;
        return in;
    };
    const std::string ready = "Fresco e Max aumentano la ventilazione. Auto restituisce il controllo al sistema.";
    const std::string authorise = "Per regolare le ventole, autorizza l’helper amministrativo di Corvane.";
    std::vector<Case> cases;
    // Two fans in mode 0 with a current, enabled helper: Auto is selected, Fresco and Max are
    // pressable, there is no helper button, and the status is the ready text.
    cases.push_back({"controllable, helper current", input(fans(true, {0, 0}), DeviceFanMode::automatic, true, State::enabled),
                     "A·f·m", "", ready});
    // Fans that cannot be controlled, with the mode automatic: the row is hidden and the status
    // only says that RPM can be read.
    cases.push_back({"cannot be controlled, automatic",
                     input(fans(false, {0}), DeviceFanMode::automatic, true, State::enabled), "", "",
                     "Su questo computer puoi leggere gli RPM. La regolazione manuale non è disponibile."});
    // The same fans with cool active: the row is shown, with cool selected, Auto enabled and Max
    // disabled.
    cases.push_back({"cannot be controlled while cool is active",
                     input(fans(false, {1}), DeviceFanMode::cool, true, State::enabled), "a·F·-", "",
                     "Su questo computer puoi leggere gli RPM. La regolazione manuale non è disponibile."});
    // Without a current helper only the selected Auto is shown as available. Awaiting approval,
    // the helper button points to the system settings.
    cases.push_back({"awaiting approval", input(fans(true, {0}), DeviceFanMode::automatic, false, State::requiresApproval),
                     "A·-·-", "Apri Impostazioni di Sistema", authorise});
    // In a build where the helper is unavailable, the helper button disappears and the status
    // names the build instead.
    cases.push_back({"unavailable in this build", input(fans(true, {0}), DeviceFanMode::automatic, false, State::unavailable),
                     "A·-·-", "", "Per regolare le ventole serve una build firmata di Corvane."});
    // An unregistered helper gets an enable button and the same text asking for authorisation.
    cases.push_back({"not registered", input(fans(true, {0}), DeviceFanMode::automatic, false, State::notRegistered),
                     "A·-·-", "Attiva helper", authorise});
    {
        // The helper is enabled but needs an update, so the button offers to update it.
        Input outdated = input(fans(true, {0}), DeviceFanMode::automatic, false, State::enabled);
        outdated.helperNeedsUpdate = true;
        cases.push_back({"outdated", outdated, "A·-·-", "Aggiorna helper", authorise});
        // isWorking is reset before helperIsChanging is set, so each of the two cases checks that
        // one flag alone disables the button.
        outdated.isWorking = true;
        cases.push_back({"outdated while working", outdated, "A·-·-", "Aggiorna helper (disabled)", authorise});
        outdated.isWorking = false;
        outdated.helperIsChanging = true;
        cases.push_back({"outdated while changing", outdated, "A·-·-", "Aggiorna helper (disabled)", authorise});
    }
    {
        // Another program holds a fan while this one's mode is automatic, and no helper here.
        Input external = input(fans(true, {0, 1}), DeviceFanMode::automatic, false, State::enabled);
        // One fan reads mode 1 while the model says automatic and no current helper exists. No
        // mode is selected and every mode is disabled.
        cases.push_back({"held by another program", external, "-·-·-", "", "Le ventole sono già in modalità manuale."});
        // A failed return to Auto: the model sets automatic but the fans still read 1. With the
        // helper current, Auto stays pressable so the model can send it again.
        external.hasCurrentPrivilegedHelper = true;
        // The same fans with a current helper and a refused message from the model: Auto becomes
        // pressable again but is not selected, and the model's message and outcome replace the
        // status text.
        external.fanControlMessage =
            StatusMessage{"Non è stato possibile applicare la modalità delle ventole.", StatusOutcome::refused};
        cases.push_back({"fans left manual by a failed Auto", external, "a·-·-", "",
                         "Non è stato possibile applicare la modalità delle ventole.", StatusOutcome::refused});
    }
    {
        // While a mode is being applied, the status says so, and Fresco and Max stay disabled even
        // though the helper is current.
        Input applying = input(fans(true, {0}), DeviceFanMode::automatic, true, State::enabled);
        applying.isApplyingFanMode = true;
        cases.push_back({"applying", applying, "A·-·-", "", "Imposto la modalità delle ventole…"});
        // Both fans read 1 and the model's mode is maximum: Max is selected and the other two stay
        // pressable. The model's message replaces the status, with its failed outcome.
        Input message = input(fans(true, {1, 1}), DeviceFanMode::maximum, true, State::enabled);
        message.fanControlMessage = StatusMessage{"La regolazione manuale delle ventole è terminata.", StatusOutcome::failed};
        cases.push_back({"a model message", message, "a·f·M", "", "La regolazione manuale delle ventole è terminata.",
                         StatusOutcome::failed});
    }
    // SCOPED_TRACE labels every failure with the case's name, since all the cases share one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = FanControlsPresenter::present(c.input, "it");
        EXPECT_EQ(modeRow(p), c.modes);
        std::string helper;
        // The button is folded into a single string, its title plus " (disabled)" when it is not
        // enabled, so one comparison covers both.
        if (p.helperButton) helper = p.helperButton->title + (p.helperButton->enabled ? "" : " (disabled)");
        EXPECT_EQ(helper, c.helper);
        EXPECT_EQ(p.status, c.status);
        // Cases built without an outcome expect nullopt, which means no model message reached the
        // presentation.
        EXPECT_EQ(p.statusOutcome, c.outcome);
    }
    // The approval button opens the settings; the others ask first.
    auto approval = FanControlsPresenter::present(input(fans(true, {0}), DeviceFanMode::automatic, false,
                                                        State::requiresApproval), "it");
    // Only the approval state's button opens the login items directly. The other buttons go
    // through a confirmation, as the panel test shows.
    EXPECT_EQ(approval.helperButton->action, FanControlsPresenter::HelperAction::openLoginItems);
    // The same input in the "en" locale gives the English title, so titles come from the locale
    // passed in.
    EXPECT_EQ(FanControlsPresenter::present(input(fans(true, {0}), DeviceFanMode::automatic, false, State::notRegistered), "en")
                  .helperButton->title,
              "Enable Helper");
}

// The panel reads the model that the harness makes. Each refreshNow recomputes the presentation,
// so the widget checks that follow it see the model as it stands at that moment.
TEST(FanControlsPanel, FollowsTheModelAndTheHelperButtonAsksBeforeEnabling) {
    ModelHarness harness;  // its helper is not registered
    AppModel& model = harness.make();
    // The panel's confirmation requests are recorded in this presenter's presented list and
    // answered by index through answer().
    corvane::testing::RecordingConfirmationPresenter presenter;
    DeviceFanControls panel(model, fans(true, {0, 0}));
    panel.resize(520, 180);
    panel.show();
    panel.refreshNow();
    // The helper is unregistered, so Fresco is disabled while the first mode, Auto, is selected.
    EXPECT_FALSE(panel.modeButton(DeviceFanMode::cool)->isEnabled());
    EXPECT_EQ(panel.presentation().modes[0].selected, true);
    ASSERT_TRUE(panel.helperButton()->isVisible());
    EXPECT_EQ(panel.helperButton()->text(), QStringLiteral("Attiva helper"));
    EXPECT_EQ(panel.statusLabel()->text().toStdString(), "Per regolare le ventole, autorizza l’helper amministrativo di Corvane.");
    // Saves a picture of the panel in this state to the screenshot folder.
    panel.grab().save(corvane::testing::screenshotPath("device-fan-controls.png"));

    // The button asks first; only the confirmation registers the helper.
    panel.helperButton()->click();
    // Clicking presents exactly one question and does not register anything yet. The registration
    // count stays 0 until the answer arrives.
    ASSERT_EQ(presenter.presented.size(), 1u);
    EXPECT_EQ(presenter.presented[0].request.title, "Attivare l’helper amministrativo?");
    EXPECT_TRUE(panel.confirmsHelper());
    EXPECT_EQ(harness.registration->registerCalls(), 0);
    // Answering with index 0 confirms. The panel stops asking, and the registration then happens
    // asynchronously, so the test waits for the count to reach 1.
    presenter.answer(0);
    EXPECT_FALSE(panel.confirmsHelper());
    ASSERT_TRUE(waitUntil([&] { return harness.registration->registerCalls() == 1; }));
    // The model must be idle before the helper state is changed, so that no pending registration
    // work overwrites it.
    harness.waitIdle();
    // Registered and current: the modes open, no helper button.
    harness.setHelper(PrivilegedServiceStatus::enabled, true);
    // With the helper enabled and current, the modes open up and the helper button hides.
    panel.refreshNow();
    EXPECT_TRUE(panel.modeButton(DeviceFanMode::cool)->isEnabled());
    EXPECT_FALSE(panel.helperButton()->isVisible());

    // A fan still manual while the model's mode is automatic: nothing selected, only Auto.
    panel.setFans(fans(true, {0, 1}));
    panel.refreshNow();
    // The presentation flags external control, and Auto alone stays pressable, which matches the
    // "fans left manual by a failed Auto" case above.
    EXPECT_TRUE(panel.presentation().externalControl);
    EXPECT_TRUE(panel.modeButton(DeviceFanMode::automatic)->isEnabled());
    EXPECT_FALSE(panel.modeButton(DeviceFanMode::cool)->isEnabled());
    EXPECT_EQ(panel.statusLabel()->text().toStdString(), "Le ventole sono già in modalità manuale.");
}

// ---- Process rows ----

TEST(ProcessRowActions, ByOwnerQuittingAndForceQuit) {
    // Three rows that differ in their final flag. Only the first has it set, and only that row
    // gets buttons below. The third row has process id 1.
    DeviceProcessUsage mine{4242, "Editor", "/Applications/Editor.app/Contents/MacOS/Editor", 1, 1, {}, {}, 77, true};
    DeviceProcessUsage root{4343, "daemon", "/usr/sbin/daemon", 1, 1, {}, {}, 78, false};
    DeviceProcessUsage init{1, "launchd", "/sbin/launchd", 1, 1, {}, {}, 1, false};
    ProcessListContent list;
    // With forced quits offered, rows that show no buttons still keep the action column.
    list.offersForceQuit = true;

    // For the first row, quit and force quit are both enabled, quit does not ask first, and the
    // force quit button carries a help text and a name that includes the process.
    auto actions = ProcessRowActions::of(mine, list, "it");
    EXPECT_TRUE(actions.showsQuit && actions.quitEnabled && actions.forceQuitEnabled);
    EXPECT_FALSE(actions.quitAsksFirst);
    EXPECT_EQ(actions.quitTitle, "Esci");
    EXPECT_EQ(actions.forceQuitHelp, "Forza uscita…");
    EXPECT_EQ(actions.forceQuitAccessibleName, "Forza uscita di Editor");

    // Once its pid is among the quitting ids, the title changes to "Uscita…" and both actions are
    // disabled until the quit ends.
    list.quittingProcessIDs = {4242};
    actions = ProcessRowActions::of(mine, list, "it");
    EXPECT_EQ(actions.quitTitle, "Uscita…");
    EXPECT_FALSE(actions.quitEnabled || actions.forceQuitEnabled);

    // Neither of the other rows shows a button, but each keeps the column empty, because
    // offersForceQuit is still true.
    for (const auto* process : {&root, &init}) {
        actions = ProcessRowActions::of(*process, list, "it");
        EXPECT_FALSE(actions.showsQuit || actions.showsForceQuit) << process->name;
        EXPECT_TRUE(actions.reservesActionColumn);  // the value column stays aligned
    }
    // Without forced quits and with nothing quitting, no column is reserved, and the English title
    // is plain "Quit".
    list.offersForceQuit = false;
    list.quittingProcessIDs.clear();
    actions = ProcessRowActions::of(mine, list, "en");
    EXPECT_FALSE(actions.showsForceQuit || actions.reservesActionColumn);
    EXPECT_EQ(actions.quitTitle, "Quit");

    // On a host: the session's machinery offers nothing, whoever runs it; a program that is no
    // application asks first, and says so.
    DeviceProcessUsage server{4444, "Xorg", "/usr/lib/xorg/Xorg", 1, 1, {}, {}, 79, true};
    // A row with the system role offers no quit, even though its final flag is set like the first
    // row's.
    server.role = DeviceProcessRole::system;
    EXPECT_FALSE(ProcessRowActions::of(server, list, "it").showsQuit);
    DeviceProcessUsage helper{4545, "gsd-color", "/usr/lib/gnome-settings-daemon/gsd-color", 1, 1, {}, {}, 80, true};
    // A program that is not an application asks before quitting, and an ellipsis in its title in
    // both locales shows that.
    helper.role = DeviceProcessRole::otherProgram;
    actions = ProcessRowActions::of(helper, list, "it");
    EXPECT_TRUE(actions.showsQuit && actions.quitEnabled && actions.quitAsksFirst);
    EXPECT_EQ(actions.quitTitle, "Esci…");
    EXPECT_EQ(ProcessRowActions::of(helper, list, "en").quitTitle, "Quit…");
    DeviceProcessUsage browser{4646, "firefox-esr", "/usr/lib/firefox-esr/firefox-esr", 1, 1, {}, {}, 81, true};
    // A row with the application role quits without asking, under the plain title.
    browser.role = DeviceProcessRole::application;
    actions = ProcessRowActions::of(browser, list, "it");
    EXPECT_TRUE(actions.showsQuit && !actions.quitAsksFirst);
    EXPECT_EQ(actions.quitTitle, "Esci");

    // The questions, forced or not, name the process and open on "Annulla" (second).
    EXPECT_EQ(ProcessQuitQuestion::of(helper, false, "it"),
              (ProcessQuitQuestion{"Uscire da gsd-color?",
                                   "gsd-color non è tra le app installate: uscire può far perdere le modifiche non "
                                   "salvate e fermare ciò che ne dipende.",
                                   "Esci", "Annulla"}));
    EXPECT_EQ(ProcessQuitQuestion::of(helper, true, "en"),
              (ProcessQuitQuestion{"Force quit?", "Force quitting gsd-color may lose unsaved changes.", "Force Quit",
                                   "Cancel"}));

    // The memory and processor lists: the forced quit, titled, only on a row whose quit the
    // process ignored, and never on a row that may not be quit.
    list.offersForceQuitAfterIgnoredQuit = true;
    // With the default trailing arguments no force quit is shown, even though the list offers it
    // after an ignored quit.
    EXPECT_FALSE(ProcessRowActions::of(mine, list, "it").showsForceQuit);
    // The last argument marks a row whose quit was ignored, and then the titled force quit
    // appears. In this mode no column is reserved.
    actions = ProcessRowActions::of(mine, list, "it", false, true);
    EXPECT_TRUE(actions.showsQuit && actions.showsForceQuit && actions.forceQuitEnabled);
    EXPECT_EQ(actions.forceQuitTitle, "Forza uscita");
    EXPECT_FALSE(actions.reservesActionColumn);
    // A row that may not be quit never gets the force quit, and neither does a row passed as
    // departed, which is the first extra argument.
    EXPECT_FALSE(ProcessRowActions::of(root, list, "it", false, true).showsForceQuit);
    EXPECT_FALSE(ProcessRowActions::of(mine, list, "it", true, true).showsForceQuit) << "departed";
    list.quittingProcessIDs = {4242};
    // While the row is quitting, its force quit is disabled.
    EXPECT_FALSE(ProcessRowActions::of(mine, list, "it", false, true).forceQuitEnabled);
}

// While the order is held, a process the latest reading no longer lists keeps its place with no
// figure: departed (no button) only once it has ended; one that merely left the busiest still
// runs and keeps its button. The system's own answer: this very process runs, a reaped child not.
TEST(ProcessUsageList, AHeldRowIsDepartedOnlyWhenItsProcessEnded) {
    // The shown order has two rows and the latest reading has a different third row. The held
    // order keeps the shown rows in place and appends the new one.
    ProcessListContent shown;
    shown.processes = {testing::processRow(7001, "Safari", 0, 30.0), testing::processRow(7002, "Mail", 0, 20.0)};
    shown.values = {"30,0%", "20,0%"};
    ProcessListContent latest;
    latest.processes = {testing::processRow(7003, "Xcode", 0, 80.0)};
    latest.values = {"80,0%"};
    // The predicate answers whether a process still runs. Rows missing from latest get "—" in
    // place of a value and are departed only where the predicate says false. Here that gives
    // departed flags {true, false, false} for the first shown row, the second shown row and the
    // appended row.
    const auto held = ProcessUsageList::heldOrder(shown, latest, [](const DeviceProcessUsage& process) {
        return process.processIdentifier == 7002;  // Mail still runs, Safari has ended
    });
    ASSERT_EQ(held.processes.size(), 3u);
    EXPECT_EQ(held.values, (std::vector<std::string>{"—", "—", "80,0%"}));
    EXPECT_EQ(held.departed, (std::vector<bool>{true, false, false}));

    // Reads a process's start time through the platform handle and gives nullopt when the read
    // fails.
    const auto startOf = [](pid_t pid) {
        std::uint64_t start = 0;
        return CorvaneReadProcessStartTime(pid, &start) ? std::optional<std::uint64_t>(start) : std::nullopt;
    };
    DeviceProcessUsage self = testing::processRow(static_cast<std::int32_t>(::getpid()), "self", 0, 1.0);
    self.startTime = startOf(::getpid());
    ASSERT_TRUE(self.startTime.has_value());
    // The child exits at once. The parent reads its start time before reaping it, then reaps it
    // with waitpid, so afterwards that pid no longer names the process that was read.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    DeviceProcessUsage ended = testing::processRow(static_cast<std::int32_t>(child), "ended", 0, 1.0);
    ended.startTime = startOf(child);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!ended.startTime) ended.startTime = 1;  // reaped before it was read: gone either way
    shown.processes = {self, ended};
    shown.values = {"1,0%", "1,0%"};
    // Without a predicate the system decides. This test process still runs, the reaped child
    // counts as departed, and the appended row from latest is never departed.
    const auto system = ProcessUsageList::heldOrder(shown, latest);
    EXPECT_EQ(system.departed, (std::vector<bool>{false, true, false}));
}

TEST(ProcessUsageList, QuittingASpawnedChildFromTheMemorySheetShowsTheBanner) {
    // A spawned child whose listed row the memory sheet rig shows. With false, the child ends on
    // the quit request, and its status below shows SIGTERM.
    Napper napper(false);
    const auto row = napper.row();
    ASSERT_TRUE(row.has_value());
    MemorySheetRig rig({*row});
    ASSERT_TRUE(rig.made);
    AppModel& model = *rig.harness.model;
    // Opens the sheet and returns its process list. The list can be null, which the next assertion
    // checks.
    ProcessUsageList* list = rig.open();
    ASSERT_NE(list, nullptr);
    DeviceMetricDetailView& sheet = *rig.sheet;
    const auto& processes = list->content().processes;
    // Finds the child's row by pid, because the rig's list may order rows differently.
    const auto listed = std::find_if(processes.begin(), processes.end(),
                                     [&](const auto& process) { return process.processIdentifier == napper.pid(); });
    ASSERT_NE(listed, processes.end());
    ASSERT_TRUE(ProcessRowActions::of(*listed, list->content(), "it").quitEnabled);
    // The row's index is its offset in the content's process vector, and pressQuit takes that
    // index.
    list->pressQuit(static_cast<int>(listed - processes.begin()));
    // The quit runs asynchronously, so the test waits until the model reports the completed quit.
    ASSERT_TRUE(waitUntil([&] { return model.processQuitMessage() == std::optional<std::string>("Uscita da napper completata."); }));
    const int status = napper.reap();
    // The child must have died from SIGTERM and not exited on its own.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    sheet.refreshNow();
    bool banner = false;
    // Looks for a feedback block that carries the model's message. Each feedback block overwrites
    // the flag, so it is the last such block that counts.
    for (const auto& block : sheet.section()->blocks()) {
        if (const auto* feedback = std::get_if<DetailFeedbackBlock>(&block)) {
            banner = feedback->message == std::optional<std::string>("Uscita da napper completata.");
        }
    }
    EXPECT_TRUE(banner);
    sheet.grab().save(corvane::testing::screenshotPath(QStringLiteral("device-memory-sheet-quit.png")));
    // Closes the sheet so that its dialog does not outlive the test.
    sheet.reject();
}

// A process that ignores the request to quit stays, and the sheet says so where the user clicked:
// under the row pressed, in sight in the sheet as it opened (the banner below a long list may lie
// out of sight). The model's pauses are instant here.
TEST(ProcessUsageList, AQuitTheProcessIgnoresIsAnsweredOnTheRowPressed) {
    // With true, the child stays running after the quit request, as the check on running() below
    // confirms.
    Napper napper(true);
    const auto row = napper.row();
    ASSERT_TRUE(row.has_value());
    std::vector<DeviceProcessUsage> rows{*row};
    // Six more rows with pids far above the child's. The child's row stays first, as asserted
    // below, and the extra rows lengthen the sheet so that it has to scroll.
    for (std::int32_t index = 0; index < 6; ++index) {
        rows.push_back(testing::processRow(4'100'000 + index, "Servizio " + std::to_string(index), 400'000'000, 1));
    }
    MemorySheetRig rig(rows, [](ModelHarness& harness) {
        // The model's pauses complete immediately, so the wait for the ignored quit does not take
        // real time.
        harness.device.sleep = [](std::chrono::milliseconds, std::stop_token) -> QCoro::Task<> { co_return; };
    });
    ASSERT_TRUE(rig.made);
    AppModel& model = *rig.harness.model;
    ProcessUsageList* list = rig.open();
    DeviceMetricDetailView& sheet = *rig.sheet;
    auto* scroll = sheet.findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(scroll, nullptr);
    ASSERT_EQ(list->content().processes.front().processIdentifier, napper.pid());
    QWidget* rowsViewport = list->rows()->viewport();
    // The centre of row 0's quit button, in the coordinates of the rows viewport.
    const QPoint aim = list->quitButtonRect(0).center();
    // The user scrolls the row into sight and clicks its "Esci".
    const QPoint inContent = rowsViewport->mapTo(scroll->widget(), aim);
    scroll->ensureVisible(inContent.x(), inContent.y(), 10, ProcessUsageList::kRowHeight);
    // Lets the scroll and the layout settle before any coordinates are mapped again.
    spinLoop();
    ASSERT_NE(sheet.windowHandle(), nullptr);
    // Maps the aim into the sheet's window and moves the mouse there before clicking, the way a
    // real user's pointer would arrive.
    const QPoint aimInWindow = rowsViewport->mapTo(&sheet, aim);
    QTest::mouseMove(sheet.windowHandle(), aimInWindow);
    QTest::mouseClick(sheet.windowHandle(), Qt::LeftButton, {}, aimInWindow);
    const std::string stillOpen = "napper è ancora aperta. Salva il lavoro e riprova.";
    // First the message that the process is still open, then the quitting ids must empty out,
    // before the state of the rows is checked.
    ASSERT_TRUE(waitUntil([&] { return model.processQuitMessage() == std::optional<std::string>(stillOpen); }));
    ASSERT_TRUE(waitUntil([&] { return model.quittingProcessIDs().empty(); }));
    EXPECT_TRUE(napper.running());
    sheet.refreshNow();
    spinLoop();

    // The note appears under the pressed row only.
    EXPECT_EQ(list->rowNote(0), std::optional<std::string>(stillOpen));
    EXPECT_EQ(list->rowNote(1), std::nullopt);
    // Row 0's rectangle in viewport coordinates, which assumes row 0 starts at the top of the
    // viewport.
    const QRect pressedRow(0, 0, rowsViewport->width(), ProcessUsageList::kRowHeight);
    // Repeats the drawing checks under each font family: the note must be drawn whole, inside the
    // pressed row, and inside the visible part of the scroll area.
    corvane::testing::forEachFontFamily([&](const std::string&) {
        bool drawn = false;
        for (const auto& line : corvane::testing::joinedRuns(corvane::testing::drawnTexts(*rowsViewport))) {
            if (line.text != QString::fromStdString(stillOpen)) continue;
            drawn = true;
            EXPECT_TRUE(QRectF(pressedRow).contains(line.rect)) << "the note lies in the row pressed";
            const QRect note = line.rect.toAlignedRect();
            // Moves the note's rectangle into the scroll viewport's coordinates, so that it can be
            // tested against the part of the sheet that is in sight.
            const QRect noteInSight(rowsViewport->mapTo(scroll->viewport(), note.topLeft()), note.size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(noteInSight)) << "the note is in sight where the user clicked";
        }
        EXPECT_TRUE(drawn) << "the whole note is drawn";
    });
    sheet.grab().save(corvane::testing::screenshotPath(QStringLiteral("device-memory-sheet-still-open.png")));
    sheet.reject();
}

// ---- Pulse ----

TEST(DeviceHealthPulse, GeometryAndPhase) {
    // At phase 0.45 in a 200×120 box, the side is the shorter edge, 120, and the square is centred
    // horizontally at x = (200 − 120) / 2 = 40. The insets 6.6 and 15.6 are 0.055 and 0.13 of that
    // side.
    const PulseGeometry g = pulseGeometry(QSizeF(200, 120), 0.45);
    EXPECT_DOUBLE_EQ(g.side, 120);
    EXPECT_EQ(g.square, QRectF(40, 0, 120, 120));
    EXPECT_NEAR(g.mainInset, 6.6, 1e-9);
    EXPECT_NEAR(g.innerInset, 15.6, 1e-9);
    EXPECT_NEAR(g.figure.width(), 81.6, 1e-9);
    // The tint dot sits 39.6 right of the box centre (100, 60) and 30 above it.
    EXPECT_NEAR(g.tintDot.x() - 100, 39.6, 1e-9);
    EXPECT_NEAR(60 - g.tintDot.y(), 30, 1e-9);
    // From the start rotations (−106 and 18, below) to phase 0.45, the main ring has turned to
    // −102.4 and the inner ring to 15.3.
    EXPECT_NEAR(g.mainRotation, -102.4, 1e-9);
    EXPECT_NEAR(g.innerRotation, 15.3, 1e-9);
    // Qt's arc for a trim 0.06...0.72 turned by -102.4 degrees.
    EXPECT_NEAR(g.mainArc.startDegrees, -(360 * 0.06 - 102.4), 1e-9);
    EXPECT_NEAR(g.mainArc.spanDegrees, -360 * 0.66, 1e-9);

    // One 1/24 s step moves the picture by well under a point; the turn of the cycle by more.
    const double step = 1.0 / 24 / 3.2;
    EXPECT_LT(pulseMovement(QSizeF(330, 286), 0.2, 0.2 + step), 0.5);
    EXPECT_GT(pulseMovement(QSizeF(330, 286), 0.2, 0.2 + 4 * step), 0.5);
    // Going from 0.999 to 0 across the end of the cycle moves the picture by more than 10 points,
    // while the same phase twice moves it by nothing.
    EXPECT_GT(pulseMovement(QSizeF(330, 286), 0.999, 0), 10);
    EXPECT_DOUBLE_EQ(pulseMovement(QSizeF(330, 286), 0.3, 0.3), 0);

    // The phase is seconds modulo 3.2, divided by 3.2: a whole number of cycles gives 0, and 1.6 s
    // gives 0.5.
    EXPECT_DOUBLE_EQ(pulsePhase(3.2 * 1000), 0);
    EXPECT_NEAR(pulsePhase(1.6), 0.5, 1e-12);
    const PulseGeometry start = pulseGeometry(QSizeF(200, 120), pulsePhase(3.2 * 7));
    EXPECT_DOUBLE_EQ(start.mainRotation, -106);
    EXPECT_DOUBLE_EQ(start.innerRotation, 18);
}

TEST(DeviceHealthPulse, AtMostTwentyFourFramesASecondOnlyWhileShownInTheActiveWindowAndMoving) {
    // Motion settings are a single shared instance, so the test sets the flag it needs and
    // restores it at the end.
    MotionSettings::instance().setReduceMotion(false);
    // The fake clock counts seconds, so adding 0.01 below advances it by 10 ms.
    double now = 5000.0;
    QWidget window;
    window.resize(400, 320);
    // The pulse has the window as its parent, which owns it and deletes it with the window.
    auto& pulse = *new DeviceHealthPulse(&window);
    pulse.setClock([&now] { return now; });
    pulse.resize(330, 286);
    EXPECT_FALSE(pulse.frameTimer().isActive());  // not shown yet
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, 10));
    EXPECT_TRUE(pulse.frameTimer().isActive());
    // The interval is at least 1000 / 24 = 41 ms with integer division.
    EXPECT_GE(pulse.frameTimer().interval(), 1000 / 24);

    // Ticks every 10 ms of the fake clock for one second: late timers bunch up, frames do not.
    const int before = pulse.frames();
    for (int tick = 0; tick < 100; ++tick) {
        now += 0.01;
        pulse.advance();
    }
    EXPECT_LE(pulse.frames() - before, 24);
    EXPECT_GE(pulse.frames() - before, 2);  // the picture moves a few points a second
    // Over a whole cycle every drawn frame moved the picture by a point or more.
    for (int tick = 0; tick < 320; ++tick) {
        const double shown = pulse.phase();
        now += 0.01;
        const int frames = pulse.frames();
        pulse.advance();
        if (pulse.frames() != frames) {
            EXPECT_GE(pulseMovement(QSizeF(330, 286), shown, pulse.phase()), DeviceHealthPulse::kMinimumMovement);
        }
    }
    // While the picture moves, its phase is not the still reduced-motion phase.
    EXPECT_NE(pulse.phase(), DeviceHealthPulse::kReducedMotionPhase);

    // Turning reduced motion on stops the timer and parks the phase at the still value, so a grab
    // taken after the clock moves on matches the earlier one.
    MotionSettings::instance().setReduceMotion(true);
    EXPECT_FALSE(pulse.frameTimer().isActive());
    EXPECT_DOUBLE_EQ(pulse.phase(), DeviceHealthPulse::kReducedMotionPhase);
    const QImage still = pulse.grab().toImage();
    now += 1;
    EXPECT_EQ(pulse.grab().toImage(), still);  // a second later, the same picture
    // Turning it off again restarts the timer straight away, since the window is still shown and
    // active.
    MotionSettings::instance().setReduceMotion(false);
    EXPECT_TRUE(pulse.frameTimer().isActive());

    // Another window in front: the picture stands where it was and no frame is drawn for it;
    // back in front, it moves on.
    QWidget other;
    // A second window in front takes activation from the pulse's window, which stops the timer.
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow() && !window.isActiveWindow(); }, 10));
    EXPECT_FALSE(pulse.frameTimer().isActive());
    // Losing focus freezes the phase where it was, unlike hiding, which resets it to the still
    // phase.
    const double standing = pulse.phase();
    const int framesBehind = pulse.frames();
    EXPECT_NE(standing, DeviceHealthPulse::kReducedMotionPhase);
    // With the clock a second further on and the events run, neither the phase nor the frame count
    // has moved.
    now += 1;
    corvane::testing::spinLoop();
    EXPECT_EQ(pulse.phase(), standing);
    EXPECT_EQ(pulse.frames(), framesBehind);
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, 10));
    EXPECT_TRUE(pulse.frameTimer().isActive());
    // Minimised, it stops too.
    window.showMinimized();
    EXPECT_FALSE(pulse.frameTimer().isActive());
    window.showNormal();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, 10));
    EXPECT_TRUE(pulse.frameTimer().isActive());

    // Hiding stops the timer and parks the phase at the reduced-motion value.
    window.hide();
    EXPECT_FALSE(pulse.frameTimer().isActive());
    EXPECT_DOUBLE_EQ(pulse.phase(), DeviceHealthPulse::kReducedMotionPhase);
}

TEST(DeviceHealthPulse, TheWidgetDrawsWhatTheStaticPainterDraws) {
    // The widget keeps its still layers as pictures; the frame must not change by it.
    MotionSettings::instance().setReduceMotion(true);
    for (const auto level : {DeviceHealthLevel::good, DeviceHealthLevel::watch, DeviceHealthLevel::attention}) {
        DeviceHealthPulse pulse;
        pulse.setLevel(level);
        pulse.resize(330, 286);
        // A translucent background keeps render from filling the image, so both images start out
        // transparent.
        pulse.setAttribute(Qt::WA_TranslucentBackground);
        QImage drawn(pulse.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        pulse.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        QImage reference(pulse.size(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::transparent);
        {
            QPainter painter(&reference);
            // The static painter draws the same level in the same rectangle, with no cached layers
            // involved.
            DeviceHealthPulse::paint(painter, QRectF(0, 0, 330, 286), level, DeviceHealthPulse::kReducedMotionPhase);
        }
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor a = drawn.pixelColor(x, y), b = reference.pixelColor(x, y);
                // Only alpha and red are compared, with a tolerance of 8. Fewer than 40 differing
                // pixels are allowed, which leaves room for differences in antialiasing.
                if (std::abs(a.alpha() - b.alpha()) > 8 || std::abs(a.red() - b.red()) > 8) ++differing;
            }
        }
        EXPECT_LT(differing, 40) << static_cast<int>(level);
        // Saves one picture per level, numbered by the level's integer value.
        drawn.save(corvane::testing::screenshotPath(QStringLiteral("device-pulse-%1.png").arg(static_cast<int>(level))));
    }
    MotionSettings::instance().setReduceMotion(false);
}

// ---- Traffic ----

NetworkAppTraffic trafficRow(int index, bool system, std::int64_t rate, std::optional<std::string> path = std::nullopt) {
    // Builds one traffic row: its id is prefixed "process:" for a system row and "app:" otherwise,
    // its pid is 100 + index, and it uploads nothing.
    NetworkAppTraffic row;
    row.id = (system ? "process:" : "app:") + std::to_string(index);
    row.displayName = (system ? "service " : "App ") + std::to_string(index);
    row.applicationPath = std::move(path);
    row.processIDs = {100 + index};
    row.downloadBytesPerSecond = rate;
    row.uploadBytesPerSecond = 0;
    row.isSystemProcess = system;
    return row;
}

TEST(NetworkTrafficPanel, StatesPagesAndTheFilter) {
    ModelHarness harness;
    AppModel& model = harness.make();
    NetworkTrafficView view(model);
    view.resize(800, 600);
    view.show();
    using Content = NetworkTrafficPresentation::Content;
    // Before any snapshot has reached the model, the view shows its loading state.
    EXPECT_EQ(view.presentation().content, Content::loading);

    NetworkTrafficSnapshot reading;
    reading.capturedAt = std::chrono::system_clock::now();
    reading.state = NetworkTrafficState::warmingUp;
    // A warming-up snapshot shows the empty state with the warming note.
    model.applyNetworkTrafficSnapshot(reading);
    view.refreshNow();
    EXPECT_EQ(view.presentation().content, Content::empty);
    EXPECT_TRUE(view.presentation().showsWarmingNote);

    reading.state = NetworkTrafficState::available;
    reading.sampleDuration = 2;
    // 600 applications with rates from 1000 to 1599, plus one idle service that only appears once
    // everything is shown.
    for (int index = 0; index < 600; ++index) reading.entries.push_back(trafficRow(index, false, 1000 + index));
    reading.entries.push_back(trafficRow(0, true, 0));  // an idle service: only under "Tutte le rilevate"
    model.applyNetworkTrafficSnapshot(reading);
    view.refreshNow();
    EXPECT_EQ(view.presentation().content, Content::rows);
    // The first page holds 250 applications and offers more. No services are shown while the list
    // is filtered to active rows.
    EXPECT_EQ(view.presentation().applications.size(), 250u);
    EXPECT_TRUE(view.presentation().moreApplications);
    EXPECT_TRUE(view.presentation().services.empty());
    // The highest rate comes first: App 599, at 1599 bytes per second.
    EXPECT_EQ(view.presentation().applications.front().displayName, "App 599");  // busiest first
    // Each showMore(false) adds 250 application rows: 250, then 500, then all 600, after which no
    // more are offered.
    view.showMore(false);
    view.refreshNow();
    EXPECT_EQ(view.presentation().applications.size(), 500u);
    view.showMore(false);
    view.refreshNow();
    EXPECT_EQ(view.presentation().applications.size(), 600u);
    EXPECT_FALSE(view.presentation().moreApplications);
    // A row's UserRole data is "network-traffic:" followed by the entry's id.
    EXPECT_EQ(view.rows()->model()->index(0, 0).data(Qt::UserRole).toString(), "network-traffic:app:599");

    // Switching to show everything resets both pages to 250 and brings in the idle service.
    view.setShowsAll(true);
    view.refreshNow();
    EXPECT_EQ(view.state(), (NetworkTrafficViewState{true, 250, 250}));
    EXPECT_EQ(view.presentation().applications.size(), 250u);
    EXPECT_EQ(view.presentation().services.size(), 1u);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("network-traffic-filter")), nullptr);

    // An unavailable snapshot with a "timeout" diagnostic shows its own problem text. The reading
    // time is blank, and the last good reading, from the earlier snapshot, is still reported.
    NetworkTrafficSnapshot timeout;
    timeout.capturedAt = std::chrono::system_clock::now();
    timeout.state = NetworkTrafficState::unavailable;
    timeout.diagnostic = "timeout";
    model.applyNetworkTrafficSnapshot(timeout);
    view.refreshNow();
    EXPECT_EQ(view.presentation().content, Content::unavailable);
    EXPECT_EQ(view.presentation().problem, "La lettura del traffico delle app ha impiegato troppo tempo.");
    EXPECT_TRUE(view.presentation().readingTime.empty());
    EXPECT_TRUE(view.presentation().lastGood.starts_with("Ultima lettura riuscita: "));
    // Not monitoring: "Riprova" gives the sheet's loop a new key.
    ASSERT_TRUE(view.presentation().retryEnabled);
    const UUID before = model.networkTrafficRefreshID();
    view.retryButton()->click();
    EXPECT_NE(model.networkTrafficRefreshID(), before);
}

TEST(NetworkTrafficPresenter, EmptyTextsAndRowStatus) {
    const std::vector<NetworkAppTraffic> none;
    const std::vector<NetworkAppTraffic> idle = {trafficRow(1, false, 0)};
    struct Case {
        const char* name;
        NetworkTrafficState state;
        std::optional<std::string> diagnostic;
        bool unknownRates;
        bool showsAll;
        const char* text;
    };
    // The texts for the empty states. Unknown rates and a diagnostic both give the same text about
    // missing speeds.
    const Case cases[] = {
        {"warming up", NetworkTrafficState::warmingUp, std::nullopt, false, true, "Attendo il primo intervallo di traffico."},
        {"all, none detected", NetworkTrafficState::available, std::nullopt, false, true,
         "Nessuna app rilevata nell’ultimo intervallo."},
        {"active, unknown rates", NetworkTrafficState::available, std::nullopt, true, false,
         "Le velocità non sono disponibili per tutte le app rilevate."},
        {"active, a diagnostic", NetworkTrafficState::available, std::string("partial"), false, false,
         "Le velocità non sono disponibili per tutte le app rilevate."},
        {"active, nothing moved", NetworkTrafficState::available, std::nullopt, false, false,
         "Nessuna app ha trasferito dati nell’ultimo intervallo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkTrafficPresenter::Input input;
        // A snapshot with no entries, captured now, lasting 2 and carrying the case's state and
        // diagnostic.
        input.snapshot = NetworkTrafficSnapshot{{}, std::chrono::system_clock::now(), 2, c.state, c.diagnostic};
        input.hasUnknownRates = c.unknownRates;
        // The showing-all cases get no rows at all. The active cases get one idle row among all
        // rows, and in every case the active lists are empty.
        input.applications = c.showsAll ? &none : &idle;  // the idle row is only among all rows
        input.activeApplications = &none;
        input.services = &none;
        input.activeServices = &none;
        // Both pages are 250, and only the filter flag comes from the case.
        const auto shown = NetworkTrafficPresenter::present(input, {c.showsAll, 250, 250}, "it");
        EXPECT_EQ(shown.content, NetworkTrafficPresentation::Content::empty);
        EXPECT_EQ(shown.emptyText, c.text);
        // The reading time is blank exactly when the state is not available.
        EXPECT_EQ(shown.readingTime.empty(), c.state != NetworkTrafficState::available);
    }

    // An unknown upload gives the measuring status and counts as inactive, even though the row is
    // downloading.
    NetworkAppTraffic row = trafficRow(2, false, 1200);
    row.uploadBytesPerSecond.reset();
    EXPECT_EQ(NetworkTrafficPresenter::rowStatus(row, "it"), std::optional<std::string>("Misurazione in corso"));
    EXPECT_FALSE(NetworkTrafficPresenter::rowIsActive(row));
    // Both rates zero: the no-traffic status, and inactive.
    row.downloadBytesPerSecond = 0;
    row.uploadBytesPerSecond = 0;
    EXPECT_EQ(NetworkTrafficPresenter::rowStatus(row, "it"),
              std::optional<std::string>("Nessun traffico nell’ultimo intervallo"));
    EXPECT_FALSE(NetworkTrafficPresenter::rowIsActive(row));
    // Any known nonzero rate clears the status and makes the row active.
    row.uploadBytesPerSecond = 5;
    EXPECT_FALSE(NetworkTrafficPresenter::rowStatus(row, "it").has_value());
    EXPECT_TRUE(NetworkTrafficPresenter::rowIsActive(row));
}

TEST(NetworkTrafficPanel, EachIconPathIsFetchedOnceAcrossRefreshes) {
    ModelHarness harness;
    AppModel& model = harness.make();
    std::map<QString, int> calls;
    // The cache is shared across tests. The provider counts its calls per path and returns a small
    // red icon.
    NetworkTrafficIconCache::shared().setProvider([&calls](const QString& path) {
        ++calls[path];
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::red);
        return QIcon(pixmap);
    });
    NetworkTrafficView view(model);
    view.resize(800, 600);
    view.show();
    NetworkTrafficSnapshot reading;
    reading.state = NetworkTrafficState::available;
    reading.sampleDuration = 2;
    // Every third index has no path, and the others use index / 2. So index 1 gives A0, 2 gives
    // A1, 4 and 5 give A2, and two rows can share a path.
    for (int index = 0; index < 30; ++index) {
        // Two rows share each bundle; some rows have none.
        std::optional<std::string> path;
        if (index % 3 != 0) path = "/Applications/A" + std::to_string(index / 2) + ".app";
        reading.entries.push_back(trafficRow(index, false, 100 + index, path));
    }
    // Counts the distinct paths the rows carry, which is the number of fetches expected.
    std::set<QString> distinct;
    for (const auto& entry : reading.entries) {
        if (entry.applicationPath) distinct.insert(QString::fromStdString(*entry.applicationPath));
    }
    for (int refresh = 0; refresh < 10; ++refresh) {
        reading.capturedAt = std::chrono::system_clock::now();
        model.applyNetworkTrafficSnapshot(reading);
        view.refreshNow();
        // After any refresh there are never more fetched paths than distinct ones.
        EXPECT_TRUE(calls.size() <= distinct.size());
        view.rows()->grab();  // painting asks nothing of the provider
        QCoreApplication::processEvents();
    }
    // After ten refreshes, each with a fresh capture time, every distinct path has been fetched
    // exactly once.
    EXPECT_EQ(calls.size(), distinct.size());
    for (const auto& [path, count] : calls) EXPECT_EQ(count, 1) << path.toStdString();
    view.grab().save(corvane::testing::screenshotPath("device-traffic-icons.png"));
    // Clears the provider, because its lambda holds a reference to calls, which goes out of scope
    // when the test ends.
    NetworkTrafficIconCache::shared().setProvider({});
}

}  // namespace deviceSheetBlocksTests
}  // namespace
}  // namespace corvane::ui
