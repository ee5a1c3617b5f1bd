/*
 * Builds and refreshes the activity screen: a title bar with the clear button, a hero with the
 * headline, subline and two readouts, and a timeline whose stacked widget holds an empty page and
 * a row list. Rows is the RowSource the list draws from. It reads the model's activities on every
 * call and lays out each row through ActivityRowLayout, which both rowHeight and paintRow call, so
 * measured and painted geometry match. activitiesChanged reloads the list at once, while the
 * model's general changed signal is coalesced into refreshNow, which rewrites every label from
 * ActivityPresenter and picks the timeline page.
 */
#include "Corvane/UI/Activity/ActivityView.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Activity/ActivityPresenter.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"
#include "Corvane/UI/Toolbox/RowList.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Toolbox/ToolboxWidgets.h"

namespace corvane::ui {

namespace {

// The section's accent at the given opacity. The empty timeline's symbol and the screen's backdrop
// both use it at full opacity.
QColor activityAccentColour(qreal opacity = 1.0) { return CorvaneTheme::accent(AppSection::activity, opacity); }

}  // namespace

// Where a row's parts go. The detail may hold several lines (a stopped cleanup names the row
// that stopped it and what was left on lines of their own) and wraps where it is too wide; the
// row grows to hold it whole, and every box is as tall as its font's line in the family in use.
struct ActivityRowLayout {
    // No row is shorter than this, even when its content would fit in less; rowHeight also returns
    // it for a row index out of range.
    static constexpr int minimumHeight = 64;
    // Added above and below the tallest column, so a row's height is that column plus 24.
    static constexpr qreal verticalPadding = 12;
    // Gap between the title line and the first detail line.
    static constexpr qreal titleGap = 3;

    // Each box is in the coordinates of the rect passed to of. A column that is not shown keeps a
    // default, empty rectangle, which paintRow tests in order to skip it.
    QRectF tile, date, time, logicalBytes, logicalNote, reclaimed, title, detail;
    QStringList detailLines;  // the detail as drawn, one entry per line
    int height = minimumHeight;

    // Every measurement and every paint of a row uses these fonts, so changing one here changes a
    // row's height and its drawing together.
    static QFont titleFont() { return Fonts::system(12.5, Fonts::semibold); }
    static QFont detailFont() { return Fonts::system(10.5, Fonts::medium); }
    static QFont dateFont() { return Fonts::system(9.5, Fonts::medium); }
    static QFont bytesFont() { return Fonts::system(10.5, Fonts::semibold, 0, Fonts::Design::monospacedDigits); }
    static QFont noteFont() { return Fonts::system(9); }

    // The lines `text` takes at `width`: its own line breaks kept, a line too wide broken at a
    // word, or anywhere when one word is wider than the box (a long path).
    static QStringList wrappedLines(const QString& text, const QFont& font, qreal width) {
        QStringList lines;
        // Each explicit line break starts a paragraph that is laid out on its own, so a break in
        // the detail always starts a new drawn line.
        for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            bool any = false;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // Clamped at 1 so that a zero or negative width still yields lines.
                line.setLineWidth(std::max<qreal>(width, 1));
                // Trimmed so the space at a wrap point does not show at the start or end of a
                // drawn line.
                lines.push_back(paragraph.mid(line.textStart(), line.textLength()).trimmed());
                any = true;
            }
            layout.endLayout();
            // A paragraph that yields no line, such as an empty one between two breaks, still
            // counts as one line and keeps a blank line's height.
            if (!any) lines.push_back(QString());
        }
        return lines;
    }

    // Rounded up so that stacked boxes land on whole pixels and the row height is a sum of whole
    // line heights.
    static qreal lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

    // Computes the boxes from right to left: dates, then the logical-code column, then the
    // reclaimed size, and gives the title and detail what is left. Only rect's left, right and top
    // are read, because the height comes from the content; that is why rowHeight can pass a
    // zero-height rect.
    static ActivityRowLayout of(const ActivityRecord& record, const QRect& rect) {
        ActivityRowLayout layout;
        // An 18-pixel margin on each side of the row.
        const QRectF body = QRectF(rect).adjusted(18, 0, -18, 0);
        const qreal dateLine = lineHeight(dateFont());
        const qreal bytesLine = lineHeight(bytesFont());
        const qreal noteLine = lineHeight(noteFont());
        const qreal titleLine = lineHeight(titleFont());
        const qreal detailLine = lineHeight(detailFont());

        qreal right = body.right();
        // The dates column is at least 88 wide and grows to the wider of the date and the time.
        const qreal datesWidth = std::max<qreal>(
            88, std::max(textWidth(qtext(ActivityPresenter::dateText(record)), dateFont()),
                         textWidth(qtext(ActivityPresenter::timeText(record)), dateFont())));
        qreal left = right - datesWidth;
        right = left - 14;
        qreal logicalWidth = 0;
        // Bytes over note make two lines, so this column is as wide as the wider of the two. Each
        // column that is shown also takes a 14-pixel gap.
        if (ActivityPresenter::showsLogicalCode(record)) {
            logicalWidth = std::max(textWidth(qtext(L10n::tr(ByteText::format(*record.logicalCodeRemovedBytes))), bytesFont()),
                                    textWidth(qtext(L10n::tr("codice rimosso, byte logici")), noteFont()));
            right -= logicalWidth + 14;
        }
        qreal reclaimedWidth = 0;
        if (ActivityPresenter::showsReclaimed(record)) {
            reclaimedWidth = textWidth(qtext(L10n::tr(ByteText::format(record.reclaimedBytes))), bytesFont());
            right -= reclaimedWidth + 14;
        }
        // Text starts after the 34-pixel tile and a 14-pixel gap.
        const qreal x = body.left() + 34 + 14;
        // At least 1, so wrapping still works when the columns take the whole row.
        const qreal textWidthAvailable = std::max<qreal>(right - x, 1);
        layout.detailLines = wrappedLines(qtext(ActivityPresenter::detailLine(record)), detailFont(), textWidthAvailable);
        const qreal detailHeight = detailLine * static_cast<qreal>(layout.detailLines.size());
        const qreal block = titleLine + titleGap + detailHeight;
        // The tallest of four stacks decides: the text block, the tile, the two date lines with
        // their 2-pixel gap, and bytes over note. Example with a title line of 16 and a detail
        // line of 14: three detail lines give a block of 16 + 3 + 42 = 61 and a height of ceil(61
        // + 24) = 85. One detail line gives 33, the tile's 34 wins if the other stacks are
        // smaller, and 58 rises to the minimum 64.
        const qreal sides = std::max({block, 34.0, dateLine * 2 + 2, bytesLine + 2 + noteLine});
        layout.height = std::max(minimumHeight, static_cast<int>(std::ceil(sides + 2 * verticalPadding)));

        // Centred on the computed height, not on rect's, so every part sits in the middle of a row
        // that the list gives this height.
        const qreal centre = body.top() + layout.height / 2.0;
        layout.tile = QRectF(body.left(), centre - 17, 34, 34);
        // The date ends 1 pixel above the centre and the time starts 1 pixel below it; that
        // 2-pixel gap is counted in the height above.
        layout.date = QRectF(left, centre - dateLine - 1, datesWidth, dateLine);
        layout.time = QRectF(left, centre + 1, datesWidth, dateLine);
        // Walks left from the dates again, in the same order the widths were taken off above, so
        // each box lands where its width was reserved.
        qreal edge = left - 14;
        if (logicalWidth > 0) {
            layout.logicalBytes = QRectF(edge - logicalWidth, centre - bytesLine - 1, logicalWidth, bytesLine);
            layout.logicalNote = QRectF(edge - logicalWidth, centre + 1, logicalWidth, noteLine);
            edge -= logicalWidth + 14;
        }
        // The reclaimed size is a single line, centred vertically.
        if (reclaimedWidth > 0) layout.reclaimed = QRectF(edge - reclaimedWidth, centre - bytesLine / 2, reclaimedWidth, bytesLine);
        // The title and detail are centred as one block.
        const qreal top = centre - block / 2;
        layout.title = QRectF(x, top, textWidthAvailable, titleLine);
        layout.detail = QRectF(x, top + titleLine + titleGap, textWidthAvailable, detailHeight);
        return layout;
    }
};

// Feeds the list from model_.activities(), read fresh on each call, so it holds no copy of the
// log. The list must be reloaded whenever the log changes, and the constructor's activitiesChanged
// connection does this.
class ActivityView::Rows final : public RowSource {
public:
    explicit Rows(const AppModel& model) : model_(model) {}

    int rowCount() const override { return static_cast<int>(model_.activities().size()); }
    int rowHeight(int row, int width) const override {
        // Rows out of range get the minimum height instead of indexing the log.
        if (row < 0 || row >= rowCount()) return ActivityRowLayout::minimumHeight;
        // Only the width matters to the layout's height, so a zero-height rect is enough.
        return ActivityRowLayout::of(model_.activities()[static_cast<std::size_t>(row)], QRect(0, 0, width, 0)).height;
    }

    void paintRow(QPainter& painter, const QRect& rect, int row, bool) const override {
        const ActivityRecord& record = model_.activities()[static_cast<std::size_t>(row)];
        const ActivityRowLayout layout = ActivityRowLayout::of(record, rect);
        const QColor accent = CorvaneTheme::color(ActivityPresenter::activityAccent(record));
        painter.setPen(Qt::NoPen);
        // The tile is the record's accent at 10% opacity, behind the symbol drawn in the full
        // accent.
        painter.setBrush(CorvaneTheme::withOpacity(accent, 0.10));
        painter.drawPath(painting::continuousRoundedRect(layout.tile, 9));
        paintRowSymbol(painter, layout.tile, qtext(ActivityPresenter::activitySymbol(record)), 14, accent);
        paintRowText(painter, layout.date, qtext(ActivityPresenter::dateText(record)), ActivityRowLayout::dateFont(),
                     CorvaneTheme::muted(), Qt::AlignRight | Qt::AlignVCenter);
        paintRowText(painter, layout.time, qtext(ActivityPresenter::timeText(record)), ActivityRowLayout::dateFont(),
                     CorvaneTheme::muted(), Qt::AlignRight | Qt::AlignVCenter);
        // The layout leaves these boxes empty when showsLogicalCode or showsReclaimed is false, so
        // these tests skip exactly the columns that were not reserved.
        if (!layout.logicalBytes.isEmpty()) {
            paintRowText(painter, layout.logicalBytes, qtext(L10n::tr(ByteText::format(*record.logicalCodeRemovedBytes))),
                         ActivityRowLayout::bytesFont(), CorvaneTheme::violet(), Qt::AlignRight | Qt::AlignVCenter);
            paintRowText(painter, layout.logicalNote, qtext(L10n::tr("codice rimosso, byte logici")),
                         ActivityRowLayout::noteFont(), CorvaneTheme::violet(), Qt::AlignRight | Qt::AlignVCenter);
        }
        if (!layout.reclaimed.isEmpty()) {
            paintRowText(painter, layout.reclaimed, qtext(L10n::tr(ByteText::format(record.reclaimedBytes))),
                         ActivityRowLayout::bytesFont(), CorvaneTheme::mint(), Qt::AlignRight | Qt::AlignVCenter);
        }
        paintRowText(painter, layout.title, qtext(ActivityPresenter::title(record)), ActivityRowLayout::titleFont(),
                     CorvaneTheme::text());
        // Each wrapped line gets a box one line tall, stacked from the detail box's top in the
        // order wrappedLines returned them.
        const qreal detailLine = ActivityRowLayout::lineHeight(ActivityRowLayout::detailFont());
        for (int i = 0; i < layout.detailLines.size(); ++i) {
            paintRowText(painter,
                         QRectF(layout.detail.left(), layout.detail.top() + detailLine * i, layout.detail.width(), detailLine),
                         layout.detailLines[i], ActivityRowLayout::detailFont(), CorvaneTheme::muted());
        }
        // A divider goes under every row but the last. It starts at x 62, past the tile.
        if (row + 1 < rowCount()) painter.fillRect(QRect(rect.left() + 62, rect.bottom(), rect.width() - 62, 1), CorvaneTheme::white(0.05));
    }

    QString accessibleText(int row) const override {
        const ActivityRecord& record = model_.activities()[static_cast<std::size_t>(row)];
        // The title and detail joined by a comma, the same texts the row shows.
        return qtext(ActivityPresenter::title(record) + ", " + ActivityPresenter::detailLine(record));
    }
    QString toolTip(int row, const QRect&, const QPoint&) const override {
        // The tooltip is the whole detail line, without the wrapping.
        return qtext(ActivityPresenter::detailLine(model_.activities()[static_cast<std::size_t>(row)]));
    }

private:
    // Bound to the AppModel for the lifetime of Rows. The view owns Rows and holds the same model.
    const AppModel& model_;
};

// Handles to the children that build creates. Their Qt parents own the widgets; this struct only
// keeps pointers for refreshNow and the accessors.
struct ActivityView::Widgets {
    PlainButton* clear = nullptr;
    QLabel* headline = nullptr;
    QLabel* subline = nullptr;
    QLabel* reclaimed = nullptr;
    QLabel* last = nullptr;
    QStackedWidget* timeline = nullptr;
    QWidget* empty = nullptr;
    QLabel* emptyTitle = nullptr;
    QLabel* emptyText = nullptr;
    RowListView* list = nullptr;
};

QWidget* ActivityView::create(AppModel& model, QWidget* parent) { return new ActivityView(model, parent); }

// Registers create as the screen for AppSection::activity.
CORVANE_SECTION_SCREEN(AppSection::activity, &ActivityView::create)

ActivityView::ActivityView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(std::make_unique<Rows>(model)), widgets_(std::make_unique<Widgets>()) {
    setObjectName(QStringLiteral("activityView"));
    // build runs before the connections and refreshNow, because both use the widgets it makes.
    build();
    // The rows read the model's log: they are laid out again as soon as it changes.
    connect(&model_, &AppModel::activitiesChanged, this, [this] { widgets_->list->reload(); });
    // Every other model change is coalesced into one refreshNow instead of one refresh per signal.
    connect(&model_, &AppModel::changed, this, &ActivityView::scheduleRefresh);
    // Fills the labels and picks the timeline page once, before any signal arrives.
    refreshNow();
}

ActivityView::~ActivityView() = default;

void ActivityView::build() {
    Widgets& w = *widgets_;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(34, 38, 34, 26);
    column->setSpacing(0);

    auto* titleBar = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* title = makeLabel(qtext(L10n::tr("Attività")), Fonts::system(28, Fonts::semibold, -0.65), CorvaneTheme::text(), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    titles->addWidget(title);
    titles->addWidget(makeLabel(qtext(L10n::tr("Un registro locale delle scansioni e delle operazioni completate.")),
                                Fonts::system(12.5, Fonts::medium), CorvaneTheme::muted(), this));
    titleBar->addLayout(titles, 1);
    w.clear = new PlainButton(qtext(L10n::tr("Cancella cronologia…")), QString(), Fonts::system(10.5, Fonts::semibold),
                              CorvaneTheme::danger(), this);
    w.clear->setObjectName(QStringLiteral("activityClear"));
    connect(w.clear, &QAbstractButton::clicked, this, &ActivityView::requestClear);
    // Bottom-aligned, so the button sits level with the subtitle rather than the large title.
    titleBar->addWidget(w.clear, 0, Qt::AlignBottom);
    column->addLayout(titleBar);
    column->addSpacing(4);

    auto* hero = new QWidget(this);
    hero->setMinimumHeight(150);
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(0, 0, 0, 0);
    heroRow->setSpacing(24);
    auto* mascot = new CorvaneSectionMascotView(AppSection::activity, false, 0.18, hero);
    mascot->setFixedSize(132, 132);
    heroRow->addWidget(mascot);
    auto* headline = new QVBoxLayout;
    headline->setSpacing(3);
    headline->addStretch(1);
    // Wraps rather than cuts when the readouts leave it less than its line (small windows).
    w.headline = makeLabel({}, Fonts::system(36, Fonts::bold, -0.7, Fonts::Design::rounded), CorvaneTheme::text(), hero, true);
    w.headline->setObjectName(QStringLiteral("activityHeadline"));
    // Wraps: it may tell what of the stored log was not read, and why.
    w.subline = makeLabel({}, Fonts::system(12, Fonts::medium), CorvaneTheme::muted(), hero, true);
    w.subline->setObjectName(QStringLiteral("activitySubline"));
    headline->addWidget(w.headline);
    headline->addWidget(w.subline);
    headline->addStretch(1);
    heroRow->addLayout(headline, 1);
    // Builds one readout: a 150-wide box with an empty value label over its looked-up caption,
    // added to the hero row. It returns the value label so refreshNow can set its text.
    const auto readout = [hero, heroRow](const char* label) {
        auto* box = new QWidget(hero);
        box->setFixedWidth(150);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(3);
        QLabel* value = makeLabel({}, Fonts::system(20, Fonts::semibold, 0, Fonts::Design::rounded), CorvaneTheme::text(), box);
        boxColumn->addWidget(value);
        boxColumn->addWidget(makeLabel(qtext(L10n::tr(label)), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), box));
        heroRow->addWidget(box, 0, Qt::AlignVCenter);
        return value;
    };
    w.reclaimed = readout("spazio liberato");
    w.reclaimed->setObjectName(QStringLiteral("activityReclaimed"));
    w.last = readout("ultima attività");
    w.last->setObjectName(QStringLiteral("activityLast"));
    column->addWidget(hero);
    column->addWidget(new HairLine(Qt::Horizontal, 0.045, 0, this));
    column->addSpacing(14);

    auto* timeline = new SectionWorkspaceBackground(17, this);
    auto* header = new QWidget(timeline);
    header->setFixedHeight(58);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 0, 18, 0);
    headerRow->addWidget(makeLabel(qtext(L10n::tr("Cronologia")), Fonts::system(16, Fonts::semibold), CorvaneTheme::text(), header));
    headerRow->addStretch(1);
    headerRow->addWidget(makeLabel(qtext(L10n::tr("Le voci più recenti sono in alto")), Fonts::system(10.5, Fonts::medium),
                                   CorvaneTheme::muted(), header));
    timeline->contentLayout()->addWidget(header);
    timeline->contentLayout()->addWidget(new HairLine(Qt::Horizontal, 0.05, 0, timeline));
    // Two pages: the empty page first, then the list. refreshNow switches between them.
    w.timeline = new QStackedWidget(timeline);
    w.empty = new QWidget(w.timeline);
    auto* empty = new QVBoxLayout(w.empty);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(new SymbolView(QStringLiteral("clock.badge.checkmark"), 30, activityAccentColour(), w.empty), 0, Qt::AlignHCenter);
    w.emptyTitle = makeLabel({}, Fonts::system(14, Fonts::semibold), CorvaneTheme::text(), w.empty);
    w.emptyTitle->setObjectName(QStringLiteral("activityEmptyTitle"));
    empty->addWidget(w.emptyTitle, 0, Qt::AlignHCenter);
    w.emptyText = makeLabel({}, Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), w.empty);
    w.emptyText->setObjectName(QStringLiteral("activityEmptyText"));
    empty->addWidget(w.emptyText, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    w.timeline->addWidget(w.empty);
    // Rows are as tall as their detail needs.
    w.list = new RowListView(rows_.get(), false, w.timeline);
    w.list->setObjectName(QStringLiteral("activityList"));
    w.timeline->addWidget(w.list);
    timeline->contentLayout()->addWidget(w.timeline, 1);
    column->addWidget(timeline, 1);
}

// Hands refreshNow to the coalescer, which decides when it runs.
void ActivityView::scheduleRefresh() { refresh_.schedule([this] { refreshNow(); }); }

void ActivityView::refreshNow() {
    // Tells the coalescer the refresh has run, whether it came through scheduleRefresh or was
    // called directly.
    refresh_.done();
    Widgets& w = *widgets_;
    const auto& records = model_.activities();
    const ActivityLogState& state = model_.activityLogState();
    // An empty log has nothing to clear, so the button hides.
    w.clear->setVisible(!records.empty());
    w.headline->setText(qtext(ActivityPresenter::headline(records.size(), state)));
    w.subline->setText(qtext(ActivityPresenter::subline(records.size(), state)));
    w.reclaimed->setText(qtext(ActivityPresenter::reclaimedText(records, state)));
    w.last->setText(qtext(ActivityPresenter::lastActivityText(records, state)));
    w.emptyTitle->setText(qtext(ActivityPresenter::emptyTitle(state)));
    w.emptyText->setText(qtext(ActivityPresenter::emptyText(state)));
    // The page depends only on whether any record is loaded; the reason it is empty comes from the
    // state through the empty texts. The cast gives both branches of the conditional one pointer
    // type.
    w.timeline->setCurrentWidget(records.empty() ? w.empty : static_cast<QWidget*>(w.list));
}

void ActivityView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The screen paints only its backdrop; every child widget paints itself.
    SectionAmbientBackdrop::paint(painter, QRectF(rect()), activityAccentColour());
}

void ActivityView::requestClear() {
    if (model_.activities().empty()) return;  // the button is not shown then
    // Stays true while the confirmation is up, and tests read it through confirmClear.
    confirmClear_ = true;
    // The completion closure checks self, so it does nothing if the view has been destroyed in the
    // meantime. The delete action captures only the model pointer.
    QPointer<ActivityView> self(this);
    AppModel* model = &model_;
    presentConfirmation(this, L10n::tr("Cancellare la cronologia locale di Corvane?"), std::string(),
                        {{{L10n::tr("Cancella cronologia"), AlertButton::Role::deletesForGood}, [model] { model->clearActivityLog(); }},
                         {{L10n::tr("Annulla"), AlertButton::Role::cancel}, {}}},
                        [self] {
                            if (self) self->confirmClear_ = false;
                        });
}

// These accessors expose the widgets that build made, for tests and screenshots.
PlainButton* ActivityView::clearButton() const { return widgets_->clear; }
QLabel* ActivityView::headlineLabel() const { return widgets_->headline; }
QLabel* ActivityView::sublineLabel() const { return widgets_->subline; }
QLabel* ActivityView::reclaimedLabel() const { return widgets_->reclaimed; }
QLabel* ActivityView::lastActivityLabel() const { return widgets_->last; }
RowListView* ActivityView::list() const { return widgets_->list; }
QLabel* ActivityView::emptyTitleLabel() const { return widgets_->emptyTitle; }
QLabel* ActivityView::emptyTextLabel() const { return widgets_->emptyText; }
bool ActivityView::showsEmptyTimeline() const { return widgets_->timeline->currentWidget() == widgets_->empty; }

}  // namespace corvane::ui
