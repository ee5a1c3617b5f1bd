// The per-application traffic reading's own costs, each beside what a user would run instead,
// interleaved round by round (median and range of 7 rounds), with the machine's load:
//   1. parsing and grouping 50,000 CSV rows (two samples of 24,999 processes in 400
//      applications), beside awk summing the same columns of the same text;
//   2. the process table (parent, start token and executable of every process, about 500 with
//      the sleepers this benchmark starts), beside `ps -eo pid,ppid,lstart,args`;
//   3. one reading of the kernel's TCP socket table with the owners of 200 connections (the
//      stand-in nettop, one sample), beside `ss -tinp`.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Device/NetworkTrafficCSVParser.h"
#include "Corvane/Device/NetworkTrafficProcessReader.h"
#include "Support/TempDir.h"

namespace {

using namespace corvane;
// Every comparison runs this many interleaved rounds, and the median and range come from these.
constexpr int kRounds = 7;

// Builds two CSV samples, each a header plus one "name.pid,in,out," row per process. The fixed
// seed makes the text the same on every run. Identities cover every pid, while applications cover
// only the pids with i % 3 != 0, grouped into 400 bundles; for example, i = 401 belongs to "App 1"
// and i = 3 has no application.
std::string trafficText(int processes, std::map<std::int32_t, NetworkTrafficApplicationIdentity>& applications,
                        std::map<std::int32_t, NetworkTrafficProcessIdentity>& identities) {
    std::mt19937 random(42);
    const char* names[] = {"Safari", "com.apple.WebKit.Networking", "Mail", "Spotify Helper", "mDNSResponder",
                           "nsurlsessiond", "Google Chrome Helper (Renderer)", "Dropbox", "apsd", "Slack Helper"};
    std::string text;
    for (int sample = 0; sample < 2; ++sample) {
        // Two headers plus 2 × 24,999 rows make the 50,000 lines.
        text += ",bytes_in,bytes_out,\n";
        for (int i = 0; i < processes; ++i) {
            const std::int32_t pid = 100 + i;
            text += names[i % 10];
            text += "." + std::to_string(pid) + "," + std::to_string(random() % 5000000) + "," +
                    std::to_string(random() % 500000) + ",\n";
            // Pids repeat in the second sample, so the identity maps are filled only once.
            if (sample == 0) {
                identities[pid] = {pid, 1, std::to_string(pid) + ":1700000000:0", "/Applications/x"};
                if (i % 3 != 0) {
                    const std::string bundle = "/Applications/App " + std::to_string(i % 400) + ".app";
                    applications[pid] = {"app:" + bundle, "App " + std::to_string(i % 400), bundle, false};
                }
            }
        }
    }
    return text;
}

// ~500 processes in all: sleepers until the table holds that many.
std::vector<pid_t> startSleepers(int wanted) {
    std::vector<pid_t> sleepers;
    // Forks only the difference between the current table and `wanted`; when the table already
    // holds that many, no sleeper is started.
    const int present = static_cast<int>(NetworkTrafficProcessReader().snapshot().size());
    for (int i = present; i < wanted; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A failed fork returns -1 and is not recorded, so fewer sleepers than asked may be
        // returned.
        if (child > 0) sleepers.push_back(child);
    }
    return sleepers;
}

// 200 loopback TCP connections, each with a few bytes sent both ways.
std::vector<int> openConnections(int count) {
    std::vector<int> sockets;
    // The port is left at zero so the kernel picks one, and getsockname reads it back into
    // `address` before connecting.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, count);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    for (int i = 0; i < count; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        // Each connect is accepted at once, in order; the first failed connect ends the loop, so
        // fewer than `count` connections may be made.
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
        const int server = ::accept(listener, nullptr, nullptr);
        if (::write(client, "hello", 5) != 5 || ::write(server, "world", 5) != 5) std::perror("write");
        // Both ends are kept, so the vector holds two descriptors per connection.
        sockets.push_back(client);
        sockets.push_back(server);
    }
    ::close(listener);
    return sockets;
}

// Times are in seconds and printed in milliseconds; the ratio is our median over the other tool's
// median.
void report(const char* what, const std::vector<double>& ours, const char* otherName, const std::vector<double>& other) {
    const bench::Spread a = bench::spreadOf(ours);
    const bench::Spread b = bench::spreadOf(other);
    std::printf("%-44s %9.2f ms (%.2f–%.2f)   %-28s %9.2f ms (%.2f–%.2f)   ratio %.2f\n", what, a.median * 1000,
                a.low * 1000, a.high * 1000, otherName, b.median * 1000, b.low * 1000, b.high * 1000,
                a.median / b.median);
}

}  // namespace

int main() {
    std::printf("Network traffic reading. Load: %s (a shared machine)\n", bench::loadAverage().c_str());
    testing::TempDir folder("corvane-traffic-bench");

    // 1. Parse and group.
    std::map<std::int32_t, NetworkTrafficApplicationIdentity> applications;
    std::map<std::int32_t, NetworkTrafficProcessIdentity> identities;
    const std::string text = trafficText(24999, applications, identities);  // with the two headers, 50,000 lines
    const std::string csv = folder.writeFile("traffic.csv", text);
    // An empty name means none of the three was found, and then the awk comparison and its report
    // are skipped.
    const std::string awk = bench::installedTool({"awk", "mawk", "gawk"});
    std::vector<double> parsing, awkRuns;
    std::size_t rows = 0;
    for (int round = 0; round < kRounds; ++round) {
        parsing.push_back(bench::seconds([&] {
            const auto parsed = NetworkTrafficCSVParser::parse(text);
            // Parsing and grouping are timed together, in delta mode with an interval of 1.0 and
            // the same identity map passed for both samples.
            rows = NetworkTrafficCSVParser::snapshot(parsed, NetworkTrafficCSVParser::Mode::delta, 1.0, identities,
                                                     identities, applications, {})
                       .entries.size();
        }));
        if (!awk.empty()) {
            awkRuns.push_back(bench::seconds([&] { bench::runTool({awk, "-F,", "{i+=$2; o+=$3} END {print i, o}", csv}); }));
        }
    }
    std::printf("50,000 rows (%zu KiB) grouped into %zu rows; target under 100 ms\n", text.size() / 1024, rows);
    if (!awk.empty()) report("parse + snapshot", parsing, "awk column sums", awkRuns);

    // 2. The process table.
    const std::vector<pid_t> sleepers = startSleepers(500);
    const NetworkTrafficProcessReader reader;
    std::vector<double> table, ps;
    std::size_t processes = 0;
    for (int round = 0; round < kRounds; ++round) {
        table.push_back(bench::seconds([&] { processes = reader.snapshot().size(); }));
        ps.push_back(bench::seconds([&] { bench::toolOutputBytes({"/usr/bin/ps", "-eo", "pid,ppid,lstart,args"}); }));
    }
    for (const pid_t sleeper : sleepers) ::kill(sleeper, SIGKILL);
    // Killing every sleeper before reaping any lets them exit together, and waitpid leaves no
    // zombies behind.
    for (const pid_t sleeper : sleepers) ::waitpid(sleeper, nullptr, 0);
    std::printf("%zu processes; target 1x or less\n", processes);
    report("process table (in process)", table, "ps -eo pid,ppid,lstart,args", ps);

    // 3. One socket table reading.
    const std::string nettop = std::string(CORVANE_APP_CONTENTS) + "/Library/Tools/nettop";
    // Falls back to /usr/sbin/ss when the lookup finds nothing; the access check below still
    // decides whether part 3 runs.
    const std::string ss = bench::installedTool({"ss"}).empty() ? "/usr/sbin/ss" : bench::installedTool({"ss"});
    if (::access(nettop.c_str(), X_OK) != 0 || ::access(ss.c_str(), X_OK) != 0) {
        std::printf("socket table: skipped (needs %s and ss)\n", nettop.c_str());
        return 0;
    }
    // Opened only after both tools are known to run, so the table each tool reads holds these
    // connections.
    const std::vector<int> sockets = openConnections(200);
    std::vector<double> dumps, ssRuns;
    for (int round = 0; round < kRounds; ++round) {
        dumps.push_back(bench::seconds([&] { bench::toolOutputBytes({nettop, "-n", "-P", "-x", "-L", "1", "-t", "all"}); }));
        ssRuns.push_back(bench::seconds([&] { bench::toolOutputBytes({ss, "-tinp"}); }));
    }
    for (const int socket : sockets) ::close(socket);
    // Counts both ends of each connection, up to 400 for 200 connections.
    std::printf("%zu TCP sockets of this process; target 2x or less\n", sockets.size());
    report("socket table (stand-in nettop -L 1)", dumps, "ss -tinp", ssRuns);
    return 0;
}
