#pragma once
// The cleanup screen's grouped view of the scan rows: one collection per area, one per routine
// filter, the user caches grouped by application and the language folders grouped by language.
// The model builds one immutable snapshot whenever its row list changes and the screen only reads
// it. Nothing here touches the disk.
//
// Rows are shared, not copied: every list in a snapshot is a CleanupRowList, an ordered selection
// of the rows of one immutable store that the lists keep alive. Copying a snapshot, a group or a
// list copies references to shared blocks, never rows. The model should hand its rows over as a
// shared store (the Store constructor): a 50,000-row list costs more to copy than to present.
//
// Orders that compare names use the current language's case-insensitive collation
// (LocalizedCollator, language from L10n::language()). Building may run on any thread; a built
// snapshot is immutable and may be read from any thread.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/CleanupMeasurementSummary.h"
#include "Corvane/Shared/RawValueTable.h"
#include "Corvane/Shared/UUID.h"

namespace corvane {

// An immutable ordered list of rows that live in a shared store: a slice of a block of row
// pointers that many lists may share. Copying a list copies no rows. Compared by value (row by
// row).
class CleanupRowList {
public:
    using Store = std::shared_ptr<const std::vector<CleanupItem>>;
    // Row pointers into `store`, sliced into lists.
    struct Block {
        Store store;
        std::vector<const CleanupItem*> rows;
    };

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = CleanupItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const CleanupItem*;
        using reference = const CleanupItem&;

        const_iterator() = default;
        reference operator*() const { return **position_; }
        pointer operator->() const { return *position_; }
        reference operator[](difference_type n) const { return *position_[n]; }
        const_iterator& operator++() { ++position_; return *this; }
        const_iterator operator++(int) { auto copy = *this; ++position_; return copy; }
        const_iterator& operator--() { --position_; return *this; }
        const_iterator operator--(int) { auto copy = *this; --position_; return copy; }
        const_iterator& operator+=(difference_type n) { position_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { position_ -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.position_ - b.position_;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;
        friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

    private:
        friend class CleanupRowList;
        explicit const_iterator(const CleanupItem* const* position) : position_(position) {}
        const CleanupItem* const* position_ = nullptr;
    };
    using iterator = const_iterator;
    using value_type = CleanupItem;
    using size_type = std::size_t;

    CleanupRowList() = default;
    // All rows of a new store, in the given order.
    explicit CleanupRowList(std::vector<CleanupItem> rows);
    explicit CleanupRowList(Store store);
    // `rows` must point into `store`.
    CleanupRowList(Store store, std::vector<const CleanupItem*> rows);
    // The rows [first, first + count) of `block`.
    CleanupRowList(std::shared_ptr<const Block> block, std::size_t first, std::size_t count);

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    const CleanupItem& operator[](std::size_t index) const { return *data()[index]; }
    const CleanupItem& front() const { return *data()[0]; }
    const_iterator begin() const noexcept { return const_iterator(data()); }
    const_iterator end() const noexcept { return const_iterator(data() + count_); }

    // The rows as plain values (a copy).
    std::vector<CleanupItem> toVector() const { return {begin(), end()}; }
    // The store the rows live in (null for a list that never had rows).
    const Store& store() const noexcept;
    std::span<const CleanupItem* const> pointers() const noexcept { return {data(), count_}; }

    friend bool operator==(const CleanupRowList& a, const CleanupRowList& b);

private:
    const CleanupItem* const* data() const noexcept { return block_ ? block_->rows.data() + first_ : nullptr; }

    std::shared_ptr<const Block> block_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

// The ids (paths) of some rows of a store, as a set in plain byte order. It keeps the store
// alive, so the ids stay valid for as long as the set exists. Compared by value.
class CleanupRowIDs {
public:
    // Sorted runs of ids into `store`'s rows, sliced into sets.
    struct Block {
        CleanupRowList::Store store;
        std::vector<std::string_view> ids;
    };

    CleanupRowIDs() = default;
    // `ids` must lie in `store`'s rows; they are sorted here and duplicates dropped.
    CleanupRowIDs(CleanupRowList::Store store, std::vector<std::string_view> ids);
    // The ids [first, first + count) of `block`, already sorted and without duplicates.
    CleanupRowIDs(std::shared_ptr<const Block> block, std::size_t first, std::size_t count);

    bool contains(std::string_view id) const noexcept;
    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    const std::string_view* begin() const noexcept { return data(); }
    const std::string_view* end() const noexcept { return data() + count_; }
    // The ids as owned strings.
    std::set<std::string> toSet() const { return {begin(), end()}; }

    friend bool operator==(const CleanupRowIDs& a, const CleanupRowIDs& b);

private:
    const std::string_view* data() const noexcept { return block_ ? block_->ids.data() + first_ : nullptr; }

    std::shared_ptr<const Block> block_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

struct CleanupPresentationBuilder;  // the snapshot's building steps (CleanupPresentationSnapshot.cpp)

// A key only the builder can make: it lets the builder construct empty groups in place (in their
// vectors) and fill them, while everyone else builds groups from rows.
class CleanupBuildKey {
    friend struct CleanupPresentationBuilder;
    CleanupBuildKey() = default;
};

// A list of rows with its totals.
struct CleanupCollectionSnapshot {
    CleanupRowList items;                   // in the order given
    CleanupMeasurementSummary measurement;  // of `items`, with no unmeasured paths
    std::int64_t totalBytes = 0;            // sum of the non-negative sizes, saturating

    CleanupCollectionSnapshot() = default;  // no rows
    explicit CleanupCollectionSnapshot(CleanupRowList items);
    explicit CleanupCollectionSnapshot(std::vector<CleanupItem> items)
        : CleanupCollectionSnapshot(CleanupRowList(std::move(items))) {}

    // The collection of no rows; readers use it where a snapshot's dictionary has no entry.
    static const CleanupCollectionSnapshot& empty();

    bool operator==(const CleanupCollectionSnapshot&) const = default;
};

// The user caches of one application, or one cache without an application.
struct CleanupCacheGroup {
    std::string id;  // "app:" + application path, or "cache:" + the cache's path
    std::optional<std::string> applicationPath;
    std::string name;
    CleanupRowList items;  // larger first, then by path
    CleanupMeasurementSummary measurement;
    CleanupRowIDs removableIDs;  // paths of the removable rows

    // One group from its key and its rows (sorted here). A group of no rows is named after its key.
    CleanupCacheGroup(std::string id, const CleanupRowList& rows);

    // The groups of the `userCaches` filter's rows, larger first, then by name, then by id.
    static std::vector<CleanupCacheGroup> groups(const CleanupRowList& rows);
    static std::vector<CleanupCacheGroup> groups(std::vector<CleanupItem> rows) {
        return groups(CleanupRowList(std::move(rows)));
    }

    bool operator==(const CleanupCacheGroup&) const = default;

    // An empty group for the builder to fill.
    explicit CleanupCacheGroup(CleanupBuildKey) {}
};

// The folders of one language inside one application.
struct CleanupLanguageApplicationGroup {
    std::string id;  // the application's path (or the folder's own path when it has no application)
    CleanupRowList items;
    std::string name;
    CleanupRowList removableItems;  // the removable rows, in item order
    CleanupMeasurementSummary measurement;
    CleanupItem presentationItem;  // a row that stands for the application in lists

    // Keeps the rows in the given order.
    CleanupLanguageApplicationGroup(std::string id, const CleanupRowList& items);

    bool operator==(const CleanupLanguageApplicationGroup&) const = default;

    // An empty group for the builder to fill.
    explicit CleanupLanguageApplicationGroup(CleanupBuildKey) {}
};

// The language folders of one language across applications.
struct CleanupLanguageGroup {
    std::string id;  // the language identifier ("und" for rows without one)
    CleanupRowList items;
    std::string title;  // the language's name in the current language, or `id` when there is none
    CleanupMeasurementSummary measurement;
    std::vector<CleanupLanguageApplicationGroup> applications;  // larger first, then by name, then by id
    CleanupRowIDs removableIDs;

    // Keeps the rows in the given order; the title is in L10n::language().
    CleanupLanguageGroup(std::string id, const CleanupRowList& items);

    // The groups of the `languageFiles` filter's rows: grammatical-gender variants are left out,
    // rows are ordered by application name then path; groups larger first, then by title.
    static std::vector<CleanupLanguageGroup> groups(const CleanupRowList& rows);
    static std::vector<CleanupLanguageGroup> groups(std::vector<CleanupItem> rows) {
        return groups(CleanupRowList(std::move(rows)));
    }

    // True when the identifier's last part (cut at "-" and "_", any letter case) is "feminine",
    // "masculine" or "neuter".
    static bool isGrammaticalGenderVariant(std::string_view identifier);
    // The name of a language identifier in `displayLanguage`, or the identifier itself when ICU
    // has no name for it.
    static std::string languageTitle(const std::string& identifier, const std::string& displayLanguage);

    bool operator==(const CleanupLanguageGroup&) const = default;

    // An empty group for the builder to fill.
    explicit CleanupLanguageGroup(CleanupBuildKey) {}
};

enum class RoutineCleanupFilter {
    all,
    userCaches,
    systemCaches,
    languageFiles,
    systemLogs,
    userLogs,
    aiClutter,
    trash,
    diagnostics,
};
inline constexpr auto kAllRoutineCleanupFilters = rawValues::allCases<RoutineCleanupFilter, 9>();
// Raw value (the case name), also the filter's id.
std::string_view toString(RoutineCleanupFilter filter) noexcept;
std::optional<RoutineCleanupFilter> routineCleanupFilterFromString(std::string_view raw) noexcept;

// The area whose list shows rows of `category`.
CleanupArea cleanupArea(CleanupCategory category) noexcept;
// True when rows of `category` pass `filter` (only categories of the routine area pass any).
bool routineFilterAdmits(RoutineCleanupFilter filter, CleanupCategory category) noexcept;
// The rows that pass `filter`, in their order.
CleanupRowList routineFilterItems(RoutineCleanupFilter filter, const CleanupRowList& rows);
std::vector<CleanupItem> routineFilterItems(RoutineCleanupFilter filter, const std::vector<CleanupItem>& rows);

struct CleanupPresentationSnapshot {
    UUID revision;                 // a new value on every rebuild
    CleanupCollectionSnapshot total;  // all rows, in the order given
    std::vector<CleanupLanguageGroup> languageGroups;
    std::vector<CleanupCacheGroup> cacheGroups;
    CleanupCollectionSnapshot removableSystemLogs;  // `systemLogs` filter rows that may be removed
    CleanupCollectionSnapshot readOnlySystemLogs;   // and those that may not
    // A row of one of the two protected system caches is not completely measured.
    bool hasUnmeasuredProtectedCache = false;
    std::map<CleanupArea, CleanupCollectionSnapshot> areas;  // all four areas
    std::map<RoutineCleanupFilter, CleanupCollectionSnapshot> routineFilters;  // all nine filters

    // The snapshot of no rows with the all-zero revision (the same as `empty()`).
    CleanupPresentationSnapshot();
    CleanupPresentationSnapshot(std::vector<CleanupItem> items, UUID revision);
    // Shares the caller's rows instead of copying them.
    CleanupPresentationSnapshot(CleanupRowList::Store items, UUID revision);

    static const CleanupPresentationSnapshot& empty();

    // The entry of `areas` / `routineFilters`, or the empty collection when there is none.
    const CleanupCollectionSnapshot& area(CleanupArea area) const noexcept;
    const CleanupCollectionSnapshot& routineFilter(RoutineCleanupFilter filter) const noexcept;

    bool operator==(const CleanupPresentationSnapshot&) const = default;
};

}  // namespace corvane
