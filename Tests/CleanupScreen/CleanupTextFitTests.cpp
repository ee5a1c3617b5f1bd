// Every text of the cleanup screen fits its space, in Italian and in English, under every font
// family the application may pick, at the default and the smallest window, with the helper not
// registered, enabled or not offered (as on the host): the title bar, summary band, area rail,
// detail header, filter row, footer and helper panel in every area and routine filter (no text
// reaches past its widget; the intro's areas and the rail's note are read whole, in sight),
// and in the list the size column of each row, 124 points wide, whose size is never cut short
// and whose notes stay inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <QScrollBar>

#include "CleanupScreen/CleanupWindow.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Cleanup/CleanupList.h"
#include "Corvane/UI/Cleanup/CleanupPresenter.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Support/ModelHarness.h"

namespace corvane::ui {
namespace {

using corvane::testing::DrawnText;

constexpr qreal kSizeColumn = 124;

// Problems of the size columns of the rows wholly in sight: the size drawn whole, and every text
// aligned to the column's trailing edge no wider than the column.
std::vector<std::string> sizeColumnProblems(CleanupListView& list) {
    std::vector<std::string> problems;
    const std::vector<DrawnText> texts = corvane::testing::joinedRuns(corvane::testing::drawnTexts(*list.viewport()));
    const QRect viewport = list.viewport()->rect();
    const auto& entries = list.listModel()->entries();
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        const CleanupListEntry& entry = entries[static_cast<std::size_t>(row)];
        const QRect rect = list.rowRect(row);
        if (entry.kind != CleanupListKind::cleanupRow || !viewport.contains(rect)) continue;
        const CleanupRowPresentation presented =
            CleanupPresenter::row(*entry.item, false, entry.accent, entry.showsCategory, entry.showsApplicationName);
        const QString size = QString::fromStdString(presented.sizeText);
        std::optional<qreal> trailing;
        for (const DrawnText& text : texts) {
            if (rect.contains(text.rect.center().toPoint()) && text.text == size) trailing = text.rect.right();
        }
        if (!trailing) {
            problems.push_back(entry.item->path + ": the size \"" + presented.sizeText + "\" is not drawn whole");
            continue;
        }
        for (const DrawnText& text : texts) {
            if (!rect.contains(text.rect.center().toPoint()) || std::abs(text.rect.right() - *trailing) > 1.5) continue;
            if (text.rect.left() < *trailing - kSizeColumn - 1) {
                problems.push_back(entry.item->path + ": \"" + text.text.toStdString() + "\" is " +
                                   std::to_string(static_cast<int>(std::ceil(text.rect.width()))) +
                                   " wide in the 124-point size column");
            }
        }
    }
    return problems;
}

class CleanupTextFit : public corvane::testing::LanguageAndFontFamilyTest {
protected:
    void SetUp() override {
        CorvaneApplication::applyAppearance();
        LanguageAndFontFamilyTest::SetUp();
    }
    void TearDown() override {
        window.reset();
        LanguageAndFontFamilyTest::TearDown();
    }

    // `helper` none: a helper this build does not offer (no registration), as on the host.
    CleanupView& makeWindow(QSize size, bool withItems, std::optional<PrivilegedServiceStatus> helper) {
        if (helper) {
            harness.setHelper(*helper);
        } else {
            harness.helper = std::make_shared<PrivilegedHelperController>(nullptr, std::nullopt, harness.defaults);
        }
        window = corvane::testing::makeCleanupWindow(harness, size, withItems);
        return corvane::testing::cleanupScreen(*window);
    }

    void expectFits(CleanupView& view, const std::string& where) {
        corvane::testing::spinLoop();
        corvane::testing::expectNoCutText(*window, QString::fromStdString(where));
        // Every row of the list, page by page.
        for (CleanupListView* list : {view.flatList(), view.reportList(), view.cacheList()}) {
            if (list == nullptr || !list->isVisible()) continue;
            QScrollBar* scroll = list->verticalScrollBar();
            for (int position = 0;; position += std::max(1, list->viewport()->height() / 2)) {
                scroll->setValue(std::min(position, scroll->maximum()));
                corvane::testing::spinLoop(1);
                for (const std::string& problem : sizeColumnProblems(*list)) ADD_FAILURE() << where << ": " << problem;
                if (position >= scroll->maximum()) break;
            }
            scroll->setValue(0);
        }
    }

    corvane::testing::ModelHarness harness;
    std::unique_ptr<RootView> window;
};

// The texts that must be read whole, not only kept inside their widgets: the intro's four areas
// (no detail elided) and the rail's note of the area shown (in sight below the helper's panel and
// the protected caches' button, on the host too).
QStringList introAreaTexts() {
    QStringList texts;
    for (const CleanupArea area : kAllCleanupAreas) {
        texts << QString::fromStdString(CleanupPresenter::areaTitle(area)) << QString::fromStdString(CleanupPresenter::areaDetail(area));
    }
    return texts;
}

QStringList railNoteTexts(CleanupArea area) {
    const CleanupRailNote note = CleanupPresenter::railNote(area);
    return {QString::fromStdString(note.label), QString::fromStdString(note.text)};
}

TEST_P(CleanupTextFit, EveryAreaAndFilterAtBothWindowSizes) {
    for (const QSize size : {QSize(1240, 790), QSize(1080, 720)}) {
        for (const std::optional<PrivilegedServiceStatus> helper :
             {std::optional(PrivilegedServiceStatus::notRegistered), std::optional(PrivilegedServiceStatus::enabled),
              std::optional<PrivilegedServiceStatus>()}) {
            const std::string where = std::to_string(size.width()) + " x " + std::to_string(size.height()) + ", helper " +
                                      (helper ? std::to_string(static_cast<int>(*helper)) : std::string("not offered"));
            CleanupView& intro = makeWindow(size, false, helper);
            expectFits(intro, where + ", intro");
            corvane::testing::expectShownWhole(*window, introAreaTexts(), QString::fromStdString(where + ", intro"));
            window.reset();

            CleanupView& view = makeWindow(size, true, helper);
            for (const RoutineCleanupFilter filter : kAllRoutineCleanupFilters) {
                view.selectRoutineFilter(filter);
                expectFits(view, where + ", routine filter " + std::string(toString(filter)));
            }
            for (const CleanupArea area : kAllCleanupAreas) {
                view.selectArea(area);
                expectFits(view, where + ", area " + std::string(toString(area)));
                corvane::testing::expectShownWhole(*window, railNoteTexts(area),
                                                   QString::fromStdString(where + ", area " + std::string(toString(area))));
            }
            window.reset();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndFonts, CleanupTextFit, corvane::testing::languagesAndFontFamilies(),
                         corvane::testing::languageAndFontFamilyName);

}  // namespace
}  // namespace corvane::ui
