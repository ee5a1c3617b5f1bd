/*
 * Hosts one section screen at a time and swaps it when the model reports a section change.
 * showSection grabs a picture of the old screen, asks the factory for a new one and disposes of
 * the old one. It then hands the picture to the Snapshot overlay, which the animation drives from
 * progress 0 to 1 as it fades out on top. The snapshot sits above the screens and lets mouse
 * events through, so the new screen takes input at once.
 */
#include "Corvane/UI/Shell/SectionSwitch.h"

#include <QPainter>
#include <QPixmap>

#include "Corvane/Model/AppModel.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"

namespace corvane::ui {

// The old screen's picture while it fades out; takes no clicks.
class SectionSwitch::Snapshot : public QWidget {
public:
    explicit Snapshot(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }
    void begin(QPixmap picture, bool scales) {
        picture_ = std::move(picture);
        scales_ = scales;
        progress_ = 0;
        show();
        // Raising keeps the snapshot above the new screen, which was created after it and would
        // otherwise stack on top.
        raise();
        update();
    }
    void setProgress(double progress) {
        progress_ = progress;
        update();
    }
    void end() {
        // Dropping the pixmap releases the picture once the fade has finished.
        picture_ = QPixmap();
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture_.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Opacity falls from 1 to 0 as progress runs from 0 to 1. When scaling, the picture
        // shrinks around its centre to 0.988 at the end, so it shrinks evenly on every side.
        painter.setOpacity(1.0 - progress_);
        if (scales_) {
            const qreal scale = 1.0 - 0.012 * progress_;
            const QPointF centre = QRectF(rect()).center();
            painter.translate(centre);
            painter.scale(scale, scale);
            painter.translate(-centre);
        }
        painter.drawPixmap(rect(), picture_);
    }

private:
    QPixmap picture_;
    bool scales_ = true;
    double progress_ = 0;
};

SectionSwitch::SectionSwitch(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), section_(model.section()), snapshot_(new Snapshot(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    transition_.setStartValue(0.0);
    transition_.setEndValue(1.0);
    transition_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&transition_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { snapshot_->setProgress(value.toDouble()); });
    connect(&transition_, &QVariantAnimation::finished, this, [this] { snapshot_->end(); });

    // The first screen appears directly, without a fade.
    screen_ = SectionScreenFactory::shared().make(section_, model_, this);
    screen_->setGeometry(rect());
    // The snapshot is raised again because the first screen was created after it and would
    // otherwise cover it.
    snapshot_->raise();
    connect(&model_, &AppModel::sectionChanged, this, &SectionSwitch::showSection);
}

void SectionSwitch::showSection() {
    const AppSection section = model_.section();
    // A repeated signal for the same section does nothing once a screen exists.
    if (section == section_ && screen_ != nullptr) return;
    section_ = section;

    QWidget* old = screen_;
    // The switch fades only when the old screen was visible and had a size. Otherwise the screens
    // are just swapped.
    const bool animate = isVisible() && old != nullptr && !old->size().isEmpty();
    QPixmap picture;
    // The picture has to be taken here, before the old screen is hidden below.
    if (animate) picture = old->grab();

    screen_ = SectionScreenFactory::shared().make(section, model_, this);
    screen_->setGeometry(rect());
    screen_->show();
    if (old != nullptr) {
        // Not deleted here: this may run inside the old screen's own click handler.
        old->hide();
        old->deleteLater();
    }

    // Any fade still running is stopped first, so a quick second switch starts over from the
    // newest picture.
    transition_.stop();
    if (animate) {
        const bool reduce = MotionSettings::instance().reduceMotion();
        snapshot_->setGeometry(rect());
        snapshot_->begin(std::move(picture), !reduce);
        // Under reduced motion the fade is shorter, 200 ms instead of 320 ms, and the snapshot
        // does not shrink.
        transition_.setDuration(reduce ? 200 : 320);
        transition_.start();
    } else {
        snapshot_->end();
    }
    emit screenReplaced(section);
}

void SectionSwitch::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (screen_ != nullptr) screen_->setGeometry(rect());
    snapshot_->setGeometry(rect());
}

}  // namespace corvane::ui
