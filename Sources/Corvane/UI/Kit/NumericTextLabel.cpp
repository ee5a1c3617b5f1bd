/*
 * setFigure changes the text at once and restarts an eased level from 0 to 1. While that level
 * runs, paintEvent draws the shared prefix still and cross-fades the old and new tails, each
 * shifted vertically by a share of the line height.
 */
#include "Corvane/UI/Kit/NumericTextLabel.h"

#include <QFontMetricsF>
#include <algorithm>

#include <QPainter>

namespace corvane::ui {

NumericTextLabel::NumericTextLabel(QWidget* parent) : QLabel(parent), roll_(300, QEasingCurve::OutCubic, 1.0) {
    setTextFormat(Qt::PlainText);
    connect(&roll_, &EasedLevel::changed, this, [this] { update(); });
}

qsizetype NumericTextLabel::sharedPrefix(const QString& from, const QString& to) {
    qsizetype n = 0;
    const qsizetype limit = std::min(from.size(), to.size());
    while (n < limit && from.at(n) == to.at(n)) ++n;
    // Never split a surrogate pair.
    if (n > 0 && n < to.size() && to.at(n).isLowSurrogate()) --n;
    return n;
}

void NumericTextLabel::setFigure(const QString& text) {
    if (text == this->text()) return;
    previous_ = this->text();
    setText(text);
    // A hidden label or a first text gets no roll: the level is set straight to 1.
    if (!isVisible() || previous_.isEmpty()) {
        roll_.setTarget(1, false);
        return;
    }
    // Resetting to 0 first makes a figure changed mid-roll start its roll over.
    roll_.setTarget(0, false);
    roll_.setTarget(1);
}

void NumericTextLabel::paintEvent(QPaintEvent* event) {
    // The roll is drawn for left-aligned labels only; others simply show the new text.
    if (!roll_.isRunning() || !(alignment() & Qt::AlignLeft)) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setClipRect(rect());
    const QRectF box = contentsRect();
    const QFontMetricsF metrics(font());
    const qreal progress = roll_.value();
    const qsizetype shared = sharedPrefix(previous_, text());
    const QString prefix = text().left(shared);
    // The tails start after the prefix's measured width: from "12.4 MB" to "12.9 MB", "12." stays
    // and "4 MB" rolls into "9 MB".
    const qreal x = box.left() + metrics.horizontalAdvance(prefix);
    const int flags = Qt::AlignLeft | (alignment() & Qt::AlignVertical_Mask);
    painter.drawText(box, flags, prefix);
    // At progress 0.5 the old tail sits 0.3 lines up at half opacity and the new one 0.3 lines
    // down at half.
    const qreal rise = metrics.height() * 0.6;
    painter.setOpacity(1 - progress);
    painter.drawText(box.adjusted(x - box.left(), 0, 0, 0).translated(0, -rise * progress), flags, previous_.mid(shared));
    painter.setOpacity(progress);
    painter.drawText(box.adjusted(x - box.left(), 0, 0, 0).translated(0, rise * (1 - progress)), flags, text().mid(shared));
}

}  // namespace corvane::ui
