#pragma once
// The page a section shows until its screen is registered: the section's ambient backdrop
// (fading into the window's backdrop at its bottom edge, where the banner and the signature sit),
// its header with the mascot and title, and the section's picture at rest on a workspace card.
// It starts no work. Main thread only.

#include <QPixmap>
#include <QWidget>

#include "Corvane/Shared/AppSection.h"

namespace corvane {

class AppModel;

namespace ui {

class ScreenHeader;

class SectionPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    SectionPlaceholderPage(AppSection section, AppModel& model, QWidget* parent = nullptr);

    AppSection section() const { return section_; }
    // The looked-up title shown in the header.
    QString titleText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppSection section_;
    QPixmap backdrop_;  // painted once per size
    ScreenHeader* header_;
};

}  // namespace ui
}  // namespace corvane
