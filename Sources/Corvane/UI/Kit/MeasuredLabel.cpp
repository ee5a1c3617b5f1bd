#include "Corvane/UI/Kit/MeasuredLabel.h"

namespace corvane::ui {

int MeasuredLabel::heightForWidth(int width) const {
    Measured now{text(), font(), wordWrap(), textFormat(), contentsMargins(), margin(), indent()};
    if (!(now == measured_)) {
        measured_ = std::move(now);
        heights_.fill(Height{});
        next_ = 0;
    }
    for (const Height& kept : heights_) {
        if (kept.width == width) return kept.height;
    }
    const int height = QLabel::heightForWidth(width);
    heights_[next_] = Height{width, height};
    next_ = (next_ + 1) % heights_.size();
    return height;
}

}  // namespace corvane::ui
