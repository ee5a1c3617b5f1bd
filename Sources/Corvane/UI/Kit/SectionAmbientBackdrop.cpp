#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"

#include <QLinearGradient>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

SectionAmbientBackdrop::SectionAmbientBackdrop(QColor accent, QWidget* parent) : QWidget(parent), accent_(accent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SectionAmbientBackdrop::setAccent(const QColor& accent) {
    if (accent == accent_) return;
    accent_ = accent;
    update();
}

void SectionAmbientBackdrop::paint(QPainter& painter, const QRectF& rect, const QColor& accent) {
    using painting::clear;
    painter.save();
    painter.fillRect(rect, CorvaneTheme::ink());

    QLinearGradient wash(rect.topLeft(), rect.bottomRight());
    wash.setStops(painting::evenStops({CorvaneTheme::deep(0.34), CorvaneTheme::ink(0.12), CorvaneTheme::black(0.1)}));
    painter.fillRect(rect, wash);

    auto unit = [&](qreal x, qreal y) {
        return QPointF(rect.left() + rect.width() * x, rect.top() + rect.height() * y);
    };
    painter.fillRect(rect, painting::radialGradient(unit(0.78, 0.08), 12, 760,
                                                    painting::evenStops({CorvaneTheme::withOpacity(accent, 0.075), clear()})));
    painter.fillRect(rect, painting::radialGradient(unit(0.24, 0.82), 8, 560,
                                                    painting::evenStops({CorvaneTheme::ice(0.032), clear()})));
    painter.restore();
}

void SectionAmbientBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), accent_);
}

}  // namespace corvane::ui
