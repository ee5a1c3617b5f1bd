/*
 * Draws the bubbles handed to it and turns pointer input into requests about them. Each paint, hit
 * test and centre lookup asks SpaceMapPresenter for placements at the current widget size, so
 * positions follow resizing without being stored. Index i of the placements pairs with
 * bubbles_[i], and every index held here (pressed_, hovered_, a hit) refers to that shared order.
 * setBubbles drops the held press and hover whenever the list changes, because an old index may
 * now name another bubble. A click needs a left press and release on the same bubble; menus and
 * tooltips are built on demand from the bubble under the pointer.
 */
#include "Corvane/UI/SpaceMap/SpaceBubbleMap.h"

#include <cmath>

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/SpaceMap/SpaceMapApplicationIcons.h"

namespace corvane::ui {

namespace {

// Vertical gap between the icon and the first text line.
constexpr qreal kBubbleLabelSpacing = 3;
// Horizontal inset on each side of the text, so text lines are the diameter minus 12 points wide,
// at least 1.
constexpr qreal kBubbleLabelPadding = 6;

}  // namespace

SpaceBubbleMap::SpaceBubbleMap(SpaceMapIconImages* icons, QWidget* parent)
    : QWidget(parent), icons_(icons), accent_(CorvaneTheme::violet()) {
    setObjectName(QStringLiteral("spaceBubbleMap"));
    // Without tracking, moves arrive only while a button is held, and the hover cursor would not
    // follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SpaceBubbleMap::setBubbles(std::vector<SpaceBubble> bubbles) {
    // Eight slots exist: more bubbles are never drawn, placed or hit.
    if (bubbles.size() > SpaceMapPresenter::maximumBubbles) bubbles.resize(SpaceMapPresenter::maximumBubbles);
    // An identical list keeps the press, the hover and the painted frame as they are.
    if (bubbles == bubbles_) return;
    bubbles_ = std::move(bubbles);
    pressed_.reset();
    hovered_.reset();
    update();
}

void SpaceBubbleMap::setAccent(const QColor& accent) {
    accent_ = accent;
    update();
}

std::vector<SpaceBubblePlacement> SpaceBubbleMap::currentPlacements() const {
    return SpaceMapPresenter::placements(bubbles_, width(), height());
}

std::optional<std::size_t> SpaceBubbleMap::bubbleAt(const QPointF& point) const {
    const std::vector<SpaceBubblePlacement> placed = currentPlacements();
    // Walks from the last placement down, so where circles overlap the later-drawn one wins; the
    // test is squared distance against squared radius, so a point exactly on the edge counts as a
    // hit.
    for (std::size_t i = placed.size(); i-- > 0;) {
        const double dx = point.x() - placed[i].x;
        const double dy = point.y() - placed[i].y;
        if (dx * dx + dy * dy <= placed[i].radius * placed[i].radius) return i;
    }
    return std::nullopt;
}

QPoint SpaceBubbleMap::centreOf(std::size_t index) const {
    const std::vector<SpaceBubblePlacement> placed = currentPlacements();
    // An index with no placement gives the default point (0, 0).
    if (index >= placed.size()) return {};
    return QPointF(placed[index].x, placed[index].y).toPoint();
}

QMenu* SpaceBubbleMap::makeMenu(std::size_t index) {
    if (index >= bubbles_.size()) return nullptr;
    const SpaceBubble& bubble = bubbles_[index];
    const std::vector<SpaceMenuEntry> entries = SpaceMapPresenter::bubbleMenu(bubble);
    // The bubble without an id gets no menu, even when the presenter offers entries for it.
    if (entries.empty() || !bubble.id) return nullptr;
    const SpaceMap::NodeID id = *bubble.id;
    auto* menu = new QMenu(this);
    styleMenu(menu);
    for (const SpaceMenuEntry& entry : entries) {
        QAction* action = menu->addAction(actionText(QString::fromStdString(entry.title)));
        switch (entry.action) {
            case SpaceMenuAction::select:
            // Select and deselect both ask for a toggle; the receiver decides the outcome.
            case SpaceMenuAction::deselect:
                connect(action, &QAction::triggered, this, [this, id] { emit toggleSelectionRequested(id); });
                break;
            case SpaceMenuAction::inspect:
                connect(action, &QAction::triggered, this, [this, id] { emit inspectRequested(id); });
                break;
            case SpaceMenuAction::reveal:
                connect(action, &QAction::triggered, this, [this, id] { emit revealRequested(id); });
                break;
        }
    }
    return menu;
}

// ---- Drawing ----

void SpaceBubbleMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const std::vector<SpaceBubblePlacement> placed = currentPlacements();
    for (std::size_t i = 0; i < placed.size(); ++i) paintBubble(painter, bubbles_[i], placed[i]);
}

void SpaceBubbleMap::paintBubble(QPainter& painter, const SpaceBubble& bubble, const SpaceBubblePlacement& placement) const {
    const SpaceBubbleLook look = SpaceMapPresenter::look(bubble, placement.radius);
    const QColor colour = look.marked ? CorvaneTheme::ice() : accent_;
    const qreal d = look.diameter;
    const QRectF circle(placement.x - placement.radius, placement.y - placement.radius, d, d);

    painter.setPen(Qt::NoPen);
    painter.setBrush(painting::radialGradient(
        circle.topLeft(), 2, std::max<qreal>(d, 2.5),
        {{0.0, CorvaneTheme::withOpacity(colour, look.fillOpacity)}, {1.0, CorvaneTheme::withOpacity(colour, 0.12)}}));
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(CorvaneTheme::withOpacity(colour, look.strokeOpacity), look.strokeWidth));
    painter.drawEllipse(circle);

    // The label: the icon, then the title and the size when the bubble is large enough. A title
    // takes a second line when the circle has the height for it.
    const QFont font = Fonts::system(look.fontPoints, Fonts::semibold);
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.height();
    const qreal textWidth = std::max<qreal>(d - 2 * kBubbleLabelPadding, 1);
    QStringList title;
    if (look.showsTitle) {
        // Two title lines are allowed only when the icon, the gap and three lines (two title lines
        // plus the size line) fit in 78 % of the diameter.
        const bool roomForTwo = look.iconSide + kBubbleLabelSpacing + 3 * lineHeight <= d * 0.78;
        title = titleLines(QString::fromStdString(bubble.title), metrics, textWidth, roomForTwo ? 2 : 1);
    }
    // The extra line counts the size line under the title. Example: icon 24, line height 14, two
    // title lines gives 24 + 3 + 3 × 14 = 69, so the label starts 34.5 above the centre.
    const qreal labelHeight =
        look.iconSide + (look.showsTitle ? kBubbleLabelSpacing + (title.size() + 1) * lineHeight : 0);
    const qreal top = placement.y - labelHeight / 2;
    const QRectF iconRect(placement.x - look.iconSide / 2, top, look.iconSide, look.iconSide);
    // With no image yet (the load is pending, empty or has no icons source), the bubble's symbol
    // is drawn instead.
    const QImage* image = bubble.application && icons_ != nullptr ? icons_->image(*bubble.application) : nullptr;
    const QColor textColour = CorvaneTheme::text(look.textOpacity);
    paintSpaceItemIcon(painter, iconRect, QString::fromStdString(bubble.symbol), image, textColour);
    if (!look.showsTitle) return;
    QRectF lineRect(placement.x - textWidth / 2, iconRect.bottom() + kBubbleLabelSpacing, textWidth, lineHeight);
    painter.setFont(font);
    painter.setPen(textColour);
    for (const QString& line : title) {
        painter.drawText(lineRect, Qt::AlignCenter, line);
        lineRect.translate(0, lineHeight);
    }
    // The size line is dimmer than the title: three quarters of its text opacity.
    painter.setPen(CorvaneTheme::text(look.textOpacity * 0.75));
    painter.drawText(lineRect, Qt::AlignCenter,
                     metrics.elidedText(QString::fromStdString(ByteText::format(bubble.size)), Qt::ElideRight, textWidth));
}

QStringList SpaceBubbleMap::titleLines(const QString& title, const QFontMetricsF& metrics, qreal width, int maxLines) {
    if (metrics.horizontalAdvance(title) <= width) return {title};
    const QStringList words = title.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Example for one word: "abcdefghij" elided to "ab…ij" keeps two characters before the
    // ellipsis, so the name is elided at its end instead.
    if (words.size() < 2) {
        // A name without spaces (a file): its middle goes, unless that leaves too little of it.
        const QString middle = metrics.elidedText(title, Qt::ElideMiddle, width);
        const qsizetype ellipsis = middle.indexOf(QChar(0x2026));
        if (ellipsis >= 3 && middle.size() - ellipsis - 1 >= 3) return {middle};
        return {metrics.elidedText(title, Qt::ElideRight, width)};
    }
    // Words: broken between them; what does not fit the last line ends in an ellipsis.
    QStringList lines;
    QString line;
    for (qsizetype index = 0; index < words.size(); ++index) {
        const QString candidate = line.isEmpty() ? words[index] : line + QLatin1Char(' ') + words[index];
        // The first word on a line is always taken, even when it alone is too wide; the width
        // check at the end elides it.
        if (line.isEmpty() || metrics.horizontalAdvance(candidate) <= width) {
            line = candidate;
            continue;
        }
        // On the last allowed line every remaining word is joined on, and the width check below
        // cuts that line with an ellipsis. Example with two lines and room for two words: "Alpha
        // Beta Gamma Delta" gives "Alpha Beta", then "Gamma Delta" or its elided form.
        if (lines.size() + 1 == maxLines) {
            line = candidate;
            for (qsizetype rest = index + 1; rest < words.size(); ++rest) line += QLatin1Char(' ') + words[rest];
            break;
        }
        lines << line;
        line = words[index];
    }
    lines << line;
    for (QString& shown : lines) {
        if (metrics.horizontalAdvance(shown) > width) shown = metrics.elidedText(shown, Qt::ElideRight, width);
    }
    return lines;
}

// ---- Input ----

void SpaceBubbleMap::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press outside every circle stores none, so its release can never activate anything.
    pressed_ = bubbleAt(event->position());
    event->accept();
}

void SpaceBubbleMap::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const std::optional<std::size_t> released = bubbleAt(event->position());
    const std::optional<std::size_t> pressed = pressed_;
    // Cleared before comparing, so each press can produce at most one activation.
    pressed_.reset();
    // Press and release must land on the same bubble; the bounds check covers a list that shrank
    // in between.
    if (!released || released != pressed || *released >= bubbles_.size()) return;
    emit activated(bubbles_[*released].id);  // may replace the bubbles: nothing is read after it
}

void SpaceBubbleMap::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<std::size_t> over = bubbleAt(event->position());
    // The cursor is changed only when the bubble under the pointer changes, not on every move.
    if (over != hovered_) {
        hovered_ = over;
        setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    QWidget::mouseMoveEvent(event);
}

void SpaceBubbleMap::leaveEvent(QEvent* event) {
    hovered_.reset();
    unsetCursor();
    QWidget::leaveEvent(event);
}

void SpaceBubbleMap::contextMenuEvent(QContextMenuEvent* event) {
    const std::optional<std::size_t> index = bubbleAt(event->pos());
    QMenu* menu = index ? makeMenu(*index) : nullptr;
    if (menu == nullptr) return;
    // The menu deletes itself once closed, and the QPointer in openMenu_ then reads null.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    openMenu_ = menu;
    // popup does not block, so the event handler returns while the menu is still open.
    menu->popup(event->globalPos());
    event->accept();
}

bool SpaceBubbleMap::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<std::size_t> index = bubbleAt(help->pos());
        // Returns true on both paths, so a miss hides any tooltip still showing without passing
        // the event on to QWidget.
        if (index && *index < bubbles_.size()) {
            showPlainToolTip(help->globalPos(), QString::fromStdString(bubbles_[*index].tooltip), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace corvane::ui
