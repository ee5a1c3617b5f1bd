#pragma once
// The external volumes section of the storage and devices sheets: the heading "Unità esterne",
// the name of the last volume ejected from it (kept while the section lives), then either the
// "Nessuna unità esterna" notice or one entry per volume of the snapshot: a plain notice where
// the volumes are only listed (devices), a DeviceExternalVolumeRow where they may be acted on
// (storage). Entries are keyed by the volume's identity, so a row keeps its state while its
// volume stays in the snapshots.
//
// A row checks which processes use its volume, ejects the whole device (asking first when the
// device carries other volumes), and quits or force-quits a blocking process after checking it
// again. One step at a time: while `operation` is set every action returns at once and the row's
// controls are disabled. The steps run as tasks that outlive nothing: a row that went while a
// step ran (its volume left the snapshot, the sheet closed) is not written to. Main thread only;
// the model outlives the section.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "Corvane/Device/DeviceVolumeAccess.h"
#include "Corvane/Shared/DeviceExternalVolume.h"
#include "Corvane/UI/DeviceStatus/Blocks/DetailBlocks.h"

class QLabel;
class QVBoxLayout;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class DetailNotice;
class PlainButton;
class ProcessUsageList;

// What a row asks of the volume actor and the model. Every member is called on the main thread.
struct VolumeOperations {
    // Throw as DeviceVolumeAccess does (its Failure, or another error).
    std::function<QCoro::Task<DeviceVolumeAccess::EjectPlan>(DeviceExternalVolume)> prepareEject;
    std::function<QCoro::Task<DeviceVolumeAccess::Ejection>(DeviceVolumeAccess::EjectPlan)> eject;
    std::function<QCoro::Task<DeviceVolumeAccess::UseReport>(std::vector<DeviceVolumeMount>)> inspect;
    // The model's quit of a process found on the volume.
    std::function<QCoro::Task<std::optional<ProcessQuitNote>>(DeviceProcessUsage, bool force)> quit;
    std::function<void()> refreshDeviceStatus;

    // The model's volume actor (its calls off the main thread) and the model's quit and refresh.
    static VolumeOperations of(AppModel& model);
};

class DeviceExternalVolumeRow : public QWidget {
    Q_OBJECT
public:
    DeviceExternalVolumeRow(AppModel& model, const DeviceExternalVolume& volume, VolumeOperations operations,
                            std::function<void()> onEjected, QWidget* parent = nullptr);

    const DeviceExternalVolume& volume() const { return volume_; }
    void setVolume(const DeviceExternalVolume& volume);  // the same identity, perhaps another name

    // The row's actions (its buttons and the confirmations call them; the process list asks
    // before a forced quit and before a quit that asks first).
    void inspect();
    void eject(std::optional<DeviceVolumeAccess::EjectPlan> confirmed);
    void quit(const DeviceProcessUsage& process, bool force);
    // The confirmation before an eject that takes the device's other volumes with it.
    void askEject(const DeviceVolumeAccess::EjectPlan& plan);

    const std::optional<std::string>& operation() const { return operation_; }
    // The row's last answer: its text (drawn coral when it needs attention) and its outcome.
    std::optional<std::string> feedback() const {
        return feedback_ ? std::optional<std::string>(feedback_->text) : std::nullopt;
    }
    const std::optional<StatusMessage>& feedbackMessage() const { return feedback_; }
    const std::optional<DeviceVolumeAccess::UseReport>& report() const { return report_; }
    const std::optional<std::vector<DeviceVolumeMount>>& relatedMounts() const { return relatedMounts_; }
    PlainButton* inspectButton() const { return inspectButton_; }
    PlainButton* ejectButton() const { return ejectButton_; }
    ProcessUsageList* processList() const { return processes_; }
    QLabel* statusLabel() const { return status_; }

private:
    void setOperation(std::optional<std::string> text);
    void refresh();
    std::vector<DeviceVolumeMount> mountsToCheck() const;
    QCoro::Task<> inspectTask();
    QCoro::Task<> ejectTask(std::optional<DeviceVolumeAccess::EjectPlan> plan);
    QCoro::Task<> quitTask(DeviceProcessUsage process, bool force);

    AppModel& model_;
    DeviceExternalVolume volume_;
    VolumeOperations operations_;
    std::function<void()> onEjected_;
    std::optional<DeviceVolumeAccess::UseReport> report_;
    std::optional<std::vector<DeviceVolumeMount>> relatedMounts_;
    std::optional<std::string> operation_;
    std::optional<StatusMessage> feedback_;
    DetailNotice* notice_;
    PlainButton* inspectButton_;
    PlainButton* ejectButton_;
    QLabel* status_;
    ProcessUsageList* processes_;
    QLabel* scanNote_;
};

class DeviceExternalVolumesSection : public QWidget {
    Q_OBJECT
public:
    // `operations` empty: VolumeOperations::of(model).
    DeviceExternalVolumesSection(AppModel& model, bool allowsActions, std::optional<VolumeOperations> operations = {},
                                 QWidget* parent = nullptr);

    // `unreadError`: the system's error number when the list itself was not read.
    void setVolumes(const std::vector<DeviceExternalVolume>& volumes, std::optional<int> unreadError = std::nullopt);
    const std::vector<DeviceExternalVolume>& volumes() const { return volumes_; }
    // The notice shown in place of entries: none connected, or the list not read and why.
    static NoticeContent emptyNotice(std::optional<int> unreadError, const std::string& language);
    DetailNotice* emptyNoticeView() const { return empty_; }
    bool allowsActions() const { return allowsActions_; }
    const std::optional<std::string>& lastEjected() const { return lastEjected_; }
    QLabel* ejectedLabel() const { return ejected_; }
    // The entry shown for a volume (a notice, or a row with actions), or null.
    QWidget* entry(const DeviceExternalVolume::ID& id) const;
    DeviceExternalVolumeRow* row(const DeviceExternalVolume::ID& id) const;

private:
    void rebuild();

    AppModel& model_;
    bool allowsActions_;
    VolumeOperations operations_;
    std::vector<DeviceExternalVolume> volumes_;
    std::optional<int> unreadError_;
    std::optional<std::string> lastEjected_;
    QLabel* ejected_;
    DetailNotice* empty_;
    QVBoxLayout* entries_;
    std::vector<std::pair<DeviceExternalVolume::ID, QPointer<QWidget>>> shown_;
};

}  // namespace corvane::ui
