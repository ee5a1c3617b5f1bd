#include "Corvane/UI/DeviceStatus/DeviceExternalVolumesView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DetailBlocks.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"

namespace corvane::ui {

namespace {

NoticeContent volumeNotice(const DeviceExternalVolume& volume) {
    return {"externaldrive.fill", volume.name, L10n::tr("Unità di archiviazione collegata"),
            corvane::CorvaneTheme::mint};
}

}  // namespace

DeviceExternalVolumesSection::DeviceExternalVolumesSection(AppModel& model, bool allowsActions, QWidget* parent)
    : QWidget(parent), model_(model), allowsActions_(allowsActions) {
    setObjectName(QStringLiteral("externalVolumes"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(makeLabel(QString::fromStdString(L10n::tr("Unità esterne")), Fonts::system(15, Fonts::bold),
                                CorvaneTheme::text(), this));
    ejected_ = makeLabel(QString(), Fonts::system(11.5, Fonts::medium), CorvaneTheme::mint(), this);
    ejected_->hide();
    column->addWidget(ejected_);
    empty_ = new DetailNotice(this);
    empty_->setContent({"externaldrive", L10n::tr("Nessuna unità esterna"),
                        L10n::tr("Quando colleghi un disco o un’unità rimovibile, comparirà in questa sezione."),
                        corvane::CorvaneTheme::muted});
    column->addWidget(empty_);
    entries_ = new QVBoxLayout();
    entries_->setSpacing(18);
    column->addLayout(entries_);
    rebuild();
}

void DeviceExternalVolumesSection::setVolumes(const std::vector<DeviceExternalVolume>& volumes) {
    if (volumes == volumes_ && !shown_.empty()) return;
    volumes_ = volumes;
    rebuild();
}

QWidget* DeviceExternalVolumesSection::entry(const DeviceExternalVolume::ID& id) const {
    for (const auto& [shownID, widget] : shown_) {
        if (shownID == id) return widget;
    }
    return nullptr;
}

void DeviceExternalVolumesSection::rebuild() {
    empty_->setVisible(volumes_.empty());
    // Entries are keyed by the volume's identity: one that stays keeps its widget (and a row its
    // state); one that left is removed.
    std::vector<std::pair<DeviceExternalVolume::ID, QWidget*>> kept;
    for (const auto& volume : volumes_) {
        QWidget* widget = nullptr;
        for (auto& [id, shown] : shown_) {
            if (id == volume.id && shown != nullptr) widget = std::exchange(shown, nullptr);
        }
        if (widget == nullptr) {
            auto* notice = new DetailNotice(this);
            widget = notice;
        }
        static_cast<DetailNotice*>(widget)->setContent(volumeNotice(volume));
        entries_->addWidget(widget);
        kept.emplace_back(volume.id, widget);
    }
    for (auto& [id, widget] : shown_) {
        if (widget != nullptr) {
            widget->hide();
            widget->deleteLater();
        }
    }
    shown_ = std::move(kept);
    if (lastEjected_) {
        ejected_->setText(QString::fromStdString(L10n::format("Unità espulsa: {0}", *lastEjected_)));
        ejected_->show();
    }
}

}  // namespace corvane::ui
