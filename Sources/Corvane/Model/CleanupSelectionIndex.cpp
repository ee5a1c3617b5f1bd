#include "Corvane/Model/CleanupSelectionIndex.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace corvane {

namespace {

// Below one id per this many indexed rows and set ids, searches beat one walk over both.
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

void CleanupSelectionIndex::reset(Store rows) {
    if (!rows) rows = std::make_shared<const std::vector<CleanupItem>>();
    if (rows->size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many cleanup rows");
    store_ = std::move(rows);
    entries_.clear();
    entries_.reserve(store_->size());
    for (std::size_t row = 0; row < store_->size(); ++row) {
        const CleanupItem& item = (*store_)[row];
        if (!item.isRemovable) continue;
        entries_.push_back({.id = item.id(),
                            .row = static_cast<std::uint32_t>(row),
                            .incomplete = isIncomplete(item),
                            .bytes = addsBytes(item) ? static_cast<std::uint64_t>(item.size) : 0});
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.id < b.id || (a.id == b.id && a.row < b.row); });
    for (std::size_t entry = 0; entry + 1 < entries_.size(); ++entry) {
        entries_[entry].sameIDFollows = entries_[entry].id == entries_[entry + 1].id;
    }
    parked_.clear();
    parked_.resize(entries_.size());
    remark();
    edited();
}

bool CleanupSelectionIndex::assign(IDs ids) {
    if (ids == ids_) return false;
    // Park the nodes of removable ids before the old set goes; one walk, both in byte order.
    std::size_t entry = 0;
    for (auto it = ids_.begin(); it != ids_.end();) {
        const std::string_view id(*it);
        while (entry < entries_.size() && entries_[entry].id < id) ++entry;
        if (entry == entries_.size()) break;
        if (entries_[entry].id == id && !parked_[entry]) {
            parked_[entry] = ids_.extract(it++);
        } else {
            ++it;
        }
    }
    ids_ = std::move(ids);
    remark();
    edited();
    return true;
}

void CleanupSelectionIndex::toggle(std::string_view id) {
    const std::size_t first = findEntry(id);
    const bool present = first != npos ? entrySelected(first) : ids_.contains(std::string(id));
    edit(std::span<const std::string_view>(&id, 1), !present);
}

bool CleanupSelectionIndex::edit(std::span<const std::string_view> ids, bool selected) {
    const std::size_t sizeBefore = ids_.size();
    // Removed ids that name no removable row. Their nodes are freed on return, not at once: a later
    // id may view one of them.
    std::vector<IDs::node_type> removed;
    if (ids.size() * kSearchRatio < entries_.size() + ids_.size()) {
        searchEach(ids, selected, removed);
    } else {
        walk(ids, selected, removed);
    }
    const bool changed = ids_.size() != sizeBefore;
    if (changed) edited();
    return changed;
}

void CleanupSelectionIndex::searchEach(std::span<const std::string_view> ids, bool selected,
                                       std::vector<IDs::node_type>& removed) {
    for (const std::string_view id : ids) {
        const std::size_t first = findEntry(id);
        if (first != npos) {
            if (entrySelected(first) == selected) continue;
            markRun(first, selected);
            if (!selected) {
                if (const auto found = ids_.find(std::string(id)); found != ids_.end()) {
                    parked_[first] = ids_.extract(found);
                }
            } else if (parked_[first]) {
                ids_.insert(std::move(parked_[first]));
            } else {
                ids_.emplace(id);
            }
        } else if (selected) {
            ids_.emplace(id);
        } else if (const auto found = ids_.find(std::string(id)); found != ids_.end()) {
            removed.push_back(ids_.extract(found));
        }
    }
}

void CleanupSelectionIndex::walk(std::span<const std::string_view> ids, bool selected,
                                 std::vector<IDs::node_type>& removed) {
    // Every id before the cursor's entry is less than that entry's id. So an id found at or past
    // the cursor is greater than all ids before it, and needs no compare to prove the order; ids
    // from the screen view the rows' own strings and are found without comparing a byte. An id of
    // no entry is compared with the one before; from the first one out of order, the rest are
    // searched one by one.
    std::size_t entry = 0;
    auto position = ids_.begin();
    for (std::size_t at = 0; at < ids.size(); ++at) {
        const std::string_view id = ids[at];
        bool removable = entry < entries_.size() && entries_[entry].id.data() == id.data() &&
                         entries_[entry].id.size() == id.size();
        for (; !removable && entry < entries_.size(); ++entry) {
            const int order = entries_[entry].id.compare(id);
            if (order < 0) continue;
            removable = order == 0;
            break;
        }
        if (!removable && at > 0 && id < ids[at - 1]) {
            searchEach(ids.subspan(at), selected, removed);
            return;
        }
        const std::size_t first = removable ? entry : npos;
        if (removable) {
            // Past this id's rows: a repeat of it then counts as an id of no row, which is right,
            // since the first one already brought the set and the rows to `selected`.
            while (entries_[entry].sameIDFollows) ++entry;
            ++entry;
        }
        bool present = false;
        for (; position != ids_.end(); ++position) {
            const int order = std::string_view(*position).compare(id);
            if (order < 0) continue;
            present = order == 0;
            break;
        }
        if (selected && !present) {
            if (first == npos) {
                ids_.emplace_hint(position, id);
                continue;
            }
            markRun(first, true);
            if (parked_[first]) {
                ids_.insert(position, std::move(parked_[first]));
            } else {
                ids_.emplace_hint(position, id);
            }
        } else if (!selected && present) {
            const auto node = position++;
            if (first == npos) {
                removed.push_back(ids_.extract(node));
                continue;
            }
            markRun(first, false);
            parked_[first] = ids_.extract(node);
        }
    }
}

std::size_t CleanupSelectionIndex::findEntry(std::string_view id) const {
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), id,
                                        [](const Entry& entry, std::string_view key) { return entry.id < key; });
    return found != entries_.end() && found->id == id ? static_cast<std::size_t>(found - entries_.begin()) : npos;
}

void CleanupSelectionIndex::markRun(std::size_t first, bool selected) {
    for (std::size_t entry = first;; ++entry) {
        setEntry(entries_[entry], selected);
        if (!entries_[entry].sameIDFollows) break;
    }
}

void CleanupSelectionIndex::remark() {
    selected_.assign(store_->size(), 0);
    count_ = 0;
    knownBytes_ = {};
    incomplete_ = 0;
    rowsChanged_ = true;
    if (ids_.size() * kSearchRatio < entries_.size()) {
        for (const std::string& id : ids_) {
            if (const std::size_t first = findEntry(id); first != npos) markRun(first, true);
        }
        return;
    }
    std::size_t entry = 0;
    for (const std::string& id : ids_) {
        while (entry < entries_.size() && entries_[entry].id < std::string_view(id)) ++entry;
        if (entry == entries_.size()) break;
        if (entries_[entry].id == id) markRun(entry, true);
    }
}

void CleanupSelectionIndex::setEntry(const Entry& entry, bool selected) {
    std::uint8_t& flag = selected_[entry.row];
    if ((flag != 0) == selected) return;
    flag = selected ? 1 : 0;
    rowsChanged_ = true;
    if (selected) {
        ++count_;
        knownBytes_.add(entry.bytes);
        if (entry.incomplete) ++incomplete_;
    } else {
        --count_;
        knownBytes_.subtract(entry.bytes);
        if (entry.incomplete) --incomplete_;
    }
}

void CleanupSelectionIndex::edited() {
    const std::int64_t known = knownBytes_.saturated();
    const DiskMeasurementState state = incomplete_ == 0 ? DiskMeasurementState::complete
                                       : known >= 1     ? DiskMeasurementState::partial
                                                        : DiskMeasurementState::unavailable;
    measurement_ = CleanupMeasurementSummary(known, state);
    if (rowsChanged_) {
        rowsStale_ = true;
        itemsStale_ = true;
        rowsChanged_ = false;
    }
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
