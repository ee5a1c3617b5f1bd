#pragma once
// Where a widget's texts land when it paints: every widget is rendered on its own onto a device
// that records each run of text (its characters, font and the rectangle of its advance in the
// widget's coordinates) instead of drawing it. A text that reaches past its widget is cut off on
// screen, whatever drew it: a label, a painted button, a custom view. Header only, so only the
// widget test programs need QtWidgets. Main thread only.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QStringList>
#include <QPainter>
#include <QTextItem>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace corvane::testing {

struct DrawnText {
    QString text;
    QRectF rect;  // in the widget's coordinates
    // The painter's clip when the text was drawn, in the same coordinates: what lies outside it
    // is cut off as surely as what lies outside the widget.
    std::optional<QRectF> clip;
    qreal baseline = 0;  // in the widget's coordinates
};

class TextRecordingEngine final : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    std::vector<DrawnText> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawTextItem(const QPointF& origin, const QTextItem& item) override {
        const QRectF run(origin.x(), origin.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        std::optional<QRectF> clip;
        if (painter()->hasClipping()) clip = painter()->transform().mapRect(painter()->clipBoundingRect());
        texts.push_back({item.text(), painter()->transform().mapRect(run), clip, painter()->transform().map(origin).y()});
    }
    Type type() const override { return QPaintEngine::User; }
};

class TextRecordingDevice final : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<DrawnText>& texts() { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            case PdmWidthMM: return size_.width() * 254 / 960;
            case PdmHeightMM: return size_.height() * 254 / 960;
            case PdmNumColors: return 0x7fffffff;
            case PdmDepth: return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
            default: return 0;
        }
    }

private:
    QSize size_;
    mutable TextRecordingEngine engine_;
};

// `widget`'s rectangle in `root`'s coordinates, cut to what its ancestors up to `root` show.
inline QRect visibleRect(const QWidget* widget, const QWidget* root) {
    QRect shown(widget->mapTo(root, QPoint(0, 0)), widget->size());
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr && parent != root;
         parent = parent->parentWidget()) {
        shown &= QRect(parent->mapTo(root, QPoint(0, 0)), parent->size());
    }
    return shown & root->rect();
}

// The texts `widget` itself draws (its children not included), in its coordinates.
inline std::vector<DrawnText> drawnTexts(QWidget& widget) {
    TextRecordingDevice device(widget.size().expandedTo(QSize(1, 1)));
    widget.render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return std::move(device.texts());
}

// The texts as lines: runs that continue one another on the same baseline joined. A line that
// needs a glyph its font lacks ("≥" in Noto Sans) is drawn in one run per font.
inline std::vector<DrawnText> joinedRuns(const std::vector<DrawnText>& texts) {
    std::vector<DrawnText> lines;
    for (const DrawnText& text : texts) {
        if (!lines.empty()) {
            DrawnText& last = lines.back();
            if (std::abs(last.baseline - text.baseline) < 0.5 && std::abs(last.rect.right() - text.rect.left()) < 1.0 &&
                last.clip == text.clip) {
                last.text += text.text;
                last.rect = last.rect.united(text.rect);
                continue;
            }
        }
        lines.push_back(text);
    }
    return lines;
}

// Runs the layouts still queued. A change applied on the loop's last turn before a check (a
// reading from another thread, a refresh of a screen) has its layout queued behind it; the
// screen is measured as it is laid out, not in between. A pass can queue the layout of a parent.
inline void runQueuedLayouts() {
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

struct CutText {
    QString widget;  // class and object name
    QString text;
    QRectF rect;
    QSize size;
};

// Every text drawn by a visible widget under `root` (root included) that reaches past that
// widget's rectangle, or past the clip it was drawn under, by more than `tolerance`. Widgets that are not wholly in sight (scrolled
// partly out of a scroll area, say) and the viewports of item views (whose rows scroll) are
// left out: what they cut off is scrolled, not lost.
inline std::vector<CutText> cutTexts(QWidget& root, qreal tolerance = 1.0) {
    runQueuedLayouts();
    std::vector<CutText> cut;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&root) || widget->size().isEmpty()) continue;
        // Another window (a sheet) and what it holds are measured on their own.
        if (widget->window() != root.window()) continue;
        if (auto* area = qobject_cast<QAbstractItemView*>(widget->parentWidget()); area && area->viewport() == widget) continue;
        // Wholly in sight inside `root`?
        QRect shown(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        const QRect full = shown;
        for (QWidget* parent = widget->parentWidget(); parent != nullptr && widget != &root; parent = parent->parentWidget()) {
            shown &= QRect(parent->mapTo(&root, QPoint(0, 0)), parent->size());
            if (parent == &root) break;
        }
        if (shown != full) continue;
        // A line edit scrolls its text inside its frame: what it clips is scrolled, not lost.
        const bool scrollsItsText = qobject_cast<QLineEdit*>(widget) != nullptr;
        const QRectF widgetBounds = QRectF(QPointF(0, 0), QSizeF(widget->size()));
        for (const DrawnText& text : drawnTexts(*widget)) {
            QRectF shown = widgetBounds;
            if (text.clip && !scrollsItsText) shown &= *text.clip;
            const QRectF bounds = shown.adjusted(-tolerance, -tolerance, tolerance, tolerance);
            // Only the horizontal extent and the baseline band matter: a line's descent may
            // reach into the padding below it without showing anything cut.
            const QRectF core = text.rect.adjusted(0, text.rect.height() * 0.25, 0, -text.rect.height() * 0.25);
            if (!bounds.contains(core)) {
                cut.push_back({QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName(),
                               text.text, text.rect, widget->size()});
            }
        }
    }
    return cut;
}

// The texts shown under `root` (root included), in drawing order and joined by one space, white
// space collapsed: a text shown whole, on one line or wrapped over several, is found in it; one
// that is elided, drawn past its widget or clip, or lies in a widget not wholly in sight (scrolled
// out of a scroll area, cut by a frame) is not. An item view's rows count as shown where its
// viewport draws them.
inline QString shownText(QWidget& root, qreal tolerance = 1.0) {
    runQueuedLayouts();
    QStringList pieces;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&root) || widget->size().isEmpty() || widget->window() != root.window()) continue;
        const QRect full(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        QRect shown = full;
        for (QWidget* parent = widget->parentWidget(); parent != nullptr && widget != &root; parent = parent->parentWidget()) {
            shown &= QRect(parent->mapTo(&root, QPoint(0, 0)), parent->size());
            if (parent == &root) break;
        }
        if (shown != full) continue;
        const QRectF bounds = QRectF(QPointF(0, 0), QSizeF(widget->size()));
        for (const DrawnText& text : drawnTexts(*widget)) {
            QRectF visible = bounds;
            if (text.clip && qobject_cast<QLineEdit*>(widget) == nullptr) visible &= *text.clip;
            const QRectF core = text.rect.adjusted(0, text.rect.height() * 0.25, 0, -text.rect.height() * 0.25);
            if (visible.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(core)) pieces << text.text;
        }
    }
    return pieces.join(QLatin1Char(' ')).simplified();
}

// A test expectation: each of `texts` is shown whole under `root` (shownText); the failure names
// the ones that are not.
inline void expectShownWhole(QWidget& root, const QStringList& texts, const QString& name) {
    const QString shown = shownText(root);
    for (const QString& text : texts) {
        EXPECT_TRUE(shown.contains(text.simplified())) << name.toStdString() << ": \"" << text.toStdString()
                                                       << "\" is not shown whole";
    }
}

// A test expectation: no text under `root` is cut off; the failure names each one.
inline void expectNoCutText(QWidget& root, const QString& name) {
    for (const CutText& text : cutTexts(root)) {
        ADD_FAILURE() << name.toStdString() << ": \"" << text.text.toStdString() << "\" in " << text.widget.toStdString()
                      << " (" << text.size.width() << " x " << text.size.height() << ") is drawn from x "
                      << text.rect.left() << " to " << text.rect.right();
    }
}

}  // namespace corvane::testing
