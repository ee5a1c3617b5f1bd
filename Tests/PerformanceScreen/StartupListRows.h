#pragma once
// Finding and clicking rows of the startup screen's lists in the window tests. Header only;
// main thread only.

#include <gtest/gtest.h>

#include <string>

#include <QTest>

#include "Corvane/UI/Performance/StartupLists.h"
#include "Support/ModelHarness.h"

namespace corvane::testing {

// The row of the background list whose item has `label`; -1 when none.
inline int rowLabelled(ui::StartupListView* list, const std::string& label) {
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        if (list->listModel()->startupItem(row).label == label) return row;
    }
    return -1;
}

// The row of the login list named `name`; -1 when none.
inline int rowNamed(ui::StartupListView* list, const std::string& name) {
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        if (list->listModel()->loginItem(row).name == name) return row;
    }
    return -1;
}

// Scrolls the row into view and clicks `target` of it.
inline void clickRow(ui::StartupListView* list, int row, ui::StartupRowHit target) {
    ASSERT_GE(row, 0);
    list->scrollTo(list->model()->index(row, 0));
    const QPoint point = list->pointFor(row, target);
    ASSERT_FALSE(point.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    spinLoop();
}

}  // namespace corvane::testing
