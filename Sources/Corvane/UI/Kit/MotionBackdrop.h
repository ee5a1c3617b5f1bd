#pragma once
// The full-window backdrop: ink, a diagonal wash and a soft accent glow near the top-right.
// The accent is a property so the window can animate it when the section changes.

#include <QColor>
#include <QWidget>

class QPainter;

namespace corvane::ui {

class MotionBackdrop : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent)
public:
    explicit MotionBackdrop(QColor accent, QWidget* parent = nullptr);

    QColor accent() const { return accent_; }
    void setAccent(const QColor& accent);

    // Paints the backdrop layers into `rect` (usable from any paint event).
    static void paint(QPainter& painter, const QRectF& rect, const QColor& accent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
};

}  // namespace corvane::ui
