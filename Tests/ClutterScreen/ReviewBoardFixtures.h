#pragma once
// Records and a click for the review boards' tests.

#include <gtest/gtest.h>

#include <QTest>

#include <cstdint>
#include <optional>
#include <string>

#include "Corvane/Shared/SimilarImage.h"
#include "Corvane/UI/Clutter/ReviewBoardLists.h"
#include "Support/EventLoop.h"
#include "Support/ModelHarness.h"

namespace corvane::testing {

// A found picture; a size in pixels that is not given stays unknown.
inline SimilarImage reviewPicture(std::string path, std::int64_t size, std::optional<int> width = std::nullopt,
                                  std::optional<int> height = std::nullopt) {
    SimilarImage image;
    image.path = std::move(path);
    image.size = size;
    image.pixelWidth = width;
    image.pixelHeight = height;
    return image;
}

// Clicks a row of a board's list once it is in view: a queued refresh or arriving previews may
// lay the list out again after it was scrolled (its rows have no place until then), so the row
// is revealed until it stays there.
inline void clickReviewRow(ui::ReviewListView* list, int row) {
    ASSERT_TRUE(waitUntil(
        [&] {
            list->revealRow(row);
            spinLoop(2);
            const QRect shown = list->rowRect(row);
            return shown.isValid() && list->viewport()->rect().contains(shown.center());
        },
        10))
        << "row " << row << " never came into view";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
}

}  // namespace corvane::testing
