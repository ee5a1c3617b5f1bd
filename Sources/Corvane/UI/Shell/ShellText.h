#pragma once
// Small text helpers of the shell's painted views: lookup into a QString, a label in a font and
// colour, lines cut after a maximum with an ellipsis, and a read-only paragraph with extra line
// spacing that wraps to its width. Main thread only.

#include <string_view>

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace corvane::ui {

QString lookedUpText(std::string_view key);
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

// `text` wrapped at `width` in `font`, at most `maxLines` lines (the last elided when more would
// follow); explicit line feeds are kept.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int maxLines);

class ParagraphLabel : public QWidget {
    Q_OBJECT
public:
    ParagraphLabel(const QFont& font, const QColor& color, qreal lineSpacing, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    QStringList displayedLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor color_;
    qreal lineSpacing_;
    int maxLines_;
};

}  // namespace corvane::ui
