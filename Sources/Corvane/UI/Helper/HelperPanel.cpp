/*
 * Turns the privileged helper's state into the panel's texts and enabled flags, and builds the
 * widget that shows them and runs its actions. HelperPanelPresenter::present is a pure function of
 * the helper state and the model's busy flags. PrivilegedHelperControls calls it in refresh() at
 * construction and on each model or helper change signal, and keeps the result in panel_. The main
 * button and the two menu actions check panel_ again before acting. Enabling, recovery and
 * disabling each ask for confirmation first and set a flag that stays true while their dialog is
 * open. When the application becomes active, a visible panel asks the model to re-read the helper.
 */
#include "Corvane/UI/Helper/HelperPanel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

using State = PrivilegedHelperController::State;

// Shorthand for handing the presenter's std::string texts to Qt widgets.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Shows a two-button confirmation in which only the first button runs confirm and the cancel
// button has no action. closed is passed on unchanged, and the callers use it to clear their
// confirm flags.
void ask(QWidget* parent, const HelperPanelPresenter::Dialog& dialog, std::function<void()> confirm,
         std::function<void()> closed) {
    presentConfirmation(parent, dialog.title, dialog.message,
                        {{{dialog.confirmTitle, AlertButton::Role::normal}, std::move(confirm)},
                         {{dialog.cancelTitle, AlertButton::Role::cancel}, {}}},
                        std::move(closed));
}

}  // namespace

// ---- HelperPanelPresenter ----

HelperPanelPresenter::Panel HelperPanelPresenter::present(State state, bool needsUpdate, bool isWorking,
                                                          bool isChanging, bool hasCurrentHelper) {
    Panel panel;
    switch (state) {
        // Unavailable keeps the "Attiva helper" text, but with MainAction::none and mainEnabled
        // forced false below, the button cannot be pressed.
        case State::unavailable:
            panel.statusText = L10n::tr("Disponibile nella versione firmata di Corvane.");
            panel.actionText = L10n::tr("Attiva helper");
            panel.action = MainAction::none;
            break;
        // An unread state offers enabling through the same confirmation path as an unregistered
        // helper.
        case State::notKnown:
            panel.statusText = L10n::tr("Stato dell’helper non letto: il gestore dei servizi non ha risposto.");
            panel.actionText = L10n::tr("Attiva helper");
            panel.action = MainAction::confirmEnable;
            break;
        case State::notRegistered:
            panel.statusText =
                L10n::tr("Facoltativo. Abilita cache e log autorizzati e la riduzione delle app compatibili.");
            panel.actionText = L10n::tr("Attiva helper");
            panel.action = MainAction::confirmEnable;
            break;
        // Waiting for approval makes the main button open the login items settings instead of the
        // confirmation dialog.
        case State::requiresApproval:
            panel.statusText = L10n::tr("In attesa di approvazione nelle Impostazioni di Sistema.");
            panel.actionText = L10n::tr("Apri Impostazioni di Sistema");
            panel.action = MainAction::openLoginItems;
            break;
        case State::enabled:
            // needsUpdate matters only when the helper is enabled. With an update, enabled leads
            // to the enable confirmation; without one, the button reads caches directly.
            if (needsUpdate) {
                panel.statusText = L10n::tr("Attivo. È disponibile un aggiornamento dell’helper.");
                panel.actionText = L10n::tr("Aggiorna helper");
                panel.action = MainAction::confirmEnable;
            } else {
                panel.statusText = L10n::tr("Attivo. Cache e log vengono letti su richiesta.");
                panel.actionText = L10n::tr("Leggi cache e log di sistema");
                panel.action = MainAction::readCaches;
            }
            break;
    }
    // Example: enabled, not working, not changing, no current helper gives mainEnabled true,
    // showsMenu true, menuEnabled true and recoverEnabled false. requiresApproval while working
    // gives a disabled main button and a menu that is shown but disabled.
    panel.mainEnabled = !isWorking && !isChanging && state != State::unavailable;
    panel.showsMenu = state == State::enabled || state == State::requiresApproval;
    panel.menuEnabled = panel.showsMenu && !isWorking && !isChanging;
    // Recovery needs both an enabled menu and a current helper; disabling needs only the enabled
    // menu.
    panel.recoverEnabled = panel.menuEnabled && hasCurrentHelper;
    return panel;
}

std::string HelperPanelPresenter::heading() { return L10n::tr("Helper amministrativo"); }
std::string HelperPanelPresenter::menuAccessibleLabel() { return L10n::tr("Gestisci helper amministrativo"); }
std::string HelperPanelPresenter::recoverMenuTitle() { return L10n::tr("Ripristina app in sospeso"); }
std::string HelperPanelPresenter::disableMenuTitle() { return L10n::tr("Disattiva helper amministrativo"); }

HelperPanelPresenter::Dialog HelperPanelPresenter::recoveryDialog() {
    return {L10n::tr("Ripristinare le app in sospeso?"), L10n::tr("Ripristina app"), L10n::tr("Annulla"),
            L10n::tr("L’helper verifica i backup delle operazioni interrotte e ripristina i file quando possibile, "
                     "senza sovrascrivere modifiche successive. Le app interessate devono restare chiuse.")};
}

HelperPanelPresenter::Dialog HelperPanelPresenter::disableDialog() {
    // The disable confirmation carries no explanatory message.
    return {L10n::tr("Disattivare l’helper amministrativo?"), L10n::tr("Disattiva helper"), L10n::tr("Annulla"), ""};
}

// ---- PrivilegedHelperControls ----

PrivilegedHelperControls::PrivilegedHelperControls(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), helper_(model.privilegedHelper()) {
    setObjectName(QStringLiteral("helperPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(5);
    headingRow->addWidget(new SymbolView(QStringLiteral("lock.shield"), 11, CorvaneTheme::text(), this));
    headingRow->addWidget(makeLabel(q(HelperPanelPresenter::heading()), Fonts::system(11, Fonts::semibold),
                                    CorvaneTheme::text(), this));
    headingRow->addStretch(1);
    column->addLayout(headingRow);

    status_ = makeLabel(QString(), Fonts::system(10), CorvaneTheme::muted(), this, true);
    status_->setObjectName(QStringLiteral("helperStatus"));
    column->addWidget(status_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The button starts with no label; refresh() at the end of the constructor gives it one.
    mainButton_ = new PlainButton(QString(), QString(), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::mint(), this);
    mainButton_->setObjectName(QStringLiteral("helperMainButton"));
    mainButton_->setWordWrap(true);
    connect(mainButton_, &QAbstractButton::clicked, this, &PrivilegedHelperControls::runMainAction);
    actions->addWidget(mainButton_, 1);

    menu_ = new QMenu(this);
    styleMenu(menu_);
    // Both actions are created once here, and refresh() only toggles their enabled state.
    recoverAction_ = menu_->addAction(actionText(q(HelperPanelPresenter::recoverMenuTitle())));
    menu_->addSeparator();
    disableAction_ = menu_->addAction(actionText(q(HelperPanelPresenter::disableMenuTitle())));
    connect(recoverAction_, &QAction::triggered, this, &PrivilegedHelperControls::askRecovery);
    connect(disableAction_, &QAction::triggered, this, &PrivilegedHelperControls::askDisable);

    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("helperMenuButton"));
    menuButton_->setAutoRaise(true);
    // InstantPopup opens the menu on a plain click; the style sheet hides the drop-down indicator.
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setMenu(menu_);
    menuButton_->setIcon(Symbols::icon(QStringLiteral("ellipsis.circle"), CorvaneTheme::muted()));
    menuButton_->setIconSize(QSize(15, 15));
    menuButton_->setAccessibleName(q(HelperPanelPresenter::menuAccessibleLabel()));
    // The tooltip reuses the accessible name, so both show the same text.
    setPlainToolTip(menuButton_, menuButton_->accessibleName());
    menuButton_->setCursor(Qt::PointingHandCursor);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"
                                              "QToolButton::menu-indicator { image: none; width: 0; }"));
    menuButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    actions->addWidget(menuButton_, 0, Qt::AlignVCenter);
    column->addLayout(actions);

    // Both signals re-run refresh(), so the texts and flags follow the model's busy state as well
    // as the helper's.
    connect(&model_, &AppModel::changed, this, &PrivilegedHelperControls::refresh);
    connect(&model_, &AppModel::privilegedHelperChanged, this, &PrivilegedHelperControls::refresh);
    // The cast fails under a plain QCoreApplication, and then no activation hook is connected.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) applicationBecameActive();
        });
    }
    refresh();
}

void PrivilegedHelperControls::setOpenLoginItemsSettings(std::function<void()> open) {
    openLoginItemsSettings_ = std::move(open);
}

// Rebuilds panel_ from the current values and pushes every field to the widgets.
void PrivilegedHelperControls::refresh() {
    panel_ = HelperPanelPresenter::present(helper_->state(), helper_->needsUpdate(), model_.isWorking(),
                                           helper_->isChanging(), model_.hasCurrentPrivilegedHelper());
    status_->setText(q(panel_.statusText));
    mainButton_->setLabel(q(panel_.actionText));
    mainButton_->setEnabled(panel_.mainEnabled);
    menuButton_->setVisible(panel_.showsMenu);
    menuButton_->setEnabled(panel_.menuEnabled);
    recoverAction_->setEnabled(panel_.recoverEnabled);
    disableAction_->setEnabled(panel_.menuEnabled);
}

void PrivilegedHelperControls::applicationBecameActive() {
    // A hidden panel triggers no helper re-read when the application is reactivated.
    if (isVisible()) model_.refreshPrivilegedHelper();
}

void PrivilegedHelperControls::runMainAction() {
    // Refreshing first means a stale panel_ cannot start an action the current state no longer
    // allows.
    refresh();  // act on the state shown now
    if (!panel_.mainEnabled) return;
    switch (panel_.action) {
        case HelperPanelPresenter::MainAction::none: return;
        case HelperPanelPresenter::MainAction::openLoginItems:
            // Nothing happens if no callback was set through setOpenLoginItemsSettings.
            if (openLoginItemsSettings_) openLoginItemsSettings_();
            return;
        case HelperPanelPresenter::MainAction::readCaches: model_.readPrivilegedCaches(); return;
        // Only confirmEnable reaches the dialog below; every other case has already returned.
        case HelperPanelPresenter::MainAction::confirmEnable: break;
    }
    confirmEnable_ = true;
    // The closed callback goes through a QPointer, so it never touches a panel that was deleted
    // while the dialog was open. The confirm callback captures only the model pointer.
    QPointer<PrivilegedHelperControls> self(this);
    AppModel* model = &model_;
    PrivilegedHelperActivationDialog::present(
        this, helper_->needsUpdate(), [model] { model->enablePrivilegedHelper(); },
        [self] {
            if (self) self->confirmEnable_ = false;
        });
}

void PrivilegedHelperControls::askRecovery() {
    // Unlike runMainAction, this checks the last computed panel_ without refreshing it first.
    if (!panel_.recoverEnabled) return;
    confirmRecovery_ = true;
    QPointer<PrivilegedHelperControls> self(this);
    AppModel* model = &model_;
    ask(this, HelperPanelPresenter::recoveryDialog(), [model] { model->recoverUniversalApplications(); },
        [self] {
            if (self) self->confirmRecovery_ = false;
        });
}

void PrivilegedHelperControls::askDisable() {
    // Disabling is gated on the same flag that enables the menu.
    if (!panel_.menuEnabled) return;
    confirmDisable_ = true;
    QPointer<PrivilegedHelperControls> self(this);
    AppModel* model = &model_;
    ask(this, HelperPanelPresenter::disableDialog(), [model] { model->disablePrivilegedHelper(); },
        [self] {
            if (self) self->confirmDisable_ = false;
        });
}

}  // namespace corvane::ui
