#pragma once
// The overview screen (`OverviewView`), the section the main window opens on: the startup
// volume's free space around the animated brand core, four one-line signals of the model's
// current state, the permissions card, and the one button that runs the overview analysis.
//
// The screen keeps no state of its own: it redraws from the model (once per loop turn however
// many changes arrive), so the signals fill in while the analysis publishes its stages. The
// brand core animates at up to 30 frames a second while the screen is shown, and stands still at
// phase 0.18 with reduced motion. Main thread only.

#include <array>
#include <functional>

#include <QWidget>

#include "Corvane/UI/Kit/RefreshCoalescer.h"
#include "Corvane/UI/Overview/OverviewPresenter.h"
#include "Corvane/UI/Permissions/PermissionsCard.h"

class QLabel;
class QScrollArea;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class CorvaneCoreView;
class NumericTextLabel;
class PhaseClock;
class PrimaryButton;
class SectionAmbientBackdrop;
class SymbolView;

// One signal: the symbol in its tint, the title, and the value at the trailing edge, with a
// faint line along the bottom when it is not the last.
class OverviewSignalRow : public QWidget {
    Q_OBJECT
public:
    explicit OverviewSignalRow(QWidget* parent = nullptr);
    void setSignal(const OverviewSignal& signal);
    QString titleText() const;
    QString valueText() const;
    bool showsDivider() const { return signal_.showsDivider; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OverviewSignal signal_;
    SymbolView* symbol_;
    QLabel* title_;
    NumericTextLabel* value_;
};

// The brand core with the free space beneath it, one element for accessibility.
class OverviewCore : public QWidget {
    Q_OBJECT
public:
    explicit OverviewCore(QWidget* parent = nullptr);
    void setText(const OverviewCoreText& text);

    CorvaneCoreView* coreView() const { return core_; }
    PhaseClock* clock() const { return clock_; }
    QString availableText() const;
    QString volumeText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    CorvaneCoreView* core_;
    PhaseClock* clock_;
    NumericTextLabel* available_;
    QLabel* suffix_;
    QLabel* volume_;
};

class OverviewView : public QWidget {
    Q_OBJECT
public:
    // The brand core's frames: 20 a second. Its sway moves it less than a fifth of a point a
    // frame at that rate, and every frame is a repaint of its square the screen stays open for.
    static constexpr int kCoreFrameInterval = 50;
    struct Environment {
        // The Full Disk Access check of the permissions card (off the main thread); empty: the
        // card's own default.
        OverviewPermissions::Detector detectFullDiskAccess;
    };

    static QWidget* create(AppModel& model, QWidget* parent);

    explicit OverviewView(AppModel& model, QWidget* parent = nullptr);
    OverviewView(AppModel& model, Environment environment, QWidget* parent = nullptr);

    OverviewPermissions* permissionsCard() const { return permissions_; }
    OverviewCore* core() const { return core_; }
    PrimaryButton* analysisButton() const { return button_; }
    const std::array<OverviewSignalRow*, 4>& signalRows() const { return rows_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // Draws the model's current state now (otherwise it is drawn once per loop turn).
    void refreshNow();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppModel& model_;
    SectionAmbientBackdrop* backdrop_;
    RefreshCoalescer refresh_{this};
    QScrollArea* scroll_;
    OverviewPermissions* permissions_;
    OverviewCore* core_;
    std::array<OverviewSignalRow*, 4> rows_{};
    PrimaryButton* button_;
};

}  // namespace corvane::ui
