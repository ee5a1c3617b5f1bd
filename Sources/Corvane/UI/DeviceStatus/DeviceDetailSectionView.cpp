/*
 * Builds and keeps the widgets of one detail section from a list of DetailBlock variant values.
 * setBlocks compares the variant alternative at each position with the stored list. When the count
 * and every alternative match, only changed values are pushed into the existing widgets through
 * update; otherwise the old widgets are scheduled for deletion and make creates one per block.
 * make and update both dispatch with std::visit over an Overloaded set of lambdas, and update
 * static_casts each widget to the type make created for the same alternative, so the two must stay
 * paired. The file also paints the feedback banner and the fan-speed rows.
 */
#include "Corvane/UI/DeviceStatus/DeviceDetailSectionView.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"

namespace corvane::ui {


namespace {


// Overloaded inherits every lambda's call operator, so std::visit resolves to the lambda whose
// parameter matches the variant's current alternative.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// This deduction guide lets Overloaded{lambda, ...} deduce its bases from the lambdas, whose types
// cannot be named.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// The primary button at the trailing edge of the full width.
class ButtonRow : public QWidget {
public:
    // The stretch before the button pushes it to the trailing edge, whatever the row's width.
    ButtonRow(std::function<void(DetailAction)> action, QWidget* parent) : QWidget(parent), action_(std::move(action)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        button_ = new PrimaryDetailButton(this);
        row->addWidget(button_);
        // The click reads block_ at click time, so it uses the action from the last set call. It
        // does nothing while the content is disabled or when no action callback was given.
        connect(button_, &QAbstractButton::clicked, this, [this] {
            if (action_ && !block_.content.disabled) action_(block_.action);
        });
    }
    // The whole block is stored so that the click handler can later send its action.
    void set(const DetailButtonBlock& block) {
        block_ = block;
        button_->setContent(block.content);
    }
    PrimaryDetailButton* button() const { return button_; }

private:
    std::function<void(DetailAction)> action_;
    DetailButtonBlock block_;
    PrimaryDetailButton* button_;
};

}  // namespace

// ---- Section ----

DeviceDetailSectionView::DeviceDetailSectionView(DeviceMetricKind kind, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), kind_(kind), callbacks_(std::move(callbacks)) {
    // Widgets are added to this column in block order, so position i in the layout, widgets_[i]
    // and blocks_[i] all describe the same block.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(18);
}

// The shape is the sequence of variant alternatives. For example, old [heading, gauge] and new
// [heading, gauge] with other texts keep the widgets, while [heading, notice] rebuilds them all.
void DeviceDetailSectionView::setBlocks(const std::vector<DetailBlock>& blocks) {
    bool sameShape = blocks.size() == blocks_.size();
    for (std::size_t index = 0; sameShape && index < blocks.size(); ++index) {
        // index() compares which alternative each variant holds, not its value.
        sameShape = blocks[index].index() == blocks_[index].index();
    }
    if (!sameShape) {
        for (QWidget* widget : widgets_) {
            // hide removes the widget from view at once, because deleteLater frees it only after
            // control returns to the event loop.
            widget->hide();
            widget->deleteLater();  // a block's own click may be running
        }
        widgets_.clear();
        for (const auto& block : blocks) {
            QWidget* widget = make(block);
            column_->addWidget(widget);
            widgets_.push_back(widget);
        }
        // The counter grows only on a rebuild, never on an in-place update.
        ++rebuilds_;
    }
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        // After a rebuild every fresh widget needs its first value. Otherwise only blocks that
        // compare unequal are pushed. Indexing blocks_ is valid here because sameShape guarantees
        // equal sizes, and the || skips it after a rebuild.
        if (!sameShape || !(blocks[index] == blocks_[index])) update(widgets_[index], blocks[index]);
    }
    // The list is stored after the updates, so the next call compares against what is now shown.
    blocks_ = blocks;
}

// Returns nullptr for an index past the last widget.
QWidget* DeviceDetailSectionView::blockWidget(std::size_t index) const {
    return index < widgets_.size() ? widgets_[index] : nullptr;
}

// Every widget is created empty. Its content arrives through the update call that setBlocks makes
// right after a rebuild.
QWidget* DeviceDetailSectionView::make(const DetailBlock& block) {
    return std::visit(
        Overloaded{
            [&](const GaugeContent&) -> QWidget* { return new DetailGauge(this); },
            [&](const DetailCardsBlock&) -> QWidget* { return new DetailCardBand(this); },
            [&](const NoticeContent&) -> QWidget* { return new DetailNotice(this); },
            [&](const DetailButtonBlock&) -> QWidget* { return new ButtonRow(callbacks_.action, this); },
            [&](const DetailProcessListBlock& list) -> QWidget* {
                auto* widget = new ProcessUsageList(this);
                // The source is copied into both handlers, so each quit reports which list it came
                // from. The callbacks are checked when a handler runs, not when it is made.
                const ProcessListSource source = list.source;
                widget->setHandlers(
                    [this, source](const DeviceProcessUsage& process) {
                        if (callbacks_.quit) callbacks_.quit(source, process);
                    },
                    [this, source](const DeviceProcessUsage& process) {
                        if (callbacks_.forceQuit) callbacks_.forceQuit(source, process);
                    });
                return widget;
            },
            [&](const DetailFeedbackBlock&) -> QWidget* { return new DetailFeedbackBanner(this); },
            [&](const DetailNoteBlock&) -> QWidget* {
                // Notes are muted 10.5 pt text, centred, and passed the same trailing true flag
                // that the banner message uses.
                QLabel* label = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), this, true);
                label->setAlignment(Qt::AlignHCenter);
                return label;
            },
            [&](const DetailHeadingBlock&) -> QWidget* {
                return makeLabel(QString(), Fonts::system(15, Fonts::bold), CorvaneTheme::text(), this);
            },
            [&](const DetailFanRowsBlock&) -> QWidget* { return new DetailFanRows(this); },
            [&](const DetailPeripheralBlock&) -> QWidget* { return new PeripheralDetailRow(this); },
            [&](const auto& live) -> QWidget* {
                // When makeLive is missing or returns null, a plain QWidget stands in so that
                // widgets_ stays aligned with the blocks; update then passes that placeholder to
                // updateLive.
                QWidget* made = callbacks_.makeLive ? callbacks_.makeLive(DetailBlock(live), this) : nullptr;
                return made != nullptr ? made : new QWidget(this);
            },
        },
        block);
}

void DeviceDetailSectionView::update(QWidget* widget, const DetailBlock& block) {
    // Each static_cast relies on make having created that exact type for the same alternative at
    // this position.
    std::visit(Overloaded{
                   [&](const GaugeContent& content) { static_cast<DetailGauge*>(widget)->setContent(content, image(kind_)); },
                   [&](const DetailCardsBlock& cards) { static_cast<DetailCardBand*>(widget)->setCards(cards.cards); },
                   [&](const NoticeContent& content) { static_cast<DetailNotice*>(widget)->setContent(content); },
                   [&](const DetailButtonBlock& button) { static_cast<ButtonRow*>(widget)->set(button); },
                   [&](const DetailProcessListBlock& list) {
                       static_cast<ProcessUsageList*>(widget)->setContent(list.content);
                   },
                   [&](const DetailFeedbackBlock& feedback) {
                       static_cast<DetailFeedbackBanner*>(widget)->setContent(feedback);
                   },
                   [&](const DetailNoteBlock& note) { static_cast<QLabel*>(widget)->setText(deviceText::q(note.text)); },
                   [&](const DetailHeadingBlock& heading) { static_cast<QLabel*>(widget)->setText(deviceText::q(heading.text)); },
                   [&](const DetailFanRowsBlock& rows) { static_cast<DetailFanRows*>(widget)->setContent(rows); },
                   [&](const DetailPeripheralBlock& row) {
                       static_cast<PeripheralDetailRow*>(widget)->setContent(row.row);
                   },
                   [&](const auto&) {
                       // The live widget receives the whole DetailBlock, not just the
                       // alternative's value.
                       if (callbacks_.updateLive) callbacks_.updateLive(widget, block);
                   },
               },
               block);
}

// ---- Feedback banner ----

DetailFeedbackBanner::DetailFeedbackBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("processQuitFeedback"));
    auto* row = new QHBoxLayout(this);
    // The left margin leaves room for the glyph that paintEvent draws at x = 14, plus a 9 pt gap
    // before the text.
    row->setContentsMargins(14 + Symbols::glyphSize(11.5) + 9, 11, 14, 11);
    message_ = makeLabel(QString(), Fonts::system(11.5, Fonts::medium), CorvaneTheme::text(), this, true);
    row->addWidget(message_, 1);
    // The banner stays hidden until setContent gives it a message.
    hide();
}

void DetailFeedbackBanner::setContent(const DetailFeedbackBlock& content) {
    content_ = content;
    // Without a message the text is emptied and the banner is hidden.
    message_->setText(content.message ? deviceText::q(*content.message) : QString());
    setVisible(content.message.has_value());
    // A repaint is requested because the symbol and the accent colour come from content_.
    update();
}

QString DetailFeedbackBanner::symbol() const {
    return content_.inProgress ? QStringLiteral("progress.indicator") : QStringLiteral("checkmark.circle.fill");
}

void DetailFeedbackBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = CorvaneTheme::color(content_.accent);
    // The background is the accent colour at 9 % opacity inside a rounded rectangle of radius 10.
    painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 10), CorvaneTheme::withOpacity(accent, 0.09));
    const qreal side = Symbols::glyphSize(11.5);
    // The glyph is centred vertically at x = 14, matching the label's left margin.
    Symbols::paint(painter, symbol(), QRectF(14, (height() - side) / 2, side, side), accent);
}

// ---- Fan rows ----

DetailFanRows::DetailFanRows(QWidget* parent) : QWidget(parent) {
    // The height is fixed and is set from sizeHint when the number of rows changes.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DetailFanRows::setContent(const DetailFanRowsBlock& content) {
    // Only a change in row count alters the height. New texts with the same count only repaint.
    const bool resized = content.rows.size() != content_.rows.size();
    content_ = content;
    if (resized) {
        setFixedHeight(sizeHint().height());
        updateGeometry();
    }
    update();
}

QSize DetailFanRows::sizeHint() const {
    // Each row is the bold 15 pt line height plus 15 above and 15 below. With a line height of 18,
    // a row is 48, so three rows need ceil(144) = 144.
    const qreal row = 15 + QFontMetricsF(Fonts::system(15, Fonts::bold)).height() + 15;
    return {400, static_cast<int>(std::ceil(row * static_cast<qreal>(content_.rows.size())))};
}

void DetailFanRows::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = painting::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15);
    painter.fillPath(shape, CorvaneTheme::deep(0.48));
    painter.setPen(QPen(CorvaneTheme::white(0.045), 1));
    painter.drawPath(shape);
    // With no rows only the background and border are drawn, which also avoids dividing by zero
    // below.
    if (content_.rows.empty()) return;
    // Rows split the actual height evenly rather than using the sizeHint row height.
    const qreal rowHeight = static_cast<qreal>(height()) / static_cast<qreal>(content_.rows.size());
    const QFont labelFont = Fonts::system(13, Fonts::semibold);
    const QFont rangeFont = Fonts::system(11);
    const QFont speedFont = Fonts::system(15, Fonts::bold, 0, Fonts::Design::rounded);
    for (std::size_t index = 0; index < content_.rows.size(); ++index) {
        const auto& row = content_.rows[index];
        // The text box is inset by 18 on each side.
        const QRectF box(18, rowHeight * static_cast<qreal>(index), width() - 36, rowHeight);
        // Separators are drawn between rows only and span the full width.
        if (index > 0) painter.fillRect(QRectF(0, box.top(), width(), 1), CorvaneTheme::white(0.05));
        painter.setFont(labelFont);
        painter.setPen(CorvaneTheme::text());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, deviceText::q(row.label));
        // The speed column is at least 92 wide, so short speeds line up across rows; a longer
        // speed widens only its own row.
        const qreal speedWidth = std::max<qreal>(92, QFontMetricsF(speedFont).horizontalAdvance(deviceText::q(row.speed)));
        painter.setFont(speedFont);
        painter.drawText(QRectF(box.right() - speedWidth, box.top(), speedWidth, box.height()),
                         Qt::AlignRight | Qt::AlignVCenter, deviceText::q(row.speed));
        if (!row.range.empty()) {
            painter.setFont(rangeFont);
            painter.setPen(CorvaneTheme::muted());
            // The range text is right-aligned in the space left of the speed column, with a 12 pt
            // gap, in the muted colour.
            painter.drawText(QRectF(box.left(), box.top(), box.width() - speedWidth - 12, box.height()),
                             Qt::AlignRight | Qt::AlignVCenter, deviceText::q(row.range));
        }
    }
}

}  // namespace corvane::ui
