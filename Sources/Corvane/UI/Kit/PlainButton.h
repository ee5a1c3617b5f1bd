#pragma once
// A button without chrome of its own: an optional leading symbol, a text (already looked up) and
// an optional trailing symbol, in a given font and colour, with optional padding and an optional
// capsule or rounded fill behind. The whole padded rectangle takes clicks. With word wrap the
// text breaks within the width it is given and the button asks for the height it needs.
// Disabled: drawn at 42 % and ignores clicks; pressed: drawn at 60 %. Main thread only.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>

namespace corvane::ui {

class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Fill { none, capsule, rounded };

    PlainButton(const QString& text, const QString& symbol, const QFont& font, const QColor& color,
                QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    void setTrailingSymbol(const QString& symbol, qreal pointSize);
    QString trailingSymbol() const { return trailingSymbol_; }
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    void setTextFont(const QFont& font);
    // Points of the leading symbol (default: the font's pixel size).
    void setSymbolPointSize(qreal points);
    void setPadding(const QMargins& padding);
    void setFill(Fill fill, const QColor& colour, qreal radius = 0);
    // Where the content sits inside the button when it is wider than the content.
    void setContentAlignment(Qt::Alignment alignment);
    void setWordWrap(bool wrap);
    void setMinimumContentHeight(int height);
    // The label sets the button's text and its accessible name.
    void setLabel(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wordWrap_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal symbolSize() const;
    qreal textPixelSize() const;
    // Text rectangle height for a text width.
    qreal textHeight(qreal width) const;

    QString symbol_;
    QString trailingSymbol_;
    qreal trailingPoints_ = 9;
    QFont font_;
    QColor color_;
    qreal symbolPoints_ = 0;  // 0: follow the font
    QMargins padding_;
    Fill fill_ = Fill::none;
    QColor fillColour_;
    qreal radius_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool wordWrap_ = false;
    int minimumContentHeight_ = 0;
};

}  // namespace corvane::ui
