#pragma once
// A paragraph of plain text in the widget's font and WindowText colour, wrapped at word
// boundaries, each line `lineHeight` times the font's own line height (as a paragraph's CSS
// line-height), text at the top of its line. What a rich-text label with that style shows,
// without building and laying out a text document for every width a layout asks about: the
// heights of the last few widths are kept until the text or font changes. Main thread only.

#include <memory>

#include <QString>
#include <QWidget>

#include "Corvane/UI/Kit/KeptHeights.h"

class QTextLayout;

namespace corvane::ui {

class SpacedParagraph : public QWidget {
    Q_OBJECT
public:
    explicit SpacedParagraph(QWidget* parent = nullptr);
    ~SpacedParagraph() override;

    QString text() const { return text_; }
    void setText(const QString& text);
    // Each line's height over the font's own (1 by default).
    void setLineHeight(qreal lineHeight);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Breaks the text into lines at most `width` wide (unbounded when negative); returns the
    // paragraph's height, and its widest line in `widest` when asked.
    int layOut(QTextLayout& layout, qreal width, qreal* widest = nullptr) const;
    void forget();

    QString text_;
    qreal lineHeight_ = 1.0;
    mutable KeptHeights<4> heights_;
    mutable QSize sizeHint_;
    mutable QSize minimumSizeHint_;
    std::unique_ptr<QTextLayout> painted_;  // the lines last painted, at paintedWidth_
    int paintedWidth_ = -1;
};

}  // namespace corvane::ui
