/*
 * Answers QLabel's height for a width from a few kept heights, emptying them whenever any input to
 * the measure differs from the last call.
 */
#include "Corvane/UI/Kit/MeasuredLabel.h"

namespace corvane::ui {

int MeasuredLabel::heightForWidth(int width) const {
    Measured now{text(), font(), wordWrap(), textFormat(), contentsMargins(), margin(), indent()};
    if (!(now == measured_)) {
        measured_ = std::move(now);
        heights_.clear();
    }
    if (const std::optional<int> kept = heights_.find(width)) return *kept;
    const int height = QLabel::heightForWidth(width);
    heights_.keep(width, height);
    return height;
}

}  // namespace corvane::ui
