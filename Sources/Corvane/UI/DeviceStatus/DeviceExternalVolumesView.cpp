/*
 * Shows the external volumes section: a heading, a label naming the last ejected volume, a notice
 * when no volume is listed or the list could not be read, and one entry per volume. With actions
 * allowed, each entry is a DeviceExternalVolumeRow that inspects which processes use the volume,
 * ejects it and quits those processes; otherwise each entry is a plain DetailNotice. Rows reach
 * the model only through VolumeOperations, a set of functions returning awaitable tasks that
 * callers may replace. A row runs one operation at a time, guarded by operation_. Its coroutines
 * check a QPointer after every await, because the section may delete the row while a step is
 * pending.
 */
#include "Corvane/UI/DeviceStatus/DeviceExternalVolumesView.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DetailBlocks.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"
#include "Corvane/UI/DeviceStatus/Blocks/ProcessUsageList.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"

namespace corvane::ui {

namespace {

// Builds the notice for one volume: its name, a translated description and the mint accent.
NoticeContent volumeNotice(const DeviceExternalVolume& volume) {
    return {"externaldrive.fill", volume.name, L10n::tr("Unità di archiviazione collegata"), corvane::CorvaneTheme::mint};
}

// A failed step: the volume access's own refusal (nothing was ejected) is refused; any other
// error failed.
StatusMessage errorStatus(std::exception_ptr exception) {
    // The error is captured from the exception pointer and described in the current language.
    const auto error = Error::capture(std::move(exception));
    const bool refusal = dynamic_cast<const DeviceVolumeAccess::Failure*>(error.get()) != nullptr;
    return {AppErrorText::message(*error, L10n::language()), refusal ? StatusOutcome::refused : StatusOutcome::failed};
}

// Every volume action shares this look: a mint capsule with 11 pt side padding and a minimum
// content height of 28.
PlainButton* volumeButton(const char* title, const char* symbol, QWidget* parent) {
    auto* button = new PlainButton(deviceText::tr(title), QString::fromLatin1(symbol), Fonts::system(11.5, Fonts::semibold),
                                   CorvaneTheme::mint(), parent);
    button->setPadding(QMargins(11, 0, 11, 0));
    button->setMinimumContentHeight(28);
    button->setFill(PlainButton::Fill::capsule, CorvaneTheme::mint(0.08));
    return button;
}

}  // namespace

// The three volume operations capture the shared access by value, so it stays alive for as long as
// any task still holds it. quit and refreshDeviceStatus capture a plain pointer to the model,
// which must therefore outlive them.
VolumeOperations VolumeOperations::of(AppModel& model) {
    VolumeOperations operations;
    const std::shared_ptr<DeviceVolumeAccess> access = model.volumeAccess();
    operations.prepareEject = [access](DeviceExternalVolume volume) {
        // The volume is copied into the task, so later changes to the caller's value do not affect
        // it.
        return blockingTask([access, volume] { return access->prepareEject(volume); });
    };
    operations.eject = [access](DeviceVolumeAccess::EjectPlan plan) {
        return blockingTask([access, plan] { return access->eject(plan); });
    };
    operations.inspect = [access](std::vector<DeviceVolumeMount> mounts) {
        return blockingTask([access, mounts] { return access->inspect(mounts); });
    };
    // A quit goes straight to the model, and its awaited result is an optional ProcessQuitNote.
    operations.quit = [target = &model](DeviceProcessUsage process, bool force) {
        return target->performProcessQuit(std::move(process), force);
    };
    operations.refreshDeviceStatus = [target = &model] { target->refreshDeviceStatus(); };
    return operations;
}

// ---- Row ----

DeviceExternalVolumeRow::DeviceExternalVolumeRow(AppModel& model, const DeviceExternalVolume& volume,
                                                 VolumeOperations operations, std::function<void()> onEjected,
                                                 QWidget* parent)
    : QWidget(parent), model_(model), volume_(volume), operations_(std::move(operations)), onEjected_(std::move(onEjected)) {
    // The two buttons sit in their own widget that is handed to the notice, so they appear inside
    // it.
    setObjectName(QStringLiteral("externalVolumeRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    notice_ = new DetailNotice(this);
    auto* actions = new QWidget();
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    inspectButton_ = volumeButton("Verifica utilizzo", "magnifyingglass", actions);
    ejectButton_ = volumeButton("Espelli", "eject", actions);
    buttons->addWidget(inspectButton_);
    buttons->addWidget(ejectButton_);
    connect(inspectButton_, &QAbstractButton::clicked, this, [this] { inspect(); });
    // An eject started from the button has no plan yet, so ejectTask prepares one first.
    connect(ejectButton_, &QAbstractButton::clicked, this, [this] { eject(std::nullopt); });
    notice_->setActions(actions);
    column->addWidget(notice_);
    status_ = makeLabel(QString(), Fonts::system(11.5), CorvaneTheme::muted(), this, true);
    status_->setContentsMargins(16, 0, 0, 0);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(status_);
    processes_ = new ProcessUsageList(this);
    // Both list handlers go through quit; they differ only in the force flag.
    processes_->setHandlers([this](const DeviceProcessUsage& process) { quit(process, false); },
                            [this](const DeviceProcessUsage& process) { quit(process, true); });
    column->addWidget(processes_);
    scanNote_ = makeLabel(deviceText::tr("macOS non ha consentito di completare la verifica."), Fonts::system(10.5),
                          CorvaneTheme::muted(), this, true);
    scanNote_->setContentsMargins(16, 0, 0, 0);
    column->addWidget(scanNote_);
    // The process list is redrawn whenever the model's set of processes being quit changes.
    connect(&model_, &AppModel::quittingProcessIDsChanged, this, [this] { refresh(); });
    refresh();
}

void DeviceExternalVolumeRow::setVolume(const DeviceExternalVolume& volume) {
    volume_ = volume;
    refresh();
}

// A value in operation_ marks the row busy and holds the untranslated progress text; every state
// change ends in refresh.
void DeviceExternalVolumeRow::setOperation(std::optional<std::string> text) {
    operation_ = std::move(text);
    refresh();
}

// refresh rebuilds the whole display from volume_, operation_, feedback_ and report_, so it can
// run any number of times.
void DeviceExternalVolumeRow::refresh() {
    notice_->setContent(volumeNotice(volume_));
    const bool busy = operation_.has_value();
    // Disabling the notice also disables its action buttons while an operation runs.
    notice_->setEnabled(!busy);
    inspectButton_->setAccessibleName(deviceText::q(L10n::format("Verifica utilizzo di {0}", volume_.name)));
    ejectButton_->setAccessibleName(deviceText::q(L10n::format("Espelli {0}", volume_.name)));
    if (busy) {
        status_->setText(deviceText::q(L10n::tr(*operation_)));
        setLabelColour(status_, CorvaneTheme::muted());
    } else {
        status_->setText(feedback_ ? deviceText::q(feedback_->text) : QString());
        // Feedback whose outcome needs attention is shown in coral; any other feedback uses the
        // normal text colour.
        setLabelColour(status_, feedback_ && needsAttention(feedback_->outcome) ? CorvaneTheme::coral() : CorvaneTheme::text());
    }
    status_->setVisible(busy || feedback_.has_value());
    processes_->setVisible(report_.has_value());
    // The note appears only when the scan failed but some processes were still found. With none
    // found, the empty message carries the same text instead.
    scanNote_->setVisible(report_ && report_->scanFailed && !report_->processes.empty());
    if (!report_) return;
    ProcessListContent list;
    list.title = L10n::tr("App e servizi che usano l’unità");
    list.processes = report_->processes;
    // The value column lists each process's PID, in the same order as the processes.
    for (const auto& process : report_->processes) list.values.push_back(std::to_string(process.processIdentifier));
    list.quittingProcessIDs = model_.quittingProcessIDs();
    list.valueTitle = "PID";
    list.emptyMessage = L10n::tr(report_->scanFailed
                                     ? "macOS non ha consentito di completare la verifica."
                                     : "Nessun processo rilevato. Alcuni processi di sistema potrebbero non essere visibili.");
    list.offersForceQuit = true;
    list.showsForceQuitTitle = true;
    // Quit actions in the list are disabled while the row is busy.
    list.disabled = busy;
    processes_->setContent(list);
}

// After a refused eject, relatedMounts_ holds every mount of that plan; until then only the
// volume's own mount is checked.
std::vector<DeviceVolumeMount> DeviceExternalVolumeRow::mountsToCheck() const {
    return relatedMounts_.value_or(std::vector<DeviceVolumeMount>{volume_.id.mount});
}

void DeviceExternalVolumeRow::inspect() {
    // Busy rows ignore the request; otherwise old feedback is cleared before the new step starts.
    if (operation_) return;
    feedback_.reset();
    setOperation("Verifico quali processi usano l’unità…");
    inspectTask();
}

QCoro::Task<> DeviceExternalVolumeRow::inspectTask() {
    const QPointer<DeviceExternalVolumeRow> self(this);
    // The operations are copied so that the coroutine never reads a member once the row might be
    // gone.
    const VolumeOperations operations = operations_;
    auto report = co_await operations.inspect(mountsToCheck());
    if (self.isNull()) co_return;  // the row went meanwhile
    // The report stays shown until the next inspect, quit or refused eject replaces it.
    report_ = std::move(report);
    setOperation(std::nullopt);
}

// A plan passed in has already been confirmed by the user, so ejectTask skips preparation and the
// question.
void DeviceExternalVolumeRow::eject(std::optional<DeviceVolumeAccess::EjectPlan> confirmed) {
    if (operation_) return;
    feedback_.reset();
    setOperation("Espulsione in corso…");
    ejectTask(std::move(confirmed));
}

QCoro::Task<> DeviceExternalVolumeRow::ejectTask(std::optional<DeviceVolumeAccess::EjectPlan> plan) {
    const QPointer<DeviceExternalVolumeRow> self(this);
    const VolumeOperations operations = operations_;
    const DeviceExternalVolume volume = volume_;
    std::optional<StatusMessage> failure;
    if (!plan) {
        try {
            plan = co_await operations.prepareEject(volume);
        } catch (...) {
            failure = errorStatus(std::current_exception());
        }
        if (failure) {
            // The device status is refreshed even when the row has been deleted, since the step
            // may have changed the volumes.
            operations.refreshDeviceStatus();
            if (self.isNull()) co_return;
            feedback_ = std::move(failure);
            setOperation(std::nullopt);
            co_return;
        }
        if (self.isNull()) co_return;
        // Preparation lists other volumes the eject would also disconnect. The row stops being
        // busy and asks first; confirming calls eject again with this plan.
        if (!plan->otherVolumeNames.empty()) {
            setOperation(std::nullopt);
            askEject(*plan);  // the question's "Espelli" comes back here with this plan
            co_return;
        }
    }
    std::optional<DeviceVolumeAccess::Ejection> result;
    try {
        // result is set only when eject returns; an exception leaves it empty and sets failure
        // instead.
        result = co_await operations.eject(*plan);
    } catch (...) {
        failure = errorStatus(std::current_exception());
    }
    if (failure) {
        operations.refreshDeviceStatus();
        if (self.isNull()) co_return;
        feedback_ = std::move(failure);
        setOperation(std::nullopt);
        co_return;
    }
    // Ejected: the busy state is cleared before the callback, because the callback may delete this
    // row.
    if (result->kind == DeviceVolumeAccess::Ejection::Kind::ejected) {
        if (self.isNull()) {
            // With the row gone, the status refresh still runs so the section drops the volume.
            operations.refreshDeviceStatus();
            co_return;
        }
        setOperation(std::nullopt);
        // The callback is copied because running it may destroy the row, and with it onEjected_.
        const auto ejected = onEjected_;
        ejected();  // the section names the volume and refreshes; this row may then go
        co_return;
    }
    // Any other kind means the volume stayed in use. The result's report becomes the process list,
    // and the plan's mounts are kept for later inspects and quits.
    operations.refreshDeviceStatus();
    if (self.isNull()) co_return;
    relatedMounts_ = plan->mounts;
    report_ = std::move(result->report);
    std::string text = L10n::format("Impossibile espellere {0}.", volume.name);
    // The access's own explanation, if any, follows the sentence after a space.
    if (result->message) text += " " + *result->message;
    feedback_ = StatusMessage{std::move(text), StatusOutcome::refused};  // the volume is in use
    setOperation(std::nullopt);
}

void DeviceExternalVolumeRow::quit(const DeviceProcessUsage& process, bool force) {
    // A process without a start time cannot be matched again after the re-check, so it is never
    // quit.
    if (operation_ || !process.startTime || !process.canQuit()) return;
    feedback_.reset();
    setOperation("Verifico quali processi usano l’unità…");
    quitTask(process, force);
}

QCoro::Task<> DeviceExternalVolumeRow::quitTask(DeviceProcessUsage process, bool force) {
    const QPointer<DeviceExternalVolumeRow> self(this);
    const VolumeOperations operations = operations_;
    const std::vector<DeviceVolumeMount> mounts = mountsToCheck();
    // The mounts are inspected again before quitting, so that a PID reused by another process is
    // not quit by mistake.
    auto fresh = co_await operations.inspect(mounts);
    if (self.isNull()) co_return;
    // Still the very process: the same identifier and the same start time.
    const auto found = std::find_if(fresh.processes.begin(), fresh.processes.end(), [&](const DeviceProcessUsage& p) {
        // A match needs the same PID and a present start time equal to the one shown.
        return p.processIdentifier == process.processIdentifier && p.startTime && p.startTime == process.startTime;
    });
    // The process is gone: the fresh report is shown with a notice instead of quitting anything.
    if (found == fresh.processes.end()) {
        report_ = std::move(fresh);
        feedback_ = StatusMessage{L10n::tr("Il processo non sta più usando questa unità."), StatusOutcome::notice};
        setOperation(std::nullopt);
        co_return;
    }
    const DeviceProcessUsage target = *found;
    setOperation("Uscita…");
    // The freshly found process is quit, not the possibly stale one from the list.
    const std::optional<ProcessQuitNote> note = co_await operations.quit(target, force);
    if (self.isNull()) co_return;
    if (note) {
        feedback_ = StatusMessage{note->text, statusOutcome(note->outcome)};
    } else {
        feedback_.reset();  // another quit of the process runs; it answers for itself
    }
    // refresh shows the quit's feedback while the follow-up inspect runs under the "Uscita…"
    // state.
    refresh();
    // The same mounts are inspected again, so the list shows whether the process has let go of the
    // volume.
    auto report = co_await operations.inspect(mounts);
    if (self.isNull()) co_return;
    report_ = std::move(report);
    setOperation(std::nullopt);
}

void DeviceExternalVolumeRow::askEject(const DeviceVolumeAccess::EjectPlan& plan) {
    std::string names;
    // The names are joined with ", ", so {"A", "B"} becomes "A, B".
    for (const auto& name : plan.otherVolumeNames) names += (names.empty() ? "" : ", ") + name;
    const QPointer<DeviceExternalVolumeRow> self(this);
    presentConfirmation(this, L10n::tr("Espellere il dispositivo?"),
                        L10n::format("Verranno scollegati anche questi volumi: {0}.", names),
                        {{{L10n::tr("Espelli"), AlertButton::Role::normal},
                          [self, plan] {
                              // If the row was deleted before the user answers, the choice does
                              // nothing.
                              if (self) self->eject(plan);
                          }},
                         {{L10n::tr("Annulla"), AlertButton::Role::cancel}, {}}});
}

// ---- Section ----

DeviceExternalVolumesSection::DeviceExternalVolumesSection(AppModel& model, bool allowsActions,
                                                           std::optional<VolumeOperations> operations, QWidget* parent)
    : QWidget(parent),
      model_(model),
      allowsActions_(allowsActions),
      operations_(operations ? std::move(*operations) : VolumeOperations::of(model)) {
    setObjectName(QStringLiteral("externalVolumes"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(makeLabel(deviceText::tr("Unità esterne"), Fonts::system(15, Fonts::bold), CorvaneTheme::text(), this));
    ejected_ = makeLabel(QString(), Fonts::system(11.5, Fonts::medium), CorvaneTheme::mint(), this);
    ejected_->hide();
    column->addWidget(ejected_);
    empty_ = new DetailNotice(this);
    // The section starts with the no-volumes notice and no read error.
    empty_->setContent(emptyNotice(std::nullopt, L10n::language()));
    column->addWidget(empty_);
    // Volume entries get their own layout below the heading, the ejected label and the empty
    // notice.
    entries_ = new QVBoxLayout();
    entries_->setSpacing(18);
    column->addLayout(entries_);
    rebuild();
}

// A read error code produces an amber warning that includes its POSIX error text; otherwise a
// muted hint for when nothing is connected.
NoticeContent DeviceExternalVolumesSection::emptyNotice(std::optional<int> unreadError, const std::string& language) {
    if (unreadError) {
        return {"exclamationmark.triangle.fill", L10n::tr("Elenco delle unità non letto", language),
                L10n::trFormat("Non è stato possibile leggere l’elenco delle unità collegate: {0}", language,
                               AppErrorText::message(Error::posix(*unreadError), language)),
                corvane::CorvaneTheme::amber};
    }
    return {"externaldrive", L10n::tr("Nessuna unità esterna", language),
            L10n::tr("Quando colleghi un disco o un’unità rimovibile, comparirà in questa sezione.", language),
            corvane::CorvaneTheme::muted};
}

void DeviceExternalVolumesSection::setVolumes(const std::vector<DeviceExternalVolume>& volumes,
                                              std::optional<int> unreadError) {
    // Unchanged input returns early, so rows keep their state and nothing is rebuilt.
    if (volumes == volumes_ && unreadError == unreadError_) return;
    volumes_ = volumes;
    unreadError_ = unreadError;
    empty_->setContent(emptyNotice(unreadError_, L10n::language()));
    rebuild();
}

// Returns nullptr when no entry has this ID or when its widget has already been deleted, because
// the QPointer reads null then.
QWidget* DeviceExternalVolumesSection::entry(const DeviceExternalVolume::ID& id) const {
    for (const auto& [shownID, widget] : shown_) {
        if (shownID == id) return widget.data();
    }
    return nullptr;
}

DeviceExternalVolumeRow* DeviceExternalVolumesSection::row(const DeviceExternalVolume::ID& id) const {
    // Returns nullptr for notice entries and for unknown IDs.
    return qobject_cast<DeviceExternalVolumeRow*>(entry(id));
}

void DeviceExternalVolumesSection::rebuild() {
    empty_->setVisible(volumes_.empty());
    // A volume that stays keeps its entry (and a row its state); one that left goes.
    std::vector<std::pair<DeviceExternalVolume::ID, QPointer<QWidget>>> kept;
    for (const auto& volume : volumes_) {
        QWidget* widget = nullptr;
        for (auto& [id, shown] : shown_) {
            // std::exchange nulls the widget's slot in shown_, so the cleanup loop spares it and a
            // duplicate ID gets its own new widget.
            if (id == volume.id && shown) widget = std::exchange(shown, nullptr).data();
        }
        if (widget == nullptr) {
            // The kind of new entries depends on allowsActions_, which is fixed at construction.
            if (allowsActions_) {
                const std::string name = volume.name;
                widget = new DeviceExternalVolumeRow(
                    model_, volume, operations_,
                    [this, name] {
                        lastEjected_ = name;
                        ejected_->setText(deviceText::q(L10n::format("Unità espulsa: {0}", name)));
                        ejected_->show();
                        operations_.refreshDeviceStatus();
                    },
                    this);
            } else {
                widget = new DetailNotice(this);
            }
        }
        // Reused and new entries alike receive the volume's current value.
        if (auto* row = qobject_cast<DeviceExternalVolumeRow*>(widget)) {
            row->setVolume(volume);
        } else {
            static_cast<DetailNotice*>(widget)->setContent(volumeNotice(volume));
        }
        entries_->addWidget(widget);
        kept.emplace_back(volume.id, widget);
    }
    // What is still non-null in shown_ belongs to volumes that left.
    for (auto& [id, widget] : shown_) {
        if (widget) {
            widget->hide();
            widget->deleteLater();  // a step of the row may be running: it checks that the row still exists
        }
    }
    shown_ = std::move(kept);
}

}  // namespace corvane::ui
