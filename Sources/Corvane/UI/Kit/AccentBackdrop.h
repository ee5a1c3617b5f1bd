#pragma once
// The scaffolding shared by the kit's full-area backdrops: an accent colour the window can
// animate (a property; a change repaints), an opaque paint of the whole widget through the
// backdrop's own painter (kept as a picture per size and accent) except where an opaque widget
// stacked above it covers it, and the layers every backdrop is made of — ink, a diagonal wash
// and radial glows placed in units of the painted rectangle. The first picture is drawn on a
// thread of its own from the backdrop's first size, while the window is still being laid out,
// so the window's first frame only copies it.
// Main thread only (but for that one drawing, which reads nothing of the widget).

#include <future>
#include <initializer_list>

#include <QColor>
#include <QImage>
#include <QWidget>

class QPainter;

namespace corvane::ui {

class AccentBackdrop : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent)
public:
    QColor accent() const { return accent_; }
    void setAccent(const QColor& accent);

    // A glow from `colour` at `startRadius` to clear at `endRadius`, centred at (x, y) in units
    // of the rectangle's width and height.
    struct Glow {
        qreal x;
        qreal y;
        qreal startRadius;
        qreal endRadius;
        QColor colour;
    };
    // Fills `rect` with ink, then the wash (even stops along the top-left to bottom-right
    // diagonal), then each glow in order. The painter's state is left as it was.
    static void paintLayers(QPainter& painter, const QRectF& rect, std::initializer_list<QColor> wash,
                            std::initializer_list<Glow> glows);

protected:
    using Painter = void (*)(QPainter& painter, const QRectF& rect, const QColor& accent);
    AccentBackdrop(QColor accent, Painter painter, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The first picture, drawn on its own thread: its size in device pixels, pixel ratio and
    // accent travel with it, for the first paint to check against its own.
    struct Ahead {
        QImage picture;
        QColor accent;
    };
    std::future<Ahead> ahead_;

    QColor accent_;
    Painter painter_;
    // The layers as last drawn (see paintEvent), and the accent they were drawn with.
    QImage picture_;
    QColor pictureAccent_;
    bool painted_ = false;
};

}  // namespace corvane::ui
