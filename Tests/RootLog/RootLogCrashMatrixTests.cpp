// A child process cleans three logs (archives to remove, live logs to truncate, a single-file
// log) and dies at one hook after another (killed, or exiting on the spot). After each death the
// parent checks that nothing was lost: every file is untouched, removed as planned, inside a
// transaction folder under the number its journal gives it, or emptied while its full copy
// waits in a transaction folder (or after the child had finished that truncation); and every
// transaction folder left behind is reported and blocks the next scan.

#include "RootLogTestSupport.h"

#include <unistd.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "Support/DyingHook.h"

namespace corvane::rootlogtest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootLogCrashMatrixTests {

using Strings = std::vector<std::string>;

struct File {
    std::string log;
    std::string macPath;
    std::string content;
    bool truncate;
};

const std::vector<File> kFiles = {
    {"asl", "/var/log/asl/2024.01.29.asl", "first archive", false},
    {"asl", "/var/log/asl/2024.01.30.asl", "second archive", false},
    {"cups", "/var/log/cups/error_log", "live cups log", true},
    {"cups", "/var/log/cups/error_log.1.gz", "rotated cups log", false},
    {"system", "/var/log/system.log", "live system log", true},
};

void build(const MacScratch& mac) {
    for (const auto& file : kFiles) mac.put(file.macPath, file.content);
    mac.put("/var/log/asl/2024.02.01.asl", "today");  // never planned
}

testing::ForkedResult runChild(const MacScratch& mac, int dieAt) {
    return testing::runForked([&](int out) {
        testing::DyingHook dying(out, dieAt);
        std::string current;
        const auto hook = [&](const std::string& name) { dying(current + " " + name); };
        EngineHooks hooks_;
        hooks_.beforeMutation = [&](const PrivilegedLogID& id) {
            current = id.rawValue();
            hook("before");
        };
        hooks_.afterTruncate = [&](const PrivilegedLogID&) { hook("after truncation"); };
        hooks_.checkpoint = [&](std::string_view step) { hook(std::string(step)); };
        const auto engine = makeEngine(mac, std::move(hooks_));
        const auto outcomes = engine->clean(requestFor(engine->scan(), {"asl", "cups", "system"}));
        int completed = 0;
        for (const auto& outcome : outcomes) completed += outcome.completed ? 1 : 0;
        testing::writeString(out, "completed " + std::to_string(completed) + "\n");
    });
}

// What the transaction folders hold: log and file name -> content of the data file.
std::map<std::pair<std::string, std::string>, std::string> staged(const MacScratch& mac, Strings& folders,
                                                                   std::vector<std::string>& errors) {
    std::map<std::pair<std::string, std::string>, std::string> found;
    for (const auto& name : namesIn(mac.host(kStaging))) {
        const std::string folder = mac.host(kStaging) + "/" + name;
        folders.push_back(std::string(kStaging) + "/" + name);
        const auto inside = namesIn(folder);
        if (inside.empty()) continue;
        nlohmann::json journal;
        try {
            journal = nlohmann::json::parse(contentsOf(folder + "/transaction.json"));
        } catch (...) {
            errors.push_back("data without a readable journal in " + name);
            continue;
        }
        for (const auto& entry : inside) {
            if (entry == "transaction.json") continue;
            const std::size_t n = std::stoul(entry);
            const auto& plan = journal["files"].at(n);
            found[{journal["log"].get<std::string>(), plan["components"].back().get<std::string>()}] =
                contentsOf(folder + "/" + entry);
        }
    }
    return found;
}

void checkNothingLost(const MacScratch& mac, const std::string& output, const std::string& label) {
    SCOPED_TRACE(label);
    Strings folders;
    std::vector<std::string> errors;
    const auto held = staged(mac, folders, errors);
    for (const auto& error : errors) ADD_FAILURE() << error;
    for (const auto& file : kFiles) {
        SCOPED_TRACE(file.macPath);
        const std::string name = file.macPath.substr(file.macPath.rfind('/') + 1);
        const std::string now = contentsOf(mac.host(file.macPath));
        const auto copy = held.find({file.log, name});
        if (copy != held.end()) {
            EXPECT_EQ(copy->second, file.content) << "a staged file or copy is the original";
        }
        if (now == file.content) continue;  // untouched (a copy beside it is harmless)
        if (file.truncate) {
            EXPECT_EQ(now, "") << "a live log is only ever emptied";
            const bool finished = output.find("hook " + file.log + " truncated") != std::string::npos;
            EXPECT_TRUE(copy != held.end() || finished) << "emptied without a copy";
        } else {
            EXPECT_EQ(now, "<missing>");  // removed as planned, or staged (checked above)
        }
    }
    EXPECT_EQ(contentsOf(mac.host("/var/log/asl/2024.02.01.asl")), "today");

    const auto engine = makeEngine(mac);
    EXPECT_EQ(engine->pendingRecoveries(), folders);
    for (const auto& record : engine->scan()) {
        EXPECT_EQ(record.diagnostic == "pendingRecovery", !folders.empty()) << record.id.rawValue();
        if (!folders.empty()) {
            EXPECT_FALSE(record.canClean) << record.id.rawValue();
        }
    }
}

TEST(RootLogCrashMatrixTests, DyingAtAnyHookLosesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the logs are root's and other users' files";
    MacScratch complete;
    CORVANE_REQUIRE_LOG_SCRATCH(complete);
    build(complete);
    const auto clean = runChild(complete, 0);
    ASSERT_TRUE(clean.exited && clean.exitStatus == 0) << clean.output;
    ASSERT_NE(clean.output.find("completed 3"), std::string::npos) << clean.output;
    const int hooks = testing::hookCount(clean.output);
    // asl: before, journal, two archives staged and removed, finished; cups: before, journal,
    // copied, after truncation, truncated, staged, removed, finished; system: before, journal,
    // copied, after truncation, truncated, finished.
    EXPECT_EQ(hooks, 7 + 8 + 6) << clean.output;
    EXPECT_EQ(namesIn(complete.host("/var/log/asl")), Strings{"2024.02.01.asl"});
    EXPECT_EQ(contentsOf(complete.host("/var/log/cups/error_log")), "");
    EXPECT_EQ(namesIn(complete.host(kStaging)), Strings{});

    for (int dieAt = 1; dieAt <= hooks; ++dieAt) {
        const std::string label = "died at hook " + std::to_string(dieAt);
        MacScratch mac;
        build(mac);
        const auto died = runChild(mac, dieAt);
        testing::expectDiedAt(died, dieAt, label);
        checkNothingLost(mac, died.output, label);
    }
}

}  // namespace rootLogCrashMatrixTests
}  // namespace
}  // namespace corvane::rootlogtest
