#pragma once
// Draws a sanitised SVG document (SVGSanitiser) with QtSvg under a budget of the work the
// drawing really does, counted as it is done: QtSvg paints through a paint engine of ours that
// hands each primitive on to a raster painter only after checking the caller's stop, the
// thread's processor time and the cells the rasteriser will go through for it.
//
// The cells are counted on the primitive as it is given, in device pixels: each segment of its
// outline, clipped to the canvas rows, counts the larger of its extents (a curve its control
// polygon), a stroke twice its outline and its joins, text its glyphs by their size. Qt's
// anti-aliasing rasteriser costs the square of the cells a row holds (2,000 random segments took
// 8 s at 1200 pixels), so the drawing is rasterised without it, where the cost follows the
// cells, at two to four times the size asked for, then reduced: a run of spans rather than a
// stairway.
//
// Any thread; each call has its own renderer, painter and canvas. Text needs Qt's fonts, so a
// document with text is drawn only where a GUI application object exists (the caller checks),
// in the application's font alone: no family of the document's, no fallback font.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include <QImage>
#include <QSize>

namespace corvane {

struct SVGRenderBudget {
    // About a third of a second of the aliased rasteriser on a busy machine.
    std::uint64_t cells = 4'000'000;
    std::chrono::nanoseconds processorTime = std::chrono::seconds(1);
    std::stop_token stop;
};

enum class SVGRenderEnd {
    rendered,
    stopped,
    tooCostly,   // the budget was spent before the drawing ended
    unreadable,  // QtSvg did not load it, or it has no usable size
};

struct SVGRendered {
    SVGRenderEnd end = SVGRenderEnd::unreadable;
    QImage image;  // premultiplied ARGB32, at most the size asked for on its longer side
    QSize nominal;  // the document's own size (its width and height, or its view box)
    std::uint64_t cells = 0;  // what the counted primitives cost
};

class BoundedSVGRenderer {
public:
    // The largest nominal side accepted: beyond it the size says nothing about a picture.
    static constexpr int kMaximumNominalSide = 1'000'000;

    // Draws `document` at most `maximumPixelSize` pixels on its longer side, never larger than its
    // nominal size.
    static SVGRendered render(const std::string& document, int maximumPixelSize, const SVGRenderBudget& budget = {});

    // Opens the faces text is drawn in (the application's font, normal and bold, upright and
    // italic) and keeps them open for the life of the process, so that a process that may open
    // no file later (the picture worker, once confined) still draws text. The GUI application
    // object's thread, once that object exists; draws on that thread only are served by them.
    static void loadTextFaces();
};

}  // namespace corvane
