#pragma once
// Whether a window shows what a user needs: no text cut off (DrawnText.h), and no control (what
// takes the focus) lying over another or cut by the frames around it. A control inside a
// scrolled list may be scrolled out of sight; a focus ring's few pixels are no overlap. Header
// only, for the widget test programs. Main thread only.

#include <gtest/gtest.h>

#include <vector>

#include <QAbstractScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "Support/DrawnText.h"

namespace corvane::testing {

// Whether `widget` lies in the scrolled content of a scroll area below `root`.
inline bool insideScrolledArea(const QWidget* widget, const QWidget* root) {
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr && parent != root;
         parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()); area && area->viewport() == parent) {
            return true;
        }
    }
    return false;
}

// The window's controls that another control lies over, or that their frames cut (a control in
// a scrolled list may be scrolled out of sight).
inline QStringList crowdedControls(QWidget& root) {
    runQueuedLayouts();
    std::vector<QWidget*> controls;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root) || widget->focusPolicy() == Qt::NoFocus || widget->size().isEmpty()) continue;
        if (widget->objectName() == QLatin1String("focusRing")) continue;
        // Another window (a sheet) and what it holds are measured on their own.
        if (widget->window() != root.window()) continue;
        controls.push_back(widget);
    }
    const auto name = [](const QWidget* widget) {
        return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    };
    QStringList crowded;
    // Each control's visible rectangle once: a window holds hundreds of controls, and every pair
    // is compared.
    std::vector<QRect> shown;
    shown.reserve(controls.size());
    for (QWidget* control : controls) {
        const QRect full(control->mapTo(&root, QPoint(0, 0)), control->size());
        shown.push_back(visibleRect(control, &root));
        if (shown.back() != full && !insideScrolledArea(control, &root)) crowded << name(control) + QStringLiteral(" is cut");
    }
    for (std::size_t a = 0; a < controls.size(); ++a) {
        for (std::size_t b = a + 1; b < controls.size(); ++b) {
            const QRect overlap = shown[a] & shown[b];
            if (overlap.width() <= 3 || overlap.height() <= 3) continue;
            QWidget* first = controls[a];
            QWidget* second = controls[b];
            if (first->isAncestorOf(second) || second->isAncestorOf(first)) continue;
            crowded << name(first) + QStringLiteral(" over ") + name(second);
        }
    }
    return crowded;
}

// No cut text and no crowded control under `root`; failures name `name`.
inline void expectWindowFits(QWidget& root, const QString& name) {
    expectNoCutText(root, name);
    const QStringList crowded = crowdedControls(root);
    EXPECT_TRUE(crowded.isEmpty()) << name.toStdString() << ": " << crowded.join(QStringLiteral("; ")).toStdString();
}

}  // namespace corvane::testing
