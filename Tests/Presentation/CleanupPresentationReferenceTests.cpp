// The snapshot's building steps against a plain model of the same rules: every order written as
// one stable sort with a comparator, every grouping as a map, over random rows made to collide
// (few sizes, names that differ only in letter case or accents, shared applications, duplicate
// paths). The fast build may take any route, but it must give exactly these lists, row for row.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/CleanupPresentationSnapshot.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/LocalizedCollator.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupPresentationReferenceTests {

using Lines = std::vector<std::string>;
using Rows = std::vector<CleanupItem>;
using Indices = std::vector<std::size_t>;

// The rules, written plainly. Rows are named by their index in the store, so that equal rows in
// different places still count as different.
class Reference {
public:
    // Rows are held by reference and named by index, so the store must outlive this object. The
    // collator compares without regard to letter case, in the test's language.
    Reference(const Rows& rows, const std::string& language)
        : rows_(rows),
          language_(language),
          collator_(LocalizedCollator::forLanguage(language, LocalizedCollator::Kind::caseInsensitive)) {}

    // Emits lines in a fixed order: total, each area, each routine filter, language groups, cache
    // groups, the two log lists, then the protected-cache flag. Reader::snapshot must emit the
    // same order for the two dumps to match.
    Lines snapshot() const {
        Lines out;
        Indices all(rows_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        out.push_back("total " + collection(all));

        std::map<CleanupArea, Indices> areas;
        for (const CleanupArea area : kAllCleanupAreas) {
            Indices members;
            for (const std::size_t i : all) {
                if (cleanupArea(rows_[i].category) == area) members.push_back(i);
            }
            // Largest size first, so -3 sorts after 0. Equal sizes go by the collated last path
            // component, and the stable sort keeps store order when the collator ties: two size-7
            // rows ".../alpha" and ".../Alpha" stay in index order.
            std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
                if (rows_[a].size != rows_[b].size) return rows_[a].size > rows_[b].size;
                return collator_.compare(lastPathComponent(rows_[a].path), lastPathComponent(rows_[b].path)) < 0;
            });
            out.push_back("area " + std::string(toString(area)) + " " + collection(members));
            areas[area] = members;
        }
        // Filters read the routine area's already sorted list, so each filter's list inherits that
        // order. No second sort happens here.
        std::map<RoutineCleanupFilter, Indices> filters;
        for (const RoutineCleanupFilter filter : kAllRoutineCleanupFilters) {
            for (const std::size_t i : areas[CleanupArea::routine]) {
                if (routineFilterAdmits(filter, rows_[i].category)) filters[filter].push_back(i);
            }
            out.push_back("filter " + std::string(toString(filter)) + " " + collection(filters[filter]));
        }
        // Language groups come only from the languageFiles filter and cache groups only from the
        // userCaches filter, each in area order.
        Lines languages = languageGroups(filters[RoutineCleanupFilter::languageFiles]);
        out.insert(out.end(), languages.begin(), languages.end());
        Lines caches = cacheGroups(filters[RoutineCleanupFilter::userCaches]);
        out.insert(out.end(), caches.begin(), caches.end());

        Indices removable;
        Indices readOnly;
        // The split keeps the filter's order within both lists.
        for (const std::size_t i : filters[RoutineCleanupFilter::systemLogs]) {
            (rows_[i].isRemovable ? removable : readOnly).push_back(i);
        }
        out.push_back("removable logs " + collection(removable));
        out.push_back("read-only logs " + collection(readOnly));

        bool unmeasured = false;
        for (const CleanupItem& row : rows_) {
            for (const std::string_view path : CleanupCacheLocations::kProtectedSystemCachePaths) {
                // A protected path counts only after it is resolved under the current Mac root and
                // standardized. It must also match a row's path exactly while that row is not
                // completely measured.
                if (row.path == standardizedPath(MacRoot::current().path(path)) &&
                    row.measurementState != DiskMeasurementState::complete) {
                    unmeasured = true;
                }
            }
        }
        out.push_back(unmeasured ? "unmeasured protected cache" : "protected caches measured");
        return out;
    }

    Lines cacheGroups(const Indices& list) const {
        std::map<std::string, Indices> byKey;
        for (const std::size_t i : list) {
            const CleanupItem& row = rows_[i];
            // Rows with an application path merge by application across different paths. Other
            // rows merge by their own path, so duplicate rows share a group. The prefixes keep an
            // application path from meeting a cache path with the same text.
            byKey[row.applicationPath ? "app:" + *row.applicationPath : "cache:" + row.path].push_back(i);
        }
        struct Group {
            std::string id;
            std::string name;
            std::int64_t bytes;
            Lines lines;
        };
        std::vector<Group> groups;
        for (auto& [key, members] : byKey) {
            // Inside a group: larger size first, then plain byte order of paths. No collation is
            // used here.
            std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
                if (rows_[a].size != rows_[b].size) return rows_[a].size > rows_[b].size;
                return rows_[a].path < rows_[b].path;
            });
            const CleanupItem& first = rows_[members.front()];
            // The name comes from the first row after sorting, so it is the largest row's
            // application name or, lacking one, its last path component.
            Group group{key, first.applicationName ? *first.applicationName : lastPathComponent(first.path),
                        summary(members).knownBytes, {}};
            group.lines.push_back("cache group " + key + " name " + group.name + " application " +
                                  first.applicationPath.value_or("-") + " " + rowList(members) + " " +
                                  measurement(members) + " removable " + removableIDs(members));
            groups.push_back(std::move(group));
        }
        // Groups go by known bytes, then collated name, then key bytes. The key is unique, so the
        // order is total and does not depend on the map's order.
        std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
            if (a.bytes != b.bytes) return a.bytes > b.bytes;
            if (a.name != b.name) return compareNames(a.name, b.name) < 0;
            return a.id < b.id;
        });
        Lines out;
        for (const Group& group : groups) out.insert(out.end(), group.lines.begin(), group.lines.end());
        return out;
    }

    Lines languageGroups(const Indices& list) const {
        std::vector<std::string> keys;  // in the order of their first row
        std::map<std::string, Indices> byKey;
        for (const std::size_t i : list) {
            // Rows without a language go to "und". Rows whose identifier is a grammatical gender
            // variant, such as "de-feminine", are dropped, not folded into their base language.
            const std::string key = rows_[i].languageIdentifier.value_or("und");
            if (CleanupLanguageGroup::isGrammaticalGenderVariant(key)) continue;
            // keys keeps the first-appearance order, which decides group order when sums and
            // titles tie under the collator.
            if (!byKey.contains(key)) keys.push_back(key);
            byKey[key].push_back(i);
        }
        struct Group {
            std::int64_t sum;
            std::string title;
            Lines lines;
        };
        std::vector<Group> groups;
        for (const std::string& key : keys) {
            Indices members = byKey[key];
            std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
                const std::string nameA = displayName(rows_[a]);
                const std::string nameB = displayName(rows_[b]);
                if (nameA != nameB) return compareNames(nameA, nameB) < 0;
                return rows_[a].path < rows_[b].path;
            });
            std::int64_t sum = 0;
            for (const std::size_t i : members) {
                // Negative sizes are skipped, and the addition saturates: a row of size INT64_MAX
                // plus a row of size 7 gives INT64_MAX, not a wrapped negative.
                if (rows_[i].size >= 0) sum = saturatingAdd(sum, rows_[i].size);
            }
            const std::string title = CleanupLanguageGroup::languageTitle(key, language_);
            groups.push_back({sum, title, languageGroup(key, members)});
        }
        // Larger sums first, then collated title. Titles equal under the collator keep
        // first-appearance order through the stable sort.
        std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
            if (a.sum != b.sum) return a.sum > b.sum;
            return collator_.compare(a.title, b.title) < 0;
        });
        Lines out;
        for (const Group& group : groups) out.insert(out.end(), group.lines.begin(), group.lines.end());
        return out;
    }

    // One language group from rows already in its order.
    Lines languageGroup(const std::string& id, const Indices& members) const {
        // The first line describes the whole group. One line per application follows, keyed by
        // application path, or by the row's own path when the row has none.
        Lines out{"language group " + id + " title " + CleanupLanguageGroup::languageTitle(id, language_) + " " +
                  rowList(members) + " " + measurement(members) + " removable " + removableIDs(members)};
        std::vector<std::string> keys;
        std::map<std::string, Indices> byKey;
        for (const std::size_t i : members) {
            const std::string key = rows_[i].applicationPath.value_or(rows_[i].path);
            if (!byKey.contains(key)) keys.push_back(key);
            byKey[key].push_back(i);
        }
        struct Application {
            std::string id;
            std::string name;
            std::int64_t bytes;
            std::string line;
        };
        std::vector<Application> applications;
        for (const std::string& key : keys) {
            const Indices& rows = byKey[key];
            const CleanupItem& first = rows_[rows.front()];
            const std::string name = first.applicationName ? *first.applicationName : lastPathComponent(key);
            Indices removable;
            for (const std::size_t i : rows) {
                if (rows_[i].isRemovable) removable.push_back(i);
            }
            // The application's presentation item is rebuilt here with the expected values: its
            // path is the key and its size is the known bytes. It is removable when any row is,
            // and it takes the first row's removal note only when no row is removable.
            const CleanupMeasurementSummary total = summary(rows);
            CleanupItem item;
            item.path = key;
            item.size = total.knownBytes;
            item.category = CleanupCategory::languageFiles;
            item.isRemovable = !removable.empty();
            item.measurementState = total.state;
            item.applicationName = name;
            if (removable.empty()) item.removalNoteKey = first.removalNoteKey;
            applications.push_back({key, name, total.knownBytes,
                                    "  application " + key + " name " + name + " " + rowList(rows) + " removable " +
                                        rowList(removable) + " " + measurement(rows) + " item " + describe(item)});
        }
        // Same order as cache groups: bytes, collated name, then key bytes as the final tie.
        std::stable_sort(applications.begin(), applications.end(), [&](const Application& a, const Application& b) {
            if (a.bytes != b.bytes) return a.bytes > b.bytes;
            if (a.name != b.name) return compareNames(a.name, b.name) < 0;
            return a.id < b.id;
        });
        for (const Application& application : applications) out.push_back(application.line);
        return out;
    }

    // The row list and measurement, then the saturating sum of non-negative sizes.
    std::string collection(const Indices& members) const {
        std::int64_t total = 0;
        for (const std::size_t i : members) {
            if (rows_[i].size >= 0) total = saturatingAdd(total, rows_[i].size);
        }
        return rowList(members) + " " + measurement(members) + " total " + std::to_string(total);
    }

    CleanupMeasurementSummary summary(const Indices& members) const {
        Rows picked;
        for (const std::size_t i : members) picked.push_back(rows_[i]);
        // Copies the chosen rows so that CleanupMeasurementSummary sees only this subset.
        return CleanupMeasurementSummary(picked, false);
    }

    std::string measurement(const Indices& members) const {
        const CleanupMeasurementSummary value = summary(members);
        return "known " + std::to_string(value.knownBytes) + " state " + std::to_string(static_cast<int>(value.state));
    }

    std::string removableIDs(const Indices& members) const {
        std::vector<std::string> ids;
        for (const std::size_t i : members) {
            if (rows_[i].isRemovable) ids.push_back(rows_[i].path);
        }
        // Sorted and deduplicated: a row copied twice with both copies removable gives one id,
        // e.g. "{/c/ab;}".
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        std::string out = "{";
        for (const std::string& id : ids) out += id + ";";
        return out + "}";
    }

    // Store indices with a trailing comma, e.g. "[0,4,]", and "[]" when empty.
    static std::string rowList(const Indices& members) {
        std::string out = "[";
        for (const std::size_t i : members) out += std::to_string(i) + ",";
        return out + "]";
    }

    // Streams booleans as 1 and 0. The final field folds every other optional field into one flag,
    // so the built presentation item must leave all of them unset.
    static std::string describe(const CleanupItem& item) {
        std::ostringstream out;
        out << item.path << "|" << item.size << "|" << toString(item.category) << "|" << item.isRemovable << "|"
            << static_cast<int>(item.measurementState) << "|" << item.applicationName.value_or("-") << "|"
            << item.removalNoteKey.value_or("-") << "|" << (item.modifiedAt.has_value() || item.installerMetadata ||
                                                             item.displayNameKey || item.applicationPath ||
                                                             item.languageIdentifier || item.requiresAdministratorRemoval ||
                                                             item.cacheRootPath || item.universalArchitecture);
        return out.str();
    }

private:
    // Names in collation order; names the collation cannot tell apart by their bytes.
    int compareNames(const std::string& a, const std::string& b) const {
        // The collator decides first. Names it cannot tell apart go by byte order, so "Alpha"
        // comes before "alpha" ('A' is 0x41, 'a' is 0x61). Distinct strings always get a strict
        // order.
        if (const int order = collator_.compare(a, b); order != 0) return order;
        return a.compare(b);
    }

    static std::string displayName(const CleanupItem& row) {
        return row.applicationName ? *row.applicationName : lastPathComponent(row.path);
    }

    const Rows& rows_;
    std::string language_;
    const LocalizedCollator& collator_;
};

// The same lines read from a built snapshot.
class Reader {
public:
    // Rows are held by reference so that row addresses in the snapshot can be turned back into
    // store indices.
    explicit Reader(const Rows& rows) : rows_(rows) {}

    // Must follow the line order of Reference::snapshot exactly.
    Lines snapshot(const CleanupPresentationSnapshot& snapshot) const {
        Lines out{"total " + collection(snapshot.total)};
        for (const CleanupArea area : kAllCleanupAreas) {
            out.push_back("area " + std::string(toString(area)) + " " + collection(snapshot.area(area)));
        }
        for (const RoutineCleanupFilter filter : kAllRoutineCleanupFilters) {
            out.push_back("filter " + std::string(toString(filter)) + " " + collection(snapshot.routineFilter(filter)));
        }
        const Lines languages = languageGroups(snapshot.languageGroups);
        out.insert(out.end(), languages.begin(), languages.end());
        const Lines caches = cacheGroups(snapshot.cacheGroups);
        out.insert(out.end(), caches.begin(), caches.end());
        out.push_back("removable logs " + collection(snapshot.removableSystemLogs));
        out.push_back("read-only logs " + collection(snapshot.readOnlySystemLogs));
        out.push_back(snapshot.hasUnmeasuredProtectedCache ? "unmeasured protected cache" : "protected caches measured");
        return out;
    }

    Lines cacheGroups(const std::vector<CleanupCacheGroup>& groups) const {
        Lines out;
        for (const CleanupCacheGroup& group : groups) {
            out.push_back("cache group " + group.id + " name " + group.name + " application " +
                          group.applicationPath.value_or("-") + " " + Reference::rowList(indices(group.items)) + " " +
                          measurement(group.measurement) + " removable " + ids(group.removableIDs));
        }
        return out;
    }

    Lines languageGroups(const std::vector<CleanupLanguageGroup>& groups) const {
        Lines out;
        for (const CleanupLanguageGroup& group : groups) {
            const Lines lines = languageGroup(group);
            out.insert(out.end(), lines.begin(), lines.end());
        }
        return out;
    }

    Lines languageGroup(const CleanupLanguageGroup& group) const {
        Lines out{"language group " + group.id + " title " + group.title + " " +
                  Reference::rowList(indices(group.items)) + " " + measurement(group.measurement) + " removable " +
                  ids(group.removableIDs)};
        for (const CleanupLanguageApplicationGroup& application : group.applications) {
            out.push_back("  application " + application.id + " name " + application.name + " " +
                          Reference::rowList(indices(application.items)) + " removable " +
                          Reference::rowList(indices(application.removableItems)) + " " +
                          measurement(application.measurement) + " item " +
                          Reference::describe(application.presentationItem));
        }
        return out;
    }

    Indices indices(const CleanupRowList& list) const {
        Indices out;
        // The pointer difference gives a row's index only when the list points into this same
        // store. A row equal in value but stored elsewhere would yield a meaningless index.
        for (const CleanupItem& row : list) out.push_back(static_cast<std::size_t>(&row - rows_.data()));
        return out;
    }

private:
    std::string collection(const CleanupCollectionSnapshot& value) const {
        return Reference::rowList(indices(value.items)) + " " + measurement(value.measurement) + " total " +
               std::to_string(value.totalBytes);
    }

    static std::string measurement(const CleanupMeasurementSummary& value) {
        return "known " + std::to_string(value.knownBytes) + " state " + std::to_string(static_cast<int>(value.state));
    }

    static std::string ids(const CleanupRowIDs& value) {
        std::string out = "{";
        // Ids are printed in the order the snapshot holds them. They match the reference only if
        // stored sorted and unique.
        for (const std::string_view id : value) out += std::string(id) + ";";
        return out + "}";
    }

    const Rows& rows_;
};

// Rows drawn from small pools so that sizes, names, applications and paths collide often.
Rows randomRows(std::mt19937& random, std::size_t count) {
    // pick draws uniformly by modulo from a pool, and chance(percent) is true for roughly percent
    // out of 100 draws.
    const auto pick = [&](const auto& pool) { return pool[random() % std::size(pool)]; };
    const auto chance = [&](unsigned percent) { return random() % 100 < percent; };
    // Repeated and edge sizes: -3 tests the skip of negatives, zero ties, and INT64_MAX with 1 <<
    // 40 force saturation.
    const std::vector<std::int64_t> sizes = {-3, 0, 0, 1, 7, 7, 4096, 4096, 8192, 1'000'000, 1LL << 40,
                                             std::numeric_limits<std::int64_t>::max()};
    // Names that collide under case, accent or punctuation folding, an empty name, and a control
    // character. The split literal stops "\x01b" from being read as a single hex escape.
    const std::vector<std::string> names = {
        "alpha", "Alpha", "ALPHA", "beta", "Beta", "éclair", "Éclair", "eclair", "a b", "a-b", "ab", "a_b",
        "file10", "file9", "File 9", "zeta", "Ölfass", "ss", "ß", "日本", "Cache", "cache", "x.lproj", "",
        "a\x01" "b", "z~", "#1", "Zz", "zZ"};
    const std::vector<std::string> folders = {"/c", "/Library/Caches", "/Users/u/Library/Caches/com.app", "/a/b"};
    const std::vector<std::string> applications = {"/Applications/A.app", "/Applications/B.app", "/Applications/a.app",
                                                   "/Applications/É.app", "/Apps/Z.app/"};
    const std::vector<std::string> languages = {"fr", "de", "it", "pt-BR", "pt_BR", "xx", "Base", "de-feminine",
                                                "it_MASCULINE", "fr-Neuter", "", "-", "zh-Hans", "en"};
    const std::vector<std::string> notes = {"Nota uno", "Nota due"};
    const std::vector<DiskMeasurementState> states = {DiskMeasurementState::complete, DiskMeasurementState::complete,
                                                      DiskMeasurementState::partial, DiskMeasurementState::unavailable};
    Rows rows;
    for (std::size_t i = 0; i < count; ++i) {
        // About 5% of rows copy an earlier row with a fresh removable flag, so one path shows up
        // twice with different removability.
        if (!rows.empty() && chance(5)) {
            rows.push_back(rows[random() % rows.size()]);  // the same row twice
            rows.back().isRemovable = chance(50);
            continue;
        }
        CleanupItem row;
        const std::string name = pick(names);
        // Some paths end in a slash or are a bare folder, which changes their last path component.
        row.path = pick(folders) + "/" + name + (chance(10) ? "/" : "");
        if (chance(3)) row.path = pick(folders);
        row.size = pick(sizes);
        // Roughly 40% caches, 30% language files and 30% any category, so the filters see dense
        // collisions.
        if (chance(40)) row.category = CleanupCategory::caches;
        else if (chance(50)) row.category = CleanupCategory::languageFiles;
        else row.category = kAllCleanupCategories[random() % kAllCleanupCategories.size()];
        row.measurementState = pick(states);
        row.isRemovable = chance(75);
        if (chance(60)) row.applicationName = pick(names);
        if (chance(60)) row.applicationPath = pick(applications);
        if (chance(85)) row.languageIdentifier = pick(languages);
        if (chance(30)) row.removalNoteKey = pick(notes);
        // Some rows take a raw protected cache path with the systemCaches category to exercise the
        // protected-cache flag.
        if (chance(5)) {
            row.path = std::string(pick(CleanupCacheLocations::kProtectedSystemCachePaths));
            row.category = CleanupCategory::systemCaches;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Reports the first line where the two differ (whole dumps are too long to read).
void expectSameLines(const Lines& built, const Lines& expected, const std::string& what) {
    const std::size_t common = std::min(built.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (built[i] != expected[i]) {
            const auto [left, right] = std::mismatch(built[i].begin(), built[i].end(), expected[i].begin(), expected[i].end());
            // Shows from 120 characters before the first differing character, clamped at 0, for up
            // to 240 characters.
            const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, left - built[i].begin() - 120));
            ADD_FAILURE() << what << ", line " << i << " from character " << from << "\n built:    "
                          << built[i].substr(from, 240) << "\n expected: " << expected[i].substr(from, 240);
            return;
        }
    }
    // The line count is compared only when every shared line matched, so one report covers one
    // fault.
    EXPECT_EQ(built.size(), expected.size()) << what;
}

class CleanupPresentationReferenceTest : public ::testing::TestWithParam<const char*> {
protected:
    // Each instance runs under its own preferred language. TearDown removes the override so that
    // later tests are unaffected.
    void SetUp() override { L10n::setPreferredLanguagesOverride({GetParam()}); }
    void TearDown() override { L10n::clearPreferredLanguagesOverride(); }
};

TEST_P(CleanupPresentationReferenceTest, SnapshotMatchesThePlainRules) {
    const std::string language = L10n::language();
    // A fixed seed makes every round reproducible from its number.
    std::mt19937 random(4242);
    // Many small lists (every tie and group shape) and a few large ones (long runs of ties).
    for (int round = 0; round < 260; ++round) {
        // The first 250 rounds use 0 to 39 rows, and the last 10 use 1500 to 2999.
        const std::size_t count = round < 250 ? random() % 40 : 1500 + random() % 1500;
        // The snapshot shares ownership of the store, while Reference and Reader hold plain
        // references that stay valid for the round.
        const auto store = std::make_shared<const Rows>(randomRows(random, count));
        const Reference reference(*store, language);
        const Reader reader(*store);
        const CleanupPresentationSnapshot snapshot(store, UUID::random());
        const std::string what = "round " + std::to_string(round) + ", " + std::to_string(count) + " rows";
        expectSameLines(reader.snapshot(snapshot), reference.snapshot(), what);

        // The static groupings over any list, in that list's order.
        std::vector<const CleanupItem*> shuffled;
        Indices order;
        for (std::size_t i = 0; i < store->size(); ++i) order.push_back(i);
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t i : order) shuffled.push_back(&(*store)[i]);
        const CleanupRowList list(store, shuffled);
        Indices caches;
        Indices languages;
        // These index lists follow the shuffled order with no area sort. Reference then sees the
        // input exactly as the static groupings do.
        for (const std::size_t i : order) {
            if (routineFilterAdmits(RoutineCleanupFilter::userCaches, (*store)[i].category)) caches.push_back(i);
            if (routineFilterAdmits(RoutineCleanupFilter::languageFiles, (*store)[i].category)) languages.push_back(i);
        }
        expectSameLines(reader.cacheGroups(CleanupCacheGroup::groups(routineFilterItems(RoutineCleanupFilter::userCaches, list))),
                        reference.cacheGroups(caches), what + ", cache groups of a shuffled list");
        expectSameLines(
            reader.languageGroups(CleanupLanguageGroup::groups(routineFilterItems(RoutineCleanupFilter::languageFiles, list))),
            reference.languageGroups(languages), what + ", language groups of a shuffled list");
        // The "fr" group is built from every row regardless of category or language identifier.
        expectSameLines(reader.languageGroup(CleanupLanguageGroup("fr", list)), reference.languageGroup("fr", order),
                        what + ", one language group of any rows");
        // Stops at the first failing round so that one fault does not flood the output.
        if (HasFailure()) return;
    }
}

// Runs under Italian and English, whose collation and titles differ.
INSTANTIATE_TEST_SUITE_P(Languages, CleanupPresentationReferenceTest, ::testing::Values("it", "en"));

}  // namespace cleanupPresentationReferenceTests
}  // namespace
}  // namespace corvane
