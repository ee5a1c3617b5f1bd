#pragma once
// The screens' scroll areas: transparent, without a frame, with a slim pale vertical scroll bar
// that shows only its handle. Main thread only.

class QAbstractScrollArea;

namespace corvane::ui {

void styleScrollBar(QAbstractScrollArea* area);

}  // namespace corvane::ui
