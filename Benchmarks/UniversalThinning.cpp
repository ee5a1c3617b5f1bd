// Thinning a signed universal application of about 200 MB (a main executable and a framework,
// arm64 + x86_64, linked by ld64.lld and signed by our test signer) the way the helper does it
// (prepare, then validate and perform, with the production services: the in-process signature
// verifier and the running-code check), against what one would run by hand: `llvm-lipo -thin
// arm64` of each universal file into a temporary, then `cp` over the original. Warm: before each
// run the application is copied afresh and `sync`ed, so both start from cached, clean pages. The
// engine's fsyncs (journals, copies, folders) are timed apart by wrapping fsync in this program,
// and its signature checks through its verifySignature service. Then SHA-256 throughput (the
// engine's digest: 1 MiB reads into OpenSSL) against `sha256sum` and `openssl dgst -sha256` on
// the same cached file. Runs are interleaved; medians and ranges are printed.
//
// Usage: BenchmarkUniversalThinning [megabytes] [runs]   (default 200 7; TMPDIR picks the disk)
// Needs clang, ld64.lld and llvm-lipo (scripts/demo_mac/make-macho) and python3 (the signer).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "CorvaneUniversalCore/UniversalSignatureVerifier.h"
#include "CorvaneUniversalCore/UniversalThinningEngine.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/CodeSigner.h"
#include "Support/FatBinaryBuilder.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace {

std::atomic<long> thinningBenchFsyncCount{0};
std::atomic<long long> thinningBenchFsyncNanoseconds{0};

}  // namespace

// Every fsync of this process (the engine's included) is counted and timed.
extern "C" int fsync(int fd) {
    const auto start = std::chrono::steady_clock::now();
    const int result = static_cast<int>(::syscall(SYS_fsync, fd));
    thinningBenchFsyncNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count();
    ++thinningBenchFsyncCount;
    return result;
}

namespace {

namespace bench = corvane::bench;
namespace fs = std::filesystem;

std::string fileSystemName(const std::string& path) {
    struct statfs volume {};
    if (::statfs(path.c_str(), &volume) != 0) return "?";
    switch (static_cast<unsigned long>(volume.f_type)) {
        case 0xEF53: return "ext4";
        case 0x01021994: return "tmpfs";
        case 0x794C7630: return "overlayfs";
        case 0x9123683E: return "btrfs";
        case 0x58465342: return "xfs";
        default: return "other";
    }
}

// The application as the signer leaves it: a universal main executable and a universal
// framework sealed as nested code, two languages (one optional), an icon.
bool makeSignedThinningApp(const std::string& app, std::uint64_t megabytes) {
    const std::string makeMacho = std::string(CORVANE_SOURCE_DIR) + "/scripts/demo_mac/make-macho";
    const std::string contents = app + "/Contents";
    const std::string version = contents + "/Frameworks/Kit.framework/Versions/A";
    corvane::testing::makeApplicationBundle(
        app, {.executable = "Big", .bundleIdentifier = "com.example.big", .languages = {"en", "fr"},
              .optionalLanguages = {"fr"}, .sealed = false});
    fs::create_directories(version + "/Resources");
    // Each slice carries its share as padding: 5/8 of the bytes in the main executable.
    const std::uint64_t bytes = megabytes * 1000000;
    const std::string mainPad = std::to_string(bytes * 5 / 16);
    const std::string kitPad = std::to_string(bytes * 3 / 16);
    if (!bench::runTool({"python3", makeMacho, contents + "/MacOS/Big", "arm64,x86_64", "--pad", mainPad, "--seed", "big"}) ||
        !bench::runTool({"python3", makeMacho, version + "/Kit", "arm64,x86_64", "--kind", "dylib", "--pad", kitPad,
                         "--seed", "kit"})) {
        return false;
    }
    corvane::testing::writePlist(version + "/Resources/Info.plist",
                                 {{"CFBundleIdentifier", "com.example.kit"}, {"CFBundleExecutable", "Kit"}});
    corvane::testing::writeSeal(version, {{"Resources/Info.plist", corvane::testing::sealedFile(false)}});
    fs::create_symlink("A", contents + "/Frameworks/Kit.framework/Versions/Current");
    fs::create_symlink("Versions/Current/Kit", contents + "/Frameworks/Kit.framework/Kit");
    corvane::testing::writeBinaryFile(contents + "/Resources/AppIcon.icns", "icns", 0644);
    const corvane::PlistValue::Dictionary rules{
        {"^Resources/", corvane::PlistValue::Dictionary{{"weight", 20.0}}},
        {"^Resources/.*\\.lproj/", corvane::PlistValue::Dictionary{{"optional", true}, {"weight", 1000.0}}}};
    corvane::testing::writePlist(
        contents + "/_CodeSignature/CodeResources",
        {{"files2", corvane::PlistValue::Dictionary{
                        {"Resources/AppIcon.icns", corvane::testing::sealedFile(false)},
                        {"Resources/en.lproj/Localizable.strings", corvane::testing::sealedFile(false)},
                        {"Resources/fr.lproj/Localizable.strings", corvane::testing::sealedFile(true)},
                        {"Frameworks/Kit.framework", corvane::testing::sealedCode()}}},
         {"rules2", rules}});
    std::string error;
    if (!corvane::testing::signBundle(app, std::nullopt, &error)) {
        std::cerr << "signing failed: " << error << "\n";
        return false;
    }
    return true;
}

std::uint64_t bytesBelow(const std::string& folder) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) total += entry.file_size();
    }
    return total;
}

// A fresh copy of the pristine application in place, its pages cached and clean.
void restoreApplication(const std::string& pristine, const std::string& app) {
    fs::remove_all(app);
    if (!bench::runTool({"/bin/cp", "-a", pristine, app})) std::abort();
    ::sync();
}

void printSpread(const char* name, const bench::Spread& spread, const char* unit = "s") {
    std::cout << "  " << name << ": median " << spread.median << " " << unit << " (" << spread.low << " – " << spread.high
              << ")\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? static_cast<std::uint64_t>(std::max(10, std::atoi(argv[1]))) : 200;
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 7;
    const std::string lipo = bench::installedTool({"llvm-lipo", "llvm-lipo-14"});
    const std::string sha256sum = bench::installedTool({"sha256sum"});
    const std::string openssl = bench::installedTool({"openssl"});
    if (lipo.empty() || sha256sum.empty()) {
        std::cerr << "skipped: needs llvm-lipo and sha256sum\n";
        return 0;
    }
    std::cout << "load before: " << bench::loadAverage() << "\n";

    // A Mac root with /Applications, the user's home and the helper's state folder's parent.
    corvane::testing::TempDir folder("corvane-bench-thinning");
    const std::string root = *corvane::PathUtilities::realPath(folder.path()) + "/mac";
    const std::string home = root + "/Users/bench";
    fs::create_directories(root + "/Applications");
    fs::create_directories(home);
    fs::create_directories(root + "/private/var/db");
    const corvane::testing::ScopedMacRoot macRoot(root, "bench");
    const std::string pristine = folder / "Big.app";
    const std::string app = root + "/Applications/Big.app";
    if (!makeSignedThinningApp(pristine, megabytes)) {
        std::cerr << "skipped: the application could not be built and signed (clang, ld64.lld, llvm-lipo, python3)\n";
        return 0;
    }
    const std::vector<std::string> universal{"Contents/MacOS/Big", "Contents/Frameworks/Kit.framework/Versions/A/Kit"};
    const std::uint64_t fatBytes = bytesBelow(pristine);

    std::vector<double> engineTimes, planTimes, fsyncTimes, signatureTimes, referenceTimes;
    long fsyncsPerRun = 0;
    int signaturesPerRun = 0;
    std::int64_t removed = 0;
    for (int run = 0; run <= runs; ++run) {  // run 0 warms up and is not counted
        restoreApplication(pristine, app);
        double signatureSeconds = 0;
        int signatures = 0;
        corvane::UniversalThinningEngine::Operations operations;
        operations.homeDirectory = [&](std::uint32_t) { return std::optional<std::string>(home); };
        operations.verifySignature = [&](const std::string& bundle) {
            std::string identity;
            signatureSeconds += bench::seconds([&] { identity = corvane::UniversalSignatureVerifier::signature(bundle); });
            ++signatures;
            return identity;
        };
        corvane::UniversalThinningEngine engine({root + "/Applications"}, static_cast<std::uint32_t>(::geteuid()),
                                                root + "/private/var/db/io.corvane.PrivilegedHelper.universal", operations,
                                                corvane::MacRoot::current());
        thinningBenchFsyncCount = 0;
        thinningBenchFsyncNanoseconds = 0;
        corvane::UniversalThinningPlan plan;
        double planSeconds = 0;
        const double engineSeconds = bench::seconds([&] {
            planSeconds = bench::seconds([&] { plan = engine.prepare(app); });
            engine.validate(plan);
            removed = engine.perform(plan).removedBytes;
        });

        restoreApplication(pristine, app);
        const double referenceSeconds = bench::seconds([&] {
            for (const auto& relative : universal) {
                const std::string file = app + "/" + relative;
                const std::string thin = file + ".thin";
                if (!bench::runTool({lipo, file, "-thin", "arm64", "-output", thin}) ||
                    !bench::runTool({"/bin/cp", thin, file})) {
                    std::cerr << "llvm-lipo -thin + cp failed\n";
                }
                ::unlink(thin.c_str());
            }
        });
        if (run == 0) continue;
        engineTimes.push_back(engineSeconds);
        planTimes.push_back(planSeconds);
        fsyncTimes.push_back(static_cast<double>(thinningBenchFsyncNanoseconds.load()) / 1e9);
        signatureTimes.push_back(signatureSeconds);
        referenceTimes.push_back(referenceSeconds);
        fsyncsPerRun = thinningBenchFsyncCount.load();
        signaturesPerRun = signatures;
    }
    std::vector<double> withoutFsync, ownWork;
    for (std::size_t i = 0; i < engineTimes.size(); ++i) {
        withoutFsync.push_back(engineTimes[i] - fsyncTimes[i]);
        ownWork.push_back(engineTimes[i] - fsyncTimes[i] - signatureTimes[i]);
    }

    const auto engine = bench::spreadOf(engineTimes);
    const auto reference = bench::spreadOf(referenceTimes);
    const auto engineWithoutFsync = bench::spreadOf(withoutFsync);
    std::cout << "thinning a " << fatBytes / 1e6 << " MB signed universal application (2 universal files, "
              << fileSystemName(folder.path()) << "), " << runs << " interleaved warm runs\n"
              << "  removed " << removed / 1e6 << " MB, " << fsyncsPerRun << " fsyncs and " << signaturesPerRun
              << " signature checks per engine run\n";
    printSpread("engine (prepare + validate + perform)", engine);
    printSpread("  of which prepare", bench::spreadOf(planTimes));
    printSpread("  of which signature checks", bench::spreadOf(signatureTimes));
    printSpread("  of which fsyncs", bench::spreadOf(fsyncTimes));
    printSpread("engine without its fsyncs", engineWithoutFsync);
    printSpread("engine without fsyncs and signature checks", bench::spreadOf(ownWork));
    printSpread("llvm-lipo -thin arm64 + cp, per file", reference);
    std::cout << "  ratio engine / (llvm-lipo + cp): " << engine.median / reference.median << "\n"
              << "  ratio engine without fsyncs / (llvm-lipo + cp): " << engineWithoutFsync.median / reference.median
              << "\n"
              << "  ratio engine without fsyncs and signature checks / (llvm-lipo + cp): "
              << bench::median(ownWork) / reference.median << "\n";

    // SHA-256 throughput on the pristine main executable, cached.
    const std::string hashed = pristine + "/Contents/MacOS/Big";
    const double hashedMB = static_cast<double>(fs::file_size(hashed)) / 1e6;
    std::vector<double> ours, coreutils, opensslTimes;
    for (int run = 0; run <= runs; ++run) {
        const int fd = ::open(hashed.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::abort();
        const double engineDigest = bench::seconds([&] { (void)corvane::UniversalThinningEngine::digest(fd, 1e18); });
        ::close(fd);
        const double sum = bench::seconds([&] { (void)bench::runTool({sha256sum, hashed}); });
        const double dgst = openssl.empty() ? 0 : bench::seconds([&] { (void)bench::runTool({openssl, "dgst", "-sha256", hashed}); });
        if (run == 0) continue;
        ours.push_back(hashedMB / engineDigest);
        coreutils.push_back(hashedMB / sum);
        if (!openssl.empty()) opensslTimes.push_back(hashedMB / dgst);
    }
    std::cout << "SHA-256 of a cached " << hashedMB << " MB file, " << runs << " interleaved runs\n";
    printSpread("engine digest", bench::spreadOf(ours), "MB/s");
    printSpread("sha256sum", bench::spreadOf(coreutils), "MB/s");
    if (!opensslTimes.empty()) printSpread("openssl dgst -sha256", bench::spreadOf(opensslTimes), "MB/s");
    std::cout << "  ratio engine / sha256sum (throughput): " << bench::median(ours) / bench::median(coreutils) << "\n";
    if (!opensslTimes.empty()) {
        std::cout << "  ratio engine / openssl dgst (throughput): " << bench::median(ours) / bench::median(opensslTimes)
                  << "\n";
    }
    std::cout << "load after: " << bench::loadAverage() << "\n";
    return 0;
}
