#pragma once
// The cleanup screen's small painted pieces: the backdrop, hairlines, the intro's area list, the
// rail's area buttons, the routine filter button and the empty state's tile. Each draws what it
// is given; none reads the model. Main thread only.

#include <array>

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include "Corvane/UI/Cleanup/CleanupPresenter.h"
#include "Corvane/UI/Kit/EasedLevel.h"

class QPainter;

namespace corvane::ui {

struct CleanupBackdrop {
    // Two radial glows (mint near the top-left, ice near the bottom-right) over `rect`.
    static void paint(QPainter& painter, const QRectF& rect);
};

// A 1-point line of white at an opacity, horizontal (indented from the leading edge) or vertical.
class HairLine : public QWidget {
public:
    HairLine(Qt::Orientation orientation, qreal opacity, int indent, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orientation_;
    qreal opacity_;
    int indent_;
};

// The intro's list of the four areas: tile, title, detail, separators. A detail takes as many
// lines as its width needs (never cut), its row growing with it.
class CleanupIntroAreaList : public QWidget {
public:
    explicit CleanupIntroAreaList(QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The height of each row at `width`, and its detail's wrapped height.
    struct Row {
        qreal height = 0;
        qreal detailHeight = 0;
    };
    std::array<Row, 4> rows(qreal width) const;
};

// One area of the rail: symbol, title and summary; accent wash and bar when selected. A change
// of area made by the user eases the wash, the bar and the colours over 0.18 s (ease-in-out).
class CleanupAreaButton : public QAbstractButton {
    Q_OBJECT
public:
    CleanupAreaButton(CleanupArea area, QWidget* parent);

    CleanupArea area() const { return area_; }
    void setSelectedArea(bool selected, bool animated = false);
    // How far the selected look is shown: 0 not selected … 1 selected.
    qreal selectionLevel() const { return emphasis_.value(); }
    bool isSelectedArea() const { return selected_; }
    void setSummary(const QString& summary);
    QString summary() const { return summary_; }

    QSize sizeHint() const override;
    // Its height where the rail has the room, and the least that still holds its two lines.
    static constexpr int kAreaButtonHeight = 49;
    static int compactHeight();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CleanupArea area_;
    bool selected_ = false;
    QString summary_;
    EasedLevel emphasis_;
};

// The routine filter's menu button: filter symbol, current title, chevron on a rounded plate.
class CleanupFilterButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CleanupFilterButton(QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The empty state's 68 x 68 tile with the area's symbol.
class CleanupEmptyTile : public QWidget {
public:
    explicit CleanupEmptyTile(QWidget* parent);
    void setArea(CleanupArea area);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CleanupArea area_ = CleanupArea::routine;
};

}  // namespace corvane::ui
