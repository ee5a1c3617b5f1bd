#pragma once
// A scratch folder on ext4, where immutable flags, POSIX ACLs, hard links, renameat2 and fsync
// behave as on a user's disk. The temporary folder is used when it lies on ext4; otherwise, when
// running as root, a small ext4 image is made and loop-mounted; otherwise the scratch is
// unavailable and tests skip with `skipReason()`.

#include "Support/FakeTool.h"
#include <string>

#include "Support/TempDir.h"

namespace corvane::testing {

class ScratchFileSystem {
public:
    explicit ScratchFileSystem(const std::string& prefix = "corvane-ext4");
    ~ScratchFileSystem();
    ScratchFileSystem(const ScratchFileSystem&) = delete;
    ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

    bool available() const noexcept { return !path_.empty(); }
    const std::string& skipReason() const noexcept { return skipReason_; }
    // The scratch folder (mode 0755, owned by the running user).
    const std::string& path() const noexcept { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
    // Whether immutable/append flags can be set here (root with CAP_LINUX_IMMUTABLE).
    bool canSetImmutable() const noexcept { return canSetImmutable_; }

private:
    TempDir temp_;
    std::string mountPoint_;
    std::string image_;
    std::string path_;
    std::string skipReason_;
    bool canSetImmutable_ = false;
};

// Runs a shell command (fixture set-up only); true on exit status 0.
bool shell(const std::string& command);
// shellQuoted() comes from Support/FakeTool.h.

}  // namespace corvane::testing

#define CORVANE_REQUIRE_SCRATCH(scratch)                                          \
    do {                                                                          \
        if (!(scratch).available()) GTEST_SKIP() << (scratch).skipReason();       \
    } while (false)
