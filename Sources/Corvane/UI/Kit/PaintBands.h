#pragma once
// Large fills drawn on the painting thread. Qt's raster engine hands a fill of more than about a
// hundred lines to a pool of threads, which it starts on the first such fill and wakes for every
// later one: on a busy machine the painting thread waits for them longer than the fill itself
// would take it, and the window's first frame pays for starting them.

#include <functional>

class QPainter;
class QRect;

namespace corvane::ui::painting {

// Runs `draw` once for each horizontal band of `area` (in the painter's coordinates), clipped to
// the band, each band short enough to stay one part of a fill. The pixels are the same as one
// `draw` over the area: clipping changes neither a gradient, an image's sampling nor an edge's
// coverage.
void paintInBands(QPainter& painter, const QRect& area, const std::function<void()>& draw);

}  // namespace corvane::ui::painting
