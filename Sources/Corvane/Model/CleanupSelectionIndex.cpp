#include "Corvane/Model/CleanupSelectionIndex.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace corvane {

namespace {

// Below this many ids per indexed row, binary searches beat one walk over the whole index.
constexpr std::size_t kSearchRatio = 16;

// A row's share of the measurement: CleanupMeasurementSummary skips universal binaries entirely,
// counts the size of every row not unavailable (negative sizes skipped), and is complete only when
// every counted row is.
bool counted(const CleanupItem& row) noexcept { return row.category != CleanupCategory::universalBinaries; }
bool addsBytes(const CleanupItem& row) noexcept {
    return counted(row) && row.measurementState != DiskMeasurementState::unavailable && row.size >= 0;
}
bool isIncomplete(const CleanupItem& row) noexcept {
    return counted(row) && row.measurementState != DiskMeasurementState::complete;
}

}  // namespace

void CleanupSelectionIndex::WideSum::add(std::uint64_t value) noexcept {
    low += value;
    if (low < value) ++high;
}

void CleanupSelectionIndex::WideSum::subtract(std::uint64_t value) noexcept {
    if (low < value) --high;
    low -= value;
}

std::int64_t CleanupSelectionIndex::WideSum::saturated() const noexcept {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return high != 0 || low > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(low);
}

CleanupSelectionIndex::CleanupSelectionIndex() : store_(std::make_shared<const std::vector<CleanupItem>>()) {}

void CleanupSelectionIndex::reset(Store rows, const std::set<std::string>& selectedIDs) {
    if (!rows) rows = std::make_shared<const std::vector<CleanupItem>>();
    if (rows->size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many cleanup rows");
    store_ = std::move(rows);
    entries_.clear();
    entries_.reserve(store_->size());
    for (std::size_t row = 0; row < store_->size(); ++row) {
        const CleanupItem& item = (*store_)[row];
        if (item.isRemovable) entries_.push_back({item.id(), static_cast<std::uint32_t>(row)});
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.id < b.id || (a.id == b.id && a.row < b.row); });
    assign(selectedIDs);
}

void CleanupSelectionIndex::assign(const std::set<std::string>& selectedIDs) {
    selected_.assign(store_->size(), 0);
    count_ = 0;
    knownBytes_ = {};
    incomplete_ = 0;
    markSorted(selectedIDs, selectedIDs.size(), true);
    edited();
}

void CleanupSelectionIndex::mark(std::string_view id, bool selected) {
    const auto [first, last] = std::equal_range(entries_.begin(), entries_.end(), Entry{id, 0},
                                                [](const Entry& a, const Entry& b) { return a.id < b.id; });
    markRows(static_cast<std::size_t>(first - entries_.begin()), static_cast<std::size_t>(last - entries_.begin()),
             selected);
    edited();
}

void CleanupSelectionIndex::mark(std::span<const std::string_view> sortedIDs, bool selected) {
    markSorted(sortedIDs, sortedIDs.size(), selected);
    edited();
}

template <class SortedIDs>
void CleanupSelectionIndex::markSorted(const SortedIDs& ids, std::size_t count, bool selected) {
    if (count == 0 || entries_.empty()) return;
    const auto byID = [](const Entry& a, const Entry& b) { return a.id < b.id; };
    if (count * kSearchRatio < entries_.size()) {
        for (const auto& id : ids) {
            const auto [first, last] = std::equal_range(entries_.begin(), entries_.end(), Entry{id, 0}, byID);
            markRows(static_cast<std::size_t>(first - entries_.begin()),
                     static_cast<std::size_t>(last - entries_.begin()), selected);
        }
        return;
    }
    // Both sequences in byte order: one walk.
    std::size_t entry = 0;
    for (const auto& raw : ids) {
        const std::string_view id(raw);
        while (entry < entries_.size() && entries_[entry].id < id) ++entry;
        std::size_t end = entry;
        while (end < entries_.size() && entries_[end].id == id) ++end;
        markRows(entry, end, selected);
        entry = end;
        if (entry == entries_.size()) break;
    }
}

void CleanupSelectionIndex::markRows(std::size_t firstEntry, std::size_t endEntry, bool selected) {
    for (std::size_t entry = firstEntry; entry < endEntry; ++entry) setRow(entries_[entry].row, selected);
}

void CleanupSelectionIndex::setRow(std::uint32_t row, bool selected) {
    if ((selected_[row] != 0) == selected) return;
    selected_[row] = selected ? 1 : 0;
    const CleanupItem& item = (*store_)[row];
    if (selected) {
        ++count_;
        if (addsBytes(item)) knownBytes_.add(static_cast<std::uint64_t>(item.size));
        if (isIncomplete(item)) ++incomplete_;
    } else {
        --count_;
        if (addsBytes(item)) knownBytes_.subtract(static_cast<std::uint64_t>(item.size));
        if (isIncomplete(item)) --incomplete_;
    }
}

void CleanupSelectionIndex::edited() {
    const std::int64_t known = knownBytes_.saturated();
    const DiskMeasurementState state = incomplete_ == 0 ? DiskMeasurementState::complete
                                       : known >= 1     ? DiskMeasurementState::partial
                                                        : DiskMeasurementState::unavailable;
    measurement_ = CleanupMeasurementSummary(known, state);
    rowsStale_ = true;
    itemsStale_ = true;
}

const CleanupRowList& CleanupSelectionIndex::rows() const {
    if (rowsStale_) {
        std::vector<const CleanupItem*> pointers;
        pointers.reserve(count_);
        const CleanupItem* const base = store_->data();
        for (std::size_t row = 0; row < selected_.size(); ++row) {
            if (selected_[row] != 0) pointers.push_back(base + row);
        }
        rows_ = CleanupRowList(store_, std::move(pointers));
        rowsStale_ = false;
    }
    return rows_;
}

const std::vector<CleanupItem>& CleanupSelectionIndex::items() const {
    if (itemsStale_) {
        const CleanupRowList& list = rows();
        items_.assign(list.begin(), list.end());
        itemsStale_ = false;
    }
    return items_;
}

}  // namespace corvane
