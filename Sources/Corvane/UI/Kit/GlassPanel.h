#pragma once
// The shared glass panel: content padded on every edge, on a rounded fill of `surface` at 66 %
// (corner radius 13) with a faint white outline. Put content in `contentLayout()`.

#include <QWidget>

class QPainter;
class QVBoxLayout;

namespace corvane::ui {

class OutlineOverlay;

class GlassPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 13;

    explicit GlassPanel(qreal padding = 14, QWidget* parent = nullptr);

    qreal padding() const { return padding_; }
    void setPadding(qreal padding);
    QVBoxLayout* contentLayout() const { return layout_; }

    // The panel look for painted items: fill first, then content, then outline.
    static void paintFill(QPainter& painter, const QRectF& rect);
    static void paintOutline(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal padding_;
    QVBoxLayout* layout_;
    OutlineOverlay* outline_;
};

}  // namespace corvane::ui
