/*
 * Builds the device status screen and keeps it in step with the model. The constructor creates a
 * loading page and a loaded page in a stacked widget, connects the model's change signals to
 * schedule, and calls refreshNow once. refreshNow gathers the snapshot, any failure, the integrity
 * report, the fan mode and the network traffic. With no snapshot it shows the waiting texts;
 * otherwise it hands the presenter's output to apply, which pushes it into labels, the pulse, the
 * tiles panel and the advice row. While the screen is shown, a timer asks the model for new
 * readings, and the model's signals lead back to refreshNow. Tiles open one detail sheet at a
 * time, and section switches are posted to the model.
 */
#include "Corvane/UI/DeviceStatus/DeviceStatusView.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceHealthPulse.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusTiles.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlenhartSignatureView.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"

namespace corvane::ui {


// Registers this screen for the device status section, with automatic refresh turned on.
CORVANE_SECTION_SCREEN(AppSection::deviceStatus, [](AppModel& model, QWidget* parent) -> QWidget* {
    return new DeviceStatusView(model, true, parent);
});

namespace {


// Converts with deviceText::q and sets the label only when the text differs, so an unchanged
// reading sets nothing.
void setText(QLabel* label, const std::string& text) {
    const QString shown = deviceText::q(text);
    if (label->text() != shown) label->setText(shown);
}

// The pulse of the loading state, faded.
class FadedPulse : public QWidget {
public:
    // A fixed 270×240 picture that lets clicks pass through.
    explicit FadedPulse(QWidget* parent) : QWidget(parent) {
        setFixedSize(270, 240);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Drawn at a fixed level and phase, so the loading picture neither moves nor depends on
        // any reading.
        painter.setOpacity(0.58);
        DeviceHealthPulse::paint(painter, QRectF(rect()), DeviceHealthLevel::good, DeviceHealthPulse::kReducedMotionPhase);
    }
};

}  // namespace

// The shield, the protection headline and its detail (at most two lines).
class DeviceStatusView::ProtectionRow : public QWidget {
public:
    explicit ProtectionRow(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        shield_ = new SymbolView(QStringLiteral("checkmark.shield.fill"), 20, CorvaneTheme::mint(), this);
        row->addWidget(shield_, 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout();
        column->setSpacing(3);
        headline_ = makeLabel(QString(), Fonts::system(14, Fonts::semibold), CorvaneTheme::text(), this);
        detail_ = makeLabel(QString(), Fonts::system(11.5, Fonts::medium), CorvaneTheme::muted(), this, true);
        // Caps the detail at two line spacings plus 2; for example, a line spacing of 14.5 gives
        // 29 + 2 = 31.
        detail_->setMaximumHeight(static_cast<int>(std::ceil(QFontMetricsF(detail_->font()).lineSpacing() * 2)) + 2);
        column->addWidget(headline_);
        column->addWidget(detail_);
        row->addLayout(column, 1);
    }
    // The symbol and its colour are set on every call; the labels change only when their text
    // does.
    void set(const DeviceProtectionRow& protection) {
        shield_->setSymbol(deviceText::q(protection.symbol));
        shield_->setColor(CorvaneTheme::color(protection.symbolColor));
        setText(headline_, protection.headline);
        setText(detail_, protection.detail);
    }
    QLabel* detail() const { return detail_; }

private:
    SymbolView* shield_;
    QLabel* headline_;
    QLabel* detail_;
};

// The advice: an accent bar, its title and detail, and the button to its section.
class DeviceStatusView::NextStep : public QWidget {
public:
    NextStep(DeviceStatusView* view, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        // The left margin leaves 3 for the painted accent bar plus a 16-point gap.
        row->setContentsMargins(3 + 16, 0, 0, 0);
        row->setSpacing(16);
        auto* column = new QVBoxLayout();
        column->setSpacing(4);
        title_ = makeLabel(QString(), Fonts::system(15, Fonts::semibold), CorvaneTheme::text(), this);
        detail_ = makeLabel(QString(), Fonts::system(11.5), CorvaneTheme::muted(), this, true);
        column->addWidget(title_);
        column->addWidget(detail_);
        row->addLayout(column, 1);
        button_ = new PlainButton(QString(), QString(), Fonts::system(12, Fonts::semibold), CorvaneTheme::mint(), this);
        button_->setObjectName(QStringLiteral("deviceAdviceButton"));
        button_->setPadding(QMargins(15, 0, 15, 0));
        button_->setMinimumContentHeight(36);
        row->addWidget(button_, 0, Qt::AlignVCenter);
        // advice_ is read at click time, so the button follows the latest advice.
        connect(button_, &QAbstractButton::clicked, view, [this, view] { view->switchSection(advice_.destination); });
        setMinimumHeight(46);
    }
    void set(const DeviceAdvice& advice) {
        // The empty-title check lets a first advice that equals the default still fill the texts.
        if (advice == advice_ && !title_->text().isEmpty()) return;
        advice_ = advice;
        const QColor accent = CorvaneTheme::color(advice.accent);
        setText(title_, advice.title);
        setText(detail_, advice.detail);
        button_->setLabel(deviceText::q(advice.action));
        button_->setColor(accent);
        button_->setFill(PlainButton::Fill::rounded, CorvaneTheme::withOpacity(accent, 0.1), 9);
        update();
    }
    PlainButton* button() const { return button_; }

protected:
    // A 3×46 capsule centred vertically; the minimum height of 46 keeps it whole.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(painting::capsule(QRectF(0, (height() - 46) / 2.0, 3, 46)), CorvaneTheme::color(advice_.accent));
    }

private:
    DeviceAdvice advice_;
    QLabel* title_;
    QLabel* detail_;
    PlainButton* button_;
};

DeviceStatusView::DeviceStatusView(AppModel& model, bool automaticallyRefresh, QWidget* parent)
    : QWidget(parent), model_(model), automaticallyRefresh_(automaticallyRefresh) {
    setObjectName(QStringLiteral("deviceStatusView"));
    // Coarse timing is enough for periodic readings.
    timer_.setInterval(kRefreshIntervalMilliseconds);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &DeviceStatusView::tick);
    build();
    // The integrity check may run anywhere (its own section, the overview analysis): its count
    // and the advice follow the model's report.
    // The network tile shows the network sheet's traffic list while the sheet reads it.
    for (auto signal : {&AppModel::deviceStatusChanged, &AppModel::deviceStatusFailureChanged,
                        &AppModel::activeFanModeChanged, &AppModel::protectionReportChanged,
                        &AppModel::networkTrafficSnapshotChanged, &AppModel::isMonitoringNetworkTrafficChanged}) {
        // Every one of these signals can change what the presenter shows, so each one schedules a
        // refresh.
        connect(&model_, signal, this, &DeviceStatusView::schedule);
    }
    // A new reading after a failed one shows that it reads, not the older failure.
    connect(&model_, &AppModel::isRefreshingDeviceStatusChanged, this, &DeviceStatusView::schedule);
    // Shows the current snapshot, or the loading page, before the first paint.
    refreshNow();
}

DeviceStatusView::~DeviceStatusView() = default;

void DeviceStatusView::build() {
    backdrop_ = new DeviceStatusBackdrop(this);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither scroll bar is ever shown.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    pages_ = new QStackedWidget();
    pages_->setAttribute(Qt::WA_TranslucentBackground);
    // The pages are inset 34 at the sides and 30 at the top, with none at the bottom.
    pages_->setContentsMargins(34, 30, 34, 0);

    // Loading.
    auto* loading = new QWidget();
    loading->setMinimumHeight(620);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setSpacing(18);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new FadedPulse(loading), 0, Qt::AlignHCenter);
    spinner_ = new QProgressBar(loading);
    // A range of 0 to 0 makes QProgressBar a busy indicator.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(90, 4);
    loadingColumn->addWidget(spinner_, 0, Qt::AlignHCenter);
    waitingTitle_ = makeLabel(QString(), Fonts::system(15, Fonts::semibold), CorvaneTheme::text(), loading);
    waitingTitle_->setObjectName(QStringLiteral("deviceStatusWaitingTitle"));
    loadingColumn->addWidget(waitingTitle_, 0, Qt::AlignHCenter);
    waitingDetail_ = makeLabel(QString(), Fonts::system(11.5), CorvaneTheme::muted(), loading);
    waitingDetail_->setObjectName(QStringLiteral("deviceStatusWaitingDetail"));
    loadingColumn->addWidget(waitingDetail_, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    pages_->addWidget(loading);

    // Loaded.
    auto* loaded = new QWidget();
    auto* column = new QVBoxLayout(loaded);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(30);
    auto* titleBar = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    left->setSpacing(4);
    title_ = makeLabel(QString(), Fonts::system(28, Fonts::semibold, -0.65), CorvaneTheme::text(), loaded);
    title_->setObjectName(QStringLiteral("deviceStatusTitle"));
    subtitle_ = makeLabel(QString(), Fonts::system(12.5, Fonts::medium), CorvaneTheme::muted(), loaded);
    left->addWidget(title_);
    left->addWidget(subtitle_);
    titleBar->addLayout(left, 1);
    auto* right = new QVBoxLayout();
    right->setSpacing(3);
    updatedAt_ = makeLabel(QString(), Fonts::system(11, Fonts::semibold), CorvaneTheme::text(0.82), loaded);
    modelIdentifier_ = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), loaded);
    updatedAt_->setAlignment(Qt::AlignRight);
    modelIdentifier_->setAlignment(Qt::AlignRight);
    right->addWidget(updatedAt_, 0, Qt::AlignRight);
    right->addWidget(modelIdentifier_, 0, Qt::AlignRight);
    right->addStretch(1);
    titleBar->addLayout(right);
    column->addLayout(titleBar);
    column->addSpacing(14);

    auto* health = new QWidget(loaded);
    health->setMinimumHeight(300);
    auto* healthRow = new QHBoxLayout(health);
    healthRow->setContentsMargins(30, 0, 30, 0);
    healthRow->setSpacing(56);
    pulse_ = new DeviceHealthPulse(health);
    pulse_->setFixedSize(330, 286);
    healthRow->addWidget(pulse_, 0, Qt::AlignVCenter);
    auto* verdict = new QVBoxLayout();
    verdict->setSpacing(0);
    headline_ = makeLabel(QString(), Fonts::system(42, Fonts::bold, -1.15, Fonts::Design::rounded), CorvaneTheme::text(),
                          health, true);
    headline_->setObjectName(QStringLiteral("deviceStatusHeadline"));
    verdict->addWidget(headline_);
    verdict->addSpacing(7);
    sentence_ = makeLabel(QString(), Fonts::system(16, Fonts::medium), CorvaneTheme::muted(), health, true);
    verdict->addWidget(sentence_);
    verdict->addSpacing(12);
    auto* uptimeRow = new QHBoxLayout();
    uptimeRow->setSpacing(6);
    uptimeRow->addWidget(new SymbolView(QStringLiteral("clock"), 12, CorvaneTheme::muted(), health), 0, Qt::AlignVCenter);
    uptime_ = makeLabel(QString(), Fonts::system(12, Fonts::medium), CorvaneTheme::muted(), health);
    uptimeRow->addWidget(uptime_);
    uptimeRow->addStretch(1);
    verdict->addLayout(uptimeRow);
    verdict->addSpacing(28);
    protection_ = new ProtectionRow(health);
    verdict->addWidget(protection_);
    verdict->addSpacing(24);
    integrity_ = new PlainButton(deviceText::tr("Verifica integrità"), QStringLiteral("checkmark.shield"),
                                 Fonts::system(12.5, Fonts::semibold), CorvaneTheme::ink(), health);
    integrity_->setObjectName(QStringLiteral("deviceIntegrityButton"));
    integrity_->setPadding(QMargins(16, 0, 16, 0));
    integrity_->setMinimumContentHeight(40);
    integrity_->setFill(PlainButton::Fill::rounded, CorvaneTheme::mint(), 10);
    // Leaves this screen for the protection section through the queued switch.
    connect(integrity_, &QAbstractButton::clicked, this, [this] { switchSection(AppSection::protection); });
    verdict->addWidget(integrity_, 0, Qt::AlignLeft);
    healthRow->addLayout(verdict, 1);
    healthRow->setAlignment(verdict, Qt::AlignVCenter);
    column->addWidget(health);
    column->addSpacing(12);

    tiles_ = new DeviceStatusTilesPanel(loaded);
    // A tile's click goes through the panel's callback to openDetail.
    tiles_->setOnTileClicked([this](DeviceMetricKind kind) { openDetail(kind); });
    column->addWidget(tiles_);
    column->addSpacing(20);
    auto* nextStepFrame = new QHBoxLayout();
    nextStepFrame->setContentsMargins(10, 0, 10, 0);
    nextStep_ = new NextStep(this, loaded);
    // Keeps the advice button reachable from the view.
    adviceButton_ = nextStep_->button();
    nextStepFrame->addWidget(nextStep_);
    column->addLayout(nextStepFrame);
    column->addSpacing(8);
    column->addStretch(1);
    pages_->addWidget(loaded);

    scroll_->setWidget(pages_);
    pages_->setAutoFillBackground(false);  // setWidget turns it on
}

// Page 0 is the loading page and page 1 the loaded one, in the order build adds them.
bool DeviceStatusView::showsLoading() const { return pages_->currentIndex() == 0; }

void DeviceStatusView::schedule() {
    refresh_.schedule([this] { refreshNow(); });
}

void DeviceStatusView::refreshNow() {
    refresh_.done();
    const auto& snapshot = model_.deviceStatus();
    std::optional<DeviceReadingProblem> problem;
    // Turns a failure into a problem with a localized message, empty when the failure has no
    // error.
    if (const auto& failure = model_.deviceStatusFailure()) {
        problem = DeviceReadingProblem{failure->outcome,
                                       failure->error ? AppErrorText::message(*failure->error, L10n::language()) : std::string(),
                                       failure->endedAt};
    }
    if (!snapshot) {
        // While a new reading runs, the earlier failure is hidden, and the spinner shows only when
        // no problem is shown.
        const std::optional<DeviceReadingProblem> shown = model_.isRefreshingDeviceStatus() ? std::nullopt : problem;
        const auto [waiting, detail] = DeviceStatusPresenter::waitingTexts(shown, L10n::language());
        setText(waitingTitle_, waiting);
        setText(waitingDetail_, detail);
        spinner_->setVisible(!shown);
        // Clearing the stored presentation makes the next snapshot apply in full.
        presentation_.reset();
        backdrop_->setLevel(std::nullopt);
        pages_->setCurrentIndex(0);
        return;
    }
    std::optional<DeviceIntegrityCheck> earlier;
    if (const auto& kept = model_.lastIntegrityCheck()) {
        // Rebuilds the last integrity check, passing only the count of unread places.
        earlier = DeviceIntegrityCheck{kept->inspectedApplications, kept->openFindings, false, kept->unreadPlaces.size(),
                                       kept->complete};
    }
    DeviceDashboardPresentation presentation =
        DeviceStatusPresenter::present(*snapshot, DeviceStatusPresenter::integrity(model_.protectionReport(),
                                                                        model_.protectionReportOverPartialApplications(), earlier,
                                                                        model_.lastIntegrityCheckUnread()),
                                       model_.activeFanMode(), L10n::language(),
                                       DeviceStatusPresenter::trafficTotals(model_.networkTrafficSnapshot(),
                                                                            model_.isMonitoringNetworkTraffic()),
                                       problem);
    // apply runs only for the first presentation or a changed one; the new one is stored either
    // way.
    if (!presentation_ || !(presentation == *presentation_)) apply(presentation);
    presentation_ = std::move(presentation);
    pages_->setCurrentIndex(1);
}

void DeviceStatusView::apply(const DeviceDashboardPresentation& presentation) {
    // The backdrop and pulse follow the dashboard's level; each setter skips unchanged values.
    backdrop_->setLevel(presentation.level);
    setText(title_, presentation.title);
    setText(subtitle_, presentation.subtitle);
    setText(updatedAt_, presentation.updatedAt);
    // Older figures are marked in the warning colour beside their time.
    setLabelColour(updatedAt_, presentation.figuresAreOlder ? CorvaneTheme::amber() : CorvaneTheme::text(0.82));
    setText(modelIdentifier_, presentation.modelIdentifier);
    pulse_->setLevel(presentation.level);
    setText(headline_, presentation.headline);
    setText(sentence_, presentation.sentence);
    setText(uptime_, presentation.uptime);
    protection_->set(presentation.protection);
    tiles_->setTiles(presentation.tiles);
    nextStep_->set(presentation.advice);
}

void DeviceStatusView::switchSection(AppSection section) {
    // On a later turn: the section switch replaces this screen, whose click is still running.
    QMetaObject::invokeMethod(&model_, [model = &model_, section] { model->setSection(section); }, Qt::QueuedConnection);
}

DeviceMetricDetailView* DeviceStatusView::detailSheet() const { return sheet_.data(); }

void DeviceStatusView::openDetail(DeviceMetricKind kind) {
    // Only one sheet opens at a time; clicks while it is open are ignored.
    if (sheet_) return;
    selected_ = kind;
    auto* sheet = new DeviceMetricDetailView(model_, kind, this);
    sheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Clears the state only if this sheet is still the current one.
        if (sheet_ == sheet) {
            sheet_ = nullptr;
            selected_.reset();
        }
        sheet->deleteLater();  // its own signal is running
    });
    // QDialog::open shows the sheet window-modal, without blocking here.
    sheet->open();
}

// Only requests a reading; the model's signals then trigger refreshNow.
void DeviceStatusView::tick() { model_.refreshDeviceStatus(); }

void DeviceStatusView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Views without automatic refresh, or ones whose timer is already running, do nothing.
    // Otherwise the view reads at once rather than waiting for the first timeout.
    if (!automaticallyRefresh_ || timer_.isActive()) return;
    model_.requestNetworkLocation();
    model_.refreshDeviceStatus();
    timer_.start();
}

void DeviceStatusView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // No readings are requested while the screen is hidden; showing it again restarts the timer.
    timer_.stop();
}

void DeviceStatusView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The backdrop was created before the scroll area, so it stays beneath it and fills the whole
    // view.
    backdrop_->setGeometry(rect());
    // The scroll view is inset at the bottom: nothing scrolls under the maker's signature, which
    // sits in the window's bottom-right corner inside this margin.
    scroll_->setGeometry(rect().adjusted(0, 0, 0, -PlenhartSignatureView::kScreenCornerStrip));
}

// The view paints nothing itself; its backdrop child draws the background.
void DeviceStatusView::paintEvent(QPaintEvent*) {}

}  // namespace corvane::ui
