#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/SHA256.h"
#include "Support/DemoMac.h"
#include "Support/DemoMacFixture.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace demoMacTests {

namespace fs = std::filesystem;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The layout is the same at every scale; small files keep these tests quick.
using DemoMacTests = testing::DemoMacFixture<5>;
using DemoMacSizeTests = testing::DemoMacFixture<100>;

TEST_F(DemoMacTests, LaysOutTheDiskLikeAMac) {
    const MacRoot mac = MacRoot::current();
    // The home folder is the one MacRoot expects for the user running the tests.
    EXPECT_EQ(mac.home(), root_ + "/Users/" + currentUserName());
    const std::string folders[] = {
        "/Applications",
        "/Volumes",
        "/Library/Caches/com.apple.iconservices.store",
        "/System/Library/Caches/com.apple.coresymbolicationd",
        "/Library/Logs/DiagnosticReports",
        "/private/var/log/asl",
        "/private/var/log/cups",
        "/private" + runtimeFolder_ + "/C",
        "/private" + runtimeFolder_ + "/T",
    };
    for (const auto& folder : folders) EXPECT_TRUE(fs::is_directory(mac.path(folder))) << folder;
    const std::string homeFolders[] = {
        "Library/Caches/com.apple.Safari",
        "Library/Caches/com.spotify.client",
        "Library/Caches/Google/Chrome",
        "Library/Caches/com.microsoft.VSCode.ShipIt",
        "Library/Logs/DiagnosticReports",
        "Library/Containers/com.apple.mail/Data/Library/Caches",
        "Library/Application Support",
        "Library/Preferences",
        "Downloads",
        "Documents",
        "Desktop",
        "Pictures",
        "Movies",
        ".Trash",
    };
    for (const auto& folder : homeFolders) EXPECT_TRUE(fs::is_directory(mac.homePath(folder))) << folder;
    EXPECT_FALSE(fs::is_empty(mac.homePath(".Trash")));
    EXPECT_TRUE(fs::is_regular_file(mac.path("/private/var/log/system.log")));

    // /var, /tmp and /etc are relative links into /private that stay inside the root.
    for (const char* name : {"var", "tmp", "etc"}) {
        const std::string link = mac.path(std::string("/") + name);
        ASSERT_TRUE(fs::is_symlink(link)) << name;
        EXPECT_EQ(fs::read_symlink(link).string(), std::string("private/") + name);
        EXPECT_EQ(PathUtilities::realPath(link), root_ + "/private/" + name);
    }
    // Preferences are real property lists.
    const auto global = PropertyList::readFile(mac.homePath("Library/Preferences/.GlobalPreferences.plist"));
    ASSERT_TRUE(global.has_value());
    EXPECT_EQ(global->stringForKey("AppleLocale"), "it_IT");
}

TEST_F(DemoMacTests, InstallersHaveTheirFormats) {
    const MacRoot mac = MacRoot::current();
    struct Case {
        std::string file;
        std::string magic;
        bool atEnd;  // a disk image's "koly" block is its last 512 bytes
    };
    const Case cases[] = {
        {"Downloads/googlechrome.dmg", "koly", true},
        {"Downloads/zoomusInstallerFull.pkg", "xar!", false},
        {"Downloads/VSCode-darwin-universal.zip", std::string("PK\x03\x04", 4), false},
    };
    for (const auto& c : cases) {
        const std::string bytes = testing::readFile(mac.homePath(c.file));
        ASSERT_GT(bytes.size(), 1024u) << c.file;
        const std::string found = c.atEnd ? bytes.substr(bytes.size() - 512, 4) : bytes.substr(0, c.magic.size());
        EXPECT_EQ(found, c.magic) << c.file;
    }
}

// Sizes are real (du counts them), modest, and dates spread over the past months.
TEST_F(DemoMacSizeTests, HoldsRealBytesWithSpreadDates) {
    const double now = secondsNow();
    std::uintmax_t allocated = 0;
    std::uintmax_t largeFiles = 0;
    double oldest = now;
    double newest = 0;
    std::set<std::string> sparseFiles;
    {
        const auto marker = nlohmann::json::parse(testing::readFile(root_ + "/.corvane-demo-mac.json"));
        for (const auto& path : marker.value("sparseFiles", nlohmann::json::array())) sparseFiles.insert(path.get<std::string>());
    }
    EXPECT_FALSE(sparseFiles.empty());
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        if (!S_ISREG(st.st_mode)) continue;
        allocated += static_cast<std::uintmax_t>(st.st_blocks) * 512;
        // Not sparse (except the files the demo makes sparse on purpose): every full block of
        // content is allocated.
        if (sparseFiles.count("/" + fs::relative(entry.path(), root_).string()) == 0) {
            EXPECT_GE(static_cast<std::uintmax_t>(st.st_blocks) * 512, static_cast<std::uintmax_t>(st.st_size) / 4096 * 4096)
            << entry.path();
        }
        if (st.st_size >= 50LL * 1024 * 1024) ++largeFiles;
        const double mtime = static_cast<double>(st.st_mtim.tv_sec);
        oldest = std::min(oldest, mtime);
        newest = std::max(newest, mtime);
    }
    EXPECT_GE(allocated, 100u * 1000 * 1000);
    EXPECT_LE(allocated, 350u * 1000 * 1000);  // room for every area, still a modest download-free disk
    EXPECT_GE(largeFiles, 2u);  // for the large-files search (50 MiB and more)
    EXPECT_LT(oldest, now - 365 * 86400.0);
    EXPECT_GT(newest, now - 2 * 86400.0);
    EXPECT_LE(newest, now + 60);  // nothing from the future
}

// getconf inside the Mac root is our stand-in, which prints the demo's recorded answers (the demo
// holds no program of that name) with Mac paths, as the real tool does, which the Mac root maps
// onto existing folders.
TEST_F(DemoMacTests, GetconfStandInAnswersWithMacPaths) {
    const std::string tools = std::string(CORVANE_APP_CONTENTS) + "/Library/Tools";
    if (::access((tools + "/CorvaneMacTools").c_str(), X_OK) != 0) GTEST_SKIP() << "no stand-in tools";
    const std::string previous = ToolPaths::macToolsFolder();
    ToolPaths::setMacToolsFolder(tools);
    EXPECT_EQ(ToolPaths::resolve("/usr/bin/getconf"), tools + "/MacRoot/getconf");
    EXPECT_FALSE(fs::exists(root_ + "/usr/bin/getconf"));
    const auto getconf = [](std::vector<std::string> arguments) {
        return runMacTool(defaultCommandRunner(), "/usr/bin/getconf", std::move(arguments), 30);
    };
    const MacRoot mac = MacRoot::current();
    struct Case {
        std::string variable;
        std::string expected;
    };
    const Case cases[] = {
        {"DARWIN_USER_CACHE_DIR", runtimeFolder_ + "/C/"},
        {"DARWIN_USER_TEMP_DIR", runtimeFolder_ + "/T/"},
        {"DARWIN_USER_DIR", runtimeFolder_ + "/0/"},
    };
    for (const auto& c : cases) {
        const CommandResult run = getconf({c.variable});
        ASSERT_EQ(run.status, 0) << c.variable << run.error;
        EXPECT_EQ(run.output, c.expected + "\n");
        const std::string folder = mac.path(c.expected);
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        // Through the /var link and back: the Mac spelling without "/private" is kept.
        EXPECT_EQ(PathUtilities::resolvingSymlinksInPath(folder, mac), PathUtilities::standardizedPath(folder));
        EXPECT_EQ(PathUtilities::realPath(folder), root_ + "/private" + PathUtilities::standardizedPath(c.expected));
    }
    // The Mac's folder form: /var/folders/<two>/<name>/C.
    const auto components = PathUtilities::pathComponents(cases[0].expected);
    ASSERT_EQ(components.size(), 6u);
    EXPECT_EQ(components[1], "var");
    EXPECT_EQ(components[2], "folders");
    EXPECT_EQ(components[5], "C");

    EXPECT_NE(getconf({}).status, 0);
    // Outside the demo (the host as Mac) the stand-in is not used.
    MacRoot::setCurrent(MacRoot());
    EXPECT_EQ(ToolPaths::resolve("/usr/bin/getconf"), "/usr/bin/getconf");
    ToolPaths::setMacToolsFolder(previous);
}

// Digest of a file's data extents and their offsets, read in blocks: the demo's sparse
// archives are gigabytes long, and reading them whole (holes included) took most of a minute.
std::string dataDigest(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return "unreadable";
    SHA256 hasher;
    std::vector<char> buffer(1 << 20);
    off_t offset = 0;
    for (;;) {
        const off_t data = ::lseek(fd, offset, SEEK_DATA);
        if (data < 0) break;  // ENXIO: no data past offset
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) break;
        hasher.update("@" + std::to_string(data) + ":");
        for (off_t at = data; at < hole;) {
            const ssize_t got = ::pread(fd, buffer.data(), std::min<off_t>(hole - at, buffer.size()), at);
            if (got <= 0) {
                ::close(fd);
                return "read error";
            }
            hasher.update(buffer.data(), static_cast<std::size_t>(got));
            at += got;
        }
        offset = hole;
    }
    ::close(fd);
    return SHA256::hex(hasher.finish());
}

// Listing of a tree: relative path -> size, mtime, link target, content digest.
std::map<std::string, std::string> fingerprint(const std::string& root) {
    std::map<std::string, std::string> result;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_mtim.tv_sec);
        if (S_ISLNK(st.st_mode)) text += " -> " + fs::read_symlink(entry.path()).string();
        if (S_ISREG(st.st_mode)) text += " " + dataDigest(entry.path());
        result[fs::relative(entry.path(), root).string()] = text;
    }
    return result;
}

// The entries two listings disagree on, one line each (a listing is thousands of entries).
std::string listingDifferences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string lines;
    for (const auto& [path, text] : a) {
        const auto other = b.find(path);
        if (other == b.end()) {
            lines += path + ": only in the first (" + text + ")\n";
        } else if (other->second != text) {
            lines += path + ": " + text + " | " + other->second + "\n";
        }
    }
    for (const auto& [path, text] : b) {
        if (!a.count(path)) lines += path + ": only in the second (" + text + ")\n";
    }
    return lines;
}

// Each generation costs seconds of processor time whatever the scale (most of the demo is fixed
// content), so the two properties are two tests of at most two generations each: on a loaded
// machine neither comes near its time limit. The demo with the default seed is made once for
// both, through the generator's cache. The universal executables, which the cache copies, are
// the costly part to make (a compiler and a linker per file and architecture); that they come out
// the same every time is the next test's, on a small batch.
testing::DemoMacOptions seededDemoOptions() {
    testing::DemoMacOptions options;
    options.scale = 0.02;
    options.now = 1'790'000'000.0;
    options.user = "anna";
    return options;
}

TEST(DemoMacGeneratorTests, SameSeedAndTimeGiveTheSameDisk) {
    testing::TempDir dir("corvane-demo");
    const testing::DemoMacOptions options = seededDemoOptions();
    ASSERT_EQ(testing::makeDemoMac(dir / "first", options).status, 0);
    ASSERT_EQ(testing::makeDemoMac(dir / "second", options).status, 0);
    const auto first = fingerprint(dir / "first");
    EXPECT_EQ(listingDifferences(first, fingerprint(dir / "second")), "");
    EXPECT_TRUE(first.count("Users/anna/Library/Caches/com.apple.Safari/Cache.db"));
}

// What the generator's cache keeps in place of making them again: the universal executables
// that make-macho links. An arm64 + x86_64 executable and an arm64 + arm64e helper (signed again
// after its subtype is set) are each made twice from the same plan, into two files that must
// hold the same bytes; the padding differs by seed only. A linker's build identifier over a hash
// of the machine's threads, a signature over a time or a random padding would each make the
// cache hand out other bytes than a fresh demo. (The compiler, the costly part, runs once per
// architecture and kind; the demo's library, made by the same tools, is left out for that.)
TEST(DemoMacGeneratorTests, TheUniversalExecutablesComeOutTheSameFromTheSamePlan) {
    testing::TempDir dir("corvane-macho");
    const std::string makeMacho = std::string(CORVANE_SOURCE_DIR) + "/scripts/demo_mac/make-macho";
    const std::string python = testing::pythonInterpreter();
    const auto run = [&](std::vector<std::string> arguments) {
        if (!python.starts_with('/')) return testing::runProgram(makeMacho, arguments);
        arguments.insert(arguments.begin(), makeMacho);
        return testing::runProgram(python, arguments);
    };
    const testing::ProgramRun check = run({"--check"});
    if (check.status == 3) GTEST_SKIP() << "no LLVM tools (clang, ld64.lld, llvm-lipo): " << check.error;
    ASSERT_EQ(check.status, 0) << check.error;

    const nlohmann::json kinds[] = {
        {{"archs", "arm64,x86_64"}, {"pad", 3000}, {"seed", "2024:/Applications/A.app/Contents/MacOS/A"}},
        {{"archs", "arm64,arm64e"}, {"pad", 1000}, {"seed", "2024:/h"}},
    };
    nlohmann::json batch = nlohmann::json::array();
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        for (const char* copy : {"first", "second"}) {
            nlohmann::json entry = kinds[i];
            entry["output"] = dir / (std::string(copy) + "/" + std::to_string(i));
            batch.push_back(entry);
        }
    }
    nlohmann::json otherSeed = kinds[0];
    otherSeed["seed"] = "7:/Applications/A.app/Contents/MacOS/A";
    otherSeed["output"] = dir / "seven";
    batch.push_back(otherSeed);
    dir.writeFile("batch.json", batch.dump());
    const testing::ProgramRun made = run({"--batch", dir / "batch.json"});
    ASSERT_EQ(made.status, 0) << made.error;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(kinds[i].dump());
        const std::string first = testing::readFile(dir / ("first/" + std::to_string(i)));
        ASSERT_FALSE(first.empty());
        EXPECT_TRUE(first == testing::readFile(dir / ("second/" + std::to_string(i)))) << "other bytes from the same plan";
    }
    EXPECT_FALSE(testing::readFile(dir / "first/0") == testing::readFile(dir / "seven")) << "the seed is in the padding";
}

TEST(DemoMacGeneratorTests, AnotherSeedGivesAnotherDisk) {
    testing::TempDir dir("corvane-demo");
    testing::DemoMacOptions options = seededDemoOptions();
    ASSERT_EQ(testing::makeDemoMac(dir / "default", options).status, 0);
    options.seed = 7;
    ASSERT_EQ(testing::makeDemoMac(dir / "seven", options).status, 0);
    EXPECT_NE(fingerprint(dir / "default"), fingerprint(dir / "seven"));
}

// The generator never deletes what it did not make, and replaces its own demo only on request.
TEST(DemoMacGeneratorTests, ReplacesOnlyItsOwnDemoAndOnlyWhenAsked) {
    testing::TempDir dir("corvane-demo");
    testing::DemoMacOptions options;
    options.scale = 0.02;
    options.force = true;
    dir.writeFile("precious/notes.txt", "keep me");
    const testing::ProgramRun refused = testing::makeDemoMac(dir / "precious", options);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.error.find("holds no demo Mac"), std::string::npos) << refused.error;
    EXPECT_EQ(testing::readFile(dir / "precious/notes.txt"), "keep me");

    dir.writeFile("plain-file", "x");
    EXPECT_NE(testing::makeDemoMac(dir / "plain-file", options).status, 0);
    EXPECT_EQ(testing::readFile(dir / "plain-file"), "x");

    // An empty folder is filled; a second run needs --force.
    dir.makeDirectory("empty");
    options.force = false;
    ASSERT_EQ(testing::makeDemoMac(dir / "empty", options).status, 0);
    dir.writeFile("empty/Users/added-later.txt", "y");
    EXPECT_NE(testing::makeDemoMac(dir / "empty", options).status, 0);
    EXPECT_TRUE(fs::exists(dir / "empty/Users/added-later.txt"));
    options.force = true;
    ASSERT_EQ(testing::makeDemoMac(dir / "empty", options).status, 0);
    EXPECT_FALSE(fs::exists(dir / "empty/Users/added-later.txt"));
    EXPECT_TRUE(fs::exists(dir / "empty/.corvane-demo-mac.json"));

    // --update keeps a current demo as it is and remakes one made with other settings.
    options.force = false;
    options.update = true;
    dir.writeFile("empty/Users/kept.txt", "z");
    ASSERT_EQ(testing::makeDemoMac(dir / "empty", options).status, 0);
    EXPECT_TRUE(fs::exists(dir / "empty/Users/kept.txt"));
    options.seed = 99;
    ASSERT_EQ(testing::makeDemoMac(dir / "empty", options).status, 0);
    EXPECT_FALSE(fs::exists(dir / "empty/Users/kept.txt"));
    EXPECT_NE(testing::makeDemoMac(dir / "precious", options).status, 0);
    EXPECT_EQ(testing::readFile(dir / "precious/notes.txt"), "keep me");
    // No staging folders are left beside it.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
        EXPECT_EQ(entry.path().filename().string().find(".old-"), std::string::npos) << entry.path();
    }
}

}  // namespace demoMacTests
}  // namespace
}  // namespace corvane
