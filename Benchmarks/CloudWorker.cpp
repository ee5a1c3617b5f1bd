// The cloud worker against `du -s` on the same iCloud Drive folder, on two trees below the
// worker's 200,000-entry limit inside Library/Mobile Documents/com~apple~CloudDocs:
// - nested: top-level folders of subfolders of files (about 150,000 entries), with iCloud states
//   on the top-level entries;
// - home-like: a seeded home-like tree (HomeTree.h, about 150,000 names: loose files at every
//   level, deep folders, hidden tool folders, links);
// - loose: 30,000 files directly in the folder, each with its iCloud state (each one a long row
//   of the worker's output, more than 16 MiB of rows in all) beside 100 folders of 1,000 files.
// Warms the cache, then alternates per tree: the worker as the application starts it (its JSON
// lines read through a pipe) and `du -s` of the same folder; on the loose tree also the worker
// and the application's client together (CloudWorkerClient::scan, which must read the folder
// whole). Prints for each the median and spread of wall and processor time and the processes
// started, the ratio (target: at most 1.0; the client's against the worker alone: at most 1.2),
// the load, and the worker's output size against what the application reads of it.
// With --tree=PATH the same race also runs on that existing folder (read only, below the
// worker's entry limit): a tree no one here designed, such as /usr/share.
// Usage: BenchmarkCloudWorker [--tree=PATH] [top-level folders] [subfolders each] [files each] [rounds]
//        [home-like entries]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "HomeTree.h"
#include "SideBySide.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/CloudWorkerClient.h"
#include "Corvane/Shared/Date.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"
#include "Support/DemoMac.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;

const std::string kCloudWorker = std::string(CORVANE_APP_CONTENTS) + "/MacOS/CorvaneCloudWorker";
const std::string kCloudState =
    R"({"status":"current","uploaded":true,"uploading":false,"downloading":false,"conflicts":false})";

void writeSmallFile(int dirfd, const std::string& name, std::size_t size) {
    const int fd = ::openat(dirfd, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return;
    static const std::string bytes(65536, 'c');
    if (::write(fd, bytes.data(), std::min(size, bytes.size())) < 0) std::perror("write");
    ::close(fd);
}

// `folders` top-level folders of `subfolders` folders of `files` files, plus a few top-level files.
// Returns the number of entries below the root.
long makeCloudTree(const std::string& root, int folders, int subfolders, int files) {
    long entries = 0;
    for (int f = 0; f < folders; ++f) {
        const std::string folder = root + "/Cartella " + std::to_string(f);
        ::mkdir(folder.c_str(), 0755);
        ::setxattr(folder.c_str(), corvane::CloudUbiquityState::attributeName, "{}", 2, 0);
        ++entries;
        for (int s = 0; s < subfolders; ++s) {
            const std::string sub = folder + "/sub" + std::to_string(s);
            ::mkdir(sub.c_str(), 0755);
            ++entries;
            const int dirfd = ::open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int i = 0; i < files; ++i) writeSmallFile(dirfd, "documento " + std::to_string(i) + ".txt", 64 + i * 37);
            entries += files;
            ::close(dirfd);
        }
    }
    const int rootfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < 20; ++i) {
        const std::string name = "file " + std::to_string(i) + ".pdf";
        writeSmallFile(rootfd, name, 20000);
        ::setxattr((root + "/" + name).c_str(), corvane::CloudUbiquityState::attributeName, kCloudState.data(),
                   kCloudState.size(), 0);
        ++entries;
    }
    ::close(rootfd);
    return entries;
}

// `loose` files directly in `root` and `folders` folders of `files` files; returns the entries.
long makeLooseTree(const std::string& root, int loose, int folders, int files) {
    ::mkdir(root.c_str(), 0755);
    const int rootfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < loose; ++i) {
        const std::string name = "documento " + std::to_string(i) + ".txt";
        writeSmallFile(rootfd, name, 100 + i % 500);
        ::setxattr((root + "/" + name).c_str(), corvane::CloudUbiquityState::attributeName, kCloudState.data(),
                   kCloudState.size(), 0);
    }
    ::close(rootfd);
    for (int f = 0; f < folders; ++f) {
        const std::string folder = root + "/Cartella " + std::to_string(f);
        ::mkdir(folder.c_str(), 0755);
        const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < files; ++i) writeSmallFile(dirfd, "f" + std::to_string(i) + ".txt", 64);
        ::close(dirfd);
    }
    return loose + static_cast<long>(folders) * (files + 1);
}

std::vector<std::string> workerArguments(const std::string& root) {
    return {kCloudWorker, "--root", root, "--deadline-seconds", "50.0", "--maximum-entries", "200000"};
}

// Races the worker against du -s on `root`, with `withClient` also the worker read by the
// application's client; false when the worker (or the client) does not finish complete.
bool raceWorker(const char* title, const std::string& root, int rounds, bool withClient = false) {
    // One checked run: the worker must finish complete (exit 0); this also warms the cache.
    const std::vector<std::string> arguments = workerArguments(root);
    const auto checked = corvane::testing::runProgram(kCloudWorker, {arguments.begin() + 1, arguments.end()});
    if (checked.status != 0) {
        std::fprintf(stderr, "the worker did not finish complete (status %d): %s\n", checked.status,
                     checked.error.c_str());
        return false;
    }
    bench::runTool({"/usr/bin/du", "-s", root});

    bench::Side worker{"CorvaneCloudWorker", {}};
    bench::Side du{"du -s", {}};
    bench::Side client{"worker + CloudWorkerClient", {}};
    std::size_t outputBytes = 0;
    bool clientComplete = true;
    std::size_t clientRows = 0;
    for (int round = 0; round < rounds; ++round) {
        worker.rounds.push_back(bench::measureRound([&] { outputBytes = bench::toolOutputBytes(arguments); }));
        du.rounds.push_back(bench::measureRound([&] { bench::toolOutputBytes({"/usr/bin/du", "-s", root}); }));
        if (!withClient) continue;
        client.rounds.push_back(bench::measureRound([&] {
            const auto result = corvane::CloudWorkerClient::scan(root, {}, kCloudWorker);
            clientComplete = clientComplete && result.isComplete;
            clientRows = result.rows.size();
        }));
    }
    std::printf("\n%s, warm cache:\n", title);
    bench::printComparison(worker, du, 1.0);
    const auto readable = corvane::CloudWorkerClient::maximumOutputBytes(
        corvane::CloudScanConfiguration(root, corvane::CloudWorkerClient::deadlineSeconds,
                                        corvane::CloudWorkerClient::maximumEntries));
    std::printf("  worker output: %zu bytes (%.2f%% of the %.1f MiB the application reads of this folder)\n",
                outputBytes, 100.0 * static_cast<double>(outputBytes) / static_cast<double>(readable),
                static_cast<double>(readable) / (1024 * 1024));
    if (withClient) {
        bench::printComparison(client, du, 1.0);
        // What reading the output costs on top of the worker: the same run, read as the
        // application reads it.
        std::printf("  worker + client against the worker alone:\n");
        bench::printComparison(client, worker, 1.2);
        // Round by round: each client run came right after a worker run, under much the same load.
        std::vector<double> wallRatios;
        std::vector<double> processorRatios;
        for (std::size_t i = 0; i < client.rounds.size() && i < worker.rounds.size(); ++i) {
            wallRatios.push_back(client.rounds[i].wall / worker.rounds[i].wall);
            processorRatios.push_back(client.rounds[i].processor / worker.rounds[i].processor);
        }
        const bench::Spread wallRatio = bench::spreadOf(wallRatios);
        const bench::Spread processorRatio = bench::spreadOf(processorRatios);
        std::printf("  by round: wall %.2fx median (%.2f-%.2f), processor %.2fx median (%.2f-%.2f)\n",
                    wallRatio.median, wallRatio.low, wallRatio.high, processorRatio.median, processorRatio.low,
                    processorRatio.high);
        std::printf("  the client read %zu rows, %s\n", clientRows, clientComplete ? "complete" : "INCOMPLETE");
    }
    return clientComplete;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string existingTree = bench::takeTreeOption(argc, argv);
    const int folders = argc > 1 ? std::atoi(argv[1]) : 30;
    const int subfolders = argc > 2 ? std::atoi(argv[2]) : 50;
    const int files = argc > 3 ? std::atoi(argv[3]) : 100;
    const int rounds = std::max(5, argc > 4 ? std::atoi(argv[4]) : 7);

    corvane::testing::TempDir dir("corvane-bench-cloud");
    const std::string top = *corvane::PathUtilities::realPath(dir.path());
    const std::string root = top + "/Users/me/Library/Mobile Documents/com~apple~CloudDocs";
    dir.makeDirectory("Users/me/Library/Mobile Documents/com~apple~CloudDocs");
    const double buildStart = corvane::systemUptime();
    const long entries = makeCloudTree(root, folders, subfolders, files);
    std::printf("nested tree: %ld entries below %s, made in %.1f s\n", entries, root.c_str(),
                corvane::systemUptime() - buildStart);

    // The home-like tree (no names that are not UTF-8: the worker counts those as missing).
    const std::string homeLike = top + "/Users/you/Library/Mobile Documents/com~apple~CloudDocs";
    dir.makeDirectory("Users/you/Library/Mobile Documents");
    bench::HomeTreeShape shape;
    shape.entries = argc > 5 ? std::atoi(argv[5]) : 150000;
    shape.oddBytes = false;
    const auto summary = bench::buildHomeTree(homeLike, shape);
    std::printf("home-like tree: %d entries below %s\n", summary.entries, homeLike.c_str());
    const std::string loose = top + "/Users/loose/Library/Mobile Documents/com~apple~CloudDocs";
    dir.makeDirectory("Users/loose/Library/Mobile Documents");
    std::printf("loose tree: %ld entries below %s\n", makeLooseTree(loose, 30000, 100, 1000), loose.c_str());

    std::printf("load before: %s\n", bench::loadAverage().c_str());
    bool complete = raceWorker("nested folders", root, rounds);
    complete = raceWorker("home-like tree", homeLike, rounds) && complete;
    complete = raceWorker("loose files at the top", loose, rounds, true) && complete;
    if (!existingTree.empty()) complete = raceWorker(existingTree.c_str(), existingTree, rounds) && complete;
    std::printf("load after: %s\n", bench::loadAverage().c_str());
    std::error_code ignored;
    std::filesystem::remove_all(top + "/Users", ignored);  // one pass, faster than the folder's own clean-up
    return complete ? 0 : 1;
}
