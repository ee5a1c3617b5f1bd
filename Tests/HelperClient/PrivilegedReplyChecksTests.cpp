/*
 * Unit tests of PrivilegedReplyChecks, the predicates that decide whether a privileged helper's
 * reply fits the request that produced it. Each test starts from a reply that passes, applies one
 * change per case and compares the predicate's boolean with the expected answer, with the case
 * name labelling any failure. Between them the cases fix the rules on counts, uniqueness, the
 * order of stopped runs, token form, byte and file-count ranges and accepted architectures.
 */
#include <gtest/gtest.h>

#include "Corvane/HelperClient/PrivilegedReplyChecks.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedReplyChecksTests {

namespace Checks = PrivilegedReplyChecks;
using ID = PrivilegedCacheID;

const std::string kToken = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
const std::string kToken2 = "11111111-2222-4333-8444-555555555555";

// A complete scan record of 100 bytes; only cleanable records carry kToken.
PrivilegedCacheRecord cacheRecord(ID id, bool canClean = true) {
    return {id, 100, true, canClean, canClean ? std::optional<std::string>(kToken) : std::nullopt, {}};
}

// One record for each of the four caches, with coreSymbolication at index 2 not cleanable; this
// set passes unchanged.
std::vector<PrivilegedCacheRecord> fourRecords() {
    return {cacheRecord(ID::microsoftUpdateAssistant), cacheRecord(ID::iconServices),
            cacheRecord(ID::coreSymbolication, false), cacheRecord(ID::inferenceProvider)};
}

TEST(PrivilegedReplyChecksTests, Status) {
    // Build "7" with a zero second field passes; a different build, a second field of 501, or a
    // version lowered to 3 each fails.
    EXPECT_TRUE(Checks::status(PrivilegedHelperStatus("7", 0, {})));
    EXPECT_FALSE(Checks::status(PrivilegedHelperStatus("7", 501, {})));
    EXPECT_FALSE(Checks::status(PrivilegedHelperStatus("8", 0, {})));
    PrivilegedHelperStatus older("7", 0, {});
    older.version = 3;
    EXPECT_FALSE(Checks::status(older));
}

TEST(PrivilegedReplyChecksTests, CacheScan) {
    struct Case {
        const char* name;
        std::function<void(std::vector<PrivilegedCacheRecord>&)> change;
        bool accepted;
    };
    // Cleanable records must be complete and carry a well-formed token, compared without regard to
    // case. Records that cannot be cleaned may be incomplete or carry anything, except negative
    // bytes. The set must hold exactly four distinct caches.
    const Case cases[] = {
        {"four in another order", [](auto&) {}, true},
        {"three records", [](auto& r) { r.pop_back(); }, false},
        {"one cache twice", [](auto& r) { r[3].id = ID::iconServices; }, false},
        {"cleanable but incomplete", [](auto& r) { r[0].complete = false; }, false},
        {"cleanable without token", [](auto& r) { r[0].token.reset(); }, false},
        {"cleanable with a bad token", [](auto& r) { r[0].token = "token"; }, false},
        {"cleanable with a lower-case token", [](auto& r) { r[0].token = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"; },
         true},
        {"not cleanable: anything goes",
         [](auto& r) {
             // Index 2 is the record that cannot be cleaned, so none of these fields is checked.
             r[2].complete = false;
             r[2].token = "junk";
             r[2].diagnostic = "unsafeEntry";
         },
         true},
        {"negative bytes, not cleanable", [](auto& r) { r[2].bytes = -1; }, false},
        {"negative bytes, cleanable", [](auto& r) { r[1].bytes = -1; }, false},
    };
    for (const auto& c : cases) {
        auto records = fourRecords();
        c.change(records);
        EXPECT_EQ(Checks::cacheScan(records), c.accepted) << c.name;
    }
}

// Cleanup outcomes: one per selection, or the selections' order up to and including a failure.
TEST(PrivilegedReplyChecksTests, CacheCleanupOutcomes) {
    // A completed outcome of 10 bytes.
    const auto done = [](ID id) { return PrivilegedCacheOutcome{id, true, true, 10, {}, {}}; };
    // An outcome that did not complete, with an error and a path: the only kind that may end a
    // short reply.
    const auto failed = [](ID id) {
        return PrivilegedCacheOutcome{id, false, true, 4, "unsafeEntry", "/private/var/db/io.corvane.PrivilegedHelper/A"};
    };
    const std::vector<PrivilegedCacheSelection> three = {
        {ID::iconServices, kToken}, {ID::coreSymbolication, kToken}, {ID::inferenceProvider, kToken}};
    struct Case {
        const char* name;
        std::vector<PrivilegedCacheOutcome> outcomes;
        bool accepted;
    };
    // A full reply may come in any order, but a short one must follow the selection order and end
    // at a failure. For example {done(iconServices), failed(coreSymbolication)} matches the first
    // two selections in order and stops at a failure, so it passes, while the same two swapped do
    // not.
    const Case cases[] = {
        {"all three in another order",
         {done(ID::inferenceProvider), done(ID::iconServices), failed(ID::coreSymbolication)}, true},
        {"stopped at the first", {failed(ID::iconServices)}, true},
        {"stopped at the second", {done(ID::iconServices), failed(ID::coreSymbolication)}, true},
        {"missing rest without a failure", {done(ID::iconServices)}, false},
        {"missing rest, failure out of order", {failed(ID::coreSymbolication)}, false},
        {"prefix in the wrong order", {done(ID::coreSymbolication), failed(ID::iconServices)}, false},
        {"no outcome", {}, false},
        {"an unselected cache", {done(ID::iconServices), done(ID::coreSymbolication), done(ID::microsoftUpdateAssistant)},
         false},
        {"one cache twice", {done(ID::iconServices), done(ID::iconServices), failed(ID::inferenceProvider)}, false},
        {"more outcomes than selections",
         {done(ID::iconServices), done(ID::coreSymbolication), done(ID::inferenceProvider),
          done(ID::microsoftUpdateAssistant)},
         false},
        {"negative removed bytes",
         {done(ID::iconServices), done(ID::coreSymbolication), PrivilegedCacheOutcome{ID::inferenceProvider, true, false, -1, {}, {}}},
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(Checks::cacheCleanup(three, c.outcomes), c.accepted) << c.name;
}

TEST(PrivilegedReplyChecksTests, LogScanAndCleanup) {
    const auto all = PrivilegedLogID::allCases();
    // The first count log IDs from allCases, each complete and cleanable with kToken.
    const auto records = [&](std::size_t count) {
        std::vector<PrivilegedLogRecord> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back({all[i], 1, true, true, kToken, {}});
        return out;
    };
    // An empty scan passes, and 128 records is the most allowed.
    EXPECT_TRUE(Checks::logScan({}));
    EXPECT_TRUE(Checks::logScan(records(128)));
    EXPECT_FALSE(Checks::logScan(records(129)));
    auto twice = records(2);
    twice[1].id = twice[0].id;
    EXPECT_FALSE(Checks::logScan(twice));
    auto incomplete = records(2);
    incomplete[1].complete = false;
    EXPECT_FALSE(Checks::logScan(incomplete));
    // A record that cannot be cleaned may be incomplete.
    incomplete[1].canClean = false;
    EXPECT_TRUE(Checks::logScan(incomplete));

    const std::vector<PrivilegedLogSelection> selections = {{PrivilegedLogID::cups(), kToken},
                                                            {PrivilegedLogID::asl(), kToken}};
    // cups fails without completing, so a reply may end with it.
    const PrivilegedLogOutcome cupsFailed{PrivilegedLogID::cups(), false, false, 0, "staleScan", {}};
    const PrivilegedLogOutcome aslDone{PrivilegedLogID::asl(), true, true, 5, {}, {}};
    // Both selections covered in any order passes, and so does stopping at cups, the first
    // selection.
    EXPECT_TRUE(Checks::logCleanup(selections, {aslDone, cupsFailed}));
    EXPECT_TRUE(Checks::logCleanup(selections, {cupsFailed}));
    // asl alone leaves cups unexplained, and a repeated asl or an unselected log is refused.
    EXPECT_FALSE(Checks::logCleanup(selections, {aslDone}));
    EXPECT_FALSE(Checks::logCleanup(selections, {aslDone, cupsFailed, aslDone}));
    EXPECT_FALSE(Checks::logCleanup(selections, {PrivilegedLogOutcome{PrivilegedLogID::wifi(), false, false, 0, {}, {}}}));
}

TEST(PrivilegedReplyChecksTests, Preparation) {
    const std::vector<std::string> paths = {"/Applications/A.app", "/Applications/B.app"};
    // A record that can be thinned: 1000 bytes, arm64, 3 files, with kToken.
    const auto thinnable = [](std::string path) {
        return PrivilegedApplicationRecord{std::move(path), 1000, "arm64", 3, true, kToken, {}};
    };
    // A record for B.app that cannot be thinned: no architecture, files or token, and a
    // diagnostic.
    const PrivilegedApplicationRecord refused{"/Applications/B.app", 0, {}, 0, false, {}, "applicationRunning"};
    struct Case {
        const char* name;
        std::function<void(std::vector<PrivilegedApplicationRecord>&)> change;
        bool accepted;
    };
    // The reply needs one record per requested path, in any order. Thinnable records need arm64 or
    // x86_64, at least one byte, 1 to 100,000 files and a token. No record, thinnable or not, may
    // have negative bytes or more than 100,000 files.
    const Case cases[] = {
        {"as requested", [](auto&) {}, true},
        {"another order", [](auto& r) { std::swap(r[0], r[1]); }, true},
        {"a path omitted", [](auto& r) { r.pop_back(); }, false},
        {"another path added", [&](auto& r) { r.push_back(thinnable("/Applications/C.app")); }, false},
        {"a path replaced", [&](auto& r) { r[1] = thinnable("/Applications/C.app"); }, false},
        {"x86_64", [](auto& r) { r[0].architecture = "x86_64"; }, true},
        {"arm64e", [](auto& r) { r[0].architecture = "arm64e"; }, false},
        {"no architecture", [](auto& r) { r[0].architecture.reset(); }, false},
        {"file count 100,000", [](auto& r) { r[0].fileCount = 100000; }, true},
        {"file count 100,001", [](auto& r) { r[0].fileCount = 100001; }, false},
        {"file count 100,001, not thinnable", [](auto& r) { r[1].fileCount = 100001; }, false},
        {"thinnable with no bytes", [](auto& r) { r[0].bytes = 0; }, false},
        {"thinnable with no files", [](auto& r) { r[0].fileCount = 0; }, false},
        {"thinnable without token", [](auto& r) { r[0].token.reset(); }, false},
        {"negative bytes", [](auto& r) { r[1].bytes = -1; }, false},
    };
    for (const auto& c : cases) {
        std::vector<PrivilegedApplicationRecord> records = {thinnable("/Applications/A.app"), refused};
        c.change(records);
        EXPECT_EQ(Checks::preparation(paths, records), c.accepted) << c.name;
    }
}

TEST(PrivilegedReplyChecksTests, ThinningAndRecovery) {
    const std::vector<PrivilegedApplicationSelection> selections = {
        {"/Applications/A.app", kToken}, {"/Applications/B.app", kToken2}, {"/Applications/C.app", kToken}};
    const auto outcome = [](std::string path, bool completed, bool changed, std::int64_t bytes,
                            std::optional<std::string> error = {}) {
        return PrivilegedApplicationOutcome{std::move(path), completed, changed, bytes, std::move(error), {}};
    };
    struct Case {
        const char* name;
        std::vector<PrivilegedApplicationOutcome> outcomes;
        bool accepted;
    };
    // Thinning follows the cleanup rules, and it also refuses a completed outcome that carries an
    // error or one that reports bytes without a change.
    const Case cases[] = {
        {"all three", {outcome("/Applications/A.app", true, true, 10), outcome("/Applications/C.app", true, false, 0),
                       outcome("/Applications/B.app", true, true, 1)}, true},
        {"second fails, third not attempted",
         {outcome("/Applications/A.app", true, true, 10),
          outcome("/Applications/B.app", false, true, 0, "signatureInvalid")}, true},
        {"completed with an error",
         {outcome("/Applications/A.app", true, true, 10, "stalePlan"), outcome("/Applications/B.app", true, true, 1),
          outcome("/Applications/C.app", true, true, 1)}, false},
        {"bytes without change",
         {outcome("/Applications/A.app", true, false, 10), outcome("/Applications/B.app", true, true, 1),
          outcome("/Applications/C.app", true, true, 1)}, false},
        {"an unselected path", {outcome("/Applications/D.app", false, false, 0, "timeLimit")}, false},
        {"stopped without a failure", {outcome("/Applications/A.app", true, true, 10)}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Checks::thinning(selections, c.outcomes), c.accepted) << c.name;

    std::vector<PrivilegedApplicationOutcome> recovered;
    // 128 distinct bundle paths, the most that recovery accepts; a 129th makes it fail.
    for (int i = 0; i < 128; ++i) recovered.push_back(outcome("/Applications/R" + std::to_string(i) + ".app", true, true, 1));
    EXPECT_TRUE(Checks::recovery({}));
    EXPECT_TRUE(Checks::recovery(recovered));
    recovered.push_back(outcome("/Applications/R128.app", true, true, 1));
    EXPECT_FALSE(Checks::recovery(recovered));
    // A path that does not end in .app, a repeated path and negative bytes are each refused.
    EXPECT_FALSE(Checks::recovery({outcome("/Applications/Tool", true, true, 1)}));
    EXPECT_FALSE(Checks::recovery({outcome("/Applications/A.app", true, true, 1), outcome("/Applications/A.app", true, true, 1)}));
    EXPECT_FALSE(Checks::recovery({outcome("/Applications/A.app", true, true, -1)}));
}

}  // namespace privilegedReplyChecksTests
}  // namespace
}  // namespace corvane
