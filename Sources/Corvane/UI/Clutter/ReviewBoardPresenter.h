#pragma once
// What the two review boards write, without widgets: the rail's header and rows, the middle
// pane's header, the copy rows and the tiles, the inspector's title, type, folder, facts and
// buttons, and the action bar. Every text is looked up in the current language (patterns first,
// then filled; sizes and dates too), except the names and folders of the user's files, which are
// shown as they are (a file named like a catalogue key must not show under another name next to
// a Trash button), and the badge's count. Pure functions; main thread only (they read L10n).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Shared/DuplicateGroup.h"
#include "Corvane/Shared/SimilarImage.h"
#include "Corvane/UI/Clutter/ClutterPresenter.h"

namespace corvane::ui {

enum class ReviewBoardKind { duplicates, similar };

struct ReviewRailHeaderTexts {
    std::string title;
    std::string subtitle;
    bool operator==(const ReviewRailHeaderTexts&) const = default;
};

// One row of a rail: a title, the lines under it, and the warning shown when every item of the
// group is marked (empty otherwise).
struct ReviewRailRowTexts {
    std::string title;
    std::string line;
    std::string accentLine;  // the duplicate rows' "{0} recuperabili"; empty on the similar board
    std::string warning;
    bool operator==(const ReviewRailRowTexts&) const = default;
};

struct ReviewPaneHeaderTexts {
    std::string title;
    std::string subtitle;
    std::string suggest;
    bool operator==(const ReviewPaneHeaderTexts&) const = default;
};

// A copy row or a tile.
struct ReviewItemTexts {
    std::string name;    // as it is
    std::string folder;  // as it is; the copy rows only
    std::string size;
    std::string badge;          // "Conserva" on the keeper, else empty
    std::string accessibility;  // "{0}, {1}": the name and the mark's state
    bool operator==(const ReviewItemTexts&) const = default;
};

struct ReviewFact {
    std::string label;
    std::string value;
    bool operator==(const ReviewFact&) const = default;
};

struct ReviewInspectorTexts {
    std::string name;    // as it is
    std::string type;    // the extension in upper case, or "FILE" / "IMMAGINE"
    std::string folder;  // as it is
    std::vector<ReviewFact> facts;
    bool marked = false;
    std::string markButton;  // "Non rimuovere" when marked, else "Seleziona per il Cestino"
    std::string markSymbol;
    std::string reveal;
    bool operator==(const ReviewInspectorTexts&) const = default;
};

struct ReviewActionBarTexts {
    std::string count;  // plain digits, not looked up
    std::string title;
    std::string line;
    std::string deselect;
    std::string suggestAll;
    std::string trash;
    bool operator==(const ReviewActionBarTexts&) const = default;
};

struct ReviewBoardPresenter {
    // ---- Rails ----
    static ReviewRailHeaderTexts duplicateRailHeader(std::size_t groups, DuplicateReviewScope scope);
    static ReviewRailHeaderTexts similarRailHeader(std::size_t groups);
    static std::string scopeLabel(DuplicateReviewScope scope);
    static std::string railEmptyTitle();
    static std::string railEmptyDetail();
    // `name`: the representative file's name; `everyItemMarked`: no copy of it would stay.
    static ReviewRailRowTexts duplicateRailRow(const std::string& name, std::size_t copies, std::int64_t total,
                                               std::int64_t reclaimable, bool everyItemMarked);
    static ReviewRailRowTexts similarRailRow(std::size_t images, std::int64_t total, std::int64_t reclaimable,
                                             bool everyItemMarked);

    // ---- Middle pane ----
    static ReviewPaneHeaderTexts paneHeader(ReviewBoardKind kind);
    static std::string copiesEmpty();
    static ReviewItemTexts item(ReviewBoardKind kind, const std::string& path, std::int64_t size, bool keeper, bool marked);

    // ---- Inspector ----
    static ReviewInspectorTexts duplicateInspector(const LargeFileItem& file, bool marked);
    static ReviewInspectorTexts similarInspector(const SimilarImage& image, bool marked);
    // The path's extension in upper case, or `fallback` looked up when it has none.
    static std::string typeLabel(const std::string& path, std::string_view fallback);
    // The folder that holds the file: the path without its last component.
    static std::string folder(const std::string& path);

    // ---- Action bar ----
    static ReviewActionBarTexts actionBar(ReviewBoardKind kind, std::size_t marked, std::int64_t bytes);
    // The Trash button: disabled without marks or while the model works; drawn faint only
    // without marks, so a button waiting for the model keeps its full strength.
    static bool trashEnabled(std::size_t marked, bool isWorking) { return marked > 0 && !isWorking; }
    static double trashOpacity(std::size_t marked) { return marked > 0 ? 1.0 : 0.34; }
};

}  // namespace corvane::ui
