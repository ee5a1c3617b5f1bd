// The thinning engine on bundles in a Mac root: planning and its limits, the thin file format
// (against llvm-lipo), a whole run, the state directory failing closed, and every position hook
// throwing at each index with what the run then leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "Corvane/Platform/PathUtilities.h"
#include "CorvaneUniversalCore/UniversalFileAccess.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"
#include "Support/DemoMac.h"
#include "Universal/ThinningTestSupport.h"
#include "Universal/UniversalTestSupport.h"

namespace corvane {
namespace {

using Engine = UniversalThinningEngine;
using Slice = UniversalThinningSlice;
using testing::kCpuArm64;
using testing::kCpuX86_64;
using testing::kSubtypeArm64E;
using testing::smallFat;

// The thinning error a call throws ("" when it returns).
template <class Call>
std::string thrownCase(Call&& call) {
    // Thinning errors are reduced to their raw value, so cases compare reason names such as
    // "unsafeEntry". Other Errors give their description, and any other exception escapes to the
    // test.
    try {
        call();
        return "";
    } catch (const UniversalThinningError& error) {
        return std::string(error.rawValue());
    } catch (const Error& error) {
        return error.description();
    }
}

// The main executable keeps its 600-byte arm64 slice and drops the 400-byte x86_64 slice.
const std::string kMain = smallFat({{kCpuArm64, 0, 600}, {kCpuX86_64, 3, 400}});
// arm64 and arm64e stay together; the Intel slice goes.
const std::string kHelper = smallFat({{kCpuArm64, 0, 200}, {kCpuArm64, kSubtypeArm64E, 300}, {kCpuX86_64, 3, 500}});

// A universal file of `size` bytes that is mostly holes: the header, and each entry's Mach-O
// header (4 KiB) at its offset.
void writeSparseFat(const std::string& path, const std::vector<testing::FatEntry>& entries, off_t size) {
    // Mode 0755 makes the file an executable candidate, as the refusal case needs.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    ASSERT_GE(fd, 0);
    const std::string header = testing::fatHeader(entries);
    ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
    for (const auto& entry : entries) {
        const std::string slice = testing::thinMachO(entry.cpu, entry.subtype, 4096);
        // Only each slice's first 4,096 bytes are written, at the slice's offset in the header.
        ASSERT_EQ(::pwrite(fd, slice.data(), slice.size(), static_cast<off_t>(entry.offset)), 4096);
    }
    // ftruncate extends the file to `size`, leaving holes, so a file of several GiB costs little
    // disk space.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// The saving for one file is the universal file's size minus its arm64 thin copy; a plan's
// estimate is the sum over its files.
std::int64_t thinnedBytes(const std::string& fat) {
    return static_cast<std::int64_t>(fat.size() - testing::expectedThin(fat, kCpuArm64).size());
}

TEST(UniversalThinningEngine, PlansAndThinsASmallApplication) {
    testing::ThinningRig rig;
    const std::string thin = testing::thinMachO(kCpuArm64, 0, 500);
    const std::string app =
        rig.makeApp("Small.app", kMain, {{"Helpers/tool", kHelper}, {"MacOS/thin", thin}});
    auto engine = rig.engine();
    // No run has happened yet, so no state directory exists for recovery to find.
    EXPECT_TRUE(engine.pendingRecoveries().empty()) << "no state directory yet";

    // The trailing slash is dropped: applicationPath comes back equal to `app`.
    const auto plan = engine.prepare(app + "/");
    EXPECT_EQ(plan.applicationPath, app);
    EXPECT_EQ(plan.bundleIdentifier, "com.example.app");
    EXPECT_EQ(plan.architectureName, "arm64");
    EXPECT_EQ(plan.signatureIdentity, *rig.identity);
    ASSERT_EQ(plan.fileCount(), 2) << "the thin executable needs nothing";
    std::map<std::string, UniversalThinningFilePlan> files;
    for (const auto& file : plan.files) files[file.relativePath] = file;
    ASSERT_TRUE(files.contains("Contents/Helpers/tool") && files.contains("Contents/MacOS/App"));
    const auto& tool = files["Contents/Helpers/tool"];
    ASSERT_EQ(tool.slices.size(), 2u);
    EXPECT_EQ(tool.slices[0].subtype, 0u);
    EXPECT_EQ(tool.slices[1].subtype, kSubtypeArm64E) << "both arm64 slices, in header order";
    EXPECT_EQ(tool.fileSize, static_cast<std::int64_t>(kHelper.size()));
    // The mode includes the regular-file type bits (0100000) as well as the permissions.
    EXPECT_EQ(tool.mode, 0100755);
    EXPECT_EQ(plan.estimatedBytes, thinnedBytes(kMain) + thinnedBytes(kHelper));

    // validate throws if the plan no longer matches the disk or the signature; it returns nothing
    // on success.
    engine.validate(plan);
    const auto outcome = engine.perform(plan);
    // The outcome holds the path, the bytes removed (equal to the estimate) and true for
    // "changed".
    EXPECT_EQ(outcome, (UniversalThinningOutcome{app, plan.estimatedBytes, true}));
    EXPECT_EQ(testing::readFile(app + "/Contents/MacOS/App"), testing::expectedThin(kMain, kCpuArm64));
    EXPECT_EQ(testing::readFile(app + "/Contents/Helpers/tool"), testing::expectedThin(kHelper, kCpuArm64));
    EXPECT_EQ(testing::readFile(app + "/Contents/MacOS/thin"), thin);
    struct stat thinned {};
    ASSERT_EQ(::stat((app + "/Contents/Helpers/tool").c_str(), &thinned), 0);
    EXPECT_EQ(thinned.st_mode, 0100755u) << "the thin copy keeps the file's metadata";
    EXPECT_TRUE(rig.stages().empty());
    struct stat state {};
    ASSERT_EQ(::stat(rig.stateDirectory().c_str(), &state), 0);
    // The state directory is created private to its owner, with mode 0700.
    EXPECT_EQ(state.st_mode & 07777, 0700u);
    EXPECT_TRUE(engine.pendingRecoveries().empty());
    // Once thinned, the bundle has nothing more to remove, so planning it again is refused.
    EXPECT_EQ(thrownCase([&] { (void)engine.prepare(app); }), "noAlternativeCode") << "nothing is left to remove";
}

// With root's journals and copies kept outside the Mac root (as the helper keeps them: journals
// in its host folder, copies in its folder on the applications' mount), a run cut short after
// a swap leaves its pending state where the root's owner cannot reach it: renaming her folders
// neither hides the pending run nor lets a new one start, and recovery finds it and undoes it.
TEST(UniversalThinningEngine, StateKeptApartFromTheMacRootCannotBeHidden) {
    testing::ThinningRig rig;
    testing::TempDir host("corvane-thinning-host");
    // The host folder is made private with mode 0700, like the helper's own folder.
    ASSERT_EQ(::chmod(host.path().c_str(), 0700), 0);
    // The copies' folder must share the applications' file system, as the helper's does.
    const std::string staging = rig.root() + "/../staging-of-root";
    // The state-folder hook creates the journals folder only when asked to. O_NOFOLLOW refuses a
    // symlink in place of the folder, and a failed open throws rather than returning a bad
    // descriptor.
    rig.operations.openStateFolder = [&](bool create) {
        if (create) ::mkdir((host / "journals").c_str(), 0700);
        const int fd = ::open((host / "journals").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) fsx::throwErrno("open");
        return fsx::FD(fd);
    };
    // The int argument is ignored here; the staging folder is created on first use.
    rig.operations.openStagingFolder = [&](int) {
        ::mkdir(staging.c_str(), 0700);
        const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) fsx::throwErrno("open");
        return fsx::FD(fd);
    };
    const std::string app = rig.makeApp("Cut.app", kMain, {{"Helpers/tool", kHelper}});
    const auto before = testing::snapshot(app);
    // Failing right after the first swap, and then refusing the rollback, cuts the run short with
    // one swap done and nothing undone.
    rig.operations.afterSwap = [](const std::string&, int index) {
        if (index == 0) throw std::runtime_error("power cut");
    };
    rig.operations.beforeRollback = [](const std::string&) { throw std::runtime_error("power cut"); };
    {
        // The engine is scoped so it is gone before the owner's renames and before a new engine
        // looks for pending work.
        auto engine = rig.engine();
        const auto plan = engine.prepare(app);
        EXPECT_THROW((void)engine.perform(plan), UniversalThinningFailure);
    }
    EXPECT_FALSE(std::filesystem::exists(rig.stateDirectory())) << "nothing of root's in the Mac root";
    // Exactly one journal and one staged entry survive, both outside the Mac root.
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(host / "journals"), {}), 1);
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(staging), {}), 1);

    // The owner renames what she can: her private/var/db, and the folder the state once was.
    std::filesystem::create_directories(rig.root() + "/private/var/db");
    std::filesystem::rename(rig.root() + "/private/var/db", rig.root() + "/private/var/db-moved");
    // The hooks are cleared so the new engine's recovery can run to completion.
    rig.operations.afterSwap = nullptr;
    rig.operations.beforeRollback = nullptr;
    auto engine = rig.engine();
    EXPECT_EQ(engine.pendingRecoveries().size(), 1u);
    // A pending run blocks planning, even after the owner's folders were renamed.
    EXPECT_EQ(thrownCase([&] { (void)engine.prepare(app); }), "pendingRecovery");

    const auto recovered = engine.recoverPending();
    ASSERT_EQ(recovered.size(), 1u);
    // changed is false because recovery undid the swap rather than finishing the run.
    EXPECT_FALSE(recovered[0].changed);
    EXPECT_EQ(testing::snapshot(app), before) << "the swap was undone";
    EXPECT_TRUE(engine.pendingRecoveries().empty());
    EXPECT_TRUE(std::filesystem::is_empty(host / "journals"));
    EXPECT_TRUE(std::filesystem::is_empty(staging)) << "the run's copies went with it";
    std::filesystem::remove_all(staging);
}

TEST(UniversalThinningEngine, PlanningRefusals) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> extras;
        std::function<void(const std::string& app)> change;
        const char* expected;
    };
    // The kept arm64 slice is 31 bytes, one under the 32-byte minimum.
    const std::string tiny = smallFat({{kCpuArm64, 0, 31}, {kCpuX86_64, 3, 400}});
    const Case cases[] = {
        {"a kept slice under 32 bytes", {{"Helpers/tiny", tiny}}, nullptr, "unsafeEntry"},
        {"a set-user-ID file", {{"Helpers/tool", kHelper}},
         [](const std::string& app) { ::chmod((app + "/Contents/Helpers/tool").c_str(), 04755); }, "unsafeEntry"},
        {"a group-writable file", {{"Helpers/tool", kHelper}},
         [](const std::string& app) { ::chmod((app + "/Contents/Helpers/tool").c_str(), 0775); }, "unsafeEntry"},
        {"a file with two names", {{"Helpers/tool", kHelper}},
         [](const std::string& app) { ::link((app + "/Contents/Helpers/tool").c_str(), (app + "/Contents/Resources/x").c_str()); },
         "unsafeEntry"},
        {"a subtype the universal header does not name",
         {{"Helpers/tool", kHelper}},
         [](const std::string& app) {
             // The arm64e slice's own Mach-O header says plain arm64.
             const std::string path = app + "/Contents/Helpers/tool";
             std::string bytes = testing::readFile(path);
             const std::size_t at = bytes.find(std::string("\x0c\x00\x00\x01\x02\x00\x00\x00", 8));
             bytes[at + 4] = 0;
             testing::writeBinaryFile(path, bytes);
         },
         "unsafeEntry"},
        {"only arm64 and arm64e", {}, [](const std::string& app) {
             // With only arm64 and arm64e, nothing would be removed.
             testing::writeBinaryFile(app + "/Contents/MacOS/App", smallFat({{kCpuArm64, 0, 200}, {kCpuArm64, kSubtypeArm64E, 300}}));
         }, "noAlternativeCode"},
        {"a thin file over 4 GiB from alignment padding", {}, [](const std::string& app) {
             // 3 GiB on disk, but its kept slices in header order, each on its own alignment,
             // end past 4 GiB: the copy could never be opened again as a file to thin.
             constexpr std::uint64_t gib = 1073741824;
             // Thin layout in header order: arm64 goes at 1 GiB (alignment 30) and ends at 2 GiB −
             // 4,096. arm64e fits at 2 GiB − 4,096 (alignment 12) and ends at 4 GiB − 12,288.
             // Subtype 1 is rounded up to 4 GiB and ends at 4 GiB + 4,096.
             writeSparseFat(app + "/Contents/MacOS/Huge",
                            {{kCpuArm64, 0, 2 * gib, gib - 4096, 30},
                             {kCpuArm64, kSubtypeArm64E, 8192, 2 * gib - 8192, 12},
                             {kCpuArm64, 1, 3 * gib, 4096, 30},
                             {kCpuX86_64, 3, 4096, 4096, 12}},
                            static_cast<off_t>(3 * gib + 4096));
             ASSERT_GT(Engine::thinSize({{kCpuArm64, 0, 2 * gib, gib - 4096, 30},
                                         {kCpuArm64, kSubtypeArm64E, 8192, 2 * gib - 8192, 12},
                                         {kCpuArm64, 1, 3 * gib, 4096, 30}}),
                       4 * gib);
         }, "limitExceeded"},
        {"bytes after the last slice", {}, [](const std::string& app) {
             // They belong to no architecture: a thin copy would drop them, an estimate count them.
             const std::string path = app + "/Contents/MacOS/App";
             // One MiB of zeros is appended after kMain's last slice.
             ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMain.size() + (1 << 20))), 0);
         }, "dataAfterLastSlice"},
        {"an architecture chosen in Info.plist", {}, [](const std::string& app) {
             // Only Info.plist changes: an architecture priority that names x86_64.
             testing::writePlist(app + "/Contents/Info.plist",
                                 testing::infoDictionary({.extraInfo = {{"LSArchitecturePriority", PlistValue::Array{"x86_64"}}}}));
         }, "architectureOverride"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // Each case gets a new rig, so no state left by one refusal affects the next.
        testing::ThinningRig rig;
        const std::string app = rig.makeApp("Refused.app", kMain, test.extras);
        if (test.change) test.change(app);
        auto engine = rig.engine();
        EXPECT_EQ(thrownCase([&] { (void)engine.prepare(app); }), test.expected);
        EXPECT_FALSE(std::filesystem::exists(rig.stateDirectory())) << "planning never touches the disk";
    }

    // A bundle that starts running while it is planned is running, not without code to remove.
    testing::ThinningRig rig;
    const std::string app = rig.makeApp("Started.app", kMain);
    // The flag is shared through a shared_ptr, so both hooks, copied into the operations, see the
    // same value.
    auto started = std::make_shared<bool>(false);
    rig.operations.isRunning = [started](const std::string&) { return *started; };
    // The flag turns true only after the inventory, so this case shows that a running check
    // happens after the inventory.
    rig.operations.afterInventory = [started](const std::string&) { *started = true; };
    auto engine = rig.engine();
    EXPECT_EQ(thrownCase([&] { (void)engine.prepare(app); }), "applicationRunning");
}

TEST(UniversalThinningEngine, AtMostTwoThousandFortyEightFiles) {
    testing::ThinningRig rig;
    const std::string fat = smallFat({{kCpuArm64, 0, 64}, {kCpuX86_64, 3, 64}});
    std::map<std::string, std::string> extras;
    // 2,047 helpers plus the main executable make 2,048 files, which the plan accepts; one more
    // file is refused.
    for (int i = 0; i < 2047; ++i) extras["Helpers/tool" + std::to_string(i)] = fat;
    const std::string app = rig.makeApp("Many.app", fat, extras);
    auto engine = rig.engine();
    EXPECT_EQ(engine.prepare(app).fileCount(), 2048);
    testing::writeBinaryFile(app + "/Contents/Helpers/one-more", fat);
    EXPECT_EQ(thrownCase([&] { (void)engine.prepare(app); }), "limitExceeded");
}

TEST(UniversalThinningEngine, APlanGoesStaleWhenTheDiskChanges) {
    testing::ThinningRig rig;
    const std::string app = rig.makeApp("Stale.app", kMain, {{"Helpers/tool", kHelper}});
    auto running = std::make_shared<bool>(false);
    rig.operations.isRunning = [running](const std::string&) { return *running; };
    auto engine = rig.engine();
    const auto plan = engine.prepare(app);
    const std::string tool = app + "/Contents/Helpers/tool";

    // touch: the same bytes, a new modification time.
    const struct utimbuf later {2000000000, 2000000000};
    // utime changes only the modification time, so the plan detects a change even when the bytes
    // are the same.
    ASSERT_EQ(::utime(tool.c_str(), &later), 0);
    EXPECT_EQ(thrownCase([&] { engine.validate(plan); }), "stalePlan");
    EXPECT_EQ(thrownCase([&] { (void)engine.perform(plan); }), "stalePlan");
    EXPECT_TRUE(rig.stages().empty()) << "refused before any stage exists";

    // A new plan is taken after the touch, so only the running flag and the signature decide the
    // checks below.
    const auto fresh = engine.prepare(app);
    *running = true;
    EXPECT_EQ(thrownCase([&] { engine.validate(fresh); }), "applicationRunning") << "eligibility sees it first";
    *running = false;
    *rig.identity = "Identifier=com.example.app\nCDHash=11";
    EXPECT_EQ(thrownCase([&] { engine.validate(fresh); }), "signatureInvalid");
    EXPECT_EQ(thrownCase([&] { (void)engine.perform(fresh); }), "signatureInvalid");
    // The signature refusal left the helper's bytes untouched.
    EXPECT_EQ(testing::readFile(tool), kHelper);
}

TEST(UniversalThinningEngine, AnUnsafeStateDirectoryBlocksEverything) {
    // Giving the directory to uid 1 with chown needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    struct Case {
        const char* label;
        std::function<void(const std::string& state)> make;
        // For a stray file, the pending list names the file rather than the state directory.
        bool listsOwnPath;
    };
    const Case cases[] = {
        {"open to others", [](const std::string& state) { ::mkdir(state.c_str(), 0755); ::chmod(state.c_str(), 0755); }, true},
        {"another owner", [](const std::string& state) { ::mkdir(state.c_str(), 0700); ASSERT_EQ(::chown(state.c_str(), 1, 1), 0); }, true},
        {"a link", [](const std::string& state) { std::filesystem::create_directory_symlink("/tmp", state); }, true},
        {"a stray file", [](const std::string& state) {
             ::mkdir(state.c_str(), 0700);
             testing::writeBinaryFile(state + "/notes.txt", "x", 0600);
         }, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        testing::ThinningRig rig;
        const std::string app = rig.makeApp("Blocked.app", kMain);
        auto engine = rig.engine();
        // The plan is made before the directory is damaged, so validate and perform are tested
        // with a plan that was valid.
        const auto plan = engine.prepare(app);
        test.make(rig.stateDirectory());
        const auto pending = engine.pendingRecoveries();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0], test.listsOwnPath ? rig.stateDirectory() : rig.stateDirectory() + "/notes.txt");
        EXPECT_EQ(thrownCase([&] { (void)engine.prepare(app); }), "pendingRecovery");
        EXPECT_EQ(thrownCase([&] { engine.validate(plan); }), "pendingRecovery");
        EXPECT_EQ(thrownCase([&] { (void)engine.perform(plan); }), "pendingRecovery");
        // recoverPending throws instead of repairing, so the directory is left for manual repair.
        EXPECT_NE(thrownCase([&] { (void)engine.recoverPending(); }), "") << "left for manual repair";
        EXPECT_EQ(testing::readFile(app + "/Contents/MacOS/App"), kMain);
    }
}

TEST(UniversalThinningEngine, LayoutOfThinFiles) {
    // Fields are cpu, subtype, offset, size and alignment exponent.
    const Slice arm64{kCpuArm64, 0, 16384, 100000, 14};
    const Slice arm64e{kCpuArm64, kSubtypeArm64E, 131072, 50000, 14};
    const auto one = Engine::layout({arm64});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].second, 0u) << "one slice is a plain Mach-O file";
    EXPECT_EQ(Engine::thinSize({arm64}), 100000u);
    // Two slices keep a universal header: arm64 lands at 2^14 = 16,384, and arm64e at the next
    // multiple of 16,384 after 116,384. The total is 131,072 + 50,000 = 181,072.
    const auto two = Engine::layout({arm64, arm64e});
    EXPECT_EQ(two[0].second, 16384u);
    EXPECT_EQ(two[1].second, 131072u) << "116,384 rounded up to 16,384";
    EXPECT_EQ(Engine::thinSize({arm64, arm64e}), 181072u);
    const Slice huge{kCpuArm64, 0, 0, 10, 31};
    // An exponent of 31 is capped to 30 when laying out, so the slice lands at 1 GiB.
    EXPECT_EQ(Engine::layout({huge, arm64})[0].second, std::uint64_t{1} << 30) << "alignment taken as at most 30";
}

TEST(UniversalThinningEngine, SlicesAreReadStrictly) {
    testing::TempDir folder("corvane-thinning-slices");
    // Writes the bytes to a file and reads its slices through a descriptor, passing the byte count
    // as the file size.
    const auto slicesOf = [&](const std::string& bytes) {
        const std::string path = testing::writeBinaryFile(folder / "file", bytes);
        const UniversalFileAccess::FD fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        return Engine::slices(fd.get(), static_cast<std::int64_t>(bytes.size()));
    };
    const std::string fat32 = smallFat({{kCpuArm64, 0, 100}, {kCpuX86_64, 3, 80}});
    const auto read = slicesOf(fat32);
    ASSERT_EQ(read.size(), 2u);
    // Offset aside, the record read back matches the header's cpu, subtype, size and alignment.
    EXPECT_EQ(read[1], (Slice{kCpuX86_64, 3, read[1].offset, 80, 4}));
    std::string swappedMagic = testing::fatFile({{kCpuArm64, 0, 64, 100, 4}}, {false, true, std::nullopt});
    EXPECT_EQ(slicesOf(swappedMagic).size(), 1u) << "a little-endian universal header";
    EXPECT_EQ(thrownCase([&] { slicesOf(testing::thinMachO(kCpuArm64, 0, 100)); }), "unsafeEntry") << "not universal";
    std::string wrongCpu = fat32;
    // Changing a byte at offset 4 of the first slice's Mach-O header makes it disagree with the
    // universal header's entry.
    wrongCpu[read[0].offset + 4] = 7;
    EXPECT_EQ(thrownCase([&] { slicesOf(wrongCpu); }), "unsafeEntry");
    std::string notMachO = fat32;
    // A bad first byte means the slice no longer starts as a Mach-O file.
    notMachO[read[0].offset] = 'x';
    EXPECT_EQ(thrownCase([&] { slicesOf(notMachO); }), "unsafeEntry");

    // An alignment exponent of 31 (a 64-bit header, the slice 2 GiB in: a sparse file).
    const std::uint64_t far = std::uint64_t{1} << 31;
    std::string header = testing::fatHeader({{kCpuArm64, 0, far, 64, 31}}, {true, false, std::nullopt});
    const std::string path = testing::writeBinaryFile(folder / "sparse", header);
    // Extending the file to 2 GiB + 64 bytes leaves a hole between the header and the slice.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(far + 64)), 0);
    {
        const UniversalFileAccess::FD fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        const std::string mach = testing::thinMachO(kCpuArm64, 0, 64);
        ASSERT_EQ(::pwrite(fd.get(), mach.data(), mach.size(), static_cast<off_t>(far)), 64);
    }
    const UniversalFileAccess::FD fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // When reading slices, an exponent of 31 is refused, whereas layout caps it at 30.
    EXPECT_EQ(thrownCase([&] { (void)Engine::slices(fd.get(), static_cast<std::int64_t>(far + 64)); }), "limitExceeded");
}

TEST(UniversalThinningEngine, ThinCopiesMatchLLVMLipo) {
    // Skips the test when the build produced no Mach-O fixtures.
    CORVANE_REQUIRE_MACHO_FIXTURES();
    testing::ThinningRig rig;
    const std::string fat = testing::machOFixture("fat-arm64-x86_64");
    const std::string triple = testing::machOFixture("fat-arm64-arm64e-x86_64");
    const std::string app = rig.makeApp("Lipo.app", fat, {{"Helpers/agent", triple}});
    auto engine = rig.engine();
    (void)engine.perform(engine.prepare(app));

    testing::TempDir lipo("corvane-thinning-lipo");
    // llvm-lipo thins the same fixture to arm64, giving a reference copy for the engine's output.
    const auto run = testing::runProgram(testing::llvmLipo(), {"-thin", "arm64", *testing::machOFixtureFolder() + "/fat-arm64-x86_64",
                                                               "-output", lipo / "thin"});
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(testing::readFile(app + "/Contents/MacOS/App"), testing::readFile(lipo / "thin")) << "bit-identical";

    const std::string agent = testing::readFile(app + "/Contents/Helpers/agent");
    // The three-slice helper keeps both arm64 slices, so it stays a universal file.
    EXPECT_EQ(agent, testing::expectedThin(triple, kCpuArm64));
    EXPECT_EQ(agent.substr(0, 8), std::string("\xca\xfe\xba\xbf\x00\x00\x00\x02", 8)) << "FAT_MAGIC_64, two slices";
    const auto info = testing::runProgram(testing::llvmLipo(), {"-info", app + "/Contents/Helpers/agent"});
    EXPECT_EQ(info.status, 0) << info.error;
    // llvm-lipo -info must list both kept architectures.
    EXPECT_NE(info.output.find("arm64 arm64e"), std::string::npos) << info.output;
    // Each kept slice is the original's, byte for byte.
    for (const char* architecture : {"arm64", "arm64e"}) {
        const std::string original = lipo / (std::string("original-") + architecture);
        const std::string kept = lipo / (std::string("kept-") + architecture);
        ASSERT_EQ(testing::runProgram(testing::llvmLipo(), {"-thin", architecture, *testing::machOFixtureFolder() + "/fat-arm64-arm64e-x86_64", "-output", original}).status, 0);
        ASSERT_EQ(testing::runProgram(testing::llvmLipo(), {"-thin", architecture, app + "/Contents/Helpers/agent", "-output", kept}).status, 0);
        EXPECT_EQ(testing::readFile(original), testing::readFile(kept)) << architecture;
    }
}

// Every position hook throwing at each index: what the run reports and leaves behind.
TEST(UniversalThinningEngine, HookThrowsAtEachPosition) {
    struct Case {
        std::string hook;
        int index;
        bool thinned;       // the application is fully thinned afterwards
        bool changed;
        bool keepsStage;
        std::string reason;
    };
    std::vector<Case> cases;
    // A failure before or after any of the three swaps is swapped back, and no stage is kept.
    for (int i = 0; i < 3; ++i) cases.push_back({"beforeSwap", i, false, false, false, "hook"});
    for (int i = 0; i < 3; ++i) cases.push_back({"afterSwap", i, false, false, false, "hook"});
    // A failure after the commit leaves the run thinned, with its stage kept for recovery to
    // finish.
    cases.push_back({"afterCommit", 0, true, true, true, "hook"});
    // beforeRollback throws after a failure at each index: nothing is undone.
    for (int i = 0; i < 3; ++i) cases.push_back({"beforeRollback", i, false, true, true, "rollback refused"});
    // afterIntent fails before any swap, and the afterSwap hook with index −1 never fires. So
    // nothing changed, yet the stage is still kept.
    cases.push_back({"beforeRollback", -1, false, false, true, "rollback refused"});  // fails before any swap

    for (const auto& test : cases) {
        SCOPED_TRACE(test.hook + " " + std::to_string(test.index));
        testing::ThinningRig rig;
        const std::string app =
            rig.makeApp("Hooked.app", kMain, {{"Helpers/one", kHelper}, {"Helpers/two", kMain}});
        const auto before = testing::snapshot(app);
        // The thrown Error's text becomes failure.reason(), which the cases compare against.
        const auto fail = [](const std::string& text) { throw Error("Test", 1, text); };
        if (test.hook == "beforeSwap" || test.hook == "afterSwap") {
            // A reference to the chosen member, so a single assignment installs either the
            // before-swap or the after-swap hook.
            auto& hook = test.hook == "beforeSwap" ? rig.operations.beforeSwap : rig.operations.afterSwap;
            hook = [&](const std::string&, int index) {
                if (index == test.index) fail("hook");
            };
        } else if (test.hook == "afterCommit") {
            rig.operations.afterCommit = [&](const std::string&) { fail("hook"); };
        } else {
            rig.operations.afterSwap = [&](const std::string&, int index) {
                if (index == test.index) fail("swap failed");
            };
            if (test.index < 0) rig.operations.afterIntent = [&](const std::string&) { fail("intent failed"); };
            rig.operations.beforeRollback = [&](const std::string&) { fail("rollback refused"); };
        }
        auto engine = rig.engine();
        const auto plan = engine.prepare(app);
        ASSERT_EQ(plan.fileCount(), 3);
        try {
            (void)engine.perform(plan);
            ADD_FAILURE() << "the run must fail";
        } catch (const UniversalThinningFailure& failure) {
            EXPECT_EQ(failure.reason(), test.reason);
            EXPECT_EQ(failure.changed(), test.changed);
            EXPECT_EQ(failure.recoveryPath().has_value(), test.keepsStage);
            // Bytes count as removed only when the run completed its thinning.
            EXPECT_EQ(failure.removedBytes(), test.thinned ? plan.estimatedBytes : 0);
            if (failure.recoveryPath()) {
                // A kept stage is exactly the one pending recovery.
                EXPECT_EQ(engine.pendingRecoveries(), std::vector<std::string>{*failure.recoveryPath()});
            }
        }
        if (!test.keepsStage) {
            EXPECT_EQ(testing::snapshot(app), before) << "swapped back, last first";
            EXPECT_TRUE(rig.stages().empty());
            continue;
        }
        // Recovery finishes a committed run and undoes any other.
        const auto recovered = engine.recoverPending();
        ASSERT_EQ(recovered.size(), 1u);
        // Recovery finishes only the committed run; every other run is undone and reports no
        // change.
        EXPECT_EQ(recovered[0].changed, test.thinned);
        EXPECT_EQ(recovered[0].removedBytes, test.thinned ? plan.estimatedBytes : 0);
        if (test.thinned) {
            EXPECT_EQ(testing::readFile(app + "/Contents/Helpers/one"), testing::expectedThin(kHelper, kCpuArm64));
        } else {
            EXPECT_EQ(testing::snapshot(app), before);
        }
        EXPECT_TRUE(engine.pendingRecoveries().empty());
    }
}

TEST(UniversalThinningEngine, ChangesDuringTheRunAreSwappedBack) {
    // An application started between two swaps, and a signature that differs after the swaps.
    for (const char* change : {"started", "signature", "signature stays wrong"}) {
        SCOPED_TRACE(change);
        testing::ThinningRig rig;
        const std::string app = rig.makeApp("Changing.app", kMain, {{"Helpers/one", kHelper}, {"Helpers/two", kMain}});
        const auto before = testing::snapshot(app);
        auto running = std::make_shared<bool>(false);
        rig.operations.isRunning = [running](const std::string&) { return *running; };
        const std::string original = *rig.identity;
        const std::string what = change;
        // "started" marks the app as running after the first swap. The other two cases change the
        // signature after the third and last swap.
        rig.operations.afterSwap = [&, running](const std::string&, int index) {
            if (what == "started" && index == 0) *running = true;
            if (what != "started" && index == 2) *rig.identity = "Identifier=com.example.app\nCDHash=ff";
        };
        // Only "signature" restores the identity before the rollback, so the check after the
        // rollback passes. "signature stays wrong" keeps the stage and reports the application as
        // changed.
        if (what == "signature") rig.operations.beforeRollback = [&](const std::string&) { *rig.identity = original; };
        auto engine = rig.engine();
        const auto plan = engine.prepare(app);
        try {
            (void)engine.perform(plan);
            ADD_FAILURE() << "the run must fail";
        } catch (const UniversalThinningFailure& failure) {
            EXPECT_EQ(failure.reason(), what == "started" ? "applicationRunning" : "signatureInvalid");
            const bool stays = what == "signature stays wrong";
            EXPECT_EQ(failure.changed(), stays) << "the check after the rollback fails too";
            EXPECT_EQ(failure.recoveryPath().has_value(), stays);
        }
        // In all three cases every file's bytes end up as before.
        EXPECT_EQ(testing::snapshot(app), before) << "every file is back";
    }
}

TEST(UniversalThinningEngine, TheStateDirectoryMustBeOnTheApplicationsVolume) {
    struct stat shm {}, temporary {};
    testing::ThinningRig rig;
    // The test needs /dev/shm on a different device from the Mac root; otherwise it skips.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(rig.root().c_str(), &temporary) != 0 || shm.st_dev == temporary.st_dev) {
        GTEST_SKIP() << "no second volume to put the state directory on";
    }
    const std::string app = rig.makeApp("Volume.app", kMain);
    const std::string state = "/dev/shm/corvane-thinning-" + std::to_string(::getpid());
    // The engine is built directly, with a state directory on the other volume.
    UniversalThinningEngine engine({rig.applications()}, rig.uid(), state, rig.operations, MacRoot::current());
    const auto plan = engine.prepare(app);
    // A state directory on another volume is refused when the run starts, after planning has
    // succeeded.
    EXPECT_EQ(thrownCase([&] { (void)engine.perform(plan); }), "unsafeEntry");
    std::error_code ignored;
    // error_code overloads are used so a missing directory does not throw during the check or the
    // cleanup.
    EXPECT_TRUE(std::filesystem::is_empty(state, ignored)) << "no stage was made";
    std::filesystem::remove_all(state, ignored);
}

}  // namespace
}  // namespace corvane
