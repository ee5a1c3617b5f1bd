// The helper panel: its rules as a table, and the panel on the real model over a scripted
// registration: each main action, the three dialogs (Annulla changes nothing), the menu's
// enabling, the busy rule and the refresh when the application becomes active.
#include <gtest/gtest.h>

#include <memory>

#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/UI/Helper/HelperPanel.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Support/ModelHarness.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace helperPanelTests {

using State = PrivilegedHelperController::State;
using Action = HelperPanelPresenter::MainAction;
using corvane::testing::ModelHarness;
using corvane::testing::waitUntil;

TEST(HelperPanelPresenter, TextsAndEnablingByState) {
    struct Case {
        const char* name;
        State state;
        bool needsUpdate;
        bool working;
        bool changing;
        bool current;
        HelperPanelPresenter::Panel expected;
    };
    const std::string unavailable = "Disponibile nella versione firmata di Corvane.";
    const std::string optional =
        "Facoltativo. Abilita cache e log autorizzati e la riduzione delle app compatibili.";
    const std::string waiting = "In attesa di approvazione nelle Impostazioni di Sistema.";
    const std::string outdated = "Attivo. È disponibile un aggiornamento dell’helper.";
    const std::string active = "Attivo. Cache e log vengono letti su richiesta.";
    const std::vector<Case> cases = {
        {"unavailable", State::unavailable, false, false, false, false,
         {unavailable, "Attiva helper", Action::none, false, false, false, false}},
        {"unavailable, update flag ignored", State::unavailable, true, false, false, false,
         {unavailable, "Attiva helper", Action::none, false, false, false, false}},
        {"not registered", State::notRegistered, false, false, false, false,
         {optional, "Attiva helper", Action::confirmEnable, true, false, false, false}},
        {"awaiting approval", State::requiresApproval, false, false, false, false,
         {waiting, "Apri Impostazioni di Sistema", Action::openLoginItems, true, true, true, false}},
        {"enabled, outdated", State::enabled, true, false, false, false,
         {outdated, "Aggiorna helper", Action::confirmEnable, true, true, true, false}},
        {"enabled, current", State::enabled, false, false, false, true,
         {active, "Leggi cache e log di sistema", Action::readCaches, true, true, true, true}},
        {"enabled while the model works", State::enabled, false, true, false, true,
         {active, "Leggi cache e log di sistema", Action::readCaches, false, true, false, false}},
        {"awaiting approval while the registration changes", State::requiresApproval, false, false, true, false,
         {waiting, "Apri Impostazioni di Sistema", Action::openLoginItems, false, true, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HelperPanelPresenter::present(c.state, c.needsUpdate, c.working, c.changing, c.current), c.expected);
    }
}

// Each activation-dialog comparison is exact, so the typographic apostrophe in these titles must
// match character for character.
TEST(HelperPanelPresenter, DialogTexts) {
    const auto activation = PrivilegedHelperActivationDialog::texts(false);
    EXPECT_EQ(activation.title, "Attivare l’helper amministrativo?");
    EXPECT_EQ(activation.confirmTitle, "Attiva helper");
    // On this host, where the tests run: its system asks for an administrator, not macOS's settings.
    EXPECT_EQ(activation.message,
              "Il sistema chiederà l’autorizzazione di un amministratore per installare l’helper. L’helper gestisce "
              "cache, log, architetture delle app e ventole compatibili. Le modifiche partono da una tua azione.");
    const auto update = PrivilegedHelperActivationDialog::texts(true);
    EXPECT_EQ(update.title, "Aggiornare l’helper amministrativo?");
    EXPECT_EQ(update.confirmTitle, "Aggiorna helper");
    // The update dialog differs from the activation dialog only in its two titles; both share the
    // same message.
    EXPECT_EQ(update.message, activation.message);
    EXPECT_EQ(HelperPanelPresenter::recoveryDialog().title, "Ripristinare le app in sospeso?");
    EXPECT_EQ(HelperPanelPresenter::recoveryDialog().confirmTitle, "Ripristina app");
    // The disable dialog is compared as a whole, and its last field is empty, matching the empty
    // message the menu test checks when this dialog is shown.
    EXPECT_EQ(HelperPanelPresenter::disableDialog(),
              (HelperPanelPresenter::Dialog{"Disattivare l’helper amministrativo?", "Disattiva helper", "Annulla", ""}));
}

// Each test builds the real model through the harness over scripted operations, and counts the
// calls that would reach the system, so a test can prove whether an action ran, not only what the
// buttons show.
class HelperPanelTest : public ::testing::Test {
protected:
    // SetUp runs before any test body, so these scripted operations are already in place when
    // makePanel asks the harness to build the model.
    void SetUp() override {
        // The cleanup scan always returns an empty result, so any scan the model starts finishes
        // at once and leaves no rows behind.
        harness.operations.cleanupScanOperation = testing::stoppableOperation<CleanupScanResult>(
            [] { return testing::scanResult({}); });
        // Each cache read bumps cacheReads. The log scan returns nothing, so one click on the read
        // action should show up as exactly one cache read.
        harness.operations.privilegedCacheScanOperation =
            testing::stoppableOperation<std::vector<PrivilegedCacheRecord>>([this] {
                ++cacheReads;
                return std::vector<PrivilegedCacheRecord>{};
            });
        harness.operations.privilegedLogScanOperation =
            testing::stoppableOperation<std::vector<PrivilegedLogRecord>>([] { return std::vector<PrivilegedLogRecord>{}; });
        // Each recovery bumps recoveries, which lets the tests show that cancelling the recovery
        // dialog never reaches this operation.
        harness.operations.privilegedApplicationRecoveryOperation =
            testing::plainOperation<std::vector<PrivilegedApplicationOutcome>>([this] {
                ++recoveries;
                return std::vector<PrivilegedApplicationOutcome>{};
            });
    }

    // The login-items opener is replaced by a counter, so no system settings ever open. The panel
    // is sized and shown because Qt's isVisible stays false for a widget that was never shown, and
    // the menu-button visibility checks depend on that.
    PrivilegedHelperControls& makePanel() {
        AppModel& model = harness.make();
        panel = std::make_unique<PrivilegedHelperControls>(model);
        panel->setOpenLoginItemsSettings([this] { ++loginItemsOpened; });
        panel->resize(226, 120);
        panel->show();
        return *panel;
    }
    // The loop is spun first so queued completions reach the model, then refresh is called so the
    // controls show the model's new state before the next expectation.
    void settle() {
        testing::spinLoop();
        panel->refresh();
    }

    // The members are destroyed in reverse order, so the panel goes first, before the harness that
    // made the model it holds, and before the presenter the confirmations installed.
    ModelHarness harness;
    corvane::testing::ConfirmationAnswers confirmations;
    std::unique_ptr<PrivilegedHelperControls> panel;
    // Counts calls to the replaced login-items opener, so a test can tell whether a click opened
    // the settings or was swallowed.
    int loginItemsOpened = 0;
    int cacheReads = 0;
    int recoveries = 0;
};

TEST_F(HelperPanelTest, ActivationAsksFirstAndAnnullaChangesNothing) {
    auto& shown = makePanel();
    EXPECT_EQ(shown.mainButton()->text().toStdString(), "Attiva helper");
    EXPECT_FALSE(shown.menuButton()->isVisible());

    // The first click only records a confirmation request. Choosing Annulla clears confirmEnable,
    // and after the loop spins no registration has happened and the model is idle.
    QTest::mouseClick(shown.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.hasPending());
    EXPECT_EQ(confirmations.last().title, "Attivare l’helper amministrativo?");
    EXPECT_EQ(confirmations.buttonTitles(), (std::vector<std::string>{"Attiva helper", "Annulla"}));
    EXPECT_TRUE(shown.confirmEnable());
    ASSERT_TRUE(confirmations.answer("Annulla"));
    EXPECT_FALSE(shown.confirmEnable());
    testing::spinLoop();
    EXPECT_EQ(harness.registration->registerCalls(), 0);
    EXPECT_FALSE(harness.model->isWorking());

    // Confirming starts the registration at once, so the model is already busy and the button is
    // disabled before waitIdle. After settling, the panel switches to the read action and shows
    // its menu.
    QTest::mouseClick(shown.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.answer("Attiva helper"));
    EXPECT_TRUE(harness.model->isWorking()) << "the model registers the helper";
    EXPECT_FALSE(shown.mainButton()->isEnabled()) << "every control waits while the model works";
    harness.waitIdle();
    EXPECT_EQ(harness.registration->registerCalls(), 1);
    settle();
    EXPECT_EQ(shown.mainButton()->text().toStdString(), "Leggi cache e log di sistema");
    EXPECT_TRUE(shown.menuButton()->isVisible());
}

// Under requiresApproval the main action opens the settings directly, through the counter, and
// records no confirmation. The menu's three actions are recovery, a separator and disable, and
// recovery is greyed out at this stage.
TEST_F(HelperPanelTest, AwaitingApprovalOpensTheSettingsWithoutADialog) {
    harness.setHelper(PrivilegedServiceStatus::requiresApproval);
    auto& shown = makePanel();
    EXPECT_EQ(shown.mainButton()->text().toStdString(), "Apri Impostazioni di Sistema");
    QTest::mouseClick(shown.mainButton(), Qt::LeftButton);
    EXPECT_EQ(loginItemsOpened, 1);
    EXPECT_FALSE(confirmations.hasPending());
    ASSERT_TRUE(shown.menuButton()->isVisible());
    EXPECT_TRUE(shown.menuButton()->isEnabled());
    const auto actions = shown.menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text().toStdString(), "Ripristina app in sospeso");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text().toStdString(), "Disattiva helper amministrativo");
    EXPECT_TRUE(actions[2]->isEnabled());
}

TEST_F(HelperPanelTest, OutdatedHelperOffersTheUpdateDialog) {
    // The second argument marks the enabled helper as not current, which the table maps to the
    // update title and to the activation dialog in its update form.
    harness.setHelper(PrivilegedServiceStatus::enabled, false);
    auto& shown = makePanel();
    EXPECT_EQ(shown.mainButton()->text().toStdString(), "Aggiorna helper");
    QTest::mouseClick(shown.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.hasPending());
    EXPECT_EQ(confirmations.last().title, "Aggiornare l’helper amministrativo?");
    EXPECT_EQ(confirmations.buttonTitles().front(), "Aggiorna helper");
    EXPECT_FALSE(shown.menu()->actions()[0]->isEnabled()) << "recovery needs a current helper";
    ASSERT_TRUE(confirmations.answer("Annulla"));
}

// For a current helper the click reads caches without any dialog. Recovery needs its confirmation,
// with Annulla leaving the counter at zero. Disable needs exactly one confirmation before
// unregistering, after which the panel offers activation again.
TEST_F(HelperPanelTest, CurrentHelperReadsAtOnceAndTheMenuRecoversOrDisables) {
    harness.setHelper(PrivilegedServiceStatus::enabled);
    auto& shown = makePanel();
    QTest::mouseClick(shown.mainButton(), Qt::LeftButton);
    EXPECT_FALSE(confirmations.hasPending()) << "reading needs no confirmation";
    harness.waitIdle();
    EXPECT_EQ(cacheReads, 1);

    settle();
    // The menu actions are taken by index: 0 is recovery and 2 is disable, with 1 being the
    // separator. The same pointers are then triggered throughout the test.
    QAction* recover = shown.menu()->actions()[0];
    QAction* disable = shown.menu()->actions()[2];
    ASSERT_TRUE(recover->isEnabled());
    recover->trigger();
    ASSERT_TRUE(confirmations.hasPending());
    EXPECT_EQ(confirmations.last().title, "Ripristinare le app in sospeso?");
    EXPECT_TRUE(shown.confirmRecovery());
    ASSERT_TRUE(confirmations.answer("Annulla"));
    EXPECT_FALSE(shown.confirmRecovery());
    testing::spinLoop();
    EXPECT_EQ(recoveries, 0);
    recover->trigger();
    ASSERT_TRUE(confirmations.answer("Ripristina app"));
    harness.waitIdle();
    EXPECT_EQ(recoveries, 1);

    // Settling after the recovery ensures the model is idle again before disable is triggered.
    settle();
    disable->trigger();
    ASSERT_TRUE(confirmations.hasPending());
    EXPECT_EQ(confirmations.last().title, "Disattivare l’helper amministrativo?");
    EXPECT_TRUE(confirmations.last().message.empty());
    ASSERT_TRUE(confirmations.answer("Disattiva helper"));
    harness.waitIdle();
    EXPECT_EQ(harness.registration->unregisterCalls(), 1) << "no second confirmation";
    settle();
    EXPECT_EQ(shown.mainButton()->text().toStdString(), "Attiva helper");
}

TEST_F(HelperPanelTest, WorkingModelDisablesTheButtonAndTheMenu) {
    harness.setHelper(PrivilegedServiceStatus::requiresApproval);
    auto& shown = makePanel();
    // beginPlainTask marks the model busy without any real operation. While it lasts both buttons
    // are disabled, and a click on the disabled main button reaches nothing, so the counter stays
    // at zero.
    AppModelTesting::beginPlainTask(*harness.model);
    settle();
    EXPECT_FALSE(shown.mainButton()->isEnabled());
    EXPECT_FALSE(shown.menuButton()->isEnabled());
    QTest::mouseClick(shown.mainButton(), Qt::LeftButton);
    EXPECT_EQ(loginItemsOpened, 0);
    AppModelTesting::endPlainTask(*harness.model);
    settle();
    EXPECT_TRUE(shown.mainButton()->isEnabled());
}

TEST_F(HelperPanelTest, UnavailableHelperCanStartNothing) {
    // A controller built with nullptr and std::nullopt is the unavailable case: the main button
    // stays visible but disabled, and the menu button is hidden.
    harness.helper = std::make_shared<PrivilegedHelperController>(nullptr, std::nullopt, harness.defaults);
    auto& shown = makePanel();
    EXPECT_EQ(shown.panel().statusText, "Disponibile nella versione firmata di Corvane.");
    EXPECT_TRUE(shown.mainButton()->isVisible());
    EXPECT_FALSE(shown.mainButton()->isEnabled());
    EXPECT_FALSE(shown.menuButton()->isVisible());
}

TEST_F(HelperPanelTest, ReturningToTheApplicationReReadsTheHelper) {
    harness.setHelper(PrivilegedServiceStatus::requiresApproval);
    auto& shown = makePanel();
    // Changing the fake registration's status is not enough by itself. The refresh below still
    // shows the old title, so refresh does not re-query the registration.
    harness.registration->setStatus(PrivilegedServiceStatus::enabled);  // approved in the settings
    testing::spinLoop();
    shown.refresh();
    EXPECT_EQ(shown.mainButton()->text().toStdString(), "Apri Impostazioni di Sistema") << "nothing re-read yet";
    // Only the application-active signal makes the panel re-read the helper. The new title arrives
    // asynchronously, hence waitUntil instead of a single check.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return shown.mainButton()->text().toStdString() == "Leggi cache e log di sistema"; }));
}

}  // namespace helperPanelTests
}  // namespace
}  // namespace corvane::ui
