/*
 * Tests duplicate detection end to end: a DiskScanner search of a home folder, the batch
 * DuplicateFinder::groups call, the incremental add and finish API, and the FileContentHash and
 * LocalFileOpening pieces under it. Files are written with seeded random bytes, so the same seed
 * always gives the same content, and groups are compared as sets of paths relative to a base.
 * Files are changed between measurement and reading through a FlagOverlay hook, and reads are made
 * to fail through setReadFaultForTesting. Each search's outcome is checked both in its groups and
 * in the coverage the scanner records, complete or partial with the unread paths named.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/DuplicateFinder.h"
#include "Corvane/Files/FileContentHash.h"
#include "Corvane/Files/LocalFileOpening.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/SHA256.h"
#include "Support/DemoMac.h"
#include "Support/FlagOverlay.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using Kind = DiskScanner::PersonalScanKind;

// Fills the string eight bytes at a time from one 64-bit draw, lowest byte first; a size that is
// not a multiple of 8 uses only part of the last draw, e.g. size 10 takes all of draw one and
// bytes 0 and 1 of draw two.
std::string randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<char>(word >> (8 * k));
    }
    return bytes;
}

// Runs the system sha256sum as a reference outside the code under test; its output starts with the
// 64 hex digits of the digest, followed by the path, so the first 64 characters are the hash.
std::string sha256sumOf(const std::string& path) {
    const auto run = testing::runProgram("/usr/bin/sha256sum", {path});
    EXPECT_EQ(run.status, 0) << run.error;
    return run.output.substr(0, 64);
}

// Each group as the set of its paths relative to `base`, in group order.
std::vector<std::set<std::string>> groupPaths(const std::vector<DuplicateGroup>& groups, const std::string& base) {
    std::vector<std::set<std::string>> result;
    for (const auto& group : groups) {
        std::set<std::string> paths;
        // Drops `base` and the slash after it, so every file path must start with `base` followed
        // by "/".
        for (const auto& file : group.files) paths.insert(file.path.substr(base.size() + 1));
        result.push_back(paths);
    }
    return result;
}

class DuplicateFinderFixture : public ::testing::Test {
protected:
    std::string write(const std::string& relative, const std::string& bytes) { return dir_.writeFile(relative, bytes); }
    // Sorts the candidates first so the finder always sees them in one fixed order; the default
    // floor of 102400 bytes (100 KiB) is the one the inclusive-floor test probes.
    std::vector<DuplicateGroup> groupsOf(std::vector<std::string> paths, std::int64_t minimumSize = 102400) {
        std::sort(paths.begin(), paths.end());
        return DuplicateFinder::groups(paths, minimumSize);
    }

    testing::TempDir dir_;
};

// Three 10 MB copies reclaim more than a 15 MB pair, so their group is expected first although its
// files are smaller; the lone file of seed 3 matches nothing.
TEST_F(DuplicateFinderFixture, ThreeCopiesOfTenMegabytesComeBeforeAFifteenMegabytePair) {
    const std::string home = dir_.makeDirectory("home");
    const std::string ten = randomBytes(10'000'000, 1);
    const std::string fifteen = randomBytes(15'000'000, 2);
    write("home/Documents/Rendiconto.pdf", ten);
    write("home/Desktop/Rendiconto copia.pdf", ten);
    write("home/Downloads/Rendiconto (1).pdf", ten);
    const std::string film = write("home/Movies/Film.mov", fifteen);
    write("home/Downloads/Film.mov", fifteen);
    write("home/Documents/unico.bin", randomBytes(10'000'000, 3));

    DiskScanner scanner(DiskScanner::Dependencies{.home = home});
    const auto groups = scanner.findDuplicates(home, DiskScanner::kDuplicateMinimumSize);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groupPaths(groups, home),
              (std::vector<std::set<std::string>>{
                  {"Desktop/Rendiconto copia.pdf", "Documents/Rendiconto.pdf", "Downloads/Rendiconto (1).pdf"},
                  {"Downloads/Film.mov", "Movies/Film.mov"}}));
    // Reclaimable bytes are the size times the copies beyond the first: 10,000,000 × (3 − 1) =
    // 20,000,000, and 15,000,000 × (2 − 1) = 15,000,000.
    EXPECT_EQ(DuplicateFinder::reclaimableBytes(groups[0]), 20'000'000);
    EXPECT_EQ(DuplicateFinder::reclaimableBytes(groups[1]), 15'000'000);
    // The signature is the whole content's SHA-256, as sha256sum prints it.
    EXPECT_EQ(groups[1].signature, sha256sumOf(film));
    EXPECT_EQ(groups[0].signature, SHA256::hexHash(ten));
    EXPECT_EQ(groups[0].files.front().size, 10'000'000);
    EXPECT_FALSE(groups[0].files.front().lastAccessedAt);
    // Nothing was stopped or left unread here, so the recorded coverage must be complete.
    const auto coverage = scanner.personalScanCoverage(Kind::duplicates);
    ASSERT_TRUE(coverage);
    EXPECT_TRUE(coverage->isComplete());
}

TEST_F(DuplicateFinderFixture, FilesAreSortedByPathBytesAndTheSizeFloorIsInclusive) {
    // One file pair sits exactly on the 102400-byte floor and one pair a byte under it: only the
    // first pair may form a group.
    const std::string exact = randomBytes(102400, 4);
    const std::string under = randomBytes(102399, 5);
    const std::vector<std::string> paths = {write("b/a.bin", exact), write("b/B.bin", exact),
                                            write("b/small-1.bin", under), write("b/small-2.bin", under)};
    const auto groups = groupsOf(paths);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].files.size(), 2u);
    // Byte order, not case-folded order: 'B' is 0x42 and 'a' is 0x61.
    EXPECT_EQ(groups[0].files[0].path, dir_ / "b/B.bin");  // upper case sorts first
    EXPECT_EQ(groups[0].files[1].path, dir_ / "b/a.bin");
}

TEST_F(DuplicateFinderFixture, GroupsDoNotDependOnTheOrderOfCandidatesOrOnHowManyRead) {
    // Sets of 1 to 5 equal files among same-size files differing in the middle; whichever reads
    // first, a file joining a set late is matched by its hash.
    std::vector<std::string> paths;
    // Set n gets n % 5 + 1 equal copies, so sets 0, 5, 10, 15 and 20 have one copy and form no
    // group, leaving 19; sizes cycle through three values, so each size class mixes many sets.
    for (int set = 0; set < 24; ++set) {
        std::string content = randomBytes(200 * 1024 + 4096 * (set % 3), 100 + static_cast<std::uint32_t>(set));
        for (int copy = 0; copy <= set % 5; ++copy) {
            paths.push_back(write("g/" + std::to_string(set) + "-" + std::to_string(copy), content));
        }
        // Flips one bit at offset 102400, past a 64 KiB head and before the last 64 KiB of a file
        // of at least 200 KiB, so only a full comparison tells this file from its set.
        content[100 * 1024] = static_cast<char>(content[100 * 1024] ^ 0x20);
        paths.push_back(write("g/" + std::to_string(set) + "-other", content));
    }
    const auto expected = groupPaths(groupsOf(paths), dir_.path());
    EXPECT_EQ(expected.size(), 19u);  // every set of two or more
    // Reversed candidates with 1, 2 and 4 workers must give the very same groups in the very same
    // order as the sorted single run.
    std::vector<std::string> reversed(paths.rbegin(), paths.rend());
    for (const int workers : {1, 2, 4}) {
        DuplicateFinder::Options options;
        options.workers = workers;
        EXPECT_EQ(groupPaths(DuplicateFinder::groups(reversed, 102400, {}, options), dir_.path()), expected) << workers;
    }
}

TEST_F(DuplicateFinderFixture, FilesJoiningAClassAfterItsComparisonStartedMeetEveryContentOfIt) {
    // One size and quick signature throughout; the contents differ in the middle only. The first
    // files of the class are compared while candidates still come; the later ones must still
    // meet a file left without an equal and a content already found.
    const std::size_t size = 256 * 1024;
    const std::string a = randomBytes(size, 30);
    std::string b = a;
    // b and c each differ from a by one bit, at 128 KiB and 129 KiB, so all three share size and
    // quick signature and only the comparison separates them.
    b[128 * 1024] = static_cast<char>(b[128 * 1024] ^ 0x10);
    std::string c = a;
    c[129 * 1024] = static_cast<char>(c[129 * 1024] ^ 0x10);
    // Files of other sizes that make the finder measure the first ones at once (it takes
    // candidates in by the few dozen).
    std::vector<std::string> others;
    // Sixty-four files of distinct sizes from 110 KiB upward, all over the floor, that never form
    // a group themselves.
    for (int i = 0; i < 64; ++i) {
        others.push_back(write("others/" + std::to_string(i), randomBytes(110 * 1024 + 512 * i, 40 + i)));
    }
    using Files = std::vector<std::pair<std::string, const std::string*>>;
    using Groups = std::set<std::set<std::string>>;
    // `first` is added before the pause, `later` after it; `groups` is the expected result as sets
    // of names, independent of group order.
    struct Case {
        const char* name;
        Files first;
        Files later;
        Groups groups;
    };
    // E.g. "a pair and one alone": b1 has no equal when the first comparison runs, so the late b2
    // must still be matched to it, while the late c1 matches nothing.
    const std::vector<Case> cases = {
        {"both first without an equal", {{"a1", &a}, {"b1", &b}}, {{"a2", &a}, {"b2", &b}}, {{"a1", "a2"}, {"b1", "b2"}}},
        {"a copy of a pair", {{"a1", &a}, {"a2", &a}}, {{"a3", &a}}, {{"a1", "a2", "a3"}}},
        {"a pair and one alone", {{"a1", &a}, {"a2", &a}, {"b1", &b}}, {{"c1", &c}, {"b2", &b}},
         {{"a1", "a2"}, {"b1", "b2"}}},
        {"nothing equal comes later", {{"a1", &a}, {"a2", &a}}, {{"c1", &c}, {"b1", &b}}, {{"a1", "a2"}}},
    };
    for (const auto& one : cases) {
        const std::string folder = std::string("late/") + one.name + "/";
        std::vector<std::string> first;
        std::vector<std::string> later;
        for (const auto& [name, content] : one.first) first.push_back(write(folder + name, *content));
        for (const auto& [name, content] : one.later) later.push_back(write(folder + name, *content));
        // The full path is the temp directory, a slash, the case folder (which ends in a slash)
        // and the name, so the prefix length is both sizes plus one.
        const auto paths = [&](const std::vector<DuplicateGroup>& groups) {
            Groups result;
            for (const auto& group : groups) {
                std::set<std::string> names;
                for (const auto& file : group.files) names.insert(file.path.substr(dir_.path().size() + folder.size() + 1));
                result.insert(names);
            }
            return result;
        };
        for (const int workers : {1, 4}) {
            DuplicateFinder::Options options;
            options.workers = workers;
            // A new finder per worker count; add feeds it candidates while it works, and finish
            // returns the groups once every candidate is settled.
            DuplicateFinder finder(102400, options);
            for (const auto& path : first) finder.add(path);
            for (const auto& path : others) finder.add(path);
            // Time for the first comparison to start; the groups are the same either way.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (const auto& path : later) finder.add(path);
            EXPECT_EQ(paths(finder.finish()), one.groups) << one.name << ", " << workers << " workers";
        }
        std::vector<std::string> all = first;
        all.insert(all.end(), later.begin(), later.end());
        // The batch call over the same files, with no pause, must agree with the incremental runs.
        EXPECT_EQ(paths(DuplicateFinder::groups(all, 102400)), one.groups) << one.name;
    }
}

TEST_F(DuplicateFinderFixture, FilesAgreeingAtBothEndsButNotInTheMiddleAreNoCopies) {
    // A 400 KiB file with one bit flipped at 200 KiB: its head and tail match the first file's, so
    // the quick signatures are equal while the SHA-256 hashes are not.
    std::string first = randomBytes(400 * 1024, 6);
    std::string second = first;
    second[200 * 1024] = static_cast<char>(second[200 * 1024] ^ 0x01);
    const std::string a = write("m/first.bin", first);
    const std::string b = write("m/second.bin", second);
    EXPECT_EQ(DiskScanner::quickFileSignature(a), DiskScanner::quickFileSignature(b));
    EXPECT_NE(DiskScanner::sha256(a), DiskScanner::sha256(b));
    EXPECT_TRUE(groupsOf({a, b}).empty());
}

// A hard link shares the inode of its target, so two names of one file must not form a group by
// themselves.
TEST_F(DuplicateFinderFixture, HardLinksAreOneFileAndNeverACopyOfThemselves) {
    const std::string content = randomBytes(300 * 1024, 7);
    const std::string original = write("h/original.bin", content);
    const std::string link = dir_ / "h/link.bin";
    ASSERT_EQ(::link(original.c_str(), link.c_str()), 0);
    EXPECT_TRUE(groupsOf({original, link}).empty());

    const std::string copy = write("h/copy.bin", content);
    const auto groups = groupsOf({original, link, copy});
    ASSERT_EQ(groups.size(), 1u);
    // One entry per file: the first name in candidate order stands for it.
    EXPECT_EQ(groupPaths(groups, dir_.path()), (std::vector<std::set<std::string>>{{"h/copy.bin", "h/link.bin"}}));
    // One file's worth is reclaimable: 300 KiB × (2 − 1), the hard-linked pair counting as one
    // file.
    EXPECT_EQ(DuplicateFinder::reclaimableBytes(groups[0]), 300 * 1024);
}

TEST_F(DuplicateFinderFixture, ABindMountedFileIsNoCopyOfItself) {
    const std::string content = randomBytes(200 * 1024, 8);
    const std::string original = write("bind/original.bin", content);
    // An empty file is created as the mount point, since a file can only be bind-mounted onto an
    // existing file.
    const std::string mountPoint = write("bind/mounted.bin", "");
    // Mounting needs privileges the test may lack, so a failed mount skips the test instead of
    // failing it.
    if (::mount(original.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "a bind mount cannot be made here";
    }
    // Detaches the mount on every exit from the test, including a failed expectation; MNT_DETACH
    // unmounts lazily even while the file is in use.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    EXPECT_TRUE(groupsOf({original, mountPoint}).empty());
}

TEST_F(DuplicateFinderFixture, AFileThatChangedAfterItWasMeasuredIsInNoGroup) {
    // Files of 64 KiB or less get their full hash from the signature's read; larger ones from the
    // comparison read.
    for (const std::size_t size : {std::size_t{40 * 1024}, std::size_t{300 * 1024}}) {
        const std::string content = randomBytes(size, 9);
        const std::string folder = "t" + std::to_string(size) + "/";
        const std::string kept = write(folder + "kept.bin", content);
        const std::string truncated = write(folder + "truncated.bin", content);
        const std::string grown = write(folder + "grown.bin", content);
        const std::string replaced = write(folder + "replaced.bin", content);
        const std::string other = write(folder + "other.bin", content);
        // The status read of the size stage calls the flag overlay: the files change right after
        // they were measured, before any of them is opened.
        std::set<std::string> changed;
        testing::FlagOverlay overlay([&](std::uint64_t, std::uint64_t, const std::string& path) -> std::uint32_t {
            // The set makes the change happen once per path; later calls for the same path leave
            // the file alone and return no flags.
            if (!changed.insert(path).second) return 0;
            if (path == truncated) {
                EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size / 2)), 0);
            }
            if (path == grown) {
                std::ofstream(path, std::ios::binary | std::ios::app) << '+';
            }
            // The replacement holds identical bytes but is a new file renamed over the path, so it
            // differs from the measured one in identity, not content.
            if (path == replaced) {
                const std::string fresh = dir_ / (folder + "fresh.bin");
                std::ofstream(fresh, std::ios::binary) << content;
                EXPECT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
            }
            return 0;
        });
        // A floor of 1 byte lets the 40 KiB round take part; only the two untouched files may
        // still form a group.
        const auto groups = groupsOf({kept, truncated, grown, replaced, other}, 1);
        EXPECT_EQ(groupPaths(groups, dir_.path()),
                  (std::vector<std::set<std::string>>{{folder + "kept.bin", folder + "other.bin"}}))
            << size;
    }
}

TEST_F(DuplicateFinderFixture, TheFullHashRefusesReadErrorsAndAnyOtherByteCount) {
    // 5 MiB plus 17 bytes is not a multiple of the 1 MiB buffer, so the last read is short.
    const std::string content = randomBytes(5 * 1024 * 1024 + 17, 10);
    const std::string path = write("f/content.bin", content);
    const auto opened = LocalFileOpening::openRegularFile(path, MacRoot());
    ASSERT_TRUE(opened);
    std::vector<std::byte> buffer(1024 * 1024);
    const int fd = opened->descriptor.get();
    const auto size = static_cast<std::int64_t>(content.size());
    EXPECT_EQ(FileContentHash::sha256(fd, size, buffer), sha256sumOf(path));
    EXPECT_EQ(FileContentHash::sha256(fd, size - 1, buffer), std::nullopt);  // it grew since it was measured
    EXPECT_EQ(FileContentHash::sha256(fd, size + 1, buffer), std::nullopt);  // it shrank
    std::stop_source stopped;
    stopped.request_stop();
    // With the stop already requested, no hash comes back even for the right size.
    EXPECT_EQ(FileContentHash::sha256(fd, size, buffer, stopped.get_token()), std::nullopt);
    // A descriptor that cannot be read at an offset stands for a read error.
    int pipeEnds[2];
    // pread on a pipe fails under POSIX with ESPIPE, so three bytes in the pipe still give no
    // hash.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::write(pipeEnds[1], "abc", 3), 3);
    EXPECT_EQ(FileContentHash::sha256(pipeEnds[0], 3, buffer), std::nullopt);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST_F(DuplicateFinderFixture, FilesReadSideBySideShareTheHashOfEachDistinctContent) {
    const std::size_t size = 300 * 1024;
    const std::string a = randomBytes(size, 12);
    std::string b = a;
    b[200 * 1024] = static_cast<char>(b[200 * 1024] ^ 0x40);  // differs in the fourth 64 KiB slice
    std::string c = a;
    c.back() = static_cast<char>(c.back() ^ 0x01);  // differs in its last byte only
    // Six files of one size holding a, b, a, c, b, a; c has no equal among them.
    const std::vector<std::string> contents = {a, b, a, c, b, a};
    std::vector<std::optional<LocalFileOpening::OpenedFile>> files;
    std::vector<std::string> paths;
    std::vector<int> descriptors;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        paths.push_back(write("s/" + std::to_string(i), contents[i]));
        files.push_back(LocalFileOpening::openRegularFile(paths.back(), MacRoot()));
        ASSERT_TRUE(files.back());
        descriptors.push_back(files.back()->descriptor.get());
    }
    // Each file gets a 64 KiB slice of the shared buffer, six slices in all.
    std::vector<std::byte> buffer(contents.size() * 64 * 1024);
    using Hashes = std::vector<std::optional<std::string>>;
    const std::string ha = SHA256::hexHash(a);
    const std::string hb = SHA256::hexHash(b);
    const auto size64 = static_cast<std::int64_t>(size);
    // With the flag false, a content without an equal (c) is left unhashed; with it true, c gets
    // its own hash as well.
    EXPECT_EQ(FileContentHash::sharedContentHashes(descriptors, size64, buffer, false),
              (Hashes{ha, hb, ha, std::nullopt, hb, ha}));
    EXPECT_EQ(FileContentHash::sharedContentHashes(descriptors, size64, buffer, true),
              (Hashes{ha, hb, ha, SHA256::hexHash(c), hb, ha}));

    // A file that is not `size` bytes long (the first shrank, the second grew) has no hash, and
    // the one left without an equal has none either.
    ASSERT_EQ(::truncate(paths[0].c_str(), static_cast<off_t>(size - 1)), 0);
    std::ofstream(paths[1], std::ios::binary | std::ios::app) << '+';
    // Files 0 and 1 now fail the size check, which leaves file 4 the only b that still reads:
    // without an equal it gets no hash, while files 2 and 5 still share a.
    EXPECT_EQ(FileContentHash::sharedContentHashes(descriptors, size64, buffer, false),
              (Hashes{std::nullopt, std::nullopt, ha, std::nullopt, std::nullopt, ha}));
    std::stop_source stop;
    stop.request_stop();
    // Hashes(6) holds six empty values: a requested stop leaves every file unhashed.
    EXPECT_EQ(FileContentHash::sharedContentHashes(descriptors, size64, buffer, true, stop.get_token()), Hashes(6));
    std::vector<std::byte> small(6 * 4096);  // under 64 KiB a file
    // A buffer of 4096 bytes a file, under 64 KiB each, gives no hash for any of them.
    EXPECT_EQ(FileContentHash::sharedContentHashes(descriptors, size64, small, true), Hashes(6));
}

TEST_F(DuplicateFinderFixture, TheQuickSignatureIsHeadTailAndSize) {
    // Reference signature: SHA-256 over the first span bytes, then the last span bytes only when
    // the file is longer than the span, then the size as eight bytes, lowest first.
    const auto expected = [](const std::string& content) {
        SHA256 hasher;
        const std::size_t span = FileContentHash::kQuickSignatureSpan;
        hasher.update(content.substr(0, span));
        if (content.size() > span) hasher.update(content.substr(content.size() - span));
        std::string size(8, '\0');
        for (int i = 0; i < 8; ++i) size[i] = static_cast<char>(static_cast<std::uint64_t>(content.size()) >> (8 * i));
        hasher.update(size);
        return SHA256::hex(hasher.finish());
    };
    // 1 byte has no tail; 65536, the span the comments give as 64 KiB, is read whole with no tail;
    // 65537 has a tail overlapping the head in all but one byte.
    for (const std::size_t size : {std::size_t{1}, std::size_t{65536}, std::size_t{65537}, std::size_t{100000},
                                   std::size_t{400000}}) {
        const std::string content = randomBytes(size, static_cast<std::uint32_t>(size));
        const std::string path = write("q/" + std::to_string(size), content);
        EXPECT_EQ(DiskScanner::quickFileSignature(path), expected(content)) << size;
    }
    // A file read whole for its signature (64 KiB or less) gets its full hash from that read,
    // only when it holds exactly the size it was measured with.
    for (const std::size_t size : {std::size_t{1}, std::size_t{65536}, std::size_t{65537}}) {
        const std::string content = randomBytes(size, static_cast<std::uint32_t>(size) + 1);
        const std::string path = write("h/" + std::to_string(size), content);
        const auto opened = LocalFileOpening::openRegularFile(path, MacRoot());
        ASSERT_TRUE(opened);
        const auto measured = static_cast<std::int64_t>(size);
        std::optional<std::string> contentHash;
        // The last argument receives the full content hash, set only when the single read covered
        // the whole file.
        EXPECT_EQ(FileContentHash::quickSignature(opened->descriptor.get(), measured, &contentHash), expected(content));
        EXPECT_EQ(contentHash, size <= FileContentHash::kQuickSignatureSpan ? std::optional(sha256sumOf(path))
                                                                              : std::nullopt)
            << size;
        // A measured size one under the real one means the file grew; one over means it shrank;
        // either way the content hash is cleared.
        FileContentHash::quickSignature(opened->descriptor.get(), measured - 1, &contentHash);  // it grew
        EXPECT_EQ(contentHash, std::nullopt) << size;
        FileContentHash::quickSignature(opened->descriptor.get(), measured + 1, &contentHash);  // it shrank
        EXPECT_EQ(contentHash, std::nullopt) << size;
    }
    // An empty file and a missing one both have no signature.
    EXPECT_EQ(DiskScanner::quickFileSignature(write("q/empty", "")), std::nullopt);
    EXPECT_EQ(DiskScanner::quickFileSignature(dir_ / "q/missing"), std::nullopt);
}

// Only the path of a real regular file opens: a symlink is not followed, a FIFO is refused without
// blocking, a directory is refused and so is a relative path.
TEST_F(DuplicateFinderFixture, OnlyRegularFilesAreOpenedAndNeverThroughALink) {
    const std::string target = write("o/target.bin", "content");
    const std::string link = dir_ / "o/link.bin";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = dir_ / "o/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(LocalFileOpening::openRegularFile(target, MacRoot()));
    EXPECT_FALSE(LocalFileOpening::openRegularFile(link, MacRoot()));
    EXPECT_FALSE(LocalFileOpening::openRegularFile(fifo, MacRoot()));  // and no wait for a writer
    EXPECT_FALSE(LocalFileOpening::openRegularFile(dir_ / "o", MacRoot()));
    EXPECT_FALSE(LocalFileOpening::openRegularFile("o/target.bin", MacRoot()));
}

TEST_F(DuplicateFinderFixture, InsideAMacRootLinksResolveInsideIt) {
    const std::string root = dir_.makeDirectory("mac");
    dir_.writeFile("mac/Users/u/real/file.bin", "inside");
    dir_.writeFile("outside/file.bin", "outside");
    // An absolute link means the Mac's own "/Users/u/real", not the host's.
    ASSERT_EQ(::symlink("/Users/u/real", (root + "/Users/u/link").c_str()), 0);
    // This link's absolute target is a host folder outside the Mac root, and resolving it under
    // the root must not escape it.
    ASSERT_EQ(::symlink((dir_.path() + "/outside").c_str(), (root + "/Users/u/away").c_str()), 0);
    const MacRoot mac(root);
    const auto through = LocalFileOpening::openRegularFile(root + "/Users/u/link/file.bin", mac);
    ASSERT_TRUE(through);
    char text[16] = {};
    // The buffer starts zeroed, so after the six bytes read the string ends at "inside".
    EXPECT_EQ(::pread(through->descriptor.get(), text, sizeof text, 0), 6);
    EXPECT_EQ(std::string(text), "inside");
    // Both the link that leads out of the root and a direct path outside it are refused.
    EXPECT_FALSE(LocalFileOpening::openRegularFile(root + "/Users/u/away/file.bin", mac));
    EXPECT_FALSE(LocalFileOpening::openRegularFile(dir_ / "outside/file.bin", mac));
}

TEST_F(DuplicateFinderFixture, TheScannerLeavesHiddenFoldersOutAndRecordsAStop) {
    const std::string home = dir_.makeDirectory("home");
    const std::string content = randomBytes(150 * 1024, 11);
    write("home/Documents/Progetto/logo.bin", content);
    // The copy under the hidden .git folder is left out, so only the two visible copies form a
    // group.
    write("home/Documents/Progetto/.git/objects/ab/logo.bin", content);
    write("home/Desktop/logo.bin", content);
    DiskScanner scanner(DiskScanner::Dependencies{.home = home});
    const auto groups = scanner.findDuplicates(home, DiskScanner::kDuplicateMinimumSize);
    EXPECT_EQ(groupPaths(groups, home),
              (std::vector<std::set<std::string>>{{"Desktop/logo.bin", "Documents/Progetto/logo.bin"}}));

    std::stop_source stop;
    // A stop requested before the search returns no groups and marks the coverage incomplete.
    stop.request_stop();
    EXPECT_TRUE(scanner.findDuplicates(home, DiskScanner::kDuplicateMinimumSize, stop.get_token()).empty());
    const auto coverage = scanner.personalScanCoverage(Kind::duplicates);
    ASSERT_TRUE(coverage);
    EXPECT_FALSE(coverage->isComplete());
}

// Reads through a descriptor of the file at `path` that touch bytes [from, to) fail with
// `error`, for the lifetime of a scope, as on a failing disk: the file opens, its reads fail.
class WithFailingReads {
public:
    // Device and inode are taken once, at construction; each read's descriptor is checked with
    // fstat, so only reads of this one file fail, whichever path opened it.
    WithFailingReads(const std::string& path, std::int64_t from, std::int64_t to, int error) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        const dev_t device = st.st_dev;
        const ino_t inode = st.st_ino;
        FileContentHash::setReadFaultForTesting([=](int descriptor, std::int64_t offset, std::size_t length) {
            struct stat opened {};
            if (::fstat(descriptor, &opened) != 0 || opened.st_dev != device || opened.st_ino != inode) return 0;
            // The read fails when [offset, offset + length) overlaps [from, to): e.g. from 0, to
            // 1, a read at 0 of 65536 bytes gives 0 < 1 and 65536 > 0, so it fails.
            return offset < to && offset + static_cast<std::int64_t>(length) > from ? error : 0;
        });
    }
    // Clearing the hook on destruction lets later tests read normally; copying is deleted so no
    // copy can clear it early.
    ~WithFailingReads() { FileContentHash::setReadFaultForTesting({}); }
    WithFailingReads(const WithFailingReads&) = delete;
    WithFailingReads& operator=(const WithFailingReads&) = delete;
};

// A copy that opens but whose reads fail (its signature's head or tail, the comparison, or the
// check that it ends where its size says) is named as not read and the search is partial; the
// copies read still form their group. Never a file "without duplicates" that nobody read.
TEST(NothingWhereNothingWasRead, ADuplicateCandidateWhoseReadFailsAfterItsOpenIsNamedAndTheSearchPartial) {
    constexpr std::int64_t size = 300 * 1024;
    const struct Case {
        const char* what;
        std::int64_t from;
        std::int64_t to;
        int error;
    } cases[] = {
        {"the head of its signature", 0, 1, EIO},
        {"the tail of its signature", size - 1, size, EIO},
        {"the middle, read only to compare", 128 * 1024, 129 * 1024, EIO},
        {"the check past its end", size, size + 1, ENOMEM},
    };
    const std::string content = randomBytes(static_cast<std::size_t>(size), 21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        const std::string home = dir.makeDirectory("home");
        dir.writeFile("home/Documents/offerta.bin", content);
        const std::string failing = dir.writeFile("home/Downloads/offerta.bin", content);
        dir.writeFile("home/Desktop/offerta copia.bin", content);
        // The fault is installed after the files are written, so only the search's own reads of
        // the Downloads copy fail.
        const WithFailingReads fault(failing, c.from, c.to, c.error);

        DiskScanner scanner(DiskScanner::Dependencies{.home = home});
        // The two readable copies still form their group, and the coverage names the failing file
        // alone.
        const auto groups = scanner.findDuplicates(home, DiskScanner::kDuplicateMinimumSize);
        EXPECT_EQ(groupPaths(groups, home),
                  (std::vector<std::set<std::string>>{{"Desktop/offerta copia.bin", "Documents/offerta.bin"}}));
        const auto coverage = scanner.personalScanCoverage(Kind::duplicates);
        ASSERT_TRUE(coverage);
        EXPECT_FALSE(coverage->isComplete());
        std::vector<std::string> named;
        for (const auto& failure : coverage->failures) named.push_back(failure.url);
        EXPECT_EQ(named, std::vector<std::string>{failing});

        // The finder used directly, with one worker, reports the same group and lists the same
        // failing path as unread.
        DuplicateFinder finder(DiskScanner::kDuplicateMinimumSize, {.workers = 1, .root = MacRoot()});
        for (const auto& name : {"Documents/offerta.bin", "Downloads/offerta.bin", "Desktop/offerta copia.bin"}) {
            finder.add(home + "/" + name);
        }
        EXPECT_EQ(finder.finish().size(), 1u);
        EXPECT_EQ(finder.unreadPaths(), std::vector<std::string>{failing});
    }
}

}  // namespace
}  // namespace corvane
