#include "Corvane/UI/Kit/AccentBackdrop.h"

#include <system_error>
#include <utility>

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/PaintBands.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

namespace {

// Adds to `covered` what `widget` (at `offset` in the backdrop's parent, clipped to `clip`) and
// its descendants cover with opaque paint. A widget under a graphics effect or a mask may let
// what lies beneath show through, so its subtree covers nothing.
void addOpaqueCover(const QWidget& widget, QPoint offset, const QRect& clip, QRegion& covered) {
    if (widget.isWindow() || !widget.isVisible() || widget.graphicsEffect() != nullptr || !widget.mask().isEmpty()) {
        return;
    }
    const QPoint origin = offset + widget.pos();
    const QRect area = QRect(origin, widget.size()) & clip;
    if (area.isEmpty()) return;
    if (widget.testAttribute(Qt::WA_OpaquePaintEvent)) {
        covered += area;
        return;
    }
    for (const QObject* child : widget.children()) {
        if (child->isWidgetType()) addOpaqueCover(*static_cast<const QWidget*>(child), origin, area, covered);
    }
}

// What the widgets stacked above `backdrop` (its later siblings and their descendants) cover of
// it with opaque paint, in its coordinates. Qt leaves out of a widget's paint only what an
// opaque sibling itself covers, not what an opaque widget inside a sibling covers (a section's
// screen inside the workspace column).
QRegion coveredAbove(const QWidget& backdrop) {
    const QWidget* parent = backdrop.parentWidget();
    if (parent == nullptr) return {};
    QRegion covered;
    const QObjectList& siblings = parent->children();
    const QRect clip = parent->rect();
    for (qsizetype i = siblings.indexOf(&backdrop) + 1; i > 0 && i < siblings.size(); ++i) {
        if (siblings.at(i)->isWidgetType()) {
            addOpaqueCover(*static_cast<const QWidget*>(siblings.at(i)), QPoint(), clip, covered);
        }
    }
    return covered.translated(-backdrop.pos());
}

}  // namespace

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

void AccentBackdrop::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The first size, given while the window is laid out: the picture its first frame needs is
    // drawn meanwhile on a thread of its own. Painting a QImage is safe off the main thread, and
    // the drawing reads only the values handed to it.
    if (painted_ || ahead_.valid() || size().isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const QRectF area = QRectF(rect());
    try {
        ahead_ = std::async(std::launch::async, [pixels, ratio, area, accent = accent_, draw = painter_] {
            Ahead ahead{QImage(pixels, QImage::Format_RGB32), accent};
            ahead.picture.setDevicePixelRatio(ratio);
            QPainter painter(&ahead.picture);
            draw(painter, area, accent);
            return ahead;
        });
    } catch (const std::system_error&) {
        // No thread to spare: the first paint draws the picture itself.
    }
}

void AccentBackdrop::paintEvent(QPaintEvent* event) {
    // What an opaque screen above covers is not drawn: the screen paints all of it again.
    const QRegion exposed = event->region() - coveredAbove(*this);
    if (exposed.isEmpty()) return;
    // Whatever repaints above the backdrop (an animation, a reading that changes) repaints a
    // part of it: its gradients are drawn once per size, pixel ratio and accent, and copied from
    // that picture afterwards (an opaque copy costs a fraction of the gradients).
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (ahead_.valid()) {
        Ahead ahead = ahead_.get();
        if (picture_.isNull() && ahead.picture.size() == pixels && ahead.picture.devicePixelRatioF() == ratio) {
            picture_ = std::move(ahead.picture);
            pictureAccent_ = ahead.accent;
        }
    }
    if (!std::exchange(painted_, true) &&
        (picture_.size() != pixels || pictureAccent_ != accent_ || picture_.devicePixelRatioF() != ratio)) {
        // A first frame of another size or accent than the picture drawn ahead draws the layers
        // straight: making a new picture as large as the window and copying it would cost that
        // frame more.
        QPainter painter(this);
        painter.setClipRegion(exposed);
        painting::paintInBands(painter, exposed.boundingRect(), [&] { painter_(painter, QRectF(rect()), accent_); });
        return;
    }
    if (picture_.size() != pixels || pictureAccent_ != accent_ || picture_.devicePixelRatioF() != ratio) {
        picture_ = QImage(pixels, QImage::Format_RGB32);
        picture_.setDevicePixelRatio(ratio);
        QPainter painter(&picture_);
        painting::paintInBands(painter, rect(), [&] { painter_(painter, QRectF(rect()), accent_); });
        pictureAccent_ = accent_;
    }
    QPainter painter(this);
    painter.setClipRegion(exposed);
    const QRect bounds = exposed.boundingRect();
    painter.drawImage(bounds, picture_, QRectF(QPointF(bounds.topLeft()) * ratio, QSizeF(bounds.size()) * ratio));
}

}  // namespace corvane::ui
