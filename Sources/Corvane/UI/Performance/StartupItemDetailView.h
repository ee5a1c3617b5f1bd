#pragma once
// The sheet of one background item: its icon, name and state, what kind of service it is, where
// it applies and which program it starts, and, for the items of the user's own account, the
// button that asks to switch it off or on. A window-modal dialog opened with open(), so nothing
// blocks; it shows the copy of the item it was opened with. The close button and Escape close
// it; the action button reports `toggleRequested` and closes it. Main thread only.

#include <QDialog>

#include "Corvane/UI/Performance/PerformancePresenter.h"
#include "Corvane/UI/Performance/PerformanceWidgets.h"

class QAbstractButton;
class QLabel;

namespace corvane::ui {

class StartupItemDetailView : public QDialog {
    Q_OBJECT
public:
    // `offersToggle`: the screen supplies the action (items of the user's own account).
    StartupItemDetailView(const StartupItem& item, bool offersToggle, const LaunchItemIcons::Provider& iconProvider = {},
                          QWidget* parent = nullptr);

    const StartupItem& item() const { return item_; }
    const StartupItemDetail& detail() const { return detail_; }
    QAbstractButton* closeButton() const { return close_; }
    // Null when the sheet offers no action.
    QAbstractButton* toggleButton() const { return toggle_; }
    LaunchItemIconView* icon() const { return icon_; }

signals:
    // The action button: the sheet closes first, then this is reported once.
    void toggleRequested(const StartupItem& item);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StartupItem item_;
    StartupItemDetail detail_;
    LaunchItemIconView* icon_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* toggle_ = nullptr;
};

}  // namespace corvane::ui
