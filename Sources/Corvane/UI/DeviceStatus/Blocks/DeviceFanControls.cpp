/*
 * Builds the fan-mode panel from two parts. FanControlsPresenter is a pure function of an Input
 * snapshot of the AppModel plus the fan readings. It yields a Presentation: each mode button's
 * title, selection and enabled flag, an optional helper button, and one status line.
 * DeviceFanControls creates its buttons and label once. Its refreshNow redraws them from a fresh
 * Presentation. Model signals and setFans route through schedule to refreshNow, while mode clicks
 * go straight to AppModel::setDeviceFanMode. Showing the panel, or the application becoming active
 * while it is visible, asks the model to re-read the helper's state.
 */
#include "Corvane/UI/DeviceStatus/Blocks/DeviceFanControls.h"

#include <algorithm>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"

namespace corvane::ui {

// ---- Presenter ----

FanControlsPresenter::Input FanControlsPresenter::Input::of(const AppModel& model, const DeviceFanStatus& fans) {
    // Copies every value present reads, so present depends only on its arguments and can run
    // without a widget.
    Input input;
    input.fans = fans;
    input.activeFanMode = model.activeFanMode();
    input.isApplyingFanMode = model.isApplyingFanMode();
    input.fanControlMessage = model.fanControlNote();
    input.hasCurrentPrivilegedHelper = model.hasCurrentPrivilegedHelper();
    input.isWorking = model.isWorking();
    // With no helper controller the three helper fields keep their defaults: state unavailable and
    // both flags false.
    if (const auto& helper = model.privilegedHelper()) {
        input.helperState = helper->state();
        input.helperNeedsUpdate = helper->needsUpdate();
        input.helperIsChanging = helper->isChanging();
    }
    return input;
}

// Returns untranslated keys; present translates them with L10n::tr and the widget's constructor
// with deviceText::tr. The return after the switch covers values outside the enum.
const char* FanControlsPresenter::title(DeviceFanMode mode) {
    switch (mode) {
        case DeviceFanMode::automatic: return "Auto";
        case DeviceFanMode::cool: return "Fresco";
        case DeviceFanMode::maximum: return "Max";
    }
    return "Auto";
}

bool FanControlsPresenter::anyManualReading(const DeviceFanStatus& fans) {
    // A reading whose mode is 1 counts as manual; an empty readings list gives false.
    return std::any_of(fans.readings.begin(), fans.readings.end(), [](const auto& reading) { return reading.mode == 1; });
}

FanControlsPresenter::Presentation FanControlsPresenter::present(const Input& input, const std::string& language) {
    using State = PrivilegedHelperController::State;
    Presentation out;
    const bool manualReading = anyManualReading(input.fans);
    const bool helper = input.hasCurrentPrivilegedHelper;
    // A fan reads manual while the model believes Auto is active, so no button is shown as
    // selected.
    out.externalControl = manualReading && input.activeFanMode == DeviceFanMode::automatic;
    // The row also shows on hardware without control while a manual mode is in force, so Auto can
    // still be chosen.
    out.showsModeRow = input.fans.supportsControl || input.activeFanMode != DeviceFanMode::automatic;

    // modes is filled in kAllDeviceFanModes order, the same order the widget uses for buttons_, so
    // index i describes the same button in both.
    for (std::size_t index = 0; index < kAllDeviceFanModes.size(); ++index) {
        ModeButton& button = out.modes[index];
        button.mode = kAllDeviceFanModes[index];
        button.title = L10n::tr(title(button.mode), language);
        // Example: active mode cool and no external control: the Fresco button is selected and
        // disabled, Auto needs only a current helper, Max also needs supportsControl.
        button.selected = button.mode == input.activeFanMode && !out.externalControl;
        // While a mode is being applied every button is disabled.
        if (button.selected || input.isApplyingFanMode) {
            button.enabled = false;
        } else if (out.externalControl) {
            // Fans left in mode 1 after a failed return to Auto read like another program's hold:
            // Auto stays available so the model can send it again.
            button.enabled = button.mode == DeviceFanMode::automatic && helper;
        } else if (button.mode == DeviceFanMode::automatic) {
            // Returning to Auto needs only a current helper, even when the hardware reports no
            // manual control.
            button.enabled = helper;
        } else {
            // Manual modes need both hardware support and a current helper.
            button.enabled = input.fans.supportsControl && helper;
        }
    }

    // The helper button exists only while the helper is not current. requiresApproval gives an
    // always-enabled button that opens settings. notRegistered or a needed update gives the
    // activation button, disabled while the model works or the helper is changing. Other states
    // get no button and are explained by the status text.
    if (!helper) {
        if (input.helperState == State::requiresApproval) {
            out.helperButton = HelperButton{L10n::tr("Apri Impostazioni di Sistema", language), HelperAction::openLoginItems, true};
        } else if (input.helperState == State::notRegistered || input.helperNeedsUpdate) {
            out.helperButton = HelperButton{L10n::tr(input.helperNeedsUpdate ? "Aggiorna helper" : "Attiva helper", language),
                                            HelperAction::confirmActivation,
                                            !input.isWorking && !input.helperIsChanging};
        }
    }

    // The model's message takes precedence over the panel's own explanation. statusOutcome is set
    // only here, so the panel's explanations stay muted.
    if (input.fanControlMessage) {
        out.status = input.fanControlMessage->text;  // the model's text, already in the language
        out.statusOutcome = input.fanControlMessage->outcome;
    } else {
        // The conditions are checked in order, and the first match wins. Example: supportsControl
        // false with a current helper gives the RPM-only text, because that test comes before the
        // helper test.
        const char* key = input.isApplyingFanMode   ? "Imposto la modalità delle ventole…"
                          : out.externalControl      ? "Le ventole sono già in modalità manuale."
                          : !input.fans.supportsControl
                              ? "Su questo Mac puoi leggere gli RPM. La regolazione manuale non è disponibile."
                          : helper ? "Fresco e Max aumentano la ventilazione. Auto restituisce il controllo a macOS."
                          : input.helperState == State::unavailable
                              ? "Per regolare le ventole serve una build firmata di Corvane."
                          : input.helperState == State::notKnown
                              ? "Stato dell’helper non letto: il gestore dei servizi non ha risposto."
                              : "Per regolare le ventole, autorizza l’helper amministrativo di Corvane.";
        // The key is translated once here, unlike the model's message, which arrives translated.
        out.status = L10n::tr(key, language);
    }
    return out;
}

// ---- Widget ----

DeviceFanControls::DeviceFanControls(AppModel& model, const DeviceFanStatus& fans, QWidget* parent)
    : QWidget(parent), model_(model), fans_(fans) {
    setObjectName(QStringLiteral("deviceFanControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(makeLabel(deviceText::tr("Modalità ventole"), Fonts::system(15, Fonts::semibold), CorvaneTheme::text(), this));
    modeRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(modeRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Each mode gets one button, built once. Later refreshes only relabel, enable and recolour it.
    for (std::size_t index = 0; index < kAllDeviceFanModes.size(); ++index) {
        const DeviceFanMode mode = kAllDeviceFanModes[index];
        auto* button = new PlainButton(deviceText::tr(title(mode)), QString(), Fonts::system(12, Fonts::semibold),
                                       CorvaneTheme::text(), modeRow_);
        // The object name uses the untranslated key, so it stays the same in every language.
        button->setObjectName(QStringLiteral("fanMode-") + QString::fromLatin1(title(mode)));
        button->setPadding(QMargins(16, 0, 16, 0));
        button->setMinimumContentHeight(32);
        // A click goes straight to the model. The model's change signals then bring the panel up
        // to date through schedule.
        connect(button, &QAbstractButton::clicked, this, [this, mode] { model_.setDeviceFanMode(mode); });
        buttons_[index] = button;
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    // A capsule like the modes beside it, in the accent of an action; never the sheet's default
    // button, so it neither takes the focus as the sheet opens nor answers Return unasked.
    helperButton_ = new PlainButton(QString(), QString(), Fonts::system(12, Fonts::semibold), CorvaneTheme::mint(), modeRow_);
    helperButton_->setObjectName(QStringLiteral("fanHelperButton"));
    helperButton_->setPadding(QMargins(16, 0, 16, 0));
    helperButton_->setMinimumContentHeight(32);
    helperButton_->setFill(PlainButton::Fill::capsule, CorvaneTheme::withOpacity(CorvaneTheme::mint(), 0.14));
    connect(helperButton_, &QAbstractButton::clicked, this, &DeviceFanControls::runHelperAction);
    row->addWidget(helperButton_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addWidget(modeRow_);
    status_ = makeLabel(QString(), Fonts::system(11), CorvaneTheme::muted(), this, true);
    status_->setObjectName(QStringLiteral("fanStatus"));
    column->addWidget(status_);

    // All five signals lead to schedule rather than an immediate redraw.
    for (auto signal : {&AppModel::activeFanModeChanged, &AppModel::isApplyingFanModeChanged,
                        &AppModel::fanControlMessageChanged, &AppModel::privilegedHelperChanged,
                        &AppModel::changed}) {
        connect(&model_, signal, this, &DeviceFanControls::schedule);
    }
    // An approval given in the settings, or a removal, shows as soon as the user comes back.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // A hidden panel does not ask for a helper refresh.
            if (state == Qt::ApplicationActive && isVisible()) model_.refreshPrivilegedHelper();
        });
    }
    // Draws once synchronously so the panel never shows empty labels before a scheduled refresh
    // runs.
    refreshNow();
}

void DeviceFanControls::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The fresh helper state arrives later through privilegedHelperChanged, which schedules a
    // redraw.
    model_.refreshPrivilegedHelper();
}

void DeviceFanControls::setFans(const DeviceFanStatus& fans) {
    // An equal snapshot is ignored, so identical repeated readings cause no redraw.
    if (fans == fans_) return;
    fans_ = fans;
    schedule();
}

PlainButton* DeviceFanControls::modeButton(DeviceFanMode mode) const {
    // Indexes buttons_ by the enum's numeric value.
    return buttons_[static_cast<std::size_t>(mode)];
}

void DeviceFanControls::schedule() {
    refresh_.schedule([this] { refreshNow(); });
}

void DeviceFanControls::runHelperAction() {
    // Re-presents first, so the click is judged on the model's current state even if a scheduled
    // refresh is still pending. An absent or disabled button then does nothing.
    refreshNow();  // act on the state shown now
    const auto& button = presentation_.helperButton;
    if (!button || !button->enabled) return;
    if (button->action == FanControlsPresenter::HelperAction::openLoginItems) {
        // Without a callback this action does nothing.
        if (openLoginItemsSettings_) openLoginItemsSettings_();
        return;
    }
    // Stays true until the dialog's closing callback clears it.
    confirmHelper_ = true;
    // The QPointer lets the closing callback see whether the panel was destroyed while the dialog
    // was up. The model is captured as a raw pointer because it outlives the panel.
    QPointer<DeviceFanControls> self(this);
    AppModel* model = &model_;
    // Read from the model at click time, not from the presentation, and passed to the dialog.
    const bool needsUpdate = model_.privilegedHelper() && model_.privilegedHelper()->needsUpdate();
    PrivilegedHelperActivationDialog::present(
        this, needsUpdate, [model] { model->enablePrivilegedHelper(); },
        [self] {
            if (self) self->confirmHelper_ = false;
        });
}

void DeviceFanControls::refreshNow() {
    // Called first on every path, including the constructor, runHelperAction and direct calls as
    // well as scheduled runs.
    refresh_.done();
    // The language is read on every refresh, so a language change shows on the next redraw.
    presentation_ = FanControlsPresenter::present(FanControlsPresenter::Input::of(model_, fans_), L10n::language());
    modeRow_->setVisible(presentation_.showsModeRow);
    for (std::size_t index = 0; index < buttons_.size(); ++index) {
        const auto& mode = presentation_.modes[index];
        PlainButton* button = buttons_[index];
        button->setLabel(deviceText::q(mode.title));
        button->setEnabled(mode.enabled);
        // Selected mode: mint capsule with ink text. Others: faint white capsule with normal text.
        button->setFill(PlainButton::Fill::capsule, mode.selected ? CorvaneTheme::mint() : CorvaneTheme::white(0.065));
        button->setColor(mode.selected ? CorvaneTheme::ink() : CorvaneTheme::text());
        button->setAccessibleDescription(mode.selected ? deviceText::tr("Selezionata") : QString());
    }
    // The label and enabled state are updated only while the button has something to show.
    helperButton_->setVisible(presentation_.helperButton.has_value());
    if (presentation_.helperButton) {
        helperButton_->setLabel(deviceText::q(presentation_.helperButton->title));
        helperButton_->setEnabled(presentation_.helperButton->enabled);
    }
    status_->setText(deviceText::q(presentation_.status));
    // Status colour: muted with no outcome, coral when the outcome needs attention, amber
    // otherwise.
    const std::optional<StatusOutcome> outcome = presentation_.statusOutcome;
    setLabelColour(status_, !outcome                   ? CorvaneTheme::muted()
                            : needsAttention(*outcome) ? CorvaneTheme::coral()
                                                       : CorvaneTheme::amber());
}

}  // namespace corvane::ui
