#pragma once
// The stateless building blocks of the metric detail sheet, each shown from a plain value (the
// sections build those values; the widgets only draw them and are updated in place when the next
// snapshot brings new values):
// - DetailGauge: a 168-point ring (track, an accent arc of the clamped value starting 12 degrees
//   counter-clockwise from the top, the kind's picture) beside the main figure, its caption, a
//   headline, a detail and a bar;
// - DetailStatBand with DetailStatCard cells and DetailStatDivider rules;
// - DetailNotice: a symbol tile, a title and a detail, with optional actions at its end;
// - PrimaryDetailButton: the section's main action, an accent capsule at the trailing edge;
// - PeripheralDetailRow: one Bluetooth accessory with its battery levels.
// Texts in the values are final (looked up by the section). Also the pure geometry they share:
// the clamp of a gauge value and the one conversion of the platform's trimmed, rotated arcs to
// Qt's angles. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include "Corvane/Shared/CorvaneTheme.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"

class QBoxLayout;
class QLabel;

namespace corvane::ui {

// ---- Geometry ----

// A gauge value limited to 0...1: a negative value and one that is not a number give 0.
double clampedGaugeValue(double value) noexcept;

// The platform trims a circle's outline from its rightmost point clockwise, then turns the arc
// clockwise by `rotation` degrees; Qt starts arcs at 3 o'clock counter-clockwise. For a trim
// t1...t2: start = -(360 t1 + rotation), span = -360 (t2 - t1), both in degrees.
struct QtArc {
    double startDegrees = 0;
    double spanDegrees = 0;
    bool operator==(const QtArc&) const = default;
};
QtArc trimmedArc(double trimFrom, double trimTo, double rotationDegrees) noexcept;

// ---- Values ----

struct GaugeContent {
    double value = 0;  // nominally 0...1; drawn clamped
    std::string mainText;
    std::string caption;
    std::string headline;
    std::string detail;
    RGBColor accent;
    bool operator==(const GaugeContent&) const = default;
};

struct StatCardContent {
    std::string title;
    std::string value;
    std::string detail;
    RGBColor accent;
    bool operator==(const StatCardContent&) const = default;
};

struct NoticeContent {
    std::string symbol;
    std::string title;
    std::string detail;
    RGBColor accent;
    bool operator==(const NoticeContent&) const = default;
};

struct PrimaryButtonContent {
    std::string title;
    std::string symbol;
    RGBColor accent;
    bool disabled = false;
    bool operator==(const PrimaryButtonContent&) const = default;
};

// The texts of a peripheral row: the symbol ("airpodspro" for a name holding "airpods" in any
// case), the name verbatim, and the battery texts in order (left, right, or the single level).
struct PeripheralRowContent {
    std::string symbol;
    std::string name;
    std::vector<std::string> batteries;
    bool usesSingleLevel = false;  // drawn a little larger
    bool operator==(const PeripheralRowContent&) const = default;

    static PeripheralRowContent of(const DeviceConnectedPeripheral& peripheral, const std::string& language);
};

// ---- Widgets ----

// One line of text that shrinks down to `minimumScale` of its font before it is cut with "…".
class FittedTextLabel : public QWidget {
    Q_OBJECT
public:
    FittedTextLabel(const QFont& font, const QColor& color, qreal minimumScale, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);
    // The font it is drawn with at its present width.
    QFont drawnFont() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor color_;
    qreal minimumScale_;
};

class DetailGauge : public QWidget {
    Q_OBJECT
public:
    explicit DetailGauge(QWidget* parent = nullptr);
    void setContent(const GaugeContent& content, const QImage& image);
    const GaugeContent& content() const { return content_; }
    // The ring's arc for the present value.
    QtArc arc() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Ring;
    class Bar;
    GaugeContent content_;
    Ring* ring_;
    FittedTextLabel* main_;
    QLabel* caption_;
    QLabel* headline_;
    QLabel* detail_;
    Bar* bar_;
};

// The framed band; its content goes into layout() (a row, or a column).
class DetailStatBand : public QWidget {
    Q_OBJECT
public:
    explicit DetailStatBand(Qt::Orientation orientation, QWidget* parent = nullptr);
    QBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBoxLayout* layout_;
};

class DetailStatDivider : public QWidget {
    Q_OBJECT
public:
    explicit DetailStatDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class DetailStatCard : public QWidget {
    Q_OBJECT
public:
    explicit DetailStatCard(QWidget* parent = nullptr);
    void setContent(const StatCardContent& content);
    const StatCardContent& content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatCardContent content_;
    QLabel* title_;
    FittedTextLabel* value_;
    QLabel* detail_;
};

// A band of cards separated by dividers, updated in place while the number of cards stays.
class DetailCardBand : public DetailStatBand {
    Q_OBJECT
public:
    explicit DetailCardBand(QWidget* parent = nullptr);
    void setCards(const std::vector<StatCardContent>& cards);
    const std::vector<DetailStatCard*>& cards() const { return cards_; }

private:
    std::vector<DetailStatCard*> cards_;
    std::vector<DetailStatDivider*> dividers_;
};

class DetailNotice : public QWidget {
    Q_OBJECT
public:
    explicit DetailNotice(QWidget* parent = nullptr);
    void setContent(const NoticeContent& content);
    const NoticeContent& content() const { return content_; }
    // A widget shown at the notice's end (owned by the notice); null removes it.
    void setActions(QWidget* actions);
    QWidget* actions() const { return actions_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class SymbolTile;
    NoticeContent content_;
    SymbolTile* tile_;
    QLabel* title_;
    QLabel* detail_;
    QWidget* actions_ = nullptr;
    QBoxLayout* row_;
};

class PrimaryDetailButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PrimaryDetailButton(QWidget* parent = nullptr);
    void setContent(const PrimaryButtonContent& content);
    const PrimaryButtonContent& content() const { return content_; }
    // The capsule's opacity: 0.94, or 0.38 while disabled.
    qreal capsuleOpacity() const { return content_.disabled ? 0.38 : 0.94; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PrimaryButtonContent content_;
};

class PeripheralDetailRow : public QWidget {
    Q_OBJECT
public:
    explicit PeripheralDetailRow(QWidget* parent = nullptr);
    void setContent(const PeripheralRowContent& content);
    const PeripheralRowContent& content() const { return content_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PeripheralRowContent content_;
};

}  // namespace corvane::ui
