#include "Corvane/UI/DeviceStatus/Blocks/DeviceFanControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"

namespace corvane::ui {


namespace {


}  // namespace

const char* DeviceFanControls::title(DeviceFanMode mode) {
    switch (mode) {
        case DeviceFanMode::automatic: return "Auto";
        case DeviceFanMode::cool: return "Fresco";
        case DeviceFanMode::maximum: return "Max";
    }
    return "Auto";
}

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
    for (std::size_t index = 0; index < kAllDeviceFanModes.size(); ++index) {
        const DeviceFanMode mode = kAllDeviceFanModes[index];
        auto* button = new PlainButton(deviceText::tr(title(mode)), QString(), Fonts::system(12, Fonts::semibold),
                                       CorvaneTheme::text(), modeRow_);
        button->setObjectName(QStringLiteral("fanMode-") + QString::fromLatin1(title(mode)));
        button->setPadding(QMargins(16, 0, 16, 0));
        button->setMinimumContentHeight(32);
        connect(button, &QAbstractButton::clicked, this, [this, mode] { model_.setDeviceFanMode(mode); });
        buttons_[index] = button;
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addWidget(modeRow_);
    status_ = makeLabel(QString(), Fonts::system(11), CorvaneTheme::muted(), this, true);
    column->addWidget(status_);

    for (auto signal : {&AppModel::activeFanModeChanged, &AppModel::isApplyingFanModeChanged,
                        &AppModel::fanControlMessageChanged, &AppModel::privilegedHelperChanged}) {
        connect(&model_, signal, this, &DeviceFanControls::schedule);
    }
    refreshNow();
}

void DeviceFanControls::setFans(const DeviceFanStatus& fans) {
    if (fans == fans_) return;
    fans_ = fans;
    schedule();
}

PlainButton* DeviceFanControls::modeButton(DeviceFanMode mode) const {
    return buttons_[static_cast<std::size_t>(mode)];
}

void DeviceFanControls::schedule() {
    refresh_.schedule([this] { refreshNow(); });
}

void DeviceFanControls::refreshNow() {
    refresh_.done();
    const DeviceFanMode active = model_.activeFanMode();
    const bool helper = model_.hasCurrentPrivilegedHelper();
    modeRow_->setVisible(fans_.supportsControl || active != DeviceFanMode::automatic);
    for (std::size_t index = 0; index < buttons_.size(); ++index) {
        const DeviceFanMode mode = kAllDeviceFanModes[index];
        const bool selected = mode == active;
        bool enabled = !selected && !model_.isApplyingFanMode() && helper;
        if (mode != DeviceFanMode::automatic && !fans_.supportsControl) enabled = false;
        PlainButton* button = buttons_[index];
        button->setEnabled(enabled);
        button->setFill(PlainButton::Fill::capsule, selected ? CorvaneTheme::mint() : CorvaneTheme::white(0.065));
        button->setColor(selected ? CorvaneTheme::ink() : CorvaneTheme::text());
        button->setAccessibleDescription(selected ? deviceText::tr("Selezionata") : QString());
    }
    if (const auto& message = model_.fanControlMessage()) {
        status_->setText(QString::fromStdString(*message));
        setLabelColour(status_, CorvaneTheme::amber());
    } else {
        const char* text = model_.isApplyingFanMode() ? "Imposto la modalità delle ventole…"
                           : !fans_.supportsControl
                               ? "Su questo Mac puoi leggere gli RPM. La regolazione manuale non è disponibile."
                           : helper ? "Fresco e Max aumentano la ventilazione. Auto restituisce il controllo a macOS."
                                    : "Per regolare le ventole, autorizza l’helper amministrativo di Corvane.";
        status_->setText(deviceText::tr(text));
        setLabelColour(status_, CorvaneTheme::muted());
    }
}

}  // namespace corvane::ui
