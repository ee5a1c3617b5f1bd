/*
 * Draws the shared pieces of both review boards with QPainter and Qt layouts: a rounded panel,
 * one-pixel dividers, a multi-line text that truncates, the empty state, the pane header, the
 * preview, the inspector buttons, the Trash button and the action bar. Texts arrive from
 * ReviewBoardPresenter as std::string and are converted here, and each widget repaints only from
 * what it was last given. ReviewText is the core: linesFor decides the drawn lines at a width, and
 * sizeHint, heightForWidth and paintEvent all measure from it, so a layout's height and the
 * painting agree. The action bar's setState takes a whole texts struct on each call and leaves the
 * Trash button's enabling and fading to the presenter's rules.
 */
#include "Corvane/UI/Clutter/ReviewBoardWidgets.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// Qt's fromStdString reads the presenter's strings as UTF-8, so accented catalogue texts keep
// their characters.
QString reviewText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- Panel and dividers ----

void ReviewBoardPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel outline is centred on pixel rows inside the widget
    // instead of being half clipped at its edges.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = painting::continuousRoundedRect(frame, 15);
    painter.fillPath(shape, CorvaneTheme::deep(0.66));
    painter.setPen(QPen(CorvaneTheme::white(0.07), 1));
    painter.drawPath(shape);
}

ReviewDivider::ReviewDivider(Qt::Orientation orientation, qreal opacity, QWidget* parent)
    : QWidget(parent), opacity_(opacity) {
    // Fixed to 1 across its thickness and expanding along its length, so a horizontal divider
    // stretches over its row and a vertical one over its column.
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void ReviewDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CorvaneTheme::white(opacity_));
}

// ---- Text ----

ReviewText::ReviewText(const QFont& font, const QColor& colour, int maxLines, Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent), font_(font), colour_(colour), maxLines_(maxLines), elide_(elide) {
    // Height-for-width makes layouts ask heightForWidth, so a wrapped text gets the height of its
    // lines at the width it is given.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ReviewText::setText(const QString& text) {
    // Unchanged text returns early and skips a relayout; otherwise updateGeometry is needed
    // because the height for a width depends on the text. The accessible name keeps the whole text
    // even when the drawn lines are truncated.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ReviewText::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void ReviewText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

// Breaks the text into lines with QTextLayout at the given width: at word boundaries, or anywhere
// inside a word longer than the width.
QStringList ReviewText::wrapped(const QString& text, int width) const {
    QStringList lines;
    QTextLayout layout(text, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of at least 1 keeps the layout placing text in each line even at zero or
        // negative width; each line is trimmed so the space at a break is not drawn.
        line.setLineWidth(std::max(1, width));
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QStringList ReviewText::linesFor(int width) const {
    // Empty text has no lines; heightForWidth still reserves one.
    if (text_.isEmpty()) return {};
    const QFontMetricsF metrics(font_);
    // A single line never wraps: the text is elided to the width, and a negative width is clamped
    // to 0.
    if (maxLines_ == 1) return {metrics.elidedText(text_, elide_, std::max(0, width))};
    QStringList lines = wrapped(text_, width);
    // A maxLines of 0 or below means no limit, and a text that already fits is returned as
    // wrapped.
    if (maxLines_ <= 0 || lines.size() <= maxLines_) return lines;
    // Too long: the largest truncation of the whole text that still breaks into maxLines lines.
    qreal low = 0;
    // The search runs over the elision budget in pixels, from 0 up to the width times maxLines.
    // Each step elides the whole text to the midpoint, wraps it, and raises the lower bound when
    // the result fits. It stops after 14 steps or once the range is within a pixel; with width 200
    // and 2 lines the range of 400 drops below 1 after 9 steps.
    qreal high = static_cast<qreal>(width) * maxLines_;
    // The starting answer is the text elided to one line, which fits any maxLines above 1 and is
    // returned when no tried budget fits.
    QStringList best{metrics.elidedText(text_, elide_, std::max(0, width))};
    for (int step = 0; step < 14 && high - low > 1; ++step) {
        const qreal budget = (low + high) / 2;
        const QStringList candidate = wrapped(metrics.elidedText(text_, elide_, budget), width);
        if (candidate.size() <= maxLines_) {
            best = candidate;
            low = budget;
        } else {
            high = budget;
        }
    }
    return best;
}

QSize ReviewText::sizeHint() const {
    const QFontMetricsF metrics(font_);
    // The preferred width is the whole text on one line plus a pixel for rounding, capped at 480;
    // the height is one line, and layouts get taller sizes through heightForWidth.
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1;
    return {std::min(width, 480), static_cast<int>(std::ceil(metrics.height()))};
}

QSize ReviewText::minimumSizeHint() const {
    // A minimum width of 0 lets layouts squeeze the text, which then elides; one line of height is
    // kept.
    return {0, static_cast<int>(std::ceil(QFontMetricsF(font_).height()))};
}

int ReviewText::heightForWidth(int width) const {
    const QFontMetricsF metrics(font_);
    // At least one line is counted, so an empty text keeps its height. n lines take lineSpacing
    // for each of the first n − 1 and a full line height for the last: 3 lines at spacing 15 and
    // height 14 give 44.
    const int lines = std::max<qsizetype>(1, linesFor(width).size());
    return static_cast<int>(std::ceil(metrics.lineSpacing() * (lines - 1) + metrics.height()));
}

void ReviewText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(colour_);
    const QFontMetricsF metrics(font_);
    qreal y = 0;
    // Draws the same lines heightForWidth measured, each in a band one line high, stepping down by
    // lineSpacing, with the chosen horizontal alignment and vertical centring.
    for (const QString& line : linesFor(width())) {
        painter.drawText(QRectF(0, y, width(), metrics.height()), static_cast<int>(alignment_ | Qt::AlignVCenter), line);
        y += metrics.lineSpacing();
    }
}

// ---- Empty state ----

QWidget* makeReviewEmptyState(const QString& symbol, qreal symbolPoints, const QColor& symbolColour, const QString& title,
                              qreal titlePoints, const QColor& titleColour, const QString& detail, QWidget* parent) {
    auto* state = new QWidget(parent);
    auto* column = new QVBoxLayout(state);
    // The top margin of 34 and the closing stretch keep symbol, title and detail together at the
    // top instead of spread over the space.
    column->setContentsMargins(18, 34, 18, 18);
    column->setSpacing(10);
    auto* mark = new SymbolView(symbol, symbolPoints, symbolColour, state);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    auto* heading = makeLabel(title, Fonts::system(titlePoints, Fonts::semibold), titleColour, state, true);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    // The detail label is added only when there is detail, so an empty one leaves no extra gap of
    // spacing.
    if (!detail.isEmpty()) {
        auto* line = makeLabel(detail, Fonts::system(9.5, Fonts::medium), CorvaneTheme::muted(), state, true);
        line->setAlignment(Qt::AlignHCenter);
        column->addWidget(line);
    }
    column->addStretch(1);
    return state;
}

// ---- Pane header ----

ReviewPaneHeader::ReviewPaneHeader(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 13, 14, 13);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = new ReviewText(Fonts::system(14, Fonts::bold), CorvaneTheme::text(), 1, Qt::ElideRight, this);
    title_->setObjectName(QStringLiteral("paneTitle"));
    subtitle_ = new ReviewText(Fonts::system(9.5, Fonts::medium), CorvaneTheme::muted(), 1, Qt::ElideRight, this);
    subtitle_->setObjectName(QStringLiteral("paneSubtitle"));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    // The button starts with no text and gets its label from setTexts.
    suggest_ = new PlainButton(QString(), QString(), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::coral(), this);
    suggest_->setObjectName(QStringLiteral("suggestButton"));
    // A click is forwarded unchanged as suggestRequested.
    connect(suggest_, &QAbstractButton::clicked, this, &ReviewPaneHeader::suggestRequested);
    row->addWidget(suggest_, 0, Qt::AlignVCenter);
}

void ReviewPaneHeader::setTexts(const ReviewPaneHeaderTexts& texts) {
    title_->setText(reviewText(texts.title));
    subtitle_->setText(reviewText(texts.subtitle));
    suggest_->setLabel(reviewText(texts.suggest));
}

void ReviewPaneHeader::setSuggestVisible(bool visible) { suggest_->setVisible(visible); }

// ---- Preview ----

ReviewPreview::ReviewPreview(Kind kind, bool square, QWidget* parent) : QWidget(parent), kind_(kind), square_(square) {
    // A square preview keeps a preferred height and reports height-for-width, so its height
    // follows its width; otherwise it expands both ways.
    QSizePolicy policy(QSizePolicy::Expanding, square ? QSizePolicy::Preferred : QSizePolicy::Expanding);
    policy.setHeightForWidth(square);
    setSizePolicy(policy);
    // The cache announces each arrived image with its owner. Only arrivals for this widget, the
    // owner passed to paint below, trigger a repaint.
    connect(&LocalImageCache::shared(), &LocalImageCache::imageArrived, this, [this](QObject* owner, int) {
        if (owner == this) update();
    });
}

void ReviewPreview::setPath(const std::string& path) {
    // The same path returns early, so a pending request survives repeated calls.
    if (path == path_) return;
    LocalImageCache::shared().cancelRequests(this);  // the preview asked for before is not shown any more
    path_ = path;
    update();
}

void ReviewPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CorvaneTheme::black(0.22));
    // With no path only the dark backdrop is drawn.
    if (path_.empty()) return;
    const QRectF area = QRectF(rect()).adjusted(18, 18, -18, -18);
    // A widget no wider or taller than the 36 pixels of inset has no room for the picture.
    if (area.width() <= 0 || area.height() <= 0) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(painting::continuousRoundedRect(area, 6));
    // The thumbnail is clipped to the rounded corners. The state the paint call returns is kept
    // for shownState, and the owner tag {this, 0} matches the imageArrived filter in the
    // constructor.
    state_ = kind_ == Kind::file
                 ? LocalFileThumbnail::paint(painter, area, path_, maxPixelSize, ThumbnailContentMode::fit, {this, 0})
                 : LocalImageThumbnail::paint(painter, area, path_, maxPixelSize, ThumbnailContentMode::fit, {this, 0});
}

// ---- Inspector buttons ----

PlainButton* makeReviewInspectorButton(QWidget* parent) {
    // Created with empty text and symbol; setReviewInspectorButton fills in text, symbol and
    // colour later.
    auto* button = new PlainButton(QString(), QString(), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::text(), parent);
    button->setPadding(QMargins(11, 0, 11, 0));
    button->setMinimumContentHeight(31);
    button->setFill(PlainButton::Fill::rounded, CorvaneTheme::white(0.055), 8);
    return button;
}

void setReviewInspectorButton(PlainButton* button, const QString& text, const QString& symbol, const QColor& colour) {
    button->setLabel(text);
    button->setSymbol(symbol);
    button->setColor(colour);
}

// ---- Trash button ----

namespace {

QFont reviewTrashFont() { return Fonts::system(11, Fonts::bold); }
constexpr qreal kTrashPaddingX = 14;
constexpr int kTrashHeight = 34;
constexpr qreal kTrashSymbolGap = 6;

}  // namespace

ReviewTrashButton::ReviewTrashButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("trashButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A fixed size policy, together with minimumSizeHint returning sizeHint, keeps the button at
    // the width of its text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ReviewTrashButton::setShownOpacity(qreal opacity) {
    // An unchanged opacity skips the repaint.
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

QSize ReviewTrashButton::sizeHint() const {
    const QFontMetricsF metrics(reviewTrashFont());
    // The width is both side paddings, the glyph, the gap and the text's advance, plus a pixel for
    // rounding. paintEvent centres the same content width, so the two must change together.
    const qreal width = kTrashPaddingX * 2 + Symbols::glyphSize(11) + kTrashSymbolGap + metrics.horizontalAdvance(text());
    return {static_cast<int>(std::ceil(width)) + 1, kTrashHeight};
}

void ReviewTrashButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to fill, symbol and text alike; pressed, it drops to three quarters, so
    // 1.0 becomes 0.75.
    painter.setOpacity(isDown() ? opacity_ * 0.75 : opacity_);
    painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 9), CorvaneTheme::coral());
    const QFontMetricsF metrics(reviewTrashFont());
    const qreal symbol = Symbols::glyphSize(11);
    const qreal content = symbol + kTrashSymbolGap + metrics.horizontalAdvance(text());
    // Symbol and text are centred together as one block, and the text starts after the symbol and
    // the gap.
    qreal x = (width() - content) / 2;
    Symbols::paint(painter, QStringLiteral("trash.fill"), QRectF(x, (height() - symbol) / 2, symbol, symbol), Qt::white);
    x += symbol + kTrashSymbolGap;
    painter.setFont(reviewTrashFont());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- Action bar ----

// The count on a faint coral disc.
class ReviewActionBar::Badge : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("countBadge"));
        setFixedSize(31, 31);
    }
    void setCount(const QString& count) {
        count_ = count;
        // The accessible name carries the count, which is otherwise only painted.
        setAccessibleName(count);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CorvaneTheme::coral(0.15));
        painter.drawEllipse(QRectF(rect()));
        QFont font = Fonts::system(10.5, Fonts::bold, 0, Fonts::Design::monospacedDigits);
        const QFontMetricsF metrics(font);
        // A long count shrinks to stay inside its disc.
        const qreal advance = metrics.horizontalAdvance(count_);
        // Scales the pixel size by the room, the width less 4, over the text's advance, never
        // below 6: a count 54 wide in the 31 disc scales by 27/54, to half size.
        if (advance > width() - 4) font.setPixelSize(std::max(6, static_cast<int>(font.pixelSize() * (width() - 4) / advance)));
        painter.setFont(font);
        painter.setPen(CorvaneTheme::coral());
        painter.drawText(rect(), Qt::AlignCenter, count_);
    }

private:
    QString count_;
};

ReviewActionBar::ReviewActionBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("actionBar"));
    setFixedHeight(height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(12);
    badge_ = new Badge(this);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ReviewText(Fonts::system(11.5, Fonts::semibold), CorvaneTheme::text(), 1, Qt::ElideRight, this);
    title_->setObjectName(QStringLiteral("actionTitle"));
    line_ = new ReviewText(Fonts::system(9.5, Fonts::medium), CorvaneTheme::muted(), 1, Qt::ElideRight, this);
    line_->setObjectName(QStringLiteral("actionLine"));
    // Stretches above and below centre the title and its line vertically in the fixed-height bar.
    texts->addStretch(1);
    texts->addWidget(title_);
    texts->addWidget(line_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    deselect_ = new PlainButton(QString(), QString(), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::muted(), this);
    deselect_->setObjectName(QStringLiteral("deselectButton"));
    suggestAll_ = new PlainButton(QString(), QString(), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::coral(), this);
    suggestAll_->setObjectName(QStringLiteral("suggestAllButton"));
    trash_ = new ReviewTrashButton(this);
    row->addWidget(deselect_, 0, Qt::AlignVCenter);
    row->addWidget(suggestAll_, 0, Qt::AlignVCenter);
    row->addWidget(trash_, 0, Qt::AlignVCenter);
    connect(deselect_, &QAbstractButton::clicked, this, &ReviewActionBar::deselectRequested);
    connect(suggestAll_, &QAbstractButton::clicked, this, &ReviewActionBar::suggestAllRequested);
    connect(trash_, &QAbstractButton::clicked, this, &ReviewActionBar::trashRequested);
}

void ReviewActionBar::setState(const ReviewActionBarTexts& texts, std::size_t marked, bool isWorking) {
    // Every call replaces all the texts; the count is also kept in count_ for countText.
    count_ = reviewText(texts.count);
    badge_->setCount(count_);
    title_->setText(reviewText(texts.title));
    line_->setText(reviewText(texts.line));
    deselect_->setLabel(reviewText(texts.deselect));
    // Deselect is enabled only while something is marked.
    deselect_->setEnabled(marked > 0);
    suggestAll_->setLabel(reviewText(texts.suggestAll));
    // Text and geometry change only when the label differs, because sizeHint follows the text and
    // updateGeometry would otherwise relayout the bar on every call.
    if (trash_->text() != reviewText(texts.trash)) {
        trash_->setText(reviewText(texts.trash));
        trash_->setAccessibleName(trash_->text());
        trash_->updateGeometry();
    }
    // Enabling and opacity follow separate rules: while the model works, the button is disabled
    // but, with marks, still drawn at full opacity.
    trash_->setEnabled(ReviewBoardPresenter::trashEnabled(marked, isWorking));
    trash_->setShownOpacity(ReviewBoardPresenter::trashOpacity(marked));
}


}  // namespace corvane::ui
