#pragma once
// The bubble map: the largest children of the current folder as circles that grow with their
// space, on fixed slots (SpaceMapPresenter::placements), painted by one widget. Each circle is
// filled with a radial gradient from its top-leading corner and outlined; a marked bubble
// (selected or partly selected, or the expanded others bubble) is drawn in ice with a stronger
// stroke. Clicks, context menus and tooltips find their bubble by a hit test on the circles,
// the topmost (last drawn) first. The map keeps no state of its own beyond the bubbles it was
// given; it reads nothing from the model. At most eight bubbles are drawn. Main thread only.

#include <optional>
#include <vector>

#include <QColor>
#include <QFontMetricsF>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "Corvane/UI/SpaceMap/SpaceMapPresenter.h"


namespace corvane::ui {

class SpaceMapIconImages;

class SpaceBubbleMap : public QWidget {
    Q_OBJECT
public:
    // `icons` (not owned, may be null) supplies the application images.
    explicit SpaceBubbleMap(SpaceMapIconImages* icons, QWidget* parent = nullptr);

    void setBubbles(std::vector<SpaceBubble> bubbles);
    const std::vector<SpaceBubble>& bubbles() const { return bubbles_; }
    void setAccent(const QColor& accent);

    // The placements for the current size, one per drawn bubble.
    std::vector<SpaceBubblePlacement> currentPlacements() const;
    // The index of the bubble under `point` (widget coordinates), or none.
    std::optional<std::size_t> bubbleAt(const QPointF& point) const;
    // The centre of bubble `index` (tests).
    QPoint centreOf(std::size_t index) const;
    // The context menu of bubble `index` (null for the others bubble), owned by the caller; its
    // actions do what the menu's entries say.
    QMenu* makeMenu(std::size_t index);
    // The menu opened last by a right click, while it is open (tests).
    QMenu* openMenu() const { return openMenu_.data(); }

    QSize minimumSizeHint() const override { return {120, 120}; }

    // The lines of a bubble's title `width` wide, at most `maxLines`: the whole title when it
    // fits; a title of words broken between words, the last line elided at its end when the
    // words do not fit; one word (a file name) elided in its middle, or at its end when the
    // middle would leave under three characters on a side. Never a word cut without an ellipsis.
    static QStringList titleLines(const QString& title, const QFontMetricsF& metrics, qreal width, int maxLines);

signals:
    // A click: a node id, or none for the others bubble.
    void activated(std::optional<SpaceMap::NodeID> id);
    void inspectRequested(SpaceMap::NodeID id);
    void revealRequested(SpaceMap::NodeID id);
    void toggleSelectionRequested(SpaceMap::NodeID id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    void paintBubble(QPainter& painter, const SpaceBubble& bubble, const SpaceBubblePlacement& placement) const;

    SpaceMapIconImages* icons_;
    std::vector<SpaceBubble> bubbles_;
    QColor accent_;
    std::optional<std::size_t> pressed_;
    std::optional<std::size_t> hovered_;
    QPointer<QMenu> openMenu_;
};

}  // namespace corvane::ui
