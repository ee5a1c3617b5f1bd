// The stand-in tools of the device services, run as the application runs them: networkQuality
// against a configured loopback server (and against nothing without one), the verbs diskutil
// has no counterpart for, and nettop's arguments.

#include <gtest/gtest.h>

#include <unistd.h>

#include "Corvane/Device/DeviceMaintenance.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/L10n.h"
#include "Support/FakeTool.h"
#include "Support/LoopbackHTTPServer.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

std::string standIn(const std::string& name) { return std::string(CORVANE_APP_CONTENTS) + "/Library/Tools/" + name; }

// A configuration and its three addresses on a loopback server.
void serveNetworkTest(testing::LoopbackHTTPServer& server) {
    // The configuration points all three URLs back at this same server, so a run reaches no other
    // host; the test later checks the order in which these paths are requested.
    server.answer("/config", {200,
                              R"({"version":1,"urls":{"small_https_download_url":")" + server.url("/small") +
                                  R"(","large_https_download_url":")" + server.url("/large") +
                                  R"(","https_upload_url":")" + server.url("/upload") + R"("}})"});
    server.answer("/small", {200, "x"});
    // 8u << 20 is 8,388,608 bytes of 'd' for the large download.
    server.answer("/large", {200, std::string(8u << 20, 'd')});
    server.answer("/upload", {200, "ok"});
}

TEST(DeviceServiceTools, NetworkQualityMeasuresAgainstTheConfiguredServerOnly) {
    if (::access(standIn("networkQuality").c_str(), X_OK) != 0) GTEST_SKIP() << "no stand-in tools";
    // Sets Italian as the preferred language for the rest of this test.
    L10n::setPreferredLanguagesOverride({"it"});
    testing::LoopbackHTTPServer server;
    serveNetworkTest(server);
    testing::TempDir folder;
    const std::string configured = testing::writeShellScript(
        folder / "networkQuality",
        "exec " + testing::shellQuoted(standIn("networkQuality")) + " -C " + testing::shellQuoted(server.url("/config")) +
            " \"$@\"");
    {
        ScopedToolOverrides overrides({{DeviceMaintenance::kNetworkQualityPath, configured}});
        const DeviceNetworkTestResult result = DeviceMaintenance().testNetworkQuality();
        EXPECT_GT(result.downloadMegabitsPerSecond, 1);
        EXPECT_GT(result.uploadMegabitsPerSecond, 1);
        ASSERT_TRUE(result.responsiveness);
        EXPECT_GT(*result.responsiveness, 0);
    }
    const auto targets = server.targets();
    // The configuration is fetched before anything else, /small is expected exactly eight times,
    // and the upload comes last.
    EXPECT_EQ(targets.front(), "/config");
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/small"), 8);
    EXPECT_EQ(targets.back(), "/upload");

    // No server configured (the shipped build): the test fails, it reports nothing made up.
    ScopedToolOverrides overrides({{DeviceMaintenance::kNetworkQualityPath, standIn("networkQuality")}});
    try {
        DeviceMaintenance().testNetworkQuality();
        FAIL() << "a test without a server";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), DeviceMaintenance::kNetworkQualityErrorDomain);
        EXPECT_EQ(error.code(), 1);
    }
}

TEST(DeviceServiceTools, VerbsWithoutACounterpartDoNothing) {
    if (::access(standIn("diskutil").c_str(), X_OK) != 0) GTEST_SKIP() << "no stand-in tools";
    struct Case {
        const char* tool;
        std::vector<std::string> arguments;
        std::int32_t status;
    };
    // verifyVolume and eject are expected to exit 69 and every other call 64; each prints nothing
    // on standard output and a message on standard error.
    const std::vector<Case> cases{
        {"diskutil", {"verifyVolume", "/"}, 69},
        {"diskutil", {"eject", "/media/usb"}, 69},
        {"diskutil", {"list"}, 64},
        {"nettop", {"-P", "-L", "0"}, 64},
        {"nettop", {"-P", "-m", "udp"}, 64},
        {"purge", {"now"}, 64},
        {"dscacheutil", {"-q", "host"}, 64},
        {"periodic", {"hourly"}, 64},
        {"networkQuality", {}, 64},
    };
    for (const Case& test : cases) {
        const CommandResult result = runCommand(standIn(test.tool), test.arguments, 10);
        EXPECT_EQ(result.status, test.status) << test.tool << " " << test.arguments.front();
        EXPECT_TRUE(result.output.empty()) << test.tool;
        EXPECT_FALSE(result.error.empty()) << test.tool;
    }
}

TEST(DeviceServiceTools, NettopPrintsOneSampleOfThisProcess) {
    if (::access(standIn("nettop").c_str(), X_OK) != 0) GTEST_SKIP() << "no stand-in tools";
    // One sample (-L 1) of per-process traffic, whose first line is expected to be the header
    // ",bytes_in,bytes_out,".
    const CommandResult result = runCommand(standIn("nettop"), {"-n", "-P", "-x", "-L", "1", "-t", "all"}, 10);
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_TRUE(result.output.starts_with(",bytes_in,bytes_out,\n"));
    // Searching for the header again from index 1 finds none, so the output holds a single sample.
    EXPECT_EQ(result.output.find(",bytes_in,bytes_out,", 1), std::string::npos) << "one sample";
}

}  // namespace
}  // namespace corvane
