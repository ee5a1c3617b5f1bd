// A child process cleans two root caches and dies at one hook after another (killed, or exiting
// on the spot). After each death the parent checks that nothing was lost: every object is
// deleted (as the request asked), back in its cache, or inside a transaction folder whose
// manifest names the cache and which the engine reports as a pending recovery.

#include "RootCacheTestSupport.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include "Corvane/Shared/UUID.h"
#include "Support/DyingHook.h"
#include "Support/TempDir.h"

namespace corvane::rootcachetest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootCacheCrashMatrixTests {

using ID = PrivilegedCacheID;
using Objects = testing::Tree;  // relative path -> "dir" or "file:<content>"

const std::string kIcon = "/Library/Caches/com.apple.iconservices.store";
const std::string kInference = "/Library/Caches/com.apple.InferenceProviderService";

// Everything of one cache: in the cache folder and in transaction folders that name it.
Objects objectsOf(const MacScratch& mac, const std::string& cache, ID id, std::vector<std::string>& errors,
                  std::vector<std::string>& holdingTransactions) {
    Objects objects;
    for (const auto& name : namesIn(mac.host(cache))) {
        testing::addTree(mac.host(cache) + "/" + name, name, objects, &errors);
    }
    for (const auto& name : namesIn(mac.host(kStaging))) {
        const std::string folder = mac.host(kStaging) + "/" + name;
        if (!isUUIDString(name)) {
            errors.push_back("unexpected staging entry " + name);
            continue;
        }
        auto inside = namesIn(folder);
        std::erase(inside, std::string(PrivilegedCacheEngine::manifestName));
        if (inside.empty()) continue;
        std::string owner;
        try {
            owner = nlohmann::json::parse(testing::readFile(folder + "/" + PrivilegedCacheEngine::manifestName))["cache"];
        } catch (...) {
            errors.push_back("content without a readable manifest in " + name);
            continue;
        }
        if (owner != toString(id)) continue;
        holdingTransactions.push_back(std::string(kStaging) + "/" + name);
        for (const auto& entry : inside) testing::addTree(folder + "/" + entry, entry, objects, &errors);
    }
    return objects;
}

void build(const MacScratch& mac) {
    mac.folder(kIcon);
    mac.put(kIcon + "/a/1", "one");
    mac.put(kIcon + "/a/2", "two", kIconServicesUID);
    mac.put(kIcon + "/b/3", "three");
    mac.put(kIcon + "/c", "four");
    mac.folder(kInference);
    mac.put(kInference + "/model.bin", "model", kModelManagerUID);
}

// Cleans both caches in a child that dies at hook number `dieAt` (0: never).
testing::ForkedResult runChild(const MacScratch& mac, int dieAt) {
    return testing::runForked([&](int out) {
        testing::DyingHook hook(out, dieAt);
        EngineHooks hooks_;
        hooks_.beforeTransaction = [&](ID id) { hook("before " + std::string(toString(id))); };
        hooks_.checkpoint = [&](std::string_view step) { hook(std::string(step)); };
        const auto engine = makeEngine(mac, testRoots(), std::move(hooks_));
        const auto outcomes = engine->clean(requestFor(engine->scan(), {ID::iconServices, ID::inferenceProvider}));
        int completed = 0;
        for (const auto& outcome : outcomes) completed += outcome.completed ? 1 : 0;
        testing::writeString(out, "completed " + std::to_string(completed) + "\n");
    });
}

void checkNothingLost(const MacScratch& mac, const std::string& cache, ID id, const Objects& before,
                      const std::string& label) {
    SCOPED_TRACE(label + " " + std::string(toString(id)));
    std::vector<std::string> errors;
    std::vector<std::string> holding;
    const Objects after = objectsOf(mac, cache, id, errors, holding);
    for (const auto& error : errors) ADD_FAILURE() << error;
    for (const auto& [relative, kind] : after) {
        const auto found = before.find(relative);
        if (found == before.end()) {
            ADD_FAILURE() << "appeared: " << relative;
        } else if (found->second != kind) {
            ADD_FAILURE() << "changed: " << relative << " " << kind;
        }
    }
    // A left-over that holds content is reported with its cache, and blocks every token.
    const auto engine = makeEngine(mac);
    const auto pending = engine->pendingRecoveries();
    for (const auto& path : holding) {
        EXPECT_NE(std::find(pending.begin(), pending.end(), PrivilegedRecovery{path, id}), pending.end())
            << "not reported: " << path;
    }
    const auto records = engine->scan();
    if (!pending.empty()) {
        for (const auto& record : records) EXPECT_FALSE(record.canClean) << toString(record.id);
    }
}

TEST(RootCacheCrashMatrixTests, DyingAtAnyHookLosesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch complete;
    CORVANE_REQUIRE_MAC_SCRATCH(complete);
    build(complete);
    const auto clean = runChild(complete, 0);
    ASSERT_TRUE(clean.exited && clean.exitStatus == 0) << clean.output;
    ASSERT_NE(clean.output.find("completed 2"), std::string::npos) << clean.output;
    const int hooks = testing::hookCount(clean.output);
    // Per cache: the hook, the manifest, each move, the check, each removal, the end.
    EXPECT_EQ(hooks, (1 + 1 + 3 + 1 + 6 + 1) + (1 + 1 + 1 + 1 + 1 + 1)) << clean.output;
    EXPECT_EQ(treeListing(complete.host(kIcon)), "");
    EXPECT_EQ(treeListing(complete.host(kInference)), "");

    for (int dieAt = 1; dieAt <= hooks; ++dieAt) {
        const std::string label = "died at hook " + std::to_string(dieAt);
        MacScratch mac;
        build(mac);
        std::vector<std::string> ignored;
        std::vector<std::string> none;
        const Objects iconBefore = objectsOf(mac, kIcon, ID::iconServices, ignored, none);
        const Objects inferenceBefore = objectsOf(mac, kInference, ID::inferenceProvider, ignored, none);
        const auto died = runChild(mac, dieAt);
        testing::expectDiedAt(died, dieAt, label);
        checkNothingLost(mac, kIcon, ID::iconServices, iconBefore, label);
        checkNothingLost(mac, kInference, ID::inferenceProvider, inferenceBefore, label);
    }
}

}  // namespace rootCacheCrashMatrixTests
}  // namespace
}  // namespace corvane::rootcachetest
