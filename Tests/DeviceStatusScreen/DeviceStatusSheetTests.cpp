// The detail sheet's live work and the external volumes section, offscreen on the real model:
// the energy and GPU samplings on a fake clock (started by what the sheet shows, stopped when it
// closes), the model's traffic loop kept by the network sheet and restarted by "Riprova", and the
// volume rows' steps against scripted volume operations (one step at a time, the question before
// ejecting a device with other volumes, a refused ejection that widens later checks, a process
// found again before it is quit, a row that goes while its step runs).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "Corvane/Model/ModelTask.h"
#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficView.h"
#include "Corvane/UI/DeviceStatus/Blocks/ProcessUsageList.h"
#include "Corvane/UI/DeviceStatus/DeviceDetailSectionView.h"
#include "Corvane/UI/DeviceStatus/DeviceExternalVolumesView.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "DeviceStatusScreen/DeviceSnapshots.h"
#include "Support/ModelHarness.h"
#include "Support/RecordingConfirmationPresenter.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace deviceStatusSheetTests {

using corvane::testing::FakeClock;
using corvane::testing::Gate;
using corvane::testing::ModelHarness;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

// Walks the sheet's section blocks in order and returns the first that holds a process list, or
// null if the section has none; callers run refreshNow first so the blocks reflect the latest
// reading.
const DetailProcessListBlock* listBlock(const DeviceMetricDetailView& sheet) {
    for (const auto& block : sheet.section()->blocks()) {
        if (const auto* list = std::get_if<DetailProcessListBlock>(&block)) return list;
    }
    return nullptr;
}

// A sampler that answers from a script, counting its calls.
struct ScriptedSampler {
    // Each call takes the next answer by position; once the script runs out, every later call gets
    // the last one again.
    std::vector<DeviceProcessReading> answers;  // the last repeats
    // Shared so every sampler the factory makes counts into the same number, which the test can
    // still read after the sheet and its sampler are gone.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    // Counts how many samplers were built, one for each monitor a sheet started.
    std::shared_ptr<int> made = std::make_shared<int>(0);

    // The factory captures `this`, so the ScriptedSampler must outlive any sheet using it; the
    // answers are copied when each sampler is made, so editing them later does not reach a sampler
    // already built.
    std::function<DeviceMetricDetailView::ProcessSampler()> factory() {
        return [this] {
            ++*made;
            return DeviceMetricDetailView::ProcessSampler([answers = answers, calls = calls](std::stop_token) {
                // With two answers, call 0 reads index 0, call 1 reads index 1, and call 5 reads
                // min(5, 1) = 1, the last answer again.
                const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>((*calls)++), answers.size() - 1);
                return answers[index];
            });
        };
    }
};

// A volume-less battery snapshot is published first, so the sheet opens with nothing to sample;
// the battery only appears in a later snapshot, which shows the sheet starts its sampling from
// what the model publishes and not just from its own opening.
TEST(DeviceStatusSheet, TheEnergySamplingFollowsTheBatteryAndEndsWithTheSheet) {
    ModelHarness harness;
    auto noBattery = testing::healthySnapshot();
    noBattery.battery.reset();
    harness.scanner->device = noBattery;
    AppModel& model = harness.make();
    model.refreshDeviceStatus();
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }));

    FakeClock clock;
    ScriptedSampler energy;
    energy.answers = {{DeviceProcessReadingKind::measuring, {}},
                      {DeviceProcessReadingKind::measured,
                       {testing::consumerRow(701, "Xcode", 6.25), testing::consumerRow(702, "Mail", 0.004)}}};
    DeviceMetricDetailView::Environment environment;
    environment.makeEnergySampler = energy.factory();
    // The sheet's pauses between samples wait on the fake clock, so a new sample only runs when
    // the test calls advance.
    environment.sleep = clock.sleep();
    QWidget window;
    window.show();
    DeviceMetricDetailView sheet(model, DeviceMetricKind::battery, environment, &window);
    sheet.open();
    spinLoop();
    // Without a battery the factory is never asked for a sampler, which the zero count below
    // confirms.
    EXPECT_FALSE(sheet.isSamplingEnergy());  // no battery: nothing to sample
    EXPECT_EQ(*energy.made, 0);

    harness.scanner->device = testing::healthySnapshot();
    model.refreshDeviceStatus();
    // One waiter on the clock means the sampler has given its first answer and is now pausing
    // before the next.
    ASSERT_TRUE(waitUntil([&] { return sheet.isSamplingEnergy() && clock.waiting() == 1; }));
    EXPECT_EQ(sheet.energyReading().kind, DeviceProcessReadingKind::measuring);
    // Releasing the pause lets the second sample run, and that one answers with the measured rows.
    clock.advance();
    ASSERT_TRUE(waitUntil([&] { return sheet.energyReading().kind == DeviceProcessReadingKind::measured; }));
    sheet.refreshNow();
    const auto* list = listBlock(sheet);
    ASSERT_NE(list, nullptr);
    // 6.25 W is shown with an Italian decimal comma; 0.004 W is below 0.01 and shown as "< 0,01
    // W", with a no-break space after the sign.
    EXPECT_EQ(list->content.values, (std::vector<std::string>{"6,25 W", "<\u00A00,01 W"}));
    sheet.grab().save(corvane::testing::screenshotPath("device-sheet-battery-consumers.png"));

    sheet.reject();
    EXPECT_FALSE(sheet.isSamplingEnergy());
    // Closing the sheet cancels the pause it was waiting in, so the clock has no waiter left.
    ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 0; }));  // its pause was stopped
    const int calls = *energy.calls;
    clock.advance();
    // Advancing after the close starts no further sample: the call count stays where it was.
    EXPECT_EQ(*energy.calls, calls);
}

TEST(DeviceStatusSheet, TheGraphicsSheetSamplesItsOwnMonitor) {
    ModelHarness harness;
    harness.scanner->device = testing::healthySnapshot();
    AppModel& model = harness.make();
    model.refreshDeviceStatus();
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }));
    FakeClock clock;
    ScriptedSampler gpu;
    // A single answer, so every sample reports counters as unavailable.
    gpu.answers = {{DeviceProcessReadingKind::unavailable, {}}};
    DeviceMetricDetailView::Environment environment;
    environment.makeGPUSampler = gpu.factory();
    environment.sleep = clock.sleep();
    QWidget window;
    window.show();
    // Two sheets, one after the other, on the same environment and factory.
    for (int opening = 0; opening < 2; ++opening) {
        DeviceMetricDetailView sheet(model, DeviceMetricKind::gpu, environment, &window);
        // A fresh sheet starts from "measuring" before it opens; it does not carry over the
        // unavailable reading of the previous one.
        EXPECT_EQ(sheet.gpuReading().kind, DeviceProcessReadingKind::measuring);  // every opening starts afresh
        sheet.open();
        ASSERT_TRUE(waitUntil([&] { return sheet.gpuReading().kind == DeviceProcessReadingKind::unavailable; }));
        sheet.refreshNow();
        EXPECT_EQ(listBlock(sheet)->content.emptyMessage, "Il driver GPU non espone i contatori per processo.");
        sheet.reject();
    }
    // Two openings gave two samplers: each sheet asks the factory for a monitor of its own.
    EXPECT_EQ(*gpu.made, 2);  // a new monitor for each opening
}

// A sampler that fails is shown as failed with its error, not as a measurement still under way;
// the next sample tries again and a reading that works replaces the failure.
TEST(DeviceStatusSheet, ASamplerThatFailsIsShownAsAFailureWithItsReason) {
    ModelHarness harness;
    harness.scanner->device = testing::healthySnapshot();
    AppModel& model = harness.make();
    model.refreshDeviceStatus();
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }));
    FakeClock clock;
    auto calls = std::make_shared<int>(0);
    DeviceMetricDetailView::Environment environment;
    environment.makeGPUSampler = [calls] {
        return DeviceMetricDetailView::ProcessSampler([calls](std::stop_token) -> DeviceProcessReading {
            // Only the first sample throws, with domain, code and message; every later sample
            // answers unavailable.
            if ((*calls)++ == 0) throw Error("Corvane.GPU", 5, "I contatori del driver non sono leggibili.");
            return {DeviceProcessReadingKind::unavailable, {}};
        });
    };
    environment.sleep = clock.sleep();
    QWidget window;
    window.show();
    DeviceMetricDetailView sheet(model, DeviceMetricKind::gpu, environment, &window);
    sheet.open();
    ASSERT_TRUE(waitUntil([&] { return sheet.gpuReading().kind == DeviceProcessReadingKind::failed; }));
    EXPECT_EQ(sheet.gpuReading().failure, "I contatori del driver non sono leggibili.");
    sheet.refreshNow();
    // The list's empty message is the fixed prefix "Misurazione non riuscita: " followed by the
    // error's text.
    EXPECT_EQ(listBlock(sheet)->content.emptyMessage, "Misurazione non riuscita: I contatori del driver non sono leggibili.");
    // After a failure the loop still pauses on the clock before the next attempt; it does not
    // stop.
    ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));
    clock.advance();
    // The second attempt answers unavailable, and that reading replaces the failure.
    ASSERT_TRUE(waitUntil([&] { return sheet.gpuReading().kind == DeviceProcessReadingKind::unavailable; }));
    sheet.reject();
}

TEST(DeviceStatusSheet, TheNetworkSheetKeepsTheTrafficLoopAndRetryRestartsIt) {
    ModelHarness harness;
    harness.scanner->device = testing::healthySnapshot();
    FakeClock clock;
    int samples = 0;
    int stops = 0;
    // The model's traffic loop pauses on this fake clock, so between samples it only moves when
    // the test advances the clock.
    harness.device.sleep = clock.sleep();
    harness.operations.networkTrafficSampleOperation = [&](std::stop_token) -> QCoro::Task<NetworkTrafficSnapshot> {
        ++samples;
        // Yielding one turn of the main loop makes the sample complete asynchronously, as a real
        // reading would.
        co_await nextMainLoopTurn();
        NetworkTrafficSnapshot snapshot;
        snapshot.capturedAt = std::chrono::system_clock::now();
        snapshot.state = NetworkTrafficState::unavailable;
        // This diagnostic comes out on screen as the Italian "took too long" problem text checked
        // below.
        snapshot.diagnostic = "timeout";
        co_return snapshot;
    };
    harness.operations.networkTrafficStopOperation = [&]() -> QCoro::Task<> {
        ++stops;
        co_return;
    };
    AppModel& model = harness.make();
    model.refreshDeviceStatus();
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }));
    QWidget window;
    window.show();
    // This constructor takes no environment, so the network sheet works only through the model's
    // traffic loop.
    DeviceMetricDetailView sheet(model, DeviceMetricKind::network, &window);
    sheet.open();
    // One unavailable reading ends the loop, and ending it calls the stop operation once, after
    // exactly one sample.
    ASSERT_TRUE(waitUntil([&] { return stops == 1; }));  // one reading: unavailable, the loop ended
    EXPECT_EQ(samples, 1);
    sheet.refreshNow();
    auto* traffic = sheet.findChild<NetworkTrafficView*>();
    ASSERT_NE(traffic, nullptr);
    traffic->refreshNow();
    EXPECT_EQ(traffic->presentation().content, NetworkTrafficPresentation::Content::unavailable);
    EXPECT_EQ(traffic->presentation().problem, "La lettura del traffico delle app ha impiegato troppo tempo.");
    // Once the loop has ended, "Riprova" is enabled.
    ASSERT_TRUE(traffic->retryButton()->isEnabled());
    sheet.grab().save(corvane::testing::screenshotPath("device-sheet-network-unavailable.png"));

    QTest::mouseClick(traffic->retryButton(), Qt::LeftButton);
    // Pressing it starts the loop again, which takes one more sample and, after the unavailable
    // answer, stops once more.
    ASSERT_TRUE(waitUntil([&] { return samples == 2 && stops == 2; }));
    sheet.reject();
    // Closing the sheet leaves the model no longer monitoring traffic.
    EXPECT_FALSE(model.isMonitoringNetworkTraffic());
}

// The network tile and its sheet, open at the same moment, read the same rates from one reading:
// what the sheet's traffic list adds up to while the sheet reads it (561 KB/s, where the
// interface the scanner compares reads 1.3 MB/s), and the interface's again once it is closed.
TEST(DeviceStatusSheet, TheNetworkTileAndItsSheetShowOneReading) {
    ModelHarness harness;
    harness.scanner->device = testing::healthySnapshot();  // the interface: 1.25 MB/s down, 40 KB/s up
    FakeClock clock;
    harness.device.sleep = clock.sleep();
    harness.operations.networkTrafficSampleOperation = [](std::stop_token) -> QCoro::Task<NetworkTrafficSnapshot> {
        co_await nextMainLoopTurn();
        NetworkAppTraffic safari;
        safari.id = "safari";
        safari.displayName = "Safari";
        // 561,000 B/s is shown as "561 KB/s" and 12,000 B/s as "12 KB/s", on both the tile and the
        // sheet's cards.
        safari.downloadBytesPerSecond = 561'000;
        safari.uploadBytesPerSecond = 12'000;
        NetworkTrafficSnapshot snapshot;
        snapshot.capturedAt = std::chrono::system_clock::now();
        snapshot.state = NetworkTrafficState::available;
        snapshot.entries = {safari};
        co_return snapshot;
    };
    // Stopping the loop has nothing to release here.
    harness.operations.networkTrafficStopOperation = []() -> QCoro::Task<> { co_return; };
    AppModel& model = harness.make();
    model.refreshDeviceStatus();
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }));
    // `false` means no automatic refresh timer, so the dashboard changes only when the model
    // publishes.
    DeviceStatusView dashboard(model, false);
    dashboard.resize(1016, 740);
    dashboard.show();
    dashboard.refreshNow();
    // Reads the value text of the tile at index 6, the one compared against the network rates
    // here, or an empty string while the dashboard has no presentation.
    const auto tile = [&] { return dashboard.presentation() ? dashboard.presentation()->tiles[6].value : std::string(); };
    // Before the sheet opens, the tile shows the interface rates from the scanner: 1.25 MB/s is
    // rounded to "1,3 MB/s".
    EXPECT_EQ(tile(), "↓ 1,3 MB/s   ↑ 40 KB/s");

    // Opening the network sheet starts the model's traffic loop, and its reading then feeds the
    // tile too.
    dashboard.openDetail(DeviceMetricKind::network);
    DeviceMetricDetailView* sheet = dashboard.detailSheet();
    ASSERT_NE(sheet, nullptr);
    // The dashboard follows the model's reading by itself.
    ASSERT_TRUE(waitUntil([&] { return tile() == "↓ 561 KB/s   ↑ 12 KB/s"; })) << tile();
    sheet->refreshNow();
    std::map<std::string, std::string> cards;
    for (const auto& block : sheet->section()->blocks()) {
        if (const auto* band = std::get_if<DetailCardsBlock>(&block)) {
            // Cards are gathered by title across every card band; a later card with the same title
            // overwrites an earlier one.
            for (const auto& card : band->cards) cards[card.title] = card.value;
        }
    }
    EXPECT_EQ(cards["Ricezione"], "561 KB/s");
    EXPECT_EQ(cards["Invio"], "12 KB/s");

    sheet->reject();
    // Closing the sheet stops the loop, and the tile falls back to the interface rates.
    ASSERT_TRUE(waitUntil([&] { return !model.isMonitoringNetworkTraffic(); }));
    ASSERT_TRUE(waitUntil([&] { return tile() == "↓ 1,3 MB/s   ↑ 40 KB/s"; })) << tile();
}

TEST(DeviceStatusSheet, TheTrafficListShowsTheModelsReading) {
    ModelHarness harness;
    AppModel& model = harness.make();
    // A view over a model that has no traffic reading yet shows the loading state.
    NetworkTrafficView view(model);
    view.resize(800, 600);
    view.show();
    EXPECT_EQ(view.presentation().content, NetworkTrafficPresentation::Content::loading);

    NetworkTrafficSnapshot warming;
    warming.capturedAt = std::chrono::system_clock::now();
    warming.state = NetworkTrafficState::warmingUp;
    // Feeds a reading straight into the model, with no loop running.
    model.applyNetworkTrafficSnapshot(warming);
    view.refreshNow();
    EXPECT_EQ(view.presentation().content, NetworkTrafficPresentation::Content::empty);
    EXPECT_EQ(view.presentation().emptyText, "Attendo il primo intervallo di traffico.");
    // A warming-up reading has no time to show, so the reading time stays empty.
    EXPECT_TRUE(view.presentation().readingTime.empty());

    NetworkTrafficSnapshot available = warming;
    available.state = NetworkTrafficState::available;
    // The entry whose last field is true is listed among services, the other among applications,
    // as the counts below check.
    available.entries = {{"app:/S.app", "Safari", "/S.app", {10}, 1500, 300, 1500, 300, false},
                         {"process:9:mdns", "mDNSResponder", std::nullopt, {9}, 0, 120, 0, 120, true}};
    model.applyNetworkTrafficSnapshot(available);
    view.refreshNow();
    EXPECT_EQ(view.presentation().content, NetworkTrafficPresentation::Content::rows);
    EXPECT_EQ(view.presentation().applications.size(), 1u);
    EXPECT_EQ(view.presentation().services.size(), 1u);
    EXPECT_TRUE(view.presentation().readingTime.starts_with("Lettura alle "));
    // The list draws the services under a heading row of their own, hence three rows for two
    // entries.
    EXPECT_EQ(view.rows()->model()->rowCount(), 3);  // the row, the services heading, the service
    view.grab().save(corvane::testing::screenshotPath("device-traffic-rows.png"));
}

// ---- External volumes ----

DeviceExternalVolume volume(const char* name, const char* mount, const char* source) {
    // Builds a volume whose id mount carries the given mount path and source device; every other
    // field is fixed or left empty.
    return {name, {{mount, source, {7, 8}}, std::nullopt}};
}

// Volume operations that answer from the test's script and record their calls.
struct VolumeScript {
    // Each test sets prepare and eject itself before a step can reach them; inspect defaults to an
    // empty report.
    std::function<DeviceVolumeAccess::EjectPlan(const DeviceExternalVolume&)> prepare;
    std::function<DeviceVolumeAccess::Ejection(const DeviceVolumeAccess::EjectPlan&)> eject;
    std::function<DeviceVolumeAccess::UseReport(const std::vector<DeviceVolumeMount>&)> inspect =
        [](const auto&) { return DeviceVolumeAccess::UseReport{}; };
    Gate* hold = nullptr;  // every call waits for it when set
    // Names are recorded as each operation starts, before any wait, so they give the order in
    // which steps began.
    std::vector<std::string> calls;
    std::vector<std::vector<DeviceVolumeMount>> inspected;
    // The process identifier and force flag of each quit the model was asked for.
    std::vector<std::pair<std::int32_t, bool>> quits;
    ProcessQuitOutcome quitOutcome = ProcessQuitOutcome::closed;  // what the model's quit reports
    int refreshes = 0;

    VolumeOperations operations() {
        VolumeOperations ops;
        // Every operation records its call and yields at least one main-loop turn before
        // answering, so a row's step is still under way right after it starts; the script's
        // function runs after that yield, and anything it throws comes out of the task.
        ops.prepareEject = [this](DeviceExternalVolume v) -> QCoro::Task<DeviceVolumeAccess::EjectPlan> {
            calls.push_back("prepare");
            if (hold != nullptr) co_await hold->wait();
            co_await nextMainLoopTurn();
            co_return prepare(v);
        };
        ops.eject = [this](DeviceVolumeAccess::EjectPlan plan) -> QCoro::Task<DeviceVolumeAccess::Ejection> {
            calls.push_back("eject");
            co_await nextMainLoopTurn();
            co_return eject(plan);
        };
        ops.inspect = [this](std::vector<DeviceVolumeMount> mounts) -> QCoro::Task<DeviceVolumeAccess::UseReport> {
            calls.push_back("inspect");
            inspected.push_back(mounts);
            if (hold != nullptr) co_await hold->wait();
            co_await nextMainLoopTurn();
            co_return inspect(mounts);
        };
        ops.quit = [this](DeviceProcessUsage process, bool force) -> QCoro::Task<std::optional<ProcessQuitNote>> {
            quits.emplace_back(process.processIdentifier, force);
            co_await nextMainLoopTurn();
            // A process still open yields a "save and try again" note, anything else a completion
            // note; both carry the outcome, which the row turns into its status.
            if (quitOutcome == ProcessQuitOutcome::stillOpen) {
                co_return ProcessQuitNote{process.name + " è ancora aperta. Salva il lavoro e riprova.", quitOutcome};
            }
            co_return ProcessQuitNote{"Uscita da " + process.name + " completata.", quitOutcome};
        };
        // Refresh requests are counted here instead of reaching the model.
        ops.refreshDeviceStatus = [this] { ++refreshes; };
        return ops;
    }
};

struct VolumeRig {
    // Makes the model first, so harness.model is ready when section() builds on it.
    VolumeRig() { harness.make(); }
    DeviceExternalVolumesSection& section(bool allowsActions = true) {
        // Each call replaces and destroys the previous section; its operations point back to
        // `script`, which is why `made` is declared last and destroyed first.
        made = std::make_unique<DeviceExternalVolumesSection>(*harness.model, allowsActions, script.operations());
        made->resize(700, 400);
        made->show();
        return *made;
    }
    ModelHarness harness;
    VolumeScript script;
    corvane::testing::RecordingConfirmationPresenter presenter;
    std::unique_ptr<DeviceExternalVolumesSection> made;
};

TEST(DeviceExternalVolumes, ADeviceWithOneVolumeEjectsWithoutAQuestion) {
    VolumeRig rig;
    const auto disk = volume("Archivio", "/Volumes/Archivio", "/dev/sdb1");
    // The plan covers only the volume's own mount and names no other volume, so nothing is asked.
    rig.script.prepare = [](const auto& v) { return DeviceVolumeAccess::EjectPlan{v, {v.id.mount}, {}}; };
    rig.script.eject = [](const auto&) { return DeviceVolumeAccess::Ejection{}; };
    auto& section = rig.section();
    section.setVolumes({disk});
    auto* row = section.row(disk.id);
    ASSERT_NE(row, nullptr);
    row->eject(std::nullopt);
    // A second press while the first step runs is ignored: only one prepare appears in the calls
    // below.
    row->eject(std::nullopt);  // pressed twice: one step
    EXPECT_TRUE(row->operation().has_value());
    // During the step the eject button, or the widget holding it, is disabled.
    EXPECT_FALSE(row->ejectButton()->isEnabled() && row->ejectButton()->parentWidget()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return section.lastEjected().has_value(); }));
    EXPECT_EQ(rig.script.calls, (std::vector<std::string>{"prepare", "eject"}));
    EXPECT_TRUE(rig.presenter.presented.empty());
    EXPECT_EQ(section.ejectedLabel()->text(), QStringLiteral("Unità espulsa: Archivio"));
    // A finished ejection asks for one refresh of the device status.
    EXPECT_EQ(rig.script.refreshes, 1);
    section.setVolumes({});  // the next snapshot no longer lists it: the name stays
    // The ejected name stays shown after the next snapshot drops the volume.
    EXPECT_TRUE(section.ejectedLabel()->isVisibleTo(&section));
}

TEST(DeviceExternalVolumes, ADeviceWithOtherVolumesAsksFirst) {
    VolumeRig rig;
    const auto disk = volume("Foto", "/Volumes/Foto", "/dev/sdc1");
    const DeviceVolumeMount other{"/Volumes/Video", "/dev/sdc2", {9, 9}};
    rig.script.prepare = [other](const auto& v) {
        // The plan names two other volumes; the question lists them joined by ", ", and the
        // repeated mount does not change that text.
        return DeviceVolumeAccess::EjectPlan{v, {v.id.mount, other, other}, {"Video", "Backup"}};
    };
    rig.script.eject = [](const auto&) { return DeviceVolumeAccess::Ejection{}; };
    auto& section = rig.section();
    section.setVolumes({disk});
    auto* row = section.row(disk.id);
    row->eject(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return rig.presenter.pending() == 1; }));
    // While the question is up, no step counts as running on the row.
    EXPECT_FALSE(row->operation().has_value());
    EXPECT_EQ(rig.presenter.presented[0].request.title, "Espellere il dispositivo?");
    EXPECT_EQ(rig.presenter.presented[0].request.message, "Verranno scollegati anche questi volumi: Video, Backup.");
    // Cancelling stops after prepare: nothing is ejected.
    rig.presenter.answer(1);  // Annulla
    spinLoop();
    EXPECT_EQ(rig.script.calls, std::vector<std::string>{"prepare"});

    // Asking again prepares a new plan before asking again.
    row->eject(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return rig.presenter.pending() == 1; }));
    rig.presenter.answer(0);  // Espelli: ejects the plan it asked about
    ASSERT_TRUE(waitUntil([&] { return section.lastEjected().has_value(); }));
    EXPECT_EQ(rig.script.calls, (std::vector<std::string>{"prepare", "prepare", "eject"}));
}

TEST(DeviceExternalVolumes, ARefusedEjectionShowsWhoBlocksAndWidensLaterChecks) {
    VolumeRig rig;
    const auto disk = volume("Archivio", "/Volumes/Archivio", "/dev/sdb1");
    const DeviceVolumeMount sibling{"/Volumes/Archivio 2", "/dev/sdb2", {3, 4}};
    auto blocker = testing::processRow(4242, "Anteprima", 0, 0);
    // The start time is what the later quit checks use to tell this process apart from a different
    // process reusing its identifier.
    blocker.startTime = 555;
    blocker.ownedByCurrentUser = true;
    blocker.executablePath = "/Applications/Anteprima.app/Contents/MacOS/Anteprima";
    // The plan reaches a sibling volume on the same device as well as the volume itself.
    rig.script.prepare = [&](const auto& v) { return DeviceVolumeAccess::EjectPlan{v, {v.id.mount, sibling}, {}}; };
    rig.script.eject = [&](const auto&) {
        return DeviceVolumeAccess::Ejection{DeviceVolumeAccess::Ejection::Kind::blocked, {{blocker}, false},
                                            std::string("Il volume è in uso.")};
    };
    auto& section = rig.section();
    section.setVolumes({disk});
    auto* row = section.row(disk.id);
    row->eject(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !row->operation().has_value() && row->feedback().has_value(); }));
    // The feedback is "Impossibile espellere <name>. " followed by the reason the ejection gave.
    EXPECT_EQ(*row->feedback(), "Impossibile espellere Archivio. Il volume è in uso.");
    EXPECT_EQ(row->feedbackMessage()->outcome, StatusOutcome::refused);
    // A refusal is drawn in the theme's coral.
    EXPECT_EQ(row->statusLabel()->palette().color(QPalette::WindowText), ui::CorvaneTheme::coral()) << "a refusal is drawn as one";
    ASSERT_TRUE(row->report().has_value());
    EXPECT_EQ(row->report()->processes.size(), 1u);
    EXPECT_TRUE(row->processList()->isVisibleTo(row));
    // Even a refused ejection asks for one refresh.
    EXPECT_EQ(rig.script.refreshes, 1);
    row->grab().save(corvane::testing::screenshotPath("device-volume-row-blocked.png"));

    // The usage check now covers every volume of the device.
    row->inspect();
    ASSERT_TRUE(waitUntil([&] { return !row->operation().has_value(); }));
    ASSERT_EQ(rig.script.inspected.size(), 1u);
    // After the refusal, the check covers every mount in the plan, the sibling included, and not
    // only the row's own mount.
    EXPECT_EQ(rig.script.inspected[0], (std::vector<DeviceVolumeMount>{disk.id.mount, sibling}));

    // Quitting the blocker: checked again first; another start time is another process.
    auto reused = blocker;
    reused.startTime = 556;
    rig.script.inspect = [&](const auto&) { return DeviceVolumeAccess::UseReport{{reused}, false}; };
    // Before quitting, the row inspects again; the fresh report lists only the process with start
    // time 556, so the blocker is not found and no quit is requested.
    row->quit(blocker, false);
    ASSERT_TRUE(waitUntil([&] { return !row->operation().has_value(); }));
    EXPECT_EQ(row->feedback(), std::optional<std::string>("Il processo non sta più usando questa unità."));
    EXPECT_EQ(row->feedbackMessage()->outcome, StatusOutcome::notice);
    EXPECT_TRUE(rig.script.quits.empty());

    rig.script.inspect = [&](const auto&) { return DeviceVolumeAccess::UseReport{{blocker}, false}; };
    row->quit(blocker, false);
    ASSERT_TRUE(waitUntil([&] { return !row->operation().has_value(); }));
    // Now the report lists the blocker itself, so the quit goes to the model without forcing.
    EXPECT_EQ(rig.script.quits, (std::vector<std::pair<std::int32_t, bool>>{{4242, false}}));
    EXPECT_EQ(row->feedback(), std::optional<std::string>("Uscita da Anteprima completata."));
    EXPECT_EQ(row->feedbackMessage()->outcome, StatusOutcome::done);
    // A finished quit is drawn in the normal text color.
    EXPECT_EQ(row->statusLabel()->palette().color(QPalette::WindowText), ui::CorvaneTheme::text());

    // A process that outlived the request: the row's answer is a failure, by the reported outcome.
    rig.script.quitOutcome = ProcessQuitOutcome::stillOpen;
    row->quit(blocker, false);
    ASSERT_TRUE(waitUntil([&] { return !row->operation().has_value(); }));
    // The outcome the model reports, not the note's wording, is what turns the row's answer into a
    // failure.
    EXPECT_EQ(row->feedbackMessage()->outcome, StatusOutcome::failed);
    EXPECT_EQ(row->statusLabel()->palette().color(QPalette::WindowText), ui::CorvaneTheme::coral());
    // The script goes back to reporting closed for the forced quit that follows.
    rig.script.quitOutcome = ProcessQuitOutcome::closed;

    // Forcing asks first.
    row->processList()->pressForceQuit(0);
    // The press asks at once, before anything runs: exactly one question is pending.
    ASSERT_EQ(rig.presenter.pending(), 1u);
    EXPECT_EQ(rig.presenter.presented.back().request.title, "Forzare l’uscita?");
    rig.presenter.answer(0);
    ASSERT_TRUE(waitUntil([&] { return rig.script.quits.size() == 3 && !row->operation().has_value(); }));
    // Confirming runs a third quit, and this one is forced.
    EXPECT_TRUE(rig.script.quits.back().second);
}

TEST(DeviceExternalVolumes, FailuresAreShownAndRowsThatGoAreLeftAlone) {
    VolumeRig rig;
    const auto disk = volume("Archivio", "/Volumes/Archivio", "/dev/sdb1");
    rig.script.prepare = [](const auto&) -> DeviceVolumeAccess::EjectPlan {
        // A failure thrown while preparing becomes the row's feedback in place of an ejection.
        throw DeviceVolumeAccess::Failure(DeviceVolumeAccess::FailureCode::startupDevice);
    };
    auto& section = rig.section();
    section.setVolumes({disk});
    auto* row = section.row(disk.id);
    row->eject(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return row->feedback().has_value(); }));
    EXPECT_EQ(*row->feedback(), "Questo dispositivo contiene il disco di avvio.");
    // Nothing was ejected before the failure, so it counts as refused and not as failed.
    EXPECT_EQ(row->feedbackMessage()->outcome, StatusOutcome::refused) << "refused before anything was ejected";
    // The refresh is asked for even after this failure.
    EXPECT_EQ(rig.script.refreshes, 1);

    // A usage check still running when the volume leaves the snapshot writes nowhere.
    Gate hold;
    rig.harness.track(hold);
    // The next usage check records itself and then waits on the gate.
    rig.script.hold = &hold;
    row->inspect();
    // Tracks the row so the test can see when it is deleted.
    QPointer<DeviceExternalVolumeRow> gone(row);
    section.setVolumes({});
    // The row goes out with a deferred delete; sending those events now deletes it while its check
    // is still waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());
    hold.open();
    // The gate is opened and the loop turned several times, so the check finishes with no row left
    // to write its answer to.
    spinLoop(10);
    // The volume is gone from the section, and nothing brought it back.
    EXPECT_EQ(section.entry(disk.id), nullptr);

    // Listed without actions, a volume is a notice.
    VolumeRig listed;
    // A section built without actions for the same volume.
    auto& plain = listed.section(false);
    plain.setVolumes({disk});
    EXPECT_EQ(plain.row(disk.id), nullptr);
    // Without actions the volume gets an entry but no row with actions.
    EXPECT_NE(plain.entry(disk.id), nullptr);
}

}  // namespace deviceStatusSheetTests
}  // namespace
}  // namespace corvane::ui
