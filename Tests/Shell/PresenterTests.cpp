// The shell's pure rules as tables: the scan overlay's texts and meter, the main window's banner,
// overlay inputs and sounds, and the menu commands' enabled states.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "Corvane/UI/Shell/MenuCommands.h"
#include "Corvane/UI/Shell/RootViewPresenter.h"
#include "Corvane/UI/Shell/ScanOverlayPresenter.h"
#include "Corvane/UI/Shell/ShellModelBridge.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace presenterTests {

// Non-finite progress and clock inputs: the tables expect them to give the no-progress text, a bar
// pinned to an end, or a capped elapsed count, never a crash or a wrapped value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Builds a working overlay input for the cleanup section measuring storage, with no progress and a
// stop action by default, so each test changes only the field it checks.
OverlayInputs reading(std::optional<double> progress = std::nullopt, bool canStop = true) {
    OverlayInputs inputs;
    inputs.section = AppSection::cleanup;
    inputs.operation = WorkOperation::measuringStorage();
    inputs.message = "Analisi…";
    inputs.progress = progress;
    inputs.canStop = canStop;
    return inputs;
}

TEST(ScanOverlayPresenter, ProgressTextAndBarNeverLeaveTheirRange) {
    struct Case {
        std::optional<double> progress;
        std::string text;
        std::optional<double> bar;
    };
    // Expected pattern: the bar is clamped to 0.02...1, so a started bar stays visible at zero.
    // The text truncates the value clamped to 0...1 without that floor, which is why 0.019999
    // reads "1%" while its bar is 0.02. NaN and ±infinity get the no-progress text, yet infinity
    // still fills the bar and NaN sits at the floor.
    const Case cases[] = {
        {std::nullopt, "Lettura in corso", std::nullopt},
        {0.4567, "45%", 0.4567},
        {0.0, "0%", 0.02},
        {0.001, "0%", 0.02},
        {0.019999, "1%", 0.02},
        {0.999, "99%", 0.999},
        {1.0, "100%", 1.0},
        {1.3, "100%", 1.0},  // outside 0...1: the text is taken of the clamped value
        {-0.4, "0%", 0.02},
        {1e300, "100%", 1.0},  // would overflow an int if converted unclamped
        {kNaN, "Lettura in corso", 0.02},
        {kInfinity, "Lettura in corso", 1.0},
        {-kInfinity, "Lettura in corso", 0.02},
    };
    for (const Case& c : cases) {
        // std::to_string on NaN or infinity still gives a readable trace label, so a failing row
        // can be identified.
        const std::string name = c.progress ? std::to_string(*c.progress) : std::string("none");
        SCOPED_TRACE(name);
        // Equal now and start times (10, 10) keep the elapsed fields out of this test.
        const auto p = ScanOverlayPresenter::present(reading(c.progress), 10, 10, "it");
        EXPECT_EQ(p.progressText, c.text);
        // ASSERT, not EXPECT: dereferencing an empty barFraction on the next line would be
        // undefined.
        ASSERT_EQ(p.barFraction.has_value(), c.bar.has_value());
        if (c.bar) {
            EXPECT_DOUBLE_EQ(*p.barFraction, *c.bar);
        }
    }
}

TEST(ScanOverlayPresenter, ElapsedSecondsTruncateAndNeverGoNegative) {
    struct Case {
        double now;
        double started;
        std::int64_t seconds;
    };
    // Whole seconds are truncated, not rounded (159.7 − 100 gives 59). Negative spans and NaN give
    // 0, and an infinite now is capped at one trillion seconds instead of overflowing the int64.
    const Case cases[] = {
        {100, 100, 0},       {100.999, 100, 0}, {101, 100, 1},      {159.7, 100, 59},
        {90, 100, 0},        // the clock was set back before the overlay appeared
        {kNaN, 100, 0},      {kInfinity, 100, 1'000'000'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.now));
        const auto p = ScanOverlayPresenter::present(reading(), c.now, c.started, "it");
        EXPECT_EQ(p.elapsedSeconds, c.seconds);
        // The elapsed text is the same integer followed by " s", so the text and the number never
        // disagree.
        EXPECT_EQ(p.elapsedText, std::to_string(c.seconds) + " s");
    }
}

TEST(ScanOverlayPresenter, OperationKindsDecideTextsAndTheStopButton) {
    struct Case {
        WorkOperation operation;
        const char* kind;
        const char* headline;
        const char* noProgress;
        const char* symbol;
        const char* reassurance;
        bool stopShown;  // with a stop action present
    };
    // Two reassurance lines: one for operations that only read, one for everything else.
    const char* readingLine = "Nessun file viene rimosso durante la lettura.";
    const char* otherLine = "Corvane completa una sola operazione per volta.";
    // The verifyDisk maintenance task is treated like the read-only scans: lock symbol, read-only
    // line and a stop button. The spotlight task shares the texts of modifying() and gets no stop
    // button.
    const Case cases[] = {
        {WorkOperation::readingDisk(), "Analisi locale", "Leggo il disco", "Lettura in corso", "lock", readingLine, true},
        {WorkOperation::readingApplications(), "Analisi locale", "Leggo le applicazioni", "Lettura in corso", "lock", readingLine, true},
        {WorkOperation::checkingSystem(), "Analisi locale", "Controllo il sistema", "Lettura in corso", "lock", readingLine, true},
        {WorkOperation::measuringStorage(), "Analisi locale", "Misuro lo spazio", "Lettura in corso", "lock", readingLine, true},
        {WorkOperation::maintenance(MaintenanceTaskID::verifyDisk), "Analisi locale", "Controllo il disco",
         "Lettura in corso", "lock", readingLine, true},
        {WorkOperation::maintenance(MaintenanceTaskID::spotlight), "Modifica in corso", "Completo l’operazione",
         "Operazione in corso", "checkmark.circle", otherLine, false},
        {WorkOperation::modifying(), "Modifica in corso", "Completo l’operazione", "Operazione in corso",
         "checkmark.circle", otherLine, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headline);
        // Starts from reading() so that canStop is true and the first showsStop check depends only
        // on the operation kind.
        OverlayInputs inputs = reading();
        inputs.operation = c.operation;
        const auto p = ScanOverlayPresenter::present(inputs, 0, 0, "it");
        EXPECT_EQ(p.kindLine, c.kind);
        EXPECT_EQ(p.headline, c.headline);
        EXPECT_EQ(p.progressText, c.noProgress);
        EXPECT_EQ(p.reassuranceSymbol, c.symbol);
        EXPECT_EQ(p.reassuranceText, c.reassurance);
        EXPECT_EQ(p.showsStop, c.stopShown);
        inputs.canStop = false;  // no stop action: never a button
        EXPECT_FALSE(ScanOverlayPresenter::present(inputs, 0, 0, "it").showsStop);
    }
}

// Either the model's isStopping flag or a stop already requested from the view (the fifth
// argument) is enough to rename the button and disable it. The button stays shown in both cases.
TEST(ScanOverlayPresenter, StoppingDisablesTheButtonAndRenamesIt) {
    struct Case {
        bool isStopping;
        bool alreadyRequested;
        const char* title;
        bool enabled;
    };
    const Case cases[] = {
        {false, false, "Stop", true},
        {true, false, "Interruzione…", false},
        {false, true, "Interruzione…", false},
    };
    for (const Case& c : cases) {
        OverlayInputs inputs = reading();
        inputs.isStopping = c.isStopping;
        const auto p = ScanOverlayPresenter::present(inputs, 0, 0, "it", c.alreadyRequested);
        EXPECT_TRUE(p.showsStop);
        EXPECT_EQ(p.stopTitle, c.title);
        EXPECT_EQ(p.stopEnabled, c.enabled);
    }
}

TEST(ScanOverlayPresenter, MessagesAndTheAccessibilityLabel) {
    OverlayInputs inputs = reading();
    inputs.message = "Cerco installer e archivi nella cartella autorizzata…";
    auto p = ScanOverlayPresenter::present(inputs, 0, 0, "it");
    EXPECT_EQ(p.message, inputs.message);
    // The label joins the kind line, the headline and the message with ". " so a screen reader
    // hears all three in the overlay's order.
    EXPECT_EQ(p.accessibilityLabel, "Analisi locale. Misuro lo spazio. " + inputs.message);

    // A maintenance task speaks its own title, whatever the status text says.
    inputs.operation = WorkOperation::maintenance(MaintenanceTaskID::verifyDisk);
    p = ScanOverlayPresenter::present(inputs, 0, 0, "it");
    // The expected text comes from the operation itself with an empty status text, which shows
    // that the status message given in the inputs is ignored for maintenance.
    EXPECT_EQ(p.message, WorkOperation::maintenance(MaintenanceTaskID::verifyDisk).message("", "it"));
    EXPECT_NE(p.message, inputs.message);
}

TEST(ScanOverlayPresenter, TextsFollowTheLanguage) {
    OverlayInputs inputs = reading(0.5);
    inputs.message = "Corvane sta leggendo il disco…";
    // A start time of 0 and a now of 75 give "75 s". Progress 0.5 gives "50%".
    const auto p = ScanOverlayPresenter::present(inputs, 75, 0, "en");
    EXPECT_EQ(p.kindLine, "Local analysis");
    EXPECT_EQ(p.headline, "Measuring space");
    // The Italian model message is expected back in English, so known status texts are translated
    // as well, not only the presenter's own strings.
    EXPECT_EQ(p.message, "Corvane is reading the disk…");
    EXPECT_EQ(p.progressText, "50%");
    EXPECT_EQ(p.elapsedText, "75 s");
    EXPECT_EQ(p.stopTitle, "Stop");
    EXPECT_EQ(p.reassuranceText, "No file is removed while reading.");
}

TEST(ScanOverlayPresenter, PhaseAndSweep) {
    // With the second argument true the result is not the cyclic value: 12345.6 mod 3.6 is 1.2,
    // which would give about 0.333, yet 0.42 is expected.
    EXPECT_DOUBLE_EQ(ScanOverlayPresenter::phase(12345.6, true), 0.42);
    // Without the flag the phase repeats every 3.6 units: 3600.9 leaves 0.9, and 0.9 / 3.6 = 0.25.
    // A negative time wraps forward, so −0.9 becomes 2.7, which is 0.75.
    EXPECT_NEAR(ScanOverlayPresenter::phase(3.6 * 1000 + 0.9, false), 0.25, 1e-9);
    EXPECT_NEAR(ScanOverlayPresenter::phase(-0.9, false), 0.75, 1e-9);  // before the reference date
    // One cycle carries the sweep from just before the leading edge to the trailing edge.
    EXPECT_DOUBLE_EQ(ScanOverlayPresenter::sweepOffset(0, 410), -132);
    // The offset is linear in the phase, from −132 to the width. Over width 410 it travels 542, so
    // phase 0.42 lands at 0.42 × 542 − 132.
    EXPECT_DOUBLE_EQ(ScanOverlayPresenter::sweepOffset(1, 410), 410);
    EXPECT_NEAR(ScanOverlayPresenter::sweepOffset(0.42, 410), 0.42 * 542 - 132, 1e-9);
}

TEST(RootViewPresenter, BannerOnlyWhenIdleWithAMessageAndTheOutcomeItCarries) {
    struct Case {
        const char* name;
        AppSection section;
        bool working;
        std::optional<std::string> message;
        StatusOutcome outcome;
        bool shown;
    };
    // The banner needs both an idle model and a set message. An empty string still counts as set,
    // and only nullopt hides it.
    const Case cases[] = {
        {"idle with a message", AppSection::cleanup, false, "Fatto.", StatusOutcome::done, true},
        {"an empty text is a message", AppSection::cleanup, false, "", StatusOutcome::notice, true},
        {"no message", AppSection::cleanup, false, std::nullopt, StatusOutcome::notice, false},
        {"working hides it", AppSection::cleanup, true, "Analisi…", StatusOutcome::working, false},
        // The outcome goes through as set, whatever the words say.
        {"a refusal without a failure word", AppSection::performance, false,
         "Corvane non esegue /usr/sbin/periodic come amministratore.", StatusOutcome::refused, true},
        {"a success that holds \"errore\"", AppSection::cleanup, false, "Registro errore svuotato.", StatusOutcome::done,
         true},
        {"partial iCloud scan", AppSection::cloudCleanup, false, "Elenco parziale.", StatusOutcome::partial, true},
        {"stopped", AppSection::spaceMap, false, "Scansione interrotta.", StatusOutcome::stopped, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RootState state;
        state.section = c.section;
        state.isWorking = c.working;
        state.statusMessage = c.message;
        state.statusOutcome = c.outcome;
        const auto banner = bannerPresentation(state);
        // ASSERT stops the row before banner is dereferenced when the expectation and the result
        // differ.
        ASSERT_EQ(banner.has_value(), c.shown);
        if (!banner) continue;
        EXPECT_EQ(banner->message, *c.message);
        // The accent is not stored in the state. It is derived from the section, so a banner
        // always matches its section's color.
        EXPECT_EQ(banner->accent, accent(c.section));
        EXPECT_EQ(banner->outcome, c.outcome);
    }
}

TEST(RootViewPresenter, OverlayInputsFallBackToTheSection) {
    struct Case {
        AppSection section;
        WorkOperation implied;
    };
    // With no named operation each section implies one. Sections without a scan of their own fall
    // back to readingDisk().
    const Case cases[] = {
        {AppSection::deviceStatus, WorkOperation::readingDisk()},
        {AppSection::overview, WorkOperation::readingDisk()},
        {AppSection::cleanup, WorkOperation::measuringStorage()},
        {AppSection::protection, WorkOperation::checkingSystem()},
        {AppSection::performance, WorkOperation::checkingSystem()},
        {AppSection::applications, WorkOperation::readingApplications()},
        {AppSection::clutter, WorkOperation::readingDisk()},
        {AppSection::spaceMap, WorkOperation::measuringStorage()},
        {AppSection::cloudCleanup, WorkOperation::measuringStorage()},
        {AppSection::toolbox, WorkOperation::readingDisk()},
        {AppSection::activity, WorkOperation::readingDisk()},
    };
    for (const Case& c : cases) {
        RootState state;
        state.section = c.section;
        state.isWorking = true;
        const auto inputs = overlayInputs(state);
        ASSERT_TRUE(inputs.has_value());
        EXPECT_EQ(inputs->operation, c.implied) << toString(c.section);
        // With no status message the overlay falls back to a fixed Italian reading text.
        EXPECT_EQ(inputs->message, "Corvane sta leggendo il disco…");
        // A bare working state offers no stop action.
        EXPECT_FALSE(inputs->canStop);
    }

    RootState state;
    state.section = AppSection::applications;
    state.isWorking = true;
    state.workOperation = WorkOperation::modifying();
    state.statusMessage = "Pulizia degli elementi selezionati…";
    state.workProgress = 0.25;
    // With isScanning set the overlay is expected to offer stop, and with isStoppingScan set it
    // shows the stopping state.
    state.isScanning = true;
    state.isStoppingScan = true;
    const auto inputs = overlayInputs(state);
    ASSERT_TRUE(inputs.has_value());
    EXPECT_EQ(inputs->operation, WorkOperation::modifying());  // a named operation wins
    EXPECT_EQ(inputs->message, "Pulizia degli elementi selezionati…");
    // workProgress reaches the overlay unchanged. It is clamped later by the presenter, not here.
    EXPECT_EQ(inputs->progress, 0.25);
    EXPECT_TRUE(inputs->canStop);
    EXPECT_TRUE(inputs->isStopping);

    // Not working means no overlay at all, whatever the other fields still hold.
    state.isWorking = false;
    EXPECT_FALSE(overlayInputs(state).has_value());
}

TEST(RootViewPresenter, SoundsFollowTheWorkingFlag) {
    struct Case {
        bool was;
        bool is;
        bool enabled;
        std::optional<OperationSound> sound;
    };
    // A sound plays only on a transition of the working flag, opening when work starts and
    // completion when it ends, and only while sounds are enabled. Steady states are always silent.
    const Case cases[] = {
        {false, true, true, OperationSound::opening},
        {true, false, true, OperationSound::completion},
        {false, true, false, std::nullopt},
        {true, false, false, std::nullopt},
        {true, true, true, std::nullopt},
        {false, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        // The three flags are streamed so a failing row can be identified.
        EXPECT_EQ(soundForWorkingChange(c.was, c.is, c.enabled), c.sound) << c.was << c.is << c.enabled;
    }
}

TEST(MenuCommands, EnableRules) {
    struct Case {
        bool working;
        bool running;
        bool canCheck;
        bool automatic;
        bool checkEnabled;
        bool toggleEnabled;
    };
    // Columns are working, running, canCheck and automatic. Check is enabled when the model is
    // idle and either the checker is not running or it can check now. The toggle is enabled
    // exactly when the checker is running.
    const Case cases[] = {
        {false, false, false, false, true, false},  // checker not running: the command explains why
        {false, true, true, false, true, true},
        {false, true, false, false, false, true},   // running but busy checking
        {true, false, false, false, false, false},  // the model works
        {true, true, true, true, false, true},
    };
    for (const Case& c : cases) {
        // Aggregate order matters: the braced list fills the input fields positionally in the same
        // order as the Case columns.
        const MenuCommandState state = menuCommandState({c.working, c.running, c.canCheck, c.automatic});
        EXPECT_EQ(state.checkForUpdatesEnabled, c.checkEnabled) << c.working << c.running << c.canCheck;
        EXPECT_EQ(state.automaticToggleEnabled, c.toggleEnabled);
        // The checkmark mirrors the automatic setting even when the toggle is disabled.
        EXPECT_EQ(state.automaticToggleChecked, c.automatic);
        // About, help and quit stay enabled in every row, whatever the model does.
        EXPECT_TRUE(state.aboutEnabled);
        EXPECT_TRUE(state.helpEnabled);
        EXPECT_TRUE(state.quitEnabled);
    }
}

// The bridge follows the model's members as soon as a model declares them.
struct ModelWithAreas {
    // Counts calls, so the test can see that the bridge forwarded exactly once.
    int loads = 0;
    bool partial = true;
    void loadApplications() { ++loads; }
    bool hasPartialCloudScan() const { return partial; }
};
// Declares neither member, so the bridge must compile against it and fall back.
struct ModelWithoutAreas {};

TEST(ShellModelBridge, ForwardsToMembersTheModelHas) {
    ModelWithAreas with;
    loadApplications(with);
    EXPECT_EQ(with.loads, 1);
    EXPECT_TRUE(hasPartialCloudScan(with));
    with.partial = false;
    EXPECT_FALSE(hasPartialCloudScan(with));

    ModelWithoutAreas without;
    // For a model without the member the bridge call still compiles and does nothing, and the
    // cloud query answers false.
    loadApplications(without);  // nothing to call
    EXPECT_FALSE(hasPartialCloudScan(without));
}

}  // namespace presenterTests
}  // namespace
}  // namespace corvane::ui
