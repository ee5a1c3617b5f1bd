#pragma once
// A click-through child that strokes a container's outline over the container's content and
// keeps itself on top of its siblings. Used by the workspace card and the glass panel.

#include <QColor>
#include <QWidget>

namespace corvane::ui {

class OutlineOverlay : public QWidget {
    Q_OBJECT
public:
    OutlineOverlay(QWidget* container, qreal cornerRadius, QColor color);

    void setCornerRadius(qreal radius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal cornerRadius_;
    QColor color_;
};

}  // namespace corvane::ui
