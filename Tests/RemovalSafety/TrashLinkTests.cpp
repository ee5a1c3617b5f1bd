// The Trash is the user's real folder: no link, owned by the user, not writable by others. A
// Trash that is anything else gives no removable rows and receives nothing, in the cleanup scan,
// its removal, the plain moves to the Trash and the trash inventory alike.

#include "SafetyMac.h"

#include <filesystem>
#include <unistd.h>

#include "Corvane/Scanner/TrashInventoryEngine.h"

namespace corvane::safetytest {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kNobody = 65534;

struct BadTrash {
    std::string name;
    std::function<void(SafetyMac&, const std::string& trash)> make;
};

class TrashLinkTest : public SafetyMac {};

TEST_F(TrashLinkTest, ATrashThatIsNotTheUsersRealFolderGivesAndTakesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    const BadTrash cases[] = {
        {"a link out of the root",
         [](SafetyMac& mac, const std::string& trash) {
             write(mac.outside("Trash/victim.pdf"), "victim");
             write(mac.outside("Trash/folder/inner.txt"), "victim");
             link(mac.outside("Trash"), trash);
         }},
        {"a link to another folder of the root",
         [](SafetyMac& mac, const std::string& trash) {
             write(mac.home("Documents/victim.pdf"), "victim");
             link("/Users/" + MacRoot::current().userName() + "/Documents", trash);
         }},
        {"writable by others",
         [](SafetyMac&, const std::string& trash) {
             write(trash + "/old.pdf", "old");
             ::chmod(trash.c_str(), 0777);
         }},
        {"owned by another user",
         [](SafetyMac&, const std::string& trash) {
             write(trash + "/old.pdf", "old");
             ASSERT_EQ(::chown(trash.c_str(), kNobody, kNobody), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home());
        fs::remove_all(outside());
        fs::create_directories(outside());
        const std::string trash = home(".Trash");
        c.make(*this, trash);
        const std::string log = write(home("Library/Logs/app.log"), "log");
        const testing::Tree before = everything(scratch);

        const CleanupScanResult result = scan();
        for (const auto& row : result.items) {
            if (row.path.rfind(trash + "/", 0) == 0) {
                EXPECT_FALSE(row.isRemovable) << row.path;
            }
        }
        EXPECT_EQ(removable(result), std::vector<std::string>{log});

        // Nothing is moved into it: not the scan's rows, not a plain move.
        const auto failure = remove({log});
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->underlyingError().is(kCocoaErrorDomain, CocoaCode::fileWriteNoPermission))
            << failure->underlyingError().domain() << " " << failure->underlyingError().code();
        EXPECT_EQ(failure->failedPath(), log);
        const auto plain = thrownBy([&] { scanner->trash({log}); });
        ASSERT_NE(plain, nullptr);
        EXPECT_TRUE(plain->is(kCocoaErrorDomain, CocoaCode::fileWriteNoPermission));
        EXPECT_EQ(everything(scratch), before);

        // The trash inventory reads the same folder the same way: nothing can be emptied.
        const TrashScanReport report = scanner->scanTrash();
        ASSERT_FALSE(report.sources.empty());
        EXPECT_EQ(report.sources[0].kind, TrashSource::Kind::home);
        EXPECT_EQ(report.sources[0].diagnostic, std::optional<std::string>(TrashDiagnostic::permissionRequired));
        for (const auto& entry : report.entries) EXPECT_FALSE(entry.canEmpty) << entry.name;
    }
}

TEST_F(TrashLinkTest, TheUsersRealTrashTakesTheRowsAndGivesItsOwn) {
    const std::string log = write(home("Library/Logs/app.log"), "log");
    const std::string old = write(home(".Trash/old.pdf"), "old");
    const CleanupScanResult result = scan();
    EXPECT_EQ(removable(result), (std::vector<std::string>{home(".Trash/old.pdf"), log}));
    EXPECT_FALSE(remove({log, old}).has_value());
    EXPECT_EQ(testing::namesIn(home(".Trash")), std::vector<std::string>{"app.log"});
}

}  // namespace
}  // namespace corvane::safetytest
