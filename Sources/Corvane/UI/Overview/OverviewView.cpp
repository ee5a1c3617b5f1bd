/*
 * Builds the overview screen's widgets and keeps them in step with the model through
 * OverviewPresenter. The OverviewView constructor lays out a scroll area holding the header, the
 * permissions card, an OverviewCore (the animated brand view over the free-space figures) and a
 * side column with heading, introduction, a panel of four OverviewSignalRow widgets and the
 * analysis button. Each change signal from the model schedules refreshNow through the coalescer.
 * refreshNow reads an OverviewModelView, asks the presenter for rows, button and core texts, and
 * pushes them into the widgets. The core's PhaseClock runs only between its show and hide events
 * and drives the core view's phase, while the backdrop child is resized by hand to cover the whole
 * view.
 */
#include "Corvane/UI/Overview/OverviewView.h"

#include <type_traits>

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneCoreView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/NumericTextLabel.h"
#include "Corvane/UI/Kit/PaintBands.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlenhartSignatureView.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/ScreenHeader.h"
#include "Corvane/UI/Kit/ScrollBarStyle.h"
#include "Corvane/UI/Kit/ScrollContent.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Kit/SpacedParagraph.h"
#include "Corvane/UI/Kit/MeasuredLabel.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"

namespace corvane::ui {

namespace {

// Presenter values are either text keys or figures, and both go through this one lookup in the
// current language before they reach a label.
QString lookedUp(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }

// The plain-text setting is compiled only for types derived from QLabel, so a label class outside
// that hierarchy still fits this helper; font and text colour are set for every type.
template <class Label>
Label* overviewLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new Label(parent);
    // Names come from disks and files: never read as markup.
    if constexpr (std::is_base_of_v<QLabel, Label>) label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // The palette is copied, changed in one role and set back, so every other role the label
    // inherited stays as it was.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The signals' panel: rows stacked without spacing on a rounded fill of the deep colour.
class SignalPanel : public QWidget {
public:
    explicit SignalPanel(QWidget* parent) : QWidget(parent) {}

protected:
    // The rows paint nothing but their divider, so this one rounded fill (radius 12) is the
    // background seen behind all four stacked rows.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 12), CorvaneTheme::deep(0.56));
    }
};

// The same phase is given to the core view and to its clock, so the view's first frame and the
// clock start from one value.
constexpr double kCorePhaseReduced = 0.18;
constexpr double kCorePeriod = 10;  // seconds per cycle

}  // namespace

// ---- One signal ----

OverviewSignalRow::OverviewSignalRow(QWidget* parent)
    : QWidget(parent),
      symbol_(new SymbolView(QString(), 12, CorvaneTheme::text(), this)),
      title_(overviewLabel<QLabel>(Fonts::system(11.5, Fonts::medium), CorvaneTheme::muted(), this)),
      value_(overviewLabel<NumericTextLabel>(Fonts::system(11.5, Fonts::semibold, 0, Fonts::Design::rounded),
                                             CorvaneTheme::text(), this)) {
    // Four rows of 39 stacked with no spacing make the panel 156 tall.
    setFixedHeight(39);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(13, 0, 13, 0);
    row->setSpacing(11);
    // The fixed 25-wide frame keeps every title at the same x whatever the symbol's width; with
    // the 13 margin and 11 spacing the titles start near 49, where the divider (from 48) begins.
    auto* symbolFrame = new QWidget(this);
    symbolFrame->setFixedWidth(25);
    auto* symbolLayout = new QHBoxLayout(symbolFrame);
    symbolLayout->setContentsMargins(0, 0, 0, 0);
    symbolLayout->addWidget(symbol_, 0, Qt::AlignCenter);
    row->addWidget(symbolFrame);
    row->addWidget(title_);
    // The stretch pushes the value to the trailing edge.
    row->addStretch(1);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value_);
}

// Only showsDivider changes what paintEvent draws, so the old value is compared before signal_ is
// overwritten, and a repaint is asked only when it differs; the labels repaint themselves.
void OverviewSignalRow::setSignal(const OverviewSignal& signal) {
    const bool dividerChanged = signal.showsDivider != signal_.showsDivider;
    signal_ = signal;
    symbol_->setSymbol(QString::fromStdString(signal.symbol));
    symbol_->setColor(CorvaneTheme::color(signal.tint));
    title_->setText(lookedUp(signal.title));
    value_->setFigure(lookedUp(signal.value));
    // The row reads out as one element built from the looked-up texts, e.g. title "App censite"
    // and value "12" give "App censite: 12".
    setAccessibleName(title_->text() + QStringLiteral(": ") + value_->text());
    if (dividerChanged) update();
}

QString OverviewSignalRow::titleText() const { return title_->text(); }
QString OverviewSignalRow::valueText() const { return value_->text(); }

// The line runs from x 48 to the right edge along the bottom pixel, white at 5% opacity.
void OverviewSignalRow::paintEvent(QPaintEvent*) {
    if (!signal_.showsDivider) return;
    QPainter painter(this);
    painter.fillRect(QRectF(48, height() - 1, width() - 48, 1), CorvaneTheme::white(0.05));
}

// ---- The brand core ----

OverviewCore::OverviewCore(QWidget* parent)
    : QWidget(parent),
      core_(new CorvaneCoreView(CorvaneCoreState::idle, kCorePhaseReduced, this)),
      clock_(new PhaseClock(kCorePeriod, kCorePhaseReduced, this)),
      available_(overviewLabel<NumericTextLabel>(Fonts::system(34, Fonts::bold, -0.8, Fonts::Design::monospacedDigits),
                                                 CorvaneTheme::text(), this)),
      suffix_(overviewLabel<QLabel>(Fonts::system(11.5, Fonts::semibold), CorvaneTheme::muted(), this)),
      volume_(overviewLabel<QLabel>(Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(0.74), this)) {
    setMaximumWidth(410);
    core_->setFixedSize(330, 330);
    // The suffix is set once here, so refreshNow never touches it.
    suffix_->setText(lookedUp(OverviewPresenter::availableSuffix));
    // At an interval of 50 ms the clock ticks 20 times a second, and each phase it emits goes
    // straight into the core view.
    clock_->setFrameInterval(OverviewView::kCoreFrameInterval);
    connect(clock_, &PhaseClock::phaseChanged, core_, &CorvaneCoreView::setPhase);

    // The big figure and its suffix share a baseline, centred between two stretches.
    auto* amount = new QHBoxLayout;
    amount->setSpacing(7);
    amount->addStretch(1);
    amount->addWidget(available_, 0, Qt::AlignBaseline);
    amount->addWidget(suffix_, 0, Qt::AlignBaseline);
    amount->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(core_, 0, Qt::AlignHCenter);
    column->addLayout(amount);
    column->addWidget(volume_, 0, Qt::AlignHCenter);
}

void OverviewCore::setText(const OverviewCoreText& text) {
    // With an unknown disk, figure, suffix and volume are all hidden; the texts are still set, and
    // the presenter leaves them empty in that case.
    for (QWidget* figure : std::initializer_list<QWidget*>{available_, suffix_, volume_}) figure->setVisible(text.known);
    available_->setFigure(QString::fromStdString(text.available));
    volume_->setText(QString::fromStdString(text.volume));
    setAccessibleName(QString::fromStdString(text.accessibilityLabel));
}

// A hidden figure reads as empty, so a caller never gets text left from an earlier snapshot.
QString OverviewCore::availableText() const { return available_->isHidden() ? QString() : available_->text(); }
QString OverviewCore::volumeText() const { return volume_->isHidden() ? QString() : volume_->text(); }

// The clock starts after the base class handles the show and stops before it handles the hide, so
// no frames are scheduled while the core is hidden.
void OverviewCore::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    clock_->start();  // no timer at all while motion is reduced
}

void OverviewCore::hideEvent(QHideEvent* event) {
    clock_->stop();
    QWidget::hideEvent(event);
}

// ---- The screen ----

QWidget* OverviewView::create(AppModel& model, QWidget* parent) { return new OverviewView(model, parent); }

CORVANE_SECTION_SCREEN(AppSection::overview, &OverviewView::create)

OverviewView::OverviewView(AppModel& model, QWidget* parent) : OverviewView(model, Environment{}, parent) {}

OverviewView::OverviewView(AppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("overviewView"));
    // Together with the opaque-paint attribute, nothing is filled under this view before its own
    // children paint.
    setAttribute(Qt::WA_NoSystemBackground);
    // Its ambient backdrop covers it opaquely: the window's backdrop is not painted beneath it
    // (the first frame's largest fill), nor again under every frame of the core's animation.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The backdrop is its own bottom layer, kept as a picture: the first one is drawn on a thread
    // while the window is laid out, and the core's animation frames copy it instead of drawing
    // the gradients again.
    backdrop_ = new SectionAmbientBackdrop(CorvaneTheme::accent(AppSection::overview), this);
    // The backdrop created above is not in this layout; resizeEvent sizes it, and being the first
    // child it stays beneath the later ones.
    auto* outer = new QVBoxLayout(this);
    // Nothing scrolls under the maker's signature in the window's corner.
    outer->setContentsMargins(0, 0, 0, PlenhartSignatureView::kScreenCornerStrip);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("overviewScroll"));
    // A resizable content widget follows the viewport's width, and with the horizontal bar off the
    // column wraps its text instead of scrolling sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleScrollBar(scroll_);
    outer->addWidget(scroll_);

    auto* content = new QWidget(scroll_);
    // The content paints no fill of its own, so the backdrop shows through around the widgets.
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 26, 32, 0);  // the corner strip below the scroll view is the margin
    column->setSpacing(16);
    column->addWidget(new ScreenHeader(AppSection::overview, QString::fromUtf8(OverviewPresenter::title),
                                       QString::fromUtf8(OverviewPresenter::subtitle), content));
    // The environment is taken by value, so its detector can be moved into the card.
    permissions_ = new OverviewPermissions(model_, std::move(environment.detectFullDiskAccess), content);
    column->addWidget(permissions_);

    // The core on the left, the heading, text, signals and action on the right.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(30);
    core_ = new OverviewCore(content);
    row->addWidget(core_, 0, Qt::AlignVCenter);

    auto* side = new QWidget(content);
    side->setMaximumWidth(440);
    auto* details = new QVBoxLayout(side);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(18);
    auto* heading = overviewLabel<MeasuredLabel>(Fonts::system(38, Fonts::bold, -1.15), CorvaneTheme::text(), side);
    heading->setObjectName(QStringLiteral("overviewHeading"));
    heading->setText(lookedUp(OverviewPresenter::heading));
    heading->setWordWrap(true);
    details->addWidget(heading);
    auto* introduction = overviewLabel<SpacedParagraph>(Fonts::system(13.5), CorvaneTheme::muted(), side);
    // Four points between the lines, as a line height over the font's own.
    introduction->setLineHeight(1.24);
    introduction->setObjectName(QStringLiteral("overviewIntroduction"));
    introduction->setText(lookedUp(OverviewPresenter::introduction));
    introduction->setMaximumWidth(430);
    details->addWidget(introduction);

    auto* panel = new SignalPanel(side);
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // rows_ is filled in panel order, and refreshNow relies on rows_[i] matching the presenter's
    // signalRows()[i].
    for (auto& rowWidget : rows_) {
        rowWidget = new OverviewSignalRow(panel);
        stack->addWidget(rowWidget);
    }
    details->addWidget(panel);

    auto* action = new QHBoxLayout;
    action->setSpacing(13);
    // The button is built with the idle presenter values; refreshNow at the end of the constructor
    // sets its real title, symbol and enabled state.
    const OverviewButton idle = OverviewPresenter::button(false);
    button_ = new PrimaryButton(QString::fromStdString(idle.title), QString::fromStdString(idle.symbol), side);
    button_->setObjectName(QStringLiteral("overviewButton"));
    // The button is disabled by refreshNow while the model works or the helper's registration
    // changes, so a click reaches runOverview only when the presenter allows it.
    connect(button_, &PrimaryButton::clicked, this, [this] { model_.runOverview(); });
    action->addWidget(button_, 0, Qt::AlignVCenter);
    auto* note = overviewLabel<MeasuredLabel>(Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), side);
    note->setObjectName(QStringLiteral("overviewNote"));
    note->setText(lookedUp(OverviewPresenter::note));
    note->setWordWrap(true);
    action->addWidget(note, 1, Qt::AlignVCenter);
    details->addLayout(action);

    row->addWidget(side, 1, Qt::AlignVCenter | Qt::AlignLeft);
    column->addLayout(row);
    column->addStretch(1);
    setScrollContentWhenShown(*scroll_, *content);

    // Model changes do not redraw at once: they go through the coalescer, and refreshNow begins by
    // calling done() on it, so a direct call and a scheduled one share one path.
    connect(&model_, &AppModel::changed, this, [this] { refresh_.schedule([this] { refreshNow(); }); });
    // Fills every widget from the model before the view is first shown.
    refreshNow();
}

void OverviewView::refreshNow() {
    refresh_.done();
    const OverviewModelView view = OverviewModelView::of(model_);
    const auto signalRows = OverviewPresenter::signalRows(view);
    for (std::size_t index = 0; index < rows_.size(); ++index) rows_[index]->setSignal(signalRows[index]);
    const OverviewButton button = OverviewPresenter::button(view.isWorking, view.helperIsChanging);
    button_->setTitleKey(QString::fromStdString(button.title));
    button_->setSymbol(QString::fromStdString(button.symbol));
    // A disabled button is the presenter's enabled flag inverted.
    button_->setDisabled(!button.enabled);
    core_->setText(OverviewPresenter::core(model_.disk()));
}

// The backdrop is positioned by hand to the view's full rect after the base class handles the
// resize, since no layout manages it.
void OverviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

}  // namespace corvane::ui
