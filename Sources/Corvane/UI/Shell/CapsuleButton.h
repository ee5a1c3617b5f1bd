#pragma once
// A plain button drawn as a capsule: a symbol and a title on a filled, outlined capsule, with a
// faint lift under the pointer and 55 % opacity when disabled. The overlay's stop and sound
// buttons. Main thread only.

#include <QAbstractButton>
#include <QColor>

namespace corvane::ui {

class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Style {
        qreal fontSize = 13;
        qreal symbolSize = 13;
        qreal spacing = 7;
        qreal paddingH = 20;
        qreal height = 38;
        QColor textColor;
        QColor symbolColor;
        QColor fill;
        QColor stroke;
    };

    CapsuleButton(const QString& symbol, const QString& title, Style style, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    void setTitle(const QString& title);
    void setStyle(const Style& style);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    Style style_;
};

}  // namespace corvane::ui
