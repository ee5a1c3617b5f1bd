#include "Corvane/UI/Kit/AccentBackdrop.h"

#include <QLinearGradient>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"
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

void AccentBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter_(painter, rect(), accent_);
}

}  // namespace corvane::ui
