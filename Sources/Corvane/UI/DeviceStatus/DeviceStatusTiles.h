#pragma once
// The live readings of the dashboard and the two backgrounds of the device status screens:
// - DeviceStatusMetric: one tile (the kind's picture, a title with a chevron, the value, a line
//   of detail and, for five kinds, a thin bar), a button that tints itself under the pointer; in a
//   narrow tile the value and the detail take a second line rather than being cut;
// - DeviceStatusTilesPanel: "Il Mac adesso" above two rows of four tiles with hairline dividers;
//   the tiles stay, only their texts change with each snapshot;
// - DeviceStatusBackdrop (by health level) and DeviceDetailBackdrop (by accent): radial glows.
// Main thread only.

#include <array>
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QFont>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusPresenter.h"

class QLabel;

namespace corvane::ui {

class DeviceStatusMetric : public QAbstractButton {
    Q_OBJECT
public:
    explicit DeviceStatusMetric(DeviceMetricKind kind, QWidget* parent = nullptr);

    DeviceMetricKind kind() const { return kind_; }
    void setPresentation(const DeviceTilePresentation& presentation);
    const DeviceTilePresentation& presentation() const { return presentation_; }
    bool isHovering() const { return hovering_; }
    // The bar's filled fraction: the progress clamped to 0...1 (none, negative or not a number: 0).
    double barFraction() const;
    // The picture's saturation: 1 while hovered, 0.82 otherwise.
    double imageSaturation() const { return hovering_ ? 1.0 : 0.82; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How a value is set in a column `width` wide: at 21 points, or shrunk down to 72 % of that;
    // a value still too wide breaks at a run of spaces onto two lines (set small enough for both
    // to fit) instead of being cut. A detail too wide for one line takes a second one. The tile
    // always has the height for two lines of each, so no reading changes its height.
    static constexpr qreal kSmallestValueScale = 0.72;
    struct ValueLayout {
        QFont font;
        QStringList lines;
    };
    static ValueLayout valueLayout(const QString& value, qreal width);
    static ValueLayout detailLayout(const QString& detail, qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The tile's height for its texts in the current font family.
    static int contentHeight();

    DeviceMetricKind kind_;
    DeviceTilePresentation presentation_;
    bool hovering_ = false;
    QImage image_;
    QImage dimmedImage_;
};

class DeviceStatusTilesPanel : public QWidget {
    Q_OBJECT
public:
    explicit DeviceStatusTilesPanel(QWidget* parent = nullptr);

    void setTiles(const std::array<DeviceTilePresentation, 8>& tiles);
    // The tile of a kind.
    DeviceStatusMetric* tile(DeviceMetricKind kind) const;
    const std::array<DeviceStatusMetric*, 8>& tiles() const { return tiles_; }
    // Called with a tile's kind when it is clicked.
    void setOnTileClicked(std::function<void(DeviceMetricKind)> action) { onTileClicked_ = std::move(action); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<DeviceStatusMetric*, 8> tiles_{};
    std::function<void(DeviceMetricKind)> onTileClicked_;
    QLabel* title_;
    QLabel* hint_;
};

class DeviceStatusBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit DeviceStatusBackdrop(QWidget* parent = nullptr);
    void setLevel(std::optional<DeviceHealthLevel> level);
    std::optional<DeviceHealthLevel> level() const { return level_; }
    static void paint(QPainter& painter, const QRectF& bounds, std::optional<DeviceHealthLevel> level);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<DeviceHealthLevel> level_;
    // The glows drawn once per size and level: the animated pulse above repaints a part of them
    // on every frame, and the gradients cost far more than copying their picture.
    QImage picture_;
    std::optional<DeviceHealthLevel> pictureLevel_;
};

struct DeviceDetailBackdrop {
    static void paint(QPainter& painter, const QRectF& bounds, const QColor& accent);
};

}  // namespace corvane::ui
