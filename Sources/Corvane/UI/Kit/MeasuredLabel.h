#pragma once
// A QLabel that keeps the heights it has measured. Layouts ask a word-wrapped label its height
// for the same few widths many times over while a window is laid out (a dozen times each at
// start), and QLabel lays its text out again, shaping included, for every question. The heights
// of the last few widths are kept with what they depend on (text, font, wrapping, format and
// margins) and answered from there while that is unchanged. Main thread only.

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

#include "Corvane/UI/Kit/KeptHeights.h"

namespace corvane::ui {

class MeasuredLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override;

private:
    // What QLabel's height for a width depends on, as last measured.
    struct Measured {
        QString text;
        QFont font;
        bool wordWrap = false;
        Qt::TextFormat format = Qt::AutoText;
        QMargins margins;
        int margin = 0;
        int indent = 0;

        bool operator==(const Measured&) const = default;
    };
    mutable Measured measured_;
    mutable KeptHeights<6> heights_;
};

}  // namespace corvane::ui
