// The content searches and their picture workers never tell what they could not read as nothing:
// on a kernel without openat2 the files of a Mac root are still read (the walk of our own takes
// its place); a search whose pictures no decoder can read on this system is not run, and says so;
// a picture is refused only for what it costs itself (a worker is retired before the system's
// limit on its life ends a good picture, and a worker that dies before it is ready is seen at
// once, not at the start limit).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/DuplicateFinder.h"
#include "Corvane/Files/PictureWorker.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/KernelCalls.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/DropPrivileges.h"
#include "Support/ImageScenes.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using Kind = DiskScanner::PersonalScanKind;
using Clock = std::chrono::steady_clock;

constexpr const char* kFaultsProgram = CORVANE_PICTURE_WORKER_FAULTS_PROGRAM;

// The kernel answers openat2 with ENOSYS for the lifetime of a scope, as older kernels, some
// sandboxes and valgrind do.
class WithoutOpenat2 {
public:
    WithoutOpenat2() { kernel::setAbsentForTesting(kernel::Call::openat2, true); }
    ~WithoutOpenat2() { kernel::setAbsentForTesting(kernel::Call::openat2, false); }
    WithoutOpenat2(const WithoutOpenat2&) = delete;
    WithoutOpenat2& operator=(const WithoutOpenat2&) = delete;
};

std::string randomContent(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

std::vector<std::set<std::string>> groupNames(const std::vector<std::vector<std::string>>& groups,
                                              const std::string& base) {
    std::vector<std::set<std::string>> names;
    for (const auto& group : groups) {
        std::set<std::string> one;
        for (const auto& path : group) one.insert(path.substr(base.size() + 1));
        names.push_back(std::move(one));
    }
    return names;
}

std::string script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.writeFile(name, "#!/bin/sh\n" + body + "\n");
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
}

fsx::FD openRead(const std::string& path) { return fsx::FD(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

std::string faultMarker(const std::string& what) {
    std::string text = "corvane-picture-worker-fault:" + what + "\n";
    text.resize(4096, ' ');
    return text;
}

// Duplicates and look-alike pictures of a Mac root, searched on a kernel without openat2: every
// file is read (by the walk that resolves inside the root), none is dropped unread.
TEST(NothingWhereNothingWasRead, ContentSearchesOfAMacRootReadTheirFilesWhereOpenat2AnswersENOSYS) {
    testing::TempDir dir;
    const std::string root = dir.makeDirectory("mac");
    testing::ScopedMacRoot mac(root);
    const std::string home = MacRoot::current().home();
    ASSERT_EQ(home.rfind(root + "/", 0), 0u) << home;
    const std::string documents = home + "/Documents";
    const std::string pictures = home + "/Pictures";
    std::filesystem::create_directories(documents);
    std::filesystem::create_directories(pictures);
    const std::string content = randomContent(150 * 1024, 7);
    testing::writeImageFile(documents + "/offerta.bin", QByteArray::fromStdString(content));
    testing::writeImageFile(documents + "/offerta copia.bin", QByteArray::fromStdString(content));
    testing::writeImageFile(documents + "/altro.bin", QByteArray::fromStdString(randomContent(150 * 1024, 8)));
    const QImage harbour = testing::texturedScene(21);
    testing::writeImageFile(pictures + "/porto.png", testing::pngBytes(harbour));
    testing::writeImageFile(pictures + "/porto q70.jpg", testing::jpegBytes(harbour, 70));
    testing::writeImageFile(pictures + "/mercato.png", testing::pngBytes(testing::texturedScene(22)));

    const WithoutOpenat2 noOpenat2;
    DiskScanner::Dependencies dependencies{.home = home};
    dependencies.personal.imageThumbnails = std::make_shared<QtImageThumbnailReader>();
    DiskScanner scanner(std::move(dependencies));

    std::vector<std::vector<std::string>> duplicates;
    for (const auto& group : scanner.findDuplicates(home, DiskScanner::kDuplicateMinimumSize)) {
        duplicates.emplace_back();
        for (const auto& file : group.files) duplicates.back().push_back(file.path);
    }
    EXPECT_EQ(groupNames(duplicates, documents),
              (std::vector<std::set<std::string>>{{"offerta.bin", "offerta copia.bin"}}));

    std::vector<std::vector<std::string>> similar;
    for (const auto& group : scanner.scanSimilarImages(home)) {
        similar.emplace_back();
        for (const auto& image : group.images) similar.back().push_back(image.path);
    }
    EXPECT_EQ(groupNames(similar, pictures), (std::vector<std::set<std::string>>{{"porto.png", "porto q70.jpg"}}));

    for (const Kind kind : {Kind::duplicates, Kind::similarImages}) {
        const auto coverage = scanner.personalScanCoverage(kind);
        ASSERT_TRUE(coverage);
        EXPECT_TRUE(coverage->failures.empty()) << PersonalScanPlanner::describe(coverage->failures.front().reason);
    }
}

// A candidate that is there but cannot be opened (closed to the reading user) is never compared:
// the finder lists it as not read, so the search says it covers the rest only, never a bare 0.
TEST(NothingWhereNothingWasRead, ADuplicateCandidateThatCannotBeOpenedIsListedAsNotRead) {
    testing::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the unprivileged reader may list it
    const std::string content = randomContent(8192, 3);
    const std::string open = dir.writeFile("aperto.bin", content);
    const std::string closed = dir.writeFile("chiuso.bin", content, 0000);
    const int outcome = testing::runWithoutPrivileges([&] {
        DuplicateFinder finder(1, {.workers = 1, .root = MacRoot()});
        finder.add(open);
        finder.add(closed);
        if (!finder.finish().empty()) return 10;  // nothing compared, nothing grouped
        return finder.unreadPaths() == std::vector<std::string>{closed} ? 0 : 11;
    });
    EXPECT_EQ(outcome, 0);
}

// A worker that never says its hello, however it ends (it cannot be confined on this system, it
// exits or crashes before it is ready, its program is missing or cannot be run here), makes a
// similar-image search not run as a whole, with its reason: never "no similar series" over
// pictures nobody read, nor each picture blamed for the system.
TEST(NothingWhereNothingWasRead, ASimilarImageSearchWhoseDecoderCannotRunHereIsNotRun) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string pictures = dir.makeDirectory("home/Pictures");
    const QImage harbour = testing::texturedScene(21);
    testing::writeImageFile(pictures + "/porto.png", testing::pngBytes(harbour));
    testing::writeImageFile(pictures + "/porto q70.jpg", testing::jpegBytes(harbour, 70));
    const std::string notRunnable = dir.writeFile("not-runnable", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(notRunnable.c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::string program;
    };
    const std::vector<Case> cases = {
        // The worker's own status for "my limits or filter could not be set".
        {"cannot be confined", script(dir, "unconfinable", "exit 87")},
        // Ends before its hello, every time, for its own reasons: never a decoder that ran.
        {"ends with status 1 before its hello", script(dir, "exit-1", "exit 1")},
        {"crashes before its hello", script(dir, "segv", "kill -SEGV $$")},
        {"a library it needs is missing (the loader's status)", script(dir, "no-library", "exit 127")},
        {"program missing", dir / "no-such-worker"},
        {"program without its run bit", notRunnable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskScanner::Dependencies dependencies{.home = home};
        auto pool = std::make_shared<PictureWorkerPool>(PictureWorkerLimits{}, c.program);
        dependencies.personal.imageThumbnails = std::make_shared<PictureWorkerReader>(std::move(pool));
        DiskScanner scanner(std::move(dependencies));
        try {
            const auto groups = scanner.scanSimilarImages(home);
            ADD_FAILURE() << "the search gave " << groups.size() << " groups over pictures nobody read";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "Corvane.PictureDecoding");
            EXPECT_NE(error.description().find("non è stata eseguita"), std::string::npos) << error.description();
        }
    }
}

// A worker that fails every other start, while the search starts several at once: each picture
// whose worker failed to start is tried again in another, and none is refused for it.
TEST(NothingWhereNothingWasRead, PicturesWhoseWorkerFailsEveryOtherStartAreTriedAgainNotRefused) {
    if (::access(kFaultsProgram, X_OK) != 0) GTEST_SKIP() << "the test build of the worker is not built";
    if (::access("/usr/bin/flock", X_OK) != 0) GTEST_SKIP() << "no flock to count the starts";
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string pictures = dir.makeDirectory("home/Pictures");
    const std::string counted = dir.writeFile("starts", "");
    // The starts are counted in turn, under a lock: the first, third, fifth ... end before their hello.
    const std::string program = script(dir, "every-other",
                                       "exec 9>>'" + counted + "'\n"
                                       "/usr/bin/flock 9\n"
                                       "n=$(wc -c < '" + counted + "')\n"
                                       "printf x >> '" + counted + "'\n"
                                       "exec 9>&-\n"
                                       "[ $((n % 2)) -eq 0 ] && exit 1\n"
                                       "exec '" + std::string(kFaultsProgram) + "' \"$@\"");
    std::vector<std::set<std::string>> expected;
    for (const int seed : {41, 42, 43, 44, 45, 46}) {
        const QImage scene = testing::texturedScene(seed);
        const std::string name = "scena" + std::to_string(seed);
        testing::writeImageFile(pictures + "/" + name + ".png", testing::pngBytes(scene));
        testing::writeImageFile(pictures + "/" + name + ".jpg", testing::jpegBytes(scene, 80));
        expected.push_back({name + ".png", name + ".jpg"});
    }
    PictureWorkerLimits limits;
    limits.picturesPerWorker = 1;  // a start for every picture
    DiskScanner::Dependencies dependencies{.home = home};
    dependencies.personal.imageThumbnails =
        std::make_shared<PictureWorkerReader>(std::make_shared<PictureWorkerPool>(limits, program));
    DiskScanner scanner(std::move(dependencies));
    std::vector<std::vector<std::string>> similar;
    for (const auto& group : scanner.scanSimilarImages(home)) {
        similar.emplace_back();
        for (const auto& image : group.images) similar.back().push_back(image.path);
    }
    std::vector<std::set<std::string>> got = groupNames(similar, pictures);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    const auto coverage = scanner.personalScanCoverage(Kind::similarImages);
    ASSERT_TRUE(coverage);
    for (const auto& failure : coverage->failures) {
        ADD_FAILURE() << failure.url << ": " << PersonalScanPlanner::describe(failure.reason);
    }
}

// A worker near the system's limit on its life's processor time is retired between pictures:
// every good picture decodes, none is ended by that limit half way (a small limit injected).
TEST(NothingWhereNothingWasRead, AWorkerNearItsProcessorLimitIsRetiredBeforeItEndsAGoodPicture) {
    if (::access(kFaultsProgram, X_OK) != 0) GTEST_SKIP() << "the test build of the worker is not built";
    testing::TempDir dir;
    // Each picture costs 300 ms of processor time, well within its own allowance; eight of them
    // cost more than one worker's life of 2 s.
    const std::string picture = dir.writeFile("costly.jpg", faultMarker("work:300"));
    PictureWorkerLimits limits;
    limits.workers = 1;
    limits.processorTime = std::chrono::milliseconds(800);
    limits.lifetimeProcessorTime = std::chrono::seconds(2);
    PictureWorkerPool pool(limits, kFaultsProgram);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const fsx::FD file = openRead(picture);
        const ImageThumbnailReader::Decoding got = pool.decode(file.get(), 64, {});
        EXPECT_TRUE(got.thumbnail);
        EXPECT_EQ(got.refusal, ImageRefusal::none);
    }
}

// A good picture that works longer on the wall's clock than the hang limit, as on a busy machine,
// is not taken for a hang: a worker is hung only when it stops using the processor. The limit on
// the wall stays the last line for one that waits on nothing (the "hang" marker).
TEST(NothingWhereNothingWasRead, APictureSlowedByABusyMachineIsNotTakenForAHang) {
    if (::access(kFaultsProgram, X_OK) != 0) GTEST_SKIP() << "the test build of the worker is not built";
    testing::TempDir dir;
    const std::string slow = dir.writeFile("slow.jpg", faultMarker("work:3000"));
    const std::string hung = dir.writeFile("hung.jpg", faultMarker("hang"));
    PictureWorkerLimits limits;
    limits.workers = 1;
    limits.processorTime = std::chrono::minutes(10);
    limits.wallTime = std::chrono::milliseconds(1500);
    PictureWorkerPool pool(limits, kFaultsProgram);
    {
        const fsx::FD file = openRead(slow);
        const ImageThumbnailReader::Decoding got = pool.decode(file.get(), 64, {});
        EXPECT_TRUE(got.thumbnail);
        EXPECT_EQ(got.refusal, ImageRefusal::none);
    }
    {
        const fsx::FD file = openRead(hung);
        const ImageThumbnailReader::Decoding got = pool.decode(file.get(), 64, {});
        EXPECT_FALSE(got.thumbnail);
        EXPECT_EQ(got.refusal, ImageRefusal::failed);
    }
}

// A worker whose start works longer on the wall's clock than the start limit, as on a busy
// machine, is slow, not stuck: it becomes ready and decodes, and no picture is refused for it.
TEST(NothingWhereNothingWasRead, AWorkerSlowToStartOnABusyMachineIsNotTakenForAFailedStart) {
    if (::access(kFaultsProgram, X_OK) != 0) GTEST_SKIP() << "the test build of the worker is not built";
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash to spin before the worker";
    testing::TempDir dir;
    // Works for 4 s on the wall's clock before the worker proper starts.
    const std::string slow = dir.writeFile("slow-start",
                                           "#!/bin/bash\n"
                                           "end=$(( ${EPOCHREALTIME/./} + 4000000 ))\n"
                                           "while (( ${EPOCHREALTIME/./} < end )); do :; done\n"
                                           "exec '" + std::string(kFaultsProgram) + "' \"$@\"\n",
                                           0755);
    const std::string picture = dir.writeFile("scene.png", testing::pngBytes(testing::texturedScene(5)).toStdString());
    PictureWorkerLimits limits;
    limits.workers = 1;
    limits.startTime = std::chrono::milliseconds(1500);
    PictureWorkerPool pool(limits, slow);
    const fsx::FD file = openRead(picture);
    const ImageThumbnailReader::Decoding got = pool.decode(file.get(), 64, {});
    EXPECT_TRUE(got.thumbnail);
    EXPECT_EQ(got.refusal, ImageRefusal::none);
}

// A worker that ends before its hello is seen as soon as it ends (its socket reads as closed),
// not when the start limit runs out: the start limit here is far above the bound asserted.
TEST(NothingWhereNothingWasRead, AWorkerDyingBeforeItsHelloIsNoticedAtOnceNotAtTheStartLimit) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        const char* body;
        ImageRefusal refusal;
    };
    const std::vector<Case> cases = {
        {"crashes", "exit 3", ImageRefusal::noDecoder},
        {"unconfinable", "exit 87", ImageRefusal::noDecoder},
    };
    const std::string picture = dir.writeFile("scene.png", testing::pngBytes(testing::texturedScene(5)).toStdString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureWorkerLimits limits;
        limits.startTime = std::chrono::seconds(60);
        PictureWorkerPool pool(limits, script(dir, c.name, c.body));
        const fsx::FD file = openRead(picture);
        const Clock::time_point before = Clock::now();
        const ImageThumbnailReader::Decoding got = pool.decode(file.get(), 64, {});
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
        EXPECT_FALSE(got.thumbnail);
        EXPECT_EQ(got.refusal, c.refusal);
    }
}

}  // namespace
}  // namespace corvane
