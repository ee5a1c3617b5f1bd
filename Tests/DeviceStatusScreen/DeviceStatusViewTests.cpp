// The device status screens offscreen on the real model over a fake scanner: the loading state,
// the 4-second refresh loop (a snapshot that takes 10 s drops the ticks at 4 s and 8 s), tiles
// that open their sheet, sheets that follow new snapshots in place, the force-quit confirmation,
// the storage sheet that leaves for the cleanup section, a process list that holds its order under
// the pointer, the tiles' texts whole in the smallest window, and pictures of all of it.
#include <gtest/gtest.h>

#include "Support/ScopedMacRoot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWindow>

#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceFanControls.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceHealthPulse.h"
#include "Corvane/UI/DeviceStatus/Blocks/ProcessUsageList.h"
#include "Corvane/UI/DeviceStatus/DeviceDetailSectionView.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusTiles.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusView.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "DeviceStatusScreen/DeviceSnapshots.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Support/ModelHarness.h"
#include "Support/RecordingConfirmationPresenter.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace deviceStatusViewTests {

using corvane::testing::FakeClock;
using corvane::testing::Gate;
using corvane::testing::ModelHarness;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

int snapshotCalls(const ModelHarness& harness) {
    const auto& calls = harness.scanner->calls;
    return static_cast<int>(std::count(calls.begin(), calls.end(), "deviceStatusSnapshot"));
}

// The model on a fake scanner that answers with `snapshot`; `prepare` sets the harness up before
// the model is made.
struct ScreenRig {
    explicit ScreenRig(DeviceStatusSnapshot snapshot = testing::healthySnapshot(),
                       const std::function<void(ModelHarness&)>& prepare = {}) {
        harness.scanner->device = std::move(snapshot);
        if (prepare) prepare(harness);
        harness.make();
    }
    AppModel& model() { return *harness.model; }
    void publish() {
        model().refreshDeviceStatus();
        ASSERT_TRUE(waitUntil([&] { return model().deviceStatus().has_value() && !model().isRefreshingDeviceStatus(); }));
    }
    ModelHarness harness;
};

// A reading that fails is told on the screen: before any snapshot the waiting page says it
// failed and why (no spinner), and after one the title bar marks the older figures with their
// time instead of "Aggiornato alle".
TEST(DeviceStatusView, AFailedReadingIsToldNotShownAsCurrent) {
    const corvane::testing::ScopedMacWording macWording;  // worded as on a Mac
    ScreenRig rig(testing::healthySnapshot(), [](ModelHarness& harness) {
        harness.scanner->deviceFailure = std::make_shared<Error>(Error::posix(EMFILE));
    });
    DeviceStatusView view(rig.model(), false);
    view.resize(1000, 760);
    view.show();
    EXPECT_EQ(view.waitingTitleLabel()->text().toStdString(), "Sto leggendo lo stato del Mac");
    rig.model().refreshDeviceStatus();
    ASSERT_TRUE(waitUntil([&] { return rig.model().deviceStatusFailure().has_value(); }));
    view.refreshNow();
    EXPECT_TRUE(view.showsLoading());
    const std::string reason = AppErrorText::message(Error::posix(EMFILE), "it");
    EXPECT_EQ(view.waitingTitleLabel()->text().toStdString(), "Lettura dello stato non riuscita");
    EXPECT_EQ(view.waitingDetailLabel()->text().toStdString(), "Motivo: " + reason);
    EXPECT_FALSE(view.waitingSpinner()->isVisibleTo(&view));

    // A new reading, held here, shows that it reads (with its spinner), not the older failure;
    // the view follows the model by itself.
    Gate gate;
    rig.harness.scanner->gates["deviceStatusSnapshot"] = &gate;
    rig.harness.scanner->deviceFailure.reset();
    rig.model().refreshDeviceStatus();
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return view.waitingTitleLabel()->text().toStdString() == "Sto leggendo lo stato del Mac"; }))
        << view.waitingTitleLabel()->text().toStdString();
    EXPECT_TRUE(view.waitingSpinner()->isVisibleTo(&view));
    gate.open();
    rig.harness.scanner->gates.erase("deviceStatusSnapshot");

    rig.publish();
    view.refreshNow();
    ASSERT_FALSE(view.showsLoading());
    EXPECT_TRUE(view.updatedAtLabel()->text().startsWith(QStringLiteral("Aggiornato alle ")));

    rig.harness.scanner->deviceFailure = std::make_shared<Error>(Error::posix(EMFILE));
    rig.model().refreshDeviceStatus();
    ASSERT_TRUE(waitUntil([&] { return rig.model().deviceStatusFailure().has_value(); }));
    view.refreshNow();
    ASSERT_FALSE(view.showsLoading());
    const std::string shown = view.updatedAtLabel()->text().toStdString();
    EXPECT_TRUE(shown.starts_with("Dati delle ")) << shown;
    EXPECT_NE(shown.find(reason), std::string::npos) << shown;
}

// What could not be read, in the default and the smallest window, in both languages under every
// font family: the dashboard's failed reading with its reason, and the storage sheet's Trash that
// was not measured and list of drives that was not read, each whole and no text cut.
TEST(DeviceStatusView, WhatWasNotReadIsToldWholeInEveryWindow) {
    const corvane::testing::ScopedMacWording macWording;  // worded as on a Mac
    auto snapshot = testing::healthySnapshot();
    snapshot.externalVolumes.clear();
    snapshot.externalVolumesError = EIO;
    ScreenRig rig(snapshot, [](ModelHarness& harness) {
        harness.scanner->userTrash.reset();  // its measuring fails
        harness.scanner->deviceFailure = std::make_shared<Error>(Error::posix(EMFILE));
    });
    rig.model().refreshDeviceStatus();
    ASSERT_TRUE(waitUntil([&] { return rig.model().deviceStatusFailure().has_value(); }));
    const QSize windows[] = {{1240, 790}, {1080, 720}};
    for (const char* language : {"it", "en"}) {
        SCOPED_TRACE(language);
        corvane::testing::ScopedLanguage pinned(language);
        corvane::testing::forEachFontFamily([&](const std::string&) {
            for (const QSize& size : windows) {
                const QString where = QStringLiteral("%1, %2 x %3").arg(QString::fromLatin1(language)).arg(size.width()).arg(size.height());
                SCOPED_TRACE(where.toStdString());
                RootView::Environment shell;
                shell.defaults = rig.harness.defaults;
                shell.playSound = [](OperationSound) {};
                RootView window(rig.model(), shell);
                window.resize(size);
                window.show();
                rig.model().setSection(AppSection::deviceStatus);
                spinLoop();
                auto* view = qobject_cast<DeviceStatusView*>(window.sectionSwitch()->currentScreen());
                ASSERT_NE(view, nullptr);
                view->refreshNow();
                spinLoop();
                ASSERT_TRUE(view->showsLoading());
                const QString reason = QString::fromStdString(AppErrorText::message(Error::posix(EMFILE), language));
                corvane::testing::expectShownWhole(
                    *view, {QString::fromStdString(L10n::tr("Lettura dello stato non riuscita")), reason}, where);
                corvane::testing::expectNoCutText(*view, where);
                const QString at = QStringLiteral("%1-%2").arg(QString::fromLatin1(language)).arg(size.width());
                window.grab().save(corvane::testing::screenshotPath(QStringLiteral("device-status-failed-%1.png").arg(at)));
            }
        });
    }

    // A reading that lists no drive for want of a list, and a Trash that cannot be measured.
    rig.harness.scanner->deviceFailure.reset();
    rig.publish();
    for (const char* language : {"it", "en"}) {
        SCOPED_TRACE(language);
        corvane::testing::ScopedLanguage pinned(language);
        corvane::testing::forEachFontFamily([&](const std::string&) {
            for (const QSize& size : windows) {
                const QString where = QStringLiteral("%1, %2 x %3").arg(QString::fromLatin1(language)).arg(size.width()).arg(size.height());
                SCOPED_TRACE(where.toStdString());
                QWidget window;
                window.resize(size);
                window.show();
                DeviceMetricDetailView sheet(rig.model(), DeviceMetricKind::storage, {}, &window);
                sheet.open();
                ASSERT_TRUE(waitUntil([&] {
                    const auto& calls = rig.harness.scanner->calls;
                    return std::find(calls.begin(), calls.end(), "measureUserTrash") != calls.end() &&
                           !rig.model().isMeasuringTrash();
                }));
                sheet.refreshNow();
                spinLoop();
                EXPECT_FALSE(sheet.showsProgress());
                corvane::testing::expectShownWhole(sheet,
                                                   {QString::fromStdString(L10n::tr("Non misurato")),
                                                    QString::fromStdString(L10n::tr("Elenco delle unità non letto"))},
                                                   where);
                corvane::testing::expectNoCutText(sheet, where);
                const QString at = QStringLiteral("%1-%2").arg(QString::fromLatin1(language)).arg(size.width());
                sheet.grab().save(corvane::testing::screenshotPath(QStringLiteral("device-sheet-storage-unread-%1.png").arg(at)));
                sheet.reject();
            }
        });
    }
}

TEST(DeviceStatusView, WithoutAutomaticRefreshItWaitsInTheLoadingState) {
    ScreenRig rig;
    DeviceStatusView view(rig.model(), false);
    view.resize(1000, 760);
    view.show();
    spinLoop();
    EXPECT_TRUE(view.showsLoading());
    EXPECT_FALSE(view.refreshTimer().isActive());
    EXPECT_EQ(snapshotCalls(rig.harness), 0);
    view.grab().save(corvane::testing::screenshotPath("device-status-loading.png"));

    rig.publish();  // another caller refreshes the model
    spinLoop();
    EXPECT_FALSE(view.showsLoading());
}

TEST(DeviceStatusView, ASlowSnapshotDropsTheTicksThatFallWhileItRuns) {
    ScreenRig rig;
    Gate gate;
    rig.harness.track(gate);
    rig.harness.scanner->gates["deviceStatusSnapshot"] = &gate;
    DeviceStatusView view(rig.model(), true);
    view.resize(1000, 760);
    view.show();
    spinLoop();
    EXPECT_TRUE(view.refreshTimer().isActive());
    EXPECT_EQ(view.refreshTimer().interval(), 4000);
    EXPECT_EQ(snapshotCalls(rig.harness), 1);  // at once when shown

    view.tick();  // 4 s
    view.tick();  // 8 s
    spinLoop();
    EXPECT_EQ(snapshotCalls(rig.harness), 1);
    gate.open();  // the snapshot ends at 10 s
    ASSERT_TRUE(waitUntil([&] { return !rig.model().isRefreshingDeviceStatus(); }));
    EXPECT_FALSE(view.showsLoading());
    view.tick();  // 12 s
    ASSERT_TRUE(waitUntil([&] { return snapshotCalls(rig.harness) == 2; }));

    view.hide();
    EXPECT_FALSE(view.refreshTimer().isActive());
}

TEST(DeviceStatusView, TheDashboardShowsTheSnapshotAndItsTextsFit) {
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    ScreenRig rig;
    rig.publish();
    corvane::testing::forEachFontFamily([&](const std::string&) {
        DeviceStatusView view(rig.model(), false);
        view.resize(1000, 900);
        view.show();
        view.refreshNow();
        spinLoop();
        ASSERT_TRUE(view.presentation().has_value());
        EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Stato di Mac di Anna"));
        EXPECT_EQ(view.headlineLabel()->text(), QStringLiteral("Il Mac sta bene"));
        EXPECT_EQ(view.pulse()->level(), DeviceHealthLevel::good);
        corvane::testing::expectNoCutText(view, QStringLiteral("the dashboard"));
        view.grab().save(corvane::testing::screenshotPath("device-status-good.png"));
    });
}

// The texts a tile draws, joined, without spaces (a value may stand on two lines).
QString drawnLetters(QWidget& widget) {
    QString letters;
    for (const auto& run : corvane::testing::drawnTexts(widget)) letters += run.text;
    letters.remove(QLatin1Char(' ')).remove(QChar(0x00A0));
    return letters;
}

QString letters(const DeviceTilePresentation& tile) {
    return QString::fromStdString(tile.title + tile.value + tile.detail).remove(QLatin1Char(' ')).remove(QChar(0x00A0));
}

// The dashboard in the main window at its smallest size (1080 x 720), in both languages under
// every font family, with the texts of a Mac whose GPU has no counters and whose network is idle
// or busy, and with the integrity check's findings open: every tile draws its title, value and
// detail whole, and no text of the dashboard is cut. A tile elides a text inside its own bounds,
// so what it draws is compared with what it was given, not only with where it ends.
TEST(DeviceStatusView, EveryTileTextIsWholeInTheSmallestWindow) {
    struct Reading {
        const char* name;
        const char* picture;
        std::function<void(DeviceStatusSnapshot&)> change;
    };
    const Reading readings[] = {
        {"no GPU counters, an idle network", "idle",
         [](DeviceStatusSnapshot& s) {
             s.gpu.reset();
             s.cpuTemperatureCelsius.reset();
             s.network->downloadBytesPerSecond = 0;
             s.network->uploadBytesPerSecond = 0;
         }},
        {"a busy network", "busy",
         [](DeviceStatusSnapshot& s) {
             s.gpu->temperatureCelsius.reset();
             s.network->downloadBytesPerSecond = 912'345'678;
             s.network->uploadBytesPerSecond = 88'765'432;
         }},
    };
    ScreenRig rig;
    ProtectionReport report;
    report.inspectedApplications = 142;
    report.findings.assign(4, SecurityFinding{"/x", "Comando persistente sospetto · agent", "", ProtectionLevel::critical});
    rig.harness.scanner->protection = report;
    rig.model().scanProtection();
    rig.harness.waitIdle();
    for (const char* language : {"it", "en"}) {
        SCOPED_TRACE(language);
        corvane::testing::ScopedLanguage pinned(language);
        corvane::testing::forEachFontFamily([&](const std::string&) {
            RootView::Environment shell;
            shell.defaults = rig.harness.defaults;
            shell.playSound = [](OperationSound) {};
            RootView window(rig.model(), shell);
            window.resize(1080, 720);
            window.show();
            rig.model().setSection(AppSection::deviceStatus);
            spinLoop();
            auto* view = qobject_cast<DeviceStatusView*>(window.sectionSwitch()->currentScreen());
            ASSERT_NE(view, nullptr);
            for (const Reading& reading : readings) {
                SCOPED_TRACE(reading.name);
                auto snapshot = testing::healthySnapshot();
                reading.change(snapshot);
                rig.harness.scanner->device = snapshot;
                rig.publish();
                view->refreshNow();
                spinLoop();
                ASSERT_TRUE(view->presentation().has_value());
                EXPECT_EQ(view->presentation()->level, DeviceHealthLevel::watch);
                for (DeviceStatusMetric* tile : view->tilesPanel()->tiles()) {
                    SCOPED_TRACE(toString(tile->kind()));
                    EXPECT_EQ(drawnLetters(*tile).toStdString(), letters(tile->presentation()).toStdString());
                }
                corvane::testing::expectNoCutText(*view, QStringLiteral("the dashboard"));
                if (std::string(language) == "it") {
                    view->tilesPanel()->grab().save(corvane::testing::screenshotPath(
                        QStringLiteral("device-tiles-smallest-%1.png").arg(QString::fromLatin1(reading.picture))));
                }
            }
        });
    }
}

// A restart on a Mac whose last integrity check left findings open: the new session holds no
// report, yet the dashboard gives no all-clear (headline, protection row, advice) and does not
// ask for a first check; every text is whole.
TEST(DeviceStatusView, AfterARestartTheLastChecksFindingsGiveNoAllClear) {
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    ScreenRig rig;
    ProtectionReport report;
    report.inspectedApplications = 142;
    for (int index = 0; index < 5; ++index) {
        report.findings.push_back({"/Users/anna/Library/LaunchAgents/agent" + std::to_string(index) + ".plist",
                                   "Comando persistente sospetto · agent", "", ProtectionLevel::critical});
    }
    rig.harness.scanner->protection = report;
    rig.model().scanProtection();
    rig.harness.waitIdle();

    // The next session: a new model over the same records on disk.
    rig.harness.defaults = std::make_shared<UserDefaults>(rig.harness.defaults->filePath());
    rig.harness.make(true);
    rig.harness.waitIdle();
    ASSERT_FALSE(rig.model().protectionReport());
    rig.publish();
    corvane::testing::forEachFontFamily([&](const std::string&) {
        DeviceStatusView view(rig.model(), false);
        view.resize(1000, 900);
        view.show();
        view.refreshNow();
        spinLoop();
        ASSERT_TRUE(view.presentation().has_value());
        EXPECT_EQ(view.pulse()->level(), DeviceHealthLevel::watch);
        EXPECT_EQ(view.headlineLabel()->text(), QStringLiteral("C’è qualcosa da controllare"));
        QStringList shown;
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            if (label->isVisibleTo(&view)) shown << label->text();
        }
        const QString all = shown.join(QLatin1Char('\n'));
        for (const char* allClear : {"Il Mac sta bene", "Protezione Mac attiva", "non mostrano problemi", "primo controllo"}) {
            EXPECT_FALSE(all.contains(QString::fromUtf8(allClear))) << allClear << " in " << all.toStdString();
        }
        EXPECT_TRUE(all.contains(QStringLiteral("Protezione da controllare"))) << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("Ultimo controllo: 142 app, 5 segnalazioni aperte."))) << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("Ripeti il controllo di integrità"))) << all.toStdString();
        corvane::testing::expectNoCutText(view, QStringLiteral("the dashboard after a restart"));
        view.grab().save(corvane::testing::screenshotPath("device-status-after-restart.png"));
    });
}

TEST(DeviceStatusView, PicturesOfTheThreeLevels) {
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    struct Case {
        const char* name;
        std::function<void(DeviceStatusSnapshot&)> change;
        DeviceHealthLevel level;
        const char* headline;
    };
    const Case cases[] = {
        {"watch", [](auto& s) { s.disk.available = s.disk.total / 10; }, DeviceHealthLevel::watch,
         "C’è qualcosa da controllare"},
        {"attention", [](auto& s) { s.protection.gatekeeperEnabled = false; }, DeviceHealthLevel::attention,
         "Il Mac richiede attenzione"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = testing::healthySnapshot();
        c.change(snapshot);
        ScreenRig rig(snapshot);
        rig.publish();
        DeviceStatusView view(rig.model(), false);
        view.resize(1000, 900);
        view.show();
        view.refreshNow();
        spinLoop();
        EXPECT_EQ(view.pulse()->level(), c.level);
        EXPECT_EQ(view.headlineLabel()->text().toStdString(), c.headline);
        view.grab().save(corvane::testing::screenshotPath(QStringLiteral("device-status-%1.png").arg(c.name)));
    }
}

TEST(DeviceStatusView, ATileOpensItsSheetWhichFollowsTheModelInPlace) {
    ScreenRig rig;
    rig.publish();
    QWidget window;
    window.resize(1200, 900);
    DeviceStatusView view(rig.model(), false, &window);
    view.resize(1200, 900);
    window.show();
    view.refreshNow();
    spinLoop();

    QTest::mouseClick(view.tilesPanel()->tile(DeviceMetricKind::memory), Qt::LeftButton);
    spinLoop();
    ASSERT_NE(view.detailSheet(), nullptr);
    EXPECT_EQ(view.selectedDetail(), DeviceMetricKind::memory);
    DeviceMetricDetailView* sheet = view.detailSheet();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Memoria"));
    ASSERT_NE(sheet->section(), nullptr);
    EXPECT_EQ(sheet->section()->rebuilds(), 1);
    view.openDetail(DeviceMetricKind::cpu);  // one sheet at a time
    EXPECT_EQ(view.detailSheet(), sheet);

    // A new snapshot moves texts; the blocks stay.
    rig.harness.scanner->device.memory->pressurePercentage = 80;
    rig.publish();
    sheet->refreshNow();
    EXPECT_EQ(sheet->section()->rebuilds(), 1);
    const auto* band = qobject_cast<DetailCardBand*>(sheet->section()->blockWidget(1));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->cards().front()->content().value, "80%");

    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view.detailSheet() == nullptr; }));
    EXPECT_FALSE(view.selectedDetail().has_value());
}

// The fans sheet of a Mac whose helper is not set up: "Attiva helper" is a capsule of the sheet's
// own kind (no push button, so no default button of the sheet), reached by Tab like the modes,
// and the sheet opens with the focus elsewhere.
TEST(DeviceStatusView, TheFansSheetsHelperButtonIsACapsuleThatDoesNotTakeTheFocus) {
    ScreenRig rig;
    rig.publish();
    QWidget window;
    window.resize(1200, 900);
    DeviceStatusView view(rig.model(), false, &window);
    view.resize(1200, 900);
    window.show();
    view.refreshNow();
    spinLoop();
    view.openDetail(DeviceMetricKind::fan);
    spinLoop();
    DeviceMetricDetailView* sheet = view.detailSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->activateWindow();
    spinLoop();
    auto* controls = sheet->findChild<DeviceFanControls*>();
    ASSERT_NE(controls, nullptr);
    PlainButton* helper = controls->helperButton();
    ASSERT_TRUE(helper->isVisibleTo(sheet));
    EXPECT_EQ(helper->text(), QStringLiteral("Attiva helper"));
    EXPECT_EQ(helper->focusPolicy(), controls->modeButton(DeviceFanMode::automatic)->focusPolicy());
    EXPECT_FALSE(helper->hasFocus());
    EXPECT_NE(sheet->focusWidget(), helper);
    EXPECT_TRUE(sheet->findChildren<QPushButton*>().isEmpty());
    sheet->grab().save(corvane::testing::screenshotPath("device-fans-helper.png"));
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view.detailSheet() == nullptr; }));
}

// What the sheets' live work reads is fixed here: the samplings and the traffic loop answer at
// once and then pause on a clock that never moves, and the Trash measures on the fake scanner. A
// sheet is measured only once every reading it waits for is in and laid out: a reading that lands
// between the check's turns of the loop would be measured against the layout of the one before.
TEST(DeviceStatusView, EverySheetOpensOverAWindowAndIsPictured) {
    FakeClock clock;
    auto trafficSample = [](std::stop_token) -> QCoro::Task<NetworkTrafficSnapshot> {
        NetworkTrafficSnapshot snapshot;
        snapshot.capturedAt = std::chrono::system_clock::now();
        snapshot.state = NetworkTrafficState::available;
        snapshot.entries = {{"app:/S.app", "Safari", "/S.app", {10}, 1'500'000, 300'000, 1'500'000, 300'000, false},
                            {"process:9:mdns", "mDNSResponder", std::nullopt, {9}, 0, 1'200, 0, 1'200, true}};
        co_return snapshot;
    };
    ScreenRig rig(testing::healthySnapshot(), [&](ModelHarness& harness) {
        harness.scanner->userTrash = DiskScanner::UserTrashSize{3'400'000'000, true};
        harness.device.sleep = clock.sleep();
        harness.operations.networkTrafficSampleOperation = trafficSample;
        harness.operations.networkTrafficStopOperation = []() -> QCoro::Task<> { co_return; };
    });
    rig.publish();
    auto answering = [](DeviceProcessReading reading) {
        return [reading] {
            return DeviceMetricDetailView::ProcessSampler([reading](std::stop_token) { return reading; });
        };
    };
    const DeviceProcessReading reading{
        DeviceProcessReadingKind::measured,
        {testing::consumerRow(701, "Xcode", 6.25, 412.5), testing::consumerRow(702, "Mail", 0.004, 0.2)}};
    DeviceMetricDetailView::Environment environment;
    environment.makeEnergySampler = answering(reading);
    environment.makeGPUSampler = answering(reading);
    environment.sleep = clock.sleep();

    QWidget window;
    window.resize(1240, 790);
    window.show();
    corvane::testing::forEachFontFamily([&](const std::string&) {
        for (const DeviceMetricKind kind : kAllDeviceMetricKinds) {
            SCOPED_TRACE(toString(kind));
            DeviceMetricDetailView sheet(rig.model(), kind, environment, &window);
            sheet.open();
            ASSERT_TRUE(waitUntil([&] {
                switch (kind) {
                    case DeviceMetricKind::battery: return sheet.energyReading().kind == DeviceProcessReadingKind::measured;
                    case DeviceMetricKind::gpu: return sheet.gpuReading().kind == DeviceProcessReadingKind::measured;
                    case DeviceMetricKind::network: return rig.model().networkTrafficSnapshot().has_value();
                    case DeviceMetricKind::storage:
                        return rig.model().trashSize().has_value() && !rig.model().isMeasuringTrash();
                    default: return true;
                }
            }));
            sheet.refreshNow();
            spinLoop();
            EXPECT_FALSE(sheet.showsProgress());
            EXPECT_EQ(sheet.titleLabel()->text().toStdString(), L10n::tr(title(kind)));
            EXPECT_GE(sheet.width(), 820);
            corvane::testing::expectNoCutText(sheet, QString::fromLatin1(toString(kind).data()));
            sheet.grab().save(corvane::testing::screenshotPath(
                QStringLiteral("device-sheet-%1.png").arg(QString::fromLatin1(toString(kind).data()))));
            sheet.reject();
        }
    });
}

TEST(DeviceStatusView, BeforeTheFirstSnapshotASheetShowsOnlyItsProgress) {
    ScreenRig rig;
    QWidget window;
    window.show();
    DeviceMetricDetailView sheet(rig.model(), DeviceMetricKind::battery, &window);
    sheet.open();
    spinLoop();
    EXPECT_TRUE(sheet.showsProgress());
    EXPECT_EQ(sheet.section(), nullptr);
    rig.publish();
    sheet.refreshNow();
    EXPECT_FALSE(sheet.showsProgress());
}

TEST(DeviceStatusView, TheQuitMessageOfAnEarlierSheetIsNotShown) {
    ScreenRig rig;
    rig.publish();
    QWidget window;
    window.show();
    AppModel& model = rig.model();
    model.quitProcess(testing::processRow(1, "launchd", 0, 0));  // refused at once: a message stays
    ASSERT_TRUE(waitUntil([&] { return model.processQuitMessage().has_value(); }));
    auto* sheet = new DeviceMetricDetailView(model, DeviceMetricKind::memory, &window);
    sheet->open();
    spinLoop();
    EXPECT_FALSE(model.processQuitMessage().has_value());
    model.quitProcess(testing::processRow(1, "launchd", 0, 0));
    ASSERT_TRUE(waitUntil([&] { return model.processQuitMessage().has_value(); }));
    sheet->refreshNow();
    const auto blocks = sheet->section()->blocks();
    const auto feedback = std::find_if(blocks.begin(), blocks.end(),
                                       [](const auto& b) { return std::holds_alternative<DetailFeedbackBlock>(b); });
    ASSERT_NE(feedback, blocks.end());
    EXPECT_EQ(std::get<DetailFeedbackBlock>(*feedback).message, model.processQuitMessage());
    sheet->reject();
    EXPECT_FALSE(model.processQuitMessage().has_value());
    delete sheet;
}

// A forced quit asked from a sheet's list: one question at a time, opening on "Annulla"; "Annulla"
// does nothing, "Forza uscita" hands the row to the model.
TEST(DeviceStatusView, AForcedQuitIsConfirmedFirst) {
    auto snapshot = testing::healthySnapshot();
    snapshot.cpu->topConsumers = {testing::processRow(4'000'001, "Giochi", 0, 30.0)};
    ScreenRig rig(snapshot);
    rig.publish();
    corvane::testing::RecordingConfirmationPresenter presenter;
    QWidget window;
    window.show();
    DeviceMetricDetailView sheet(rig.model(), DeviceMetricKind::cpu, &window);
    sheet.open();
    sheet.refreshNow();
    spinLoop();
    auto* list = sheet.findChild<ProcessUsageList*>();
    ASSERT_NE(list, nullptr);
    auto process = testing::processRow(4'000'001, "Giochi", 0, 0);
    process.startTime = 12345;

    list->askToQuit(process, true);
    ASSERT_EQ(presenter.presented.size(), 1u);
    const AlertRequest& request = presenter.presented[0].request;
    EXPECT_EQ(request.title, "Forzare l’uscita?");
    EXPECT_EQ(request.message, "Forzare l’uscita di Giochi può far perdere le modifiche non salvate.");
    ASSERT_EQ(request.buttons.size(), 2u);
    EXPECT_EQ(request.buttons[0], (AlertButton{"Forza uscita", AlertButton::Role::deletesForGood}));
    EXPECT_EQ(request.buttons[1], (AlertButton{"Annulla", AlertButton::Role::cancel}));
    EXPECT_TRUE(list->isAsking());
    list->askToQuit(process, true);  // one question at a time
    EXPECT_EQ(presenter.presented.size(), 1u);

    presenter.answer(1);  // Annulla
    EXPECT_FALSE(list->isAsking());
    spinLoop();
    EXPECT_FALSE(rig.model().processQuitMessage().has_value());

    list->askToQuit(process, true);
    presenter.answer(0);  // Forza uscita: the model's quit runs (this process is long gone)
    ASSERT_TRUE(waitUntil([&] {
        return rig.model().processQuitMessage() ==
               std::optional<std::string>("Il processo è già terminato o non è più disponibile.");
    }));
    sheet.reject();
}

std::vector<std::string> rowNames(const ProcessUsageList& list) {
    std::vector<std::string> names;
    for (const auto& process : list.content().processes) names.push_back(process.name);
    return names;
}

// A click aimed at a row lands on the process of that row. The processor list re-sorts with every
// reading; while the pointer rests on it, a new reading updates the figures in place (a process
// that left keeps its place without figure or button, a new one comes last) and the click at the
// point aimed at quits the process that was under it. The order catches up when the pointer leaves.
TEST(DeviceStatusView, AProcessListHoldsItsOrderUnderThePointer) {
    auto snapshot = testing::healthySnapshot();
    snapshot.cpu->topConsumers = {testing::processRow(4'000'001, "Safari", 0, 30.0),
                                  testing::processRow(4'000'002, "Mail", 0, 20.0),
                                  testing::processRow(4'000'003, "Musica", 0, 10.0)};
    ScreenRig rig(snapshot);
    rig.publish();
    std::vector<std::string> messages;
    QObject::connect(&rig.model(), &AppModel::processQuitMessageChanged, [&] {
        if (rig.model().processQuitMessage()) messages.push_back(*rig.model().processQuitMessage());
    });
    QWidget window;
    window.resize(1240, 900);
    window.show();
    DeviceMetricDetailView sheet(rig.model(), DeviceMetricKind::cpu, &window);
    sheet.resize(900, 1300);  // every row in sight
    sheet.open();
    sheet.refreshNow();
    spinLoop();
    auto* list = sheet.findChild<ProcessUsageList*>();
    ASSERT_NE(list, nullptr);
    QWidget* rows = list->rows()->viewport();
    ASSERT_EQ(rowNames(*list), (std::vector<std::string>{"Safari", "Mail", "Musica"}));
    const QPoint aim = list->quitButtonRect(1).center();  // Mail's "Esci"
    // Through the window, as the pointer moves: the widgets under it are entered and left.
    QWindow* pointerWindow = sheet.windowHandle();
    ASSERT_NE(pointerWindow, nullptr);
    const QPoint aimInWindow = rows->mapTo(&sheet, aim);
    QTest::mouseMove(pointerWindow, aimInWindow);
    spinLoop();
    ASSERT_TRUE(list->holdsOrder());

    // The next reading: Safari has ended, a new process leads, Mail has gone quiet.
    rig.harness.scanner->device.cpu->topConsumers = {testing::processRow(4'000'004, "Xcode", 0, 80.0),
                                                     testing::processRow(4'000'003, "Musica", 0, 50.0),
                                                     testing::processRow(4'000'002, "Mail", 0, 0.5)};
    rig.publish();
    sheet.refreshNow();
    spinLoop();
    EXPECT_EQ(rowNames(*list), (std::vector<std::string>{"Safari", "Mail", "Musica", "Xcode"}));
    EXPECT_EQ(list->content().values, (std::vector<std::string>{"—", "0,5%", "50,0%", "80,0%"}));
    EXPECT_TRUE(list->quitButtonRect(0).isEmpty()) << "a process that left offers no quit";
    EXPECT_EQ(list->quitButtonRect(1).center(), aim);

    QTest::mouseClick(pointerWindow, Qt::LeftButton, {}, aimInWindow);
    ASSERT_TRUE(waitUntil([&] { return !messages.empty() && rig.model().quittingProcessIDs().empty(); }));
    EXPECT_EQ(messages.front(), "Uscita da Mail…");

    QTest::mouseMove(pointerWindow, sheet.closeButton()->mapTo(&sheet, sheet.closeButton()->rect().center()));
    spinLoop();
    EXPECT_FALSE(list->holdsOrder());
    EXPECT_EQ(rowNames(*list), (std::vector<std::string>{"Xcode", "Musica", "Mail"}));
    sheet.reject();
}

// A question asked from a list is modal: as it opens it takes the pointer from the list (Qt sends
// the window a leave), yet the pointer has not moved. The list keeps its order while the question
// is up and after it closes, until the pointer really moves off the list: a reading that
// re-sorts the processes behind the question leaves the row under the pointer as it was, and a
// click there reaches the process it was aimed at, not a one-click quit of another.
TEST(DeviceStatusView, AQuestionFromAListKeepsTheRowUnderThePointer) {
    auto asking = [](std::int32_t pid, std::string name, double cpu) {
        auto row = testing::processRow(pid, std::move(name), 0, cpu);
        row.executablePath = "/usr/lib/helpers/" + row.name;
        row.ownedByCurrentUser = true;
        row.startTime = 100;
        row.role = DeviceProcessRole::otherProgram;  // quit after a question
        return row;
    };
    auto oneClick = [](std::int32_t pid, std::string name, double cpu) {
        auto row = testing::processRow(pid, std::move(name), 0, cpu);
        row.executablePath = "/usr/lib/" + row.name + "/" + row.name;
        row.ownedByCurrentUser = true;
        row.startTime = 100;
        row.role = DeviceProcessRole::application;
        return row;
    };
    auto snapshot = testing::healthySnapshot();
    snapshot.cpu->topConsumers = {oneClick(4'000'001, "Safari", 30.0), asking(4'000'002, "indicizzatore", 20.0),
                                  oneClick(4'000'003, "Musica", 10.0)};
    ScreenRig rig(snapshot);
    rig.publish();
    corvane::testing::RecordingConfirmationPresenter presenter;
    std::vector<std::string> messages;
    QObject::connect(&rig.model(), &AppModel::processQuitMessageChanged, [&] {
        if (rig.model().processQuitMessage()) messages.push_back(*rig.model().processQuitMessage());
    });
    QWidget window;
    window.resize(1240, 900);
    window.show();
    DeviceMetricDetailView sheet(rig.model(), DeviceMetricKind::cpu, &window);
    sheet.resize(900, 1300);  // every row in sight
    sheet.open();
    sheet.refreshNow();
    spinLoop();
    auto* list = sheet.findChild<ProcessUsageList*>();
    ASSERT_NE(list, nullptr);
    QWidget* rows = list->rows()->viewport();
    ASSERT_EQ(rowNames(*list), (std::vector<std::string>{"Safari", "indicizzatore", "Musica"}));
    const QPoint aim = list->quitButtonRect(1).center();  // "Esci…" of the indexer
    QWindow* pointerWindow = sheet.windowHandle();
    ASSERT_NE(pointerWindow, nullptr);
    const QPoint aimInWindow = rows->mapTo(&sheet, aim);
    const auto underPointer = [&] {
        const QModelIndex index = list->rows()->indexAt(aim);
        return index.isValid() ? list->content().processes.at(static_cast<std::size_t>(index.row())).name : std::string();
    };
    // A reading that puts Safari, quit in one click, where the indexer was.
    const auto reSort = [&](double safari) {
        rig.harness.scanner->device.cpu->topConsumers = {oneClick(4'000'003, "Musica", 70.0),
                                                         oneClick(4'000'001, "Safari", safari),
                                                         asking(4'000'002, "indicizzatore", 1.0)};
        rig.publish();
        sheet.refreshNow();
        spinLoop();
    };
    // What a modal question does as it opens: the window the pointer is in gets a leave.
    const auto modalLeave = [&] {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(pointerWindow, &leave);
        spinLoop();
    };

    QTest::mouseMove(pointerWindow, aimInWindow);
    QTest::mouseClick(pointerWindow, Qt::LeftButton, {}, aimInWindow);
    ASSERT_EQ(presenter.presented.size(), 1u) << "a program that is no application asks first";
    EXPECT_EQ(presenter.presented[0].request.title, "Uscire da indicizzatore?");
    EXPECT_EQ(presenter.presented[0].request.buttons.at(0), (AlertButton{"Esci", AlertButton::Role::deletesForGood}));
    modalLeave();
    EXPECT_FALSE(list->underMouse()) << "the leave reached the list";
    reSort(60.0);
    EXPECT_EQ(underPointer(), "indicizzatore") << "held behind the question";
    presenter.answer(1);  // Annulla
    spinLoop();
    EXPECT_TRUE(list->holdsOrder());
    reSort(65.0);
    EXPECT_EQ(underPointer(), "indicizzatore") << "held after the question, the pointer unmoved";

    // A click where the pointer rests asks about the indexer again; Safari is not quit.
    QTest::mouseClick(pointerWindow, Qt::LeftButton, {}, aimInWindow);
    ASSERT_EQ(presenter.presented.size(), 2u);
    EXPECT_EQ(presenter.presented[1].request.title, "Uscire da indicizzatore?");
    modalLeave();
    presenter.answer(ConfirmationPresenter::dismissedIndex);  // Escape
    spinLoop();
    EXPECT_TRUE(messages.empty()) << "nothing was quit";
    EXPECT_TRUE(rig.model().quittingProcessIDs().empty());

    // The pointer moves straight off the list: the latest order shows.
    QTest::mouseMove(pointerWindow, sheet.closeButton()->mapTo(&sheet, sheet.closeButton()->rect().center()));
    spinLoop();
    EXPECT_FALSE(list->holdsOrder());
    EXPECT_EQ(rowNames(*list), (std::vector<std::string>{"Musica", "Safari", "indicizzatore"}));
    sheet.reject();
}

TEST(DeviceStatusView, TheStorageSheetClosesBeforeItSwitchesToCleanup) {
    ScreenRig rig;
    rig.publish();
    QWidget window;
    window.show();
    auto* sheet = new DeviceMetricDetailView(rig.model(), DeviceMetricKind::storage, &window);
    QPointer<DeviceMetricDetailView> guard(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    spinLoop();
    const auto& blocks = sheet->section()->blocks();
    const auto button = std::find_if(blocks.begin(), blocks.end(),
                                     [](const auto& b) { return std::holds_alternative<DetailButtonBlock>(b); });
    ASSERT_NE(button, blocks.end());
    auto* row = sheet->section()->blockWidget(static_cast<std::size_t>(button - blocks.begin()));
    auto* press = row->findChild<QAbstractButton*>();
    ASSERT_NE(press, nullptr);
    QTest::mouseClick(press, Qt::LeftButton);
    EXPECT_EQ(rig.model().section(), AppSection::overview);  // not yet: the sheet closes first
    ASSERT_TRUE(waitUntil([&] { return rig.model().section() == AppSection::cleanup; }));
    ASSERT_TRUE(waitUntil([&] { return guard.isNull() || !guard->isVisible(); }));
}

}  // namespace deviceStatusViewTests
}  // namespace
}  // namespace corvane::ui
