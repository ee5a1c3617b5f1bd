#include <gtest/gtest.h>
#include <cerrno>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"
#include "Support/DiskScannerTesting.h"
#include "Support/DropPrivileges.h"
#include "Support/FakeTool.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace toolScansTests {

struct ItalianLanguage {
    ItalianLanguage() { L10n::setPreferredLanguagesOverride({"it"}); }
    ~ItalianLanguage() { L10n::clearPreferredLanguagesOverride(); }
};

// ---- Local snapshots ----

TEST(TimeMachineSnapshotListTests, NamesWithThePrefixGiveTheirDates) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Snapshots for disk /:\ncom.apple.TimeMachine.2024-05-01-101010.local\n"
         "com.apple.TimeMachine.2024-05-02-111111.local\n",
         {"2024-05-01-101010", "2024-05-02-111111"}},
        {"  com.apple.TimeMachine.2024-05-01-101010.local \r\n", {"2024-05-01-101010"}},
        {"com.apple.TimeMachine.2024-05-01-101010\n", {"2024-05-01-101010"}},  // no ".local": kept whole
        {"com.apple.TimeMachine.\n", {}},
        {"com.apple.TimeMachine..local\n", {}},
        {"com.example.Other.2024-05-01.local\nSnapshots for disk /:\n\n\n", {}},
        {"", {}},
    };
    for (const auto& [output, identifiers] : cases) {
        SCOPED_TRACE(output);
        std::vector<std::string> found;
        for (const auto& snapshot : DiskScanner::timeMachineSnapshots(output)) found.push_back(snapshot.identifier);
        EXPECT_EQ(found, identifiers);
    }
}

class TimeMachineFixture : public ::testing::Test {
protected:
    // A tmutil that prints `output` and exits with `status`.
    void useTmutil(const std::string& output, int status) {
        tools_.reset();  // restore before replacing, so the scopes nest
        tmutil_ = std::make_unique<testing::FakeTool>(
            dir_.path(), "tmutil", "printf '%s' " + testing::shellQuoted(output) + "\nexit " + std::to_string(status));
        tools_ = std::make_unique<ScopedToolOverrides>(
            std::map<std::string, std::string>{{"/usr/bin/tmutil", tmutil_->path()}});
    }

    ItalianLanguage language_;
    testing::TempDir dir_;
    std::unique_ptr<testing::FakeTool> tmutil_;
    std::unique_ptr<ScopedToolOverrides> tools_;
    DiskScanner scanner_{DiskScanner::Dependencies{{}, dir_.path()}};
};

TEST_F(TimeMachineFixture, ListingRunsTheToolOnTheStartupVolume) {
    useTmutil("Snapshots for disk /:\ncom.apple.TimeMachine.2024-05-01-101010.local\n", 0);
    const auto snapshots = scanner_.scanTimeMachineSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].identifier, "2024-05-01-101010");
    EXPECT_EQ(tmutil_->calls(), (std::vector<std::vector<std::string>>{{"listlocalsnapshots", "/"}}));
}

TEST_F(TimeMachineFixture, AFailingListingIsAnErrorNotAnEmptyList) {
    // Whatever the tool printed before failing, the failure is what the caller learns.
    useTmutil("com.apple.TimeMachine.2024-05-01-101010.local\n", 70);
    try {
        scanner_.scanTimeMachineSnapshots();
        FAIL() << "a failed listing must not read as a list";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), DiskScanner::kTimeMachineErrorDomain);
        EXPECT_EQ(error.code(), 70);
        EXPECT_EQ(error.description(),
                  "Non è stato possibile leggere le istantanee Time Machine. Codice di errore: 70.");
    }

    ScopedToolOverrides missing({{"/usr/bin/tmutil", dir_ / "absent"}});
    try {
        scanner_.scanTimeMachineSnapshots();
        FAIL() << "a tool that cannot start must not read as no snapshots";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), kCommandLaunchFailed);
    }
}

TEST_F(TimeMachineFixture, AStopRequestIsACancellation) {
    useTmutil("", 0);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(scanner_.scanTimeMachineSnapshots(stop.get_token()), CancellationError);
    EXPECT_TRUE(tmutil_->calls().empty());
}

TEST_F(TimeMachineFixture, DeletionReportsItsOutcome) {
    useTmutil("", 0);
    auto result = scanner_.deleteTimeMachineSnapshot({"2024-05-01-101010"});
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.message, "Istantanea 2024-05-01-101010 rimossa.");
    EXPECT_EQ(tmutil_->calls(),
              (std::vector<std::vector<std::string>>{{"deletelocalsnapshots", "2024-05-01-101010"}}));

    useTmutil("Error: no such snapshot\n", 1);
    result = scanner_.deleteTimeMachineSnapshot({"2024-05-01-101010"});
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.message, "Non è stato possibile rimuovere l’istantanea Time Machine. Codice di errore: 1.");
}

TEST_F(TimeMachineFixture, DeletionPassesOnlySnapshotNames) {
    // "/" would name the volume (all of its snapshots) and "-…" an option: neither reaches the tool.
    useTmutil("", 0);
    for (const std::string identifier : {"/", "/Volumes/Backup", "-h", ""}) {
        SCOPED_TRACE(identifier);
        const auto result = scanner_.deleteTimeMachineSnapshot({identifier});
        EXPECT_FALSE(result.succeeded);
        EXPECT_NE(result.message.find("Codice di errore"), std::string::npos);
    }
    EXPECT_TRUE(tmutil_->calls().empty());
}

// ---- AI tool folders and Mail attachments ----

// A du that prints 0 KiB for paths ending in "empty" or ".gemini/cache" and 8 KiB for every other path.
const char* const kFlatDu = R"(shift
for p in "$@"; do
  case "$p" in
    *empty|*/.gemini/cache) printf '0\t%s\n' "$p" ;;
    *) printf '8\t%s\n' "$p" ;;
  esac
done)";

class HomeScanFixture : public ::testing::Test {
protected:
    HomeScanFixture() : du_(dir_.makeDirectory("tools"), "du", kFlatDu), tools_({{"/usr/bin/du", du_.path()}}) {}

    std::string home(const std::string& relative) const { return dir_ / ("home/" + relative); }

    testing::TempDir dir_;
    testing::FakeTool du_;
    ScopedToolOverrides tools_;
    DiskScanner scanner_{DiskScanner::Dependencies{{}, dir_ / "home"}};
};

TEST_F(HomeScanFixture, NoAIToolFolderRunsNoMeasurement) {
    dir_.makeDirectory("home/Library/Caches/com.example.Other");
    EXPECT_TRUE(scanner_.scanAIClutter().items.empty());
    EXPECT_TRUE(du_.calls().empty());
}

TEST_F(HomeScanFixture, AIToolFoldersOfEqualSizeKeepTheTableOrder) {
    dir_.makeDirectory("home/.gemini/tmp");
    dir_.makeDirectory("home/Library/Caches/com.openai.codex");
    dir_.makeDirectory("home/Library/Caches/Codex");
    dir_.makeDirectory("home/.claude/cache");
    dir_.makeDirectory("home/.gemini/cache");  // measures 0 bytes: present, measured, no row

    const auto candidates = DiskScannerTesting::aiClutterCandidates(scanner_);
    ASSERT_EQ(candidates.size(), 5u);
    EXPECT_EQ(candidates[0], std::make_pair(home("Library/Caches/Codex"), std::string("Codex · cache")));

    const ToolItemsReading reading = scanner_.scanAIClutter();
    EXPECT_TRUE(reading.unreadPlaces.empty());
    const auto& items = reading.items;
    ASSERT_EQ(items.size(), 4u);
    const std::vector<std::string> order = {"Library/Caches/Codex", "Library/Caches/com.openai.codex", ".claude/cache",
                                            ".gemini/tmp"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(items[i].path, home(order[i]));
        EXPECT_EQ(items[i].size, 8192);
        EXPECT_EQ(items[i].kind, ToolKind::aiClutter);
        EXPECT_TRUE(items[i].modifiedAt.has_value());
    }
    EXPECT_EQ(items[2].detail, "Claude Code · cache");
    ASSERT_EQ(du_.calls().size(), 1u);  // one batched run
}

// A folder of the table that cannot be looked at (here a link loop) may hold a cache: the reading
// names it instead of taking it for absent, beside the rows of the folders it could read.
TEST_F(HomeScanFixture, AnAIToolFolderThatCannotBeLookedAtIsNamedAsUnread) {
    dir_.makeDirectory("home/Library/Caches/Codex");
    dir_.makeDirectory("home/.claude");
    std::filesystem::create_symlink("cache", home(".claude/cache"));  // a link to itself
    const ToolItemsReading reading = scanner_.scanAIClutter();
    ASSERT_EQ(reading.items.size(), 1u);
    EXPECT_EQ(reading.items[0].path, home("Library/Caches/Codex"));
    EXPECT_EQ(reading.unreadPlaces, (std::vector<UnreadStartupFolder>{{home(".claude/cache"), ELOOP}}));
}

// A reading stopped before it began read nothing: it says so by a cancellation, never by an empty
// reading the screen would take for "nothing found", even where there is something to find.
TEST_F(HomeScanFixture, AReadingStoppedBeforeItBeginsIsACancellation) {
    dir_.makeDirectory("home/Library/Caches/Codex");
    dir_.makeDirectory("home/Library/Mail Downloads/report");
    dir_.makeDirectory("home/Library/Caches/com.apple.Safari");
    const std::pair<const char*, std::function<ToolItemsReading(std::stop_token)>> readings[] = {
        {"AI tool folders", [this](std::stop_token stop) { return scanner_.scanAIClutter(stop); }},
        {"Mail attachments", [this](std::stop_token stop) { return scanner_.scanMailAttachments(std::nullopt, stop); }},
        {"browser caches", [this](std::stop_token stop) { return scanner_.scanPrivacyItems(stop); }},
    };
    for (const auto& [name, read] : readings) {
        SCOPED_TRACE(name);
        std::stop_source stop;
        stop.request_stop();
        EXPECT_THROW(read(stop.get_token()), CancellationError);
    }
    EXPECT_TRUE(du_.calls().empty());
}

TEST_F(HomeScanFixture, MailAttachmentsSkipLinksHiddenFilesAndEmptyItems) {
    const std::string folder = dir_.makeDirectory("home/Library/Mail Downloads");
    dir_.writeFile("home/Library/Mail Downloads/Preventivo.pdf", std::string(5000, 'x'));
    dir_.writeFile("home/Library/Mail Downloads/.hidden.pdf", "x");
    dir_.writeFile("home/Library/Mail Downloads/empty", "");
    ::symlink("Preventivo.pdf", (folder + "/link.pdf").c_str());
    dir_.writeFile("home/Library/Containers/com.apple.mail/Data/Library/Mail Downloads/Foto.jpg", "jpg");

    const ToolItemsReading reading = scanner_.scanMailAttachments();
    EXPECT_TRUE(reading.unreadPlaces.empty());
    const auto& items = reading.items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, home("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/Foto.jpg"));
    EXPECT_EQ(items[1].path, home("Library/Mail Downloads/Preventivo.pdf"));
    EXPECT_EQ(items[1].detail, "Copia locale di Mail");
    EXPECT_EQ(items[1].kind, ToolKind::mailAttachments);

    const auto chosen = scanner_.scanMailAttachments(folder).items;
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].path, home("Library/Mail Downloads/Preventivo.pdf"));
}

// A Mail folder that is there but cannot be listed (a link loop, which even root cannot follow)
// may hold attachments: it is named with the system's error beside the rows of the other one. A
// chosen folder that cannot be listed is named too, even when it is gone; Mail's own folders that
// are not there hold nothing and are not named.
TEST_F(HomeScanFixture, MailFoldersThatCannotBeListedAreNamedWithTheError) {
    const std::string chosenMissing = dir_ / "no such folder";
    struct Case {
        const char* name;
        std::function<void(testing::TempDir&)> make;
        std::optional<std::string> folder;
        std::vector<std::string> rows;
        std::vector<UnreadStartupFolder> unread;
    };
    const std::string container = "home/Library/Containers/com.apple.mail/Data/Library/Mail Downloads";
    const Case cases[] = {
        {"no Mail folder", [](testing::TempDir&) {}, std::nullopt, {}, {}},
        {"one folder a link loop",
         [&](testing::TempDir& dir) {
             dir.writeFile(container + "/Foto.jpg", "jpg");
             dir.makeDirectory("home/Library");
             std::filesystem::create_symlink("Mail Downloads", dir / "home/Library/Mail Downloads");
         },
         std::nullopt, {home("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/Foto.jpg")},
         {{home("Library/Mail Downloads"), ELOOP}}},
        {"chosen folder gone", [](testing::TempDir&) {}, chosenMissing, {}, {{chosenMissing, ENOENT}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_ / "home");
        dir_.makeDirectory("home");
        c.make(dir_);
        const ToolItemsReading reading = scanner_.scanMailAttachments(c.folder);
        std::vector<std::string> rows;
        for (const auto& item : reading.items) rows.push_back(item.path);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(reading.unreadPlaces, c.unread);
    }
}

// A Mail folder closed to the user running the search is named with EACCES, not taken for empty
// (root reads whatever it likes, so the search runs as an ordinary user).
TEST_F(HomeScanFixture, AMailFolderClosedToTheUserIsNamedAsRefused) {
    const std::string closed = dir_.makeDirectory("closed");
    dir_.writeFile("closed/Preventivo.pdf", std::string(5000, 'x'));
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(closed.c_str(), 0);
    const int code = testing::runWithoutPrivileges([&] {
        const ToolItemsReading reading = scanner_.scanMailAttachments(closed);
        if (!reading.items.empty()) return 10;
        if (reading.unreadPlaces != std::vector<UnreadStartupFolder>{{closed, EACCES}}) {
            return 11 + static_cast<int>(std::min<std::size_t>(reading.unreadPlaces.size(), 5));
        }
        return 0;
    });
    ::chmod(closed.c_str(), 0755);
    EXPECT_EQ(code, 0) << "10: rows listed from a closed folder; 11-16: unread other than the folder (code-11 places)";
}

}  // namespace toolScansTests
}  // namespace
}  // namespace corvane
