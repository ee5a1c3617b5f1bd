#include "CorvaneImageThumbnails/BoundedSVGRenderer.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QSvgRenderer>
#include <QTextItem>

namespace corvane {

namespace {

std::chrono::nanoseconds svgThreadProcessorTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Cells of one segment from `a` to `b` in device pixels: the part within the canvas rows, its
// ends held to the canvas columns, counted by its larger extent, plus one.
double svgSegmentCells(QPointF a, QPointF b, const QSizeF& canvas) {
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y())) return 1;
    if (a.y() > b.y()) std::swap(a, b);
    const double top = 0;
    const double bottom = canvas.height();
    if (b.y() < top || a.y() > bottom) return 1;
    const double dy = b.y() - a.y();
    const auto at = [&](double y) {
        const double t = dy > 0 ? (y - a.y()) / dy : 0;
        return QPointF(a.x() + (b.x() - a.x()) * t, y);
    };
    if (a.y() < top) a = at(top);
    if (b.y() > bottom) b = at(bottom);
    const auto held = [&](double x) { return std::clamp(x, -1.0, canvas.width() + 1.0); };
    return std::max(std::abs(held(b.x()) - held(a.x())), b.y() - a.y()) + 1;
}

// The cells of a path's outline under `transform`: every element counts one, a line its
// segment, a curve the legs of its control polygon and the pieces it is flattened into.
double svgPathCells(const QPainterPath& path, const QTransform& transform, const QSizeF& canvas) {
    double cells = 0;
    QPointF current;
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QPointF point = transform.map(QPointF(element.x, element.y));
        cells += 1;
        switch (element.type) {
            case QPainterPath::MoveToElement: break;
            case QPainterPath::LineToElement: cells += svgSegmentCells(current, point, canvas); break;
            case QPainterPath::CurveToElement: {
                QPointF previous = current;
                cells += svgSegmentCells(previous, point, canvas) + 32;
                previous = point;
                for (int k = 1; k < 3 && i + 1 < count; ++k) {
                    const QPainterPath::Element data = path.elementAt(i + 1);
                    if (data.type != QPainterPath::CurveToDataElement) break;
                    ++i;
                    const QPointF next = transform.map(QPointF(data.x, data.y));
                    cells += 1 + svgSegmentCells(previous, next, canvas);
                    previous = next;
                }
                current = previous;
                continue;
            }
            case QPainterPath::CurveToDataElement: break;
        }
        current = point;
    }
    return cells;
}

// A paint engine that counts what each primitive costs, then hands it to a raster painter on the
// canvas; once the budget is spent, or the stop comes, nothing more is drawn.
class SVGBudgetEngine final : public QPaintEngine {
public:
    SVGBudgetEngine(QImage& canvas, const SVGRenderBudget& budget)
        : QPaintEngine(QPaintEngine::AllFeatures), canvas_(canvas), budget_(budget),
          startedAt_(svgThreadProcessorTime()) {}

    bool begin(QPaintDevice*) override {
        if (!painter_.begin(&canvas_)) return false;
        painter_.setRenderHint(QPainter::Antialiasing, false);
        return true;
    }
    bool end() override { return painter_.end(); }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override {
        const QPaintEngine::DirtyFlags flags = state.state();
        if (flags & DirtyTransform) painter_.setTransform(state.transform());
        if (flags & DirtyPen) painter_.setPen(state.pen());
        if (flags & DirtyBrush) painter_.setBrush(state.brush());
        if (flags & DirtyBrushOrigin) painter_.setBrushOrigin(state.brushOrigin());
        if (flags & DirtyFont) painter_.setFont(state.font());
        if (flags & DirtyBackground) painter_.setBackground(state.backgroundBrush());
        if (flags & DirtyBackgroundMode) painter_.setBackgroundMode(state.backgroundMode());
        if (flags & DirtyHints) {
            // Everything the document asks for but anti-aliasing, whose cost is not linear.
            painter_.setRenderHints(painter_.renderHints(), false);
            painter_.setRenderHints(state.renderHints() & ~QPainter::RenderHints(QPainter::Antialiasing), true);
        }
        if (flags & DirtyCompositionMode) painter_.setCompositionMode(state.compositionMode());
        if (flags & DirtyOpacity) painter_.setOpacity(state.opacity());
        if (flags & (DirtyClipPath | DirtyClipRegion)) {
            // A clip belongs to the transform it was given under.
            const QTransform kept = painter_.transform();
            painter_.setTransform(state.transform());
            if (flags & DirtyClipPath) {
                painter_.setClipPath(state.clipPath(), state.clipOperation());
            } else {
                painter_.setClipRegion(state.clipRegion(), state.clipOperation());
            }
            painter_.setTransform(kept);
        }
        if (flags & DirtyClipEnabled) painter_.setClipping(state.isClipEnabled());
    }

    void drawPath(const QPainterPath& path) override {
        if (spend(path)) painter_.drawPath(path);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (count <= 0) return;
        QPainterPath path(points[0]);
        for (int i = 1; i < count; ++i) path.lineTo(points[i]);
        if (!spend(path)) return;
        if (mode == PolylineMode) {
            painter_.drawPolyline(points, count);
        } else {
            painter_.drawPolygon(points, count, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
        }
    }
    void drawRects(const QRectF* rects, int count) override {
        QPainterPath path;
        for (int i = 0; i < count; ++i) path.addRect(rects[i]);
        if (spend(path)) painter_.drawRects(rects, count);
    }
    void drawLines(const QLineF* lines, int count) override {
        QPainterPath path;
        for (int i = 0; i < count; ++i) {
            path.moveTo(lines[i].p1());
            path.lineTo(lines[i].p2());
        }
        if (spend(path)) painter_.drawLines(lines, count);
    }
    void drawEllipse(const QRectF& rect) override {
        QPainterPath path;
        path.addEllipse(rect);
        if (spend(path)) painter_.drawEllipse(rect);
    }
    void drawPoints(const QPointF* points, int count) override {
        QPainterPath path;
        for (int i = 0; i < count; ++i) {
            path.moveTo(points[i]);
            path.lineTo(points[i]);
        }
        if (spend(path)) painter_.drawPoints(points, count);
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        if (!within()) return;
        // Glyphs past the glyph cache's sizes are filled as outlines: count each by its size.
        const QFont font = item.font();
        const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * canvas_.logicalDpiY() / 72.0;
        const double size = std::min(std::abs(pixels) * deviceScale(), 4.0 * (canvas_.width() + canvas_.height()));
        if (!charge(static_cast<double>(item.text().size() + 1) * (8.0 * size + 8.0))) return;
        painter_.drawTextItem(at, item);
    }
    // The sanitised document holds no pictures: a primitive of one means something else drew.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { exhausted_ = true; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { exhausted_ = true; }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { exhausted_ = true; }

    bool stopped() const { return stopped_; }
    bool exhausted() const { return exhausted_; }
    std::uint64_t cells() const { return static_cast<std::uint64_t>(cells_); }

private:
    double deviceScale() const { return std::sqrt(std::abs(painter_.transform().determinant())); }

    // Whether there is budget left: no stop, processor time, cells.
    bool within() {
        if (stopped_ || exhausted_) return false;
        if (budget_.stop.stop_requested()) {
            stopped_ = true;
            return false;
        }
        if (svgThreadProcessorTime() - startedAt_ > budget_.processorTime) exhausted_ = true;
        return !exhausted_;
    }

    bool charge(double cells) {
        cells_ += cells;
        if (!std::isfinite(cells_) || cells_ > static_cast<double>(budget_.cells)) exhausted_ = true;
        return !exhausted_;
    }

    // Charges `path` as the current pen and brush draw it; false when it is not to be drawn.
    bool spend(const QPainterPath& path) {
        if (!within()) return false;
        const QSizeF canvas(canvas_.size());
        const QTransform& transform = painter_.transform();
        const double outline = svgPathCells(path, transform, canvas);
        double cells = painter_.brush().style() != Qt::NoBrush ? outline : 0;
        const QPen pen = painter_.pen();
        if (pen.style() != Qt::NoPen) {
            // The sanitised document has no dashes; a dashed pen is no drawing of it.
            if (pen.style() != Qt::SolidLine) {
                exhausted_ = true;
                return false;
            }
            const double width = pen.isCosmetic() ? std::max(1.0, pen.widthF()) : pen.widthF() * deviceScale();
            const double join = std::min(4.0 * width + 4.0, 4.0 * (canvas.width() + canvas.height()));
            cells += 2 * outline + static_cast<double>(path.elementCount()) * join;
        }
        return charge(cells);
    }

    QImage& canvas_;
    const SVGRenderBudget& budget_;
    std::chrono::nanoseconds startedAt_;
    QPainter painter_;
    double cells_ = 0;
    bool stopped_ = false;
    bool exhausted_ = false;
};

// The canvas as a paint device whose engine is the budget's.
class SVGBudgetDevice final : public QPaintDevice {
public:
    SVGBudgetDevice(QImage& canvas, const SVGRenderBudget& budget) : canvas_(canvas), engine_(canvas, budget) {}
    ~SVGBudgetDevice() override = default;

    QPaintEngine* paintEngine() const override { return &engine_; }
    const SVGBudgetEngine& engine() const { return engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return canvas_.width();
            case PdmHeight: return canvas_.height();
            case PdmWidthMM: return canvas_.widthMM();
            case PdmHeightMM: return canvas_.heightMM();
            case PdmNumColors: return canvas_.colorCount();
            case PdmDepth: return canvas_.depth();
            case PdmDpiX: return canvas_.logicalDpiX();
            case PdmDpiY: return canvas_.logicalDpiY();
            case PdmPhysicalDpiX: return canvas_.physicalDpiX();
            case PdmPhysicalDpiY: return canvas_.physicalDpiY();
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        }
        return QPaintDevice::metric(metric);
    }

private:
    QImage& canvas_;
    mutable SVGBudgetEngine engine_;
};

// The one font every text is set in (the sanitised document names no family): the
// application's, with no fallback to other fonts for characters it lacks. Each fallback is a
// font of its own, found and loaded while QtSvg lays the text out, before its first glyph reaches
// the budget; and Qt 6.4 crashes drawing a text whose characters need hundreds of them (its
// glyphs name the fallback font in eight bits).
QFont svgTextFont() {
    QFont font = QGuiApplication::font();
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferAntialias));
    return font;
}

// `canvas` reduced by `factor` on each side, each pixel the mean of its square of premultiplied
// pixels, on the calling thread: QImage's smooth scaling of a canvas this large splits the work
// over Qt's shared thread pool, where the decode's processor time does not see it and where it
// waits behind whatever else the pool runs.
QImage svgReduced(const QImage& canvas, int factor) {
    QImage reduced(canvas.width() / factor, canvas.height() / factor, QImage::Format_ARGB32_Premultiplied);
    if (reduced.isNull()) return reduced;
    const int samples = factor * factor;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(reduced.width()) * 4);
    for (int y = 0; y < reduced.height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int row = 0; row < factor; ++row) {
            const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y * factor + row));
            for (int x = 0; x < canvas.width() / factor * factor; ++x) {
                const QRgb pixel = line[x];
                std::uint32_t* sum = &sums[static_cast<std::size_t>(x / factor) * 4];
                sum[0] += qAlpha(pixel);
                sum[1] += qRed(pixel);
                sum[2] += qGreen(pixel);
                sum[3] += qBlue(pixel);
            }
        }
        auto* out = reinterpret_cast<QRgb*>(reduced.scanLine(y));
        for (int x = 0; x < reduced.width(); ++x) {
            const std::uint32_t* sum = &sums[static_cast<std::size_t>(x) * 4];
            const auto mean = [&](std::uint32_t total) { return static_cast<int>((total + samples / 2) / samples); };
            out[x] = qRgba(mean(sum[1]), mean(sum[2]), mean(sum[3]), mean(sum[0]));
        }
    }
    return reduced;
}

}  // namespace

void BoundedSVGRenderer::loadTextFaces() {
    // Each face stays open while a font engine of it exists: one kept per face, never released.
    static std::vector<QRawFont>* const kept = new std::vector<QRawFont>;
    QImage canvas(64, 32, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    for (const bool bold : {false, true}) {
        for (const bool italic : {false, true}) {
            QFont font = svgTextFont();
            font.setBold(bold);
            font.setItalic(italic);
            painter.setFont(font);
            painter.drawText(QPointF(2, 24), QStringLiteral("Ag"));
            kept->push_back(QRawFont::fromFont(font));
        }
    }
}

SVGRendered BoundedSVGRenderer::render(const std::string& document, int maximumPixelSize, const SVGRenderBudget& budget) {
    SVGRendered rendered;
    if (maximumPixelSize < 1) return rendered;
    QSvgRenderer renderer;
    if (!renderer.load(QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size())))) return rendered;
    const QSize nominal = renderer.defaultSize();
    if (!nominal.isValid() || nominal.isEmpty() || nominal.width() > kMaximumNominalSide ||
        nominal.height() > kMaximumNominalSide) {
        return rendered;
    }
    rendered.nominal = nominal;
    const int longer = std::max(nominal.width(), nominal.height());
    QSize target = nominal;
    if (longer > maximumPixelSize) {
        const double factor = static_cast<double>(maximumPixelSize) / longer;
        target = QSize(std::max(1, static_cast<int>(nominal.width() * factor + 0.5)),
                       std::max(1, static_cast<int>(nominal.height() * factor + 0.5)));
    }
    // Small pictures are drawn at four times their size, large ones at twice, before reduction.
    const int sampling = std::clamp(1024 / std::max(target.width(), target.height()), 2, 4);
    QImage canvas(target * sampling, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) return rendered;
    canvas.fill(Qt::transparent);
    SVGBudgetDevice device(canvas, budget);
    {
        QPainter painter(&device);
        if (!painter.isActive()) return rendered;
        painter.setFont(svgTextFont());
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(canvas.size())));
    }
    const SVGBudgetEngine& engine = device.engine();
    rendered.cells = engine.cells();
    if (engine.stopped() || budget.stop.stop_requested()) {
        rendered.end = SVGRenderEnd::stopped;
        return rendered;
    }
    if (engine.exhausted()) {
        rendered.end = SVGRenderEnd::tooCostly;
        return rendered;
    }
    rendered.image = svgReduced(canvas, sampling);
    rendered.end = rendered.image.isNull() ? SVGRenderEnd::unreadable : SVGRenderEnd::rendered;
    return rendered;
}

}  // namespace corvane
