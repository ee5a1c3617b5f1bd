// The system metadata source and its directory cursor on real folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "CorvaneCloudCore/CloudScanMetadata.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using Detail = CloudMetadataSource::Detail;

// The POSIX error a call throws; 0 when it does not throw.
template <typename Call>
int posixErrorOf(Call&& call) {
    // Only std::system_error is caught. Any other exception reaches the test as a failure, and a
    // call that returns normally gives 0.
    try {
        call();
    } catch (const std::system_error& error) {
        // The raw integer of the error code is returned without checking its category, because the
        // tests compare it directly with errno constants such as ENOENT and ELOOP.
        return error.code().value();
    }
    return 0;
}

// Each test gets a fresh temporary folder. The source under test is a plain member, so no state
// carries from one test to the next.
class SystemCloudMetadataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder's path is resolved with realPath first. Otherwise a link in the temporary
        // folder's own path could meet the link refusals that the directory tests expect only from
        // the links they make.
        root_ = *PathUtilities::realPath(dir_.path());
        drive_ = root_ + "/Users/me/Library/Mobile Documents/com~apple~CloudDocs";
        dir_.makeDirectory("Users/me/Library/Mobile Documents/com~apple~CloudDocs");
    }
    // Sets the iCloud state; false when this file system keeps no user attributes.
    static bool setState(const std::string& path, const std::string& json) {
        // lsetxattr writes the attribute on the path itself without following a final link. Flags
        // 0 creates the attribute or replaces an existing one.
        if (::lsetxattr(path.c_str(), CloudUbiquityState::attributeName, json.data(), json.size(), 0) == 0) return true;
        // Only a not-supported error is an expected reason to give up. Any other errno fails the
        // test here, though false is still returned.
        EXPECT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << std::strerror(errno);
        return false;
    }
    // Cursor order is not fixed by the directory, so the names are sorted before comparison;
    // nextName's empty optional ends the loop.
    std::vector<std::string> listAll(const std::string& path) {
        std::vector<std::string> names;
        const auto cursor = source_.openDirectory(path);
        while (const auto name = cursor->nextName()) names.emplace_back(*name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // dir_ is declared first, so it exists before SetUp reads its path into root_ and drive_.
    testing::TempDir dir_;
    std::string root_;
    std::string drive_;
    SystemCloudMetadataSource source_;
};

TEST_F(SystemCloudMetadataSourceTest, KindsSizesAndHiddenNames) {
    dir_.writeFile("plain.txt", std::string(10, 'x'));
    dir_.makeDirectory("Report.PAGES");
    dir_.writeFile("notes.pages", "not a folder");
    dir_.writeFile(".secret", "x");
    ASSERT_EQ(::symlink("plain.txt", (root_ + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0600), 0);

    struct stat st {};
    // lstat gives the expected allocation. st_blocks counts 512-byte units, so a 10-byte file on a
    // file system with 4096-byte blocks has st_blocks 8, which is 4096 bytes.
    ASSERT_EQ(::lstat((root_ + "/plain.txt").c_str(), &st), 0);
    const CloudEntryMetadata file = source_.inspect(root_ + "/plain.txt", Detail::full);
    EXPECT_EQ(file.kind, CloudFilesystemKind::file);
    EXPECT_EQ(file.isHidden, false);
    EXPECT_EQ(file.isAlias, false);
    EXPECT_EQ(file.isPackage, false);
    EXPECT_EQ(file.logicalBytes, 10);
    EXPECT_EQ(file.localAllocatedBytes, static_cast<std::int64_t>(st.st_blocks) * 512);
    ASSERT_TRUE(file.sync);  // outside iCloud Drive: a regular file that is not ubiquitous
    // A regular file outside iCloud Drive still gets sync metadata at full detail. The download
    // status is unknown and the last four fields are empty.
    EXPECT_EQ(*file.sync, (CloudScanSyncMetadata{true, false, CloudScanDownloadStatus::unknown, {}, {}, {}, {}}));
    // At Detail::sizes no sync metadata is read at all.
    EXPECT_FALSE(source_.inspect(root_ + "/plain.txt", Detail::sizes).sync);

    // A folder with an uppercase document extension counts as a package. A regular file with the
    // same extension in lowercase does not.
    EXPECT_EQ(source_.inspect(root_ + "/Report.PAGES", Detail::full).isPackage, true);
    EXPECT_EQ(source_.inspect(root_ + "/notes.pages", Detail::full).isPackage, false);
    // A named pipe is neither file, folder nor link, so its kind falls to other.
    EXPECT_EQ(source_.inspect(root_ + "/pipe", Detail::full).kind, CloudFilesystemKind::other);

    // Links and hidden names are answered short: no sizes, no alias or package answer.
    for (const char* name : {"/link", "/.secret"}) {
        // Even at Detail::full, both a link and a dot name come back with logicalBytes, isAlias
        // and sync empty. Only the kind and hidden answers are checked afterwards.
        const CloudEntryMetadata short_ = source_.inspect(root_ + name, Detail::full);
        EXPECT_FALSE(short_.logicalBytes) << name;
        EXPECT_FALSE(short_.isAlias) << name;
        EXPECT_FALSE(short_.sync) << name;
    }
    EXPECT_EQ(source_.inspect(root_ + "/link", Detail::full).kind, CloudFilesystemKind::symbolicLink);
    EXPECT_EQ(source_.inspect(root_ + "/.secret", Detail::full).isHidden, true);
    // A path that does not exist makes inspect throw ENOENT rather than return empty metadata.
    EXPECT_EQ(posixErrorOf([&] { source_.inspect(root_ + "/missing", Detail::full); }), ENOENT);
}

TEST_F(SystemCloudMetadataSourceTest, ICloudStateIsReadOnlyInsideICloudDrive) {
    const std::string inside = dir_.writeFile("Users/me/Library/Mobile Documents/com~apple~CloudDocs/a.key", "abc");
    const std::string outside = dir_.writeFile("Users/me/Documents/a.key", "abc");
    const std::string state =
        R"({"status":"current","uploaded":true,"uploading":false,"downloading":false,"conflicts":false})";
    // Both writes must succeed; on a file system without user attributes the whole test is skipped
    // rather than failed.
    if (!setState(inside, state) || !setState(outside, state)) GTEST_SKIP() << "no user extended attributes here";

    const auto sync = source_.inspect(inside, Detail::full).sync;
    ASSERT_TRUE(sync);
    // The same JSON is read inside the drive, where status "current" becomes
    // CloudScanDownloadStatus::current and the three flags are copied as given.
    EXPECT_EQ(*sync, (CloudScanSyncMetadata{true, true, CloudScanDownloadStatus::current, true, false, false, false}));
    // Outside the drive the identical attribute is ignored. isUbiquitous depends on where the file
    // lies, not on the attribute being present.
    EXPECT_EQ(source_.inspect(outside, Detail::full).sync->isUbiquitous, false);

    // A folder whose contents are only in iCloud is answered short and never opened.
    const std::string offline = dir_.makeDirectory("Users/me/Library/Mobile Documents/com~apple~CloudDocs/Offline");
    ASSERT_TRUE(setState(offline, R"({"status":"notDownloaded","dataless":true})"));
    const CloudEntryMetadata folder = source_.inspect(offline, Detail::full);
    EXPECT_TRUE(folder.isDataless);
    EXPECT_FALSE(folder.isAlias);
    EXPECT_FALSE(folder.isPackage);
    // A dataless folder is refused with EACCES.
    EXPECT_EQ(posixErrorOf([&] { source_.openDirectory(offline); }), EACCES);
    {
        // While the drive folder is open, the child is opened relative to the parent's descriptor.
        // The EACCES refusal must hold on that path as well.
        const auto parent = source_.openDirectory(drive_);  // opened relative to its parent too
        EXPECT_EQ(posixErrorOf([&] { source_.openDirectory(offline); }), EACCES);
    }
    // A file's dataless flag is read with its sync state only.
    ASSERT_TRUE(setState(inside, R"({"status":"notDownloaded","dataless":true})"));
    EXPECT_TRUE(source_.inspect(inside, Detail::full).isDataless);
    // Status "notDownloaded" maps to onlineOnly. Both this answer and the dataless flag come from
    // a full inspect.
    EXPECT_EQ(source_.inspect(inside, Detail::full).sync->downloadStatus, CloudScanDownloadStatus::onlineOnly);
}

TEST_F(SystemCloudMetadataSourceTest, DirectoriesAreOpenedWithoutFollowingLinks) {
    dir_.makeDirectory("real/inner");
    dir_.writeFile("real/file", "x");
    ASSERT_EQ(::symlink("real", (root_ + "/via").c_str()), 0);
    // The link target "inner" is relative, so it resolves inside real and points at a folder.
    ASSERT_EQ(::symlink("inner", (root_ + "/real/innerLink").c_str()), 0);

    // A listing names links as they are, without following them; sorting gives this order.
    EXPECT_EQ(listAll(root_ + "/real"), (std::vector<std::string>{"file", "inner", "innerLink"}));
    EXPECT_EQ(posixErrorOf([&] { source_.openDirectory(root_ + "/via"); }), ELOOP);
    // A link in the middle of the path is refused as well as a final one, so every component is
    // checked.
    EXPECT_EQ(posixErrorOf([&] { source_.openDirectory(root_ + "/via/inner"); }), ELOOP);
    // Opening a regular file as a directory gives EACCES, not ENOTDIR.
    EXPECT_EQ(posixErrorOf([&] { source_.openDirectory(root_ + "/real/file"); }), EACCES);
    EXPECT_EQ(posixErrorOf([&] { source_.openDirectory(root_ + "/absent"); }), ENOENT);

    // Below an open directory the same refusals hold, relative to its descriptor.
    const auto open = source_.openDirectory(root_ + "/real");
    // With /real open, the same ELOOP and EACCES refusals hold for paths below it.
    EXPECT_EQ(posixErrorOf([&] { source_.openDirectory(root_ + "/real/innerLink"); }), ELOOP);
    EXPECT_EQ(posixErrorOf([&] { source_.openDirectory(root_ + "/real/file"); }), EACCES);
    // inspect still reports the link's own kind where openDirectory refuses it.
    EXPECT_EQ(source_.inspect(root_ + "/real/innerLink", Detail::full).kind, CloudFilesystemKind::symbolicLink);
    const auto inner = source_.openDirectory(root_ + "/real/inner");
    // An empty folder yields nullopt on the first call, so no dot entries are listed.
    EXPECT_EQ(inner->nextName(), std::nullopt);
}

TEST_F(SystemCloudMetadataSourceTest, ANameThatIsNotUTF8StopsTheListing) {
    dir_.makeDirectory("names");
    const std::string bad = root_ + "/names/caf\xe9";
    // The file is made with open on the raw bytes so that the name reaches the file system
    // unchanged.
    const int fd = ::open(bad.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const auto cursor = source_.openDirectory(root_ + "/names");
    // The name that is not UTF-8 is not skipped. nextName throws EILSEQ, so the listing cannot go
    // on past it.
    EXPECT_EQ(posixErrorOf([&] { cursor->nextName(); }), EILSEQ);
}

TEST(SystemCloudMetadataSourceUTF8, AcceptsWellFormedTextOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    // Each byte string is paired with whether isValidUTF8 must accept it; both well-formed and
    // rejected sequences are listed.
    const Case cases[] = {
        {"plain", true},           {"caff\xc3\xa8", true},          {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true}, {"\xf4\x8f\xbf\xbf", true},      {"", true},
        {"\xe9", false},           {"\xc0\xaf", false},             {"\xe0\x80\xaf", false},
        {"\xed\xa0\x80", false},   {"\xf4\x90\x80\x80", false},     {"\xe2\x82", false},
        {"\xff", false},           {"a\x80", false},
    };
    for (const auto& c : cases) {
        // PrintToString escapes the bytes, so a failing case can be read in the test output.
        EXPECT_EQ(SystemCloudMetadataSource::isValidUTF8(c.text), c.valid) << ::testing::PrintToString(c.text);
    }
}

}  // namespace
}  // namespace corvane
