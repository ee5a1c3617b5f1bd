#include "Corvane/UI/Kit/PaintBands.h"

#include <algorithm>
#include <cmath>

#include <QPaintDevice>
#include <QPainter>
#include <QRect>

namespace corvane::ui::painting {

void paintInBands(QPainter& painter, const QRect& area, const std::function<void()>& draw) {
    // Qt splits a fill of n runs into (n + 32) / 64 parts. Sixteen device lines stay one part
    // even where each line is cut into a few runs (a clip region, an antialiased edge).
    constexpr qreal kBandDeviceLines = 16;
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal scale = ratio * std::abs(painter.transform().m22());
    const int lines = std::max(1, static_cast<int>(kBandDeviceLines / std::max<qreal>(scale, 1.0)));
    for (int top = area.top(); top <= area.bottom(); top += lines) {
        painter.save();
        painter.setClipRect(QRect(area.left(), top, area.width(), std::min(lines, area.bottom() + 1 - top)),
                            Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

}  // namespace corvane::ui::painting
