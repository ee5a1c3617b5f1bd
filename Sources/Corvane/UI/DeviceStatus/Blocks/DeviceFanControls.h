#pragma once
// The fan-mode panel of the fan sheet: "Modalità ventole", the three modes (Auto, Fresco, Max)
// shown while the fans accept manual modes or a manual mode is in force, the helper's button
// while the root helper is not current, and one status line (the model's fan notice, coral when
// its outcome needs attention, else amber; else why the modes are or are not available). A mode press calls AppModel::setDeviceFanMode;
// the helper button opens the activation dialog (then AppModel::enablePrivilegedHelper) or the
// Login Items settings. FanControlsPresenter decides everything shown; the widget draws it.
// Main thread only; the model outlives the panel.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "Corvane/HelperClient/PrivilegedHelperController.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"

class QLabel;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class PlainButton;

struct FanControlsPresenter {
    // What the panel reads of the model and of its helper controller.
    struct Input {
        DeviceFanStatus fans;
        DeviceFanMode activeFanMode = DeviceFanMode::automatic;
        bool isApplyingFanMode = false;
        std::optional<StatusMessage> fanControlMessage;
        bool hasCurrentPrivilegedHelper = false;
        bool isWorking = false;
        PrivilegedHelperController::State helperState = PrivilegedHelperController::State::unavailable;
        bool helperNeedsUpdate = false;
        bool helperIsChanging = false;
        static Input of(const AppModel& model, const DeviceFanStatus& fans);
    };

    struct ModeButton {
        DeviceFanMode mode = DeviceFanMode::automatic;
        std::string title;
        bool selected = false;
        bool enabled = false;
        bool operator==(const ModeButton&) const = default;
    };

    enum class HelperAction { openLoginItems, confirmActivation };
    struct HelperButton {
        std::string title;
        HelperAction action = HelperAction::confirmActivation;
        bool enabled = true;
        bool operator==(const HelperButton&) const = default;
    };

    struct Presentation {
        bool externalControl = false;
        bool showsModeRow = false;
        std::array<ModeButton, 3> modes{};
        std::optional<HelperButton> helperButton;  // only while the helper is not current
        std::string status;                        // looked up
        // The outcome of the model's message when the status is that message (coral when it
        // needs attention, else amber); none for the panel's own explanation (muted).
        std::optional<StatusOutcome> statusOutcome;
        bool operator==(const Presentation&) const = default;
    };

    // A reading holds a fan in mode 1.
    static bool anyManualReading(const DeviceFanStatus& fans);
    static Presentation present(const Input& input, const std::string& language);
    // "Auto", "Fresco", "Max" (keys).
    static const char* title(DeviceFanMode mode);
};

class DeviceFanControls : public QWidget {
    Q_OBJECT
public:
    DeviceFanControls(AppModel& model, const DeviceFanStatus& fans, QWidget* parent = nullptr);

    void setFans(const DeviceFanStatus& fans);
    const DeviceFanStatus& fans() const { return fans_; }
    const FanControlsPresenter::Presentation& presentation() const { return presentation_; }
    PlainButton* modeButton(DeviceFanMode mode) const;
    QWidget* modeRow() const { return modeRow_; }
    PlainButton* helperButton() const { return helperButton_; }
    QLabel* statusLabel() const { return status_; }
    // The activation dialog is up.
    bool confirmsHelper() const { return confirmHelper_; }
    // Opens the system's Login Items settings. Linux has no such pane: by default nothing opens
    // (the approval is given with the service manager's `approve`).
    void setOpenLoginItemsSettings(std::function<void()> open) { openLoginItemsSettings_ = std::move(open); }
    // Draws the model's state now (tests).
    void refreshNow();

    static const char* title(DeviceFanMode mode) { return FanControlsPresenter::title(mode); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void schedule();
    void runHelperAction();

    AppModel& model_;
    DeviceFanStatus fans_;
    FanControlsPresenter::Presentation presentation_;
    QWidget* modeRow_;
    std::array<PlainButton*, 3> buttons_{};
    PlainButton* helperButton_;
    QLabel* status_;
    bool confirmHelper_ = false;
    std::function<void()> openLoginItemsSettings_;
    RefreshCoalescer refresh_{this};
};

}  // namespace corvane::ui
