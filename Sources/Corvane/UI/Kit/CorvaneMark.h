#pragma once
// The brand mark: the idle core image fitted into a `size` x `size` square with a soft ice
// shadow below it. Decorative; takes no clicks. Main thread only.

#include <QWidget>

namespace corvane::ui {

class CorvaneMark : public QWidget {
    Q_OBJECT
public:
    struct Shadow {
        double radius;
        double offsetY;
    };
    // The shadow for a mark of `size` points: radius 0.22 x size, 0.08 x size downwards.
    static Shadow shadowFor(double size) { return {0.22 * size, 0.08 * size}; }

    explicit CorvaneMark(double size, QWidget* parent = nullptr);

    double markSize() const { return size_; }
    QSize sizeHint() const override;

    static void paint(QPainter& painter, const QRectF& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
};

}  // namespace corvane::ui
