#pragma once
// The fan-mode panel of the fan sheet: "Modalità ventole", the three modes (Auto, Fresco, Max)
// shown while the fans accept manual modes or a manual mode is in force, and one status line
// (the model's fan notice in amber, else why the modes are or are not available). A mode press
// calls AppModel::setDeviceFanMode; the panel follows the model's published fan state.
// Main thread only; the model outlives the panel.

#include <array>

#include <QWidget>

#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"

class QLabel;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class PlainButton;

class DeviceFanControls : public QWidget {
    Q_OBJECT
public:
    DeviceFanControls(AppModel& model, const DeviceFanStatus& fans, QWidget* parent = nullptr);

    void setFans(const DeviceFanStatus& fans);
    const DeviceFanStatus& fans() const { return fans_; }
    PlainButton* modeButton(DeviceFanMode mode) const;
    QWidget* modeRow() const { return modeRow_; }
    QLabel* statusLabel() const { return status_; }
    // Draws the model's state now (tests).
    void refreshNow();

    static const char* title(DeviceFanMode mode);

private:
    void schedule();

    AppModel& model_;
    DeviceFanStatus fans_;
    QWidget* modeRow_;
    std::array<PlainButton*, 3> buttons_{};
    QLabel* status_;
    RefreshCoalescer refresh_{this};
};

}  // namespace corvane::ui
