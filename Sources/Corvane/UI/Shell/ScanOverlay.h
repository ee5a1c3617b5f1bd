#pragma once
// The scan overlay: covers the whole main window while the model works. It says what runs (kind
// line, headline, message), shows the progress meter, the elapsed seconds and a reassurance line,
// offers "Stop" for reading operations that can be stopped (also on Escape), and the sound
// toggle in its header. Texts come from ScanOverlayPresenter.
//
// Frames: while shown and motion is allowed, a timer advances the sweep and the mascot at most
// 30 times a second (at least 34 ms between two frames, however late one was drawn); under
// reduced motion there are no periodic redraws and the phase stands at 0.42. Only the mascot, the meter and, once a second, the elapsed text are
// repainted per frame; the painted background is cached. Main thread only.

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "Corvane/UI/Shell/RootViewPresenter.h"
#include "Corvane/UI/Shell/ScanOverlayPresenter.h"

class QLabel;

namespace corvane::ui {

class ParagraphLabel;
class SymbolView;

// The overlay's progress bar: a track with the moving sweep while no progress is known, or a bar
// of the clamped progress whose width follows changes with a short spring.
class ScanMeter : public QWidget {
    Q_OBJECT
public:
    explicit ScanMeter(QWidget* parent = nullptr);

    void setProgress(std::optional<double> progress);
    void setPhase(double phase);
    double phase() const { return phase_; }
    // The drawn bar fraction (animated towards the target); none while the sweep runs.
    std::optional<double> displayedFraction() const;
    std::optional<double> targetFraction() const { return target_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> target_;
    double shown_ = 0;
    double phase_ = 0;
    QVariantAnimation spring_;
};

// The section picture of the overlay, active: the section mascot in a 390-point square, drawn
// with room around it so that its breathing glow is never cut at the frame.
class ScanMascot : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 390;
    static constexpr int margin = 48;

    explicit ScanMascot(AppSection section, QWidget* parent = nullptr);

    void setSection(AppSection section);
    AppSection section() const { return section_; }
    void setPhase(double phase);
    double phase() const { return phase_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppSection section_;
    QImage image_;
    double phase_ = 0;
};

class ScanOverlay : public QWidget {
    Q_OBJECT
public:
    // Monotonic seconds for the elapsed time, and seconds since 2001-01-01 for the sweep's phase.
    struct Clock {
        std::function<double()> monotonic;
        std::function<double()> sinceReferenceDate;
        static Clock system();
    };

    ScanOverlay(OverlayInputs inputs, bool soundEnabled, QWidget* parent = nullptr, Clock clock = Clock::system());

    void setInputs(const OverlayInputs& inputs);
    const OverlayInputs& inputs() const { return inputs_; }
    void setSoundEnabled(bool enabled);
    bool soundEnabled() const { return soundEnabled_; }

    // What is shown now.
    const ScanOverlayPresentation& presentation() const { return presentation_; }
    QAbstractButton* stopButton() const { return stop_; }
    QAbstractButton* soundButton() const { return sound_; }
    ScanMeter* meter() const { return meter_; }
    ScanMascot* mascot() const { return mascot_; }
    // Animation frames drawn since the overlay was made.
    int frameCount() const { return frames_; }
    bool isAnimating() const { return timer_.isActive(); }

    static constexpr int frameInterval = 34;  // ms: at most 30 frames a second

signals:
    // The user asked to stop (button or Escape); emitted at most once per overlay.
    void stopRequested();
    // The user flipped the sound toggle; the new value.
    void soundToggled(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void present();
    void frame();
    void followMotion();
    void requestStop();
    double phaseNow() const;

    OverlayInputs inputs_;
    bool soundEnabled_;
    Clock clock_;
    double startedAt_;
    bool stopRequested_ = false;
    ScanOverlayPresentation presentation_;
    int frames_ = 0;
    QTimer timer_;
    QPixmap background_;

    ScanMascot* mascot_;
    QLabel* kind_;
    QLabel* headline_;
    ParagraphLabel* message_;
    ScanMeter* meter_;
    QLabel* progress_;
    QLabel* elapsed_;
    SymbolView* reassuranceSymbol_;
    QLabel* reassurance_;
    QAbstractButton* stop_;
    QAbstractButton* sound_;
    QWidget* stopRow_;
};

}  // namespace corvane::ui
