#pragma once
// A one-line label for a figure that changes in place (a selection size). When its text changes
// the characters after the part both texts share roll: the old ones rise and fade out while the
// new ones rise into place from below, over 0.3 s. The text itself changes at once, so readers
// (and accessibility) always see the final value. No roll under reduced motion or before the
// label is first shown. Main thread only.

#include <QLabel>

#include "Corvane/UI/Kit/EasedLevel.h"

namespace corvane::ui {

class NumericTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit NumericTextLabel(QWidget* parent = nullptr);

    // Sets the text, rolling the changed characters when the label is on screen.
    void setFigure(const QString& text);
    bool isRolling() const { return roll_.isRunning(); }
    // How many leading characters the two texts share and stay put during a roll.
    static qsizetype sharedPrefix(const QString& from, const QString& to);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString previous_;
    EasedLevel roll_;
};

}  // namespace corvane::ui
