/*
 * Draws and lays out the clutter screen's custom controls: a capsule mode selector, a
 * caption-and-option picker that opens a styled menu, a value-and-label metric tile, a folder
 * label with optional symbol and middle elision, a spinner, a results frame and a one-pixel rule.
 * Each widget works out its size hint from font metrics and the constants here, and paints with
 * the same fonts, so measured and drawn text agree. The mode selector uses one geometry routine
 * for both painting and click hit-testing. The results frame positions the four widgets it is
 * given by hand, in one wide row or in two rows, and reports its height for a given width.
 */
#include "Corvane/UI/Clutter/ClutterWidgets.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// Mode selector geometry (points).
constexpr qreal kSelectorInset = 3;
constexpr qreal kSelectorSpacing = 3;
constexpr qreal kSelectorButtonPadding = 13;
constexpr qreal kSelectorButtonHeight = 32;
constexpr qreal kSelectorSymbolPoints = 9.5;
constexpr qreal kSelectorSymbolGap = 7;

// One label font serves both button measurement and painting, so the measured widths match the
// drawn text.
QFont selectorLabelFont() { return Fonts::system(11.5, Fonts::semibold); }

QString selectorLabel(ClutterMode mode) { return QString::fromStdString(ClutterPresenter::modeLabel(mode)); }

// Picker geometry.
constexpr qreal kPickerPaddingX = 10;
constexpr qreal kPickerHeight = 26;
constexpr qreal kPickerChevronPoints = 8;

QFont pickerFont() { return Fonts::system(11); }

}  // namespace

// ---- Mode selector ----

ClutterModeSelector::ClutterModeSelector(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("clutterModeSelector"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString::fromStdString(L10n::tr("Modalità")));
}

// Sets the selection from outside without emitting selectionChanged, so mirroring the model here
// never triggers a new mode request.
void ClutterModeSelector::setSelection(ClutterMode mode) {
    if (mode == selection_) return;
    selection_ = mode;
    update();
}

// The user's path: it emits selectionChanged only when the selection really changes, so clicking
// the selected button does nothing.
void ClutterModeSelector::choose(ClutterMode mode) {
    if (mode == selection_) return;
    selection_ = mode;
    update();
    emit selectionChanged(mode);
}

// Each button's width is the padding on both sides, plus the symbol glyph, the symbol gap and the
// rounded-up label advance. Widths are stored at the slot given by the mode's numeric value.
std::array<qreal, 4> ClutterModeSelector::buttonWidths() const {
    const QFontMetricsF metrics(selectorLabelFont());
    std::array<qreal, 4> widths{};
    for (const ClutterMode mode : kAllClutterModes) {
        widths[static_cast<std::size_t>(mode)] = kSelectorButtonPadding * 2 + Symbols::glyphSize(kSelectorSymbolPoints) +
                                                 kSelectorSymbolGap + std::ceil(metrics.horizontalAdvance(selectorLabel(mode)));
    }
    return widths;
}

// Walks the modes in kAllClutterModes order and adds up the widths and spacing. With widths 90 and
// 100, the second button starts at 3 + 90 + 3 = 96. A mode that is not in the list gets an empty
// rect.
QRectF ClutterModeSelector::buttonRect(ClutterMode mode) const {
    const auto widths = buttonWidths();
    qreal x = kSelectorInset;
    for (const ClutterMode candidate : kAllClutterModes) {
        const qreal width = widths[static_cast<std::size_t>(candidate)];
        if (candidate == mode) return {x, kSelectorInset, width, kSelectorButtonHeight};
        x += width + kSelectorSpacing;
    }
    return {};
}

QSize ClutterModeSelector::sizeHint() const {
    const auto widths = buttonWidths();
    // Total width is the two insets, three gaps between the four buttons and the sum of the
    // widths. Height is 32 + 2·3 = 38.
    qreal total = kSelectorInset * 2 + kSelectorSpacing * (widths.size() - 1);
    for (const qreal width : widths) total += width;
    return {static_cast<int>(std::ceil(total)), static_cast<int>(kSelectorButtonHeight + kSelectorInset * 2)};
}

void ClutterModeSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so it draws crisp and inside
    // the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath outline = painting::capsule(bounds);
    painter.fillPath(outline, CorvaneTheme::black(0.20));
    painter.setPen(QPen(CorvaneTheme::white(0.065), 1));
    painter.drawPath(outline);
    const QFont font = selectorLabelFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    for (const ClutterMode mode : kAllClutterModes) {
        const QRectF button = buttonRect(mode);
        const bool selected = mode == selection_;
        if (selected) painter.fillPath(painting::capsule(button), CorvaneTheme::text());
        const QColor colour = selected ? CorvaneTheme::ink() : CorvaneTheme::muted();
        const qreal side = Symbols::glyphSize(kSelectorSymbolPoints);
        // The symbol sits just after the left padding and is centred vertically in the button.
        const QRectF symbolBox(button.left() + kSelectorButtonPadding, button.center().y() - side / 2, side, side);
        Symbols::paint(painter, QString::fromUtf8(symbol(mode).data(), static_cast<int>(symbol(mode).size())), symbolBox,
                       colour);
        painter.setPen(colour);
        // The text box starts after the symbol gap and runs to the right padding, plus one point
        // of slack over the width computed in buttonWidths.
        const QRectF textBox(symbolBox.right() + kSelectorSymbolGap, button.top(),
                             button.right() - kSelectorButtonPadding - symbolBox.right() - kSelectorSymbolGap + 1,
                             button.height());
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, selectorLabel(mode));
    }
}

// Hit-testing uses the same buttonRect as painting, so a click lands on the button that is drawn
// there. A release outside every button, or with a button other than the left, is ignored.
void ClutterModeSelector::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (const ClutterMode mode : kAllClutterModes) {
        if (buttonRect(mode).contains(event->position())) {
            choose(mode);
            return;
        }
    }
}

void ClutterModeSelector::changeEvent(QEvent* event) {
    // A language or font change alters the label widths, so the size hint is invalidated for the
    // parent layout.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

// ---- Picker ----

ClutterPicker::ClutterPicker(const QString& caption, std::vector<QString> options, QWidget* parent)
    : QAbstractButton(parent), caption_(caption) {
    setCursor(Qt::PointingHandCursor);
    // Takes focus by Tab only, so a mouse click on the picker does not steal focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menu_ = new QMenu(this);
    styleMenu(menu_);
    setOptions(std::move(options));
    connect(this, &QAbstractButton::clicked, this, &ClutterPicker::showMenu);
}

void ClutterPicker::setOptions(std::vector<QString> options) {
    options_ = std::move(options);
    // Keeps the current index inside the new range. With current 4 and three options it becomes 2.
    // With no options it stays 0 and nothing is indexed.
    current_ = std::clamp(current_, 0, std::max(0, static_cast<int>(options_.size()) - 1));
    menu_->clear();
    for (std::size_t index = 0; index < options_.size(); ++index) {
        QAction* action = menu_->addAction(actionText(options_[index]));
        action->setCheckable(true);
        // Each rebuilt action captures its position and routes through choose, which emits chosen.
        connect(action, &QAction::triggered, this, [this, index] { choose(static_cast<int>(index)); });
    }
    setAccessibleName(shownText());
    updateGeometry();
    update();
}

void ClutterPicker::setCurrentIndex(int index) {
    // Out-of-range or unchanged indexes are ignored and no signal is sent. The geometry is
    // refreshed because the shown text, and so the width, changes with the option.
    if (index < 0 || index >= static_cast<int>(options_.size()) || index == current_) return;
    current_ = index;
    setAccessibleName(shownText());
    updateGeometry();
    update();
}

// Emits chosen even when the index is already current, because setCurrentIndex only returns early
// without stopping the signal. A repeated menu choice is therefore still reported.
void ClutterPicker::choose(int index) {
    if (index < 0 || index >= static_cast<int>(options_.size())) return;
    setCurrentIndex(index);
    emit chosen(index);
}

// Reads "Caption: option". With no options it shows the caption, a colon and nothing after it.
QString ClutterPicker::shownText() const {
    const QString option = options_.empty() ? QString() : options_[static_cast<std::size_t>(current_)];
    return caption_ + QStringLiteral(": ") + option;
}

void ClutterPicker::showMenu() {
    const auto actions = menu_->actions();
    // Check marks are synced on every opening, because setCurrentIndex never touches the actions.
    // The menu pops up 2 pixels below the picker's bottom edge.
    for (int index = 0; index < actions.size(); ++index) actions[index]->setChecked(index == current_);
    menu_->popup(mapToGlobal(QPoint(0, height() + 2)));
}

QSize ClutterPicker::sizeHint() const {
    const QFontMetricsF metrics(pickerFont());
    // Width is the padding on both sides, the text, a 6-point gap and the chevron. The height is
    // fixed at 26.
    const qreal width = kPickerPaddingX * 2 + std::ceil(metrics.horizontalAdvance(shownText())) + 6 +
                        Symbols::glyphSize(kPickerChevronPoints);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(kPickerHeight)};
}

void ClutterPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath plate = painting::continuousRoundedRect(bounds, 7);
    painter.fillPath(plate, CorvaneTheme::white(isDown() ? 0.09 : 0.055));
    painter.setPen(QPen(CorvaneTheme::white(0.07), 1));
    painter.drawPath(plate);
    painter.setFont(pickerFont());
    painter.setPen(CorvaneTheme::text());
    const qreal chevron = Symbols::glyphSize(kPickerChevronPoints);
    // The text box leaves room for the chevron and its gap. If the picker is narrower than its
    // hint, the text is elided at the right.
    const QRectF textBox(kPickerPaddingX, 0, width() - kPickerPaddingX * 2 - chevron - 6, height());
    const QFontMetricsF metrics(pickerFont());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(shownText(), Qt::ElideRight, textBox.width()));
    Symbols::paint(painter, QStringLiteral("chevron.down"),
                   QRectF(width() - kPickerPaddingX - chevron, (height() - chevron) / 2, chevron, chevron),
                   CorvaneTheme::muted());
}

// ---- Metric tile ----

ClutterMetricTile::ClutterMetricTile(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ClutterMetricTile::setFigure(const ClutterFigure& figure) {
    // An identical figure is skipped. The accessible name reads the value followed by the label.
    if (figure == figure_) return;
    figure_ = figure;
    setAccessibleName(QString::fromStdString(figure.value + " " + figure.label));
    updateGeometry();
    update();
}

namespace {

QFont metricValueFont() { return Fonts::system(12, Fonts::bold, 0, Fonts::Design::monospacedDigits); }
QFont metricLabelFont() { return Fonts::system(10.5); }

}  // namespace

QSize ClutterMetricTile::sizeHint() const {
    const QFontMetricsF value(metricValueFont());
    const QFontMetricsF label(metricLabelFont());
    // 16 is 8 points of margin on each side, and 6 is the gap between value and label.
    const qreal width = 16 + value.horizontalAdvance(QString::fromStdString(figure_.value)) + 6 +
                        label.horizontalAdvance(QString::fromStdString(figure_.label));
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(std::max(value.height(), label.height()) + 16))};
}

// A 40-point minimum lets the tile shrink below its hint. Painting then shortens the label rather
// than the value.
QSize ClutterMetricTile::minimumSizeHint() const { return {40, sizeHint().height()}; }

void ClutterMetricTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 9), CorvaneTheme::white(0.035));
    const QString value = QString::fromStdString(figure_.value);
    const QString label = QString::fromStdString(figure_.label);
    const QFontMetricsF valueMetrics(metricValueFont());
    const QFontMetricsF labelMetrics(metricLabelFont());
    const qreal valueWidth = valueMetrics.horizontalAdvance(value);
    const qreal labelWidth = labelMetrics.horizontalAdvance(label);
    // The pair is centred; a label that does not fit loses its end.
    const qreal available = std::max<qreal>(0, width() - 16);
    // Example: width 100, value 30 and label 80. Available space is 84, and the label gets min(80,
    // 84 − 30 − 6) = 48. x = max(8, (100 − 84) / 2) = 8, so the text never starts inside the left
    // margin.
    const qreal shownLabel = std::min(labelWidth, std::max<qreal>(0, available - valueWidth - 6));
    qreal x = std::max<qreal>(8, (width() - (valueWidth + 6 + shownLabel)) / 2);
    painter.setFont(metricValueFont());
    painter.setPen(CorvaneTheme::text());
    painter.drawText(QRectF(x, 0, valueWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, value);
    x += valueWidth + 6;
    painter.setFont(metricLabelFont());
    painter.setPen(CorvaneTheme::muted());
    painter.drawText(QRectF(x, 0, shownLabel + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     labelMetrics.elidedText(label, Qt::ElideRight, shownLabel + 1));
}

// ---- Folder label ----

ClutterFolderLabel::ClutterFolderLabel(const QFont& font, const QColor& colour, const QString& symbol,
                                       const QColor& symbolColour, qreal maximumTextWidth, QWidget* parent)
    : QWidget(parent),
      font_(font),
      colour_(colour),
      symbol_(symbol),
      symbolColour_(symbolColour),
      maximumTextWidth_(maximumTextWidth) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ClutterFolderLabel::setText(const QString& text, const QString& tooltip) {
    // Returns early only when both the text and the tooltip are unchanged.
    if (text == text_ && tooltip == toolTip()) return;
    text_ = text;
    setPlainToolTip(this, tooltip);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClutterFolderLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

qreal ClutterFolderLabel::symbolSide() const {
    // The symbol scales with the font's pixel size. With no symbol it takes no room, and the
    // 5-point gap is dropped too.
    return symbol_.isEmpty() ? 0 : Symbols::glyphSize(QFontInfo(font_).pixelSize());
}

qreal ClutterFolderLabel::textWidthAvailable() const {
    const qreal gap = symbol_.isEmpty() ? 0 : 5;
    // Text room is whatever remains after the symbol and gap, capped at maximumTextWidth_ and
    // never negative.
    return std::min(maximumTextWidth_, std::max<qreal>(0, width() - symbolSide() - gap));
}

QString ClutterFolderLabel::shownText() const {
    // Middle elision keeps both the start and the end of a long path visible.
    return QFontMetricsF(font_).elidedText(text_, Qt::ElideMiddle, textWidthAvailable());
}

QSize ClutterFolderLabel::sizeHint() const {
    const QFontMetricsF metrics(font_);
    const qreal gap = symbol_.isEmpty() ? 0 : 5;
    // The preferred width is capped at maximumTextWidth_ even when the full text is wider.
    // Painting then elides it to fit.
    const qreal width = symbolSide() + gap + std::min(maximumTextWidth_, std::ceil(metrics.horizontalAdvance(text_)) + 1);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(std::max(metrics.height(), symbolSide())))};
}

QSize ClutterFolderLabel::minimumSizeHint() const {
    const QFontMetricsF metrics(font_);
    // The minimum fits the symbol and a tiny elided sample, so the label can shrink almost to
    // nothing without disappearing.
    return {static_cast<int>(std::ceil(symbolSide() + metrics.horizontalAdvance(QStringLiteral("a…z")))),
            sizeHint().height()};
}

void ClutterFolderLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString shown = shownText();
    const QFontMetricsF metrics(font_);
    const qreal gap = symbol_.isEmpty() ? 0 : 5;
    const qreal contentWidth = symbolSide() + gap + metrics.horizontalAdvance(shown);
    qreal x = 0;
    // Right alignment pushes the symbol and text against the right edge. x never goes below 0, so
    // overflowing content starts at the left.
    if (alignment_ & Qt::AlignRight) x = std::max<qreal>(0, width() - contentWidth);
    if (!symbol_.isEmpty()) {
        const qreal side = symbolSide();
        Symbols::paint(painter, symbol_, QRectF(x, (height() - side) / 2, side, side), symbolColour_);
        x += side + gap;
    }
    painter.setFont(font_);
    painter.setPen(colour_);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// ---- Spinner ----

ClutterSpinner::ClutterSpinner(QWidget* parent) : BusySpinner(36, CorvaneTheme::coral(), parent) {}

// ---- Results frame ----

namespace {

constexpr int kChromeInsetX = 14;
constexpr int kChromeInsetY = 8;
constexpr int kChromeSpacing = 10;
constexpr int kChromeNarrowRowSpacing = 12;
constexpr int kChromeFolderWidth = 110;
constexpr int kChromeMinimumGap = 8;

}  // namespace

ClutterResultsChrome::ClutterResultsChrome(QWidget* selector, QWidget* rule, QWidget* folder, QWidget* button,
                                           QWidget* parent)
    : QWidget(parent), selector_(selector), rule_(rule), folder_(folder), button_(button) {
    setObjectName(QStringLiteral("resultsChrome"));
    // The frame reparents the four widgets and places them itself. The height-for-width policy
    // makes layouts ask heightForWidth, because the height grows when the row wraps.
    for (QWidget* part : {selector_, rule_, folder_, button_}) part->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ClutterResultsChrome::folderWidth(int available) const {
    if (folder_->isHidden()) return 0;
    // The folder gets the smallest of its hint, the 110-point cap and the room available. It gets
    // 0 while hidden.
    return std::max(0, std::min({folder_->sizeHint().width(), kChromeFolderWidth, available}));
}

int ClutterResultsChrome::wideRowWidth() const {
    const int folder = folder_->isHidden() ? 0 : std::min(folder_->sizeHint().width(), kChromeFolderWidth) + kChromeSpacing;
    // The rule counts by its actual (fixed) width, not by its hint. A hidden folder also drops its
    // trailing spacing.
    return selector_->sizeHint().width() + kChromeSpacing + rule_->width() + kChromeSpacing + folder +
           button_->sizeHint().width();
}

// The row fits when its width plus 14 points of inset on each side is no wider than the frame.
bool ClutterResultsChrome::fitsWide(int width) const { return wideRowWidth() + 2 * kChromeInsetX <= width; }

QSize ClutterResultsChrome::sizeHint() const {
    return {wideRowWidth() + 2 * kChromeInsetX, heightForWidth(wideRowWidth() + 2 * kChromeInsetX)};
}

QSize ClutterResultsChrome::minimumSizeHint() const {
    // The two-row minimum is the wider of the selector, and of the folder's minimum plus 12 + 8
    // points plus the button. Passing width 0 to heightForWidth selects the two-row height.
    const int narrow = std::max(selector_->sizeHint().width(),
                                folder_->minimumSizeHint().width() + kChromeNarrowRowSpacing + kChromeMinimumGap +
                                    button_->sizeHint().width());
    return {narrow + 2 * kChromeInsetX, heightForWidth(0)};
}

int ClutterResultsChrome::heightForWidth(int width) const {
    const int rowHeight = std::max({selector_->sizeHint().height(), rule_->height(), folder_->sizeHint().height(),
                                    button_->sizeHint().height()});
    // Example: selector 38, folder 16 and button 28 tall. The one-row height is 38 + 16 = 54. The
    // two-row height is 38 + 10 + 28 + 16 = 92.
    if (fitsWide(width)) return rowHeight + 2 * kChromeInsetY;
    const int lower = std::max(folder_->sizeHint().height(), button_->sizeHint().height());
    return selector_->sizeHint().height() + kChromeSpacing + lower + 2 * kChromeInsetY;
}

void ClutterResultsChrome::relayout() {
    updateGeometry();
    arrange();
}

void ClutterResultsChrome::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void ClutterResultsChrome::arrange() {
    const bool wide = fitsWide(width());
    // Crossing the wide/narrow breakpoint changes the height, so the hint is invalidated for the
    // parent layout to ask again.
    if (wide != wide_) {
        wide_ = wide;
        updateGeometry();
    }
    const QSize selector = selector_->sizeHint();
    const QSize button = button_->sizeHint();
    const int inner = width() - 2 * kChromeInsetX;
    // The separating rule only makes sense between items on one row, so it is hidden in the
    // two-row arrangement.
    rule_->setVisible(wide);
    if (wide) {
        const int rowHeight = height() - 2 * kChromeInsetY;
        // Each item is centred vertically in the row that the current height leaves inside the
        // vertical insets.
        const auto centred = [&](int x, QSize size) { return QRect(QPoint(x, kChromeInsetY + (rowHeight - size.height()) / 2), size); };
        int x = kChromeInsetX;
        selector_->setGeometry(centred(x, selector));
        x += selector.width() + kChromeSpacing;
        rule_->setGeometry(centred(x, rule_->size()));
        x += rule_->width() + kChromeSpacing;
        if (!folder_->isHidden()) {
            const int folderWidth = this->folderWidth(inner);
            folder_->setGeometry(centred(x, QSize(folderWidth, folder_->sizeHint().height())));
            x += folderWidth + kChromeSpacing;
        }
        button_->setGeometry(centred(x, button));
        return;
    }
    // Two-row arrangement: the selector sits at the top left and the button is right-aligned on
    // the second row. The folder starts at the left and shrinks to leave 12 + 8 points before the
    // button.
    selector_->setGeometry(QRect(QPoint(kChromeInsetX, kChromeInsetY), selector));
    const int rowTop = kChromeInsetY + selector.height() + kChromeSpacing;
    const int rowHeight = std::max(folder_->sizeHint().height(), button.height());
    button_->setGeometry(QRect(QPoint(width() - kChromeInsetX - button.width(), rowTop + (rowHeight - button.height()) / 2), button));
    if (!folder_->isHidden()) {
        const int available = std::max(0, inner - button.width() - kChromeNarrowRowSpacing - kChromeMinimumGap);
        const QSize folder(std::min(folder_->sizeHint().width(), available), folder_->sizeHint().height());
        folder_->setGeometry(QRect(QPoint(kChromeInsetX, rowTop + (rowHeight - folder.height()) / 2), folder));
    }
}

void ClutterResultsChrome::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath plate = painting::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14);
    painter.fillPath(plate, CorvaneTheme::deep(0.58));
    painter.setPen(QPen(CorvaneTheme::white(0.055), 1));
    painter.drawPath(plate);
}

// ---- Rule ----

ClutterRule::ClutterRule(int height, qreal opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {
    // The rule is fixed at 1 pixel wide, which wideRowWidth relies on when it reads its width.
    setFixedSize(1, height);
}

void ClutterRule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CorvaneTheme::white(opacity_));
}

}  // namespace corvane::ui
