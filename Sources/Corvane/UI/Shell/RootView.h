#pragma once
// The main window's content. Layers, bottom to top: the motion backdrop tinted by the section's
// accent; the workspace (sidebar | section screen, with the status banner under the screen, taking
// its height from the screen while it is up, and the maker signature in the bottom-right corner);
// and, exactly while the model works, the scan overlay, which fades in and out and is made anew
// for every operation. The status message goes away by itself after a while (longer when it needs
// attention) and at the user's next click or key press in the window outside the banner; while a
// mouse button is held, or the pointer rests over the screen's column, the screen keeps its
// height, so a click lands where it was pressed and the banner coming or going by itself moves
// nothing under the pointer (the screen takes its new height once the pointer has left). It also
// plays the opening and completion sounds when the working flag changes and the sound preference
// ("Corvane.scanSounds", default on) allows.
//
// RootView owns no model state: it reads the model's published properties through
// RootViewPresenter and writes only the banner's dismissal and the overlay's stop request.
// Main thread only; the model outlives the view.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include "Corvane/UI/Shell/RootViewPresenter.h"
#include "Corvane/UI/Shell/ScanOverlay.h"

namespace corvane {

class AppModel;
class UserDefaults;

namespace ui {

class MotionBackdrop;
class SectionSwitch;
class SidebarView;
class StatusBeacon;
class WorkspaceLayout;

class RootView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // Where the sound preference lives. Empty: UserDefaults::standard().
        std::shared_ptr<UserDefaults> defaults;
        // Plays a sound; empty: the shared CorvaneSoundPlayer.
        std::function<void(OperationSound)> playSound;
        // The overlay's clock; empty members: the system clocks.
        ScanOverlay::Clock clock;
        // The least a status message stays up by itself, and one that needs attention; a long
        // text stays as long as it takes to read (bannerLifetime in RootViewPresenter.h).
        std::chrono::milliseconds bannerLifetime{8'000};
        std::chrono::milliseconds attentionBannerLifetime{20'000};
    };

    explicit RootView(AppModel& model, QWidget* parent = nullptr);
    RootView(AppModel& model, Environment environment, QWidget* parent = nullptr);
    ~RootView() override;

    // The model state the view shows.
    RootState state() const;

    SidebarView* sidebar() const { return sidebar_; }
    SectionSwitch* sectionSwitch() const { return switch_; }
    // Null while the banner is hidden (it is kept while it fades out, then hidden).
    StatusBeacon* banner() const;
    bool isBannerShown() const { return bannerShown_; }
    // How long the banner shown stays up by itself from now; none while no banner is shown or
    // when it stays until it is closed.
    std::optional<std::chrono::milliseconds> bannerTimeLeft() const;
    // Null while the model is idle (also while a finished overlay fades out).
    ScanOverlay* overlay() const { return overlay_.data(); }
    MotionBackdrop* backdrop() const { return backdrop_; }

    bool scanSoundsEnabled() const;
    void setScanSoundsEnabled(bool enabled);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void sectionChanged();
    void workingChanged();
    void showOverlay();
    void hideOverlay();
    void restoreFocusAfterOverlay();
    void showBanner(const BannerPresentation& banner);
    void hideBanner();
    void layoutLayers();

    AppModel& model_;
    Environment environment_;
    MotionBackdrop* backdrop_;
    SidebarView* sidebar_;
    SectionSwitch* switch_;
    QWidget* column_;
    class BannerHost;
    BannerHost* bannerHost_;
    WorkspaceLayout* workspace_;
    QPointer<ScanOverlay> overlay_;
    QPointer<ScanOverlay> leaving_;  // the finished overlay while it fades out
    QPointer<QWidget> focusBeforeOverlay_;  // in the workspace, when the overlay came
    bool focusBeforeOverlayRinged_ = false;
    QPropertyAnimation accent_;
    bool wasWorking_;
    bool bannerShown_ = false;
    QTimer* bannerTimer_;
    std::optional<BannerPresentation> shownBanner_;
    QElapsedTimer bannerAge_;
};

}  // namespace ui
}  // namespace corvane
