/*
 * Word-wraps a paragraph whose line spacing is scaled by lineHeight_, and reports height for width
 * to layouts. Every measurement goes through layOut. Its results are kept in three caches: heights
 * per width, the two size hints, and the layout painted at the current width. forget drops all
 * three when the text, line height or font changes, then asks for new geometry and a repaint.
 */
#include "Corvane/UI/Kit/SpacedParagraph.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace corvane::ui {

namespace {
// The width a paragraph prefers before a layout narrows it: about eighty average characters, as
// a word-wrapped label.
constexpr int kPreferredCharacters = 80;
}  // namespace

SpacedParagraph::~SpacedParagraph() = default;

SpacedParagraph::SpacedParagraph(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SpacedParagraph::setText(const QString& text) {
    // An equal text returns early, so the caches survive redundant calls.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    forget();
}

void SpacedParagraph::setLineHeight(qreal lineHeight) {
    if (lineHeight == lineHeight_) return;
    lineHeight_ = lineHeight;
    forget();
}

void SpacedParagraph::forget() {
    heights_.clear();
    sizeHint_ = QSize();
    minimumSizeHint_ = QSize();
    painted_.reset();
    updateGeometry();
    update();
}

void SpacedParagraph::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) forget();
    // A palette change only recolours the text; the line breaks stay valid, so no cache is
    // dropped.
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

int SpacedParagraph::layOut(QTextLayout& layout, qreal width, qreal* widest) const {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setText(text_);
    layout.setFont(font());
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    qreal wide = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (width >= 0) line.setLineWidth(width);
        line.setLeadingIncluded(true);  // as a text document lays its lines out
        line.setPosition(QPointF(0, y));
        wide = std::max(wide, line.naturalTextWidth());
        // Each line, the last one included, advances y by its own height times lineHeight_, so the
        // spacing also applies below the final line.
        y += line.height() * lineHeight_;
    }
    layout.endLayout();
    if (widest != nullptr) *widest = wide;
    return static_cast<int>(std::ceil(y));
}

int SpacedParagraph::heightForWidth(int width) const {
    // Heights are cached per exact width, and any change that calls forget empties the cache.
    if (const std::optional<int> kept = heights_.find(width)) return *kept;
    QTextLayout layout;
    // A negative width is measured as 0 but cached under the width that was asked for.
    const int height = layOut(layout, std::max(width, 0));
    heights_.keep(width, height);
    return height;
}

QSize SpacedParagraph::sizeHint() const {
    if (!sizeHint_.isValid()) {
        QTextLayout layout;
        qreal widest = 0;
        // The preferred width is capped by maximumWidth; for example, an average width of 7 gives
        // 560, which becomes 400 under a 400 maximum.
        const int preferred = fontMetrics().averageCharWidth() * kPreferredCharacters;
        (void)layOut(layout, std::min(preferred, std::max(maximumWidth(), 0)), &widest);
        // The hint takes the widest line actually laid out, so a short text asks for less than the
        // preferred width.
        const int width = static_cast<int>(std::ceil(widest));
        sizeHint_ = QSize(width, heightForWidth(width));
    }
    return sizeHint_;
}

QSize SpacedParagraph::minimumSizeHint() const {
    if (!minimumSizeHint_.isValid()) {
        // Every word on a line of its own: the longest word is as narrow as it can be.
        QTextLayout layout;
        qreal widest = 0;
        (void)layOut(layout, 0, &widest);
        const int width = static_cast<int>(std::ceil(widest));
        minimumSizeHint_ = QSize(width, heightForWidth(width));
    }
    return minimumSizeHint_;
}

void SpacedParagraph::paintEvent(QPaintEvent*) {
    // The text is laid out again only when the cache was dropped or the widget's width changed
    // since the last paint.
    if (!painted_ || paintedWidth_ != width()) {
        painted_ = std::make_unique<QTextLayout>();
        paintedWidth_ = width();
        (void)layOut(*painted_, paintedWidth_);
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painted_->draw(&painter, QPointF(0, 0));
}

}  // namespace corvane::ui
