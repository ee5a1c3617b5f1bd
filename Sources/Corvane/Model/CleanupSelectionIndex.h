#pragma once
// The cleanup selection: a set of ids and the rows it selects, kept in step one edit at a time.
// The model owns one and calls it on the main thread only; the const reads build caches, so they
// are not thread-safe either.
//
// A row is selected when it is removable and its id is in the set; ids that name no removable row
// stay in the set and select nothing. The rows live in a shared store that the index keeps alive.
// Per store, one sorted array of (id, row) pairs over the removable rows maps ids to rows, and a
// flag per row says whether its id is in the set — so an edit never looks up every row, and an
// edit of k ids costs k searches, or one walk over both sorted sequences when k is large.
// Invariant: a removable row's flag is set exactly when its id is in the set.
//
// Set nodes of removable ids are not freed when their id leaves the set: they are parked by id and
// put back when it returns, so clicking a large group off and on again allocates nothing. Parked
// nodes (at most one per removable id) are freed when the rows are replaced.
//
// The measurement is kept as running totals; the row list and the plain copies are built on the
// first read after an edit.

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Scanner/CleanupPresentationSnapshot.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/CleanupMeasurementSummary.h"

namespace corvane {

class CleanupSelectionIndex {
public:
    using Store = CleanupRowList::Store;
    using IDs = std::set<std::string>;

    // No rows, nothing selected.
    CleanupSelectionIndex();

    // New rows (null counts as none): the ids stay and select the rows they name now.
    void reset(Store rows);
    // Replaces the ids. False, and nothing touched, when `ids` equals the current set.
    bool assign(IDs ids);
    // Removes the id when it is in the set, adds it otherwise.
    void toggle(std::string_view id);
    // Adds (`selected`) or removes every given id; true when the set changed. Cheapest in byte
    // order (the order of IDs); duplicates are allowed. The ids may view strings of ids() itself.
    bool edit(std::span<const std::string_view> ids, bool selected);

    const IDs& ids() const noexcept { return ids_; }
    const Store& store() const noexcept { return store_; }
    // Selected rows.
    std::size_t count() const noexcept { return count_; }
    // CleanupMeasurementSummary(items(), false), from the running totals.
    const CleanupMeasurementSummary& measurement() const noexcept { return measurement_; }
    // The selected rows in row order, shared with the store. The reference stays valid; its value
    // is rebuilt on the first read after an edit.
    const CleanupRowList& rows() const;
    // The same rows as plain values (a copy of each, built on the first read after an edit).
    const std::vector<CleanupItem>& items() const;

private:
    // A removable row, with its share of the measurement kept here so that an edit reads no row.
    struct Entry {
        std::string_view id;
        std::uint32_t row = 0;
        bool sameIDFollows = false;  // the next entry is another row of this id
        bool incomplete = false;     // counts against a complete measurement
        std::uint64_t bytes = 0;     // added to the known bytes
    };
    // Wide enough that removing what was added never depends on where a saturated sum stopped.
    struct WideSum {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        void add(std::uint64_t value) noexcept;
        void subtract(std::uint64_t value) noexcept;
        std::int64_t saturated() const noexcept;
    };
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The two ways of editing: a search per id (any order), or one walk over the ids, the index
    // and the set (ids in byte order; it hands over to searches at the first id out of order).
    void searchEach(std::span<const std::string_view> ids, bool selected, std::vector<IDs::node_type>& removed);
    void walk(std::span<const std::string_view> ids, bool selected, std::vector<IDs::node_type>& removed);
    // The first entry of `id`, or npos when no removable row has it.
    std::size_t findEntry(std::string_view id) const;
    bool entrySelected(std::size_t first) const noexcept { return selected_[entries_[first].row] != 0; }
    // Flags every row of the id whose entries start at `first`.
    void markRun(std::size_t first, bool selected);
    void setEntry(const Entry& entry, bool selected);
    // Flags exactly the rows of ids_.
    void remark();
    // Moves the id of entry `first` into the set at `hint`, reusing its parked node.
    void insertEntry(std::size_t first, std::string_view id, IDs::const_iterator hint);
    void edited();

    Store store_;
    IDs ids_;
    std::vector<Entry> entries_;            // removable rows, by id then row
    std::vector<std::uint8_t> selected_;    // per row of the store
    std::vector<IDs::node_type> parked_;    // per first entry of an id: its node while out of the set
    std::size_t count_ = 0;
    WideSum knownBytes_;
    std::size_t incomplete_ = 0;  // selected rows (other than universal binaries) not completely measured
    bool rowsChanged_ = false;
    CleanupMeasurementSummary measurement_{std::vector<CleanupItem>{}, false};

    mutable bool rowsStale_ = false;
    mutable bool itemsStale_ = false;
    mutable CleanupRowList rows_;
    mutable std::vector<CleanupItem> items_;
};

}  // namespace corvane
