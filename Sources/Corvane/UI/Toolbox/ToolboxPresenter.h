#pragma once
// What the toolbox screen shows and decides, as pure functions of the model's state: which
// content the detail area holds, each card's state, what a card does, the landing's layout, the
// texts of the progress panel and of the move-to-Trash dialog, and the rows of the four result
// panels (listed items, similar images, snapshots, permissions). Texts come back looked up in the
// current language; names, paths, snapshot identifiers and permission clients as they are.

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Model/ToolboxRecords.h"
#include "Corvane/Scanner/RemovalGuidance.h"
#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/PrivacyRecords.h"
#include "Corvane/Shared/SimilarImage.h"
#include "Corvane/Shared/ToolItem.h"

namespace corvane::ui {

enum class ToolboxDetail { landing, progress, toolDetail, trashTool };
// What choosing a tool does.
enum class ToolRun { chooseFolderThenScan, chooseScreenCleaning, scan };
// The result panel of a tool's detail.
enum class ToolPanel { screenCleaning, items, similarImages, snapshots, permissions };

struct ToolCardState {
    bool selected = false;
    bool working = false;
    bool operator==(const ToolCardState&) const = default;
};

struct ToolShortcut {
    const char* title;
    const char* detail;
    const char* symbol;
    AppSection section;
};

// The landing's arrangement: a column below 640 points of width, else a row.
struct ToolboxLandingLayout {
    bool compact = false;
    int inset = 36;
    int spacing = 32;
    int mascot = 240;
    bool operator==(const ToolboxLandingLayout&) const = default;
};

// The empty state of the permissions panel.
struct PermissionsEmptyTexts {
    std::string title;
    std::string detail;
    bool operator==(const PermissionsEmptyTexts&) const = default;
};

// What an empty result panel shows: why it is empty (not searched yet, running, nothing found,
// nothing among what was read, stopped, not read and why), as a symbol and two lines.
enum class ToolEmptyPanel { items, similarImages, snapshots };
enum class ToolEmptyTone { neutral, good, attention };
struct ToolEmptyTexts {
    ToolEmptyTone tone = ToolEmptyTone::neutral;
    std::string symbol;
    std::string title;
    std::string detail;
    bool operator==(const ToolEmptyTexts&) const = default;
};

// One row of the similar-images panel: a group's line, or one of its images.
struct SimilarImagesRow {
    std::size_t group = 0;
    std::optional<std::size_t> image;  // none: the group's line
    bool divider = false;              // a group's last image row, unless it is the last group
    bool operator==(const SimilarImagesRow&) const = default;
};

struct ToolboxPresenter {
    static constexpr double landingBreakpoint = 640;

    // ---- The screen ----
    static std::string title();
    static std::string subtitle();
    static std::string toolCountText();
    static const std::array<ToolShortcut, 5>& shortcuts();
    // A tool's line in the rail, under its title: a few plain words that fit the rail's one line
    // (its header, once open, says more: toolDetail). Looked up.
    static std::string railSubtitle(ToolKind tool);
    // A tool's description in its header: the tool's own, in plain words where that names a
    // macOS program or database (tmutil, TCC). Looked up.
    static std::string toolDetail(ToolKind tool);
    static ToolboxDetail detail(const std::optional<ToolKind>& active, bool working);
    static ToolCardState card(ToolKind tool, const std::optional<ToolKind>& active, bool working);
    static ToolRun run(ToolKind tool);
    static ToolPanel panel(ToolKind tool);
    // "Analizzo {0}" with the active tool's title looked up and in lower case.
    static std::string progressTitle(ToolKind active);
    static ToolboxLandingLayout landingLayout(double width);
    // The move-to-Trash dialog's message; leftovers of removed applications get a second paragraph.
    static std::string moveToTrashMessage(const std::optional<ToolKind>& active);

    // ---- Listed items ----
    static std::string itemCountText(std::size_t count);
    static std::string itemSubtitle(const ToolItem& item, const std::optional<ToolKind>& active);
    static int itemRowHeight(const ToolItem& item);
    static RemovalGuidance itemGuidance(const ToolItem& item);
    static std::set<std::string> allItemIDs(const std::vector<ToolItem>& items);
    static bool moveButtonEnabled(const std::set<std::string>& selected) { return !selected.empty(); }

    // ---- Similar images ----
    static std::string groupCountText(std::size_t count);
    // Every image of a group but its recommended keeper, across all groups.
    static std::set<std::string> copiesOf(const std::vector<SimilarImageGroup>& groups);
    static std::string groupLine(const SimilarImageGroup& group);
    static std::vector<SimilarImagesRow> similarImagesRows(const std::vector<SimilarImageGroup>& groups);

    // ---- Snapshots and permissions ----
    static bool permissionAllowed(const AppPermissionItem& item) { return item.authorization == 2; }
    static std::string permissionState(const AppPermissionItem& item);
    // An unreadable database asks for Full Disk Access; a readable one without grants says so.
    static PermissionsEmptyTexts permissionsEmpty(bool databaseReadable);
    // The same for a reading that ended, from what the reading reported: one that never ran,
    // still runs, or was stopped says that; no database there says nothing was recorded; one
    // read in part or not read gives the reading's own words for what was left out and why.
    static PermissionsEmptyTexts permissionsEmpty(bool databaseReadable, bool databaseAbsent, const ToolSearchState& search);

    // What a list with rows says of a search that left places out (the search's own words,
    // naming each place and why); none for a search that read everything, or without rows (the
    // empty panel says it then).
    static std::optional<std::string> partlyReadNote(const ToolSearchState& search, bool hasRows);

    // ---- Empty panels ----
    // Decided from how the search ended (AppModel::toolSearch), never from the count alone.
    static ToolEmptyTexts emptyPanel(ToolEmptyPanel panel, const ToolSearchState& search);
};

}  // namespace corvane::ui
