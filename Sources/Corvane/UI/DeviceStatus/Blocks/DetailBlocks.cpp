/*
 * Implements the metric detail sheet's building blocks and the small pure helpers they share. Each
 * widget takes a plain value through setContent, keeps a copy, passes its texts through
 * deviceText::q into child labels or its own fields, and schedules a repaint; paintEvent then
 * draws from the stored copy only. DetailGauge is made of a private Ring and Bar that each clamp
 * the same value on their own, and a column of labels. DetailCardBand tears down and rebuilds its
 * cards and dividers only when the number of cards changes, and otherwise updates each card in
 * place.
 */
#include "Corvane/UI/DeviceStatus/Blocks/DetailBlocks.h"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"

namespace corvane::ui {


namespace {

// Theme lookup with full opacity unless a value is given.
QColor qcolor(RGBColor color, qreal opacity = 1.0) { return CorvaneTheme::color(color, opacity); }

// Case-insensitive substring test: "Le AirPods Pro" and "AIRPODS" both match. Each byte is cast to
// unsigned char first so std::tolower never gets a negative argument for bytes above 127.
bool containsAirPods(const std::string& name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("airpods") != std::string::npos;
}

}  // namespace

// ---- Geometry ----

double clampedGaugeValue(double value) noexcept {
    // NaN has to be caught before std::min: every comparison with NaN is false, so std::min(NaN,
    // 1.0) would return NaN. So -0.2 gives 0, 1.5 gives 1 and 0.4 stays 0.4.
    if (std::isnan(value) || value < 0) return 0;
    return std::min(value, 1.0);
}

// The ring's call trimmedArc(0, 0.25, -102) gives start 102 and span -90: it starts 12 degrees
// counter-clockwise from the top and sweeps 90 degrees clockwise, because the span is negative.
QtArc trimmedArc(double trimFrom, double trimTo, double rotationDegrees) noexcept {
    return {-(360 * trimFrom + rotationDegrees), -360 * (trimTo - trimFrom)};
}

PeripheralRowContent PeripheralRowContent::of(const DeviceConnectedPeripheral& peripheral, const std::string& language) {
    PeripheralRowContent content;
    content.symbol = containsAirPods(peripheral.name) ? "airpodspro" : "dot.radiowaves.left.and.right";
    content.name = peripheral.name;
    // Left and right levels are each added when present. The single level is used only when both
    // are absent: left 80 plus a single level of 60 gives just "S 80%", and usesSingleLevel stays
    // false.
    if (peripheral.leftBatteryPercentage) {
        content.batteries.push_back(L10n::trFormat("S {0}%", language, std::to_string(*peripheral.leftBatteryPercentage)));
    }
    if (peripheral.rightBatteryPercentage) {
        content.batteries.push_back(L10n::trFormat("D {0}%", language, std::to_string(*peripheral.rightBatteryPercentage)));
    }
    if (!peripheral.leftBatteryPercentage && !peripheral.rightBatteryPercentage && peripheral.batteryPercentage) {
        content.batteries.push_back(L10n::trFormat("{0}%", language, std::to_string(*peripheral.batteryPercentage)));
        content.usesSingleLevel = true;
    }
    return content;
}

// ---- FittedTextLabel ----

FittedTextLabel::FittedTextLabel(const QFont& font, const QColor& color, qreal minimumScale, QWidget* parent)
    : QWidget(parent), font_(font), color_(color), minimumScale_(minimumScale) {
    // Expanding in width only, so layouts can narrow it and drawnFont and elision take over. It
    // also passes mouse events through to whatever lies under it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FittedTextLabel::setText(const QString& text) {
    // An unchanged text skips the relayout and repaint below.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    // sizeHint depends on the text's width, so layouts must be told it changed.
    updateGeometry();
    update();
}

void FittedTextLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

// Scale is the available width over the text's full width, but never below minimumScale_. With a
// full width of 200 and a widget 150 wide, the scale is 0.75 and a 38-point font becomes 28.5. At
// 100 wide the ratio of 0.5 is raised to 0.72, and paintEvent cuts off what still overflows. Text
// that fits, or empty text, keeps the base font.
QFont FittedTextLabel::drawnFont() const {
    QFont font = font_;
    const qreal full = QFontMetricsF(font_).horizontalAdvance(text_);
    if (full <= width() || full <= 0) return font;
    const qreal scale = std::max(minimumScale_, width() / full);
    font.setPointSizeF(font_.pointSizeF() > 0 ? font_.pointSizeF() * scale : -1);
    // Pixel-sized fonts are scaled too, floored but never below 1 pixel.
    if (font_.pixelSize() > 0) font.setPixelSize(std::max(1, static_cast<int>(std::floor(font_.pixelSize() * scale))));
    return font;
}

// The preferred size is the unscaled text's width and the font's line height, each rounded up.
QSize FittedTextLabel::sizeHint() const {
    const QFontMetricsF metrics(font_);
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), static_cast<int>(std::ceil(metrics.height()))};
}

// Width 0 lets a layout squeeze the label as far as it likes; the height stays one full line.
QSize FittedTextLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void FittedTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = drawnFont();
    painter.setFont(font);
    painter.setPen(color_);
    const QFontMetricsF metrics(font);
    // Elision runs on the already-shrunk font, so the "…" appears only once the minimum scale
    // still does not fit.
    const QString shown = metrics.elidedText(text_, Qt::ElideRight, width());
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// ---- DetailGauge ----

class DetailGauge::Ring : public QWidget {
public:
    explicit Ring(QWidget* parent) : QWidget(parent) {
        setFixedSize(168, 168);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Stores the clamped value, so arc() and paintEvent only ever see 0...1.
    void set(double value, QColor accent, QImage image) {
        value_ = clampedGaugeValue(value);
        accent_ = accent;
        image_ = std::move(image);
        update();
    }
    // The -102 rotation places the start 12 degrees counter-clockwise from the top. A value of 0.5
    // gives start 102 and span -180.
    QtArc arc() const { return trimmedArc(0, value_, -102); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 12-point inset keeps the 4-wide stroke and its glow inside the 168-point widget.
        const QRectF circle = QRectF(rect()).adjusted(12, 12, -12, -12);
        painter.setPen(QPen(CorvaneTheme::white(0.045), 2, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        // A zero value draws only the track, with no arc or glow.
        if (value_ > 0) {
            const QtArc shape = arc();
            QPainterPath path;
            // Moving to the arc's start first stops arcTo from joining the path's current point
            // (0,0) to the arc with a straight line.
            path.arcMoveTo(circle, shape.startDegrees);
            path.arcTo(circle, shape.startDegrees, shape.spanDegrees);
            // The glow is drawn along the outline of the 4-wide round-capped stroke and is painted
            // before the solid arc, so the arc lies on top of it.
            QPainterPathStroker stroker;
            stroker.setWidth(4);
            stroker.setCapStyle(Qt::RoundCap);
            glow_.draw(painter, stroker.createStroke(path), CorvaneTheme::withOpacity(accent_, 0.24), 9);
            painter.setPen(QPen(CorvaneTheme::withOpacity(accent_, 0.92), 4, Qt::SolidLine, Qt::RoundCap));
            painter.drawPath(path);
        }
        // The 100-point box is centred in the 168-point ring (34 + 100 + 34). The picture is
        // fitted into it, and a null image is skipped.
        const QRectF imageBox(QPointF(34, 34), QSizeF(100, 100));
        if (!image_.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(painting::fittedRect(image_.size(), imageBox), image_);
        }
    }

private:
    double value_ = 0;
    QColor accent_;
    QImage image_;
    painting::OwnShadow glow_;
};

class DetailGauge::Bar : public QWidget {
public:
    explicit Bar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void set(double value, QColor accent) {
        value_ = clampedGaugeValue(value);
        accent_ = accent;
        update();
    }

protected:
    // The track always fills the whole capsule. The fill is width times value, so 0.3 on a
    // 200-wide bar gives 60.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.fillPath(painting::capsule(QRectF(rect())), CorvaneTheme::white(0.055));
        if (value_ > 0) {
            painter.fillPath(painting::capsule(QRectF(0, 0, width() * value_, height())), accent_);
        }
    }

private:
    double value_ = 0;
    QColor accent_;
};

DetailGauge::DetailGauge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("detailGauge"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 12, 10, 12);
    row->setSpacing(34);
    ring_ = new Ring(this);
    row->addWidget(ring_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    // The main figure may shrink to 72% of its 38-point font before it is elided.
    main_ = new FittedTextLabel(Fonts::system(38, Fonts::bold, -0.9, Fonts::Design::rounded), CorvaneTheme::text(),
                                0.72, this);
    column->addWidget(main_);
    column->addSpacing(2);
    caption_ = makeLabel(QString(), Fonts::system(12, Fonts::medium), CorvaneTheme::muted(), this);
    column->addWidget(caption_);
    column->addSpacing(22);
    headline_ = makeLabel(QString(), Fonts::system(17, Fonts::semibold), CorvaneTheme::text(), this, true);
    column->addWidget(headline_);
    column->addSpacing(5);
    detail_ = makeLabel(QString(), Fonts::system(11.5, Fonts::medium), CorvaneTheme::muted(), this, true);
    column->addWidget(detail_);
    column->addSpacing(18);
    bar_ = new Bar(this);
    column->addWidget(bar_);
    row->addLayout(column, 1);
    row->setAlignment(column, Qt::AlignVCenter);
}

// Ring and bar get the same accent and raw value, and each clamps it on its own.
void DetailGauge::setContent(const GaugeContent& content, const QImage& image) {
    content_ = content;
    const QColor accent = qcolor(content.accent);
    ring_->set(content.value, accent, image);
    main_->setText(deviceText::q(content.mainText));
    caption_->setText(deviceText::q(content.caption));
    headline_->setText(deviceText::q(content.headline));
    detail_->setText(deviceText::q(content.detail));
    bar_->set(content.value, accent);
}

QtArc DetailGauge::arc() const { return ring_->arc(); }

// The gauge has no background of its own; only its children draw.
void DetailGauge::paintEvent(QPaintEvent*) {}

// ---- Bands and cards ----

DetailStatBand::DetailStatBand(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    layout_ = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void DetailStatBand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so it is not half clipped at
    // the widget's edges.
    const QPainterPath shape = painting::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15);
    painter.fillPath(shape, CorvaneTheme::deep(0.48));
    painter.setPen(QPen(CorvaneTheme::white(0.045), 1));
    painter.drawPath(shape);
}

DetailStatDivider::DetailStatDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 76); }

void DetailStatDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CorvaneTheme::white(0.05));
}

DetailStatCard::DetailStatCard(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(100);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    // 15 + 3 + 7 is the accent mark's top at y 15, its height of 3, and a gap of 7 before the
    // title, matching the capsule drawn in paintEvent.
    column->setContentsMargins(16, 15 + 3 + 7, 16, 15);  // the accent mark is painted above
    column->setSpacing(7);
    title_ = makeLabel(QString(), Fonts::system(11, Fonts::semibold), CorvaneTheme::muted(), this);
    column->addWidget(title_);
    value_ = new FittedTextLabel(Fonts::system(20, Fonts::bold, 0, Fonts::Design::rounded), CorvaneTheme::text(), 0.8,
                                 this);
    column->addWidget(value_);
    detail_ = makeLabel(QString(), Fonts::system(9.5, Fonts::medium), CorvaneTheme::muted(), this, true);
    column->addWidget(detail_);
    column->addStretch(1);
}

void DetailStatCard::setContent(const StatCardContent& content) {
    // The empty-title check makes the first call apply even when its content equals the
    // default-built content_, which would otherwise leave the labels blank.
    if (content == content_ && !title_->text().isEmpty()) return;
    content_ = content;
    title_->setText(deviceText::q(content.title));
    value_->setText(deviceText::q(content.value));
    detail_->setText(deviceText::q(content.detail));
    update();
}

void DetailStatCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(painting::capsule(QRectF(16, 15, 24, 3)), qcolor(content_.accent, 0.92));
}

DetailCardBand::DetailCardBand(QWidget* parent) : DetailStatBand(Qt::Horizontal, parent) {}

// Only a change in count rebuilds. Each card after the first gets a divider before it, so 3 cards
// give card, divider, card, divider, card, which is 2 dividers. An empty vector removes
// everything, and the same count only updates the contents.
void DetailCardBand::setCards(const std::vector<StatCardContent>& cards) {
    if (cards.size() != cards_.size()) {
        // Deleting a widget also takes it out of the band's layout, so nothing stale is left in
        // the row.
        for (auto* card : cards_) delete card;
        for (auto* divider : dividers_) delete divider;
        cards_.clear();
        dividers_.clear();
        for (std::size_t index = 0; index < cards.size(); ++index) {
            if (index > 0) {
                auto* divider = new DetailStatDivider(this);
                contentLayout()->addWidget(divider, 0, Qt::AlignVCenter);
                dividers_.push_back(divider);
            }
            auto* card = new DetailStatCard(this);
            contentLayout()->addWidget(card, 1);
            cards_.push_back(card);
        }
    }
    // cards_ has exactly cards.size() entries here, whether or not it was rebuilt above.
    for (std::size_t index = 0; index < cards.size(); ++index) cards_[index]->setContent(cards[index]);
}

// ---- DetailNotice ----

class DetailNotice::SymbolTile : public QWidget {
public:
    explicit SymbolTile(QWidget* parent) : QWidget(parent) {
        setFixedSize(36, 36);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(const QString& symbol, const QColor& accent) {
        symbol_ = symbol;
        accent_ = accent;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 9), CorvaneTheme::withOpacity(accent_, 0.1));
        const qreal side = Symbols::glyphSize(15);
        // The glyph is centred in the 36-point tile.
        Symbols::paint(painter, symbol_, QRectF((36 - side) / 2, (36 - side) / 2, side, side), accent_);
    }

private:
    QString symbol_;
    QColor accent_;
};

DetailNotice::DetailNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("detailNotice"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 14, 16, 14);
    row_->setSpacing(13);
    tile_ = new SymbolTile(this);
    row_->addWidget(tile_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout();
    column->setSpacing(3);
    title_ = makeLabel(QString(), Fonts::system(12.5, Fonts::semibold), CorvaneTheme::text(), this, true);
    detail_ = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), this, true);
    column->addWidget(title_);
    column->addWidget(detail_);
    row_->addLayout(column, 1);
    row_->setAlignment(column, Qt::AlignVCenter);
}

void DetailNotice::setContent(const NoticeContent& content) {
    content_ = content;
    tile_->set(deviceText::q(content.symbol), qcolor(content.accent));
    title_->setText(deviceText::q(content.title));
    detail_->setText(deviceText::q(content.detail));
    // An empty detail is hidden, so it takes no space in the column.
    detail_->setVisible(!content.detail.empty());
    update();
}

void DetailNotice::setActions(QWidget* actions) {
    // Passing the current widget again must not delete it; any other call deletes the old actions
    // first, and null leaves none.
    if (actions == actions_) return;
    delete actions_;
    actions_ = actions;
    if (actions_ != nullptr) {
        // Reparented to the notice, which now owns it, and appended after the text column so it
        // sits at the row's end.
        actions_->setParent(this);
        row_->addWidget(actions_, 0, Qt::AlignVCenter);
        actions_->show();
    }
}

void DetailNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 13), CorvaneTheme::deep(0.42));
    // A 3-by-34 accent mark on the left edge, centred vertically.
    const QRectF mark(1, (height() - 34) / 2.0, 3, 34);
    painter.fillPath(painting::capsule(mark), qcolor(content_.accent, 0.88));
}

// ---- PrimaryDetailButton ----

PrimaryDetailButton::PrimaryDetailButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void PrimaryDetailButton::setContent(const PrimaryButtonContent& content) {
    content_ = content;
    setText(deviceText::q(content.title));
    setAccessibleName(text());
    setEnabled(!content.disabled);
    updateGeometry();
    update();
}

QSize PrimaryDetailButton::sizeHint() const {
    const QFontMetricsF metrics(Fonts::system(12.5, Fonts::semibold));
    const qreal symbol = Symbols::glyphSize(12.5);
    // The width mirrors paintEvent's layout: 18 of padding, the glyph, a 7 gap, the text and 18 of
    // padding. The height is fixed at 40.
    return {static_cast<int>(std::ceil(18 + symbol + 7 + metrics.horizontalAdvance(text()) + 18)), 40};
}

void PrimaryDetailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(painting::capsule(QRectF(rect())), qcolor(content_.accent, capsuleOpacity()));
    const QFont font = Fonts::system(12.5, Fonts::semibold);
    const qreal symbol = Symbols::glyphSize(12.5);
    const QFontMetricsF metrics(font);
    const qreal contentWidth = symbol + 7 + metrics.horizontalAdvance(text());
    // Glyph, gap and text are centred together as one block in the capsule.
    qreal x = (width() - contentWidth) / 2;
    Symbols::paint(painter, deviceText::q(content_.symbol), QRectF(x, (height() - symbol) / 2, symbol, symbol), CorvaneTheme::ink());
    x += symbol + 7;
    painter.setFont(font);
    painter.setPen(CorvaneTheme::ink());
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- PeripheralDetailRow ----

PeripheralDetailRow::PeripheralDetailRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PeripheralDetailRow::setContent(const PeripheralRowContent& content) {
    content_ = content;
    setAccessibleName(deviceText::q(content.name));
    update();
}

// 66 points tall: the 38-point icon with 14 above and below.
QSize PeripheralDetailRow::sizeHint() const { return {360, 14 + 38 + 14}; }

void PeripheralDetailRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 12), CorvaneTheme::surface(0.62));
    const QRectF icon(14, (height() - 38) / 2.0, 38, 38);
    painter.fillPath(painting::continuousRoundedRect(icon, 10), CorvaneTheme::coral(0.1));
    const qreal side = Symbols::glyphSize(17);
    Symbols::paint(painter, deviceText::q(content_.symbol), QRectF(icon.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                   CorvaneTheme::coral());

    // Battery texts from the trailing edge, 13 points apart.
    qreal right = width() - 14;
    // Walking backwards puts the last text flush at 14 from the right edge and each earlier one 13
    // points to its left, so left and right levels read in order.
    for (auto it = content_.batteries.rbegin(); it != content_.batteries.rend(); ++it) {
        // A lone single level is drawn at 12 points; left and right levels at 11.
        const QFont font = Fonts::system(content_.usesSingleLevel ? 12 : 11, Fonts::bold, 0, Fonts::Design::rounded);
        const qreal advance = QFontMetricsF(font).horizontalAdvance(deviceText::q(*it));
        painter.setFont(font);
        painter.setPen(CorvaneTheme::text());
        painter.drawText(QRectF(right - advance, 0, advance + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, deviceText::q(*it));
        right -= advance + 13;
    }
    const qreal textLeft = icon.right() + 13;
    // The name gets whatever lies between the icon and the leftmost battery text, or 0 if the
    // batteries fill the row.
    const qreal textWidth = std::max<qreal>(0, right - textLeft);
    const QFont nameFont = Fonts::system(12.5, Fonts::semibold);
    const QFont lineFont = Fonts::system(10);
    const qreal nameHeight = QFontMetricsF(nameFont).height();
    const qreal lineHeight = QFontMetricsF(lineFont).height();
    // The name, a 3-point gap and the Bluetooth line are centred vertically as one block.
    const qreal top = (height() - nameHeight - 3 - lineHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(CorvaneTheme::text());
    painter.drawText(QRectF(textLeft, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(nameFont).elidedText(deviceText::q(content_.name), Qt::ElideRight, textWidth));
    painter.setFont(lineFont);
    painter.setPen(CorvaneTheme::muted());
    painter.drawText(QRectF(textLeft, top + nameHeight + 3, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(L10n::tr("Collegato tramite Bluetooth")));
}

}  // namespace corvane::ui
