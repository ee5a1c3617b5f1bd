/*
 * Shows the overview's permissions card: one row for full disk access and one for the privileged
 * helper, each with a tile, title, status pill, detail text and an optional button.
 * PermissionsCardPresenter turns a status, plus whether the matching settings pane can be opened,
 * into a Row of texts, tint and control. OverviewPermissions builds the widgets once, and
 * refresh() reapplies both rows whenever the model or helper changes. Each time the card is shown,
 * or the app becomes active while the card is visible, it asks the model to reread the helper
 * status and runs the disk-access detector on a worker thread after the first paint. A generation
 * counter drops results from checks that were superseded or that started before a hide.
 */
#include "Corvane/UI/Permissions/PermissionsCard.h"

#include <utility>

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/GlassPanel.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

using State = PrivilegedHelperController::State;
using Control = PermissionsCardPresenter::Control;

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString q(const std::string& text) { return QString::fromStdString(text); }

// These strings are passed through L10n::tr where they are used; the checking state reuses the
// granted text.
constexpr const char* kFullDiskAccessGranted = "Include le cartelle protette nell’analisi.";
constexpr const char* kFullDiskAccessMissing =
    "Serve per analizzare le cartelle protette. Aggiungi e attiva Corvane, poi riapri l’app.";
constexpr const char* kHelperPurpose = "Serve per leggere e pulire cache e log di sistema.";

// The symbol on a 28 x 28 tile of the tint at 10 %.
class PermissionTile : public QWidget {
public:
    explicit PermissionTile(QWidget* parent) : QWidget(parent) {
        // The widget ignores the mouse, so a click on the tile goes to the row beneath it.
        setFixedSize(28, 28);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(const QString& symbol, const QColor& tint) {
        symbol_ = symbol;
        tint_ = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Corner radius 7 on the 28 x 28 tile; the tint is drawn at 10 % opacity.
        painter.fillPath(painting::continuousRoundedRect(rect(), 7), CorvaneTheme::withOpacity(tint_, 0.1));
        const qreal glyph = Symbols::glyphSize(13);
        // The glyph is centred. For a glyph size g the origin is ((28 - g) / 2, (28 - g) / 2), so
        // it stays centred even for fractional sizes.
        Symbols::paint(painter, symbol_, QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph), tint_);
    }

private:
    QString symbol_;
    QColor tint_;
};

// The status pill: the label in the tint on a capsule of the tint at 9 %.
class PermissionPill : public QWidget {
public:
    // A fixed policy keeps the pill at its sizeHint width, so the title row's stretch takes the
    // spare space.
    explicit PermissionPill(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    void set(const QString& text, const QColor& tint) {
        text_ = text;
        tint_ = tint;
        setAccessibleName(text);
        // updateGeometry is needed because the hint's width follows the text; without it the
        // layout keeps the old width.
        updateGeometry();
        update();
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The text advance plus 7 on each side, and the height plus 4, both rounded up. For
        // example, an advance of 50.3 gives a width of ceil(64.3) = 65.
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 14)),
                static_cast<int>(std::ceil(metrics.height() + 4))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(painting::capsule(rect()), CorvaneTheme::withOpacity(tint_, 0.09));
        painter.setPen(tint_);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QColor tint_;
};

QColor qcolour(const RGBColor& colour) { return CorvaneTheme::color(colour); }

// A mint-outlined button. Colours are written as HexArgb so their alpha survives in the
// stylesheet; when disabled, the background is transparent and the border fainter.
QPushButton* settingsButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Fonts::system(11.5, Fonts::medium));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                                         " border-radius: 6px; padding: 4px 11px; }"
                                         "QPushButton:hover { background: %4; }"
                                         "QPushButton:pressed { background: %5; }"
                                         "QPushButton:disabled { color: %6; border-color: %7; background: transparent; }")
                              .arg(CorvaneTheme::mint().name(QColor::HexArgb),
                                   CorvaneTheme::mint(0.07).name(QColor::HexArgb),
                                   CorvaneTheme::mint(0.35).name(QColor::HexArgb),
                                   CorvaneTheme::mint(0.13).name(QColor::HexArgb),
                                   CorvaneTheme::mint(0.2).name(QColor::HexArgb),
                                   CorvaneTheme::mint(0.4).name(QColor::HexArgb),
                                   CorvaneTheme::mint(0.15).name(QColor::HexArgb)));
    return button;
}

// A one-pixel line starting `indent_` pixels from the left.
class Divider : public QWidget {
public:
    Divider(int indent, QWidget* parent) : QWidget(parent), indent_(indent) {
        setFixedHeight(1);
        // Given an empty accessible name so the divider adds nothing to what assistive tools read.
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(indent_, 0, width() - indent_, 1), CorvaneTheme::white(0.055));
    }

private:
    int indent_;
};

}  // namespace

// ---- PermissionsCardPresenter ----

std::string PermissionsCardPresenter::heading() { return L10n::tr("Permessi di Corvane"); }

namespace {

// A button whose pane this system lacks: disabled, and the reason in place of the way to grant.
void markUnavailable(PermissionsCardPresenter::Row& row, const SettingsPanes::Availability& pane) {
    // Does nothing for a row with no button, or when the pane can be opened. Otherwise the button
    // is disabled, and the reason replaces the detail so the row explains why.
    if (row.control == Control::none || pane.canOpen) return;
    row.controlAvailable = false;
    row.controlReason = L10n::tr(pane.reasonKey);
    row.detail = row.controlReason;
}

}  // namespace

// Only the denied and unknown states offer the button; checking shows the granted text in a muted
// tint.
PermissionsCardPresenter::Row PermissionsCardPresenter::fullDiskAccess(FullDiskAccessStatus status,
                                                                       const SettingsPanes::Availability& pane) {
    Row row;
    row.title = L10n::tr("Accesso completo al disco");
    row.symbol = "internaldrive";
    switch (status) {
        case FullDiskAccessStatus::checking:
            row.pill = L10n::tr("In verifica…");
            row.tint = corvane::CorvaneTheme::muted;
            row.detail = L10n::tr(kFullDiskAccessGranted);
            break;
        case FullDiskAccessStatus::granted:
            row.pill = L10n::tr("Concesso");
            row.tint = corvane::CorvaneTheme::mint;
            row.detail = L10n::tr(kFullDiskAccessGranted);
            break;
        case FullDiskAccessStatus::denied:
            row.pill = L10n::tr("Da concedere");
            row.tint = corvane::CorvaneTheme::amber;
            row.detail = L10n::tr(kFullDiskAccessMissing);
            row.control = Control::openFullDiskAccess;
            break;
        case FullDiskAccessStatus::unknown:
            row.pill = L10n::tr("Non verificabile");
            row.tint = corvane::CorvaneTheme::muted;
            row.detail = L10n::tr(kFullDiskAccessMissing);
            row.control = Control::openFullDiskAccess;
            break;
    }
    // The title is set before markUnavailable, so a disabled button still shows what it would
    // open.
    if (row.control == Control::openFullDiskAccess) row.controlTitle = L10n::tr("Apri Accesso completo al disco");
    markUnavailable(row, pane);
    return row;
}

// The status row for the helper, from its state and whether an update is due.
PermissionsCardPresenter::Row PermissionsCardPresenter::helper(State state, bool needsUpdate,
                                                               const SettingsPanes::Availability& pane) {
    Row row;
    row.title = L10n::tr("Helper amministrativo");
    row.symbol = "lock.shield";
    switch (state) {
        case State::unavailable:
            row.pill = L10n::tr("Non disponibile");
            row.tint = corvane::CorvaneTheme::muted;
            row.detail = L10n::tr("Disponibile nella versione firmata di Corvane.");
            break;
        case State::notKnown:
            row.pill = L10n::tr("Non letto");
            row.tint = corvane::CorvaneTheme::amber;
            row.detail = L10n::tr("Stato dell’helper non letto: il gestore dei servizi non ha risposto.");
            break;
        case State::notRegistered:
            row.pill = L10n::tr("Da attivare");
            row.tint = corvane::CorvaneTheme::amber;
            row.detail = L10n::tr(kHelperPurpose);
            break;
        case State::requiresApproval:
            row.pill = L10n::tr("Da approvare");
            row.tint = corvane::CorvaneTheme::amber;
            row.detail = L10n::tr("Consenti a Corvane di operare in background nelle Impostazioni di Sistema.");
            break;
        case State::enabled:
            row.pill = L10n::tr(needsUpdate ? "Da aggiornare" : "Attivo");
            row.tint = needsUpdate ? corvane::CorvaneTheme::amber : corvane::CorvaneTheme::mint;
            row.detail = L10n::tr(kHelperPurpose);
            break;
    }
    // Only the approval control depends on pane availability; the activate control is never
    // disabled by markUnavailable.
    if (state == State::requiresApproval) {
        row.control = Control::openLoginItems;
        row.controlTitle = L10n::tr("Apri Impostazioni di Sistema");
        markUnavailable(row, pane);
    } else if (state == State::notRegistered || state == State::notKnown || (state == State::enabled && needsUpdate)) {
        row.control = Control::activateHelper;
        row.controlTitle = L10n::tr(needsUpdate ? "Aggiorna helper" : "Attiva helper");
    }
    return row;
}

// ---- OverviewPermissions ----

struct OverviewPermissions::RowWidgets {
    PermissionTile* tile;
    QLabel* title;
    PermissionPill* pill;
    QLabel* detail;
    QPushButton* button;
    Control control = Control::none;
};

// Without an injected detector, the card falls back to FullDiskAccessStatus::detect.
OverviewPermissions::OverviewPermissions(AppModel& model, Detector detect, QWidget* parent)
    : QWidget(parent),
      model_(model),
      helper_(model.privilegedHelper()),
      detect_(detect ? std::move(detect) : Detector([] { return FullDiskAccessStatus::detect(); })) {
    setObjectName(QStringLiteral("permissionsCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GlassPanel(0, this);
    outer->addWidget(panel);
    QVBoxLayout* column = panel->contentLayout();
    column->setSpacing(0);

    auto* heading = makeLabel(q(PermissionsCardPresenter::heading()), Fonts::system(15, Fonts::semibold),
                              CorvaneTheme::text(), panel);
    heading->setContentsMargins(16, 11, 16, 11);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(heading);
    column->addWidget(new Divider(0, panel));

    // Each RowWidgets is owned by its unique_ptr member, while the Qt widgets are parented to the
    // panel.
    const auto makeRow = [&](std::unique_ptr<RowWidgets>& widgets, const char* name) {
        widgets = std::make_unique<RowWidgets>();
        auto* row = new QWidget(panel);
        row->setObjectName(QString::fromLatin1(name));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 9, 16, 9);
        layout->setSpacing(12);
        widgets->tile = new PermissionTile(row);
        layout->addWidget(widgets->tile, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        widgets->title = makeLabel(QString(), Fonts::system(12.5, Fonts::semibold), CorvaneTheme::text(), row);
        titleRow->addWidget(widgets->title);
        widgets->pill = new PermissionPill(row);
        widgets->pill->setFont(Fonts::system(10.5, Fonts::medium));
        titleRow->addWidget(widgets->pill, 0, Qt::AlignVCenter);
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        widgets->detail = makeLabel(QString(), Fonts::system(11.5), CorvaneTheme::muted(), row, true);
        texts->addWidget(widgets->detail);
        layout->addLayout(texts, 1);
        widgets->button = settingsButton(row);
        layout->addWidget(widgets->button, 0, Qt::AlignVCenter);
        RowWidgets* raw = widgets.get();
        // The control is read at click time, so a click runs whatever the latest refresh assigned.
        connect(widgets->button, &QPushButton::clicked, this, [this, raw] { runControl(raw->control); });
        column->addWidget(row);
    };
    makeRow(fullDiskAccessWidgets_, "fullDiskAccessRow");
    // Indent 56 = row margin 16 + tile 28 + spacing 12, so the line starts under the text column.
    column->addWidget(new Divider(56, panel));
    makeRow(helperWidgets_, "helperRow");

    connect(&model_, &AppModel::changed, this, &OverviewPermissions::refresh);
    connect(&model_, &AppModel::privilegedHelperChanged, this, &OverviewPermissions::refresh);
    // The cast yields null when the application is not a QGuiApplication; the card then gets no
    // activation hook.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) applicationBecameActive();
        });
    }
    refresh();
}

// Defined here, where RowWidgets is complete, because the unique_ptr members need its full type to
// be deleted.
OverviewPermissions::~OverviewPermissions() = default;

void OverviewPermissions::setOpenFullDiskAccessSettings(std::function<void()> open) {
    openFullDiskAccess_ = std::move(open);
    refresh();  // the button's availability follows the way it opens
}

void OverviewPermissions::setOpenLoginItemsSettings(std::function<void()> open) {
    openLoginItems_ = std::move(open);
    refresh();
}

QPushButton* OverviewPermissions::fullDiskAccessButton() const { return fullDiskAccessWidgets_->button; }
QPushButton* OverviewPermissions::helperButton() const { return helperWidgets_->button; }

void OverviewPermissions::refresh() {
    // An injected opener counts as always able to open, so the model's availability is consulted
    // only without one.
    const SettingsPanes::Availability opens{true, {}};
    fullDiskAccessRow_ = PermissionsCardPresenter::fullDiskAccess(
        fullDiskAccess_, openFullDiskAccess_ ? opens : model_.fullDiskAccessSettingsAvailability());
    helperRow_ = PermissionsCardPresenter::helper(helper_->state(), helper_->needsUpdate(),
                                                  openLoginItems_ ? opens : model_.loginItemsSettingsAvailability());
    // The presenter decides from whether the model is working and whether the helper is changing.
    const bool enabled = PermissionsCardPresenter::controlsEnabled(model_.isWorking(), helper_->isChanging());
    const auto apply = [enabled](RowWidgets& widgets, const PermissionsCardPresenter::Row& row) {
        const QColor tint = qcolour(row.tint);
        widgets.tile->set(q(row.symbol), tint);
        widgets.title->setText(q(row.title));
        widgets.pill->set(q(row.pill), tint);
        widgets.detail->setText(q(row.detail));
        widgets.control = row.control;
        widgets.button->setVisible(row.control != Control::none);
        widgets.button->setText(actionText(q(row.controlTitle)));
        // A button is enabled only if controls are globally enabled and its own pane can be
        // opened.
        widgets.button->setEnabled(enabled && row.controlAvailable);
        // Shows the unavailability reason as a tooltip; the reason is empty when the button works.
        setPlainToolTip(widgets.button, q(row.controlReason));
    };
    apply(*fullDiskAccessWidgets_, fullDiskAccessRow_);
    apply(*helperWidgets_, helperRow_);
}

void OverviewPermissions::applicationBecameActive() {
    // Each activation is counted, but a check runs only while the card is visible.
    ++refreshCount_;
    if (isVisible()) startCheck();
}

bool OverviewPermissions::event(QEvent* event) {
    // The base handles the event first, so the paint is done before the owed detection is
    // scheduled. std::exchange sets the flag and returns its old value, so only the first paint
    // since the show qualifies.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && !std::exchange(paintedSinceShown_, true) && detectionOwed_ != 0) {
        // Once this frame is done.
        const int generation = std::exchange(detectionOwed_, 0);
        // A zero-delay timer starts the detection after the current frame has finished.
        QTimer::singleShot(0, this, [this, generation] { startDetection(generation); });
    }
    return handled;
}

void OverviewPermissions::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Cleared so that detection waits for the next paint.
    paintedSinceShown_ = false;
    startCheck();  // each time the card comes on screen
}

void OverviewPermissions::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ++generation_;  // the card left the screen: a running check's result is dropped
    // A detection owed for a paint that has not happened yet is cancelled along with the rest.
    detectionOwed_ = 0;
}

void OverviewPermissions::startCheck() {
    // A new generation invalidates any check still running; its result is dropped when it arrives.
    const int generation = ++generation_;
    // Off the main thread (a child process): the card comes on screen with the window's first
    // frame. The model announces the state when it changes; the cleanup screen's helper panel
    // reads it again, on the spot, where the helper's rows are shown.
    model_.readPrivilegedHelperStatusInBackground();
    // If the card has already painted, detection starts now. Otherwise the generation is stored
    // and event() starts it after the first paint.
    if (paintedSinceShown_) {
        startDetection(generation);
    } else {
        detectionOwed_ = generation;
    }
}

void OverviewPermissions::startDetection(int generation) {
    if (generation != generation_) return;  // superseded or off screen meanwhile
    ++checksStarted_;
    // The watcher is parented to the card and deletes itself once it has finished.
    auto* watcher = new QFutureWatcher<FullDiskAccessStatus>(this);
    // The guard makes the finish handler do nothing if the card is gone.
    QPointer<OverviewPermissions> self(this);
    connect(watcher, &QFutureWatcher<FullDiskAccessStatus>::finished, this, [self, watcher, generation] {
        watcher->deleteLater();
        if (!self || generation != self->generation_) return;  // superseded or off screen
        self->fullDiskAccess_ = watcher->result();
        self->refresh();
    });
    // The detector is copied into the worker's lambda, so the worker thread never reads the
    // member.
    Detector detect = detect_;
    watcher->setFuture(QtConcurrent::run([detect] { return detect(); }));
}

void OverviewPermissions::runControl(Control control) {
    switch (control) {
        case Control::none: return;
        case Control::openFullDiskAccess:
            if (openFullDiskAccess_) {
                openFullDiskAccess_();
            } else {
                model_.openFullDiskAccessSettings();
            }
            return;
        case Control::openLoginItems:
            if (openLoginItems_) {
                openLoginItems_();
            } else {
                model_.openLoginItemsSettings();
            }
            return;
        case Control::activateHelper: break;
    }
    // The flag stays set while the dialog is up; the dismissal callback clears it only if the card
    // still exists.
    confirmHelperActivation_ = true;
    QPointer<OverviewPermissions> self(this);
    // The model pointer is captured for the confirm callback, which enables the helper through the
    // model.
    AppModel* model = &model_;
    PrivilegedHelperActivationDialog::present(
        this, helper_->needsUpdate(), [model] { model->enablePrivilegedHelper(); },
        [self] {
            if (self) self->confirmHelperActivation_ = false;
        });
}

}  // namespace corvane::ui
