#pragma once
// The rules both review boards follow, without widgets: which group is chosen and which item is
// focused (with their fallbacks when the stored ids are missing or stale), which items the marks
// take and how many bytes they free, the figures of a group, the suggested marks, the toggles,
// and, for the duplicate board, the repair of the stored choice and the change of scope.
//
// A group's id and its items come from ReviewGroupTraits; its keeper is its own
// recommendedKeeper(). The marks are the model's set of item paths, spanning every group; marks
// on paths outside the given groups count in no figure. Every sum saturates. Pure functions of
// their arguments; any thread.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Corvane/Shared/DuplicateGroup.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/Shared/SimilarImage.h"

namespace corvane::ui {

template <class Group>
struct ReviewGroupTraits;

// The marks with the mark of `id` flipped; any item, a keeper included.
inline std::set<std::string> toggledReviewMark(std::set<std::string> marks, const std::string& id) {
    if (marks.erase(id) == 0) marks.insert(id);
    return marks;
}

template <>
struct ReviewGroupTraits<DuplicateGroup> {
    using Item = LargeFileItem;
    static const std::vector<LargeFileItem>& items(const DuplicateGroup& group) { return group.files; }
    static std::string id(const DuplicateGroup& group) { return group.signature; }
    // What removing every copy but one frees: the first file's size times the other copies (all
    // copies have one size); nothing for a group without files.
    static std::int64_t reclaimable(const DuplicateGroup& group) {
        if (group.files.empty()) return 0;
        return saturatingMultiply(group.files.front().size, static_cast<std::int64_t>(group.files.size() - 1));
    }
};

template <>
struct ReviewGroupTraits<SimilarImageGroup> {
    using Item = SimilarImage;
    static const std::vector<SimilarImage>& items(const SimilarImageGroup& group) { return group.images; }
    static std::string id(const SimilarImageGroup& group) { return group.id(); }
    // The sizes of every image but the keeper.
    static std::int64_t reclaimable(const SimilarImageGroup& group) { return group.reclaimable(); }
};

// Every item of a list of groups in the order of its path, the paths side by side in one buffer:
// made once per list, so that the marks (a sorted set) are read in one walk through both in
// order, reading memory in sequence, instead of by a search of the marks for every item. Holds
// pointers into the groups, which must stay as they are while it is used.
template <class Group>
class ReviewItemIndex {
public:
    using Item = typename ReviewGroupTraits<Group>::Item;

    ReviewItemIndex() = default;
    explicit ReviewItemIndex(std::span<const Group> groups) : groups_(groups) {
        for (const Group& group : groups) {
            for (const Item& item : ReviewGroupTraits<Group>::items(group)) items_.push_back(&item);
        }
        std::vector<std::size_t> order(items_.size());
        std::size_t characters = 0;
        for (std::size_t at = 0; at < items_.size(); ++at) {
            order[at] = at;
            characters += items_[at]->path.size();
        }
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return items_[a]->path < items_[b]->path; });
        text_.reserve(characters);
        byPath_.reserve(order.size());
        for (const std::size_t at : order) {
            byPath_.push_back({text_.size(), items_[at]->path.size(), at});
            text_ += items_[at]->path;
        }
    }

    std::span<const Group> groups() const { return groups_; }
    std::size_t size() const { return items_.size(); }
    const Item& item(std::size_t at) const { return *items_[at]; }

    // Calls `visit` with the position of every item, in the order of their paths.
    template <class Visit>
    void forEachByPath(Visit visit) const {
        for (const Entry& entry : byPath_) visit(entry.position);
    }

    // Calls `visit` with the position (group order, then item order) of every item whose path is
    // in `marks`; a path that stands in several groups is visited at each of its positions.
    template <class Visit>
    void forEachMarked(const std::set<std::string>& marks, Visit visit) const {
        auto mark = marks.begin();
        std::size_t entry = 0;
        while (mark != marks.end() && entry < byPath_.size()) {
            const Entry& at = byPath_[entry];
            const int order = std::string_view(text_).substr(at.offset, at.length).compare(*mark);
            if (order < 0) {
                ++entry;
            } else if (order > 0) {
                ++mark;
            } else {
                visit(at.position);
                ++entry;  // the same mark may match the next entry too
            }
        }
    }

private:
    struct Entry {
        std::size_t offset;
        std::size_t length;
        std::size_t position;
    };
    std::span<const Group> groups_;
    std::vector<const Item*> items_;  // group order, then item order
    std::vector<Entry> byPath_;       // by path
    std::string text_;                // the paths in that order
};

template <class Group, class Item>
struct ReviewBoardLogic {
    using Traits = ReviewGroupTraits<Group>;
    static_assert(std::is_same_v<Item, typename Traits::Item>, "the items of the group");
    using Marks = std::set<std::string>;

    // The screen's stored choice: the chosen group's id and the focused item's path.
    struct Choice {
        std::optional<std::string> groupID;
        std::optional<std::string> focusedID;
        bool operator==(const Choice&) const = default;
    };
    // What an operation changes: the choice, and the marks when they are replaced.
    struct Change {
        Choice choice;
        std::optional<Marks> marks;
    };
    struct Selection {
        std::vector<const Item*> items;  // in group order, then item order
        std::int64_t bytes = 0;
    };

    // ---- Derived values ----

    // The group with the stored id, else the first; null without groups.
    static const Group* selectedGroup(std::span<const Group> groups, const std::optional<std::string>& groupID) {
        if (groups.empty()) return nullptr;
        if (groupID) {
            for (const Group& group : groups) {
                if (Traits::id(group) == *groupID) return &group;
            }
        }
        return &groups.front();
    }

    static std::optional<std::string> keeperID(const Group& group) {
        const auto keeper = group.recommendedKeeper();
        if (!keeper) return std::nullopt;
        return keeper->path;
    }

    // The item a rail row shows and a click on it focuses: the keeper, else the first item.
    static const Item* representative(const Group& group) {
        const auto& items = Traits::items(group);
        if (const auto keeper = keeperID(group)) {
            for (const Item& item : items) {
                if (item.path == *keeper) return &item;
            }
        }
        return items.empty() ? nullptr : &items.front();
    }

    // The item with the stored path inside `group`, else the group's representative.
    static const Item* focusedItem(const Group* group, const std::optional<std::string>& focusedID) {
        if (group == nullptr) return nullptr;
        if (focusedID) {
            for (const Item& item : Traits::items(*group)) {
                if (item.path == *focusedID) return &item;
            }
        }
        return representative(*group);
    }

    static Selection selection(std::span<const Group> groups, const Marks& marks) {
        Selection selected;
        if (marks.empty()) return selected;
        for (const Group& group : groups) {
            for (const Item& item : Traits::items(group)) {
                if (!marks.contains(item.path)) continue;
                selected.items.push_back(&item);
                selected.bytes = saturatingAdd(selected.bytes, item.size);
            }
        }
        return selected;
    }

    using Index = ReviewItemIndex<Group>;

    // The same selection over the groups `index` was made of.
    static Selection selection(const Index& index, const Marks& marks) {
        Selection selected;
        if (marks.empty() || index.size() == 0) return selected;
        std::vector<char> taken(index.size(), 0);
        index.forEachMarked(marks, [&taken](std::size_t at) { taken[at] = 1; });
        for (std::size_t at = 0; at < index.size(); ++at) {
            if (taken[at] == 0) continue;
            selected.items.push_back(&index.item(at));
            selected.bytes = saturatingAdd(selected.bytes, index.item(at).size);
        }
        return selected;
    }

    static std::int64_t totalBytes(const Group& group) {
        return saturatingSum(Traits::items(group), [](const Item& item) { return item.size; });
    }
    static std::int64_t reclaimableBytes(const Group& group) { return Traits::reclaimable(group); }

    // Every item of a non-empty group is marked: nothing of it would stay.
    static bool takesEveryItem(const Group& group, const Marks& marks) {
        const auto& items = Traits::items(group);
        return !items.empty() &&
               std::all_of(items.begin(), items.end(), [&marks](const Item& item) { return marks.contains(item.path); });
    }
    static bool anyGroupTakesEveryItem(std::span<const Group> groups, const Marks& marks) {
        return std::any_of(groups.begin(), groups.end(), [&marks](const Group& group) { return takesEveryItem(group, marks); });
    }

    // ---- Operations ----

    // A click on a rail row: that group, its representative focused; the marks stay.
    static Choice choosing(const Group& group) {
        const Item* shown = representative(group);
        return {Traits::id(group), shown ? std::optional(shown->path) : std::nullopt};
    }

    // The mark of one item flipped; any item, the keeper included.
    static Marks toggled(Marks marks, const std::string& id) { return toggledReviewMark(std::move(marks), id); }

    // "Suggerite": the group's marks become its suggested removals (every item but the keeper,
    // none without one), other groups' marks stay; the keeper is focused, the group id stays.
    static Change suggesting(const Group& group, const Choice& choice, Marks marks) {
        const std::optional<std::string> keeper = keeperID(group);
        for (const Item& item : Traits::items(group)) {
            if (keeper && item.path != *keeper) {
                marks.insert(item.path);
            } else {
                marks.erase(item.path);
            }
        }
        return {{choice.groupID, keeper}, std::move(marks)};
    }

    // "Seleziona copie suggerite": every item but the keeper of every group that has one; the
    // set replaces all marks.
    static Marks allSuggestions(std::span<const Group> groups) {
        // Gathered and sorted first, so that each insertion lands at the end without a search.
        std::vector<const std::string*> paths;
        for (const Group& group : groups) {
            const std::optional<std::string> keeper = keeperID(group);
            if (!keeper) continue;
            for (const Item& item : Traits::items(group)) {
                if (item.path != *keeper) paths.push_back(&item.path);
            }
        }
        std::sort(paths.begin(), paths.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        Marks marks;
        for (const std::string* path : paths) marks.insert(marks.end(), *path);
        return marks;
    }

    // The same over the groups `index` was made of, taken in the index's order of paths.
    static Marks allSuggestions(const Index& index) {
        std::vector<char> suggested(index.size(), 0);
        std::size_t at = 0;
        for (const Group& group : index.groups()) {
            const std::optional<std::string> keeper = keeperID(group);
            for (const Item& item : Traits::items(group)) {
                if (keeper && item.path != *keeper) suggested[at] = 1;
                ++at;
            }
        }
        Marks marks;
        index.forEachByPath([&](std::size_t position) {
            if (suggested[position] != 0) marks.insert(marks.end(), index.item(position).path);
        });
        return marks;
    }

    // The duplicate board's repair: no groups clears the choice and the marks; a stored group
    // that exists keeps its focus when the focus is one of its items, else focuses its
    // representative; otherwise the first group with its representative. Marks stay otherwise.
    static Change repairing(std::span<const Group> groups, const Choice& choice) {
        if (groups.empty()) return {{}, Marks{}};
        if (choice.groupID) {
            for (const Group& group : groups) {
                if (Traits::id(group) != *choice.groupID) continue;
                const auto& items = Traits::items(group);
                const bool focusInside = choice.focusedID && std::any_of(items.begin(), items.end(), [&](const Item& item) {
                                             return item.path == *choice.focusedID;
                                         });
                if (focusInside) return {choice, std::nullopt};
                const Item* shown = representative(group);
                return {{choice.groupID, shown ? std::optional(shown->path) : std::nullopt}, std::nullopt};
            }
        }
        return {choosing(groups.front()), std::nullopt};
    }

    // The duplicate board's change of scope (`groups` already the new scope's): no marks, the
    // first group with its representative focused.
    static Change changingScope(std::span<const Group> groups) {
        if (groups.empty()) return {{}, Marks{}};
        return {choosing(groups.front()), Marks{}};
    }
};

using DuplicateBoardLogic = ReviewBoardLogic<DuplicateGroup, LargeFileItem>;
using SimilarBoardLogic = ReviewBoardLogic<SimilarImageGroup, SimilarImage>;

// The similar-image board's panes for the board's width: the rail at a quarter of it, held
// within 184 … 236, and the inspector at 32 %, held within 280 … 340.
struct SimilarBoardWidths {
    static double rail(double boardWidth) { return std::max(184.0, std::min(0.25 * boardWidth, 236.0)); }
    static double inspector(double boardWidth) { return std::max(280.0, std::min(0.32 * boardWidth, 340.0)); }
};

// The duplicate board's rail and copies panes: 236 and 356 points while the inspector keeps at
// least 250 beside them; in a narrower board the rail narrows as the similar board's does, then
// the copies pane (never under 280), so that no pane lies over another.
struct DuplicateBoardWidths {
    static constexpr double minimumInspector = 250;
    static double rail(double boardWidth) { return SimilarBoardWidths::rail(boardWidth); }
    static double copies(double boardWidth) {
        return std::max(280.0, std::min(356.0, boardWidth - rail(boardWidth) - minimumInspector - 4));
    }
};

}  // namespace corvane::ui
