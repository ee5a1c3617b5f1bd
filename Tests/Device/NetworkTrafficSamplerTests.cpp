// The whole reading on this machine: the monitor runs the stand-in nettop (the kernel's socket
// table), and a child of an application bundle that sends 5 MB to a local server during the
// sampled second shows about 5 MB under its application.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <future>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Device/NetworkTrafficMonitor.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/PropertyList.h"
#include "Support/FakeTool.h"
#include "Support/Eventually.h"
#include "Support/TempDir.h"

extern char** environ;

namespace corvane {
namespace {

using testing::TempDir;

constexpr std::size_t kSentBytes = 5000000;

// An IPv4 address of this machine that is not a loopback one ("-t external" leaves loopback
// peers out); empty when there is none.
std::string samplerExternalAddress() {
    ifaddrs* addresses = nullptr;
    if (::getifaddrs(&addresses) != 0) return {};
    std::string found;
    for (ifaddrs* entry = addresses; entry != nullptr && found.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(addresses);
    return found;
}

std::string samplerFileText(const std::string& path) {
    try {
        return testing::readFile(path);
    } catch (const std::exception&) {
        return {};
    }
}

TEST(NetworkTrafficSampler, ChildOfAnApplicationShowsTheBytesItSent) {
    const std::string tools = std::string(CORVANE_APP_CONTENTS) + "/Library/Tools/nettop";
    if (::access(tools.c_str(), X_OK) != 0) GTEST_SKIP() << "no stand-in nettop at " << tools;
    const std::string address = samplerExternalAddress();
    if (address.empty()) GTEST_SKIP() << "no network address besides loopback";

    // The sender: a copy of bash inside an application bundle, so /proc/PID/exe lies in it.
    TempDir folder;
    const std::string bundle = folder.makeDirectory("Sender.app");
    folder.writeFile("Sender.app/Contents/Info.plist",
                     PropertyList::toXML(PlistValue(PlistValue::Dictionary{{"CFBundleName", "Mittente"}})));
    const std::string sender = folder / "Sender.app/Contents/MacOS/Sender";
    folder.writeFile("Sender.app/Contents/MacOS/Sender", testing::readFile("/bin/bash"), 0755);

    // The server: takes one connection and reads everything.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof local;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    const int port = ntohs(local.sin_port);
    std::atomic<std::size_t> received = 0;
    std::atomic<bool> accepted = false;
    std::thread server([&] {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        accepted = true;
        char buffer[65536];
        ssize_t count = 0;
        while ((count = ::read(connection, buffer, sizeof buffer)) > 0) received += static_cast<std::size_t>(count);
        ::close(connection);
    });

    // The child connects at once, sends on the first line of its input, ends on the second.
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    const std::string script = "exec 3<>/dev/tcp/" + address + "/" + std::to_string(port) +
                               "; read -r _; printf '%*s' " + std::to_string(kSentBytes) + " '' >&3; read -r _";
    std::vector<std::string> words{sender, "--norc", "-c", script};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, sender.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    const auto finish = [&] {
        (void)!::write(input[1], "\n\n", 2);
        ::close(input[1]);
        ::waitpid(child, nullptr, 0);
        ::shutdown(listener, SHUT_RDWR);
        server.join();
        ::close(listener);
    };
    if (!testing::eventually([&] { return accepted.load(); })) {
        ::kill(child, SIGKILL);
        finish();
        FAIL() << "the child did not connect";
    }

    // nettop through a wrapper that also keeps a copy of its output, to see the first sample.
    const std::string copy = folder / "nettop.out";
    const std::string wrapper = testing::writeShellScript(
        folder / "nettop", testing::shellQuoted(tools) + " \"$@\" | /usr/bin/tee " + testing::shellQuoted(copy));
    ScopedToolOverrides overrides({{"/usr/bin/nettop", wrapper}});
    NetworkTrafficMonitor monitor;
    auto reading = std::async(std::launch::async, [&] { return monitor.sample(); });
    const bool firstSample = testing::eventually([&] { return samplerFileText(copy).find(",bytes_in,bytes_out,") != std::string::npos; });
    (void)!::write(input[1], "go\n", 3);
    const bool delivered = testing::eventually([&] { return received.load() >= kSentBytes; });
    const NetworkTrafficSnapshot snapshot = reading.get();
    finish();
    ASSERT_TRUE(firstSample);
    ASSERT_TRUE(delivered);

    ASSERT_EQ(snapshot.state, NetworkTrafficState::available) << snapshot.diagnostic.value_or("");
    const auto row = std::find_if(snapshot.entries.begin(), snapshot.entries.end(),
                                  [&](const NetworkAppTraffic& entry) { return entry.applicationPath == bundle; });
    ASSERT_NE(row, snapshot.entries.end()) << samplerFileText(copy);
    EXPECT_EQ(row->displayName, "Mittente");
    EXPECT_EQ(row->id, "app:" + bundle);
    EXPECT_FALSE(row->isSystemProcess);
    ASSERT_TRUE(row->sentBytes);
    EXPECT_GE(*row->sentBytes, static_cast<std::int64_t>(kSentBytes));
    EXPECT_LT(*row->sentBytes, static_cast<std::int64_t>(kSentBytes + 100000));
    EXPECT_EQ(row->uploadBytesPerSecond, row->sentBytes) << "over the one-second interval";
    EXPECT_EQ(row->processIDs, std::vector<std::int32_t>{child});
}

}  // namespace
}  // namespace corvane
