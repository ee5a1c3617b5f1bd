// The code inventory reader on a large application bundle (50,000 files, a 30 MB CodeResources
// sealing them, universal executables in plug-ins and frameworks) against what one would run
// instead: find's executables handed to llvm-lipo. `llvm-lipo -archs` takes one file, so the
// direct form runs it once per executable (`-exec … {} \;`); `llvm-lipo -info {} +` is the
// batched form. Runs are interleaved; medians and spreads of the runs are printed.
//
// Usage: BenchmarkUniversalCodeInventoryReader [files] [executables] [runs]
//        (default 50000 500 7). Needs the Mach-O fixtures of the build (LLVM tools).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Shared/PropertyList.h"
#include "CorvaneUniversalCore/UniversalCodeInventoryReader.h"
#include "Support/ScratchFileSystem.h"

using namespace corvane;

namespace {

// Reads the whole file in 64 KiB chunks. It returns an empty string when the file cannot be
// opened, and main treats that as a missing fixture. If a read fails partway, the loop stops and
// the bytes read so far are returned.
std::string readerBenchFile(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return {};
    std::string bytes;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
    std::fclose(in);
    return bytes;
}

// Parent folders are created first, and a failed open or a short write aborts the run. chmod
// afterwards sets the exact mode whatever the umask, so executables really get 0755, which the
// find commands' -perm -u+x test depends on.
void readerBenchWrite(const std::string& path, const std::string& bytes, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) std::abort();
    std::fclose(out);
    ::chmod(path.c_str(), mode);
}

struct Spread {
    double median, low, high;
};

// Gives the median, the fastest and the slowest of the runs. values must not be empty; main always
// passes at least five.
Spread spreadOf(const std::vector<double>& values) {
    return {bench::median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so the floors apply: "abc" or "200" as the file
    // count both become 1000, and runs never drop below 5.
    const int files = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 50000;
    const int executables = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
    const int runs = argc > 3 ? std::max(5, std::atoi(argv[3])) : 7;
    const std::string fat = readerBenchFile(std::string(CORVANE_BINARY_DIR) + "/MachOFixtures/fat-arm64-x86_64");
    const std::string dylib = readerBenchFile(std::string(CORVANE_BINARY_DIR) + "/MachOFixtures/fat-dylib");
    const std::string lipo = bench::installedTool({"llvm-lipo", "llvm-lipo-14"});
    // A missing fixture or tool ends with status 0, so the benchmark is skipped rather than
    // failed.
    if (fat.empty() || dylib.empty() || lipo.empty()) {
        std::cerr << "skipped: needs the build's Mach-O fixtures and llvm-lipo\n";
        return 0;
    }
    testing::ScratchFileSystem scratch("corvane-bench-reader");
    if (bench::skipWithout(scratch)) return 0;

    // The bundle: executables in plug-ins and frameworks, resources in folders of 500, every
    // resource sealed (files and files2, with long descriptive names as large bundles have).
    const std::string app = scratch / "Large.app";
    const std::string contents = app + "/Contents";
    readerBenchWrite(contents + "/Info.plist",
                     PropertyList::toXML(PlistValue(PlistValue::Dictionary{{"CFBundleExecutable", "Large"},
                                                                           {"CFBundleIdentifier", "com.example.large"}})),
                     0644);
    readerBenchWrite(contents + "/MacOS/Large", fat, 0755);
    // Index 0 is the main executable written just above. The rest alternate: even indices become
    // framework dylibs, odd ones plug-in executables. With 500 executables that gives 249
    // frameworks and 250 plug-ins.
    for (int i = 1; i < executables; ++i) {
        if (i % 2 == 0) {
            const std::string name = "Kit" + std::to_string(i);
            readerBenchWrite(contents + "/Frameworks/" + name + ".framework/Versions/A/" + name, dylib, 0755);
        } else {
            const std::string name = "Extension" + std::to_string(i);
            readerBenchWrite(contents + "/PlugIns/" + name + ".appex/Contents/MacOS/" + name, fat, 0755);
        }
    }
    PlistValue::Dictionary sealed;
    PlistValue::Dictionary legacy;
    // The 2 are Info.plist and CodeResources, so the bundle holds exactly `files` files. For
    // example, 50000 - 500 - 2 = 49498 resources. The floor of 0 covers more executables than
    // files.
    const int resources = std::max(0, files - executables - 2);
    for (int i = 0; i < resources; ++i) {
        // i / 500 puts 500 assets in each section folder.
        const std::string relative = "Resources/Catalogue section " + std::to_string(i / 500) + "/Asset " +
                                     std::to_string(i) +
                                     " of the illustrated reference library, second edition, with the annotations and "
                                     "cross references of its chapter (revised text).dat";
        const std::string path = contents + "/" + relative;
        // Each folder is created only for the first asset of its section. This relies on i rising
        // in order.
        if (i % 500 == 0) std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, "asset\n", 6) != 6) std::abort();
        ::close(fd);
        // Digests are filled with the byte i repeated, 32 bytes for hash2 and 20 for hash. Every
        // seventh resource is marked optional.
        sealed[relative] = PlistValue::Dictionary{{"hash2", PlistValue::Data{std::string(32, static_cast<char>(i))}},
                                                  {"optional", i % 7 == 0}};
        legacy[relative] = PlistValue::Dictionary{{"hash", PlistValue::Data{std::string(20, static_cast<char>(i))}}};
    }
    // Both seal dictionaries name the same resources. Its size is what the summary prints as the
    // CodeResources megabytes.
    const std::string seal = PropertyList::toXML(PlistValue(PlistValue::Dictionary{{"files", legacy}, {"files2", sealed}}));
    readerBenchWrite(contents + "/_CodeSignature/CodeResources", seal, 0644);

    // The ";" form starts one llvm-lipo per executable. Resources are written 0644, so -perm -u+x
    // leaves them out.
    const std::vector<std::string> perFile{"/usr/bin/find", app, "-type", "f", "-perm", "-u+x", "-exec", lipo, "-archs", "{}", ";"};
    // The "+" form hands many paths to each llvm-lipo run.
    const std::vector<std::string> batched{"/usr/bin/find", app, "-type", "f", "-perm", "-u+x", "-exec", lipo, "-info", "{}", "+"};
    std::vector<double> readerTimes, perFileTimes, batchedTimes;
    UniversalCodeInventoryReader::Report report;
    // The three measurements alternate within each run, so changes in the machine's load fall on
    // all of them alike.
    for (int run = 0; run < runs; ++run) {
        readerTimes.push_back(bench::seconds([&] {
            // Only the last run's report is kept; its status and counts are printed below.
            report = UniversalCodeInventoryReader::read(app, UniversalCodeInventory::ExecutionContext::appleSilicon);
        }));
        perFileTimes.push_back(bench::seconds([&] {
            if (!bench::runTool(perFile)) std::cerr << "find -exec llvm-lipo -archs failed\n";
        }));
        batchedTimes.push_back(bench::seconds([&] {
            if (!bench::runTool(batched)) std::cerr << "find -exec llvm-lipo -info failed\n";
        }));
    }
    const Spread reader = spreadOf(readerTimes);
    const Spread direct = spreadOf(perFileTimes);
    const Spread batch = spreadOf(batchedTimes);
    const auto line = [](const char* name, const Spread& s) {
        std::cout << "  " << name << ": median " << s.median << " s (" << s.low << " – " << s.high << ")\n";
    };
    // A saving with no value is printed as -1.
    std::cout << "code inventory of " << files << " files, " << executables << " universal executables, "
              << seal.size() / 1e6 << " MB CodeResources; " << runs << " interleaved runs\n"
              << "  status " << toString(report.status()) << ", saving "
              << report.logicalAlternativeSliceBytes().value_or(-1) << " bytes, " << report.readIssues.size()
              << " read issues, " << report.binaryHeaderReadByteCount << " header bytes read\n";
    line("reader", reader);
    line("find -exec llvm-lipo -archs {} \\;", direct);
    line("find -exec llvm-lipo -info {} +", batch);
    // Both ratios compare medians; a value below 1 means the reader was faster.
    std::cout << "  ratio reader / (find + llvm-lipo -archs per file): " << reader.median / direct.median << "\n"
              << "  ratio reader / (find + llvm-lipo -info batched): " << reader.median / batch.median << "\n";
    return 0;
}
