#include "Corvane/UI/Toolbox/ToolboxWidgets.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

BusySpinner::BusySpinner(int diameter, const QColor& colour, QWidget* parent)
    : QWidget(parent), diameter_(diameter), colour_(colour) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(33);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 36;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!MotionSettings::instance().reduceMotion()) timer_.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(2.0, diameter_ / 10.0);
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.setPen(QPen(CorvaneTheme::white(0.10), stroke));
    painter.drawEllipse(ring);
    QPen arc(colour_, stroke);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    painter.drawArc(ring, (90 - step_ * 10) * 16, -100 * 16);
}

Hairline::Hairline(qreal opacity, Qt::Orientation orientation, QWidget* parent, int inset)
    : QWidget(parent), opacity_(opacity), orientation_(orientation), inset_(inset) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect line = rect();
    if (orientation_ == Qt::Horizontal) line.setLeft(inset_);
    painter.fillRect(line, CorvaneTheme::white(opacity_));
}

QString qtext(const std::string& text) { return QString::fromStdString(text); }

void paintRowText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& colour,
                  Qt::Alignment alignment, Qt::TextElideMode elide) {
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown = QFontMetricsF(font).elidedText(text, elide, box.width());
    painter.drawText(box, static_cast<int>(alignment), shown);
}

void paintRowSymbol(QPainter& painter, const QRectF& box, const QString& symbol, qreal points, const QColor& colour) {
    const qreal side = Symbols::glyphSize(points);
    Symbols::paint(painter, symbol, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), colour);
}

qreal textWidth(const QString& text, const QFont& font) { return std::ceil(QFontMetricsF(font).horizontalAdvance(text)); }

}  // namespace corvane::ui
