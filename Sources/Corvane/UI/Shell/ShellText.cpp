/*
 * Text helpers for the shell's painted views. wrappedLines lays each paragraph out with
 * QTextLayout at a given width, and when a limit is set it folds the overflow into one elided last
 * line. ParagraphLabel calls it both to measure its height for a width and to paint, so the
 * measured height and the painted lines come from the same wrapping.
 */
#include "Corvane/UI/Shell/ShellText.h"

#include <cmath>

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

#include "Corvane/Shared/L10n.h"

namespace corvane::ui {

QString lookedUpText(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // names and paths are shown as given, never as markup
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    QStringList lines;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        // An empty paragraph, such as the gap between two line feeds, still takes a line, so blank
        // lines are kept.
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Trimming drops the spaces left at wrap points, so a continuation line does not start
            // with the space it broke at.
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    if (maxLines > 0 && lines.size() > maxLines) {
        const QString rest = lines.mid(maxLines - 1).join(QLatin1Char(' '));
        lines = lines.mid(0, maxLines - 1);
        QString last = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
        // The ellipsis is added even when the joined rest fits the width, so the cut always shows.
        if (!last.endsWith(QChar(0x2026))) last += QChar(0x2026);
        lines << last;
    }
    return lines;
}

ParagraphLabel::ParagraphLabel(const QFont& font, const QColor& color, qreal lineSpacing, int maxLines, QWidget* parent)
    : QWidget(parent), font_(font), color_(color), lineSpacing_(lineSpacing), maxLines_(maxLines) {
    setAttribute(Qt::WA_NoSystemBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height for width lets a layout give the label as many lines as the offered width needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ParagraphLabel::setText(const QString& text) {
    // Unchanged text skips the relayout and repaint.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QStringList ParagraphLabel::displayedLines() const { return wrappedLines(text_, font_, width(), maxLines_); }

int ParagraphLabel::heightForWidth(int width) const {
    const QFontMetricsF metrics(font_);
    // The count is at least one line. Example: 3 lines with a font height of 15 and spacing of 4
    // give ceil(3 × 15 + 2 × 4) = 53.
    const auto count = std::max<qsizetype>(1, wrappedLines(text_, font_, width, maxLines_).size());
    return static_cast<int>(std::ceil(count * metrics.height() + (count - 1) * lineSpacing_));
}

// The preferred width is 420 and the minimum is 120, each paired with the height that width needs.
QSize ParagraphLabel::sizeHint() const { return {420, heightForWidth(420)}; }
QSize ParagraphLabel::minimumSizeHint() const { return {120, heightForWidth(120)}; }

void ParagraphLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(color_);
    const QFontMetricsF metrics(font_);
    qreal y = 0;
    for (const QString& line : displayedLines()) {
        // Each line gets a box one font height tall and advances by that height plus the spacing,
        // which is the same sum heightForWidth uses.
        painter.drawText(QRectF(0, y, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.height() + lineSpacing_;
    }
}

}  // namespace corvane::ui
