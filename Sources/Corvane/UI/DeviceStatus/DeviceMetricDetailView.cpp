/*
 * Builds the window-modal detail dialog for one metric kind and keeps it in step with the model.
 * Below the header, the scroll area holds a stack of two pages: index 0 is the busy page and index
 * 1 is the DeviceDetailSectionView, and section() and showsProgress() read those indices. Each
 * listed model signal, and each new sampler reading, goes through scheduleRefresh to refresh_,
 * which calls refreshNow. refreshNow builds a DetailInput from the model and the sheet's own
 * readings, gives the presenter's blocks to the section and then calls followTasks. Every run that
 * followTasks starts owns a stop_source, and followTasks, done and the destructor request those
 * stops.
 */
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Device/DeviceGPUProcessMonitor.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceFanControls.h"
#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficView.h"
#include "Corvane/UI/DeviceStatus/DeviceDetailSectionView.h"
#include "Corvane/UI/DeviceStatus/DeviceExternalVolumesView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusTiles.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/SecondaryWindow.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"

namespace corvane::ui {


namespace {


// The kind's picture, 54 points square.
class KindPicture : public QWidget {
public:
    // The fixed size keeps the header's picture the same for every kind, whatever size the image
    // has.
    KindPicture(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) { setFixedSize(54, 54); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A null image paints nothing, which leaves the square blank. Otherwise the image is drawn
        // into the rect that painting::fittedRect gives for the widget's bounds.
        if (!image_.isNull()) painter.drawImage(painting::fittedRect(image_.size(), QRectF(rect())), image_);
    }

private:
    QImage image_;
};

}  // namespace

// Passes an empty Environment; the other constructor gives every empty member its default.
DeviceMetricDetailView::DeviceMetricDetailView(AppModel& model, DeviceMetricKind kind, QWidget* parent)
    : DeviceMetricDetailView(model, kind, Environment{}, parent) {}

DeviceMetricDetailView::DeviceMetricDetailView(AppModel& model, DeviceMetricKind kind, Environment environment,
                                               QWidget* parent)
    : QDialog(parent), model_(model), kind_(kind), environment_(std::move(environment)) {
    // The object name carries the kind's string, so each kind's sheet has its own name.
    setObjectName(QStringLiteral("deviceMetricDetail-") + QString::fromLatin1(toString(kind).data()));
    // Window modality blocks input only to the windows this dialog belongs to, not to the whole
    // application.
    setWindowModality(Qt::WindowModal);
    pressFocusedButtonOnReturn(this);
    setMinimumSize(820, 660);
    resize(900, 760);
    setWindowTitle(deviceText::tr(ui::title(kind)));
    // Each empty Environment member gets its default on its own, so a caller can replace just one
    // member. Each call of makeEnergySampler creates a new monitor, and the sampler holds it
    // through a shared_ptr, so the monitor lives as long as any copy of the sampler.
    if (!environment_.makeEnergySampler) {
        environment_.makeEnergySampler = [] {
            auto monitor = std::make_shared<DeviceEnergyMonitor>();
            return ProcessSampler([monitor](std::stop_token stop) { return monitor->sample(stop); });
        };
    }
    if (!environment_.makeGPUSampler) {
        environment_.makeGPUSampler = [] {
            auto monitor = std::make_shared<DeviceGPUProcessMonitor>();
            return ProcessSampler([monitor](std::stop_token stop) { return monitor->sample(stop); });
        };
    }
    // The default pause between samples is sleepFor; it is given the stop token, so a stop can end
    // the wait.
    if (!environment_.sleep) environment_.sleep = sleepFor;
    if (!environment_.switchSection) {
        // The call is queued to the model, so setSection runs on a later turn of the event loop,
        // after reject() and the closing of the sheet have returned.
        environment_.switchSection = [model = &model_](AppSection section) {
            QMetaObject::invokeMethod(model, [model, section] { model->setSection(section); }, Qt::QueuedConnection);
        };
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(30, 26, 30, 12);
    header->setSpacing(16);
    header->addWidget(new KindPicture(image(kind), this), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(3);
    title_ = makeLabel(deviceText::tr(ui::title(kind)), Fonts::system(25, Fonts::semibold, -0.45), CorvaneTheme::text(), this);
    subtitle_ = makeLabel(deviceText::tr(ui::subtitle(kind)), Fonts::system(12, Fonts::medium), CorvaneTheme::muted(), this);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    close_ = new PlainButton(deviceText::tr("Chiudi"), QString(), Fonts::system(11.5, Fonts::semibold), CorvaneTheme::text(0.84), this);
    close_->setObjectName(QStringLiteral("deviceDetailClose"));
    close_->setTrailingSymbol(QStringLiteral("xmark"), 11.5);
    close_->setPadding(QMargins(12, 0, 12, 0));
    close_->setMinimumContentHeight(32);
    close_->setFill(PlainButton::Fill::capsule, CorvaneTheme::white(0.045));
    close_->setAccessibleName(deviceText::tr("Chiudi"));
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Both scroll bars are hidden, and setWidgetResizable lets the pages follow the viewport's
    // width.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    // Page order matters: the progress page is added first (index 0) and the section page second
    // (index 1). refreshNow, section() and showsProgress() depend on these indices.
    pages_ = new QStackedWidget();
    pages_->setAttribute(Qt::WA_TranslucentBackground);

    progress_ = new QWidget();
    auto* progressColumn = new QVBoxLayout(progress_);
    progressColumn->setContentsMargins(80, 80, 80, 80);
    progressColumn->setSpacing(10);
    auto* spinner = new QProgressBar(progress_);
    // A range of 0 to 0 turns QProgressBar into a busy indicator with no value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 4);
    progressColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    progressColumn->addWidget(makeLabel(deviceText::tr("Leggo i dati del Mac…"), Fonts::system(12), CorvaneTheme::muted(), progress_),
                              0, Qt::AlignHCenter);
    progressColumn->addStretch(1);
    pages_->addWidget(progress_);

    auto* sectionPage = new QWidget();
    auto* sectionColumn = new QVBoxLayout(sectionPage);
    sectionColumn->setContentsMargins(30, 10, 30, 30);
    // Quit goes through the sheet's quit(). A forced quit goes straight to the model, because the
    // process list has already asked the user before it calls back.
    DeviceDetailSectionView::Callbacks callbacks;
    callbacks.action = [this](DetailAction action) { runAction(action); };
    callbacks.quit = [this](ProcessListSource source, const DeviceProcessUsage& process) { quit(source, process); };
    callbacks.forceQuit = [this](ProcessListSource, const DeviceProcessUsage& process) {
        model_.forceQuitDeviceProcess(process);  // the list asked first
    };
    callbacks.makeLive = [this](const DetailBlock& block, QWidget* parent) { return makeLive(block, parent); };
    callbacks.updateLive = [this](QWidget* widget, const DetailBlock& block) { updateLive(widget, block); };
    section_ = new DeviceDetailSectionView(kind, std::move(callbacks), sectionPage);
    sectionColumn->addWidget(section_);
    sectionColumn->addStretch(1);
    pages_->addWidget(sectionPage);
    scroll_->setWidget(pages_);
    pages_->setAutoFillBackground(false);  // setWidget turns it on
    column->addWidget(scroll_, 1);

    // Escape is the dialog's own cancel; Ctrl+W closes it too.
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &QDialog::reject);

    // None of these signals redraws at once. Each goes through scheduleRefresh, so several signals
    // in one turn lead to a single refreshNow.
    for (auto signal : {&AppModel::deviceStatusChanged, &AppModel::quittingProcessIDsChanged,
                        &AppModel::processQuitMessageChanged, &AppModel::isFreeingMemoryChanged,
                        &AppModel::isTestingNetworkChanged, &AppModel::networkTestResultChanged,
                        &AppModel::trashSizeChanged, &AppModel::isMeasuringTrashChanged, &AppModel::trashSizeFailureChanged,
                        &AppModel::deviceStatusFailureChanged,
                        &AppModel::networkTrafficSnapshotChanged, &AppModel::isMonitoringNetworkTrafficChanged}) {
        connect(&model_, signal, this, &DeviceMetricDetailView::scheduleRefresh);
    }
    // The Trash as it is now: whatever moved to it since the last reading counts.
    if (kind_ == DeviceMetricKind::storage) model_.measureTrash();
    // The loop restarts only while one is running; startTraffic stops the old run before it starts
    // the new one.
    connect(&model_, &AppModel::networkTrafficRefreshIDChanged, this, [this] {
        if (trafficRun_) startTraffic();  // a new key restarts the loop
    });
    // Chooses the first page at once. The followTasks it may call returns early here, because the
    // sheet is not yet visible.
    refreshNow();
}

// Stops the runs even when the sheet is destroyed without done() having been called.
DeviceMetricDetailView::~DeviceMetricDetailView() { stopAll(); }

DeviceDetailSectionView* DeviceMetricDetailView::section() const {
    // Returns null while the progress page is showing, even though section_ itself always exists.
    return pages_->currentIndex() == 1 ? section_ : nullptr;
}

bool DeviceMetricDetailView::showsProgress() const { return pages_->currentIndex() == 0; }

QAbstractButton* DeviceMetricDetailView::closeButton() const { return close_; }

void DeviceMetricDetailView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    model_.clearProcessQuitMessage();  // a message of an earlier sheet is not this one's
    // Sampling starts only here. Before the sheet is shown, followTasks returns early, because
    // isVisible() is false.
    followTasks();
}

void DeviceMetricDetailView::done(int result) {
    // closed_ lets done() run its cleanup only once. Once closed_ is set, followTasks never starts
    // a run again, even if a refresh comes later.
    if (!closed_) {
        closed_ = true;
        model_.clearProcessQuitMessage();
        stopAll();
    }
    QDialog::done(result);
}

void DeviceMetricDetailView::stopAll() {
    // Requests the stop and then drops the sheet's reference. Each coroutine holds its own
    // shared_ptr to its Run, so the stop_source it watches outlives this reset.
    for (auto* run : {&energyRun_, &gpuRun_, &trafficRun_}) {
        if (*run) (*run)->stop.request_stop();
        run->reset();
    }
}

// Starts or stops the sheet's work to match what it shows: the energy sampling while the battery
// sheet has a battery, the GPU sampling on the graphics sheet, the traffic loop on the network
// sheet. Nothing runs before the sheet is shown or after it closed.
void DeviceMetricDetailView::followTasks() {
    if (closed_ || !isVisible()) return;
    // The energy run follows the battery. It stops when a snapshot no longer has a battery and
    // restarts when one has a battery again. The GPU and traffic runs, once started, are stopped
    // only by stopAll or by a restart.
    const bool energy = kind_ == DeviceMetricKind::battery && model_.deviceStatus() && model_.deviceStatus()->battery;
    if (energy && !energyRun_) {
        startSampling(energyRun_, environment_.makeEnergySampler(), true);
    } else if (!energy && energyRun_) {
        energyRun_->stop.request_stop();
        energyRun_.reset();
    }
    if (kind_ == DeviceMetricKind::gpu && !gpuRun_) startSampling(gpuRun_, environment_.makeGPUSampler(), false);
    if (kind_ == DeviceMetricKind::network && !trafficRun_) startTraffic();
}

void DeviceMetricDetailView::startSampling(std::shared_ptr<Run>& run, const ProcessSampler& sampler, bool energy) {
    // The coroutine is an immediately called lambda with no captures. Its parameters are taken by
    // value, so they are copied into the coroutine frame and do not depend on the temporary lambda
    // or on the sheet. The QPointer lets the coroutine tell whether the sheet still exists.
    run = std::make_shared<Run>();
    [](QPointer<DeviceMetricDetailView> sheet, std::shared_ptr<Run> own, ProcessSampler sample, ModelSleep sleep,
       bool energyReading) -> QCoro::Task<> {
        const std::stop_token stop = own->stop.get_token();
        while (!stop.stop_requested()) {
            // The work copies the sampler and the token by value, since blockingTask runs it away
            // from this frame.
            const auto work = [sample, stop] { return sample(stop); };
            DeviceProcessReading reading;
            try {
                reading = co_await blockingTask(work);
            } catch (...) {
                if (stop.stop_requested()) co_return;  // stopped while it sampled
                // A sampler that failed is shown as failed, with why; the next sample tries again.
                const auto error = Error::captureCurrent();
                // The failed reading replaces the previous one. The loop then sleeps and samples
                // again, so one failure does not end the run.
                reading = DeviceProcessReading{DeviceProcessReadingKind::failed, {},
                                               AppErrorText::message(*error, L10n::language())};
            }
            // A reading taken after the sheet closed is dropped.
            if (stop.stop_requested() || sheet.isNull()) co_return;
            (energyReading ? sheet->energyReading_ : sheet->gpuReading_) = std::move(reading);
            // The new reading reaches the screen when refreshNow next calls input().
            sheet->scheduleRefresh();
            try {
                // Waits kSamplingIntervalMilliseconds (4000 ms) with the run's token. Any
                // exception from the sleep ends the run instead of starting another sample.
                co_await sleep(std::chrono::milliseconds(kSamplingIntervalMilliseconds), stop);
            } catch (...) {
                co_return;
            }
        }
    }(QPointer<DeviceMetricDetailView>(this), run, sampler, environment_.sleep, energy);
}

void DeviceMetricDetailView::startTraffic() {
    // Stops any previous loop first. The old coroutine keeps its own Run, so it sees its stop even
    // after trafficRun_ is replaced.
    if (trafficRun_) trafficRun_->stop.request_stop();
    trafficRun_ = std::make_shared<Run>();
    // The model's monitorNetworkTraffic runs the whole loop; this coroutine only passes it the
    // token and keeps the Run alive until it returns.
    [](AppModel* model, std::shared_ptr<Run> own) -> QCoro::Task<> {
        co_await model->monitorNetworkTraffic(own->stop.get_token());
    }(&model_, trafficRun_);
}

void DeviceMetricDetailView::scheduleRefresh() {
    refresh_.schedule([this] { refreshNow(); });
}

DetailInput DeviceMetricDetailView::input() const {
    DetailInput input;
    input.snapshot = model_.deviceStatus() ? &*model_.deviceStatus() : nullptr;
    if (const auto& trash = model_.trashSize()) input.trash = DetailInput::TrashReading{trash->bytes, trash->complete, trash->measuredAt};
    input.isMeasuringTrash = model_.isMeasuringTrash();
    // A failure without an error still counts as a problem, with an empty reason. Errors are
    // worded in the current language.
    if (const auto& failure = model_.trashSizeFailure()) {
        input.trashProblem = DeviceReadingProblem{
            failure->outcome, failure->error ? AppErrorText::message(*failure->error, L10n::language()) : std::string(),
            failure->endedAt};
    }
    if (const auto& failure = model_.deviceStatusFailure()) {
        input.readingProblem = DeviceReadingProblem{
            failure->outcome, failure->error ? AppErrorText::message(*failure->error, L10n::language()) : std::string(),
            failure->endedAt};
    }
    input.quittingProcessIDs = model_.quittingProcessIDs();
    input.processQuitMessage = model_.processQuitNote();
    input.isFreeingMemory = model_.isFreeingMemory();
    input.isTestingNetwork = model_.isTestingNetwork();
    input.networkTestResult = model_.networkTestResult();
    // Only the network sheet sums the per-app traffic; on other kinds trafficTotals stays empty.
    if (kind_ == DeviceMetricKind::network) {
        input.trafficTotals =
            DeviceStatusPresenter::trafficTotals(model_.networkTrafficSnapshot(), model_.isMonitoringNetworkTraffic());
    }
    input.energyReading = energyReading_;
    input.gpuReading = gpuReading_;
    input.language = L10n::language();
    return input;
}

void DeviceMetricDetailView::refreshNow() {
    refresh_.done();
    const DetailInput current = input();
    // With no snapshot, the progress page shows and followTasks is not called, so no run starts.
    // Runs that are already going keep going.
    if (current.snapshot == nullptr) {
        pages_->setCurrentIndex(0);
        return;
    }
    // The section gets a fresh block list on every refresh. Live widgets inside it are updated
    // through the updateLive callback.
    section_->setBlocks(DeviceDetailPresenter::section(kind_, current));
    pages_->setCurrentIndex(1);
    followTasks();
}

void DeviceMetricDetailView::runAction(DetailAction action) {
    switch (action) {
        case DetailAction::freeMemory: model_.freeMemory(); break;
        case DetailAction::testNetwork: model_.testNetworkQuality(); break;
        case DetailAction::openCleanup: {
            const auto switchSection = environment_.switchSection;
            // switchSection is copied into a local first, so the call after reject() does not read
            // environment_ from a sheet that is closing.
            reject();  // the sheet closes before the section changes
            switchSection(AppSection::cleanup);
            break;
        }
    }
}

// The source of the list plays no part; every plain quit goes to the model's quitProcess.
void DeviceMetricDetailView::quit(ProcessListSource, const DeviceProcessUsage& process) { model_.quitProcess(process); }

// Only fan, volume and traffic blocks get a live widget; any other block returns null. For
// volumes, std::nullopt operations make the section use VolumeOperations::of(model).
QWidget* DeviceMetricDetailView::makeLive(const DetailBlock& block, QWidget* parent) {
    if (const auto* fans = std::get_if<DetailFanControlsBlock>(&block)) {
        return new DeviceFanControls(model_, fans->fans, parent);
    }
    if (const auto* volumes = std::get_if<DetailVolumesBlock>(&block)) {
        return new DeviceExternalVolumesSection(model_, volumes->allowsActions, std::nullopt, parent);
    }
    if (std::holds_alternative<DetailTrafficBlock>(block)) return new NetworkTrafficView(model_, parent);
    return nullptr;
}

// The widget is updated only if it has the type the block expects. A traffic block gets no update
// here.
void DeviceMetricDetailView::updateLive(QWidget* widget, const DetailBlock& block) {
    if (const auto* fans = std::get_if<DetailFanControlsBlock>(&block)) {
        if (auto* controls = qobject_cast<DeviceFanControls*>(widget)) controls->setFans(fans->fans);
    } else if (const auto* volumes = std::get_if<DetailVolumesBlock>(&block)) {
        if (auto* section = qobject_cast<DeviceExternalVolumesSection*>(widget)) section->setVolumes(volumes->volumes, volumes->unreadError);
    }
}

// The backdrop is painted in the kind's accent colour.
void DeviceMetricDetailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DeviceDetailBackdrop::paint(painter, QRectF(rect()), CorvaneTheme::color(accent(kind_)));
}

}  // namespace corvane::ui
