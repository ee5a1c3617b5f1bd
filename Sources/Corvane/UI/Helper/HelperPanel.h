#pragma once
// The helper panel (`PrivilegedHelperControls`): what the privileged helper is doing, the one
// action that fits its state, and a small menu for the rarer recovery and deactivation. It keeps
// no state beyond its three confirmation flags; everything shown comes from the model and its
// helper controller, and every action is one call into the model or the settings opener. The
// cleanup screen embeds it. HelperPanelPresenter holds the rules as a pure function.
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "Corvane/HelperClient/PrivilegedHelperController.h"

class QLabel;
class QMenu;
class QToolButton;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class PlainButton;

struct HelperPanelPresenter {
    enum class MainAction { none, confirmEnable, openLoginItems, readCaches };

    struct Panel {
        std::string statusText;
        std::string actionText;
        MainAction action = MainAction::none;
        bool mainEnabled = false;
        bool showsMenu = false;
        bool menuEnabled = false;
        bool recoverEnabled = false;
        bool operator==(const Panel&) const = default;
    };

    struct Dialog {
        std::string title;
        std::string confirmTitle;
        std::string cancelTitle;
        std::string message;  // may be empty
        bool operator==(const Dialog&) const = default;
    };

    // Texts looked up in the current language.
    static Panel present(PrivilegedHelperController::State state, bool needsUpdate, bool isWorking, bool isChanging,
                         bool hasCurrentHelper);
    static std::string heading();
    static std::string menuAccessibleLabel();
    static std::string recoverMenuTitle();
    static std::string disableMenuTitle();
    static Dialog recoveryDialog();
    static Dialog disableDialog();
};

class PrivilegedHelperControls : public QWidget {
    Q_OBJECT
public:
    explicit PrivilegedHelperControls(AppModel& model, QWidget* parent = nullptr);

    // Opens the system's Login Items settings. Default: nothing (this platform has no such pane).
    void setOpenLoginItemsSettings(std::function<void()> open);

    bool confirmEnable() const { return confirmEnable_; }
    bool confirmDisable() const { return confirmDisable_; }
    bool confirmRecovery() const { return confirmRecovery_; }
    const HelperPanelPresenter::Panel& panel() const { return panel_; }

    PlainButton* mainButton() const { return mainButton_; }
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }

public slots:
    // Redraws from the model and the controller.
    void refresh();
    // The application became active again: ask the model to re-read the helper (while shown).
    void applicationBecameActive();

private:
    void runMainAction();
    void askRecovery();
    void askDisable();

    AppModel& model_;
    std::shared_ptr<PrivilegedHelperController> helper_;
    std::function<void()> openLoginItemsSettings_;
    HelperPanelPresenter::Panel panel_;
    bool confirmEnable_ = false;
    bool confirmDisable_ = false;
    bool confirmRecovery_ = false;

    QLabel* status_;
    PlainButton* mainButton_;
    QToolButton* menuButton_;
    QMenu* menu_;
    QAction* recoverAction_;
    QAction* disableAction_;
};

}  // namespace corvane::ui
