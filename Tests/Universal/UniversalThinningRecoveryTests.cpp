// Recovery of interrupted thinning runs: a crash matrix (a forked child runs the run and dies at
// every position hook and file index, by SIGKILL or _exit) after which recovery leaves the
// application exactly as it was or exactly thinned; then stages a crash left behind, changed by
// hand: journals that disagree, a foreign user, a stray entry, a restart that renumbered the
// device, a changed application, and a failure in the middle of putting files back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "CorvaneUniversalCore/UniversalThinningError.h"
#include "Support/DyingHook.h"
#include "Support/ForkedRun.h"
#include "Universal/ThinningTestSupport.h"
#include "Universal/UniversalTestSupport.h"

namespace corvane {
namespace {

using testing::kCpuArm64;
using testing::kCpuX86_64;
using testing::kSubtypeArm64E;
using testing::smallFat;

const std::string kCrashMain = smallFat({{kCpuArm64, 0, 700}, {kCpuX86_64, 3, 300}});
const std::string kCrashHelper = smallFat({{kCpuArm64, 0, 200}, {kCpuArm64, kSubtypeArm64E, 300}, {kCpuX86_64, 3, 500}});
const std::map<std::string, std::string> kCrashFiles{
    {"MacOS/App", kCrashMain}, {"Helpers/one", kCrashHelper}, {"Helpers/two", kCrashMain}};
// afterIntent, beforeSwap and afterSwap for each of three files, afterCommit.
constexpr int kCrashSteps = 8;

std::string recoveryCase(const std::function<void()>& call) {
    try {
        call();
        return "";
    } catch (const UniversalThinningFailure& failure) {
        return "failure:" + failure.reason();
    } catch (const UniversalThinningError& error) {
        return std::string(error.rawValue());
    }
}

class UniversalThinningRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = rig_.makeApp("Crash.app", kCrashMain, {{"Helpers/one", kCrashHelper}, {"Helpers/two", kCrashMain}});
        original_ = testing::snapshot(app_);
        thinned_ = original_;
        for (const auto& [relative, bytes] : kCrashFiles) thinned_["Contents/" + relative] = testing::expectedThin(bytes, kCpuArm64);
    }

    // Plans the run, then runs it in a child that dies at hook step `dieAt`.
    UniversalThinningPlan crashAt(int dieAt) {
        auto engine = rig_.engine();
        const auto plan = engine.prepare(app_);
        const auto died = testing::runForked([&](int out) {
            testing::DyingHook hook(out, dieAt);
            auto operations = rig_.operations;
            operations.afterIntent = [&](const std::string&) { hook("afterIntent"); };
            operations.beforeSwap = [&](const std::string&, int i) { hook("beforeSwap " + std::to_string(i)); };
            operations.afterSwap = [&](const std::string&, int i) { hook("afterSwap " + std::to_string(i)); };
            operations.afterCommit = [&](const std::string&) { hook("afterCommit"); };
            UniversalThinningEngine child({rig_.applications()}, rig_.uid(), rig_.stateDirectory(), operations,
                                          MacRoot::current());
            (void)child.perform(plan);
        });
        testing::expectDiedAt(died, dieAt, "step " + std::to_string(dieAt));
        return plan;
    }

    std::string stage() const {
        const auto stages = rig_.stages();
        return stages.size() == 1 ? rig_.stateDirectory() + "/" + stages.front() : std::string();
    }

    // Rewrites a journal of the stage in place (its file, owner and mode stay).
    void editJournal(const std::string& name, const std::function<void(nlohmann::json&)>& edit) const {
        const std::string path = stage() + "/" + name;
        nlohmann::json journal = nlohmann::json::parse(testing::readFile(path));
        edit(journal);
        std::ofstream(path, std::ios::trunc) << journal.dump();
    }

    void restoreOriginal() const {
        for (const auto& [relative, bytes] : kCrashFiles) testing::writeBinaryFile(app_ + "/Contents/" + relative, bytes, 0755);
    }

    testing::ThinningRig rig_;
    std::string app_;
    std::map<std::string, std::string> original_;
    std::map<std::string, std::string> thinned_;
};

TEST_F(UniversalThinningRecoveryTest, CrashMatrix) {
    for (int dieAt = 1; dieAt <= kCrashSteps; ++dieAt) {
        SCOPED_TRACE("died at step " + std::to_string(dieAt));
        const auto plan = crashAt(dieAt);
        auto engine = rig_.engine();
        ASSERT_EQ(engine.pendingRecoveries().size(), 1u);
        const auto recovered = engine.recoverPending();
        const bool committed = dieAt == kCrashSteps;
        ASSERT_EQ(recovered.size(), 1u);
        EXPECT_EQ(recovered[0], (UniversalThinningOutcome{app_, committed ? plan.estimatedBytes : 0, committed}));
        EXPECT_EQ(testing::snapshot(app_), committed ? thinned_ : original_);
        EXPECT_TRUE(engine.pendingRecoveries().empty());
        EXPECT_TRUE(engine.recoverPending().empty()) << "a second recovery finds nothing";
        restoreOriginal();
    }
}

TEST_F(UniversalThinningRecoveryTest, StagesWithoutATransaction) {
    auto engine = rig_.engine();
    EXPECT_TRUE(engine.recoverPending().empty()) << "no state directory";

    // Only a journal's temporary: no run ever began.
    const std::string state = rig_.stateDirectory();
    const std::string lone = state + "/0C9D1E2F-3A4B-4C5D-8E6F-7A8B9C0D1E2F";
    std::filesystem::create_directories(lone);
    ::chmod(state.c_str(), 0700);
    ::chmod(lone.c_str(), 0700);
    testing::writeBinaryFile(lone + "/intent.json.preparing", "{\"appl", 0600);
    EXPECT_TRUE(engine.recoverPending().empty());
    EXPECT_TRUE(rig_.stages().empty());

    // The intent and two of three copies; the application is then changed by someone else: the
    // stage is discarded all the same, nothing having been swapped.
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "application changed" : "application untouched");
        (void)crashAt(1);
        testing::writeBinaryFile(stage() + "/0", "copy", 0600);
        testing::writeBinaryFile(stage() + "/1", "copy", 0600);
        if (changed) testing::writeBinaryFile(app_ + "/Contents/Helpers/one", "replaced by an update", 0755);
        const auto recovered = engine.recoverPending();
        ASSERT_EQ(recovered.size(), 1u);
        EXPECT_FALSE(recovered[0].changed);
        EXPECT_TRUE(rig_.stages().empty());
    }
}

TEST_F(UniversalThinningRecoveryTest, RefusedStagesStayUntouched) {
    struct Case {
        const char* label;
        int dieAt;
        std::function<void()> change;
        std::string expected;
    };
    const Case cases[] = {
        {"journals that disagree", kCrashSteps,
         [&] { editJournal("committed", [](nlohmann::json& j) { j["estimatedBytes"] = j["estimatedBytes"].get<std::int64_t>() + 1; }); },
         "pendingRecovery"},
        {"a stray entry", 4, [&] { testing::writeBinaryFile(stage() + "/notes.txt", "x", 0600); }, "pendingRecovery"},
        {"a journal others may read", 4, [&] { ::chmod((stage() + "/transaction.json").c_str(), 0644); }, "pendingRecovery"},
        {"a file changed since the crash", 4,
         [&] { testing::writeBinaryFile(app_ + "/Contents/Helpers/two", kCrashHelper, 0755); }, "stalePlan"},
        {"another application under the same name", 4,
         [&] {
             testing::writePlist(app_ + "/Contents/Info.plist", testing::infoDictionary({.bundleIdentifier = "com.example.other"}));
         },
         "stalePlan"},
        {"another volume", 4, [&] { editJournal("transaction.json", [](nlohmann::json& j) { j["volumeIdentifier"] = "uuid:0000"; }); },
         "stalePlan"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        (void)crashAt(test.dieAt);
        const std::string held = stage();
        test.change();
        const auto before = testing::snapshot(app_);
        const auto inStage = testing::snapshot(held);
        auto engine = rig_.engine();
        EXPECT_EQ(recoveryCase([&] { (void)engine.recoverPending(); }), test.expected);
        EXPECT_EQ(testing::snapshot(app_), before);
        EXPECT_EQ(testing::snapshot(held), inStage);
        // Clear up for the next case.
        std::filesystem::remove_all(rig_.stateDirectory());
        restoreOriginal();
        testing::writePlist(app_ + "/Contents/Info.plist", testing::infoDictionary({}));
    }

    // Another user of the helper may not recover this user's run.
    (void)crashAt(4);
    UniversalThinningEngine stranger({rig_.applications()}, rig_.uid() + 4242, rig_.stateDirectory(), rig_.operations,
                                     MacRoot::current());
    EXPECT_EQ(recoveryCase([&] { (void)stranger.recoverPending(); }), "pendingRecovery");
    ASSERT_EQ(rig_.engine().recoverPending().size(), 1u);
}

TEST_F(UniversalThinningRecoveryTest, WhatARestartOrAPolicyChangeCannotBlock) {
    // Device numbers renumbered by a restart: identities compare without them.
    (void)crashAt(4);
    editJournal("transaction.json", [](nlohmann::json& journal) {
        const auto renumbered = [](nlohmann::json& text) {
            const std::string value = text.get<std::string>();
            text = "987654" + value.substr(value.find(':'));
        };
        renumbered(journal["rootIdentity"]);
        for (auto& file : journal["files"]) {
            for (const char* key : {"parentIdentity", "identity", "stableIdentity"}) renumbered(file[key]);
        }
        for (auto& output : journal["outputIdentities"]) renumbered(output);
    });
    auto engine = rig_.engine();
    ASSERT_EQ(engine.recoverPending().size(), 1u);
    EXPECT_EQ(testing::snapshot(app_), original_);

    // An architecture choice made after the crash does not stop the files going back.
    (void)crashAt(6);
    testing::writePlist(app_ + "/Contents/Info.plist",
                        testing::infoDictionary({.extraInfo = {{"LSArchitecturePriority", PlistValue::Array{"x86_64"}}}}));
    const auto recovered = engine.recoverPending();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_FALSE(recovered[0].changed);
    for (const auto& [relative, bytes] : kCrashFiles) EXPECT_EQ(testing::readFile(app_ + "/Contents/" + relative), bytes);
}

TEST_F(UniversalThinningRecoveryTest, AFailedRecoveryCanBeRepeated) {
    const auto swapped = crashAt(7);  // all three files swapped, not committed
    const std::string held = stage();
    auto calls = std::make_shared<int>(0);
    rig_.operations.isRunning = [calls](const std::string&) { return ++*calls == 3; };
    auto engine = rig_.engine();
    try {
        (void)engine.recoverPending();
        ADD_FAILURE() << "the second file's swap-back must fail";
    } catch (const UniversalThinningFailure& failure) {
        EXPECT_EQ(failure.reason(), "applicationRunning");
        EXPECT_TRUE(failure.changed());
        EXPECT_EQ(failure.recoveryPath(), held);
        EXPECT_EQ(failure.removedBytes(), 0);
    }
    // Files go back in plan order: the first is back, the other two are still thin.
    for (std::size_t i = 0; i < swapped.files.size(); ++i) {
        const std::string& relative = swapped.files[i].relativePath;
        EXPECT_EQ(testing::readFile(app_ + "/" + relative), i == 0 ? original_.at(relative) : thinned_.at(relative)) << relative;
    }
    const auto recovered = engine.recoverPending();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_FALSE(recovered[0].changed);
    EXPECT_EQ(testing::snapshot(app_), original_);

    // A committed run whose erasure was interrupted after "0" and the transaction journal went.
    const auto plan = crashAt(kCrashSteps);
    ASSERT_EQ(::unlink((stage() + "/0").c_str()), 0);
    ASSERT_EQ(::unlink((stage() + "/transaction.json").c_str()), 0);
    const auto finished = engine.recoverPending();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], (UniversalThinningOutcome{app_, plan.estimatedBytes, true}));
    EXPECT_EQ(testing::snapshot(app_), thinned_);
}

}  // namespace
}  // namespace corvane
