#pragma once
// Which cleanup rows a set of selected ids selects, kept in step with the ids one edit at a time.
// The model owns one and calls it on the main thread only; the const reads build caches, so they
// are not thread-safe either.
//
// A row is selected when it is removable and its id is selected; ids that name no removable row
// select nothing. The rows live in a shared store that the index keeps alive. Per store, one sorted
// array of (id, row) pairs over the removable rows maps ids to rows: an edit of k ids costs k binary
// searches, or one merge walk when k is large, never a lookup per row. The measurement is kept as
// running totals; the row list and the plain copies are built on the first read after an edit.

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

    // No rows, nothing selected.
    CleanupSelectionIndex();

    // New rows: indexes them and selects the rows of `selectedIDs`.
    void reset(Store rows, const std::set<std::string>& selectedIDs);
    // The same rows, a new set of ids: selects exactly the rows of `selectedIDs`.
    void assign(const std::set<std::string>& selectedIDs);
    // Selects (or deselects) the rows of one id, or of ids given in byte order (the order of a
    // std::set<std::string>; duplicates allowed). Rows already in that state stay as they are.
    void mark(std::string_view id, bool selected);
    void mark(std::span<const std::string_view> sortedIDs, bool selected);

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
    struct Entry {
        std::string_view id;
        std::uint32_t row;
    };
    // Wide enough that removing what was added never depends on where a saturated sum stopped.
    struct WideSum {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        void add(std::uint64_t value) noexcept;
        void subtract(std::uint64_t value) noexcept;
        std::int64_t saturated() const noexcept;
    };

    template <class SortedIDs>
    void markSorted(const SortedIDs& ids, std::size_t count, bool selected);
    void markRows(std::size_t firstEntry, std::size_t endEntry, bool selected);
    void setRow(std::uint32_t row, bool selected);
    void edited();

    Store store_;
    std::vector<Entry> entries_;          // removable rows, by id then row
    std::vector<std::uint8_t> selected_;  // per row of the store
    std::size_t count_ = 0;
    WideSum knownBytes_;
    std::size_t incomplete_ = 0;  // selected rows (other than universal binaries) not completely measured
    CleanupMeasurementSummary measurement_{std::vector<CleanupItem>{}, false};

    mutable bool rowsStale_ = false;
    mutable bool itemsStale_ = false;
    mutable CleanupRowList rows_;
    mutable std::vector<CleanupItem> items_;
};

}  // namespace corvane
