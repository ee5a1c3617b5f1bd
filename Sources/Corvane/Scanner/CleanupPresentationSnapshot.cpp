// Building the cleanup presentation. Data flow: the rows sit in one shared store; one sequential
// pass copies the few fields every step needs (size, category, state, removable) into compact
// facts; the facts are split by area, each area is sorted (larger size first, then the last path
// component in collation order), the routine area's sorted facts are split by filter, and the
// language and user-cache filters are grouped. Sums, states and orders come from the facts, so
// the rows themselves are read only for their texts. Every list of a build is a slice of a few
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
#include <numeric>
#include <unordered_map>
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
    CleanupCategory category = CleanupCategory::caches;
    DiskMeasurementState state = DiskMeasurementState::complete;
    bool removable = false;
    std::uint32_t tag = 0;       // scratch value of the step at hand
    std::uint32_t position = 0;  // place in the list being grouped (ties keep this order)
    // The last path component, copied into the build's name buffer (area sorting only).
    std::uint32_t nameOffset = 0;
    std::uint32_t nameLength = 0;
};
using Facts = std::vector<Fact>;
using FactSpan = std::span<const Fact>;

Fact factOf(const CleanupItem& row) {
    return {&row, row.size, row.category, row.measurementState, row.isRemovable, 0, 0, 0, 0};
}

// Facts of a list, positions in list order.
Facts factsOf(const CleanupRowList& rows) {
    Facts facts;
    facts.reserve(rows.size());
    for (const CleanupItem& row : rows) {
        facts.push_back(factOf(row));
        facts.back().position = static_cast<std::uint32_t>(facts.size() - 1);
    }
    return facts;
}

// The last path component as PathText's lastPathComponent gives it, without a copy.
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The same summary as CleanupMeasurementSummary(items, false).
CleanupMeasurementSummary summaryOf(FactSpan facts) {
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

std::int64_t nonNegativeTotal(FactSpan facts) {
    std::int64_t total = 0;
    for (const Fact& fact : facts) {
        if (fact.size >= 0) total = saturatingAdd(total, fact.size);
    }
    return total;
}

// Collects the row pointers and ids of many lists into two shared blocks. A list added here
// receives its slice in `finish`, so it must stay where it is until then.
class SliceWriter {
public:
    explicit SliceWriter(const Store& store)
        : rows_(std::make_shared<CleanupRowList::Block>()), ids_(std::make_shared<CleanupRowIDs::Block>()) {
        rows_->store = store;
        ids_->store = store;
    }

    void rows(CleanupRowList& target, FactSpan facts, bool removableOnly = false) {
        const std::size_t first = rows_->rows.size();
        for (const Fact& fact : facts) {
            if (!removableOnly || fact.removable) rows_->rows.push_back(fact.row);
        }
        rowTargets_.push_back({&target, first, rows_->rows.size() - first});
    }

    // The paths of the removable rows, sorted, each once.
    void removableIDs(CleanupRowIDs& target, FactSpan facts) {
        auto& ids = ids_->ids;
        const std::size_t first = ids.size();
        for (const Fact& fact : facts) {
            if (fact.removable) ids.emplace_back(fact.row->path);
        }
        const auto begin = ids.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(begin, ids.end());
        ids.erase(std::unique(begin, ids.end()), ids.end());
        idTargets_.push_back({&target, first, ids.size() - first});
    }

    void finish() {
        const std::shared_ptr<const CleanupRowList::Block> rows = std::move(rows_);
        const std::shared_ptr<const CleanupRowIDs::Block> ids = std::move(ids_);
        for (const auto& target : rowTargets_) *target.list = CleanupRowList(rows, target.first, target.count);
        for (const auto& target : idTargets_) *target.list = CleanupRowIDs(ids, target.first, target.count);
        rowTargets_.clear();
        idTargets_.clear();
    }

private:
    template <typename List>
    struct Target {
        List* list;
        std::size_t first;
        std::size_t count;
    };
    std::shared_ptr<CleanupRowList::Block> rows_;
    std::shared_ptr<CleanupRowIDs::Block> ids_;
    std::vector<Target<CleanupRowList>> rowTargets_;
    std::vector<Target<CleanupRowIDs>> idTargets_;
};

void fillCollection(CleanupCollectionSnapshot& collection, FactSpan facts, SliceWriter& writer) {
    writer.rows(collection.items, facts);
    collection.measurement = summaryOf(facts);
    collection.totalBytes = nonNegativeTotal(facts);
}

// Larger size first; equal sizes by the last path component in collation order. Equal sizes
// are common (sizes count whole blocks); the names were copied next to each other into `names`
// in one sequential pass, so comparing them reads memory that is already in cache. The sort
// works on small keys and moves each fact once at the end; the given order breaks the last ties.
void sortBySizeThenName(Facts& facts, std::string_view names, const LocalizedCollator& collator) {
    struct Key {
        std::int64_t size;
        std::uint32_t index;
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
    };
    std::vector<Key> keys;
    keys.reserve(facts.size());
    for (std::size_t i = 0; i < facts.size(); ++i) {
        keys.push_back({facts[i].size, static_cast<std::uint32_t>(i), facts[i].nameOffset, facts[i].nameLength});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.size != b.size) return a.size > b.size;
        return a.index < b.index;
    });
    const auto nameOf = [&](const Key& key) { return names.substr(key.nameOffset, key.nameLength); };
    for (auto first = keys.begin(); first != keys.end();) {
        auto last = first + 1;
        while (last != keys.end() && last->size == first->size) ++last;
        if (last - first > 1) {
            // Merging compares less often than partitioning, and comparing is the cost here.
            std::stable_sort(first, last, [&](const Key& a, const Key& b) {
                return collator.compare(nameOf(a), nameOf(b)) < 0;
            });
        }
        first = last;
    }
    Facts sorted;
    sorted.reserve(facts.size());
    for (const Key& key : keys) sorted.push_back(facts[key.index]);
    facts = std::move(sorted);
}

// Facts rearranged so that the rows of each key are contiguous, keys in the order of their
// first row, rows of a key in their given order.
template <typename Key>
struct Grouping {
    Facts facts;
    struct Range {
        Key key;
        std::size_t first;
        std::size_t count;
    };
    std::vector<Range> ranges;
};

template <typename Key, typename Hash = std::hash<Key>, typename KeyOf>
Grouping<Key> groupInOrder(FactSpan facts, KeyOf keyOf) {
    Grouping<Key> grouping;
    std::unordered_map<Key, std::uint32_t, Hash> indexOf;
    indexOf.reserve(facts.size());
    std::vector<std::uint32_t> groupOf(facts.size());
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const Key key = keyOf(*facts[i].row);
        const auto [entry, inserted] = indexOf.try_emplace(key, static_cast<std::uint32_t>(grouping.ranges.size()));
        if (inserted) grouping.ranges.push_back({key, 0, 0});
        groupOf[i] = entry->second;
        ++grouping.ranges[entry->second].count;
    }
    std::vector<std::size_t> next(grouping.ranges.size());
    std::size_t offset = 0;
    for (std::size_t g = 0; g < grouping.ranges.size(); ++g) {
        grouping.ranges[g].first = next[g] = offset;
        offset += grouping.ranges[g].count;
    }
    grouping.facts.resize(facts.size());
    for (std::size_t i = 0; i < facts.size(); ++i) grouping.facts[next[groupOf[i]]++] = facts[i];
    return grouping;
}

// Where a group goes, worked out before the group is built: larger known bytes first, then the
// name in collation order (then its bytes), then the id (`idPrefix` + `idText`) in plain order.
// Ids differ within one grouping, so the order is total.
struct GroupOrder {
    std::int64_t bytes = 0;
    std::string_view name;
    std::string_view idPrefix;
    std::string_view idText;
    std::size_t index = 0;
};

void sortGroupOrders(std::vector<GroupOrder>& orders, const LocalizedCollator& collator) {
    std::sort(orders.begin(), orders.end(), [&](const GroupOrder& a, const GroupOrder& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        if (a.name != b.name) {
            if (const int byName = collator.compare(a.name, b.name); byName != 0) return byName < 0;
            return a.name < b.name;
        }
        // The prefixes ("app:", "cache:" or none) differ in their first letter when they differ.
        if (a.idPrefix != b.idPrefix) return a.idPrefix < b.idPrefix;
        return a.idText < b.idText;
    });
}

struct CacheGroupKey {
    bool byApplication = false;
    std::string_view text;
    bool operator==(const CacheGroupKey&) const = default;
};

struct CacheGroupKeyHash {
    std::size_t operator()(const CacheGroupKey& key) const noexcept {
        return std::hash<std::string_view>{}(key.text) ^ static_cast<std::size_t>(key.byApplication);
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

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

const LocalizedCollator& caseInsensitiveCollator(const std::string& language) {
    return LocalizedCollator::forLanguage(language, LocalizedCollator::Kind::caseInsensitive);
}

}  // namespace

// The building steps. Facts are of rows of the writer's store; groups are filled in place and
// must not move until the writer has finished.
struct CleanupPresentationBuilder {
    // `facts` already in the group's order (larger first, then path).
    static void fillCacheGroup(CleanupCacheGroup& group, std::string id, FactSpan facts, SliceWriter& writer) {
        group.id = std::move(id);
        if (facts.empty()) {
            group.name = group.id;
        } else {
            const CleanupItem& first = *facts.front().row;
            group.applicationPath = first.applicationPath;
            group.name = first.applicationName ? *first.applicationName : std::string(lastComponent(first.path));
        }
        group.measurement = summaryOf(facts);
        writer.rows(group.items, facts);
        writer.removableIDs(group.removableIDs, facts);
    }

    static void sortCacheRows(std::span<Fact> facts) {
        std::sort(facts.begin(), facts.end(), [](const Fact& a, const Fact& b) {
            if (a.size != b.size) return a.size > b.size;
            if (const int byPath = a.row->path.compare(b.row->path); byPath != 0) return byPath < 0;
            return a.position < b.position;
        });
    }

    // `facts` may come in any order: their positions stand for the list's order. The groups'
    // order does not depend on the order they were found in (their ids differ).
    static std::vector<CleanupCacheGroup> cacheGroups(const Store& store, FactSpan facts,
                                                      const LocalizedCollator& collator) {
        auto grouping = groupInOrder<CacheGroupKey, CacheGroupKeyHash>(facts, [](const CleanupItem& row) {
            return row.applicationPath ? CacheGroupKey{true, *row.applicationPath} : CacheGroupKey{false, row.path};
        });
        std::vector<GroupOrder> orders;
        orders.reserve(grouping.ranges.size());
        for (std::size_t i = 0; i < grouping.ranges.size(); ++i) {
            const auto& range = grouping.ranges[i];
            const std::span<Fact> members(grouping.facts.data() + range.first, range.count);
            sortCacheRows(members);
            const CleanupItem& first = *members.front().row;
            orders.push_back({summaryOf(members).knownBytes,
                              first.applicationName ? std::string_view(*first.applicationName) : lastComponent(first.path),
                              range.key.byApplication ? "app:" : "cache:", range.key.text, i});
        }
        sortGroupOrders(orders, collator);

        SliceWriter writer(store);
        std::vector<CleanupCacheGroup> groups;
        groups.reserve(orders.size());
        for (const GroupOrder& order : orders) {
            const auto& range = grouping.ranges[order.index];
            std::string id(order.idPrefix);
            id += order.idText;
            groups.push_back(CleanupCacheGroup());
            fillCacheGroup(groups.back(), std::move(id), FactSpan(grouping.facts.data() + range.first, range.count),
                           writer);
        }
        writer.finish();
        return groups;
    }

    static void fillApplicationGroup(CleanupLanguageApplicationGroup& group, std::string id, FactSpan facts,
                                     SliceWriter& writer) {
        group.id = std::move(id);
        const CleanupItem* first = facts.empty() ? nullptr : facts.front().row;
        group.name = first && first->applicationName ? *first->applicationName : std::string(lastComponent(group.id));
        group.measurement = summaryOf(facts);
        const bool anyRemovable = std::any_of(facts.begin(), facts.end(), [](const Fact& f) { return f.removable; });

        CleanupItem& item = group.presentationItem;
        item.path = group.id;
        item.size = group.measurement.knownBytes;
        item.category = CleanupCategory::languageFiles;
        item.isRemovable = anyRemovable;
        item.measurementState = group.measurement.state;
        item.applicationName = group.name;
        if (!anyRemovable && first) item.removalNoteKey = first->removalNoteKey;

        writer.rows(group.items, facts);
        writer.rows(group.removableItems, facts, true);
    }

    // Fills the group and its applications, which are built in their final order.
    static void fillLanguageGroup(CleanupLanguageGroup& group, std::string id, FactSpan facts,
                                  const std::string& language, SliceWriter& writer) {
        group.id = std::move(id);
        group.title = CleanupLanguageGroup::languageTitle(group.id, language);
        group.measurement = summaryOf(facts);
        writer.rows(group.items, facts);
        writer.removableIDs(group.removableIDs, facts);
        const auto grouping = groupInOrder<std::string_view>(facts, [](const CleanupItem& row) {
            return std::string_view(row.applicationPath ? *row.applicationPath : row.path);
        });
        std::vector<GroupOrder> orders;
        orders.reserve(grouping.ranges.size());
        for (std::size_t i = 0; i < grouping.ranges.size(); ++i) {
            const auto& range = grouping.ranges[i];
            const FactSpan members(grouping.facts.data() + range.first, range.count);
            const CleanupItem& first = *members.front().row;
            orders.push_back({summaryOf(members).knownBytes,
                              first.applicationName ? std::string_view(*first.applicationName) : lastComponent(range.key),
                              {}, range.key, i});
        }
        sortGroupOrders(orders, caseInsensitiveCollator(language));
        group.applications.reserve(orders.size());
        for (const GroupOrder& order : orders) {
            const auto& range = grouping.ranges[order.index];
            group.applications.push_back(CleanupLanguageApplicationGroup());
            fillApplicationGroup(group.applications.back(), std::string(range.key),
                                 FactSpan(grouping.facts.data() + range.first, range.count), writer);
        }
    }

    // `facts` may come in any order: their positions stand for the list's order.
    static std::vector<CleanupLanguageGroup> languageGroups(const Store& store, FactSpan facts,
                                                            const std::string& language) {
        const LocalizedCollator& collator = caseInsensitiveCollator(language);
        const auto identifierOf = [](const CleanupItem& row) {
            return std::string_view(row.languageIdentifier ? *row.languageIdentifier : kUndeterminedLanguage);
        };
        Facts kept;
        for (const Fact& fact : facts) {
            if (fact.category == CleanupCategory::languageFiles &&
                !CleanupLanguageGroup::isGrammaticalGenderVariant(identifierOf(*fact.row))) {
                kept.push_back(fact);
            }
        }

        // Rows are ordered by their display name. The few distinct names are ranked once for all
        // groups (collation order, then bytes), so equal ranks mean equal names.
        std::unordered_map<std::string_view, std::uint32_t> nameIndex;
        std::vector<std::string_view> names;
        for (Fact& fact : kept) {
            const CleanupItem& row = *fact.row;
            const std::string_view name =
                row.applicationName ? std::string_view(*row.applicationName) : lastComponent(row.path);
            const auto [entry, inserted] = nameIndex.try_emplace(name, static_cast<std::uint32_t>(names.size()));
            if (inserted) names.push_back(name);
            fact.tag = entry->second;
        }
        std::vector<std::uint32_t> byName(names.size());
        std::iota(byName.begin(), byName.end(), std::uint32_t{0});
        std::sort(byName.begin(), byName.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (const int order = collator.compare(names[a], names[b]); order != 0) return order < 0;
            return names[a] < names[b];
        });
        std::vector<std::uint32_t> rank(names.size());
        for (std::uint32_t i = 0; i < byName.size(); ++i) rank[byName[i]] = i;
        for (Fact& fact : kept) fact.tag = rank[fact.tag];

        auto grouping = groupInOrder<std::string_view>(kept, identifierOf);
        // Groups in the order of their first row in the list.
        std::vector<std::uint32_t> firstPosition;
        for (const auto& range : grouping.ranges) {
            const auto members = FactSpan(grouping.facts.data() + range.first, range.count);
            firstPosition.push_back(std::min_element(members.begin(), members.end(), [](const Fact& a, const Fact& b) {
                                        return a.position < b.position;
                                    })->position);
        }
        std::vector<std::size_t> found(grouping.ranges.size());
        std::iota(found.begin(), found.end(), std::size_t{0});
        std::sort(found.begin(), found.end(), [&](std::size_t a, std::size_t b) { return firstPosition[a] < firstPosition[b]; });

        SliceWriter writer(store);
        std::vector<CleanupLanguageGroup> groups;
        std::vector<std::int64_t> sums;
        groups.reserve(grouping.ranges.size());
        for (const std::size_t index : found) {
            const auto& range = grouping.ranges[index];
            const std::span<Fact> members(grouping.facts.data() + range.first, range.count);
            std::sort(members.begin(), members.end(), [](const Fact& a, const Fact& b) {
                if (a.tag != b.tag) return a.tag < b.tag;
                if (const int byPath = a.row->path.compare(b.row->path); byPath != 0) return byPath < 0;
                return a.position < b.position;
            });
            sums.push_back(nonNegativeTotal(members));
            groups.push_back(CleanupLanguageGroup());
            fillLanguageGroup(groups.back(), std::string(range.key), members, language, writer);
        }
        writer.finish();

        std::vector<std::size_t> order(groups.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (sums[a] != sums[b]) return sums[a] > sums[b];
            return collator.compare(groups[a].title, groups[b].title) < 0;
        });
        std::vector<CleanupLanguageGroup> sorted;
        sorted.reserve(groups.size());
        for (const std::size_t i : order) sorted.push_back(std::move(groups[i]));
        return sorted;
    }

    static void buildSnapshot(CleanupPresentationSnapshot& snapshot, const Store& store) {
        Facts all;
        all.reserve(store->size());
        std::string names;
        for (const CleanupItem& row : *store) {
            Fact fact = factOf(row);
            const std::string_view name = lastComponent(row.path);
            fact.nameOffset = static_cast<std::uint32_t>(names.size());
            fact.nameLength = static_cast<std::uint32_t>(name.size());
            names.append(name);
            all.push_back(fact);
        }
        SliceWriter writer(store);
        fillCollection(snapshot.total, all, writer);

        const std::string language = L10n::language();
        const LocalizedCollator& collator = caseInsensitiveCollator(language);
        std::array<Facts, kAllCleanupAreas.size()> byArea;
        for (const Fact& fact : all) byArea[static_cast<std::size_t>(cleanupArea(fact.category))].push_back(fact);
        for (Facts& facts : byArea) sortBySizeThenName(facts, names, collator);

        // Filters keep the routine area's order.
        const Facts& routine = byArea[static_cast<std::size_t>(CleanupArea::routine)];
        std::array<Facts, kAllRoutineCleanupFilters.size()> byFilter;
        for (const Fact& fact : routine) byFilter[static_cast<std::size_t>(categoryFilter(fact.category))].push_back(fact);
        byFilter[static_cast<std::size_t>(RoutineCleanupFilter::all)] = routine;
        const auto filtered = [&](RoutineCleanupFilter filter) -> const Facts& {
            return byFilter[static_cast<std::size_t>(filter)];
        };

        // Grouping reads the rows' texts; it walks them in store order, which is the order they
        // lie in memory, and the routine positions keep the ties in the filters' order.
        std::vector<std::uint32_t> routinePosition(all.size());
        for (std::size_t i = 0; i < routine.size(); ++i) {
            routinePosition[static_cast<std::size_t>(routine[i].row - store->data())] = static_cast<std::uint32_t>(i);
        }
        Facts languageRows;
        Facts userCacheRows;
        for (Fact fact : all) {
            if (fact.category != CleanupCategory::languageFiles && fact.category != CleanupCategory::caches) continue;
            fact.position = routinePosition[static_cast<std::size_t>(fact.row - store->data())];
            (fact.category == CleanupCategory::caches ? userCacheRows : languageRows).push_back(fact);
        }
        snapshot.languageGroups = languageGroups(store, languageRows, language);
        snapshot.cacheGroups = cacheGroups(store, userCacheRows, collator);

        Facts removableLogs;
        Facts readOnlyLogs;
        for (const Fact& fact : filtered(RoutineCleanupFilter::systemLogs)) {
            (fact.removable ? removableLogs : readOnlyLogs).push_back(fact);
        }
        fillCollection(snapshot.removableSystemLogs, removableLogs, writer);
        fillCollection(snapshot.readOnlySystemLogs, readOnlyLogs, writer);

        const MacRoot root = MacRoot::current();
        std::vector<std::string> protectedPaths;
        for (const std::string_view path : CleanupCacheLocations::kProtectedSystemCachePaths) {
            protectedPaths.push_back(standardizedPath(root.path(path)));
        }
        snapshot.hasUnmeasuredProtectedCache = std::any_of(all.begin(), all.end(), [&](const Fact& fact) {
            return fact.state != DiskMeasurementState::complete &&
                   std::find(protectedPaths.begin(), protectedPaths.end(), fact.row->path) != protectedPaths.end();
        });

        // The maps' nodes do not move, so their collections may wait for the writer.
        for (const CleanupArea area : kAllCleanupAreas) {
            fillCollection(snapshot.areas[area], byArea[static_cast<std::size_t>(area)], writer);
        }
        for (const RoutineCleanupFilter filter : kAllRoutineCleanupFilters) {
            fillCollection(snapshot.routineFilters[filter], byFilter[static_cast<std::size_t>(filter)], writer);
        }
        writer.finish();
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
    Facts facts = factsOf(rows);
    CleanupPresentationBuilder::sortCacheRows(facts);
    SliceWriter writer(rows.store());
    CleanupPresentationBuilder::fillCacheGroup(*this, std::move(groupID), facts, writer);
    writer.finish();
}

std::vector<CleanupCacheGroup> CleanupCacheGroup::groups(const CleanupRowList& rows) {
    return CleanupPresentationBuilder::cacheGroups(rows.store(), factsOf(rows),
                                                   caseInsensitiveCollator(L10n::language()));
}

CleanupLanguageApplicationGroup::CleanupLanguageApplicationGroup(std::string groupID, const CleanupRowList& rows) {
    SliceWriter writer(rows.store());
    CleanupPresentationBuilder::fillApplicationGroup(*this, std::move(groupID), factsOf(rows), writer);
    writer.finish();
}

CleanupLanguageGroup::CleanupLanguageGroup(std::string groupID, const CleanupRowList& rows) {
    const std::string language = L10n::language();
    SliceWriter writer(rows.store());
    CleanupPresentationBuilder::fillLanguageGroup(*this, std::move(groupID), factsOf(rows), language, writer);
    writer.finish();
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
