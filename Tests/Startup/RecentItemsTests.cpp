// Recent items: the engine over its lists, the Mac's shared file lists inside a Mac root, and the
// desktop's recently-used list on a Linux host.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/RecentItems.h"
#include "Corvane/Privacy/RecentItemsSharedFileList.h"
#include "Corvane/Privacy/RecentItemsXBEL.h"
#include "Corvane/Privacy/SharedFileListArchive.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Startup/StartupTestSupport.h"
#include "Support/Unprivileged.h"

namespace corvane {
namespace {

using testing::readFile;
using testing::TemporaryMac;
using testing::writeSharedFileList;

// A list in memory: a fixed snapshot and the removals asked of it.
class MemoryList final : public RecentItemList {
public:
    // removals points at the test's vector, which must outlive the list. Each remove call is
    // recorded, and the fixed status is returned unchanged.
    MemoryList(std::vector<RecentItemListItem> items, int status, std::vector<std::set<std::uint32_t>>* removals)
        : items_(std::move(items)), status_(status), removals_(removals) {}
    // snapshot always succeeds with the same items and no read problem.
    RecentItemListSnapshot snapshot() override { return {items_, {}}; }
    int remove(const std::set<std::uint32_t>& ids) override {
        removals_->push_back(ids);
        return status_;
    }

private:
    std::vector<RecentItemListItem> items_;
    int status_;
    std::vector<std::set<std::uint32_t>>* removals_;
};

// The list's own name is used first. Failing that, the last component of a file address is
// percent-decoded, so Foto%20mare.jpg becomes Foto mare.jpg and a trailing slash is ignored for
// Safari.app. No address, or a non-file one, gives the fallback name. itemID and the address are
// copied as they are.
TEST(RecentItems, EntriesTakeTheirNamesFromTheListTheAddressOrTheFallback) {
    struct Case {
        RecentItemListItem item;
        std::string name;
    };
    const std::vector<Case> cases = {
        {{1, "Relazione", "file:///Users/me/Relazione.pdf"}, "Relazione"},
        {{2, "", "file:///Users/me/Foto%20mare.jpg"}, "Foto mare.jpg"},
        {{3, "", "file:///Applications/Safari.app/"}, "Safari.app"},
        {{4, "", std::nullopt}, "Elemento recente"},
        {{5, "", "smb://nas.local/"}, "Elemento recente"},
    };
    for (const auto& c : cases) {
        const RecentItemEntry entry = RecentItems::entry(c.item, RecentItemCategory::documents);
        EXPECT_EQ(entry.name, c.name) << c.item.itemID;
        EXPECT_EQ(entry.itemID, c.item.itemID);
        EXPECT_EQ(entry.urlString, c.item.resolvedURL);
    }
}

TEST(RecentItems, RemovalMatchesNumbersWithinTheirOwnCategoryAndCountsWhatWent) {
    std::map<RecentItemCategory, std::vector<std::set<std::uint32_t>>> removals;
    // A fresh list is built per category; servers gets null, a list that cannot be opened.
    const auto lists = [&](RecentItemCategory category) -> std::unique_ptr<RecentItemList> {
        if (category == RecentItemCategory::servers) return nullptr;  // a list that cannot be opened
        return std::make_unique<MemoryList>(
            std::vector<RecentItemListItem>{{7, "Sette", std::nullopt}, {9, "Nove", std::nullopt}}, 0, &removals[category]);
    };
    const std::vector<RecentItemEntry> entries = {
        {RecentItemCategory::documents, 7, "Sette", std::nullopt},
        {RecentItemCategory::documents, 7, "Sette", std::nullopt},   // twice: counts once
        {RecentItemCategory::documents, 42, "Sparito", std::nullopt},  // gone meanwhile: nothing
        {RecentItemCategory::servers, 9, "Nove", std::nullopt},
    };
    // The two entries for 7 count once, 42 is absent from the snapshot, and the servers entry has
    // no list, so the result is 1 with no error.
    EXPECT_EQ(RecentItems::remove(lists, entries), 1);
    EXPECT_TRUE(removals[RecentItemCategory::applications].empty()) << "a documents entry never touches applications";
    ASSERT_EQ(removals[RecentItemCategory::documents].size(), 1U);
    // One remove call for documents with {7}: duplicates collapse, and numbers missing from the
    // snapshot are filtered out first.
    EXPECT_EQ(removals[RecentItemCategory::documents][0], std::set<std::uint32_t>{7});

    // groups always returns three groups, applications then documents then servers; the null
    // servers list becomes an empty group.
    const auto groups = RecentItems::groups(lists);
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0].category, RecentItemCategory::applications);
    EXPECT_EQ(groups[1].items.size(), 2U);
    EXPECT_TRUE(groups[2].items.empty());
}

// A non-zero status from remove becomes an error with that status as its code. The description
// names the item by the list's name, Bilancio, not by the entry's own name x.
TEST(RecentItems, ARefusedChangeNamesTheEntryAndItsStatus) {
    std::vector<std::set<std::uint32_t>> removals;
    const auto lists = [&](RecentItemCategory) -> std::unique_ptr<RecentItemList> {
        return std::make_unique<MemoryList>(std::vector<RecentItemListItem>{{3, "Bilancio", std::nullopt}}, 13, &removals);
    };
    try {
        RecentItems::remove(lists, {{RecentItemCategory::applications, 3, "x", std::nullopt}});
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "Corvane.RecentItems");
        EXPECT_EQ(error.code(), 13);
        EXPECT_EQ(error.description(), "macOS non ha rimosso Bilancio dagli Elementi recenti (errore 13).");
    }
}

// A list that cannot be read again before a removal tells nothing of what is still there: the
// removal fails, never counts its entries as gone, and changes no other list after it.
TEST(RecentItems, AListThatCannotBeReadAgainFailsTheRemoval) {
    // Its snapshot has no items and a denied problem, and its remove must never be reached.
    struct UnreadList final : RecentItemList {
        RecentItemListSnapshot snapshot() override {
            return {std::nullopt, {PrivacyReadProblem::denied, "/Users/anna/list.sfl2", {}}};
        }
        int remove(const std::set<std::uint32_t>&) override {
            ADD_FAILURE() << "an unread list is never changed";
            return 0;
        }
    };
    std::vector<std::set<std::uint32_t>> removals;
    const auto lists = [&](RecentItemCategory category) -> std::unique_ptr<RecentItemList> {
        if (category == RecentItemCategory::documents) return std::make_unique<UnreadList>();
        return std::make_unique<MemoryList>(std::vector<RecentItemListItem>{{3, "Tre", std::nullopt}}, 0, &removals);
    };
    // The documents entry comes first, and its unread list stops the whole removal before the
    // servers list is touched.
    try {
        RecentItems::remove(lists, {{RecentItemCategory::documents, 3, "Tre", std::nullopt},
                                    {RecentItemCategory::servers, 3, "Tre", std::nullopt}});
        FAIL() << "an unread list counted as done";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "Corvane.RecentItems");
        EXPECT_EQ(error.code(), RecentItems::kListUnread);
    }
    EXPECT_TRUE(removals.empty()) << "nothing after the unread list was changed";

    const auto groups = RecentItems::groups(lists);
    ASSERT_EQ(groups.size(), 3U);
    // groups reports the denied problem on the documents group and leaves the others read.
    ASSERT_TRUE(groups[1].unread);
    EXPECT_EQ(groups[1].unread->problem, PrivacyReadProblem::denied);
    EXPECT_FALSE(groups[0].unread);
}

// Numbers come from identities, not positions. The same input gives the same numbers, and a repeat
// gets a distinct number. b keeps its number even when it is first in a shorter input.
TEST(RecentItems, NumbersAreStableAndDistinct) {
    const auto first = RecentItems::itemNumbers({"a", "b", "a"});
    EXPECT_EQ(first, RecentItems::itemNumbers({"a", "b", "a"}));
    EXPECT_NE(first[0], first[2]) << "a repeated identity gets the next free number";
    EXPECT_EQ(RecentItems::itemNumbers({"b"})[0], first[1]);
}

// Three lists are written in the Mac root. The second document has no display name and points to a
// file that does not exist.
TEST(RecentItemsSharedFileList, ReadsTheMacListsAndRemovalLeavesTheRestAsItWas) {
    TemporaryMac mac;
    mac.write("~/Documents/Relazione.pdf", "pdf");
    mac.write("/Applications/Lumen.app/Contents/Info.plist", "x");
    const auto path = [&](RecentItemCategory category) { return RecentItems::sharedFileListPath(mac.home(), category); };
    std::filesystem::create_directories(std::filesystem::path(path(RecentItemCategory::documents)).parent_path());
    writeSharedFileList(path(RecentItemCategory::documents), "sfl2",
                        {{{"path", "/Users/" + currentUserName() + "/Documents/Relazione.pdf"}, {"name", "Relazione.pdf"}},
                         {{"path", "/Users/" + currentUserName() + "/Documents/Cancellato.pdf"}},
                         {{"path", "/Users/" + currentUserName() + "/Documents/Terzo.txt"}, {"name", "Terzo"}}});
    writeSharedFileList(path(RecentItemCategory::applications), "sfl2", {{{"path", "/Applications/Lumen.app"}}});
    writeSharedFileList(path(RecentItemCategory::servers), "sfl2", {{{"url", "smb://nas.local/Progetti"}}});
    ::chmod(path(RecentItemCategory::documents).c_str(), 0640);

    const auto groups = RecentItems::groups(RecentItems::standardLists(mac.home(), MacRoot::current()));
    ASSERT_EQ(groups.size(), 3U);
    ASSERT_EQ(groups[0].items.size(), 1U);
    // The address gains a trailing slash because Lumen.app is a folder in the Mac root.
    EXPECT_EQ(groups[0].items[0].urlString, "file:///Applications/Lumen.app/") << "the Mac's address, a folder";
    EXPECT_EQ(groups[0].items[0].name, "Lumen.app");
    ASSERT_EQ(groups[1].items.size(), 3U);
    EXPECT_EQ(groups[1].items[0].urlString, "file:///Users/" + currentUserName() + "/Documents/Relazione.pdf");
    EXPECT_EQ(groups[1].items[1].name, "Elemento recente") << "no display name, and the alias does not resolve";
    EXPECT_EQ(groups[1].items[1].urlString, std::nullopt);
    ASSERT_EQ(groups[2].items.size(), 1U);
    EXPECT_EQ(groups[2].items[0].urlString, "smb://nas.local/Progetti");

    // The applications entry borrows the document's number, which its own list does not hold. So
    // only the nameless document goes, and the applications file stays byte-identical.
    const auto before = SharedFileListArchive::parse(readFile(path(RecentItemCategory::documents)));
    const std::string applicationsBefore = readFile(path(RecentItemCategory::applications));
    EXPECT_EQ(RecentItems::remove(RecentItems::standardLists(mac.home(), MacRoot::current()),
                                  {groups[1].items[1], {RecentItemCategory::applications, groups[1].items[1].itemID, "", {}}}),
              1);
    const auto after = SharedFileListArchive::parse(readFile(path(RecentItemCategory::documents)));
    ASSERT_TRUE(after);
    ASSERT_EQ(after->items().size(), 2U);
    // Survivors keep their bookmark and identity bytes: the former items 0 and 2.
    EXPECT_EQ(after->items()[0].bookmark, before->items()[0].bookmark);
    EXPECT_EQ(after->items()[1].bookmark, before->items()[2].bookmark);
    EXPECT_EQ(after->items()[1].identity, before->items()[2].identity);
    EXPECT_EQ(readFile(path(RecentItemCategory::applications)), applicationsBefore);
    struct stat st {};
    ASSERT_EQ(::stat(path(RecentItemCategory::documents).c_str(), &st), 0);
    // The 0640 mode set before the removal survives the rewrite.
    EXPECT_EQ(st.st_mode & 07777, 0640U) << "the rewritten list keeps its mode";
    EXPECT_TRUE(std::filesystem::exists(mac.host("~/Documents/Relazione.pdf"))) << "what entries point to stays";
}

// A snapshot is taken, then the file is rewritten with a third item. remove detects the change,
// returns ESTALE and leaves the newer bytes in place.
TEST(RecentItemsSharedFileList, AListChangedSinceItWasReadIsNotOverwritten) {
    TemporaryMac mac;
    const std::string path = RecentItems::sharedFileListPath(mac.home(), RecentItemCategory::documents);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeSharedFileList(path, "sfl2", {{{"path", "/a"}}, {{"path", "/b"}}});
    RecentItemsSharedFileList list(path, MacRoot::current());
    const auto items = list.snapshot().items;
    ASSERT_TRUE(items);
    writeSharedFileList(path, "sfl2", {{{"path", "/a"}}, {{"path", "/b"}}, {{"path", "/c"}}});
    const std::string written = readFile(path);
    EXPECT_EQ(list.remove({(*items)[0].itemID}), ESTALE);
    EXPECT_EQ(readFile(path), written);
}

// ---- The desktop's recently-used list ----

constexpr const char* kXBEL =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    ">\n"
    "  <bookmark href=\"file://%s/Documenti/nota%%20uno.txt\" added=\"2024-05-01T10:00:00Z\" modified=\"2024-05-01T10:00:00Z\" visited=\"2024-05-01T10:00:00Z\">\n"
    "    <info>\n"
    "      <metadata owner=\"http://freedesktop.org\">\n"
    "        <mime:mime-type type=\"text/plain\"/>\n"
    "        <bookmark:applications>\n"
    "          <bookmark:application name=\"gedit\" exec=\"&apos;gedit %%u&apos;\" modified=\"2024-05-01T10:00:00Z\" count=\"1\"/>\n"
    "        </bookmark:applications>\n"
    "      </metadata>\n"
    "    </info>\n"
    "  </bookmark>\n"
    "  <bookmark href=\"sftp://server.local/srv/progetto\" added=\"2024-05-02T10:00:00Z\"><title>Progetto remoto</title></bookmark>\n"
    "  <bookmark href=\"file://%s/Documenti/sparito.odt\" added=\"2024-05-03T10:00:00Z\"/>\n"
    "</xbel>";

// kXBEL takes the home path twice through %s; each %% becomes a single %, so the href reads
// nota%20uno.txt. The 4096-byte buffer bounds the result.
std::string xbelFor(const std::string& home) {
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, kXBEL, home.c_str(), home.c_str());
    return buffer;
}

// Each bookmark records begin and end offsets into the document. The slice must be one whole
// element, either paired or self-closed.
TEST(RecentItemsXBEL, ReadsBookmarksWithTheirExactBytes) {
    const std::string document = xbelFor("/home/me");
    const auto bookmarks = RecentItemsXBEL::read(document);
    ASSERT_TRUE(bookmarks);
    ASSERT_EQ(bookmarks->size(), 3U);
    EXPECT_EQ((*bookmarks)[1].href, "sftp://server.local/srv/progetto");
    EXPECT_EQ((*bookmarks)[1].title, "Progetto remoto");
    for (const auto& bookmark : *bookmarks) {
        const std::string_view element = std::string_view(document).substr(bookmark.begin, bookmark.end - bookmark.begin);
        EXPECT_TRUE(element.starts_with("<bookmark ")) << element;
        EXPECT_TRUE(element.ends_with("</bookmark>") || element.ends_with("/>")) << element;
    }
}

// Refused inputs: a DOCTYPE declaring an entity, an unclosed bookmark, a bookmark without an
// address, and a 70000-character address. An empty root is still a valid, empty list.
TEST(RecentItemsXBEL, RefusesDocumentTypesBrokenXMLAndOversizedTexts) {
    EXPECT_FALSE(RecentItemsXBEL::read("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]><xbel>&a;</xbel>"));
    EXPECT_FALSE(RecentItemsXBEL::read("<xbel><bookmark href=\"x\"></xbel>"));
    EXPECT_FALSE(RecentItemsXBEL::read("<xbel><bookmark/></xbel>")) << "a bookmark without an address";
    EXPECT_FALSE(RecentItemsXBEL::read("<xbel><bookmark href=\"" + std::string(70000, 'a') + "\"/></xbel>"));
    EXPECT_TRUE(RecentItemsXBEL::read("<xbel></xbel>"));
}

// A bookmark outside an xbel root is not an entry, yet the document still parses, while one nested
// in a folder counts. without cuts the given bookmarks, and what remains must parse with no
// entries.
TEST(RecentItemsXBEL, OnlyBookmarksInsideTheRootAreEntriesSoRemovingAllStillLeavesADocument) {
    const struct {
        const char* document;
        std::size_t entries;
    } cases[] = {
        {"<bookmark href=\"file:///tmp/g\"/>", 0},
        {" <bookmark href=\"nile:'///tmp/g,1~\"/>", 0},
        {"<bookmark href=\"x\"><title>t</title></bookmark>\n", 0},
        {"<xbel><bookmark href=\"x\"/></xbel>", 1},
        {"<xbel>\n  <bookmark href=\"x\"/>\n  <folder><bookmark href=\"y\"/></folder>\n</xbel>\n", 2},
    };
    for (const auto& row : cases) {
        const auto bookmarks = RecentItemsXBEL::read(row.document);
        ASSERT_TRUE(bookmarks) << row.document;
        EXPECT_EQ(bookmarks->size(), row.entries) << row.document;
        const auto rest = RecentItemsXBEL::read(RecentItemsXBEL::without(row.document, *bookmarks));
        ASSERT_TRUE(rest) << row.document;
        EXPECT_TRUE(rest->empty()) << row.document;
    }
}

// With the Mac root at "/", the real home's recently-used file is read. File bookmarks fill
// documents, and the sftp bookmark fills servers under its title.
TEST(RecentItemsXBEL, HostListsGiveDocumentsAndServersAndRemovalCutsOnlyTheBookmark) {
    testing::TempDir home("corvane-xbel-home");
    const std::string homePath = *PathUtilities::realPath(home.path());
    testing::ScopedMacRoot hostRoot("/");
    home.writeFile("Documenti/nota uno.txt", "testo");
    const std::string list = RecentItems::recentlyUsedPath(homePath);
    std::filesystem::create_directories(std::filesystem::path(list).parent_path());
    const std::string document = xbelFor(homePath);
    home.writeFile(".local/share/recently-used.xbel", document);

    const auto groups = RecentItems::groups(RecentItems::standardLists(homePath, MacRoot::current()));
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_TRUE(groups[0].items.empty()) << "no recent applications on a host";
    ASSERT_EQ(groups[1].items.size(), 2U);
    // The name is the percent-decoded last component of the address.
    EXPECT_EQ(groups[1].items[0].name, "nota uno.txt");
    EXPECT_EQ(groups[1].items[0].urlString, "file://" + homePath + "/Documenti/nota%20uno.txt");
    // sparito.odt was never written, so it has no address and takes the fallback name.
    EXPECT_EQ(groups[1].items[1].urlString, std::nullopt) << "the file is gone";
    EXPECT_EQ(groups[1].items[1].name, "Elemento recente");
    ASSERT_EQ(groups[2].items.size(), 1U);
    EXPECT_EQ(groups[2].items[0].name, "Progetto remoto");

    EXPECT_EQ(RecentItems::remove(RecentItems::standardLists(homePath, MacRoot::current()),
                                  {groups[1].items[0], groups[2].items[0]}),
              2);
    // Exactly the two bookmarks' lines went; every other byte is as it was.
    std::string expected = document;
    for (const char* start : {"  <bookmark href=\"sftp:", "  <bookmark href=\"file://"}) {
        const auto begin = expected.find(start);
        const auto end = expected.find("</bookmark>\n", begin) + std::string_view("</bookmark>\n").size();
        expected.erase(begin, end - begin);
    }
    EXPECT_EQ(readFile(list), expected);
}

// Each way a list fails to be read gives its own reason; a list not written yet is read and empty.
TEST(RecentItemsXBEL, AListThatCannotBeReadSaysWhyAndIsNeverAnEmptyList) {
    testing::TempDir home("corvane-xbel-unread");
    ::chmod(home.path().c_str(), 0755);
    const std::string homePath = *PathUtilities::realPath(home.path());
    testing::ScopedMacRoot hostRoot("/");
    const std::string list = RecentItems::recentlyUsedPath(homePath);
    std::filesystem::create_directories(std::filesystem::path(list).parent_path());
    struct Case {
        const char* name;
        std::function<void()> make;
        std::optional<PrivacyReadProblem> problem;  // nullopt: read, and empty
    };
    // Each case leaves something at the list path: nothing, JSON text (malformed), a directory, a
    // FIFO, or a symlink (the last three refused).
    const Case cases[] = {
        {"not written yet", [] {}, std::nullopt},
        {"not a list", [&] { home.writeFile(".local/share/recently-used.xbel", "{\"not\": \"xbel\"}"); },
         PrivacyReadProblem::malformed},
        {"a folder", [&] { std::filesystem::create_directory(list); }, PrivacyReadProblem::refused},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0644), 0); }, PrivacyReadProblem::refused},
        {"a link", [&] { std::filesystem::create_symlink("/etc/hostname", list); }, PrivacyReadProblem::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is cleared each round so the cases don't stack.
        std::filesystem::remove_all(list);
        c.make();
        const auto groups = RecentItems::groups(RecentItems::standardLists(homePath, MacRoot::current()));
        ASSERT_EQ(groups.size(), 3U);
        // On a host the applications group is always notKept, and that is not counted as left out.
        ASSERT_TRUE(groups[0].unread) << "a host keeps no list of recent applications";
        EXPECT_EQ(groups[0].unread->problem, PrivacyReadProblem::notKept);
        EXPECT_FALSE(groups[0].unread->isLeftOut());
        // Documents and servers come from the one file, so both report the same problem and path.
        for (const auto& group : {groups[1], groups[2]}) {
            EXPECT_TRUE(group.items.empty());
            if (!c.problem) {
                EXPECT_FALSE(group.unread);
                continue;
            }
            ASSERT_TRUE(group.unread);
            EXPECT_EQ(group.unread->problem, *c.problem) << group.unread->detail;
            EXPECT_EQ(group.unread->what, list);
            EXPECT_TRUE(group.unread->isLeftOut());
        }
    }

    // Closed to whoever reads it (the tests' own user too, when not root): denied, not empty.
    std::filesystem::remove_all(list);
    // A mode-0 file. The lambda runs unprivileged and returns a distinct code for each check, so a
    // non-zero result says which one failed.
    home.writeFile(".local/share/recently-used.xbel", xbelFor(homePath), 0);
    const int code = testing::runUnprivileged([&] {
        const auto groups = RecentItems::groups(RecentItems::standardLists(homePath, MacRoot::current()));
        if (groups.size() != 3 || !groups[1].unread) return 1;
        if (groups[1].unread->problem != PrivacyReadProblem::denied) return 2;
        try {
            RecentItems::remove(RecentItems::standardLists(homePath, MacRoot::current()),
                                {{RecentItemCategory::documents, 1, "x", std::nullopt}});
            return 3;  // counted as gone
        } catch (const Error& error) {
            // Removing from an unreadable list throws kListUnread rather than counting the entry
            // as gone.
            return error.code() == RecentItems::kListUnread ? 0 : 4;
        }
    });
    EXPECT_EQ(code, 0);
}

TEST(RecentItemsSharedFileList, AMacListInAnotherFormatIsNotReadAndSaysSo) {
    TemporaryMac mac;
    const std::string documents = RecentItems::sharedFileListPath(mac.home(), RecentItemCategory::documents);
    // The file opens like a binary property list but is not a keyed archive, so documents reports
    // malformed.
    mac.write("~/Library/Application Support/com.apple.sharedfilelist/com.apple.LSSharedFileList.RecentDocuments.sfl2",
              "bplist00 but not a keyed archive");
    const auto groups = RecentItems::groups(RecentItems::standardLists(mac.home(), MacRoot::current()));
    ASSERT_EQ(groups.size(), 3U);
    ASSERT_TRUE(groups[1].unread);
    EXPECT_EQ(groups[1].unread->problem, PrivacyReadProblem::malformed);
    EXPECT_EQ(groups[1].unread->what, documents);
    EXPECT_FALSE(groups[0].unread) << "a list not written yet holds nothing, and was read";
    EXPECT_FALSE(groups[2].unread);
}

TEST(DiskScannerRecentItems, GroupsAreReadAsOneOperationOfTheScanner) {
    TemporaryMac mac;
    DiskScanner scanner(DiskScanner::Dependencies{.home = mac.home()});
    const auto groups = scanner.recentItemGroups();
    // With no lists written, all three groups are empty and count as read.
    ASSERT_EQ(groups.size(), 3U) << "lists that do not exist give three empty groups";
    for (const auto& group : groups) {
        EXPECT_TRUE(group.items.empty());
        EXPECT_FALSE(group.unread) << "a list not written yet was read: it holds nothing";
    }
    // Removing an entry that no list holds returns 0 without an error.
    EXPECT_EQ(scanner.removeRecentItems({{RecentItemCategory::documents, 1, "x", std::nullopt}}), 0);
}

}  // namespace
}  // namespace corvane
