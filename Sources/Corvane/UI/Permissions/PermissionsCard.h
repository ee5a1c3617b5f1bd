#pragma once
// The permissions card (`OverviewPermissions`) of the overview screen: whether Full Disk Access and
// the privileged helper are in place, each as one row with a status pill, one sentence and, when
// something is missing, the one button that leads to the fix.
//
// The card checks both itself when it comes on screen and again each time the application becomes
// active: it asks the model to refresh the helper off the main thread, then runs the Full Disk
// Access detection on the thread pool, once the card has painted since it came on screen (its
// first frame is not shared with a thread or with the relayout its answer brings). Each check
// has a generation; a result whose generation is no longer current (a newer check started, or the
// card left the screen) is dropped, so a stale reading never overwrites a newer one.
// PermissionsCardPresenter holds the rows' rules.
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "Corvane/HelperClient/PrivilegedHelperController.h"
#include "Corvane/Platform/SettingsPanes.h"
#include "Corvane/Scanner/FullDiskAccessStatus.h"
#include "Corvane/Shared/CorvaneTheme.h"

class QLabel;
class QPushButton;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

struct PermissionsCardPresenter {
    enum class Control { none, openFullDiskAccess, openLoginItems, activateHelper };

    struct Row {
        std::string title;
        std::string symbol;
        std::string pill;
        RGBColor tint;
        std::string detail;
        Control control = Control::none;
        std::string controlTitle;
        // A settings pane this system lacks: the button stays, disabled, and the row says why.
        bool controlAvailable = true;
        std::string controlReason;
        bool operator==(const Row&) const = default;
    };

    static std::string heading();
    // `pane`: whether the settings pane the row's button opens exists here, and why not.
    static Row fullDiskAccess(FullDiskAccessStatus status, const SettingsPanes::Availability& pane = {true, {}});
    static Row helper(PrivilegedHelperController::State state, bool needsUpdate,
                      const SettingsPanes::Availability& pane = {true, {}});
    // Every trailing button, the Full Disk Access one included.
    static bool controlsEnabled(bool isWorking, bool isChanging) { return !isWorking && !isChanging; }
};

class OverviewPermissions : public QWidget {
    Q_OBJECT
public:
    using Detector = std::function<FullDiskAccessStatus()>;

    // `detect` runs off the main thread; empty: FullDiskAccessStatus::detect() (the Mac root's home).
    explicit OverviewPermissions(AppModel& model, Detector detect = {}, QWidget* parent = nullptr);
    ~OverviewPermissions() override;

    // Default for both: the model's, which opens the pane where this system has one (and the
    // row's button is disabled with the reason where it has none). A way set here always opens.
    void setOpenFullDiskAccessSettings(std::function<void()> open);
    void setOpenLoginItemsSettings(std::function<void()> open);

    FullDiskAccessStatus fullDiskAccess() const { return fullDiskAccess_; }
    int refreshCount() const { return refreshCount_; }
    bool confirmHelperActivation() const { return confirmHelperActivation_; }
    // Full Disk Access readings started so far (one each time the card comes on screen or the
    // application becomes active, after the card's next frame).
    int checksStarted() const { return checksStarted_; }

    const PermissionsCardPresenter::Row& fullDiskAccessRow() const { return fullDiskAccessRow_; }
    const PermissionsCardPresenter::Row& helperRow() const { return helperRow_; }
    QPushButton* fullDiskAccessButton() const;
    QPushButton* helperButton() const;

public slots:
    // The application became active: a new check (refreshCount + 1).
    void applicationBecameActive();
    void refresh();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct RowWidgets;
    void startCheck();
    void startDetection(int generation);
    void runControl(PermissionsCardPresenter::Control control);

    AppModel& model_;
    std::shared_ptr<PrivilegedHelperController> helper_;
    Detector detect_;
    std::function<void()> openFullDiskAccess_;
    std::function<void()> openLoginItems_;

    FullDiskAccessStatus fullDiskAccess_ = FullDiskAccessStatus::checking;
    int refreshCount_ = 0;
    bool confirmHelperActivation_ = false;
    int checksStarted_ = 0;
    int generation_ = 0;  // of the check whose result may still be stored
    bool paintedSinceShown_ = false;
    int detectionOwed_ = 0;  // the generation whose reading waits for the card's next frame; 0: none

    PermissionsCardPresenter::Row fullDiskAccessRow_;
    PermissionsCardPresenter::Row helperRow_;
    std::unique_ptr<RowWidgets> fullDiskAccessWidgets_;
    std::unique_ptr<RowWidgets> helperWidgets_;
};

}  // namespace corvane::ui
