// Building the cleanup presentation. Data flow: the rows sit in one shared store; one sequential
// pass copies the few fields every step needs (size, category, state, removable) into compact
// facts. Each area is sorted by size with a stable radix sort of integer keys; only rows whose
// size ties with another's get their last path component looked at: those names are collected
// once, ranked once in collation order, and each tie run is sorted by its integer ranks. The
// routine area's sorted facts are split by filter in one pass. The language and user-cache rows
// are grouped through hash tables of their texts (application paths, language identifiers,
// names), built once per grouping, so that every later order compares small integers and reads
// a row's text only to break the rare ties on paths. Every list of a build is a slice of a few
// shared pointer blocks (SliceWriter), so a build allocates per group, not per row.
//
// Invariants: every order is stable: rows that compare equal keep their given order (sorts that
// are not stable themselves end on the given position). Names are compared only where an earlier
// criterion ties. Where an order reads "names in collation order, equal names by id (or path)",
// names that differ only in what the collation ignores (letter case) are ordered by their bytes
// before the id, so the order stays a true ordering and the sort well defined.
#include "Corvane/Scanner/CleanupPresentationSnapshot.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/LocalizedCollator.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

using Store = CleanupRowList::Store;

constexpr std::string_view kUndeterminedLanguage = "und";

// What the building steps read of a row, kept together so passes and sorts stay in cache.
struct Fact {
    const CleanupItem* row = nullptr;
    std::int64_t size = 0;
    std::uint32_t position = 0;  // place in the list being grouped (ties keep this order)
    CleanupCategory category = CleanupCategory::caches;
    DiskMeasurementState state = DiskMeasurementState::complete;
    bool removable = false;
};
using Facts = std::vector<Fact>;
using FactSpan = std::span<const Fact>;

Fact factOf(const CleanupItem& row, std::size_t position) {
    return {&row, row.size, static_cast<std::uint32_t>(position), row.category, row.measurementState, row.isRemovable};
}

// Facts of a list, positions in list order.
Facts factsOf(const CleanupRowList& rows) {
    Facts facts;
    facts.reserve(rows.size());
    for (const CleanupItem& row : rows) facts.push_back(factOf(row, facts.size()));
    return facts;
}

// The last path component as PathText's lastPathComponent gives it, without a copy.
std::string_view lastComponent(std::string_view path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    if (end == 1 && path[0] == '/') return path.substr(0, 1);
    const void* slash = end == 0 ? nullptr : ::memrchr(path.data(), '/', end);
    const std::size_t start = slash ? static_cast<std::size_t>(static_cast<const char*>(slash) - path.data()) + 1 : 0;
    return path.substr(start, end - start);
}

// The same summary as CleanupMeasurementSummary(items, false), over facts of any kind.
template <typename Range>
CleanupMeasurementSummary summaryOf(const Range& facts) {
    std::int64_t knownBytes = 0;
    bool allComplete = true;
    for (const Fact& fact : facts) {
        if (fact.category == CleanupCategory::universalBinaries) continue;
        if (fact.state != DiskMeasurementState::complete) allComplete = false;
        if (fact.state != DiskMeasurementState::unavailable && fact.size >= 0) {
            knownBytes = saturatingAdd(knownBytes, fact.size);
        }
    }
    if (allComplete) return {knownBytes, DiskMeasurementState::complete};
    return {knownBytes, knownBytes >= 1 ? DiskMeasurementState::partial : DiskMeasurementState::unavailable};
}

template <typename Range>
std::int64_t nonNegativeTotal(const Range& facts) {
    std::int64_t total = 0;
    for (const Fact& fact : facts) {
        if (fact.size >= 0) total = saturatingAdd(total, fact.size);
    }
    return total;
}

// Rows are large and their texts lie apart from them, so passes that read fields of many rows ask
// for them a few rows ahead.
constexpr std::size_t kPrefetchDistance = 8;

void prefetchBytes(const void* address) noexcept { __builtin_prefetch(address, 0, 1); }

// The cache lines from the field at `first` to the end of the field at `last`.
template <typename First, typename Last>
void prefetchFields(const First& first, const Last& last) noexcept {
    const char* from = reinterpret_cast<const char*>(&first);
    const char* to = reinterpret_cast<const char*>(&last) + sizeof(Last);
    for (; from < to; from += 64) prefetchBytes(from);
    prefetchBytes(to - 1);
}

// MARK: Integer sorting

// An integer key with what it orders (an index, most of the time).
struct Keyed {
    std::uint64_t key;
    std::uint32_t value;
};

// Ascending keys give descending sizes.
constexpr std::uint64_t descendingSizeKey(std::int64_t size) noexcept {
    return ~(static_cast<std::uint64_t>(size) ^ (std::uint64_t{1} << 63));
}

// Sorts by key, equal keys in their given order: a radix sort over the bits in which keys differ
// (most keys are small), in digits of up to 11 bits, or an insertion sort for a few items.
void stableSortByKey(std::span<Keyed> items, std::vector<Keyed>& scratch) {
    const std::size_t count = items.size();
    if (count < 48) {
        for (std::size_t i = 1; i < count; ++i) {
            const Keyed item = items[i];
            std::size_t j = i;
            for (; j > 0 && item.key < items[j - 1].key; --j) items[j] = items[j - 1];
            items[j] = item;
        }
        return;
    }
    std::uint64_t differing = 0;
    for (const Keyed& item : items) differing |= item.key ^ items[0].key;
    if (differing == 0) return;
    // Digits narrow enough that their buckets stay few next to the items.
    const unsigned low = static_cast<unsigned>(std::countr_zero(differing));
    const unsigned high = 64U - static_cast<unsigned>(std::countl_zero(differing));
    const unsigned widest = std::clamp(static_cast<unsigned>(std::bit_width(count)) - 1U, 4U, 11U);
    const unsigned passes = (high - low + widest - 1) / widest;
    const unsigned width = (high - low + passes - 1) / passes;
    const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
    std::array<unsigned, 64> shifts{};
    std::size_t digits = 0;
    for (unsigned shift = low; shift < high; shift += width) {
        if ((differing >> shift) & mask) shifts[digits++] = shift;  // a digit where no key differs needs no pass
    }
    const std::size_t buckets = std::size_t{1} << width;
    std::vector<std::uint32_t> counts(digits * buckets);
    for (const Keyed& item : items) {
        for (std::size_t digit = 0; digit < digits; ++digit) ++counts[digit * buckets + ((item.key >> shifts[digit]) & mask)];
    }
    scratch.resize(count);
    Keyed* from = items.data();
    Keyed* to = scratch.data();
    for (std::size_t digit = 0; digit < digits; ++digit) {
        std::uint32_t* next = counts.data() + digit * buckets;
        const unsigned shift = shifts[digit];
        std::uint32_t offset = 0;
        for (std::size_t b = 0; b < buckets; ++b) offset += std::exchange(next[b], offset);
        for (std::size_t i = 0; i < count; ++i) to[next[(from[i].key >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    if (from != items.data()) std::copy(from, from + count, items.data());
}

// MARK: Texts

std::uint64_t load8(const char* bytes) noexcept {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Up to 7 bytes of a text as one number. For texts of one length, equal numbers mean equal texts.
std::uint64_t loadTail(const char* bytes, std::size_t count) noexcept {
    if (count >= 4) {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, bytes, 4);
        std::memcpy(&tail, bytes + count - 4, 4);
        return (std::uint64_t{tail} << 32) | head;
    }
    if (count == 0) return 0;
    const auto byte = [&](std::size_t k) { return std::uint64_t{static_cast<unsigned char>(bytes[k])}; };
    return byte(0) | (byte(count / 2) << 8) | (byte(count - 1) << 16);
}

std::uint64_t hashText(std::string_view text) noexcept {
    constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = (text.size() + 1) * kOdd;
    const char* bytes = text.data();
    const std::size_t size = text.size();
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8) hash = (std::rotl(hash, 23) ^ load8(bytes + k)) * kOdd;
    if (k < size) {
        // The last eight bytes, overlapping the ones already mixed in, where the text is long enough.
        const std::uint64_t tail = size >= 8 ? load8(bytes + size - 8) : loadTail(bytes, size);
        hash = (std::rotl(hash, 23) ^ tail) * kOdd;
    }
    // Table slots take the low bits: fold the well-mixed high bits of the products into them.
    hash ^= hash >> 32;
    hash *= 0xFF51AFD7ED558CCDULL;
    return hash ^ (hash >> 32);
}

inline bool sameText(std::string_view a, std::string_view b) noexcept {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    if (size < 8) return loadTail(a.data(), size) == loadTail(b.data(), size);
    for (std::size_t k = 0; k + 8 < size; k += 8) {
        if (load8(a.data() + k) != load8(b.data() + k)) return false;
    }
    return load8(a.data() + size - 8) == load8(b.data() + size - 8);
}

// Distinct texts, each with a small id counting up from 0 in the order first seen. Holds views:
// the texts must outlive the table.
class TextTable {
public:
    explicit TextTable(std::size_t expected = 8) { rehash(std::bit_ceil(std::max<std::size_t>(16, 2 * expected))); }

    std::uint32_t intern(std::string_view text) {
        // Rows come in runs that share their texts (the folders of one application, say).
        if (last_ < texts_.size() && sameText(texts_[last_], text)) return last_;
        const std::uint64_t hash = hashText(text);
        std::size_t slot = hash & mask_;
        for (std::uint32_t entry; (entry = slots_[slot]) != 0; slot = (slot + 1) & mask_) {
            if (hashes_[entry - 1] == hash && sameText(texts_[entry - 1], text)) return last_ = entry - 1;
        }
        const auto id = static_cast<std::uint32_t>(texts_.size());
        texts_.push_back(text);
        hashes_.push_back(hash);
        slots_[slot] = id + 1;
        if (2 * texts_.size() > slots_.size()) rehash(2 * slots_.size());
        return last_ = id;
    }

    std::size_t size() const noexcept { return texts_.size(); }
    std::string_view operator[](std::uint32_t id) const { return texts_[id]; }
    const std::vector<std::string_view>& texts() const noexcept { return texts_; }

private:
    void rehash(std::size_t capacity) {
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
        for (std::uint32_t id = 0; id < texts_.size(); ++id) {
            std::size_t slot = hashes_[id] & mask_;
            while (slots_[slot] != 0) slot = (slot + 1) & mask_;
            slots_[slot] = id + 1;
        }
    }

    std::vector<std::uint32_t> slots_;  // id + 1, 0 when free
    std::vector<std::string_view> texts_;
    std::vector<std::uint64_t> hashes_;
    std::size_t mask_ = 0;
    std::uint32_t last_ = 0;  // the id found last
};

// Places of distinct names in collation order. `coarse` is equal for names the collation cannot
// tell apart (letter case); `full` orders those by their bytes, so it is equal only for equal
// names.
struct NameRanks {
    std::vector<std::uint32_t> full;
    std::vector<std::uint32_t> coarse;
};

NameRanks rankNames(const std::vector<std::string_view>& names, const LocalizedCollator& collator) {
    LocalizedCollator::Ranking ranking = collator.rank(names);
    NameRanks ranks{std::vector<std::uint32_t>(names.size()), std::move(ranking.classes)};
    for (std::uint32_t k = 0; k < ranking.order.size(); ++k) ranks.full[ranking.order[k]] = k;
    return ranks;
}

// Places of distinct texts in plain byte order.
std::vector<std::uint32_t> rankBytes(const std::vector<std::string_view>& texts) {
    std::vector<std::uint32_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
    std::vector<std::uint32_t> ranks(texts.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) ranks[order[k]] = k;
    return ranks;
}

// MARK: Paths

// The eight bytes of `text` from `offset` as a number whose order is theirs (missing bytes 0).
std::uint64_t bytesKey(std::string_view text, std::size_t offset) noexcept {
    if (offset + 8 <= text.size()) return __builtin_bswap64(load8(text.data() + offset));
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        key = (key << 8) | (offset + k < text.size() ? static_cast<unsigned char>(text[offset + k]) : 0U);
    }
    return key;
}

// How many bytes `a` and `b` share from their beginning, at most `limit`.
std::size_t commonPrefix(std::string_view a, std::string_view b, std::size_t limit) noexcept {
    limit = std::min({limit, a.size(), b.size()});
    std::size_t k = 0;
    while (k + 8 <= limit && load8(a.data() + k) == load8(b.data() + k)) k += 8;
    while (k < limit && a[k] == b[k]) ++k;
    return k;
}

// A row being grouped: its facts, its path, and the eight bytes of the path that follow the
// beginning all paths of its group share. Paths of one group compare as their keys do, and only
// equal keys need their texts compared, so sorting by path reads neither rows nor texts.
struct PathRow : Fact {
    std::string_view path;  // the row's path, in the store
    std::uint64_t pathKey = 0;
    std::uint32_t keyOffset = 0;  // where in the path the key was taken
};

// Plain byte order of the paths of two rows of one group.
inline int comparePaths(const PathRow& a, const PathRow& b) noexcept {
    if (a.pathKey != b.pathKey) return a.pathKey < b.pathKey ? -1 : 1;
    return a.path.compare(b.path);
}

// The beginning that the paths of each group share, learnt one row at a time as the rows are
// read (in store order: the order they lie in memory). Each row's key is taken right away, after
// the beginning known so far; the few rows read before their group's beginning was complete
// (mostly each group's first) are keyed again at the end.
class PathPrefixes {
public:
    // Sets `row.path` and its key, and counts it among the paths of `group`.
    void add(PathRow& row, std::uint32_t group) {
        row.path = row.row->path;
        if (group >= prefixes_.size()) prefixes_.resize(group + 1);
        Prefix& prefix = prefixes_[group];
        if (!prefix.seen) {
            prefix = {row.path, row.path.size(), true};
        } else {
            prefix.length = commonPrefix(prefix.first, row.path, prefix.length);
        }
        row.pathKey = bytesKey(row.path, prefix.length);
        row.keyOffset = static_cast<std::uint32_t>(prefix.length);
    }

    // Keys again the rows added before their group's beginning was known, `groupOf(i)` telling
    // row i's group.
    template <typename Row, typename GroupOf>
    void finishKeys(std::span<Row> rows, GroupOf groupOf) const {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::size_t length = prefixes_[groupOf(i)].length;
            if (rows[i].keyOffset != length) rows[i].pathKey = bytesKey(rows[i].path, length);
        }
    }

private:
    struct Prefix {
        std::string_view first;
        std::size_t length = 0;
        bool seen = false;
    };
    std::vector<Prefix> prefixes_;
};

// Appends to `ids` the paths of the removable rows of one group, sorted, each once.
template <typename Range>
void appendRemovableIDs(const Range& rows, std::vector<std::string_view>& ids, std::vector<Keyed>& keys,
                        std::vector<std::string_view>& run) {
    keys.clear();
    std::uint32_t index = 0;
    for (const PathRow& row : rows) {
        if (row.removable) keys.push_back({row.pathKey, index});
        ++index;
    }
    if (keys.size() > 1) {
        std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    }
    const auto pathAt = [&](std::uint32_t i) -> std::string_view { return rows[i].path; };
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t end = i + 1;
        while (end < keys.size() && keys[end].key == keys[i].key) ++end;
        if (end - i == 1) {
            ids.push_back(pathAt(keys[i].value));
        } else {
            run.clear();
            for (std::size_t k = i; k < end; ++k) run.push_back(pathAt(keys[k].value));
            std::sort(run.begin(), run.end());
            run.erase(std::unique(run.begin(), run.end()), run.end());
            ids.insert(ids.end(), run.begin(), run.end());
        }
        i = end;
    }
}

// MARK: Writing lists

// Collects the row pointers and ids of many lists into two shared blocks. A list gets its slice
// at once, as an index range: a block may still grow (and move its buffer) afterwards, and lists
// read it only once the build is over.
class SliceWriter {
public:
    explicit SliceWriter(const Store& store)
        : rows_(std::make_shared<CleanupRowList::Block>()), ids_(std::make_shared<CleanupRowIDs::Block>()) {
        rows_->store = store;
        ids_->store = store;
        sharedRows_ = rows_;
        sharedIDs_ = ids_;
    }

    template <typename Range>
    void rows(CleanupRowList& target, const Range& facts, bool removableOnly = false) {
        auto& rows = rows_->rows;
        const std::size_t first = rows.size();
        for (const Fact& fact : facts) {
            if (!removableOnly || fact.removable) rows.push_back(fact.row);
        }
        assignRows(target, first, rows.size() - first);
    }

    // Room for `count` more row pointers.
    void reserveRows(std::size_t count) { rows_->rows.reserve(rows_->rows.size() + count); }

    // Appends `count` row pointers to be written through rowData() (valid until the next
    // append); returns the place of the first.
    std::size_t appendRows(std::size_t count) {
        const std::size_t first = rows_->rows.size();
        rows_->rows.resize(first + count);
        return first;
    }
    const CleanupItem** rowData() noexcept { return rows_->rows.data(); }
    // `target` gets the pointers [first, first + count), written or to be written.
    void assignRows(CleanupRowList& target, std::size_t first, std::size_t count) {
        target = CleanupRowList(sharedRows_, first, count);
    }

    // The paths of the removable rows (of one group, with their path keys), sorted, each once.
    template <typename Range>
    void removableIDs(CleanupRowIDs& target, const Range& rows) {
        auto& ids = ids_->ids;
        const std::size_t first = ids.size();
        appendRemovableIDs(rows, ids, keys_, run_);
        target = CleanupRowIDs(sharedIDs_, first, ids.size() - first);
    }

private:
    std::shared_ptr<CleanupRowList::Block> rows_;
    std::shared_ptr<CleanupRowIDs::Block> ids_;
    std::shared_ptr<const CleanupRowList::Block> sharedRows_;  // the same blocks, as lists hold them
    std::shared_ptr<const CleanupRowIDs::Block> sharedIDs_;
    std::vector<Keyed> keys_;            // scratch of appendRemovableIDs
    std::vector<std::string_view> run_;  // scratch of appendRemovableIDs
};

// MARK: Areas

// Each area's rows (their indices in `all`): larger size first; equal sizes by the last path
// component in collation order, then in the given order.
// The last path components of the rows, copied one after the other in store order: sorting
// compares them for ties only, but reading them from the rows then would visit rows at random.
struct LastComponents {
    std::string text;
    std::vector<std::uint32_t> ends;  // row i's component is [ends[i - 1], ends[i]) (from 0 for row 0)

    std::string_view operator[](std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
};

std::array<std::vector<Keyed>, kAllCleanupAreas.size()> sortAreas(const Facts& all, const LastComponents& components,
                                                                  const LocalizedCollator& collator) {
    std::array<std::vector<Keyed>, kAllCleanupAreas.size()> keyed;
    for (std::uint32_t i = 0; i < all.size(); ++i) {
        keyed[static_cast<std::size_t>(cleanupArea(all[i].category))].push_back({descendingSizeKey(all[i].size), i});
    }
    std::vector<Keyed> scratch;
    // Rows whose size ties: their keys become the ids of their names until the names are ranked.
    struct Run {
        std::size_t area;
        std::size_t first;
        std::size_t count;
    };
    std::vector<Run> runs;
    constexpr std::uint32_t kNoName = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> nameOf;  // per row of the store: the id of its name, when it ties
    for (std::size_t area = 0; area < keyed.size(); ++area) {
        auto& items = keyed[area];
        stableSortByKey(items, scratch);
        for (std::size_t i = 0; i < items.size();) {
            std::size_t end = i + 1;
            while (end < items.size() && items[end].key == items[i].key) ++end;
            if (end - i > 1) {
                if (nameOf.empty()) nameOf.assign(all.size(), kNoName);
                runs.push_back({area, i, end - i});
                for (std::size_t k = i; k < end; ++k) nameOf[items[k].value] = 0;
            }
            i = end;
        }
    }
    if (!runs.empty()) {
        TextTable names;
        for (std::uint32_t i = 0; i < all.size(); ++i) {
            if (nameOf[i] != kNoName) nameOf[i] = names.intern(components[i]);
        }
        const std::vector<std::uint32_t> rank = rankNames(names.texts(), collator).coarse;
        for (const Run& run : runs) {
            const std::span<Keyed> items = std::span(keyed[run.area]).subspan(run.first, run.count);
            for (Keyed& item : items) item.key = rank[nameOf[item.value]];
            stableSortByKey(items, scratch);
        }
    }
    return keyed;
}

// The sums and states of some rows, to be combined into those of any union of them (the sums
// add only non-negative sizes, so saturating adds may come in any order).
struct Totals {
    std::int64_t knownBytes = 0;
    std::int64_t totalBytes = 0;
    bool allComplete = true;
    std::size_t count = 0;

    void add(const Fact& fact) {
        ++count;
        if (fact.size >= 0) totalBytes = saturatingAdd(totalBytes, fact.size);
        if (fact.category == CleanupCategory::universalBinaries) return;
        if (fact.state != DiskMeasurementState::complete) allComplete = false;
        if (fact.state != DiskMeasurementState::unavailable && fact.size >= 0) knownBytes = saturatingAdd(knownBytes, fact.size);
    }
    void add(const Totals& other) {
        count += other.count;
        knownBytes = saturatingAdd(knownBytes, other.knownBytes);
        totalBytes = saturatingAdd(totalBytes, other.totalBytes);
        allComplete = allComplete && other.allComplete;
    }
    // The same summary as CleanupMeasurementSummary(items, false).
    CleanupMeasurementSummary summary() const {
        if (allComplete) return {knownBytes, DiskMeasurementState::complete};
        return {knownBytes, knownBytes >= 1 ? DiskMeasurementState::partial : DiskMeasurementState::unavailable};
    }
};

constexpr std::array<std::string_view, 9> kFilterNames{
    "all", "userCaches", "systemCaches", "languageFiles", "systemLogs", "userLogs", "aiClutter", "trash", "diagnostics",
};

// The one filter besides `all` that admits a routine category (`all` for the other areas).
RoutineCleanupFilter categoryFilter(CleanupCategory category) noexcept {
    switch (category) {
        case CleanupCategory::caches: return RoutineCleanupFilter::userCaches;
        case CleanupCategory::systemCaches: return RoutineCleanupFilter::systemCaches;
        case CleanupCategory::languageFiles: return RoutineCleanupFilter::languageFiles;
        case CleanupCategory::systemLogs: return RoutineCleanupFilter::systemLogs;
        case CleanupCategory::logs: return RoutineCleanupFilter::userLogs;
        case CleanupCategory::aiClutter: return RoutineCleanupFilter::aiClutter;
        case CleanupCategory::trash: return RoutineCleanupFilter::trash;
        case CleanupCategory::diagnostics: return RoutineCleanupFilter::diagnostics;
        default: return RoutineCleanupFilter::all;
    }
}

// MARK: Grouped rows

// A language row with the integers its orders need, worked out once for all groups.
struct LanguageRow : PathRow {
    std::uint32_t language = 0;         // id of the identifier ("und" when none)
    std::uint32_t nameRank = 0;         // full rank of the display name (application name, else last component)
    std::uint32_t application = 0;      // id of the application key (application path, else path)
    std::uint32_t applicationRank = 0;  // place of the application key in byte order
    // The name an application group takes when this row is its first: its id and full rank.
    std::uint32_t applicationName = 0;
    std::uint32_t applicationNameRank = 0;
};
using LanguageSpan = std::span<const LanguageRow>;

struct LanguageIndex {
    std::vector<LanguageRow> rows;  // in the order of the facts given
    TextTable identifiers;
    TextTable applications;
    TextTable names;
};

// `oneGroup` false: only `languageFiles` rows whose identifier is no grammatical-gender variant
// are kept, and the rows of each language form a group. True: all rows form one group.
LanguageIndex indexLanguageRows(FactSpan facts, const LocalizedCollator& collator, bool oneGroup) {
    LanguageIndex index{{}, TextTable(64), TextTable(facts.size() / 8), TextTable(facts.size() / 8)};
    std::vector<bool> variant;
    PathPrefixes prefixes;
    index.rows.reserve(facts.size());
    for (std::size_t i = 0; i < facts.size(); ++i) {
        if (i + kPrefetchDistance < facts.size()) {
            const CleanupItem& ahead = *facts[i + kPrefetchDistance].row;
            prefetchBytes(&ahead.path);
            prefetchFields(ahead.applicationName, ahead.languageIdentifier);
        }
        if (i + kPrefetchDistance / 2 < facts.size()) {
            const CleanupItem& near = *facts[i + kPrefetchDistance / 2].row;
            prefetchBytes(near.path.data());
            if (near.applicationPath) prefetchBytes(near.applicationPath->data());
        }
        const Fact& fact = facts[i];
        if (!oneGroup && fact.category != CleanupCategory::languageFiles) continue;
        const CleanupItem& row = *fact.row;
        LanguageRow out;
        static_cast<Fact&>(out) = fact;
        out.language = index.identifiers.intern(row.languageIdentifier ? std::string_view(*row.languageIdentifier)
                                                                        : kUndeterminedLanguage);
        if (out.language == variant.size()) {
            variant.push_back(CleanupLanguageGroup::isGrammaticalGenderVariant(index.identifiers[out.language]));
        }
        if (!oneGroup && variant[out.language]) continue;
        const std::string_view key = row.applicationPath ? std::string_view(*row.applicationPath) : std::string_view(row.path);
        out.application = index.applications.intern(key);
        out.nameRank = index.names.intern(row.applicationName ? std::string_view(*row.applicationName) : lastComponent(row.path));
        // A group is named after its first row's application name, else after its key.
        out.applicationName = row.applicationName || !row.applicationPath ? out.nameRank : index.names.intern(lastComponent(key));
        prefixes.add(out, oneGroup ? 0U : out.language);
        index.rows.push_back(out);
    }
    prefixes.finishKeys(std::span(index.rows), [&](std::size_t i) { return oneGroup ? 0U : index.rows[i].language; });
    const std::vector<std::uint32_t> nameRank = rankNames(index.names.texts(), collator).full;
    const std::vector<std::uint32_t> applicationRank = rankBytes(index.applications.texts());
    for (LanguageRow& row : index.rows) {
        row.nameRank = nameRank[row.nameRank];
        row.applicationNameRank = nameRank[row.applicationName];
        row.applicationRank = applicationRank[row.application];
    }
    return index;
}

// Reusable per-application scratch of the language groups of one build.
struct ApplicationScratch {
    explicit ApplicationScratch(std::size_t applications) : slot(applications), stamp(applications, 0) {}
    std::vector<std::uint32_t> slot;
    std::vector<std::uint32_t> stamp;
    std::uint32_t generation = 0;
    std::vector<LanguageRow> bucketed;
    std::vector<std::uint32_t> slotOfRow;
};

// A user-cache row with the name its group takes when it is the group's first.
struct CacheRow : PathRow {
    std::string_view name;  // the application name, else the last path component
};
using CacheSpan = std::span<const CacheRow>;

// A cache row of `fact`, its path noted among those of `group`.
CacheRow cacheRow(const Fact& fact, std::uint32_t group, PathPrefixes& prefixes) {
    CacheRow out;
    static_cast<Fact&>(out) = fact;
    const CleanupItem& row = *fact.row;
    prefixes.add(out, group);
    out.name = row.applicationName ? std::string_view(*row.applicationName) : lastComponent(out.path);
    return out;
}

const LocalizedCollator& caseInsensitiveCollator(const std::string& language) {
    return LocalizedCollator::forLanguage(language, LocalizedCollator::Kind::caseInsensitive);
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string uncachedLanguageTitle(const std::string& identifier, const std::string& displayLanguage) {
    if (identifier.empty() || identifier.find('\0') != std::string::npos) return identifier;
    const icu::Locale locale(identifier.c_str());
    if (locale.isBogus()) return identifier;
    const icu::Locale display(displayLanguage.c_str());
    icu::UnicodeString language;
    locale.getDisplayLanguage(display, language);
    // Without a name ICU answers with the code itself.
    const std::string code = locale.getLanguage();
    if (language.isEmpty() || (!code.empty() && utf8(language) == code)) return identifier;
    icu::UnicodeString name;
    locale.getDisplayName(display, name);
    return name.isEmpty() ? identifier : utf8(name);
}

}  // namespace

// The building steps. Facts are of rows of the writer's store.
struct CleanupPresentationBuilder {
    // `rows` already in the group's order (larger first, then path); `applicationPath` is the
    // first row's.
    static void fillCacheGroup(CleanupCacheGroup& group, std::string id, std::optional<std::string_view> applicationPath,
                               CacheSpan rows, SliceWriter& writer) {
        group.id = std::move(id);
        if (rows.empty()) {
            group.name = group.id;
        } else {
            if (applicationPath) group.applicationPath.emplace(*applicationPath);
            group.name = rows.front().name;
        }
        group.measurement = summaryOf(rows);
        writer.rows(group.items, rows);
        writer.removableIDs(group.removableIDs, rows);
    }

    static void sortCacheRows(std::span<CacheRow> rows) {
        if (rows.size() < 2) return;
        std::sort(rows.begin(), rows.end(), [](const CacheRow& a, const CacheRow& b) {
            if (a.size != b.size) return a.size > b.size;
            if (const int byPath = comparePaths(a, b); byPath != 0) return byPath < 0;
            return a.position < b.position;
        });
    }

    // `facts` may come in any order: their positions stand for the list's order. The groups'
    // order does not depend on the order they were found in (their ids differ).
    static std::vector<CleanupCacheGroup> cacheGroups(const Store& store, FactSpan facts,
                                                      const LocalizedCollator& collator) {
        struct Group {
            bool byApplication;
            std::uint32_t key;  // id in `applications` or `caches`
            std::uint32_t first = 0;
            std::uint32_t count = 0;
            std::uint32_t name = 0;  // id in `names`, then its rank
            std::int64_t bytes = 0;
        };
        std::vector<Group> groups;
        TextTable applications(facts.size() / 16);
        TextTable caches(facts.size() / 4);
        std::vector<std::uint32_t> groupOfApplication;
        std::vector<std::uint32_t> groupOfCache;
        std::vector<std::uint32_t> groupOf(facts.size());
        std::vector<CacheRow> rows;
        rows.reserve(facts.size());
        PathPrefixes prefixes;
        for (std::size_t i = 0; i < facts.size(); ++i) {
            if (i + kPrefetchDistance < facts.size()) {
                const CleanupItem& ahead = *facts[i + kPrefetchDistance].row;
                prefetchBytes(&ahead.path);
                prefetchFields(ahead.applicationName, ahead.applicationPath);
            }
            if (i + kPrefetchDistance / 2 < facts.size()) {
                const CleanupItem& near = *facts[i + kPrefetchDistance / 2].row;
                prefetchBytes(near.path.data());
                if (near.applicationPath) prefetchBytes(near.applicationPath->data());
            }
            const CleanupItem& row = *facts[i].row;
            const bool byApplication = row.applicationPath.has_value();
            const std::uint32_t key = byApplication ? applications.intern(*row.applicationPath) : caches.intern(row.path);
            auto& groupOfKey = byApplication ? groupOfApplication : groupOfCache;
            if (key == groupOfKey.size()) {
                groupOfKey.push_back(static_cast<std::uint32_t>(groups.size()));
                groups.push_back({byApplication, key});
            }
            groupOf[i] = groupOfKey[key];
            ++groups[groupOf[i]].count;
            rows.push_back(cacheRow(facts[i], groupOf[i], prefixes));
        }
        prefixes.finishKeys(std::span(rows), [&](std::size_t i) { return groupOf[i]; });
        std::uint32_t offset = 0;
        for (Group& group : groups) offset += (group.first = offset, group.count);
        std::vector<CacheRow> bucketed(rows.size());
        {
            std::vector<std::uint32_t> next(groups.size());
            for (std::size_t g = 0; g < groups.size(); ++g) next[g] = groups[g].first;
            for (std::size_t i = 0; i < rows.size(); ++i) bucketed[next[groupOf[i]]++] = rows[i];
        }
        const auto membersOf = [&](const Group& group) {
            return std::span<CacheRow>(bucketed.data() + group.first, group.count);
        };

        TextTable names(groups.size());
        for (Group& group : groups) {
            const std::span<CacheRow> members = membersOf(group);
            sortCacheRows(members);
            group.name = names.intern(members.front().name);
            group.bytes = summaryOf(members).knownBytes;
        }
        const std::vector<std::uint32_t> nameRank = rankNames(names.texts(), collator).full;
        for (Group& group : groups) group.name = nameRank[group.name];
        std::vector<std::uint32_t> order(groups.size());
        std::iota(order.begin(), order.end(), std::uint32_t{0});
        std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
            const Group& a = groups[x];
            const Group& b = groups[y];
            if (a.bytes != b.bytes) return a.bytes > b.bytes;
            if (a.name != b.name) return a.name < b.name;
            // Ids: "app:" sorts before "cache:"; the same prefix leaves the keys to decide.
            if (a.byApplication != b.byApplication) return a.byApplication;
            return a.byApplication ? applications[a.key] < applications[b.key] : caches[a.key] < caches[b.key];
        });

        SliceWriter writer(store);
        writer.reserveRows(facts.size());
        std::vector<CleanupCacheGroup> built;
        built.reserve(groups.size());
        for (const std::uint32_t index : order) {
            const Group& group = groups[index];
            const std::string_view prefix = group.byApplication ? "app:" : "cache:";
            const std::string_view key = group.byApplication ? applications[group.key] : caches[group.key];
            std::string id;
            id.reserve(prefix.size() + key.size());
            id.append(prefix).append(key);
            built.emplace_back(CleanupBuildKey());
            // The rows of an application's group all have its path.
            fillCacheGroup(built.back(), std::move(id), group.byApplication ? std::optional(key) : std::nullopt,
                           membersOf(group), writer);
        }
        return built;
    }

    // Everything but the lists; `name` is the group's name.
    template <typename Range>
    static void fillApplicationGroup(CleanupLanguageApplicationGroup& group, std::string id, std::string_view name,
                                     const Range& facts) {
        group.id = std::move(id);
        group.name = name;
        group.measurement = summaryOf(facts);
        const bool anyRemovable = std::any_of(facts.begin(), facts.end(), [](const Fact& f) { return f.removable; });

        CleanupItem& item = group.presentationItem;
        item.path = group.id;
        item.size = group.measurement.knownBytes;
        item.category = CleanupCategory::languageFiles;
        item.isRemovable = anyRemovable;
        item.measurementState = group.measurement.state;
        item.applicationName.emplace(group.name);
        if (!anyRemovable && !facts.empty()) {
            const std::optional<std::string>& note = facts.front().row->removalNoteKey;
            if (note) item.removalNoteKey.emplace(*note);
        }
    }

    // Fills the group and its applications, which are built in their final order. `rows` are in
    // the group's order.
    static void fillLanguageGroup(CleanupLanguageGroup& group, std::string id, std::string title, LanguageSpan rows,
                                  const LanguageIndex& index, SliceWriter& writer, ApplicationScratch& scratch) {
        group.id = std::move(id);
        group.title = std::move(title);
        group.measurement = summaryOf(rows);
        writer.rows(group.items, rows);
        writer.removableIDs(group.removableIDs, rows);

        // The rows of each application together, applications in the order of their first row.
        struct Application {
            std::uint32_t first = 0;
            std::uint32_t count = 0;
            std::uint32_t removable = 0;
            std::uint32_t nameRank = 0;
            std::uint32_t keyRank = 0;
            std::int64_t bytes = 0;
        };
        std::vector<Application> applications;
        const std::uint32_t generation = ++scratch.generation;
        auto& slotOfRow = scratch.slotOfRow;
        slotOfRow.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const LanguageRow& row = rows[i];
            if (scratch.stamp[row.application] != generation) {
                scratch.stamp[row.application] = generation;
                scratch.slot[row.application] = static_cast<std::uint32_t>(applications.size());
                applications.push_back({0, 0, 0, row.applicationNameRank, row.applicationRank, 0});
            }
            Application& application = applications[slotOfRow[i] = scratch.slot[row.application]];
            ++application.count;
            if (row.removable) ++application.removable;
        }
        std::uint32_t offset = 0;
        for (Application& application : applications) offset += (application.first = offset, application.count);
        auto& bucketed = scratch.bucketed;
        bucketed.resize(rows.size());
        {
            std::vector<std::uint32_t> next(applications.size());
            for (std::size_t a = 0; a < applications.size(); ++a) next[a] = applications[a].first;
            for (std::size_t i = 0; i < rows.size(); ++i) bucketed[next[slotOfRow[i]]++] = rows[i];
        }
        const auto membersOf = [&](const Application& application) {
            return LanguageSpan(bucketed.data() + application.first, application.count);
        };
        for (Application& application : applications) application.bytes = summaryOf(membersOf(application)).knownBytes;

        std::vector<std::uint32_t> order(applications.size());
        std::iota(order.begin(), order.end(), std::uint32_t{0});
        std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
            const Application& a = applications[x];
            const Application& b = applications[y];
            if (a.bytes != b.bytes) return a.bytes > b.bytes;
            if (a.nameRank != b.nameRank) return a.nameRank < b.nameRank;
            return a.keyRank < b.keyRank;
        });

        // Every application's rows, then every application's removable rows, in one stretch each.
        std::size_t removableCount = 0;
        for (const Application& application : applications) removableCount += application.removable;
        const std::size_t itemsFirst = writer.appendRows(rows.size() + removableCount);
        std::size_t nextItem = itemsFirst;
        std::size_t nextRemovable = itemsFirst + rows.size();
        const CleanupItem** out = writer.rowData();
        group.applications.reserve(applications.size());
        for (const std::uint32_t slot : order) {
            const Application& application = applications[slot];
            const LanguageSpan members = membersOf(application);
            const LanguageRow& first = members.front();
            group.applications.emplace_back(CleanupBuildKey());
            CleanupLanguageApplicationGroup& built = group.applications.back();
            fillApplicationGroup(built, std::string(index.applications[first.application]),
                                 index.names[first.applicationName], members);
            writer.assignRows(built.items, nextItem, application.count);
            writer.assignRows(built.removableItems, nextRemovable, application.removable);
            for (const LanguageRow& row : members) {
                out[nextItem++] = row.row;
                if (row.removable) out[nextRemovable++] = row.row;
            }
        }
    }

    // `facts` may come in any order: their positions stand for the list's order.
    static std::vector<CleanupLanguageGroup> languageGroups(const Store& store, FactSpan facts,
                                                            const std::string& language) {
        const LocalizedCollator& collator = caseInsensitiveCollator(language);
        const LanguageIndex index = indexLanguageRows(facts, collator, false);
        const auto& rows = index.rows;
        // Rows by language, then display name (integer keys), then path, then the list's order:
        // each language's rows come out together and in their group's order.
        std::vector<Keyed> keys;
        keys.reserve(rows.size());
        for (std::uint32_t i = 0; i < rows.size(); ++i) {
            keys.push_back({(std::uint64_t{rows[i].language} << 32) | rows[i].nameRank, i});
        }
        std::vector<Keyed> scratch;
        stableSortByKey(keys, scratch);
        for (std::size_t i = 0; i < keys.size();) {
            std::size_t end = i + 1;
            while (end < keys.size() && keys[end].key == keys[i].key) ++end;
            if (end - i > 1) {
                std::sort(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(end),
                          [&](const Keyed& x, const Keyed& y) {
                              const LanguageRow& a = rows[x.value];
                              const LanguageRow& b = rows[y.value];
                              if (const int byPath = comparePaths(a, b); byPath != 0) return byPath < 0;
                              return a.position < b.position;
                          });
            }
            i = end;
        }
        std::vector<LanguageRow> sorted;
        sorted.reserve(rows.size());
        for (const Keyed& key : keys) sorted.push_back(rows[key.value]);

        struct Group {
            std::uint32_t first = 0;
            std::uint32_t count = 0;
            std::uint32_t firstPosition = std::numeric_limits<std::uint32_t>::max();
            std::int64_t sum = 0;
            std::string title;
        };
        std::vector<Group> groups(index.identifiers.size());
        for (std::uint32_t k = 0; k < sorted.size(); ++k) {
            const LanguageRow& row = sorted[k];
            Group& group = groups[row.language];
            if (group.count++ == 0) group.first = k;
            group.firstPosition = std::min(group.firstPosition, row.position);
            if (row.size >= 0) group.sum = saturatingAdd(group.sum, row.size);
        }
        std::vector<std::uint32_t> order;
        for (std::uint32_t g = 0; g < groups.size(); ++g) {
            if (groups[g].count == 0) continue;  // grammatical-gender variants
            groups[g].title = CleanupLanguageGroup::languageTitle(std::string(index.identifiers[g]), language);
            order.push_back(g);
        }
        // Groups in the order of their first row in the list, then larger first, then by title.
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return groups[a].firstPosition < groups[b].firstPosition; });
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (groups[a].sum != groups[b].sum) return groups[a].sum > groups[b].sum;
            return collator.compare(groups[a].title, groups[b].title) < 0;
        });

        SliceWriter writer(store);
        writer.reserveRows(3 * sorted.size());  // the groups', the applications' and the removable rows
        ApplicationScratch applications(index.applications.size());
        std::vector<CleanupLanguageGroup> built;
        built.reserve(order.size());
        for (const std::uint32_t g : order) {
            built.emplace_back(CleanupBuildKey());
            fillLanguageGroup(built.back(), std::string(index.identifiers[g]), std::move(groups[g].title),
                              LanguageSpan(sorted.data() + groups[g].first, groups[g].count), index, writer,
                              applications);
        }
        return built;
    }

    static void buildSnapshot(CleanupPresentationSnapshot& snapshot, const Store& store) {
        const MacRoot root = MacRoot::current();
        std::vector<std::string> protectedPaths;
        for (const std::string_view path : CleanupCacheLocations::kProtectedSystemCachePaths) {
            protectedPaths.push_back(standardizedPath(root.path(path)));
        }
        const std::size_t count = store->size();
        Facts all;
        all.reserve(count);
        // Sums and states per category and removability, from which every collection's come.
        constexpr std::size_t kCategories = kAllCleanupCategories.size();
        std::array<Totals, 2 * kCategories> totals{};
        const auto totalsOf = [&](CleanupCategory category, bool removable) -> Totals& {
            return totals[2 * static_cast<std::size_t>(category) + (removable ? 1 : 0)];
        };
        bool unmeasuredProtectedCache = false;
        const CleanupItem* rows = store->data();
        LastComponents components;
        components.text.reserve(16 * count);
        components.ends.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (i + 2 * kPrefetchDistance < count) {
                prefetchFields(rows[i + 2 * kPrefetchDistance].path, rows[i + 2 * kPrefetchDistance].measurementState);
            }
            if (i + kPrefetchDistance < count) prefetchBytes(rows[i + kPrefetchDistance].path.data());
            const CleanupItem& row = rows[i];
            components.text.append(lastComponent(row.path));
            components.ends.push_back(static_cast<std::uint32_t>(components.text.size()));
            all.push_back(factOf(row, all.size()));
            totalsOf(row.category, row.isRemovable).add(all.back());
            if (row.measurementState != DiskMeasurementState::complete && !unmeasuredProtectedCache) {
                unmeasuredProtectedCache = std::find(protectedPaths.begin(), protectedPaths.end(), row.path) != protectedPaths.end();
            }
        }
        snapshot.hasUnmeasuredProtectedCache = unmeasuredProtectedCache;
        const auto totalsWhere = [&](auto admits) {
            Totals sum;
            for (const CleanupCategory category : kAllCleanupCategories) {
                if (!admits(category)) continue;
                sum.add(totalsOf(category, false));
                sum.add(totalsOf(category, true));
            }
            return sum;
        };
        const auto setTotals = [](CleanupCollectionSnapshot& collection, const Totals& sum) {
            collection.measurement = sum.summary();
            collection.totalBytes = sum.totalBytes;
        };

        SliceWriter writer(store);
        writer.reserveRows(3 * count);  // the total, the areas and the filters
        {
            const std::size_t first = writer.appendRows(count);
            const CleanupItem** out = writer.rowData() + first;
            for (const Fact& fact : all) *out++ = fact.row;
            writer.assignRows(snapshot.total.items, first, count);
            setTotals(snapshot.total, totalsWhere([](CleanupCategory) { return true; }));
        }

        const std::string language = L10n::language();
        const LocalizedCollator& collator = caseInsensitiveCollator(language);
        const auto byArea = sortAreas(all, components, collator);
        std::size_t routineFirst = 0;
        for (const CleanupArea area : kAllCleanupAreas) {
            const auto& order = byArea[static_cast<std::size_t>(area)];
            const std::size_t first = writer.appendRows(order.size());
            const CleanupItem** out = writer.rowData() + first;
            for (const Keyed& item : order) *out++ = all[item.value].row;
            CleanupCollectionSnapshot& collection = snapshot.areas[area];
            writer.assignRows(collection.items, first, order.size());
            setTotals(collection, totalsWhere([&](CleanupCategory category) { return cleanupArea(category) == area; }));
            if (area == CleanupArea::routine) routineFirst = first;
        }

        // Filters keep the routine area's order: `all` is the routine area's list itself, the
        // others split it in one pass.
        const auto& routine = byArea[static_cast<std::size_t>(CleanupArea::routine)];
        std::array<std::size_t, kAllRoutineCleanupFilters.size()> next{};
        {
            const std::size_t first = writer.appendRows(routine.size());
            std::size_t offset = first;
            for (const RoutineCleanupFilter filter : kAllRoutineCleanupFilters) {
                CleanupCollectionSnapshot& collection = snapshot.routineFilters[filter];
                const Totals sum = totalsWhere([&](CleanupCategory category) { return routineFilterAdmits(filter, category); });
                setTotals(collection, sum);
                if (filter == RoutineCleanupFilter::all) {
                    writer.assignRows(collection.items, routineFirst, routine.size());
                    continue;
                }
                writer.assignRows(collection.items, offset, sum.count);
                next[static_cast<std::size_t>(filter)] = offset;
                offset += sum.count;
            }
            const CleanupItem** out = writer.rowData();
            for (const Keyed& item : routine) {
                const Fact& fact = all[item.value];
                out[next[static_cast<std::size_t>(categoryFilter(fact.category))]++] = fact.row;
            }
        }
        {
            // The system logs split by removability, in the filter's order.
            const Totals& removable = totalsOf(CleanupCategory::systemLogs, true);
            const Totals& readOnly = totalsOf(CleanupCategory::systemLogs, false);
            const std::size_t first = writer.appendRows(removable.count + readOnly.count);
            writer.assignRows(snapshot.removableSystemLogs.items, first, removable.count);
            writer.assignRows(snapshot.readOnlySystemLogs.items, first + removable.count, readOnly.count);
            setTotals(snapshot.removableSystemLogs, removable);
            setTotals(snapshot.readOnlySystemLogs, readOnly);
            const CleanupItem** out = writer.rowData();
            std::size_t nextRemovable = first;
            std::size_t nextReadOnly = first + removable.count;
            for (const Keyed& item : routine) {
                const Fact& fact = all[item.value];
                if (fact.category == CleanupCategory::systemLogs) out[fact.removable ? nextRemovable++ : nextReadOnly++] = fact.row;
            }
        }

        // Grouping reads the rows' texts; it walks them in store order, which is the order they
        // lie in memory, and the routine positions keep the ties in the filters' order.
        std::vector<std::uint32_t> routinePosition(count);
        for (std::uint32_t i = 0; i < routine.size(); ++i) routinePosition[routine[i].value] = i;
        Facts languageRows;
        Facts userCacheRows;
        languageRows.reserve(totalsWhere([](CleanupCategory c) { return c == CleanupCategory::languageFiles; }).count);
        userCacheRows.reserve(totalsWhere([](CleanupCategory c) { return c == CleanupCategory::caches; }).count);
        for (Fact fact : all) {
            if (fact.category != CleanupCategory::languageFiles && fact.category != CleanupCategory::caches) continue;
            fact.position = routinePosition[fact.position];
            (fact.category == CleanupCategory::caches ? userCacheRows : languageRows).push_back(fact);
        }
        snapshot.languageGroups = languageGroups(store, languageRows, language);
        snapshot.cacheGroups = cacheGroups(store, userCacheRows, collator);
    }
};

// MARK: - Row lists and id sets

CleanupRowList::CleanupRowList(std::vector<CleanupItem> rows)
    : CleanupRowList(std::make_shared<const std::vector<CleanupItem>>(std::move(rows))) {}

CleanupRowList::CleanupRowList(Store store) {
    if (!store) return;
    auto block = std::make_shared<Block>();
    block->rows.reserve(store->size());
    for (const CleanupItem& row : *store) block->rows.push_back(&row);
    block->store = std::move(store);
    count_ = block->rows.size();
    block_ = std::move(block);
}

CleanupRowList::CleanupRowList(Store store, std::vector<const CleanupItem*> rows)
    : block_(std::make_shared<const Block>(Block{std::move(store), std::move(rows)})), count_(block_->rows.size()) {}

CleanupRowList::CleanupRowList(std::shared_ptr<const Block> block, std::size_t first, std::size_t count)
    : block_(std::move(block)), first_(first), count_(count) {}

const CleanupRowList::Store& CleanupRowList::store() const noexcept {
    static const Store none;
    return block_ ? block_->store : none;
}

bool operator==(const CleanupRowList& a, const CleanupRowList& b) {
    if (a.count_ != b.count_) return false;
    const CleanupItem* const* left = a.data();
    const CleanupItem* const* right = b.data();
    for (std::size_t i = 0; i < a.count_; ++i) {
        if (left[i] != right[i] && !(*left[i] == *right[i])) return false;
    }
    return true;
}

CleanupRowIDs::CleanupRowIDs(CleanupRowList::Store store, std::vector<std::string_view> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    count_ = ids.size();
    block_ = std::make_shared<const Block>(Block{std::move(store), std::move(ids)});
}

CleanupRowIDs::CleanupRowIDs(std::shared_ptr<const Block> block, std::size_t first, std::size_t count)
    : block_(std::move(block)), first_(first), count_(count) {}

bool CleanupRowIDs::contains(std::string_view id) const noexcept { return std::binary_search(begin(), end(), id); }

bool operator==(const CleanupRowIDs& a, const CleanupRowIDs& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// MARK: - Collections and groups

CleanupCollectionSnapshot::CleanupCollectionSnapshot(CleanupRowList rows) {
    const Facts facts = factsOf(rows);
    measurement = summaryOf(facts);
    totalBytes = nonNegativeTotal(facts);
    items = std::move(rows);
}

const CleanupCollectionSnapshot& CleanupCollectionSnapshot::empty() {
    static const CleanupCollectionSnapshot none;
    return none;
}

CleanupCacheGroup::CleanupCacheGroup(std::string groupID, const CleanupRowList& rows) {
    const Facts facts = factsOf(rows);
    PathPrefixes prefixes;
    std::vector<CacheRow> members;
    for (const Fact& fact : facts) members.push_back(cacheRow(fact, 0, prefixes));
    prefixes.finishKeys(std::span(members), [](std::size_t) { return 0U; });
    CleanupPresentationBuilder::sortCacheRows(members);
    std::optional<std::string_view> firstApplicationPath;
    if (!members.empty() && members.front().row->applicationPath) firstApplicationPath = *members.front().row->applicationPath;
    SliceWriter writer(rows.store());
    CleanupPresentationBuilder::fillCacheGroup(*this, std::move(groupID), firstApplicationPath, members, writer);
}

std::vector<CleanupCacheGroup> CleanupCacheGroup::groups(const CleanupRowList& rows) {
    return CleanupPresentationBuilder::cacheGroups(rows.store(), factsOf(rows),
                                                   caseInsensitiveCollator(L10n::language()));
}

CleanupLanguageApplicationGroup::CleanupLanguageApplicationGroup(std::string groupID, const CleanupRowList& rows) {
    const Facts facts = factsOf(rows);
    const std::string_view name =
        !facts.empty() && rows.front().applicationName ? std::string_view(*rows.front().applicationName) : lastComponent(groupID);
    const std::string groupName(name);
    SliceWriter writer(rows.store());
    CleanupPresentationBuilder::fillApplicationGroup(*this, std::move(groupID), groupName, facts);
    writer.rows(items, facts);
    writer.rows(removableItems, facts, true);
}

CleanupLanguageGroup::CleanupLanguageGroup(std::string groupID, const CleanupRowList& rows) {
    const std::string language = L10n::language();
    const Facts facts = factsOf(rows);
    const LanguageIndex index = indexLanguageRows(facts, caseInsensitiveCollator(language), true);
    std::string groupTitle = languageTitle(groupID, language);
    SliceWriter writer(rows.store());
    ApplicationScratch scratch(index.applications.size());
    CleanupPresentationBuilder::fillLanguageGroup(*this, std::move(groupID), std::move(groupTitle), index.rows, index,
                                                  writer, scratch);
}

std::vector<CleanupLanguageGroup> CleanupLanguageGroup::groups(const CleanupRowList& rows) {
    return CleanupPresentationBuilder::languageGroups(rows.store(), factsOf(rows), L10n::language());
}

bool CleanupLanguageGroup::isGrammaticalGenderVariant(std::string_view identifier) {
    while (!identifier.empty() && (identifier.back() == '-' || identifier.back() == '_')) identifier.remove_suffix(1);
    const std::size_t cut = identifier.find_last_of("-_");
    const std::string_view part = cut == std::string_view::npos ? identifier : identifier.substr(cut + 1);
    if (part.size() < 6 || part.size() > 9) return false;
    std::string lower(part);
    // Only ASCII letters can lower-case into these ASCII words.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower == "feminine" || lower == "masculine" || lower == "neuter";
}

std::string CleanupLanguageGroup::languageTitle(const std::string& identifier, const std::string& displayLanguage) {
    // ICU's names do not change while the process runs, and every build asks for the same few.
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::string, std::less<>> known;
    std::pair<std::string, std::string> key(identifier, displayLanguage);
    {
        const std::lock_guard lock(mutex);
        if (const auto found = known.find(key); found != known.end()) return found->second;
    }
    std::string title = uncachedLanguageTitle(identifier, displayLanguage);
    const std::lock_guard lock(mutex);
    if (known.size() >= 4096) known.clear();  // identifiers come from disk: keep the memory bounded
    known.emplace(std::move(key), title);
    return title;
}

// MARK: - Areas and routine filters

std::string_view toString(RoutineCleanupFilter filter) noexcept { return rawValues::rawValue(kFilterNames, filter); }

std::optional<RoutineCleanupFilter> routineCleanupFilterFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<RoutineCleanupFilter>(kFilterNames, raw);
}

CleanupArea cleanupArea(CleanupCategory category) noexcept {
    switch (category) {
        case CleanupCategory::developer: return CleanupArea::developer;
        case CleanupCategory::installers: return CleanupArea::installers;
        case CleanupCategory::universalBinaries: return CleanupArea::applications;
        default: return CleanupArea::routine;
    }
}

bool routineFilterAdmits(RoutineCleanupFilter filter, CleanupCategory category) noexcept {
    if (cleanupArea(category) != CleanupArea::routine) return false;
    return filter == RoutineCleanupFilter::all || categoryFilter(category) == filter;
}

CleanupRowList routineFilterItems(RoutineCleanupFilter filter, const CleanupRowList& rows) {
    std::vector<const CleanupItem*> passing;
    for (const CleanupItem& row : rows) {
        if (routineFilterAdmits(filter, row.category)) passing.push_back(&row);
    }
    return CleanupRowList(rows.store(), std::move(passing));
}

std::vector<CleanupItem> routineFilterItems(RoutineCleanupFilter filter, const std::vector<CleanupItem>& rows) {
    std::vector<CleanupItem> passing;
    for (const CleanupItem& row : rows) {
        if (routineFilterAdmits(filter, row.category)) passing.push_back(row);
    }
    return passing;
}

// MARK: - Snapshot

CleanupPresentationSnapshot::CleanupPresentationSnapshot() : CleanupPresentationSnapshot(Store{}, UUID{}) {}

CleanupPresentationSnapshot::CleanupPresentationSnapshot(std::vector<CleanupItem> rows, UUID revisionID)
    : CleanupPresentationSnapshot(std::make_shared<const std::vector<CleanupItem>>(std::move(rows)), revisionID) {}

CleanupPresentationSnapshot::CleanupPresentationSnapshot(Store store, UUID revisionID) : revision(revisionID) {
    if (!store) store = std::make_shared<const std::vector<CleanupItem>>();
    CleanupPresentationBuilder::buildSnapshot(*this, store);
}

const CleanupPresentationSnapshot& CleanupPresentationSnapshot::empty() {
    static const CleanupPresentationSnapshot none;
    return none;
}

const CleanupCollectionSnapshot& CleanupPresentationSnapshot::area(CleanupArea value) const noexcept {
    const auto found = areas.find(value);
    return found == areas.end() ? CleanupCollectionSnapshot::empty() : found->second;
}

const CleanupCollectionSnapshot& CleanupPresentationSnapshot::routineFilter(RoutineCleanupFilter filter) const noexcept {
    const auto found = routineFilters.find(filter);
    return found == routineFilters.end() ? CleanupCollectionSnapshot::empty() : found->second;
}

}  // namespace corvane
