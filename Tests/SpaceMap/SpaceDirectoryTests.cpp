// The bulk directory reader: real folders through both paths, and hand-made getdents64 records.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvaneSpaceFS/SpaceDirectory.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using testing::TempDir;

// What the callback was handed in one read: each entry keyed by its name (a repeated name would
// overwrite, so `calls` is what shows a repeat), the names in delivery order, the number of calls,
// and `stopAt`, the call on which `collect` asks the reader to stop.
struct Delivered {
    std::map<std::string, corvane_space_entry> entries;
    std::vector<std::string> order;
    int calls = 0;
    int stopAt = 0;  // 0: never stop
};

// The callback both read paths take: it copies the entry, records the name and returns nonzero to
// go on. With `stopAt` 3, calls 1 and 2 return 1 (1 < 3, 2 < 3) and call 3 returns 0, which is
// what the cancel test counts on.
int collect(void* context, const char* name, const corvane_space_entry* entry) {
    auto* delivered = static_cast<Delivered*>(context);
    ++delivered->calls;
    delivered->entries[name] = *entry;
    delivered->order.push_back(name);
    return delivered->stopAt == 0 || delivered->calls < delivered->stopAt;
}

// Names are compared as map keys by the callers, so only the entry's fields are checked here.
bool sameEntry(const corvane_space_entry& a, const corvane_space_entry& b) {
    return a.file_id == b.file_id && a.allocated_size == b.allocated_size && a.modified == b.modified &&
           a.device == b.device && a.owner == b.owner && a.flags == b.flags && a.link_count == b.link_count &&
           a.type == b.type && a.error == b.error;
}

class SpaceDirectoryTest : public ::testing::Test {
protected:
    // Six entries: a 10000-byte file, a folder, a symbolic link, a FIFO, a second hard link to the
    // file (so its link count is 2) and a file whose name is not UTF-8. `fd_` is the opened folder
    // every test reads.
    void SetUp() override {
        dir_.writeFile("regular", std::string(10000, 'x'));
        dir_.makeDirectory("folder");
        ASSERT_EQ(::symlink("regular", (dir_ / "link").c_str()), 0);
        ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
        ASSERT_EQ(::link((dir_ / "regular").c_str(), (dir_ / "second link").c_str()), 0);
        dir_.writeFile(std::string("bad\xff\xfe name"), "x");
        fd_ = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
    }

    // 65536 bytes is large enough for the bulk path; the tests pass a smaller buffer to reach the
    // fallback.
    int readBulk(Delivered& delivered, std::size_t bufferSize = 65536) {
        std::vector<unsigned char> buffer(bufferSize);
        return corvane_space_read(fd_, buffer.data(), buffer.size(), &delivered, &collect);
    }

    TempDir dir_{"corvane-spacefs"};
    int fd_ = -1;
};

TEST_F(SpaceDirectoryTest, DeliversEveryKindOnceWithItsStatus) {
    Delivered delivered;
    ASSERT_EQ(readBulk(delivered), 0);
    // Six is one call per entry made in SetUp; the dot entries are not passed on.
    EXPECT_EQ(delivered.calls, 6);
    EXPECT_EQ(delivered.entries.count("."), 0u);
    EXPECT_EQ(delivered.entries.count(".."), 0u);

    struct stat regular {};
    ASSERT_EQ(::lstat((dir_ / "regular").c_str(), &regular), 0);
    const corvane_space_entry& file = delivered.entries.at("regular");
    EXPECT_EQ(file.type, CORVANE_SPACE_TYPE_REGULAR);
    EXPECT_EQ(file.file_id, regular.st_ino);
    EXPECT_EQ(file.device, static_cast<std::uint64_t>(regular.st_dev));
    // The size is the file's allocated blocks in 512-byte units, not its 10000-byte length.
    EXPECT_EQ(file.allocated_size, static_cast<std::int64_t>(regular.st_blocks) * 512);
    EXPECT_GT(file.allocated_size, 0);
    EXPECT_EQ(file.modified, regular.st_mtime);
    EXPECT_EQ(file.owner, regular.st_uid);
    EXPECT_EQ(file.link_count, 2u);
    EXPECT_EQ(file.error, 0);
    // Both names of the hard-linked file report the same inode, allocated size and link count of
    // 2.
    EXPECT_TRUE(sameEntry(delivered.entries.at("second link"), file));

    EXPECT_EQ(delivered.entries.at("folder").type, CORVANE_SPACE_TYPE_DIRECTORY);
    EXPECT_EQ(delivered.entries.at("folder").allocated_size, 0);
    const corvane_space_entry& link = delivered.entries.at("link");
    EXPECT_EQ(link.type, CORVANE_SPACE_TYPE_LINK);  // the link itself, never its target
    EXPECT_EQ(link.allocated_size, 0);
    // The link is reported with its own inode and a size of 0, as `lstat` would give.
    EXPECT_NE(link.file_id, file.file_id);
    EXPECT_EQ(delivered.entries.at("fifo").type, CORVANE_SPACE_TYPE_FIFO);
    // A name that is not UTF-8 is handed over as its bytes; judging it is the caller's business.
    EXPECT_EQ(delivered.entries.count(std::string("bad\xff\xfe name")), 1u);
}

TEST_F(SpaceDirectoryTest, TheListingPathGivesTheSameEntries) {
    Delivered bulk;
    ASSERT_EQ(readBulk(bulk), 0);
    Delivered listing;
    ASSERT_EQ(corvane_space_read_listing(fd_, &listing, &collect), 0);
    ASSERT_EQ(listing.entries.size(), bulk.entries.size());
    for (const auto& [name, entry] : bulk.entries) {
        ASSERT_EQ(listing.entries.count(name), 1u) << name;
        EXPECT_TRUE(sameEntry(listing.entries.at(name), entry)) << name;
    }
    // A buffer too small for the bulk path falls back to the listing too.
    Delivered tiny;
    unsigned char small[16];
    // A 16-byte buffer still returns 0 and delivers every entry.
    ASSERT_EQ(corvane_space_read(fd_, small, sizeof small, &tiny, &collect), 0);
    EXPECT_EQ(tiny.entries.size(), bulk.entries.size());
}

TEST_F(SpaceDirectoryTest, ACallbackThatStopsAtTheThirdEntryEndsTheReadWithECANCELED) {
    struct Case {
        const char* path;
        // The captureless lambdas below convert to this function pointer.
        int (*read)(int, Delivered&);
    };
    const std::vector<Case> cases = {
        {"bulk",
         [](int fd, Delivered& delivered) {
             std::vector<unsigned char> buffer(65536);
             return corvane_space_read(fd, buffer.data(), buffer.size(), &delivered, &collect);
         }},
        {"listing", [](int fd, Delivered& delivered) { return corvane_space_read_listing(fd, &delivered, &collect); }},
    };
    for (const Case& c : cases) {
        Delivered delivered;
        delivered.stopAt = 3;
        // A callback returning 0 ends either path with ECANCELED, after exactly the three calls
        // made.
        EXPECT_EQ(c.read(fd_, delivered), ECANCELED) << c.path;
        EXPECT_EQ(delivered.calls, 3) << c.path;
    }
    // The caller's descriptor stays open and a new read starts from the beginning.
    EXPECT_NE(::fcntl(fd_, F_GETFD), -1);
    Delivered again;
    EXPECT_EQ(readBulk(again), 0);
    EXPECT_EQ(again.calls, 6);
}

TEST_F(SpaceDirectoryTest, ManyBatchesDeliverEveryEntryExactlyOnce) {
    // 400 names of 33 to 35 bytes make records of 56 bytes each, about 22400 bytes in all, read
    // through the smallest buffer the reader accepts.
    for (int i = 0; i < 400; ++i) dir_.writeFile("many/entry-with-a-rather-long-name-" + std::to_string(i), "");
    const int many = ::open((dir_ / "many").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(many, 0);
    Delivered delivered;
    std::vector<unsigned char> buffer(CORVANE_SPACE_MINIMUM_BUFFER);
    EXPECT_EQ(corvane_space_read(many, buffer.data(), buffer.size(), &delivered, &collect), 0);
    ::close(many);
    // A record delivered twice would raise `calls` past 400 while leaving 400 names, and a lost
    // one would lower both.
    EXPECT_EQ(delivered.calls, 400);
    EXPECT_EQ(delivered.entries.size(), 400u);
}

TEST_F(SpaceDirectoryTest, AnUnusableDescriptorReportsItsError) {
    Delivered delivered;
    std::vector<unsigned char> buffer(65536);
    // Neither error reaches the callback: -1 gives EBADF and a regular file gives ENOTDIR.
    EXPECT_EQ(corvane_space_read(-1, buffer.data(), buffer.size(), &delivered, &collect), EBADF);
    const int file = ::open((dir_ / "regular").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(corvane_space_read(file, buffer.data(), buffer.size(), &delivered, &collect), ENOTDIR);
    ::close(file);
    EXPECT_EQ(delivered.calls, 0);
}

// ---- Records as getdents64 lays them out ----

// One linux_dirent64 record: inode, offset, d_reclen, type, name, NUL, padding. d_reclen is
// `declared` when given (the bytes still hold the whole name), else the padded length.
std::string record(const std::string& name, int declared = -1, bool terminated = true) {
    // Header of 19 bytes (8 inode, 8 offset, 2 length, 1 type), then the name and its NUL, rounded
    // up to 8: "regular" gives 19 + 7 + 1 = 27, so 32; "fifo" gives exactly 24; "" gives 20, so
    // 24.
    const std::size_t natural = (19 + name.size() + 1 + 7) / 8 * 8;
    const std::size_t length = declared < 0 ? natural : static_cast<std::size_t>(declared);
    // The buffer is never shorter than the natural length, so a short declared length still leaves
    // the name in the bytes.
    std::string bytes(std::max(length, natural), '\0');
    const std::uint64_t inode = 42;
    std::memcpy(bytes.data(), &inode, 8);
    const auto recordLength = static_cast<std::uint16_t>(length);
    std::memcpy(bytes.data() + 16, &recordLength, 2);
    bytes[18] = 8;  // DT_REG
    std::memcpy(bytes.data() + 19, name.data(), name.size());
    // Filling every byte after the name with 'x' leaves the record without a NUL.
    if (!terminated) std::memset(bytes.data() + 19 + name.size(), 'x', bytes.size() - 19 - name.size());
    return bytes;
}

TEST_F(SpaceDirectoryTest, MalformedRecordsEndTheReadWithEIOAfterTheGoodOnes) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        std::vector<std::string> delivered;
    };
    // A declared 3 or 20 is below header plus name ("fifo" needs 24); 20 cut bytes of a 24-byte
    // record run past the end; 10 bytes are fewer than the 19-byte header; an unterminated 32-byte
    // "fifo" has no NUL. Records before the bad one are still delivered.
    const std::vector<Case> cases = {
        {"two good records", record("regular") + record("folder"), 0, {"regular", "folder"}},
        {"dot entries are skipped", record(".") + record("..") + record("fifo"), 0, {"fifo"}},
        {"a length of 3", record("regular") + record("fifo", 3), EIO, {"regular"}},
        {"a length shorter than the header and a name", record("fifo", 20), EIO, {}},
        {"a length beyond the bytes left", record("regular") + record("fifo").substr(0, 20), EIO, {"regular"}},
        {"fewer bytes left than a header", record("regular") + std::string(10, '\0'), EIO, {"regular"}},
        {"a name without its NUL", record("regular") + record("fifo", 32, false), EIO, {"regular"}},
        {"an empty name", record(""), EIO, {}},
        {"no bytes at all", "", 0, {}},
    };
    for (const Case& c : cases) {
        Delivered delivered;
        // The records are checked against the folder open in `fd_`, so "regular", "folder" and
        // "fifo" are the real entries made in SetUp.
        EXPECT_EQ(corvane_space_deliver_records(fd_, c.bytes.data(), c.bytes.size(), &delivered, &collect), c.status)
            << c.what;
        EXPECT_EQ(delivered.order, c.delivered) << c.what;
    }
}

TEST_F(SpaceDirectoryTest, AnEntryThatVanishedIsDeliveredWithItsErrorAndZeroFields) {
    const std::string bytes = record("gone since the listing") + record("regular");
    Delivered delivered;
    // A name the folder no longer holds is delivered with ENOENT and zero fields, and the read
    // goes on to "regular" and returns 0.
    ASSERT_EQ(corvane_space_deliver_records(fd_, bytes.data(), bytes.size(), &delivered, &collect), 0);
    const corvane_space_entry& gone = delivered.entries.at("gone since the listing");
    EXPECT_EQ(gone.error, ENOENT);
    corvane_space_entry zero{};
    zero.error = ENOENT;
    EXPECT_TRUE(sameEntry(gone, zero));
    EXPECT_EQ(delivered.entries.at("regular").error, 0);
}

}  // namespace
}  // namespace corvane
