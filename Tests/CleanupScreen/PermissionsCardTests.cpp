// The permissions card: its rows as tables, and the card on the real model: "In verifica…" until
// the first reading, which waits for the card's frame, a refusal read from the permission database
// of a Mac root by an ordinary user, a stale reading dropped, the helper row's controls and the
// busy rule.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Permissions/PermissionsCard.h"
#include "Support/DropPrivileges.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace permissionsCardTests {

using State = PrivilegedHelperController::State;
using Control = PermissionsCardPresenter::Control;
using corvane::testing::ModelHarness;
using corvane::testing::waitUntil;

// A reading held until the test releases it.
class HeldReading {
public:
    FullDiskAccessStatus wait(FullDiskAccessStatus answer) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return answer;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int waiting_ = 0;
};

TEST(PermissionsCardPresenter, FullDiskAccessRows) {
    const std::string granted = "Include le cartelle protette nell’analisi.";
    const std::string missing = "Serve per analizzare le cartelle protette. Aggiungi e attiva Corvane, poi riapri l’app.";
    struct Case {
        FullDiskAccessStatus status;
        const char* pill;
        RGBColor tint;
        std::string detail;
        Control control;
    };
    const std::vector<Case> cases = {
        {FullDiskAccessStatus::checking, "In verifica…", corvane::CorvaneTheme::muted, granted, Control::none},
        {FullDiskAccessStatus::granted, "Concesso", corvane::CorvaneTheme::mint, granted, Control::none},
        {FullDiskAccessStatus::denied, "Da concedere", corvane::CorvaneTheme::amber, missing,
         Control::openFullDiskAccess},
        {FullDiskAccessStatus::unknown, "Non verificabile", corvane::CorvaneTheme::muted, missing,
         Control::openFullDiskAccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.status));
        const auto row = PermissionsCardPresenter::fullDiskAccess(c.status);
        EXPECT_EQ(row.title, "Accesso completo al disco");
        EXPECT_EQ(row.symbol, "internaldrive");
        EXPECT_EQ(row.pill, c.pill);
        EXPECT_EQ(row.tint, c.tint);
        EXPECT_EQ(row.detail, c.detail);
        EXPECT_EQ(row.control, c.control);
        EXPECT_EQ(row.controlTitle, c.control == Control::none ? "" : "Apri Accesso completo al disco");
        EXPECT_TRUE(row.controlAvailable);
        EXPECT_EQ(row.controlReason, "");

        // Where the system has no such setting, the button stays, disabled, and the row says why
        // instead of asking for a permission that cannot be granted.
        const SettingsPanes::Availability none{false, SettingsPanes::fullDiskAccessReason};
        const auto here = PermissionsCardPresenter::fullDiskAccess(c.status, none);
        EXPECT_EQ(here.control, c.control);
        EXPECT_EQ(here.controlAvailable, c.control == Control::none);
        EXPECT_EQ(here.detail, c.control == Control::none ? c.detail : SettingsPanes::fullDiskAccessReason);
        EXPECT_EQ(here.controlReason, c.control == Control::none ? "" : SettingsPanes::fullDiskAccessReason);
    }
}

TEST(PermissionsCardPresenter, HelperRows) {
    const std::string purpose = "Serve per leggere e pulire cache e log di sistema.";
    struct Case {
        State state;
        bool needsUpdate;
        const char* pill;
        RGBColor tint;
        std::string detail;
        Control control;
        const char* controlTitle;
    };
    const std::vector<Case> cases = {
        {State::unavailable, true, "Non disponibile", corvane::CorvaneTheme::muted,
         "Disponibile nella versione firmata di Corvane.", Control::none, ""},
        {State::notRegistered, false, "Da attivare", corvane::CorvaneTheme::amber, purpose, Control::activateHelper,
         "Attiva helper"},
        {State::requiresApproval, true, "Da approvare", corvane::CorvaneTheme::amber,
         "Consenti a Corvane di operare in background nelle Impostazioni di Sistema.", Control::openLoginItems,
         "Apri Impostazioni di Sistema"},
        {State::enabled, true, "Da aggiornare", corvane::CorvaneTheme::amber, purpose, Control::activateHelper,
         "Aggiorna helper"},
        {State::enabled, false, "Attivo", corvane::CorvaneTheme::mint, purpose, Control::none, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toString(c.state)) + (c.needsUpdate ? " outdated" : ""));
        const auto row = PermissionsCardPresenter::helper(c.state, c.needsUpdate);
        EXPECT_EQ(row.title, "Helper amministrativo");
        EXPECT_EQ(row.pill, c.pill);
        EXPECT_EQ(row.tint, c.tint);
        EXPECT_EQ(row.detail, c.detail);
        EXPECT_EQ(row.control, c.control);
        EXPECT_EQ(row.controlTitle, c.controlTitle);
    }
    EXPECT_FALSE(PermissionsCardPresenter::controlsEnabled(true, false));
    EXPECT_FALSE(PermissionsCardPresenter::controlsEnabled(false, true));
    EXPECT_TRUE(PermissionsCardPresenter::controlsEnabled(false, false));
}

class PermissionsCardTest : public ::testing::Test {
protected:
    OverviewPermissions& makeCard(OverviewPermissions::Detector detect) {
        AppModel& model = harness.make();
        card = std::make_unique<OverviewPermissions>(model, std::move(detect));
        card->setOpenFullDiskAccessSettings([this] { ++fullDiskAccessOpened; });
        card->setOpenLoginItemsSettings([this] { ++loginItemsOpened; });
        card->resize(560, 170);
        return *card;
    }

    ModelHarness harness;
    corvane::testing::ConfirmationAnswers confirmations;
    std::unique_ptr<OverviewPermissions> card;
    int fullDiskAccessOpened = 0;
    int loginItemsOpened = 0;
};

TEST_F(PermissionsCardTest, ShowsCheckingUntilTheFirstReading) {
    auto held = std::make_shared<HeldReading>();
    auto& shown = makeCard([held] { return held->wait(FullDiskAccessStatus::granted); });
    EXPECT_EQ(shown.checksStarted(), 0) << "nothing is read before the card is on screen";
    shown.show();
    ASSERT_TRUE(waitUntil([&] { return held->waiting() == 1; }));
    EXPECT_EQ(shown.fullDiskAccess(), FullDiskAccessStatus::checking);
    EXPECT_EQ(shown.fullDiskAccessRow().pill, "In verifica…");
    EXPECT_FALSE(shown.fullDiskAccessButton()->isVisible());
    held->release();
    ASSERT_TRUE(waitUntil([&] { return shown.fullDiskAccess() == FullDiskAccessStatus::granted; }));
    EXPECT_EQ(shown.fullDiskAccessRow().pill, "Concesso");
    EXPECT_FALSE(shown.fullDiskAccessButton()->isVisible());
}

// Marks the watched widget's paints.
class PaintWatch : public QObject {
public:
    PaintWatch(QObject* watched, std::shared_ptr<std::atomic<bool>> painted) : painted_(std::move(painted)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted_->store(true);
        return QObject::eventFilter(watched, event);
    }

private:
    std::shared_ptr<std::atomic<bool>> painted_;
};

// The reading waits for the card's frame after it comes on screen, so that frame shares the
// processor with no thread and is not laid out again for the answer. Asked for again before that
// frame (the application became active), it is still one reading; a card hidden before its frame
// reads nothing.
TEST_F(PermissionsCardTest, TheDiskAccessReadingWaitsForTheCardsFrame) {
    auto painted = std::make_shared<std::atomic<bool>>(false);
    auto readUnpainted = std::make_shared<std::atomic<bool>>(false);
    auto& shown = makeCard([painted, readUnpainted] {
        if (!painted->load()) readUnpainted->store(true);
        return FullDiskAccessStatus::granted;
    });
    const PaintWatch watch(&shown, painted);
    shown.show();
    shown.applicationBecameActive();
    EXPECT_EQ(shown.checksStarted(), 0) << "shown, not yet painted";
    ASSERT_TRUE(waitUntil([&] { return shown.fullDiskAccess() == FullDiskAccessStatus::granted; }));
    EXPECT_FALSE(readUnpainted->load());
    testing::spinLoop();
    EXPECT_EQ(shown.checksStarted(), 1) << "one reading answers both requests made before the frame";

    shown.hide();
    painted->store(false);
    shown.show();
    shown.hide();
    testing::spinLoop();
    EXPECT_EQ(shown.checksStarted(), 1) << "hidden before its frame";

    shown.show();
    EXPECT_EQ(shown.checksStarted(), 1);
    ASSERT_TRUE(waitUntil([&] { return shown.checksStarted() == 2; }));
    EXPECT_TRUE(painted->load());
    EXPECT_FALSE(readUnpainted->load());
}

TEST_F(PermissionsCardTest, RefusalReadFromTheMacRootsPermissionDatabase) {
    corvane::testing::TempDir dir("corvane-permissions");
    const std::string root = dir.makeDirectory("mac");
    corvane::testing::ScopedMacRoot macRoot(root);
    const std::string home = MacRoot::current().home();
    const std::string database = home + "/" + FullDiskAccessStatus::kDatabasePath;
    std::filesystem::create_directories(std::filesystem::path(database).parent_path());
    ::chmod(dir.path().c_str(), 0755);  // an ordinary user may walk to the file
    dir.writeFile(database.substr(dir.path().size() + 1), "SQLite format 3", 0600);
    const auto detectAsUser = [home] {
        const int code = corvane::testing::runWithoutPrivileges(
            [home] { return static_cast<int>(static_cast<FullDiskAccessStatus::Value>(FullDiskAccessStatus::detect(home))); });
        return code < 0 || code > 3 ? FullDiskAccessStatus(FullDiskAccessStatus::unknown)
                                    : FullDiskAccessStatus(static_cast<FullDiskAccessStatus::Value>(code));
    };
    ASSERT_EQ(FullDiskAccessStatus::detect(), FullDiskAccessStatus::granted) << "the file is there for its owner";
    // The database may not be read by the user Corvane runs as: CI runs as root, so the check runs
    // as nobody (an ordinary user's process reads the file owned by another user); run as an
    // ordinary user, the tests close the file to its owner.
    if (!corvane::testing::canDropPrivileges()) ::chmod(database.c_str(), 0);

    auto& shown = makeCard(detectAsUser);
    shown.show();
    ASSERT_TRUE(waitUntil([&] { return shown.fullDiskAccess() != FullDiskAccessStatus::checking; }, 10));
    EXPECT_EQ(shown.fullDiskAccess(), FullDiskAccessStatus::denied);
    EXPECT_EQ(shown.fullDiskAccessRow().pill, "Da concedere");
    ASSERT_TRUE(shown.fullDiskAccessButton()->isVisible());
    EXPECT_EQ(shown.fullDiskAccessButton()->text().toStdString(), "Apri Accesso completo al disco");
    QTest::mouseClick(shown.fullDiskAccessButton(), Qt::LeftButton);
    EXPECT_EQ(fullDiskAccessOpened, 1);
    EXPECT_FALSE(confirmations.hasPending());

    // Without the database (a Linux host) the answer cannot be decided.
    ::unlink(database.c_str());
    EXPECT_EQ(FullDiskAccessStatus::detect(), FullDiskAccessStatus::unknown);
}

// On a Linux host (no permission database, no such setting) the row reads "Non verificabile" with
// the reason it cannot be granted here, and its button is there but disabled, saying the same.
TEST_F(PermissionsCardTest, TheHostsFullDiskAccessRowDisabledWithItsReason) {
    AppModel& model = harness.make();
    ASSERT_FALSE(model.fullDiskAccessSettingsAvailability().canOpen);
    OverviewPermissions shown(model, [] { return FullDiskAccessStatus::unknown; });
    shown.resize(560, 190);
    shown.show();
    ASSERT_TRUE(waitUntil([&] { return shown.fullDiskAccess() == FullDiskAccessStatus::unknown; }));
    const std::string reason = L10n::tr(SettingsPanes::fullDiskAccessReason);
    EXPECT_EQ(shown.fullDiskAccessRow().pill, "Non verificabile");
    QPushButton* button = shown.fullDiskAccessButton();
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text().toStdString(), "Apri Accesso completo al disco");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip().toStdString(), reason);
    QStringList texts;
    for (const QLabel* label : shown.findChild<QWidget*>(QStringLiteral("fullDiskAccessRow"))->findChildren<QLabel*>()) {
        if (label->isVisible()) texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QString::fromStdString(reason))) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(texts.join(QString()).contains(QStringLiteral("Aggiungi e attiva Corvane")));
    // Nor does a busy model that ends make it live.
    AppModelTesting::beginPlainTask(model);
    AppModelTesting::endPlainTask(model);
    testing::spinLoop();
    shown.refresh();
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(PermissionsCardTest, AStaleReadingNeverOverwritesANewerOne) {
    auto held = std::make_shared<HeldReading>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto& shown = makeCard([held, calls]() -> FullDiskAccessStatus {
        if (calls->fetch_add(1) == 0) return held->wait(FullDiskAccessStatus::denied);
        return FullDiskAccessStatus::granted;
    });
    shown.show();
    ASSERT_TRUE(waitUntil([&] { return held->waiting() == 1; }));
    shown.applicationBecameActive();  // back from the settings: a newer check
    EXPECT_EQ(shown.refreshCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return shown.fullDiskAccess() == FullDiskAccessStatus::granted; }));
    held->release();
    // Give the first reading time to arrive and be dropped.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) testing::spinLoop();
    EXPECT_EQ(shown.fullDiskAccess(), FullDiskAccessStatus::granted);
    EXPECT_EQ(shown.checksStarted(), 2);
}

TEST_F(PermissionsCardTest, HelperRowControls) {
    harness.setHelper(PrivilegedServiceStatus::requiresApproval);
    auto& shown = makeCard([] { return FullDiskAccessStatus::granted; });
    shown.show();
    ASSERT_TRUE(shown.helperButton()->isVisible());
    EXPECT_EQ(shown.helperButton()->text().toStdString(), "Apri Impostazioni di Sistema");
    QTest::mouseClick(shown.helperButton(), Qt::LeftButton);
    EXPECT_EQ(loginItemsOpened, 1);
    EXPECT_FALSE(confirmations.hasPending());

    harness.setHelper(PrivilegedServiceStatus::enabled, false);
    testing::spinLoop();
    shown.refresh();
    EXPECT_EQ(shown.helperRow().pill, "Da aggiornare");
    ASSERT_EQ(shown.helperButton()->text().toStdString(), "Aggiorna helper");
    QTest::mouseClick(shown.helperButton(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.hasPending());
    EXPECT_EQ(confirmations.last().title, "Aggiornare l’helper amministrativo?");
    EXPECT_TRUE(shown.confirmHelperActivation());
    ASSERT_TRUE(confirmations.answer("Annulla"));
    EXPECT_FALSE(shown.confirmHelperActivation());
    testing::spinLoop();
    EXPECT_EQ(harness.registration->registerCalls(), 0);

    harness.setHelper(PrivilegedServiceStatus::enabled, true);
    testing::spinLoop();
    shown.refresh();
    EXPECT_EQ(shown.helperRow().pill, "Attivo");
    EXPECT_FALSE(shown.helperButton()->isVisible());
}

TEST_F(PermissionsCardTest, EveryButtonWaitsWhileTheModelWorks) {
    auto& shown = makeCard([] { return FullDiskAccessStatus::denied; });
    shown.show();
    ASSERT_TRUE(waitUntil([&] { return shown.fullDiskAccess() == FullDiskAccessStatus::denied; }));
    AppModelTesting::beginPlainTask(*harness.model);
    testing::spinLoop();
    shown.refresh();
    EXPECT_FALSE(shown.fullDiskAccessButton()->isEnabled());
    EXPECT_FALSE(shown.helperButton()->isEnabled());
    AppModelTesting::endPlainTask(*harness.model);
    testing::spinLoop();
    shown.refresh();
    EXPECT_TRUE(shown.fullDiskAccessButton()->isEnabled());
    EXPECT_TRUE(shown.helperButton()->isEnabled());
}

}  // namespace permissionsCardTests
}  // namespace
}  // namespace corvane::ui
