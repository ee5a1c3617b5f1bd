/*
 * Fixture writers built on raw POSIX calls. Failures are reported through gtest expectations, so
 * the test is marked failed but keeps running, except in setACL.
 */
#include "Support/FixtureFiles.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/ScratchFileSystem.h"

namespace corvane::testing {

std::string writeFileChecked(const std::string& path, const std::string& contents, mode_t createMode,
                             bool followLinks) {
    // With O_NOFOLLOW, a link at the final component makes open fail; the expectation then fails
    // and nothing is written. createMode applies only when the file is created.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags, createMode);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) {
        // A single write; a short write counts as a failure.
        EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
        ::close(fd);
    }
    return path;
}

// below must begin with '/', since parsing starts at index 1: base "/s" and below "/a/b" make
// "/s/a", then "/s/a/b". mkdir errors are ignored, so existing folders are fine. Only the last
// folder gets the owner and mode; an empty below applies them to base itself.
std::string makeOwnedFolders(const std::string& base, const std::string& below, std::uint32_t uid, mode_t mode,
                             std::uint32_t gid) {
    std::string path = base;
    std::size_t start = 1;
    while (start <= below.size()) {
        std::size_t end = below.find('/', start);
        if (end == std::string::npos) end = below.size();
        path += "/" + below.substr(start, end - start);
        ::mkdir(path.c_str(), 0755);
        start = end + 1;
    }
    EXPECT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    return path;
}

std::string putOwnedFile(const std::string& path, const std::string& contents, std::uint32_t uid, mode_t mode) {
    // The file is created 0600 and keeps that mode until chmod sets the requested one.
    writeFileChecked(path, contents, 0600, false);
    EXPECT_EQ(::chown(path.c_str(), uid, 0), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

void setACL(const std::string& arguments, const std::string& path) {
    // ASSERT_TRUE returns only from setACL. The arguments are not quoted, so the shell splits them
    // into words.
    ASSERT_TRUE(shell("setfacl " + arguments + " " + shellQuoted(path))) << arguments << " " << path;
}

FolderRemovedAtScopeEnd::~FolderRemovedAtScopeEnd() {
    std::error_code ignored;
    // Errors are ignored, so a folder that is already gone is no failure.
    std::filesystem::remove_all(path, ignored);
    ::rmdir(std::filesystem::path(path).parent_path().c_str());  // fails while others' are left
}

}  // namespace corvane::testing
