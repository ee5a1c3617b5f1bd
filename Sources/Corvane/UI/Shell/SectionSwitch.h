#pragma once
// The workspace's screen slot: it shows the screen of the model's section and replaces it with
// a fresh one, in its default state, whenever the section changes. The old screen is hidden at
// once and deleted later (deleteLater), so a screen may change the section from inside its own
// click handler. The change cross-fades: a snapshot of the old screen fades out over the new one
// while shrinking to 98.8 % (a plain fade under reduced motion). Main thread only.

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "Corvane/Shared/AppSection.h"

namespace corvane {

class AppModel;

namespace ui {

class SectionSwitch : public QWidget {
    Q_OBJECT
public:
    explicit SectionSwitch(AppModel& model, QWidget* parent = nullptr);

    AppSection currentSection() const { return section_; }
    QWidget* currentScreen() const { return screen_; }
    // True while the snapshot of the previous screen is fading out.
    bool isTransitioning() const { return transition_.state() == QAbstractAnimation::Running; }

signals:
    // A new screen was made for `section`.
    void screenReplaced(AppSection section);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showSection();

    AppModel& model_;
    AppSection section_;
    QWidget* screen_ = nullptr;
    class Snapshot;
    Snapshot* snapshot_;
    QVariantAnimation transition_;
};

}  // namespace ui
}  // namespace corvane
