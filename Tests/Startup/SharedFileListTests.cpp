// The keyed archives and bookmark data behind the Mac's shared file lists, as Python's plistlib
// writes them (real UIDs), and what a removal keeps of them.
#include <gtest/gtest.h>

#include <cstring>

#include "Corvane/Privacy/SharedFileListArchive.h"
#include "Corvane/Privacy/SharedFileListBookmark.h"
#include "Corvane/Shared/PropertyList.h"
#include "Startup/StartupTestSupport.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using testing::bookmarkData;
using testing::readFile;
using testing::TempDir;
using testing::writeSharedFileList;

// Builds a list of the given kind in a temporary folder with the support writer and returns its
// raw bytes. The file is read before the function returns, while the TempDir that holds it still
// exists.
std::string archiveOf(const std::string& kind, const nlohmann::json& items) {
    TempDir folder("corvane-archive");
    writeSharedFileList(folder / "list", kind, items);
    return readFile(folder / "list");
}

TEST(PropertyListUID, BinaryUIDsOfAKeyedArchiveStayReferencesAndRoundTrip) {
    const std::string bytes = archiveOf("sfl2", {{{"path", "/Users/me/a.pdf"}}});
    const auto archive = PropertyList::parse(bytes);
    ASSERT_TRUE(archive);
    // The archive's "$top" root is a UID and "$version" is a plain integer, so this one archive
    // checks both kinds together: each must read only as its own kind.
    const PlistValue* root = archive->find("$top")->find("root");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->uid(), nullptr) << "a UID must not read as a number";
    EXPECT_EQ(root->integer(), nullptr);
    const PlistValue* version = archive->find("$version");
    ASSERT_NE(version->integer(), nullptr) << "a plain integer stays an integer";
    EXPECT_EQ(*version->integer(), 100000);

    // Written back as binary, a UID is a UID again (Python reads it as plistlib.UID).
    const auto again = PropertyList::parse(PropertyList::toBinary(*archive));
    ASSERT_TRUE(again);
    // Equality of the whole value after the binary round trip shows that no entry changed kind or
    // value. The next check confirms that the reference number itself survived, as well as its
    // kind.
    EXPECT_EQ(*again, *archive);
    EXPECT_EQ(again->find("$top")->find("root")->uid()->value, root->uid()->value);
}

// The first item has a path, a name and a uuid, and the second has only a server URL. The same
// items are parsed as both list kinds, "sfl2" and "btm".
TEST(SharedFileListArchive, ItemsOfBothListKindsWithTheirIdentitiesNamesAndBookmarks) {
    const nlohmann::json items = {
        {{"path", "/Users/me/Documents/Relazione.pdf"}, {"name", "Relazione"}, {"uuid", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"}},
        {{"url", "smb://nas.local/Progetti"}},
    };
    const auto recent = SharedFileListArchive::parse(archiveOf("sfl2", items));
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->items().size(), 2U);
    EXPECT_EQ(recent->items()[0].identity, "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    // Bookmarks are compared with the bytes the support helper builds for the same item JSON, so
    // the archive must return bookmark data exactly as it was written.
    EXPECT_EQ(recent->items()[0].bookmark, bookmarkData(items[0]));
    EXPECT_EQ(recent->items()[1].bookmark, bookmarkData(items[1]));

    const auto login = SharedFileListArchive::parse(archiveOf("btm", items));
    ASSERT_TRUE(login);
    ASSERT_EQ(login->items().size(), 2U);
    // The name is checked only for the "btm" kind. The identity and bookmark are checked for both
    // kinds.
    EXPECT_EQ(login->items()[0].name, "Relazione");
    EXPECT_EQ(login->items()[0].identity, "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(login->items()[0].bookmark, bookmarkData(items[0]));
}

TEST(SharedFileListArchive, ARemovalKeepsEveryOtherItemExactlyAndDropsTheRemovedBookmark) {
    const nlohmann::json items = {
        {{"path", "/Users/me/Documents/Uno.pdf"}},
        {{"path", "/Users/me/Documents/Segreto.pdf"}},
        {{"url", "afp://archivio.local/Foto"}, {"name", "archivio"}},
    };
    // Runs the same removal on both list kinds. SCOPED_TRACE tags every failure with the kind that
    // produced it.
    for (const char* kind : {"sfl2", "btm"}) {
        SCOPED_TRACE(kind);
        const auto archive = SharedFileListArchive::parse(archiveOf(kind, items));
        ASSERT_TRUE(archive);
        // Removal is keyed by the item's object index in "$objects", not by its position in
        // items().
        const std::string rewritten = archive->withoutItems({archive->items()[1].object});
        // Searching the rewritten bytes for the removed file's name shows that its bookmark data
        // is gone from the objects, not just unlinked from the list.
        EXPECT_EQ(rewritten.find("Segreto"), std::string::npos) << "the removed bookmark leaves the file";
        const auto after = SharedFileListArchive::parse(rewritten);
        ASSERT_TRUE(after);
        ASSERT_EQ(after->items().size(), 2U);
        // After the removal, positions 0 and 1 must hold the original items 0 and 2, with the same
        // bookmark, identity and name.
        for (std::size_t i : {0U, 1U}) {
            const auto& kept = after->items()[i];
            const auto& before = archive->items()[i == 0 ? 0 : 2];
            EXPECT_EQ(kept.bookmark, before.bookmark);
            EXPECT_EQ(kept.identity, before.identity);
            EXPECT_EQ(kept.name, before.name);
        }
        // The rest of the archive is untouched: the classes and the list's own properties stay.
        EXPECT_EQ(*after->value().find("$archiver")->string(), "NSKeyedArchiver");
        // Removing nothing, or an object that is no item, changes nothing.
        EXPECT_EQ(SharedFileListArchive::parse(archive->withoutItems({}))->value(), archive->value());
        // Object index 1 is passed as a removal that names no item. The items must come back
        // equal.
        EXPECT_EQ(SharedFileListArchive::parse(archive->withoutItems({1}))->items(), archive->items());
    }
}

// A reference past the objects is dropped from a list, but in a dictionary's keys and values it
// stays in its place: dropping it from one half would pair every later key with another value.
TEST(SharedFileListArchive, ARemovalKeepsTheKeysAndValuesOfADictionaryWithADanglingReferencePaired) {
    const nlohmann::json items = {
        {{"path", "/Users/me/Documents/Uno.pdf"}},
        {{"path", "/Users/me/Documents/Due.pdf"}, {"name", "Due"}},
    };
    // The recent-items lists hold their items as dictionaries of keys and values.
    const auto read = SharedFileListArchive::parse(archiveOf("sfl2", items));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->items().size(), 2U);
    // The second item's dictionary gains a first pair whose key points past the objects.
    PlistValue archive = read->value();
    PlistValue::Dictionary top = *archive.dictionary();
    PlistValue::Array objects = *top.at("$objects").array();
    // Any index at or beyond objects.size() names no object. Adding to the size keeps the
    // reference dangling whatever the list's length.
    const std::uint64_t dangling = objects.size() + 4700;
    PlistValue::Dictionary entry = *objects[read->items()[1].object].dictionary();
    PlistValue::Array keys = *entry.at("NS.keys").array();
    PlistValue::Array values = *entry.at("NS.objects").array();
    // The dangling key goes first, so dropping it from the keys alone would shift every later key
    // onto the wrong value.
    keys.insert(keys.begin(), PlistValue(PlistValue::UID{dangling}));
    // A copy of the last value goes in at the same front position. The two arrays start out the
    // same length, and their pairs stay aligned.
    values.insert(values.begin(), values.back());
    entry["NS.keys"] = PlistValue(std::move(keys));
    entry["NS.objects"] = PlistValue(std::move(values));
    objects[read->items()[1].object] = PlistValue(std::move(entry));
    top["$objects"] = PlistValue(std::move(objects));
    // The damaged value is written to binary and parsed again, so it goes through the same reading
    // path as a file. It must still yield both items.
    const auto damaged = SharedFileListArchive::parse(PropertyList::toBinary(PlistValue(std::move(top))));
    ASSERT_TRUE(damaged);
    ASSERT_EQ(damaged->items().size(), 2U);

    // Removing the first item rewrites the archive, and the rewrite has to pass through the
    // damaged second item's dictionary.
    const auto after = SharedFileListArchive::parse(damaged->withoutItems({damaged->items()[0].object}));
    ASSERT_TRUE(after);
    ASSERT_EQ(after->items().size(), 1U);
    EXPECT_EQ(after->items()[0].bookmark, damaged->items()[1].bookmark);
    EXPECT_EQ(after->items()[0].identity, damaged->items()[1].identity);
    EXPECT_EQ(after->items()[0].name, damaged->items()[1].name);
    // The kept item's dictionary is found by the object index read from the rewritten archive, not
    // by the index it had before the removal.
    const PlistValue& kept = (*after->value().find("$objects")->array())[after->items()[0].object];
    // Equal lengths of NS.keys and NS.objects show that the dangling reference was handled the
    // same way in both halves.
    EXPECT_EQ(kept.find("NS.keys")->array()->size(), kept.find("NS.objects")->array()->size());
    // Removing the last item too leaves a list that reads, with none.
    const auto empty = SharedFileListArchive::parse(after->withoutItems({after->items()[0].object}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->items().empty());
}

// A list written again after a removal holds every date as it was read, whatever its year
// (0001-01-01 is a common "never", 4001-01-01 an "always").
TEST(SharedFileListArchive, ARemovalWritesEveryDateBackAsItWas) {
    const double never = -63'113'904'000;   // 0001-01-01
    const double always = 63'113'904'000;   // 4001-01-01
    const double recent = 757'382'400.5;    // 2025-01-01, and half a second
    // Each item is a plain dictionary holding bookmark data, a uuid string and a date. The items
    // are built directly, not through the support writer, so any date can be set.
    const auto item = [](const char* bookmark, const char* uuid, double added) {
        return PlistValue(PlistValue::Dictionary{{"bookmark", PlistValue::Data{bookmark}},
                                                 {"uuid", uuid},
                                                 {"added", PlistValue::DateSeconds{added}}});
    };
    // A hand-built keyed archive. Object 0 is the "$null" placeholder. Object 1 is the root list:
    // its NS.objects refer to objects 2, 3 and 4, and it carries its own "expires" date.
    const PlistValue::Dictionary archive{
        {"$archiver", "NSKeyedArchiver"},
        {"$version", 100000},
        {"$top", PlistValue::Dictionary{{"root", PlistValue::UID{1}}}},
        {"$objects", PlistValue::Array{"$null",
                                       PlistValue::Dictionary{{"NS.objects", PlistValue::Array{PlistValue::UID{2}, PlistValue::UID{3},
                                                                                               PlistValue::UID{4}}},
                                                              {"expires", PlistValue::DateSeconds{always}}},
                                       item("uno", "A", never), item("due", "B", recent), item("tre", "C", always)}},
    };
    const auto parsed = SharedFileListArchive::parse(PropertyList::toBinary(archive));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->items().size(), 3U);
    // Removes the middle item, the one dated with the recent value. The dates left are the root's
    // expiry and the dates of the two outer items.
    const auto after = PropertyList::parse(parsed->withoutItems({parsed->items()[1].object}));
    ASSERT_TRUE(after);
    const PlistValue::Array& objects = *after->find("$objects")->array();
    std::vector<double> dates;
    // Objects are visited in array order, and within each object "expires" is read before "added".
    // So the expected order is the root's expiry, then the kept items' dates in list order.
    for (const PlistValue& object : objects) {
        for (const char* key : {"expires", "added"}) {
            if (const PlistValue* date = object.find(key)) dates.push_back(date->dateSeconds()->seconds);
        }
    }
    // The doubles are compared exactly, so any conversion that rounded or clamped a far date fails
    // here.
    EXPECT_EQ(dates, (std::vector<double>{always, never, always}));
}

TEST(SharedFileListArchive, RefusesWhatIsNoKeyedArchive) {
    // Text that is not a property list at all.
    EXPECT_FALSE(SharedFileListArchive::parse("not a list"));
    // A valid binary property list that lacks the keyed-archive keys.
    EXPECT_FALSE(SharedFileListArchive::parse(PropertyList::toBinary(PlistValue::Dictionary{{"a", 1}})));
    // A root that names no object.
    PlistValue::Dictionary broken{{"$top", PlistValue::Dictionary{{"root", PlistValue::UID{7}}}},
                                  {"$objects", PlistValue::Array{"$null"}}};
    // UID 7 points past the only object, "$null".
    EXPECT_FALSE(SharedFileListArchive::parse(PropertyList::toBinary(broken)));
    // A cycle of references is walked once.
    PlistValue::Dictionary cycle{
        {"$top", PlistValue::Dictionary{{"root", PlistValue::UID{1}}}},
        {"$objects", PlistValue::Array{"$null", PlistValue::Dictionary{{"NS.objects", PlistValue::Array{PlistValue::UID{1}}}}}}};
    // The root's NS.objects refers back to object 1, the root itself. Parsing must end and report
    // no items instead of following the reference forever.
    const auto parsed = SharedFileListArchive::parse(PropertyList::toBinary(cycle));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->items().empty());
}

TEST(SharedFileListBookmark, ReadsPathsServersAndDisplayNames) {
    const auto file = SharedFileListBookmark::read(bookmarkData({{"path", "/Users/me/Documents/a b.pdf"}, {"name", "a b"}}));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path(), "/Users/me/Documents/a b.pdf");
    EXPECT_EQ(file->volumeURL, "file:///");
    EXPECT_EQ(file->displayName, "a b");

    const auto server = SharedFileListBookmark::read(bookmarkData({{"url", "smb://nas.local/Progetti"}}));
    ASSERT_TRUE(server);
    // A bookmark to a server has neither a path nor a display name. Its URL is reported as the
    // volume.
    EXPECT_EQ(server->path(), std::nullopt);
    EXPECT_EQ(server->volumeURL, "smb://nas.local/Progetti");
    EXPECT_EQ(server->displayName, std::nullopt);
}

// Little-endian words written into a copy of real bookmark data.
std::string patched(std::string bytes, std::size_t offset, std::uint32_t value) {
    // Writes value least significant byte first, starting at offset. No bounds check is made here,
    // so offset + 3 must lie inside bytes.
    for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(SharedFileListBookmark, RefusesDataThatPointsOutsideItselfLoopsOrHidesAWayUp) {
    const std::string good = bookmarkData({{"path", "/Users/me/x"}});
    ASSERT_TRUE(SharedFileListBookmark::read(good));
    const std::size_t data = 0x30;
    std::uint32_t table = 0;
    // Reads the word at the base offset. memcpy avoids an unaligned read through a cast pointer.
    // The value is used below as an offset, counted from that base, to the table.
    std::memcpy(&table, good.data() + data, 4);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case changes one thing in a copy of the good data, so a wrongly accepted case can be
    // traced to its single change. The case's label is printed on failure.
    const std::vector<Case> cases = {
        {"no magic", "kook" + good.substr(4)},
        {"cut short", good.substr(0, good.size() - 20)},
        {"header beyond the data", patched(good, 12, static_cast<std::uint32_t>(good.size()))},
        {"table beyond the data", patched(good, data, 0x7FFFFFF0)},
        {"a table naming itself next", patched(good, data + table + 12, table)},
        {"too many entries", patched(good, data + table + 16, 100000)},
        {"an item beyond the data", patched(good, data + table + 20 + 4, 0xFFFFFF00)},
        {"too large", good + std::string(SharedFileListBookmark::maximumBytes, '\0')},
    };
    for (const auto& c : cases) EXPECT_FALSE(SharedFileListBookmark::read(c.bytes)) << c.what;

    // A component that is a way up is not a name.
    std::string dotted = bookmarkData({{"path", "/Users/xx/a"}});
    const auto at = dotted.find("xx");
    ASSERT_NE(at, std::string::npos);
    // "xx" and ".." have the same length, so replacing one with the other in place keeps every
    // length and offset in the data valid. Only the path component changes.
    dotted.replace(at, 2, "..");
    EXPECT_FALSE(SharedFileListBookmark::read(dotted));
}

}  // namespace
}  // namespace corvane
