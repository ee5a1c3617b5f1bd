#pragma once
// The workspace card of a section screen: a container whose content sits on a rounded fill of
// `deep` at 43 %, outlined in faint white over the content and clipped to the rounded shape.
// Put content in `contentLayout()` (no margins, no spacing) or give it a layout of your own.

#include <QWidget>

class QPainter;
class QVBoxLayout;

namespace corvane::ui {

class OutlineOverlay;

class SectionWorkspaceBackground : public QWidget {
    Q_OBJECT
public:
    explicit SectionWorkspaceBackground(qreal cornerRadius = 17, QWidget* parent = nullptr);

    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);
    QVBoxLayout* contentLayout() const { return layout_; }

    // Fill and outline for painted items (delegates).
    static void paintFill(QPainter& painter, const QRectF& rect, qreal cornerRadius);
    static void paintOutline(QPainter& painter, const QRectF& rect, qreal cornerRadius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal cornerRadius_;
    QVBoxLayout* layout_;
    OutlineOverlay* outline_;
};

}  // namespace corvane::ui
