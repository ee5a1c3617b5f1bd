/*
 * Builds the full-window overlay shown while the model works and keeps it current. Its texts come
 * from ScanOverlayPresenter::present, which present() applies when the inputs change or a stop is
 * requested; the per-frame path, frame(), only advances the phase shared by ScanMascot and
 * ScanMeter and refreshes the elapsed seconds. A single-shot timer drives the frames, and
 * followMotion starts or stops it on show, hide and changes of the reduced-motion setting. The
 * button and Escape both go through requestStop, which latches stopRequested_. The painted
 * background lives in a pixmap cache dropped on resize or on a change of section.
 */
#include "Corvane/UI/Shell/ScanOverlay.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Corvane/UI/Kit/CorvaneMark.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Shell/CapsuleButton.h"
#include "Corvane/UI/Shell/ShellText.h"

namespace corvane::ui {

namespace {

constexpr qreal kReferenceEpoch = 978307200.0;  // 2001-01-01 00:00:00 UTC in Unix seconds
constexpr int kColumnWidth = 430;
constexpr int kTrackWidth = 410;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The Stop button's style: full text colour on the surface fill, taller and larger than the
// header's sound toggle.
CapsuleButton::Style stopStyle() {
    CapsuleButton::Style style;
    style.fontSize = 13;
    style.symbolSize = 11;
    style.spacing = 8;
    style.paddingH = 20;
    style.height = 38;
    style.textColor = CorvaneTheme::text();
    style.symbolColor = CorvaneTheme::text();
    style.fill = CorvaneTheme::surface();
    style.stroke = CorvaneTheme::white(0.15);
    return style;
}

// Off is shown by the muted text colour; the symbol always takes the text's colour.
CapsuleButton::Style soundStyle(bool on) {
    CapsuleButton::Style style;
    style.fontSize = 10.5;
    style.symbolSize = 10.5;
    style.spacing = 7;
    style.paddingH = 11;
    style.height = 30;
    style.textColor = on ? CorvaneTheme::text() : CorvaneTheme::muted();
    style.symbolColor = style.textColor;
    style.fill = CorvaneTheme::surface(0.72);
    style.stroke = CorvaneTheme::white(0.07);
    return style;
}

QString soundSymbol(bool on) { return on ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.slash.fill"); }
// The title goes through lookedUpText, so the label follows the current language.
QString soundTitle(bool on) { return lookedUpText(on ? "Suono attivo" : "Suono spento"); }

}  // namespace

// ---- ScanMeter ----

ScanMeter::ScanMeter(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(kTrackWidth, 5);
    spring_.setDuration(520);
    spring_.setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the interpolated fraction in shown_ and repaints; paintEvent
    // draws the bar's width from shown_ alone.
    connect(&spring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
}

void ScanMeter::setProgress(std::optional<double> progress) {
    std::optional<double> target;
    // The raw progress is mapped through barFraction before the comparison, so two inputs giving
    // the same fraction cause no restart.
    if (progress) target = ScanOverlayPresenter::barFraction(*progress);
    // Equal targets return early, none to none included, so a refresh with the same progress never
    // restarts the spring.
    if (target == target_) return;
    const bool hadBar = target_.has_value();
    target_ = target;
    // A running spring is stopped first, so a new target starts from the width drawn now.
    spring_.stop();
    if (!target_) {
        update();
        return;
    }
    // With no bar before, or while hidden, the width jumps straight to the target instead of
    // animating from an old shown_ or running unseen.
    if (!hadBar || !isVisible()) {
        shown_ = *target_;  // a bar that appears starts at its value
        update();
        return;
    }
    // The width follows a change with a short spring, also under reduced motion.
    spring_.setStartValue(shown_);
    spring_.setEndValue(*target_);
    spring_.start();
}

void ScanMeter::setPhase(double phase) {
    if (phase == phase_) return;
    phase_ = phase;
    // The phase only moves the sweep, which is drawn only while no progress is known; with a bar
    // the phase is stored without a repaint.
    if (!target_) update();
}

// Returns shown_, not target_, so during the spring it lies between the old and the new fraction.
std::optional<double> ScanMeter::displayedFraction() const {
    if (!target_) return std::nullopt;
    return shown_;
}

void ScanMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const QPainterPath clip = painting::capsule(track);
    // Clipping to the track's capsule keeps the bar and the sweep inside the track's rounded ends.
    painter.setClipPath(clip);
    painter.fillPath(clip, CorvaneTheme::white(0.08));
    if (target_) {
        // E.g. shown_ 0.5 on the 410-point track draws a 205-point bar.
        const QRectF bar(0, 0, track.width() * shown_, track.height());
        QLinearGradient fill(bar.topLeft(), bar.topRight());
        fill.setColorAt(0, CorvaneTheme::ice());
        fill.setColorAt(1, CorvaneTheme::mint());
        painter.fillPath(painting::capsule(bar), fill);
    } else {
        // The sweep's x comes from the same phase the mascot gets in frame(), so the two move in
        // step.
        const qreal x = ScanOverlayPresenter::sweepOffset(phase_, track.width());
        const QRectF sweep(x, 0, ScanOverlayPresenter::sweepWidth, track.height());
        QLinearGradient fill(sweep.topLeft(), sweep.topRight());
        fill.setStops(painting::evenStops({painting::clear(), CorvaneTheme::ice(), CorvaneTheme::amber(0.8), painting::clear()}));
        painter.fillPath(painting::capsule(sweep), fill);
    }
}

// ---- ScanMascot ----

ScanMascot::ScanMascot(AppSection section, QWidget* parent)
    : QWidget(parent), section_(section), image_(CorvaneBrandAssets::section(section)) {
    // The picture ignores the mouse, so clicks on it pass to the overlay beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // With side 390 and margin 48 the widget is 486 points square: 48 points of room for the glow
    // on every side.
    setFixedSize(side + 2 * margin, side + 2 * margin);
}

void ScanMascot::setSection(AppSection section) {
    if (section == section_) return;
    section_ = section;
    // The image is looked up again only when the section really changes.
    image_ = CorvaneBrandAssets::section(section);
    update();
}

void ScanMascot::setPhase(double phase) {
    if (phase == phase_) return;
    phase_ = phase;
    update();
}

void ScanMascot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square(margin, margin, side, side);
    // The reduced-motion flag is read on every paint, so a change of the setting shows at the next
    // repaint.
    CorvaneSectionMascotView::paint(painter, square, section_, image_,
                                    mascotFrame(true, phase_, MotionSettings::instance().reduceMotion()));
}

// ---- ScanOverlay ----

ScanOverlay::Clock ScanOverlay::Clock::system() {
    Clock clock;
    // steady_clock never goes back, so the elapsed seconds stay right when the wall clock is
    // changed.
    clock.monotonic = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // The phase is taken from the wall clock counted from the reference epoch, so any two overlays
    // show the same phase at the same moment.
    clock.sinceReferenceDate = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
               kReferenceEpoch;
    };
    return clock;
}

// startedAt_ is read from clock_ in the initializer list; this works because clock_ is declared
// before startedAt_ in the class.
ScanOverlay::ScanOverlay(OverlayInputs inputs, bool soundEnabled, QWidget* parent, Clock clock)
    : QWidget(parent), inputs_(std::move(inputs)), soundEnabled_(soundEnabled), clock_(std::move(clock)),
      startedAt_(clock_.monotonic()) {
    setObjectName(QStringLiteral("scan-overlay"));
    // paintEvent covers every pixel from the cached background, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    // One shot, armed again after each frame: a periodic timer keeps the beat it started on, so
    // after a tick the loop delivered late (a loaded machine) the next one comes sooner than a
    // frame's interval. Armed after the frame, no two frames are ever closer than the interval.
    timer_.setInterval(frameInterval);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ScanOverlay::frame);
    // Changes of the reduced-motion setting reach followMotion for as long as the overlay lives;
    // the connection ends with it.
    connect(&MotionSettings::instance(), &MotionSettings::reduceMotionChanged, this, &ScanOverlay::followMotion);

    // Header: the brand on the left, the sound toggle on the right (placed in resizeEvent).
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("scan-overlay-header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(34, 24, 34, 0);
    headerRow->setSpacing(10);
    headerRow->addWidget(new CorvaneMark(34, header), 0, Qt::AlignVCenter);
    headerRow->addWidget(makeLabel(lookedUpText("Corvane"), Fonts::system(15, Fonts::bold), CorvaneTheme::text(), header), 0,
                         Qt::AlignVCenter);
    headerRow->addStretch(1);
    sound_ = new CapsuleButton(soundSymbol(soundEnabled_), soundTitle(soundEnabled_), soundStyle(soundEnabled_), header);
    sound_->setObjectName(QStringLiteral("scan-sound"));
    // The toggle restyles itself first, then reports the new value through soundToggled.
    connect(sound_, &QAbstractButton::clicked, this, [this] {
        setSoundEnabled(!soundEnabled_);
        emit soundToggled(soundEnabled_);
    });
    headerRow->addWidget(sound_, 0, Qt::AlignVCenter);

    // Content: the section picture beside the text column, centred and moved 12 points down.
    mascot_ = new ScanMascot(inputs_.section, this);

    auto* column = new QWidget(this);
    column->setFixedWidth(kColumnWidth);
    auto* text = new QVBoxLayout(column);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(0);
    // The kind line takes the section's accent; setInputs recolours it through the palette when
    // the section changes.
    kind_ = makeLabel(QString(), Fonts::system(12, Fonts::medium), CorvaneTheme::accent(inputs_.section), column);
    kind_->setWordWrap(true);
    text->addWidget(kind_);
    text->addSpacing(10);
    headline_ = makeLabel(QString(), Fonts::system(40, Fonts::semibold, -1.25), CorvaneTheme::text(), column);
    // A headline wider than the column ("Completo l’operazione" in a wide face) goes on to a
    // second line instead of being cut at the column's edge.
    headline_->setWordWrap(true);
    text->addWidget(headline_);
    text->addSpacing(9);
    message_ = new ParagraphLabel(Fonts::system(14, Fonts::medium), CorvaneTheme::muted(), 3, 3, column);
    message_->setMaximumWidth(420);
    text->addWidget(message_);
    text->addSpacing(30);
    meter_ = new ScanMeter(column);
    text->addWidget(meter_);
    text->addSpacing(9);
    auto* progressRow = new QHBoxLayout;
    // The right margin of 20 (430 − 410) ends the right-aligned elapsed text at the meter's right
    // edge.
    progressRow->setContentsMargins(0, 0, kColumnWidth - kTrackWidth, 0);
    // Monospaced digits keep the counting seconds from changing width.
    const QFont small = Fonts::system(11, Fonts::semibold, 0, Fonts::Design::monospacedDigits);
    progress_ = makeLabel(QString(), small, CorvaneTheme::muted(0.88), column);
    elapsed_ = makeLabel(QString(), small, CorvaneTheme::muted(0.88), column);
    elapsed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progressRow->addWidget(progress_);
    progressRow->addStretch(1);
    progressRow->addWidget(elapsed_);
    text->addLayout(progressRow);
    text->addSpacing(24);
    auto* divider = new QWidget(column);
    divider->setFixedSize(kTrackWidth, 1);
    // The divider has no paint code: it is filled with its palette's Window colour, set just
    // below.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, CorvaneTheme::white(0.075));
    divider->setPalette(dividerPalette);
    text->addWidget(divider);
    text->addSpacing(14);
    auto* reassuranceRow = new QHBoxLayout;
    reassuranceRow->setSpacing(8);
    reassuranceSymbol_ = new SymbolView(QStringLiteral("lock"), 10, CorvaneTheme::ice(), column);
    reassurance_ = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), column);
    reassurance_->setWordWrap(true);
    reassuranceRow->addWidget(reassuranceSymbol_, 0, Qt::AlignVCenter);
    reassuranceRow->addWidget(reassurance_, 1, Qt::AlignVCenter);
    text->addLayout(reassuranceRow);
    // The stop button sits in its own row, so hiding the row also removes its 24-point gap above.
    stopRow_ = new QWidget(column);
    auto* stopLayout = new QVBoxLayout(stopRow_);
    stopLayout->setContentsMargins(0, 24, 0, 0);
    stop_ = new CapsuleButton(QStringLiteral("stop.fill"), lookedUpText("Stop"), stopStyle(), stopRow_);
    stop_->setObjectName(QStringLiteral("stop-scan"));
    stop_->setAccessibleName(lookedUpText("Interrompi scansione"));
    setPlainToolTip(stop_, lookedUpText("Interrompi scansione"));
    connect(stop_, &QAbstractButton::clicked, this, &ScanOverlay::requestStop);
    stopLayout->addWidget(stop_, 0, Qt::AlignLeft);
    text->addWidget(stopRow_);

    auto* contentRow = new QHBoxLayout;
    // E.g. 54 − 48 = 6 points of spacing plus the mascot's 48-point margin make the 54-point
    // visible gap.
    contentRow->setSpacing(54 - ScanMascot::margin);  // the mascot's margin is part of the gap
    contentRow->addStretch(1);
    contentRow->addWidget(mascot_, 0, Qt::AlignVCenter);
    contentRow->addWidget(column, 0, Qt::AlignVCenter);
    contentRow->addSpacing(ScanMascot::margin);  // balances the mascot's margin: the visible row is centred
    contentRow->addStretch(1);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addStretch(1);
    root->addSpacing(24);  // half of it moves the centred row 12 points down
    root->addLayout(contentRow);
    root->addStretch(1);
    // The header is not in the root layout; raised above the content, it gets its geometry in
    // resizeEvent.
    header->raise();

    // Escape stops, like the button, anywhere in the window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window context: Escape acts wherever the focus is in the window, not only inside the
    // overlay.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        // Escape does nothing while the stop row is hidden or the button is disabled, the same
        // checks the button itself is under.
        if (stop_->isVisibleTo(this) && stop_->isEnabled()) requestStop();
    });

    // The phase is set before any frame, so a new overlay already shows the current position;
    // present() then fills every text.
    mascot_->setPhase(phaseNow());
    meter_->setPhase(phaseNow());
    present();
}

double ScanOverlay::phaseNow() const {
    return ScanOverlayPresenter::phase(clock_.sinceReferenceDate(), MotionSettings::instance().reduceMotion());
}

void ScanOverlay::setInputs(const OverlayInputs& inputs) {
    // Equal inputs return early, so an unchanged model refresh neither sets texts again nor drops
    // the cached background.
    if (inputs == inputs_) return;
    const bool newSection = inputs.section != inputs_.section;
    inputs_ = inputs;
    if (newSection) {
        mascot_->setSection(inputs_.section);
        QPalette palette = kind_->palette();
        palette.setColor(QPalette::WindowText, CorvaneTheme::accent(inputs_.section));
        kind_->setPalette(palette);
        // The cached background carries the section's accent, so a new section drops it for
        // paintEvent to rebuild.
        background_ = QPixmap();
        update();
    }
    present();
}

void ScanOverlay::setSoundEnabled(bool enabled) {
    soundEnabled_ = enabled;
    // The cast relies on sound_ being made as a CapsuleButton in the constructor.
    auto* button = static_cast<CapsuleButton*>(sound_);
    button->setStyle(soundStyle(enabled));
    button->setSymbol(soundSymbol(enabled));
    button->setTitle(soundTitle(enabled));
    button->setAccessibleName(soundTitle(enabled));
}

void ScanOverlay::present() {
    // stopRequested_ goes to the presenter, so the presentation reflects a stop already asked for.
    presentation_ = ScanOverlayPresenter::present(inputs_, clock_.monotonic(), startedAt_, L10n::language(), stopRequested_);
    const ScanOverlayPresentation& p = presentation_;
    kind_->setText(qs(p.kindLine));
    headline_->setText(qs(p.headline));
    message_->setText(qs(p.message));
    // The meter gets the raw progress and applies barFraction itself.
    meter_->setProgress(inputs_.progress);
    progress_->setText(qs(p.progressText));
    elapsed_->setText(qs(p.elapsedText));
    reassuranceSymbol_->setSymbol(qs(p.reassuranceSymbol));
    reassurance_->setText(qs(p.reassuranceText));
    stopRow_->setVisible(p.showsStop);
    static_cast<CapsuleButton*>(stop_)->setTitle(qs(p.stopTitle));
    stop_->setEnabled(p.stopEnabled);
    setAccessibleName(qs(p.accessibilityLabel));
}

void ScanOverlay::frame() {
    const double now = clock_.monotonic();
    timer_.start();  // after the reading: the next frame comes a whole interval after this one
    ++frames_;
    const double phase = phaseNow();
    mascot_->setPhase(phase);
    meter_->setPhase(phase);
    const std::int64_t seconds = ScanOverlayPresenter::elapsedSeconds(now, startedAt_);
    // The elapsed label is set only when the whole-second count changes, about every 29 frames at
    // 34 ms, not on every frame.
    if (seconds != presentation_.elapsedSeconds) {
        presentation_.elapsedSeconds = seconds;
        presentation_.elapsedText = L10n::format("{0} s", seconds);
        elapsed_->setText(qs(presentation_.elapsedText));
    }
}

void ScanOverlay::followMotion() {
    const bool reduce = MotionSettings::instance().reduceMotion();
    // Hidden or under reduced motion no frames run; the phase is set once from the current time so
    // the still picture is up to date.
    if (reduce || !isVisible()) {
        timer_.stop();
        mascot_->setPhase(phaseNow());
        meter_->setPhase(phaseNow());
    } else if (!timer_.isActive()) {
        timer_.start();
    }
}

void ScanOverlay::requestStop() {
    // A second request, or one while stop is disabled, returns here; this latch keeps
    // stopRequested to one emission per overlay.
    if (stopRequested_ || !presentation_.stopEnabled) return;
    stopRequested_ = true;
    present();  // "Interruzione…", disabled
    // The overlay shows its stopping state before the signal goes out, so the slots see it already
    // updated.
    emit stopRequested();
}

void ScanOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing resumes the frames through followMotion, which also honours reduced motion.
    followMotion();
}

void ScanOverlay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden overlay draws nothing, so its timer stops; showEvent starts it again.
    timer_.stop();
}

void ScanOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new size needs a new background; the cache is dropped here and paintEvent rebuilds it.
    background_ = QPixmap();
    // No member keeps the header, so it is found by its object name; it spans the full width at
    // its preferred height.
    if (QWidget* header = findChild<QWidget*>(QStringLiteral("scan-overlay-header"), Qt::FindDirectChildrenOnly)) {
        header->setGeometry(0, 0, width(), header->sizeHint().height());
    }
}

void ScanOverlay::paintEvent(QPaintEvent* event) {
    // The background is the same for every frame: painted once per size, then copied.
    const qreal ratio = devicePixelRatioF();
    // The cache is sized in device pixels: e.g. 800×600 at ratio 2 gives a 1600×1200 pixmap; a
    // change of ratio between screens also rebuilds it.
    if (background_.isNull() || background_.size() != size() * ratio) {
        background_ = QPixmap(size() * ratio);
        background_.setDevicePixelRatio(ratio);
        QPainter cache(&background_);
        cache.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        cache.fillRect(bounds, CorvaneTheme::ink());
        QLinearGradient wash(bounds.topLeft(), bounds.bottomRight());
        wash.setStops(painting::evenStops({CorvaneTheme::deep(0.82), painting::clear(), CorvaneTheme::black(0.26)}));
        cache.fillRect(bounds, wash);
        // The accent's radial glow is centred 36% across and 48% down the overlay.
        const QPointF centre(bounds.width() * 0.36, bounds.height() * 0.48);
        cache.fillRect(bounds, painting::radialGradient(centre, 30, 480,
                                                        painting::evenStops({CorvaneTheme::accent(inputs_.section, 0.15),
                                                                             CorvaneTheme::deep(0.12), painting::clear()})));
    }
    QPainter painter(this);
    // Only the exposed rectangles are copied, each source rectangle scaled to device pixels, so
    // small repaints copy small areas.
    for (const QRect& area : event->region()) {
        painter.drawPixmap(area, background_, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    }
}

}  // namespace corvane::ui
