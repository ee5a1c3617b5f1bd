#pragma once
// The screen of the section "Stato del Mac": the latest device status snapshot of the model as a
// title bar (the Mac's name, model and the time of the reading), the health verdict with the
// uptime, the protection summary and "Verifica integrità", the eight live tiles, and one piece of
// advice whose button switches the section. Before the first snapshot: a loading state, or
// why the reading failed.
//
// While the screen is shown (and asked to refresh automatically) it asks the model for the
// location the Wi-Fi name needs and for a snapshot, then for a new snapshot every 4 s from a
// timer it owns; the model drops a tick that falls while a snapshot is still being taken. The
// timer stops when the screen is hidden and goes with it. A tile opens its detail sheet, one at a
// time; the refreshes go on under it. The widgets are made once and only their texts follow each
// snapshot (drawn once per event-loop turn). Main thread only; the model outlives the screen.

#include <functional>
#include <optional>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusPresenter.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"

class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class DeviceHealthPulse;
class DeviceMetricDetailView;
class DeviceStatusBackdrop;
class DeviceStatusTilesPanel;
class PlainButton;

class DeviceStatusView : public QWidget {
    Q_OBJECT
public:
    static constexpr AppSection section = AppSection::deviceStatus;
    static constexpr int kRefreshIntervalMilliseconds = 4000;

    DeviceStatusView(AppModel& model, bool automaticallyRefresh, QWidget* parent = nullptr);
    ~DeviceStatusView() override;

    AppModel& model() const { return model_; }
    bool automaticallyRefresh() const { return automaticallyRefresh_; }
    bool showsLoading() const;
    // What is shown now (none while loading).
    const std::optional<DeviceDashboardPresentation>& presentation() const { return presentation_; }

    // The kind whose sheet is open, and the sheet.
    std::optional<DeviceMetricKind> selectedDetail() const { return selected_; }
    DeviceMetricDetailView* detailSheet() const;
    // Opens a kind's sheet (a tile's click); nothing while one is open.
    void openDetail(DeviceMetricKind kind);

    // The refresh loop: its timer, and one of its ticks (tests drive the loop with it).
    const QTimer& refreshTimer() const { return timer_; }
    void tick();

    DeviceStatusTilesPanel* tilesPanel() const { return tiles_; }
    DeviceHealthPulse* pulse() const { return pulse_; }
    PlainButton* integrityButton() const { return integrity_; }
    PlainButton* adviceButton() const { return adviceButton_; }
    QLabel* headlineLabel() const { return headline_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* updatedAtLabel() const { return updatedAt_; }
    // The texts of the screen before the first snapshot: reading, or why the reading failed.
    QLabel* waitingTitleLabel() const { return waitingTitle_; }
    QProgressBar* waitingSpinner() const { return spinner_; }
    QLabel* waitingDetailLabel() const { return waitingDetail_; }
    // Draws the model's state now instead of on the next event-loop turn.
    void refreshNow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void schedule();
    void build();
    void apply(const DeviceDashboardPresentation& presentation);
    void switchSection(AppSection section);

    AppModel& model_;
    bool automaticallyRefresh_;
    std::optional<DeviceDashboardPresentation> presentation_;
    std::optional<DeviceMetricKind> selected_;
    QPointer<DeviceMetricDetailView> sheet_;
    QTimer timer_;
    RefreshCoalescer refresh_{this};

    DeviceStatusBackdrop* backdrop_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* waitingTitle_ = nullptr;
    QLabel* waitingDetail_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* updatedAt_ = nullptr;
    QLabel* modelIdentifier_ = nullptr;
    DeviceHealthPulse* pulse_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* sentence_ = nullptr;
    QLabel* uptime_ = nullptr;
    class ProtectionRow;
    ProtectionRow* protection_ = nullptr;
    PlainButton* integrity_ = nullptr;
    DeviceStatusTilesPanel* tiles_ = nullptr;
    class NextStep;
    NextStep* nextStep_ = nullptr;
    PlainButton* adviceButton_ = nullptr;
};

}  // namespace corvane::ui
