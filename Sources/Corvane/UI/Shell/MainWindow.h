#pragma once
// The main window ("main"): RootView as its content, at least 1080 x 720 and 1240 x 790 by
// default, with the application's menu bar. Closing it ends the application (closed()), even
// while the information window is open. Main thread only.

#include <QMainWindow>

#include "Corvane/UI/Kit/BackingStoreWarmUp.h"

namespace corvane {

class AppModel;

namespace ui {

class RootView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* identifier = "main";

    MainWindow(AppModel& model, RootView* content, QWidget* parent = nullptr);

    RootView* rootView() const { return root_; }

    void setVisible(bool visible) override;

signals:
    // The window was closed by the user or the system.
    void closed();
    // The content appeared for the first time (once).
    void firstShown();
    // The first frame of the content was painted (once).
    void firstPainted();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RootView* root_;
    bool shown_ = false;
    bool painted_ = false;
    BackingStoreWarmUp storeWarmUp_;
};

}  // namespace ui
}  // namespace corvane
