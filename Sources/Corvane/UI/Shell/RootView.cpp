#include "Corvane/UI/Shell/RootView.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>
#include <nlohmann/json.hpp>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneSoundPlayer.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/FocusRing.h"
#include "Corvane/UI/Kit/MotionBackdrop.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/PlenhartSignatureView.h"
#include "Corvane/UI/Kit/StatusBeacon.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/ShellModelBridge.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Corvane/UI/Shell/WorkspaceLayout.h"

namespace corvane::ui {

namespace {

bool reduceMotion() { return MotionSettings::instance().reduceMotion(); }

// Fades `widget` from `from` to `to` opacity over `ms`, then removes the effect and calls `done`.
void fade(QWidget* widget, double from, double to, int ms, std::function<void()> done) {
    if (ms <= 0 || reduceMotion()) {
        widget->setGraphicsEffect(nullptr);
        if (done) done();
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(widget);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(ms);
    animation->setEasingCurve(to > from ? QEasingCurve::OutCubic : QEasingCurve::InOutQuad);
    QPointer<QGraphicsOpacityEffect> weak(effect);
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget, [weak](const QVariant& value) {
        if (weak) weak->setOpacity(value.toDouble());
    });
    QPointer<QWidget> target(widget);
    QObject::connect(animation, &QVariantAnimation::finished, widget, [target, weak, done = std::move(done)] {
        if (target && weak && target->graphicsEffect() == weak) target->setGraphicsEffect(nullptr);
        if (done) done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

// The workspace column: the section's screen above, the status banner under it. The banner takes
// its height from the screen while it is up, so it never covers a control (the screens' lists
// keep scrolling in what is left); it is centred, between 440 and 640 points wide, padded 28
// points on both sides and 12 below, and slides in from the bottom edge and out of it. (No fade:
// the beacon carries its own shadow effect, and Qt cannot nest an opacity effect around it.) The
// maker signature sits in the bottom-right corner, inside the screens' bottom margin, and steps
// aside while the banner is up. Both are direct children of the column.
//
// The banner coming or going never moves what lies under the pointer: while the pointer rests
// over the column (or a button is held) the screen keeps its height, the banner meanwhile lying
// over the screen's bottom edge as it comes or leaving an empty strip as it goes; the screen
// takes the height the banner leaves it once the pointer has left the column.
class RootView::BannerHost : public QObject {
public:
    BannerHost(QWidget* column, QWidget* screen)
        : QObject(column), column_(column), screen_(screen), beacon_(new StatusBeacon(column)),
          signature_(new PlenhartSignatureView(true, 96, column)) {
        column_->installEventFilter(this);
        slide_.setDuration(260);
        slide_.setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            offset_ = value.toDouble();
            place();
        });
        QObject::connect(&slide_, &QVariantAnimation::finished, this, [this] { slideFinished(); });
        beacon_->hide();
        signature_->setVerticalPadding(0);
    }

    StatusBeacon* beacon() const { return beacon_; }
    bool isPresented() const { return presented_; }

    // A mouse button went up: the screen takes the height a change of the banner gave it while
    // the button was held, once the release has reached the control it was pressed on (and the
    // pointer has left the column).
    void pointerReleased() {
        if (!heldStrip_) return;
        QTimer::singleShot(0, this, [this] { layoutColumn(); });
    }

    // Where the pointer is, in the window's coordinates; nullopt once it has left the window.
    void pointerMoved(std::optional<QPointF> inWindow) {
        const QRect column(column_->mapTo(column_->window(), QPoint(0, 0)), column_->size());
        const bool over = inWindow && column.contains(inWindow->toPoint());
        if (over == pointerOverColumn_) return;
        pointerOverColumn_ = over;
        if (!over && heldStrip_) layoutColumn();
    }

    void present(const BannerPresentation& banner) {
        beacon_->setMessage(QString::fromStdString(banner.message));
        beacon_->setAccent(CorvaneTheme::color(banner.accent));
        beacon_->setOutcome(banner.outcome);
        const bool appearing = !presented_ || leaving_;
        presented_ = true;
        leaving_ = false;
        if (appearing) {
            const bool animate = !reduceMotion() && column_->window()->isVisible();
            slide_.stop();
            offset_ = animate ? 1.0 : 0.0;
            beacon_->show();
            beacon_->raise();
            layoutColumn();
            if (animate) {
                slide_.setDuration(260);
                slide_.setEasingCurve(QEasingCurve::OutCubic);
                slide_.setStartValue(1.0);
                slide_.setEndValue(0.0);
                slide_.start();
            }
        } else {
            layoutColumn();
        }
    }

    void dismiss() {
        if (!presented_ || leaving_) return;
        presented_ = false;
        leaving_ = true;
        if (reduceMotion() || !column_->window()->isVisible()) {
            slideFinished();
            return;
        }
        slide_.stop();
        slide_.setStartValue(offset_);
        slide_.setEndValue(1.0);
        slide_.setDuration(180);
        slide_.setEasingCurve(QEasingCurve::OutQuad);
        slide_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == column_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
            layoutColumn();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kSides = 28;
    static constexpr int kBottom = 12;
    static constexpr int kSignatureSide = 28;
    static constexpr int kSignatureBottom = 5;

    static int beaconWidth(int width) { return std::clamp(width - 2 * kSides, 440, 640); }
    int beaconHeight() const { return beacon_->heightForWidth(beaconWidth(column_->width())); }

    void layoutColumn() {
        // The screen gives up the banner's strip while the banner is up or still sliding out.
        // While a mouse button is held, or the pointer rests over the column, the strip stays as
        // it is: the page does not move between a press and its release, so a click acts on what
        // was under the pointer when it was pressed (the press that dismisses the banner
        // included), and a banner that comes or goes by itself moves nothing under the pointer.
        const int wanted = beacon_->isHidden() ? 0 : beaconHeight() + kBottom;
        heldStrip_ = wanted != strip_ && (QGuiApplication::mouseButtons() != Qt::NoButton || pointerOverColumn_);
        if (!heldStrip_) strip_ = wanted;
        screen_->setGeometry(0, 0, column_->width(), std::max(column_->height() - strip_, 0));
        const QSize signature = signature_->sizeHint();
        signature_->setGeometry(column_->width() - kSignatureSide - signature.width(),
                                column_->height() - kSignatureBottom - signature.height(), signature.width(),
                                signature.height());
        signature_->setVisible(beacon_->isHidden());
        signature_->raise();
        place();
    }

    void slideFinished() {
        if (leaving_) {
            beacon_->hide();
            layoutColumn();
        }
        leaving_ = false;
    }

    void place() {
        if (beacon_->isHidden()) return;
        const int w = beaconWidth(column_->width());
        const int h = beaconHeight();
        const int y = static_cast<int>(column_->height() - kBottom - h + offset_ * (h + kBottom));
        beacon_->setGeometry((column_->width() - w) / 2, y, w, h);
        beacon_->raise();
    }

    QWidget* column_;
    QWidget* screen_;
    StatusBeacon* beacon_;
    PlenhartSignatureView* signature_;
    QVariantAnimation slide_;
    double offset_ = 0;  // 0 in place, 1 below the bottom edge
    int strip_ = 0;      // the height the screen gives up now
    bool heldStrip_ = false;  // the strip waits for the button's release or the pointer's leaving
    bool pointerOverColumn_ = false;
    bool presented_ = false;
    bool leaving_ = false;
};

RootView::RootView(AppModel& model, QWidget* parent) : RootView(model, Environment{}, parent) {}

RootView::RootView(AppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), model_(model), environment_(std::move(environment)), wasWorking_(model.isWorking()) {
    setObjectName(QStringLiteral("root-view"));
    if (!environment_.defaults) environment_.defaults = UserDefaults::standard();
    if (!environment_.playSound) {
        environment_.playSound = [](OperationSound sound) {
            CorvaneSoundPlayer::shared().play(sound == OperationSound::opening ? CorvaneSoundPlayer::Sound::opening
                                                                               : CorvaneSoundPlayer::Sound::completion);
        };
    }
    const ScanOverlay::Clock system = ScanOverlay::Clock::system();
    if (!environment_.clock.monotonic) environment_.clock.monotonic = system.monotonic;
    if (!environment_.clock.sinceReferenceDate) environment_.clock.sinceReferenceDate = system.sinceReferenceDate;

    backdrop_ = new MotionBackdrop(CorvaneTheme::accent(model_.section()), this);
    sidebar_ = new SidebarView(model_);

    column_ = new QWidget;
    column_->setAttribute(Qt::WA_NoSystemBackground);
    switch_ = new SectionSwitch(model_, column_);
    switch_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    bannerHost_ = new BannerHost(column_, switch_);
    workspace_ = new WorkspaceLayout(sidebar_, column_, this);

    connect(bannerHost_->beacon(), &StatusBeacon::dismissRequested, this, [this] { model_.dismissStatusMessage(); });
    bannerTimer_ = new QTimer(this);
    bannerTimer_->setSingleShot(true);
    connect(bannerTimer_, &QTimer::timeout, this, [this] {
        if (bannerShown_) model_.dismissStatusMessage();
    });
    // The user's next click or key press in this window dismisses a message that needs no
    // attention; one that does stays its whole time.
    qApp->installEventFilter(this);

    accent_.setTargetObject(backdrop_);
    accent_.setPropertyName("accent");
    accent_.setDuration(460);
    accent_.setEasingCurve(QEasingCurve::OutCubic);
    // The interpolated colours are rounded; the tint ends exactly on the section's accent.
    connect(&accent_, &QPropertyAnimation::finished, this,
            [this] { backdrop_->setAccent(CorvaneTheme::accent(model_.section())); });

    connect(&model_, &AppModel::sectionChanged, this, &RootView::sectionChanged);
    connect(&model_, &AppModel::isWorkingChanged, this, &RootView::workingChanged);
    connect(&model_, &AppModel::changed, this, &RootView::refresh);

    if (model_.isWorking()) showOverlay();
    refresh();
}

RootView::~RootView() = default;

RootState RootView::state() const {
    RootState state;
    state.section = model_.section();
    state.isWorking = model_.isWorking();
    state.workOperation = model_.workOperation();
    state.workProgress = model_.workProgress();
    state.statusMessage = model_.statusMessage();
    state.isScanning = model_.isScanning();
    state.isStoppingScan = model_.isStoppingScan();
    state.statusOutcome = model_.statusOutcome().value_or(StatusOutcome::notice);
    return state;
}

StatusBeacon* RootView::banner() const { return bannerShown_ ? bannerHost_->beacon() : nullptr; }

std::optional<std::chrono::milliseconds> RootView::bannerTimeLeft() const {
    if (!bannerShown_ || !bannerTimer_->isActive()) return std::nullopt;
    return std::chrono::milliseconds(bannerTimer_->remainingTime());
}

bool RootView::scanSoundsEnabled() const {
    const auto value = environment_.defaults->value(kScanSoundsKey);
    return !(value && value->is_boolean()) || value->get<bool>();
}

void RootView::setScanSoundsEnabled(bool enabled) {
    environment_.defaults->set(kScanSoundsKey, enabled);
    if (overlay_) overlay_->setSoundEnabled(enabled);
}

void RootView::refresh() {
    const RootState current = state();
    if (const auto banner = bannerPresentation(current)) {
        showBanner(*banner);
    } else {
        hideBanner();
    }
    if (overlay_) {
        if (const auto inputs = overlayInputs(current)) overlay_->setInputs(*inputs);
    }
}

void RootView::showBanner(const BannerPresentation& banner) {
    const bool fresh = !bannerShown_ || shownBanner_ != banner;
    bannerShown_ = true;
    shownBanner_ = banner;
    bannerHost_->present(banner);
    if (fresh) {
        // Each new message starts its time: long enough to read its text as shown, longer for one
        // that asks for attention; a refusal stays until it is closed.
        const auto lifetime = bannerLifetime(L10n::tr(banner.message), banner.outcome, environment_.bannerLifetime,
                                             environment_.attentionBannerLifetime);
        if (lifetime) {
            bannerTimer_->start(*lifetime);
        } else {
            bannerTimer_->stop();
        }
        bannerAge_.start();
    }
}

void RootView::hideBanner() {
    bannerTimer_->stop();
    shownBanner_.reset();
    if (!bannerShown_) return;
    bannerShown_ = false;
    bannerHost_->dismiss();
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease) bannerHost_->pointerReleased();
    // The platform reports every move over the window to the window itself, whichever widget
    // (or the scan overlay) lies under the pointer.
    if (watched->isWindowType() && watched == window()->windowHandle()) {
        if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
            type == QEvent::Enter) {
            bannerHost_->pointerMoved(static_cast<QSinglePointEvent*>(event)->position());
        } else if (type == QEvent::Leave) {
            bannerHost_->pointerMoved(std::nullopt);
        }
    }
    if (bannerShown_ && (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window()) {
        StatusBeacon* beacon = bannerHost_->beacon();
        // Where the action is: the pointer for a click (also while the event travels up to the
        // banner's parents), the focused widget for a key.
        bool onBanner = false;
        if (type == QEvent::MouseButtonPress) {
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            onBanner = QRect(beacon->mapToGlobal(QPoint(0, 0)), beacon->size()).contains(global);
        } else {
            const QWidget* focused = QApplication::focusWidget();
            onBanner = focused != nullptr && (focused == beacon || beacon->isAncestorOf(focused));
        }
        // Not the click that is still on its way when the message appears, nor one on the banner.
        const bool settled = bannerAge_.isValid() && bannerAge_.elapsed() >= 300;
        const bool yields = shownBanner_ && bannerYieldsToNextAction(shownBanner_->outcome);
        if (settled && !onBanner && yields) model_.dismissStatusMessage();
    }
    return QWidget::eventFilter(watched, event);
}

void RootView::sectionChanged() {
    const QColor accent = CorvaneTheme::accent(model_.section());
    accent_.stop();
    if (reduceMotion() || !isVisible()) {
        backdrop_->setAccent(accent);
    } else {
        accent_.setStartValue(backdrop_->accent());
        accent_.setEndValue(accent);
        accent_.start();
    }
}

void RootView::workingChanged() {
    const bool working = model_.isWorking();
    if (working == wasWorking_) return;
    if (const auto sound = soundForWorkingChange(wasWorking_, working, scanSoundsEnabled())) environment_.playSound(*sound);
    wasWorking_ = working;
    if (working) {
        showOverlay();
    } else {
        hideOverlay();
    }
    refresh();
}

void RootView::showOverlay() {
    if (overlay_) return;
    const auto inputs = overlayInputs(state());
    if (!inputs) return;
    auto* overlay = new ScanOverlay(*inputs, scanSoundsEnabled(), this, environment_.clock);
    overlay_ = overlay;
    connect(overlay, &ScanOverlay::stopRequested, this, [this] {
        if (model_.isScanning()) model_.stopScan();
    });
    connect(overlay, &ScanOverlay::soundToggled, this, [this](bool enabled) { setScanSoundsEnabled(enabled); });
    overlay->setGeometry(rect());
    // The overlay takes the focus while it covers the window; it goes back where it was after
    // (a sidebar row reached by the arrows keeps its ring, and the arrows go on from it).
    focusBeforeOverlay_ = nullptr;
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && workspace_->isAncestorOf(focused)) {
        focusBeforeOverlay_ = focused;
        const auto* row = qobject_cast<const SidebarRow*>(focused);
        focusBeforeOverlayRinged_ = row != nullptr ? row->showsFocus() : FocusRing::around(focused) != nullptr;
    }
    overlay->show();
    overlay->raise();
    // What lies under the overlay takes no keys and fires no shortcuts while it covers it.
    workspace_->setEnabled(false);
    overlay->setFocus(Qt::OtherFocusReason);
    fade(overlay, 0, 1, 300, {});
}

void RootView::hideOverlay() {
    if (!overlay_) return;
    ScanOverlay* overlay = overlay_.data();
    overlay_.clear();
    leaving_ = overlay;
    overlay->setEnabled(false);  // a finished operation can no longer be stopped
    workspace_->setEnabled(true);
    restoreFocusAfterOverlay();
    QPointer<ScanOverlay> weak(overlay);
    fade(overlay, 1, 0, 300, [weak] {
        if (weak) {
            weak->hide();
            weak->deleteLater();
        }
    });
}

void RootView::restoreFocusAfterOverlay() {
    QPointer<QWidget> before = focusBeforeOverlay_;
    focusBeforeOverlay_ = nullptr;
    if (!before) return;
    // A sidebar row hands the focus to the selected row, which may have changed meanwhile.
    QWidget* target = qobject_cast<SidebarRow*>(before.data()) != nullptr ? sidebar_->row(model_.section()) : before.data();
    // Not from another window that took the focus meanwhile (a sheet, an alert).
    const QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && focused->window() != window()) return;
    if (!target->isVisible() || !target->isEnabled() || target->focusPolicy() == Qt::NoFocus) return;
    target->setFocus(focusBeforeOverlayRinged_ ? Qt::TabFocusReason : Qt::MouseFocusReason);
}

void RootView::layoutLayers() {
    backdrop_->setGeometry(rect());
    workspace_->setGeometry(rect());
    if (overlay_) overlay_->setGeometry(rect());
    if (leaving_) leaving_->setGeometry(rect());
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutLayers();
}

}  // namespace corvane::ui
