#pragma once
// The external volumes section of the storage and devices sheets: the heading "Unità esterne",
// the name of the last volume ejected from it (kept while the section lives), then either the
// "Nessuna unità esterna" notice or one entry per volume of the snapshot: a plain notice where
// the volumes are only listed (devices), a row with its actions where they may be acted on
// (storage). Main thread only; the model outlives the section.

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "Corvane/Shared/DeviceExternalVolume.h"

class QLabel;
class QVBoxLayout;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class DetailNotice;

class DeviceExternalVolumesSection : public QWidget {
    Q_OBJECT
public:
    DeviceExternalVolumesSection(AppModel& model, bool allowsActions, QWidget* parent = nullptr);

    void setVolumes(const std::vector<DeviceExternalVolume>& volumes);
    const std::vector<DeviceExternalVolume>& volumes() const { return volumes_; }
    bool allowsActions() const { return allowsActions_; }
    const std::optional<std::string>& lastEjected() const { return lastEjected_; }
    // The entry shown for a volume (a notice or a row), or null.
    QWidget* entry(const DeviceExternalVolume::ID& id) const;

private:
    void rebuild();

    AppModel& model_;
    bool allowsActions_;
    std::vector<DeviceExternalVolume> volumes_;
    std::optional<std::string> lastEjected_;
    QLabel* ejected_;
    DetailNotice* empty_;
    QVBoxLayout* entries_;
    std::vector<std::pair<DeviceExternalVolume::ID, QWidget*>> shown_;
};

}  // namespace corvane::ui
