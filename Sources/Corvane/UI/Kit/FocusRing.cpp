/*
 * One shared ring, held by a guarded pointer, follows the application's focus. install() adds a
 * filter that records each FocusIn reason, and connects focusChanged to a handler that asks
 * wantsRing, moves or recreates the ring under the new control's parent, and hands it the control.
 * The ring then watches that control's events to reposition or hide itself, and paints a 2-pixel
 * ice outline.
 */
#include "Corvane/UI/Kit/FocusRing.h"

#include <algorithm>

#include <QApplication>
#include <QAbstractSpinBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

namespace {

// The ring extends this far beyond the control on each side, so a 100 × 30 control gets a 106 × 36
// ring.
constexpr int kRingOutset = 3;

QPointer<FocusRing>& shownRing() {
    // QPointer goes null when the ring is deleted along with its parent, and the focus handler
    // then makes a new ring.
    static QPointer<FocusRing> ring;
    return ring;
}

// Why the focus last came in: a click, or a window giving its first control the focus, shows no
// ring (the pointer says where the user is), except on a text field, which always shows where
// typing goes.
Qt::FocusReason& lastFocusReason() {
    static Qt::FocusReason reason = Qt::OtherFocusReason;
    return reason;
}

class FocusReasonWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) lastFocusReason() = static_cast<QFocusEvent*>(event)->reason();
        return QObject::eventFilter(watched, event);
    }
};

bool takesText(const QWidget* control) {
    return qobject_cast<const QLineEdit*>(control) != nullptr || qobject_cast<const QAbstractSpinBox*>(control) != nullptr ||
           qobject_cast<const QTextEdit*>(control) != nullptr || qobject_cast<const QPlainTextEdit*>(control) != nullptr;
}

bool wantsRing(const QWidget* control) {
    if (control == nullptr || control->isWindow() || control->parentWidget() == nullptr ||
        control->focusPolicy() == Qt::NoFocus || control->property(FocusRing::kDrawsOwnFocus).toBool()) {
        return false;
    }
    const Qt::FocusReason reason = lastFocusReason();
    const bool fromKeyboard =
        reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    return fromKeyboard || takesText(control);
}

}  // namespace

FocusRing::FocusRing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void FocusRing::install() {
    static bool installed = false;
    // Repeated calls add no second filter or connection; a call made before QApplication exists
    // does nothing and can be repeated later.
    if (installed || qApp == nullptr) return;
    installed = true;
    qApp->installEventFilter(new FocusReasonWatcher(qApp));
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        QPointer<FocusRing>& ring = shownRing();
        if (!wantsRing(now)) {
            if (ring) ring->follow(nullptr);
            return;
        }
        // The ring must be a sibling of the control, so a control under another parent needs a new
        // ring; deleteLater lets the old one finish the event in progress.
        if (!ring || ring->parentWidget() != now->parentWidget()) {
            if (ring) ring->deleteLater();
            ring = new FocusRing(now->parentWidget());
        }
        ring->follow(now);
    });
}

const FocusRing* FocusRing::around(const QWidget* control) {
    const FocusRing* ring = shownRing().data();
    return ring != nullptr && ring->isVisible() && ring->target() == control ? ring : nullptr;
}

void FocusRing::follow(QWidget* control) {
    // Only the followed control is watched; the previous control's filter is removed first.
    if (target_) target_->removeEventFilter(this);
    target_ = control;
    if (target_) target_->installEventFilter(this);
    place();
}

void FocusRing::place() {
    // The ring hides when the control has been deleted, is invisible or has lost focus, so a
    // FocusOut on the control hides it.
    if (!target_ || !target_->isVisible() || !target_->hasFocus()) {
        hide();
        return;
    }
    // The control's geometry is in its parent's coordinates, and as a sibling the ring shares
    // those coordinates.
    setGeometry(target_->geometry().adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset));
    raise();
    show();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::FocusOut:
            case QEvent::FocusIn:
            case QEvent::ZOrderChange:
                place();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Radius 9, or half the path height for thin controls: a 10-pixel control gives a 16-pixel
    // ring, a 14-pixel path and a radius of 7.
    const qreal radius = std::min<qreal>(9, ring.height() / 2);
    painter.setPen(QPen(CorvaneTheme::ice(0.9), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(painting::continuousRoundedRect(ring, radius));
}

}  // namespace corvane::ui
