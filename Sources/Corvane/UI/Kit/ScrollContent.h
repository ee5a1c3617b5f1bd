#pragma once
// A scroll area's content given to it once the scroll area is first shown. Given at construction,
// QScrollArea lays the content out at its size hint and again at the viewport's provisional size,
// and both are thrown away when the window lays the screen out at its real size; given when the
// scroll area is shown, the viewport already has that size and the content is laid out once.

#include <functional>

class QScrollArea;
class QWidget;

namespace corvane::ui {

// Makes `content` the widget of `scroll` now if the scroll area is visible, else when it is first
// shown; `placed` runs right after (e.g. to undo what QScrollArea::setWidget sets on the content).
// Until then `content` is a hidden child of the viewport.
void setScrollContentWhenShown(QScrollArea& scroll, QWidget& content, std::function<void()> placed = {});

}  // namespace corvane::ui
