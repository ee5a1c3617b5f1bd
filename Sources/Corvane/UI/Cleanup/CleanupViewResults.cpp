// The cleanup screen's results frame: the summary band (selection or estimate), the area rail
// with the helper panel, and the footer with the primary action.
#include <algorithm>
#include <array>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/Cleanup/CleanupViewWidgets.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Helper/HelperPanel.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/NumericTextLabel.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"

namespace corvane::ui {

namespace {

// Maps a presenter tint to its theme colour. Any value outside the five named cases falls back to
// the theme's text colour, so a new tint shows in plain text colour until it gets its own case.
QColor tint(CleanupTint value) {
    switch (value) {
        case CleanupTint::mint: return CorvaneTheme::mint();
        case CleanupTint::violet: return CorvaneTheme::violet();
        case CleanupTint::amber: return CorvaneTheme::amber();
        case CleanupTint::ice: return CorvaneTheme::ice();
        case CleanupTint::muted: return CorvaneTheme::muted();
        default: return CorvaneTheme::text();
    }
}

// The summary band is as tall as its figures need: a short window gives the list its rows.
constexpr int kSummaryMascot = 80;

// A stack as tall as the page it shows: QStackedWidget asks every page for its height at a width,
// the hidden estimate page too, which would make the selection band taller than its figures.
class SummaryPageStack : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;
    // The height follows only the page on show. With no current page the stack reports no
    // height-for-width, and the hidden page's height never enters the band. Example: the selection
    // page with a one-line hint sets the band's height even when the estimate page would need more
    // at the same width.
    bool hasHeightForWidth() const override { return currentWidget() != nullptr && currentWidget()->hasHeightForWidth(); }
    // Falls back to the base stack only when no page is current, which keeps this override in step
    // with hasHeightForWidth.
    int heightForWidth(int width) const override {
        return currentWidget() != nullptr ? currentWidget()->heightForWidth(width) : QStackedWidget::heightForWidth(width);
    }
};

// Wraps child in a new box with the given margins and reparents the child into it. Callers add the
// returned box, not the child, so hiding child->parentWidget() later hides the margins too and
// takes the whole block out of the layout.
QWidget* padded(QWidget* child, const QMargins& margins, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    child->setParent(box);
    layout->addWidget(child);
    return box;
}

// Keeps the rail's content in sight without scrolling where the window allows: the area buttons
// give up height (down to their two lines), then the gaps between the rail's blocks, as far as
// what stands below the areas (the helper, the protected caches' button, the note) would
// otherwise be pushed out of the rail. Worked out from the rail's height at full size, so that a
// change it makes never calls for another; asked again, once per turn of the loop, whenever the
// rail or its content changes size.
class RailFitter final : public QObject {
public:
    // The gap between rail blocks at full size. fit() takes from it only once the buttons are down
    // to their compact height.
    static constexpr int kSpacing = 6;
    // The floor for the gap. Once spacing is down to it, any remaining deficit is left to the
    // scroll area.
    static constexpr int kLeastSpacing = 2;

    // Parented to the rail, so it lives as long as the scroll area. It watches both the viewport
    // (the window's size) and the content widget (its layout asking again when content changes
    // size). Setting the column to kSpacing makes the first fit start from full size.
    RailFitter(QScrollArea* rail, QVBoxLayout* column, std::array<CleanupAreaButton*, 4> buttons)
        : QObject(rail), rail_(rail), column_(column), buttons_(buttons) {
        column->setSpacing(kSpacing);
        rail->viewport()->installEventFilter(this);
        rail->widget()->installEventFilter(this);
    }

    // Gathers bursts of resize and layout-request events into one queued fit(). queued_ stays set
    // until that call runs, so further events in the same turn post nothing more. The event is
    // always passed on, never swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) && !queued_) {
            queued_ = true;
            QMetaObject::invokeMethod(this, [this] { fit(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

    void fit() {
        // Cleared first, so events caused by the sizes set below may queue one more fit. That fit
        // finds the same sizes and sets nothing.
        queued_ = false;
        const int width = rail_->viewport()->width();
        const int available = rail_->viewport()->height();
        const int count = static_cast<int>(buttons_.size());
        // Starts at minus one, so counting the non-empty items gives the number of gaps between
        // them. Items that report empty, such as a hidden block, take no spacing.
        int gaps = -1;  // spacing goes between the blocks that show
        for (int index = 0; index < column_->count(); ++index) {
            if (!column_->itemAt(index)->isEmpty()) ++gaps;
        }
        // At least one, so the ceiling division over gaps below never divides by zero.
        gaps = std::max(gaps, 1);
        int buttons = 0;
        // The sum of the buttons' current heights, which an earlier fit() may already have
        // reduced.
        for (const CleanupAreaButton* button : buttons_) buttons += button->height();
        // The height the column would need with every button at kAreaButtonHeight and the spacing
        // at kSpacing. It is the current total, plus what each button gave up, plus what each gap
        // gave up. Example: with four buttons each cut by 5 and spacing at 4 over 7 gaps, the
        // current total gains 20 and 14.
        const int full = column_->totalHeightForWidth(width) + count * CleanupAreaButton::kAreaButtonHeight - buttons +
                         gaps * (kSpacing - column_->spacing());
        // How many pixels the full-size column would run past the viewport's height. It is zero
        // when the column fits.
        int deficit = std::max(0, full - available);
        // Each button gives up an equal share, rounded up by ceiling division, but never more than
        // its room down to the compact height. Example with four buttons and 5 pixels of room
        // each: a deficit of 30 asks 8 from each and gets 5; a deficit of 10 asks 3 and gets 3.
        const int shrink =
            std::min(CleanupAreaButton::kAreaButtonHeight - CleanupAreaButton::compactHeight(), (deficit + count - 1) / count);
        // What is left once the buttons have shrunk. In the example above, the deficit of 30
        // leaves 10.
        deficit = std::max(0, deficit - shrink * count);
        // The rest is spread over the gaps, again rounded up and floored at kLeastSpacing.
        // Example: 10 over 7 gaps takes 2 from each, so spacing becomes 4. A deficit of 50 would
        // reach the floor of 2.
        const int spacing = std::max(kLeastSpacing, kSpacing - (deficit + gaps - 1) / gaps);
        const int height = CleanupAreaButton::kAreaButtonHeight - shrink;
        // Sets a fixed height only where it differs, since each set makes the layout ask again and
        // would keep the queue turning.
        for (CleanupAreaButton* button : buttons_) {
            if (button->minimumHeight() != height || button->maximumHeight() != height) button->setFixedHeight(height);
        }
        // The same guard for spacing, for the same reason.
        if (column_->spacing() != spacing) column_->setSpacing(spacing);
    }

private:
    QScrollArea* rail_;
    QVBoxLayout* column_;
    std::array<CleanupAreaButton*, 4> buttons_;
    // True while a fit() is posted and has not run yet.
    bool queued_ = false;
};

}  // namespace

// Lays out the results page from top to bottom: the summary band over a hairline, the area panel
// that takes the spare height, then the footer. The build helpers run in this order because each
// later step uses widgets an earlier one stored in widgets_.
void CleanupView::buildResults() {
    Widgets& w = *widgets_;
    w.resultsPage = new QWidget(this);
    auto* column = new QVBoxLayout(w.resultsPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Must run before summaryBox is filled, since it creates w.summaryStack.
    buildSummary();
    auto* summaryBox = new QWidget(w.resultsPage);
    auto* summaryLayout = new QVBoxLayout(summaryBox);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->setSpacing(0);
    summaryLayout->addWidget(w.summaryStack);
    summaryLayout->addWidget(new HairLine(Qt::Horizontal, 0.045, 0, summaryBox));
    column->addWidget(summaryBox);

    auto* panel = new SectionWorkspaceBackground(17, w.resultsPage);
    panel->setObjectName(QStringLiteral("areaPanel"));
    auto* panelRow = new QHBoxLayout;
    // The row is kept in widgets_. The rail and its vertical hairline are added to it first, and
    // buildDetail runs only after them.
    w.panelRow = panelRow;
    panelRow->setContentsMargins(0, 0, 0, 0);
    panelRow->setSpacing(0);
    panel->contentLayout()->addLayout(panelRow);
    // Creates the area buttons, helper, protected-cache button and note widgets that the rail
    // column below reparents.
    buildRail();
    auto* rail = new QScrollArea(panel);
    rail->setObjectName(QStringLiteral("areaRail"));
    // The rail's width never changes, so RailFitter has only the viewport's height to react to.
    rail->setFixedWidth(226);
    rail->setFrameShape(QFrame::NoFrame);
    rail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rail->setWidgetResizable(true);
    // A zero-width vertical scroll bar keeps the rail scrollable while no bar takes any of its
    // fixed width.
    rail->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } QScrollBar:vertical { width: 0; }"));
    rail->viewport()->setAutoFillBackground(false);
    // Created without a parent. rail->setWidget below hands it to the scroll area.
    auto* railContent = new QWidget;
    railContent->setAutoFillBackground(false);
    auto* railColumn = new QVBoxLayout(railContent);
    railColumn->setContentsMargins(0, 0, 0, 0);
    // RailFitter's constructor sets this same value of 6 again as kSpacing.
    railColumn->setSpacing(6);
    w.railColumn = railColumn;

    auto* heading = makeLabel(qs(CleanupPresenter::railHeading()), Fonts::system(11.5, Fonts::semibold),
                              CorvaneTheme::text(0.88), railContent);
    heading->setContentsMargins(16, 16, 16, 0);
    w.railHeading = heading;
    railColumn->addWidget(heading);
    // Each button made in buildRail gets seven points of side margin. These wrapper boxes, not the
    // buttons, are the blocks RailFitter counts.
    for (CleanupAreaButton* button : w.areaButtons) {
        railColumn->addWidget(padded(button, QMargins(7, 0, 7, 0), railContent));
    }
    // The fixed gap and the stretch push the helper, the protected-cache button and the note to
    // the bottom of the rail whenever it has spare height.
    railColumn->addSpacing(8);
    railColumn->addStretch(1);
    w.railHelper->setParent(railContent);
    railColumn->addWidget(w.railHelper);
    railColumn->addWidget(padded(w.protectedButton, QMargins(16, 12, 16, 12), railContent));

    auto* note = new QWidget(railContent);
    auto* noteColumn = new QVBoxLayout(note);
    noteColumn->setContentsMargins(0, 0, 0, 0);
    noteColumn->setSpacing(0);
    noteColumn->addWidget(new HairLine(Qt::Horizontal, 0.05, 0, note));
    auto* noteBody = new QVBoxLayout;
    noteBody->setContentsMargins(16, 14, 16, 14);
    noteBody->setSpacing(6);
    w.railNoteLabel->setParent(note);
    noteBody->addWidget(w.railNoteLabel, 0, Qt::AlignLeft);
    w.railNoteText->setParent(note);
    noteBody->addWidget(w.railNoteText);
    noteColumn->addLayout(noteBody);
    railColumn->addWidget(note);
    rail->setWidget(railContent);
    railContent->setAutoFillBackground(false);  // setWidget turns it on
    // Owned by the rail as its QObject parent, so no pointer needs keeping. It must be made after
    // setWidget, since its constructor installs a filter on rail->widget().
    new RailFitter(rail, railColumn, w.areaButtons);
    panelRow->addWidget(rail);
    panelRow->addWidget(new HairLine(Qt::Vertical, 0.055, 0, panel));

    buildDetail();
    // Stretch 1 gives the panel all the height the summary band and the footer leave.
    column->addWidget(panel, 1);

    // Appends the footer to this column after the panel, through the results page's layout.
    buildFooter();
}

// ---- Summary band ----

void CleanupView::buildSummary() {
    Widgets& w = *widgets_;
    // Pages are added in order: the selection summary, then the estimate summary. refreshSummary
    // picks between them with showPage.
    w.summaryStack = new SummaryPageStack(this);

    // Selection summary.
    w.cleanupSummary = new QWidget(w.summaryStack);
    w.cleanupSummary->setObjectName(QStringLiteral("cleanupSummary"));

    auto* row = new QHBoxLayout(w.cleanupSummary);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* mascot = new CorvaneSectionMascotView(AppSection::cleanup, false, 0, w.cleanupSummary);
    mascot->setFixedSize(kSummaryMascot, kSummaryMascot);
    row->addWidget(mascot);

    auto* selection = new QWidget(w.cleanupSummary);
    // refreshSummary raises this minimum, up to 360, to fit the hint on one line.
    selection->setMinimumWidth(200);
    selection->setMaximumWidth(360);  // room for the hint on one line
    auto* selectionColumn = new QVBoxLayout(selection);
    selectionColumn->setContentsMargins(0, 0, 0, 0);
    selectionColumn->setSpacing(3);
    w.selectionSize = new NumericTextLabel(selection);
    w.selectionSize->setFont(Fonts::system(39, Fonts::bold, -0.8, Fonts::Design::rounded));
    setLabelColour(w.selectionSize, CorvaneTheme::text());
    w.selectionSize->setObjectName(QStringLiteral("selectionSize"));
    w.selectionCount = makeLabel(QString(), Fonts::system(12, Fonts::medium), CorvaneTheme::muted(), selection);
    w.selectionCount->setObjectName(QStringLiteral("selectionCount"));
    w.selectionHint = makeLabel(QString(), Fonts::system(11, Fonts::medium), CorvaneTheme::muted(0.82), selection, true);
    w.selectionHint->setObjectName(QStringLiteral("selectionHint"));
    w.selectionHint->setContentsMargins(0, 6, 0, 0);
    // Its height follows its width (one line when the band has room), not a guess of two lines.
    w.selectionHint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The stretches above and below centre the three figures vertically in the band.
    selectionColumn->addStretch(1);
    selectionColumn->addWidget(w.selectionSize);
    selectionColumn->addWidget(w.selectionCount);
    selectionColumn->addWidget(w.selectionHint);
    selectionColumn->addStretch(1);
    row->addWidget(selection);

    auto* divider = new HairLine(Qt::Vertical, 0.055, 0, w.cleanupSummary);
    // A fixed height keeps the line just short of the 80-point mascot instead of following the
    // band's height.
    divider->setFixedHeight(76);
    row->addWidget(divider, 0, Qt::AlignVCenter);

    w.reportColumn = new QWidget(w.cleanupSummary);
    auto* reportColumn = new QVBoxLayout(w.reportColumn);
    reportColumn->setContentsMargins(0, 0, 0, 0);
    reportColumn->setSpacing(8);
    w.reportReadout = new QWidget(w.reportColumn);
    w.reportReadout->setObjectName(QStringLiteral("reportReadout"));
    // The tooltip sits on the whole readout, so it shows over the value and its caption alike.
    setPlainToolTip(w.reportReadout, qs(L10n::tr(CleanupPresenter::hardLinkNote)));
    auto* readout = new QVBoxLayout(w.reportReadout);
    readout->setContentsMargins(0, 0, 0, 0);
    readout->setSpacing(3);
    w.reportValue = makeLabel(QString(), Fonts::system(20, Fonts::bold, 0, Fonts::Design::rounded), CorvaneTheme::text(),
                              w.reportReadout);
    w.reportValue->setObjectName(QStringLiteral("reportValue"));
    readout->addWidget(w.reportValue);
    readout->addWidget(makeLabel(qs(CleanupPresenter::readoutLabel()), Fonts::system(10.5, Fonts::medium),
                                 CorvaneTheme::muted(), w.reportReadout));
    reportColumn->addWidget(w.reportReadout);
    w.accessButton = new PlainButton(QString(), QStringLiteral("lock.fill"), Fonts::system(11, Fonts::semibold),
                                     CorvaneTheme::amber(), w.reportColumn);
    w.accessButton->setObjectName(QStringLiteral("accessButton"));
    // refreshSummary sets the label and enabled state, and hides the button when the report has
    // nothing unreadable to name.
    connect(w.accessButton, &QAbstractButton::clicked, this, &CleanupView::openFullDiskAccessSettings);
    reportColumn->addWidget(w.accessButton, 0, Qt::AlignLeft);
    row->addWidget(w.reportColumn, 0, Qt::AlignVCenter);
    // The stretch pushes the rescan button to the right edge.
    row->addStretch(1);

    w.rescanButton = new PlainButton(qs(CleanupPresenter::rescanTitle()), QStringLiteral("arrow.clockwise"),
                                     Fonts::system(11.5, Fonts::semibold), CorvaneTheme::mint(), w.cleanupSummary);
    w.rescanButton->setObjectName(QStringLiteral("rescanButton"));
    w.rescanButton->setPadding(QMargins(12, 0, 12, 0));
    w.rescanButton->setMinimumContentHeight(32);
    w.rescanButton->setFill(PlainButton::Fill::capsule, CorvaneTheme::mint(0.08));
    // Both rescan buttons start the same scan. refreshSummary disables each of them while the
    // model is working.
    connect(w.rescanButton, &QAbstractButton::clicked, this, &CleanupView::scan);
    row->addWidget(w.rescanButton, 0, Qt::AlignVCenter);
    w.summaryStack->addWidget(w.cleanupSummary);

    // Estimate summary of the applications area.
    w.estimateSummary = new QWidget(w.summaryStack);
    w.estimateSummary->setObjectName(QStringLiteral("estimateSummary"));

    auto* estimateRow = new QHBoxLayout(w.estimateSummary);
    estimateRow->setContentsMargins(0, 0, 0, 0);
    estimateRow->setSpacing(16);
    auto* estimateMascot = new CorvaneSectionMascotView(AppSection::cleanup, false, 0.18, w.estimateSummary);
    estimateMascot->setFixedSize(kSummaryMascot, kSummaryMascot);
    estimateRow->addWidget(estimateMascot);
    auto* estimate = new QWidget(w.estimateSummary);
    estimate->setMinimumWidth(180);
    auto* estimateColumn = new QVBoxLayout(estimate);
    estimateColumn->setContentsMargins(0, 0, 0, 0);
    estimateColumn->setSpacing(3);
    w.estimateValue = makeLabel(QString(), Fonts::system(36, Fonts::bold, -0.8, Fonts::Design::rounded),
                                CorvaneTheme::text(), estimate);
    w.estimateValue->setObjectName(QStringLiteral("estimateValue"));
    w.estimateLine = makeLabel(QString(), Fonts::system(11, Fonts::medium), CorvaneTheme::muted(0.82), estimate);
    w.estimateLine->setObjectName(QStringLiteral("estimateLine"));
    w.estimateLine->setContentsMargins(0, 5, 0, 0);
    estimateColumn->addStretch(1);
    estimateColumn->addWidget(w.estimateValue);
    estimateColumn->addWidget(makeLabel(qs(CleanupPresenter::estimateCaption()), Fonts::system(12, Fonts::medium),
                                        CorvaneTheme::muted(), estimate));
    estimateColumn->addWidget(w.estimateLine);
    estimateColumn->addStretch(1);
    // The estimate column takes the row's spare width, while the actions column stays at most 200
    // wide.
    estimateRow->addWidget(estimate, 1);

    auto* actions = new QWidget(w.estimateSummary);
    actions->setMaximumWidth(200);
    auto* actionColumn = new QVBoxLayout(actions);
    actionColumn->setContentsMargins(0, 0, 0, 0);
    actionColumn->setSpacing(9);
    actionColumn->addStretch(1);
    w.universalCount = makeLabel(QString(), Fonts::system(12, Fonts::semibold), CorvaneTheme::muted(), actions);
    w.universalCount->setObjectName(QStringLiteral("universalCount"));
    w.universalCount->setAlignment(Qt::AlignRight);
    actionColumn->addWidget(w.universalCount, 0, Qt::AlignRight);
    auto* signature = symbolLabel(qs(CleanupPresenter::signatureCheckLabel()), QStringLiteral("checkmark.shield.fill"),
                                  Fonts::system(10.5, Fonts::semibold), CorvaneTheme::mint(), actions);
    signature->setWordWrap(true);
    signature->setContentAlignment(Qt::AlignRight | Qt::AlignVCenter);
    actionColumn->addWidget(signature);
    w.estimateRescanButton = new PlainButton(qs(CleanupPresenter::rescanTitle()), QStringLiteral("arrow.clockwise"),
                                             Fonts::system(11.5, Fonts::semibold), CorvaneTheme::violet(), actions);
    w.estimateRescanButton->setObjectName(QStringLiteral("estimateRescanButton"));
    connect(w.estimateRescanButton, &QAbstractButton::clicked, this, &CleanupView::scan);
    actionColumn->addWidget(w.estimateRescanButton, 0, Qt::AlignRight);
    actionColumn->addStretch(1);
    estimateRow->addWidget(actions);
    w.summaryStack->addWidget(w.estimateSummary);
}

void CleanupView::refreshSummary() {
    Widgets& w = *widgets_;
    // The applications area shows the estimate page; every other area shows the selection summary.
    const bool applications = state_.selectedArea == CleanupArea::applications;
    showPage(w.summaryStack, applications ? w.estimateSummary : w.cleanupSummary);
    const auto& selected = model_.selectedCleanupRows();
    const bool working = model_.isWorking();

    // The selection figures are refreshed whichever page shows, so they are current when the view
    // switches back.
    w.selectionSize->setFigure(qs(CleanupPresenter::selectionSizeText(model_.selectedCleanupMeasurement())));
    w.selectionCount->setText(qs(CleanupPresenter::selectionCount(selected.size())));
    w.selectionHint->setText(qs(CleanupPresenter::selectionHint(selected.size())));
    // The hint on one line where the band has room for it (up to the column's 360 points).
    const int hintWidth = static_cast<int>(std::ceil(QFontMetricsF(w.selectionHint->font()).horizontalAdvance(w.selectionHint->text()))) + 8;
    w.selectionHint->parentWidget()->setMinimumWidth(std::clamp(hintWidth, 200, 360));
    const auto& report = model_.cleanupReport();
    // With no report the whole column hides, and its labels keep their last texts.
    w.reportColumn->setVisible(report.has_value());
    if (report) {
        w.reportValue->setText(qs(CleanupPresenter::measurementText(report->measurementSummary)));
        const auto access = CleanupPresenter::inaccessibleButton(report);
        // The button shows only when the presenter returns a label for it.
        w.accessButton->setVisible(access.has_value());
        const SettingsPanes::Availability pane =
            fullDiskAccessFromModel_ ? model_.fullDiskAccessSettingsAvailability() : SettingsPanes::Availability{true, {}};
        // The enabled state follows the pane even while the button is hidden, so it is already
        // right when the button shows.
        w.accessButton->setEnabled(pane.canOpen);
        if (access) {
            w.accessButton->setLabel(qs(*access));
            // What could not be read, and why the button does not open a pane when it cannot.
            QString tip = qs(CleanupPresenter::inaccessibleDetail(*report, pane.canOpen));
            // The reason is appended after a blank line, or stands alone when the detail text is
            // empty.
            if (!pane.canOpen) tip += (tip.isEmpty() ? QString() : QStringLiteral("\n\n")) + qs(L10n::tr(pane.reasonKey));
            setPlainToolTip(w.accessButton, tip);
        }
    }
    w.rescanButton->setEnabled(!working);

    if (applications) {
        // Runs only on the applications area, where snapshot_ is dereferenced. Otherwise the
        // estimate page's labels keep what they had.
        w.estimateValue->setText(qs(ByteText::format(CleanupPresenter::estimateBytes(selectionFacts_, *snapshot_))));
        w.estimateLine->setText(qs(CleanupPresenter::estimateSelectionLine(selectionFacts_)));
        w.universalCount->setText(
            qs(CleanupPresenter::universalCount(snapshot_->area(state_.selectedArea).items.size())));
        w.estimateRescanButton->setEnabled(!working);
    }
}

// ---- Rail ----

void CleanupView::buildRail() {
    Widgets& w = *widgets_;
    // Each area fills the areaButtons slot of the same index. The array has four slots, which
    // RailFitter and the rail loops walk in full.
    for (std::size_t index = 0; index < kAllCleanupAreas.size(); ++index) {
        const CleanupArea area = kAllCleanupAreas[index];
        auto* button = new CleanupAreaButton(area, this);
        // area is captured by value, so each lambda keeps its own area after the loop moves on.
        connect(button, &QAbstractButton::clicked, this, [this, area] {
            // The user's own change eases the rail; any other change of area shows at once.
            for (CleanupAreaButton* other : widgets_->areaButtons) other->setSelectedArea(other->area() == area, true);
            selectArea(area);
        });
        w.areaButtons[index] = button;
    }
    // Created with this view as parent; buildResults reparents it into the rail.
    w.railHelper = new PrivilegedHelperControls(model_, this);
    w.railHelper->setObjectName(QStringLiteral("railHelperPanel"));
    // Passed on only when the environment provides the callback; otherwise the helper keeps its
    // own default.
    if (environment_.openLoginItemsSettings) w.railHelper->setOpenLoginItemsSettings(environment_.openLoginItemsSettings);

    w.protectedButton = new PlainButton(qs(CleanupPresenter::protectedCacheButtonTitle()), QStringLiteral("lock.shield"),
                                        Fonts::system(11, Fonts::semibold), CorvaneTheme::text(), this);
    w.protectedButton->setObjectName(QStringLiteral("protectedCacheButton"));
    w.protectedButton->setWordWrap(true);
    connect(w.protectedButton, &QAbstractButton::clicked, this, &CleanupView::requestProtectedMeasurement);

    w.railNoteLabel = symbolLabel(QString(), QStringLiteral("checkmark.shield.fill"), Fonts::system(10.5, Fonts::semibold),
                                  CorvaneTheme::mint(), this);
    w.railNoteLabel->setObjectName(QStringLiteral("railNoteLabel"));
    w.railNoteText = makeLabel(QString(), Fonts::system(9.5), CorvaneTheme::muted(), this, true);
    w.railNoteText->setObjectName(QStringLiteral("railNoteText"));
}

void CleanupView::refreshRail() {
    Widgets& w = *widgets_;
    // Looked up once and shared by all four area summaries.
    const bool hasReport = model_.cleanupReport().has_value();
    for (CleanupAreaButton* button : w.areaButtons) {
        // Only the button whose area matches the state shows as selected.
        button->setSelectedArea(button->area() == state_.selectedArea);
        button->setSummary(
            qs(CleanupPresenter::areaSummary(button->area(), snapshot_->area(button->area()), hasReport)));
    }
    // Not through modelView(): that would copy the selected rows at every selection change.
    const bool showsProtected = CleanupPresenter::showsProtectedCacheButton(model_.cleanupPresentation(),
                                                                            model_.privilegedHelper()->state());
    // Hides the padded box around the button, so its margins go with it and RailFitter stops
    // counting it as a block.
    w.protectedButton->parentWidget()->setVisible(showsProtected);
    // Disabled while the model works, like the rescan buttons.
    w.protectedButton->setEnabled(!model_.isWorking());
    // The note's label, colour and text all change with the selected area.
    const CleanupRailNote note = CleanupPresenter::railNote(state_.selectedArea);
    w.railNoteLabel->setLabel(qs(note.label));
    w.railNoteLabel->setColor(tint(note.tint));
    w.railNoteText->setText(qs(note.text));
}

// ---- Footer ----

void CleanupView::buildFooter() {
    Widgets& w = *widgets_;
    auto* footer = new QWidget(w.resultsPage);
    footer->setObjectName(QStringLiteral("footer"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Shown only for areas where the presenter returns a note; see refreshFooter.
    w.footerApplicationsNote = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), footer);
    w.footerApplicationsNote->setObjectName(QStringLiteral("footerApplicationsNote"));
    column->addWidget(w.footerApplicationsNote);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    w.footerNote = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), footer);
    w.footerNote->setObjectName(QStringLiteral("footerNote"));
    row->addWidget(w.footerNote);
    w.installerButton = new PlainButton(QString(), QStringLiteral("folder.badge.plus"),
                                        Fonts::system(11.5, Fonts::semibold), CorvaneTheme::amber(), footer);
    w.installerButton->setObjectName(QStringLiteral("installerButton"));
    connect(w.installerButton, &QAbstractButton::clicked, this, &CleanupView::chooseInstallerFolder);
    row->addWidget(w.installerButton);
    // The stretch splits the row: the note or installer button on the left, the deselect and
    // primary actions on the right.
    row->addStretch(1);
    w.deselectAllButton = new PlainButton(qs(CleanupPresenter::deselectAllTitle()), QString(),
                                          Fonts::system(10.5, Fonts::semibold), CorvaneTheme::muted(), footer);
    w.deselectAllButton->setObjectName(QStringLiteral("deselectAllButton"));
    connect(w.deselectAllButton, &QAbstractButton::clicked, this, &CleanupView::deselectAll);
    row->addWidget(w.deselectAllButton);
    w.primaryAction = new PrimaryButton(QString(), QStringLiteral("trash"), footer);
    w.primaryAction->setObjectName(QStringLiteral("primaryAction"));
    connect(w.primaryAction, &QAbstractButton::clicked, this, &CleanupView::requestRemoval);
    row->addWidget(w.primaryAction);
    column->addLayout(row);
    // Relies on the results page's layout being the QVBoxLayout made in buildResults, so this must
    // run after it. The footer lands below the panel.
    static_cast<QVBoxLayout*>(w.resultsPage->layout())->addWidget(footer);
}

void CleanupView::refreshFooter() {
    Widgets& w = *widgets_;
    const auto note = CleanupPresenter::footerApplicationsNote(state_.selectedArea);
    w.footerApplicationsNote->setVisible(note.has_value());
    if (note) w.footerApplicationsNote->setText(qs(*note));
    const CleanupFooterElement element = CleanupPresenter::footerElement(state_.selectedArea);
    // At most one of the note and the installer button shows. Only the visible one gets new text;
    // the other keeps its last.
    w.footerNote->setVisible(element.kind == CleanupFooterElement::Kind::note);
    w.installerButton->setVisible(element.kind == CleanupFooterElement::Kind::installerButton);
    if (element.kind == CleanupFooterElement::Kind::note) w.footerNote->setText(qs(element.text));
    if (element.kind == CleanupFooterElement::Kind::installerButton) w.installerButton->setLabel(qs(element.text));

    // Deselect-all follows the selected rows, not the selected area.
    w.deselectAllButton->setVisible(CleanupPresenter::showsDeselectAll(model_.selectedCleanupRows()));
    const CleanupPrimaryAction action =
        CleanupPresenter::primaryAction(selectionFacts_, model_.isWorking(), model_.hasCurrentPrivilegedHelper(),
                                        state_.selectedArea);
    // The title and symbol are set only when they change, so repeated refreshes with the same
    // action leave the button alone.
    if (w.primaryAction->titleKey() != qs(action.title)) w.primaryAction->setTitleKey(qs(action.title));
    if (w.primaryAction->symbol() != qs(action.symbol)) w.primaryAction->setSymbol(qs(action.symbol));
    w.primaryAction->setDisabled(action.disabled);
}

}  // namespace corvane::ui
