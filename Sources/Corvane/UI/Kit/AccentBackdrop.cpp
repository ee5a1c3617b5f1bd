#include "Corvane/UI/Kit/AccentBackdrop.h"

#include <utility>

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/PaintBands.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

AccentBackdrop::AccentBackdrop(QColor accent, Painter painter, QWidget* parent)
    : QWidget(parent), accent_(accent), painter_(painter) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void AccentBackdrop::setAccent(const QColor& accent) {
    if (accent == accent_) return;
    accent_ = accent;
    update();
}

void AccentBackdrop::paintLayers(QPainter& painter, const QRectF& rect, std::initializer_list<QColor> wash,
                                 std::initializer_list<Glow> glows) {
    painter.save();
    painter.fillRect(rect, CorvaneTheme::ink());

    QLinearGradient diagonal(rect.topLeft(), rect.bottomRight());
    diagonal.setStops(painting::evenStops(wash));
    painter.fillRect(rect, diagonal);

    for (const Glow& glow : glows) {
        const QPointF centre(rect.left() + rect.width() * glow.x, rect.top() + rect.height() * glow.y);
        painter.fillRect(rect, painting::radialGradient(centre, glow.startRadius, glow.endRadius,
                                                        painting::evenStops({glow.colour, painting::clear()})));
    }
    painter.restore();
}

void AccentBackdrop::paintEvent(QPaintEvent* event) {
    // Whatever repaints above the backdrop (an animation, a reading that changes) repaints a
    // part of it: its gradients are drawn once per size, pixel ratio and accent, and copied from
    // that picture afterwards (an opaque copy costs a fraction of the gradients).
    if (!std::exchange(painted_, true)) {
        // The first paint (the window's first frame) draws the layers straight: making the
        // picture (a new image as large as the window) and copying it would cost that frame more.
        QPainter painter(this);
        painter.setClipRegion(event->region());
        painting::paintInBands(painter, event->rect(), [&] { painter_(painter, QRectF(rect()), accent_); });
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (picture_.size() != pixels || pictureAccent_ != accent_ || picture_.devicePixelRatioF() != ratio) {
        picture_ = QImage(pixels, QImage::Format_RGB32);
        picture_.setDevicePixelRatio(ratio);
        QPainter painter(&picture_);
        painting::paintInBands(painter, rect(), [&] { painter_(painter, QRectF(rect()), accent_); });
        pictureAccent_ = accent_;
    }
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.drawImage(exposed, picture_, QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio));
}

}  // namespace corvane::ui
