// The cloud worker against `du -s` on the same iCloud Drive folder.
//
// Builds a tree of about 150,000 entries (below the worker's 200,000 limit) inside
// Library/Mobile Documents/com~apple~CloudDocs, with iCloud states on the top-level entries,
// warms the cache, then alternates: the worker as the application starts it (its JSON lines read
// through a pipe) and `du -s` of the same folder. Prints the median and spread of each, their
// ratio (target: at most 1.0) and the worker's output size (the application reads at most 16 MiB).
// Usage: BenchmarkCloudWorker [top-level folders] [subfolders each] [files each] [rounds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Platform/PathUtilities.h"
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

std::vector<std::string> workerArguments(const std::string& root) {
    return {kCloudWorker, "--root", root, "--deadline-seconds", "50.0", "--maximum-entries", "200000"};
}

void printSeries(const char* name, const std::vector<double>& values) {
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    std::printf("%-12s median %7.1f ms   spread %7.1f .. %7.1f ms\n", name, bench::median(values) * 1000,
                *lowest * 1000, *highest * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::atoi(argv[1]) : 30;
    const int subfolders = argc > 2 ? std::atoi(argv[2]) : 50;
    const int files = argc > 3 ? std::atoi(argv[3]) : 100;
    const int rounds = std::max(5, argc > 4 ? std::atoi(argv[4]) : 7);

    corvane::testing::TempDir dir("corvane-bench-cloud");
    const std::string root =
        *corvane::PathUtilities::realPath(dir.path()) + "/Users/me/Library/Mobile Documents/com~apple~CloudDocs";
    dir.makeDirectory("Users/me/Library/Mobile Documents/com~apple~CloudDocs");
    const double buildStart = corvane::systemUptime();
    const long entries = makeCloudTree(root, folders, subfolders, files);
    std::printf("tree: %ld entries below %s, made in %.1f s\n", entries, root.c_str(),
                corvane::systemUptime() - buildStart);

    // One checked run: the worker must finish complete (exit 0); this also warms the cache.
    const std::vector<std::string> arguments = workerArguments(root);
    const auto checked = corvane::testing::runProgram(kCloudWorker, {arguments.begin() + 1, arguments.end()});
    if (checked.status != 0) {
        std::fprintf(stderr, "the worker did not finish complete (status %d): %s\n", checked.status, checked.error.c_str());
        return 1;
    }
    bench::runTool({"/usr/bin/du", "-s", root});

    std::vector<double> worker;
    std::vector<double> du;
    std::size_t outputBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        worker.push_back(bench::seconds([&] { outputBytes = bench::toolOutputBytes(workerArguments(root)); }));
        du.push_back(bench::seconds([&] { bench::toolOutputBytes({"/usr/bin/du", "-s", root}); }));
    }
    std::printf("%d rounds, warm cache, interleaved\n", rounds);
    printSeries("worker", worker);
    printSeries("du -s", du);
    std::printf("ratio worker / du -s: %.2fx (target <= 1.0x)\n", bench::median(worker) / bench::median(du));
    std::printf("worker output: %zu bytes (%.2f%% of the 16 MiB the application reads)\n", outputBytes,
                100.0 * static_cast<double>(outputBytes) / (16.0 * 1024 * 1024));
    return 0;
}
