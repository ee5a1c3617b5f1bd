#pragma once
// A symbol shown like a glyph of text: `pointSize` sets its box (as for type), `color` its tint.

#include <QColor>
#include <QWidget>

namespace corvane::ui {

class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, qreal pointSize, const QColor& color, QWidget* parent = nullptr);

    void setSymbol(const QString& name);
    void setColor(const QColor& color);
    QString symbol() const { return name_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal pointSize_;
    QColor color_;
};

}  // namespace corvane::ui
