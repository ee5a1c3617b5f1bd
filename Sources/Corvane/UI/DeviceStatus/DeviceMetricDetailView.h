#pragma once
// The detail sheet of one metric kind, a window-modal dialog over the dashboard opened with
// open() (nothing blocks): a header (the kind's picture, title and subtitle, "Chiudi"), then in a
// scroll area "Leggo i dati del Mac…" until the model holds a snapshot, and afterwards the kind's
// section (DeviceDetailPresenter), following every snapshot the model publishes.
//
// The process lists ask before a forced quit or a quit that asks first (ProcessUsageList); the
// sheet passes what they confirm to the model and shows the model's quit banner. It clears the model's quit message when it opens and when it closes. Work that only the
// sheet needs runs while it is open and ends when it closes: the per-process energy (battery) and
// GPU (graphics) samplings every 4 s, and the model's traffic loop (network). A button that
// leaves the section (storage: "Apri Recupero spazio") closes the sheet first and switches the
// section on a later turn, so no slot of the sheet runs inside a destroyed sheet.
// Escape and Ctrl+W close it. Main thread only; the model outlives the sheet.

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/Device/DeviceEnergyMonitor.h"
#include "Corvane/Model/ModelTimer.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/UI/DeviceStatus/DeviceDetailPresenter.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class DeviceDetailSectionView;
class PlainButton;

class DeviceMetricDetailView : public QDialog {
    Q_OBJECT
public:
    // One sample of a per-process monitor, run off the main thread.
    using ProcessSampler = std::function<DeviceProcessReading(std::stop_token)>;

    struct Environment {
        // Switches the main window's section once the sheet has closed. Default: the model's
        // section, set on a later turn of the event loop.
        std::function<void(AppSection)> switchSection;
        // A sampler over a new monitor, for each run of the battery and graphics samplings.
        // Default: DeviceEnergyMonitor and DeviceGPUProcessMonitor.
        std::function<ProcessSampler()> makeEnergySampler;
        std::function<ProcessSampler()> makeGPUSampler;
        // The pause between samples. Default: sleepFor.
        ModelSleep sleep;
    };

    static constexpr int kSamplingIntervalMilliseconds = 4000;

    DeviceMetricDetailView(AppModel& model, DeviceMetricKind kind, QWidget* parent = nullptr);
    DeviceMetricDetailView(AppModel& model, DeviceMetricKind kind, Environment environment, QWidget* parent = nullptr);
    ~DeviceMetricDetailView() override;

    DeviceMetricKind kind() const { return kind_; }
    AppModel& model() const { return model_; }
    const DeviceProcessReading& energyReading() const { return energyReading_; }
    const DeviceProcessReading& gpuReading() const { return gpuReading_; }
    // Whether the sheet's samplings and the model's traffic loop run for it now.
    bool isSamplingEnergy() const { return energyRun_ != nullptr; }
    bool isSamplingGPU() const { return gpuRun_ != nullptr; }
    bool isMonitoringTraffic() const { return trafficRun_ != nullptr; }

    // The section shown (null while there is no snapshot).
    DeviceDetailSectionView* section() const;
    bool showsProgress() const;
    QAbstractButton* closeButton() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // Draws the model's state now instead of on the next turn (tests).
    void refreshNow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void scheduleRefresh();
    DetailInput input() const;
    void runAction(DetailAction action);
    void quit(ProcessListSource source, const DeviceProcessUsage& process);
    QWidget* makeLive(const DetailBlock& block, QWidget* parent);
    void updateLive(QWidget* widget, const DetailBlock& block);
    // The work only this sheet needs, each run stopped when the sheet closes.
    struct Run {
        std::stop_source stop;
    };
    void followTasks();
    void startSampling(std::shared_ptr<Run>& run, const ProcessSampler& sampler, bool energy);
    void startTraffic();
    void stopAll();

    AppModel& model_;
    DeviceMetricKind kind_;
    Environment environment_;
    DeviceProcessReading energyReading_{DeviceProcessReadingKind::measuring, {}};
    DeviceProcessReading gpuReading_{DeviceProcessReadingKind::measuring, {}};
    std::shared_ptr<Run> energyRun_;
    std::shared_ptr<Run> gpuRun_;
    std::shared_ptr<Run> trafficRun_;
    QLabel* title_;
    QLabel* subtitle_;
    PlainButton* close_;
    QScrollArea* scroll_;
    QStackedWidget* pages_;
    QWidget* progress_;
    DeviceDetailSectionView* section_;
    RefreshCoalescer refresh_{this};
    bool closed_ = false;
};

}  // namespace corvane::ui
