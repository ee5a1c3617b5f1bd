// The walk that answers personal discovery's `find` runs in this process, against the host's
// /usr/bin/find itself: the same bytes on standard output, in the same order, and the same exit
// status, for every expression the searches use and every kind of start point.

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Files/LargeFileScanPolicy.h"
#include "Corvane/Files/LocalFileStatus.h"
#include "Corvane/Files/PersonalContentScanPolicy.h"
#include "Corvane/Files/PersonalFileReviewPolicy.h"
#include "Corvane/Files/PersonalFindExpression.h"
#include "Files/PersonalFindEquivalence.h"
#include "Support/ForkedRun.h"
#include "Support/DropPrivileges.h"

namespace corvane {
namespace {

namespace P = PersonalScanPlanner;
using testing::findRunDifference;

// The expressions the searches run after a start path, for a home folder `home`.
std::vector<std::vector<std::string>> searchExpressions(const std::string& home) {
    using PersonalSeedSearch::seedArguments;
    const auto contentSubtrees = PersonalContentScanPolicy::excludedSubtrees(home);
    return {
        {"-mindepth", "1", "-maxdepth", "1", "-print0"},
        seedArguments(LargeFileScanPolicy::excludedSubtrees(home), LargeFileScanPolicy::findArguments(home, 52428800)),
        seedArguments(contentSubtrees, PersonalContentScanPolicy::findArguments(102400, {})),
        seedArguments(contentSubtrees,
                      PersonalContentScanPolicy::findArguments(102400, SimilarImageScanPolicy::excludedImageExtensions())),
        seedArguments(contentSubtrees, PersonalContentScanPolicy::findArguments(0, {})),
    };
}

// Every difference between the walk and find over `starts` and `expressions`.
std::string differences(const std::vector<std::string>& starts,
                        const std::vector<std::vector<std::string>>& expressions) {
    std::string found;
    for (const auto& expression : expressions) {
        for (const auto& start : starts) {
            std::vector<std::string> arguments = {start};
            arguments.insert(arguments.end(), expression.begin(), expression.end());
            found += findRunDifference(arguments);
        }
    }
    return found;
}

// Start points of every kind: the home, its folders, files, links, a FIFO, a missing path.
TEST(PersonalFindWalk, AnswersEverySearchAsFindDoesOnARandomTree) {
    testing::TempDir dir;
    testing::RandomFindTree tree(dir / "home", 1);
    tree.build(400);
    EXPECT_EQ(differences(tree.startPoints(1), searchExpressions(tree.root())), "");
}

// find visits a batch of more than 10,000 entries in inode order (not on tmpfs); up to 10,000 in
// the folder's own order.
TEST(PersonalFindWalk, VisitsLargeFoldersInFindsOrder) {
    testing::TempDir dir;
    std::vector<std::string> bases = {dir.path()};
    char shm[] = "/dev/shm/corvane-find-order-XXXXXX";
    if (::mkdtemp(shm) != nullptr) bases.push_back(shm);
    for (const auto& base : bases) {
        for (const auto& [name, count] : {std::pair{"small", 10000}, std::pair{"large", 10001}}) {
            const std::string folder = base + "/" + name;
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            for (int i = 0; i < count; ++i) {
                const std::string file = "f" + std::to_string((i * 7919) % 100003);
                ::close(::openat(fd, file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            }
            ::close(fd);
            EXPECT_EQ(differences({folder}, {{"-mindepth", "1", "-maxdepth", "1", "-print0"}, {"-type", "f", "-print0"}}),
                      "")
                << folder;
        }
    }
    if (bases.size() > 1) std::filesystem::remove_all(bases.back());
}

// What an ordinary user cannot read: a folder without any access, one that may be listed but
// not searched (its entries' status cannot be read, its folders not entered), one that may be
// searched but not listed. find reports each and ends with status 1; so does the walk.
TEST(PersonalFindWalk, ReportsWhatCannotBeReadAsFindDoes) {
    if (!testing::canDropPrivileges()) GTEST_SKIP() << "needs to switch to another user";
    testing::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const char* file : {"home/Open/big.bin", "home/Closed/secret.bin", "home/Listable/file.pdf",
                             "home/Listable/.hidden/inner.pdf", "home/Listable/sub/inner.pdf",
                             "home/Searchable/known.pdf", "home/Searchable/Deep/inner.pdf"}) {
        dir.writeFile(file, std::string(200000, 'x'));
    }
    ASSERT_EQ(::chmod((dir / "home/Closed").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((dir / "home/Listable").c_str(), 0744), 0);
    ASSERT_EQ(::chmod((dir / "home/Searchable").c_str(), 0711), 0);
    const std::string home = dir / "home";
    const std::vector<std::string> starts = {home, home + "/Closed", home + "/Closed/secret.bin", home + "/Listable",
                                             home + "/Listable/file.pdf", home + "/Searchable",
                                             home + "/Searchable/known.pdf", home + "/Searchable/Deep"};
    const auto run = testing::runForked(
        [&](int out) { testing::writeString(out, differences(starts, searchExpressions(home))); },
        testing::ForkedIdentity{testing::kNobodyID, testing::kNobodyID});
    ASSERT_TRUE(run.exited && run.exitStatus == 0) << run.output;
    EXPECT_EQ(run.output, "");
    // And the reports do end the runs with 1.
    const auto listed = testing::runForked(
        [&](int out) {
            testing::writeString(out, std::to_string(testing::walkedFindRun({home, "-type", "f", "-print0"}).status));
        },
        testing::ForkedIdentity{testing::kNobodyID, testing::kNobodyID});
    EXPECT_EQ(listed.output, "1");
}

TEST(PersonalFindWalk, AnswersOnlyTheHostsFindAndTheExpressionsItKnows) {
    OwnedScanProcess::Configuration configuration;
    configuration.executable = "/usr/bin/find";
    configuration.arguments = {"/h", "-type", "f", "-print0"};
    EXPECT_TRUE(PersonalFindWalk::answers(configuration));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/h", "-type", "f"},  // no action: find would add -print
          {"/h", "-newer", "/x", "-print0"},
          {"/h", "-size", "+1k", "-print0"},
          {"/h", "(", "-name", "x", "-print0"},
          {"relative", "-print0"},
          {}}) {
        configuration.arguments = arguments;
        EXPECT_FALSE(PersonalFindWalk::answers(configuration)) << (arguments.empty() ? "" : arguments.back());
    }
    configuration.arguments = {"/h", "-print0"};
    configuration.executable = "/tmp/fake/find";
    EXPECT_FALSE(PersonalFindWalk::answers(configuration));
}

// The patterns match as fnmatch does, in the locale find runs in: letters that fold to ASCII
// (U+0130, the Kelvin sign), names that are not UTF-8, quoted pattern characters.
TEST(PersonalFindWalk, PatternsMatchAsFnmatch) {
    struct Case {
        std::string pattern;
        bool foldCase;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"*license*", true, "MY-LICENSE.txt"},    {"*license*", true, "L\xC4\xB0" "CENSE"},
        {"*k*", true, "\xE2\x84\xAA"},             {"*.json", true, "a\xFF.JSON"},
        {"*.json", false, "a.JSON"},               {"\\[x\\]\\*\\?", false, "[x]*?"},
        {"\\[x\\]\\*\\?", false, "[x]ab"},         {"*.*", false, "noext"},
        {".*", false, ".hidden"},                  {".*", false, "visible"},
        {"*a*b*c*", true, "xAyBzC"},               {"*a*b*c*", true, "cba"},
        {"/h/Library", false, "/h/Library"},       {"/h/Library", false, "/h/Library/x"},
        {"/h/Caf\xC3\xA9", false, "/h/Caf\xC3\xA9"}, {"a?c", false, "abc"},
        {"[a-c]x", false, "bx"},                   {"*\\", false, "a\\"},
    };
    for (const auto& c : cases) {
        const bool expected = ::fnmatch(c.pattern.c_str(), c.text.c_str(), c.foldCase ? FNM_CASEFOLD : 0) == 0;
        EXPECT_EQ(PersonalFindPattern(c.pattern, c.foldCase).matches(c.text), expected) << c.pattern << " " << c.text;
    }
}

// The runner's limits hold: the output cap, the time-out and a stop, each checked as the walk
// goes (a clock that advances one second per reading), and a stop before the start starts nothing.
TEST(PersonalFindWalk, KeepsTheRunsLimits) {
    testing::TempDir dir;
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 3; ++file)
            dir.writeFile("tree/d" + std::to_string(folder) + "/f" + std::to_string(file), "x");
    }
    const std::string tree = dir / "tree";
    const std::string whole = testing::hostFindRun({tree, "-type", "f", "-print0"}).output;
    OwnedScanProcess::Configuration configuration = PersonalDiscoveryProcess::scanConfiguration(tree, {"-type", "f", "-print0"}, 5);
    ASSERT_TRUE(PersonalFindWalk::answers(configuration));

    configuration.maximumOutputBytes = 30;
    auto capped = PersonalFindWalk::run(configuration);
    EXPECT_TRUE(capped.outputLimitExceeded);
    EXPECT_EQ(capped.output, whole.substr(0, 30));
    EXPECT_NE(PersonalDiscoveryProcess::parse(capped, tree).completion, P::Completion::complete());
    configuration.maximumOutputBytes = PersonalDiscoveryProcess::kMaximumOutputBytes;

    double clock = 0;
    const auto ticking = [&clock] { return clock += 1; };
    const auto timedOut = PersonalFindWalk::run(configuration, {}, PersonalFindWalk::StopScope::whileRunning, ticking);
    EXPECT_TRUE(timedOut.timedOut);
    EXPECT_LT(timedOut.output.size(), whole.size());
    EXPECT_EQ(whole.compare(0, timedOut.output.size(), timedOut.output), 0);
    EXPECT_EQ(PersonalDiscoveryProcess::parse(timedOut, tree).completion, P::Completion::timedOut());

    std::stop_source stop;
    int readings = 0;
    const auto stopping = [&] {
        if (++readings == 3) stop.request_stop();
        return 0.0;
    };
    const auto stopped = PersonalFindWalk::run(configuration, stop.get_token(), PersonalFindWalk::StopScope::whileRunning, stopping);
    EXPECT_EQ(PersonalDiscoveryProcess::parse(stopped, tree).completion, P::Completion::cancelled());
    EXPECT_LT(stopped.output.size(), whole.size());

    // A listing counts only a stop requested before it starts.
    readings = 0;
    std::stop_source later;
    const auto listing = PersonalFindWalk::run(PersonalDiscoveryProcess::listingConfiguration(tree, 5), later.get_token(),
                                               PersonalFindWalk::StopScope::beforeStart, [&] {
                                                   later.request_stop();
                                                   return 0.0;
                                               });
    EXPECT_EQ(PersonalDiscoveryProcess::parse(listing, tree).completion, P::Completion::complete());
    const auto before = PersonalFindWalk::run(configuration, later.get_token());
    EXPECT_FALSE(before.launched);
    EXPECT_TRUE(before.cancelled);
    EXPECT_EQ(PersonalDiscoveryProcess::parse(before, tree).completion, P::Completion::cancelled());
}

// A seed's walk hands on the status it read of each printed path, as LocalFileStatus reads it,
// in the order of the paths kept: also past a record dropped for a name that is not UTF-8. A run
// that asks for sizes has read every printed file; one that does not has read only folders.
TEST(PersonalFindWalk, HandsOnTheStatusOfEachPrintedPathInOrder) {
    testing::TempDir dir;
    testing::RandomFindTree tree(dir / "home", 5);
    tree.build(300);
    const std::string home = tree.root();
    // Files of distinct sizes beside a name that is not UTF-8, so a shifted status shows.
    for (int file = 0; file < 12; ++file)
        dir.writeFile("home/odd/f" + std::to_string(file), std::string(200000 + static_cast<std::size_t>(file), 'x'));
    dir.writeFile("home/odd/\xff\xfe name", std::string(200100, 'y'));

    struct Case {
        std::vector<std::string> arguments;
        bool sizesAsked;
    };
    const auto contentSubtrees = PersonalContentScanPolicy::excludedSubtrees(home);
    const std::vector<Case> cases = {
        {PersonalSeedSearch::seedArguments(contentSubtrees, PersonalContentScanPolicy::findArguments(102400, {})), true},
        {PersonalSeedSearch::seedArguments(contentSubtrees, PersonalContentScanPolicy::findArguments(1, {})), true},
        {{"-type", "f", "-size", "+0c", "-print0"}, true},
        {{"-print0"}, false},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.arguments.back() + " after " + std::to_string(one.arguments.size()) + " arguments");
        const auto read = PersonalDiscoveryProcess::scan(home, one.arguments, 30);
        ASSERT_EQ(read.statuses.size(), read.urls.size());
        ASSERT_FALSE(read.urls.empty());
        int files = 0;
        for (std::size_t i = 0; i < read.urls.size(); ++i) {
            const auto& url = read.urls[i];
            auto expected = LocalFileStatus::read(url);
            ASSERT_TRUE(expected) << url;
            if (expected->isRegularFile) ++files;
            const bool walkedOne = read.statuses[i].has_value();
            EXPECT_EQ(walkedOne, expected->isDirectory || (one.sizesAsked && expected->isRegularFile)) << url;
            if (!walkedOne) continue;
            auto walked = *read.statuses[i];
            walked.accessedAt.reset();  // a folder's listing may touch it
            expected->accessedAt.reset();
            EXPECT_EQ(walked, *expected) << url;
        }
        EXPECT_GT(files, 0);
    }
}

// A tree with folders large enough to be walked in pieces by helpers: one of 150 small random
// trees side by side, one of 2,500 files of sizes around the thresholds. The pieces' output is
// appended in find's order, within the output cap wherever it falls, with each printed path's
// status beside it.
TEST(PersonalFindWalk, WalksLargeFoldersInPiecesAsFindDoes) {
    testing::TempDir dir;
    const std::string home = dir / "home";
    for (const std::string& folder : {home, home + "/wide", home + "/flat"}) ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (int tree = 0; tree < 150; ++tree) {
        testing::RandomFindTree small(home + "/wide/t" + std::to_string(tree), static_cast<std::uint64_t>(tree) + 10);
        small.build(12);
    }
    static constexpr std::int64_t kSizes[] = {0, 102399, 102400, 102401, 5000};
    for (int file = 0; file < 2500; ++file) {
        const std::string name = home + "/flat/" + (file % 7 == 0 ? "notes" : "f") + std::to_string(file) +
                                 (file % 5 == 0 ? ".json" : ".bin");
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSizes[file % std::size(kSizes)]), 0);
        ::close(fd);
    }
    EXPECT_EQ(differences({home, home + "/flat", home + "/wide"}, searchExpressions(home)), "");

    const auto arguments =
        PersonalSeedSearch::seedArguments(PersonalContentScanPolicy::excludedSubtrees(home),
                                          PersonalContentScanPolicy::findArguments(1, {}));
    OwnedScanProcess::Configuration configuration = PersonalDiscoveryProcess::scanConfiguration(home, arguments, 30);
    std::vector<std::optional<LocalFileStatus::Status>> wholeStatuses;
    const auto whole = PersonalFindWalk::run(configuration, {}, PersonalFindWalk::StopScope::whileRunning, {}, &wholeStatuses);
    ASSERT_EQ(whole.output, testing::hostFindRun([&] {
                                std::vector<std::string> all = {home};
                                all.insert(all.end(), arguments.begin(), arguments.end());
                                return all;
                            }()).output);
    const auto records = static_cast<std::size_t>(std::count(whole.output.begin(), whole.output.end(), '\0'));
    ASSERT_EQ(wholeStatuses.size(), records);
    std::size_t start = 0;
    for (const auto& status : wholeStatuses) {
        const std::size_t end = whole.output.find('\0', start);
        const std::string path = whole.output.substr(start, end - start);
        start = end + 1;
        auto expected = LocalFileStatus::read(path);
        ASSERT_TRUE(status && expected) << path;
        EXPECT_EQ(status->inode, expected->inode) << path;
        EXPECT_EQ(status->size, expected->size) << path;
    }

    // Caps inside records and at a record's end.
    const auto recordEndAfter = [&](std::size_t at) { return whole.output.find('\0', at) + 1; };
    for (const std::size_t cap : {recordEndAfter(0), whole.output.size() / 3, recordEndAfter(whole.output.size() / 3),
                                  whole.output.size() / 2, recordEndAfter(2 * whole.output.size() / 3),
                                  whole.output.size() - 1}) {
        SCOPED_TRACE("cap " + std::to_string(cap));
        configuration.maximumOutputBytes = static_cast<std::int64_t>(cap);
        std::vector<std::optional<LocalFileStatus::Status>> statuses;
        const auto capped = PersonalFindWalk::run(configuration, {}, PersonalFindWalk::StopScope::whileRunning, {}, &statuses);
        EXPECT_TRUE(capped.outputLimitExceeded);
        EXPECT_EQ(capped.output, whole.output.substr(0, cap));
        // Every record begun within the cap has its status, as find's output has its bytes.
        const auto begun = static_cast<std::size_t>(std::count(whole.output.begin(), whole.output.begin() + static_cast<std::ptrdiff_t>(cap), '\0')) + 1;
        ASSERT_EQ(statuses.size(), std::min(begun, records));
        for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], wholeStatuses[i]) << i;
    }
}

// The seed search gives the same plan, seed runs and coverage on both roads.
TEST(PersonalFindWalk, SeedSearchesFindWhatFindProcessesFound) {
    testing::TempDir dir;
    testing::RandomFindTree tree(dir / "home", 3);
    tree.build(600);
    const std::string home = tree.root();
    PersonalSeedSearch::Request large;
    large.root = home;
    large.excludedSubtrees = LargeFileScanPolicy::excludedSubtrees(home);
    large.argumentsAfterRoot = LargeFileScanPolicy::findArguments(home, 52428800);
    PersonalSeedSearch::Request content;
    content.root = home;
    content.excludedSubtrees = PersonalContentScanPolicy::excludedSubtrees(home);
    content.argumentsAfterRoot = PersonalContentScanPolicy::findArguments(1, {});
    for (const auto* request : {&large, &content}) {
        const auto processes = testing::recordSeedSearch(*request, true);
        const auto walked = testing::recordSeedSearch(*request, false);
        EXPECT_FALSE(processes.seeds.empty());
        EXPECT_EQ(walked.listings, processes.listings);
        EXPECT_EQ(walked.seeds, processes.seeds);
        EXPECT_EQ(walked.coverage, processes.coverage);
        EXPECT_EQ(walked.urls, processes.urls);
    }
}

}  // namespace
}  // namespace corvane
