/*
 * Tests the personal scan planner, which walks a home folder through injected listing and metadata
 * callbacks and turns it into a plan of seeds, omissions, deferrals and failures, then checks a
 * plan's coverage against the completions of its seed runs. FakeTree stands in for the disk: its
 * listing callback records every folder asked for and the timeout passed, so tests can assert
 * which folders were listed and in what order. Failures and deferrals are compared as "url reason"
 * strings built with describe, so a mismatch prints readably.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Corvane/Files/PersonalScanPlanner.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane {
namespace {

namespace P = PersonalScanPlanner;

// A folder tree in memory: entries by path, listings by folder. A folder without a listing of
// its own lists its children among the entries.
struct FakeTree {
    std::map<std::string, P::Entry> entries;
    std::map<std::string, P::DirectoryListing> listings;
    std::vector<std::string> listed;  // in listing order
    // Parallel to listed: the timeout passed with each listing call, used to check the default of
    // 5 s and the 0.1 s floor.
    std::vector<double> timeouts;

    // The flag order follows the cases below: the third flag alone yields symbolicLink, the fourth
    // marks a cloudOnly entry, and none set yields unsupportedEntry.
    static P::Entry directory() { return {true, false, false, false}; }
    static P::Entry file() { return {false, true, false, false}; }

    FakeTree& dir(const std::string& path) {
        entries[path] = directory();
        return *this;
    }
    FakeTree& add(const std::string& path, P::Entry entry = file()) {
        entries[path] = entry;
        return *this;
    }

    // Runs the planner with both callbacks bound to this tree; listed and timeouts accumulate
    // across calls, so use one tree per plan.
    P::Plan plan(const std::string& root, const std::vector<std::string>& excluded = {},
                 const P::Configuration& configuration = {}) {
        return P::makePlan(
            root, excluded, configuration,
            [this](const std::string& directory, double timeout) {
                listed.push_back(directory);
                timeouts.push_back(timeout);
                const auto own = listings.find(directory);
                // An explicit listing wins, which lets a test list names with no entry,
                // duplicates, or an incomplete completion.
                if (own != listings.end()) return own->second;
                P::DirectoryListing listing;
                // The root "/" already ends in a slash, so its prefix stays "/" instead of "//".
                const std::string prefix = directory == "/" ? "/" : directory + "/";
                for (const auto& [path, entry] : entries) {
                    // Keeps only direct children: for "/h", "/h/notes.txt" yields "notes.txt"
                    // while "/h/Projects/web" is skipped, since a '/' follows the prefix; the map
                    // keeps names in byte order.
                    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                        path.find('/', prefix.size()) == std::string::npos) {
                        listing.names.push_back(path.substr(prefix.size()));
                    }
                }
                return listing;
            },
            [this](const std::string& path) -> std::optional<P::Entry> {
                const auto found = entries.find(path);
                // A path with no entry reads as unreadable metadata, which the planner reports as
                // metadataUnavailable.
                if (found == entries.end()) return std::nullopt;
                return found->second;
            });
    }
};

// Joins each url with its described reason, so expected failures can be written as plain strings.
std::vector<std::string> plannerFailureTexts(const std::vector<P::Failure>& failures) {
    std::vector<std::string> texts;
    for (const auto& failure : failures) texts.push_back(failure.url + " " + P::describe(failure.reason));
    return texts;
}

std::vector<std::string> plannerDeferralTexts(const std::vector<P::Deferral>& deferrals) {
    std::vector<std::string> texts;
    for (const auto& deferral : deferrals) texts.push_back(deferral.url + " " + P::describe(deferral.reason));
    return texts;
}

TEST(PersonalScanPlanner, RefusedRootsGiveOnlyTheirFailure) {
    struct Case {
        std::string root;
        std::optional<P::Entry> entry;
        std::string failure;
    };
    const P::Entry link{false, false, true, false};
    const P::Entry dataless{true, false, false, true};
    const std::vector<Case> cases = {
        {"relative/home", FakeTree::directory(), "relative/home unsafeRoot"},
        {"/h/link", link, "/h/link unsafeRoot"},
        {"/h/file.txt", FakeTree::file(), "/h/file.txt unsafeRoot"},
        {"/h/cloud", dataless, "/h/cloud unsafeRoot"},
        {"/h/gone", std::nullopt, "/h/gone metadataUnavailable"},
        {"/h/./x/../gone/", std::nullopt, "/h/gone metadataUnavailable"},
    };
    for (const auto& c : cases) {
        FakeTree tree;
        // The entry sits under the standardized path because that is the path whose metadata is
        // looked up; "/h/./x/../gone/" reports "/h/gone".
        if (c.entry) tree.add(PathUtilities::standardizedPath(c.root), *c.entry);
        const P::Plan plan = tree.plan(c.root);
        EXPECT_EQ(plannerFailureTexts(plan.failures), std::vector<std::string>{c.failure}) << c.root;
        EXPECT_TRUE(plan.seeds.empty() && plan.omitted.empty() && plan.deferred.empty()) << c.root;
        // A refused root is never listed, so nothing below it is touched.
        EXPECT_TRUE(tree.listed.empty()) << c.root;
    }
}

TEST(PersonalScanPlanner, AnEmptyHomeHasNothingToSearch) {
    FakeTree tree;
    tree.dir("/h");
    // The root is still listed once, but an empty listing leaves every part of the plan empty.
    EXPECT_EQ(tree.plan("/h"), P::Plan{});
    EXPECT_EQ(tree.listed, std::vector<std::string>{"/h"});
}

TEST(PersonalScanPlanner, EntriesBecomeSeedsOmissionsOrListedFolders) {
    FakeTree tree;
    tree.dir("/h")
        .add("/h/notes.txt")
        .dir("/h/Library")
        .dir("/h/Projects")
        .dir("/h/Projects/web")
        .dir("/h/Projects/web/node_modules")
        .add("/h/Projects/web/node_modules/x.js")
        .dir("/h/Projects/Build")
        .add("/h/Projects/Build/out.o")
        .dir("/h/Pictures")
        .dir("/h/Pictures/Family.PhotosLibrary")
        .add("/h/link", {false, false, true, false})
        .add("/h/cloud.pdf", {false, true, false, true})
        .add("/h/fifo", {false, false, false, false})
        .add("/h/.zshrc");
    // "vanished" has no entry, so it becomes a seed and also a metadataUnavailable deferral.
    tree.listings["/h/Pictures"] = {{"Family.PhotosLibrary", "vanished"}, P::Completion::complete()};

    // Excluded "/h/Library" is omitted as excludedByPolicy and never listed; seeds and omissions
    // come out sorted by path, so ".zshrc" precedes "Library".
    const P::Plan plan = tree.plan("/h", {"/h/Library"});
    EXPECT_EQ(plan.seeds,
              (std::vector<std::string>{"/h/Pictures/Family.PhotosLibrary", "/h/Pictures/vanished",
                                        "/h/Projects/Build/out.o", "/h/Projects/web/node_modules", "/h/notes.txt"}));
    const std::vector<P::Omission> omitted = {
        {"/h/.zshrc", P::OmissionReason::hidden},       {"/h/Library", P::OmissionReason::excludedByPolicy},
        {"/h/cloud.pdf", P::OmissionReason::cloudOnly}, {"/h/fifo", P::OmissionReason::unsupportedEntry},
        {"/h/link", P::OmissionReason::symbolicLink},
    };
    EXPECT_EQ(plan.omitted, omitted);
    // Only a path whose metadata cannot be read leaves a deferral here.
    EXPECT_EQ(plannerDeferralTexts(plan.deferred),
              std::vector<std::string>{"/h/Pictures/vanished metadataUnavailable"});
    // Names are compared exactly: "Build" is listed like any folder; node_modules and the photo
    // library are seeds without a listing.
    EXPECT_EQ(tree.listed,
              (std::vector<std::string>{"/h", "/h/Pictures", "/h/Projects", "/h/Projects/Build", "/h/Projects/web"}));
    EXPECT_TRUE(plan.failures.empty());
}

TEST(PersonalScanPlanner, ListingNamesAreSortedWithoutDuplicatesAndHiddenOnesOmitted) {
    FakeTree tree;
    tree.dir("/h").dir("/h/a").dir("/h/b");
    // The duplicate "a" is listed only once, and ".cache" is omitted as hidden without its
    // metadata mattering.
    tree.listings["/h"] = {{"b", "a", ".cache", "a"}, P::Completion::complete()};
    const P::Plan plan = tree.plan("/h");
    EXPECT_EQ(plan.omitted, (std::vector<P::Omission>{{"/h/.cache", P::OmissionReason::hidden}}));
    EXPECT_EQ(tree.listed, (std::vector<std::string>{"/h", "/h/a", "/h/b"}));
    EXPECT_EQ(tree.timeouts, (std::vector<double>{5.0, 5.0, 5.0}));
}

TEST(PersonalScanPlanner, LimitsTurnFoldersIntoDeferredSeeds) {
    struct Case {
        std::string name;
        FakeTree tree;
        P::Configuration configuration;
        std::vector<std::string> seeds;
        std::vector<std::string> deferred;
        std::size_t listings;
    };
    std::vector<Case> cases;
    {
        // 300 visible entries do not fit the budget of 256: the root is the only seed.
        FakeTree tree;
        tree.dir("/h");
        for (int i = 0; i < 300; ++i) tree.dir("/h/d" + std::to_string(1000 + i));
        tree.add("/h/.hidden");
        // One listing only: the root's children exceed the budget, so the root itself becomes the
        // seed and nothing deeper is listed.
        cases.push_back({"seed budget", tree, {}, {"/h"}, {"/h seedLimit"}, 1});
    }
    {
        FakeTree tree;
        tree.dir("/h").dir("/h/1").dir("/h/1/2").dir("/h/1/2/3").dir("/h/1/2/3/4").dir("/h/1/2/3/4/5");
        // Four listings (/h, /h/1, /h/1/2, /h/1/2/3); the folder four levels down becomes a seed
        // instead of being listed.
        cases.push_back({"depth", tree, {}, {"/h/1/2/3/4"}, {"/h/1/2/3/4 depthLimit"}, 4});
    }
    {
        // 70 empty folders: 64 listings (the root's included), the 64th folder and later are
        // not listed.
        FakeTree tree;
        tree.dir("/h");
        for (int i = 0; i < 70; ++i) tree.dir("/h/f" + std::to_string(100 + i));
        std::vector<std::string> seeds;
        std::vector<std::string> deferred;
        for (int i = 63; i < 70; ++i) {
            seeds.push_back("/h/f" + std::to_string(100 + i));
            deferred.push_back(seeds.back() + " listingLimit");
        }
        cases.push_back({"listing limit", tree, {}, seeds, deferred, 64});
    }
    {
        FakeTree tree;
        tree.dir("/h").dir("/h/slow").dir("/h/fine").add("/h/fine/a.mov").dir("/h/odd");
        // A timed-out listing makes its folder a deferred seed, and its partial names ("x") are
        // dropped.
        tree.listings["/h/slow"] = {{"x"}, P::Completion::timedOut()};
        // A name containing '/' invalidates the whole listing even though it reports complete:
        // "/h/odd" becomes a seed deferred as invalidOutput.
        tree.listings["/h/odd"] = {{"ok", "a/b"}, P::Completion::complete()};
        cases.push_back({"incomplete listings",
                         tree,
                         {},
                         {"/h/fine/a.mov", "/h/odd", "/h/slow"},
                         {"/h/odd listingIncomplete(invalidOutput)", "/h/slow listingIncomplete(timedOut)"},
                         4});
    }
    {
        // A budget below 1 counts as 1, and a listing time-out is raised to 0.1 s.
        FakeTree tree;
        tree.dir("/h").add("/h/a").add("/h/b");
        P::Configuration configuration;
        configuration.maximumSeeds = 0;
        // Two files exceed a budget clamped to 1, so the root becomes the single seed; every
        // timeout passed must still be at least 0.1.
        configuration.listingTimeout = 0.001;
        cases.push_back({"tiny budget", tree, configuration, {"/h"}, {"/h seedLimit"}, 1});
    }
    // Taken by reference because plan records listings into the case's own tree.
    for (auto& c : cases) {
        const P::Plan plan = c.tree.plan("/h", {}, c.configuration);
        EXPECT_EQ(plan.seeds, c.seeds) << c.name;
        EXPECT_EQ(plannerDeferralTexts(plan.deferred), c.deferred) << c.name;
        EXPECT_EQ(c.tree.listed.size(), c.listings) << c.name;
        for (const double timeout : c.tree.timeouts) EXPECT_GE(timeout, 0.1) << c.name;
    }
}

TEST(PersonalScanPlanner, ARootInsideAnExcludedSubtreeIsOneOmission) {
    FakeTree tree;
    tree.dir("/h/Library/Caches");
    // Both paths carry trailing slashes; they are standardized before the containment check, and
    // the root itself is the single omission.
    const P::Plan plan = tree.plan("/h/Library/Caches/", {"/h/Library/"});
    EXPECT_EQ(plan.omitted, (std::vector<P::Omission>{{"/h/Library/Caches", P::OmissionReason::excludedByPolicy}}));
    EXPECT_TRUE(plan.seeds.empty());
    EXPECT_TRUE(tree.listed.empty());
}

TEST(PersonalScanPlanner, CoverageNamesEverySeedThatWasNotSearchedCompletely) {
    P::Plan plan;
    plan.seeds = {"/h/a", "/h/b", "/h/c", "/h/d"};
    plan.deferred = {{"/h/d", P::DeferralReason::depthLimit()}};
    // Trailing slashes are ignored when matching completions to seeds; a seed with several
    // completions fails if any one of them is incomplete.
    const P::Coverage coverage = plan.coverage({
        {"/h/a/", P::Completion::complete()},
        {"/h/b", P::Completion::complete()},
        {"/h/b", P::Completion::timedOut()},
        {"/h/d", P::Completion::commandFailed(1)},
        {"/h/d", P::Completion::cancelled()},
    });
    EXPECT_EQ(coverage.seeds, plan.seeds);
    EXPECT_EQ(coverage.deferred, plan.deferred);
    // One failure per seed: /h/d's cancelled run adds nothing beyond commandFailed(1), /h/c has no
    // completion and is notScanned, and the depthLimit deferral is carried over without becoming a
    // failure.
    EXPECT_EQ(plannerFailureTexts(coverage.failures),
              (std::vector<std::string>{"/h/b workerIncomplete(timedOut)", "/h/c notScanned",
                                        "/h/d workerIncomplete(commandFailed(1))"}));
    EXPECT_FALSE(coverage.isComplete());
    // A default-constructed completion counts as complete.
    EXPECT_TRUE(plan.coverage({{"/h/a", {}}, {"/h/b", {}}, {"/h/c", {}}, {"/h/d", {}}}).isComplete());
}

TEST(PersonalScanPlanner, CompletionsCompareTheirStatusOnlyWhenTheCommandFailed) {
    EXPECT_EQ(P::Completion::commandFailed(1), P::Completion::commandFailed(1));
    // The exit status takes part in equality only for commandFailed, so 1 and -1 differ.
    EXPECT_NE(P::Completion::commandFailed(1), P::Completion::commandFailed(-1));
    EXPECT_NE(P::Completion::timedOut(), P::Completion::cancelled());
    EXPECT_EQ(P::omissionReasonFromString("cloudOnly"), P::OmissionReason::cloudOnly);
    // Parsing is case-sensitive: the name must match toString's spelling exactly.
    EXPECT_EQ(P::omissionReasonFromString("CloudOnly"), std::nullopt);
    EXPECT_EQ(P::toString(P::OmissionReason::unsupportedEntry), "unsupportedEntry");
}

}  // namespace
}  // namespace corvane
