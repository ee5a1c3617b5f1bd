/*
 * Finds or makes an ext4 scratch folder in three steps: the temporary folder itself when statfs
 * says it is ext4; otherwise, as root, a 64 MiB image made and loop-mounted inside it; otherwise
 * nothing but a skip reason. A probe file then learns whether chattr +i works there. The
 * destructor clears flags and modes and unmounts, leaving the rest to the TempDir member.
 */
#include "Support/ScratchFileSystem.h"

#include "Support/FakeTool.h"

#include <cstdlib>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace corvane::testing {

namespace {

constexpr long kExt4Magic = 0xEF53;

// A failing statfs counts as not ext4, so that case goes on to the root or skip branches.
bool onExt4(const std::string& path) {
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kExt4Magic;
}

}  // namespace

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }


ScratchFileSystem::ScratchFileSystem(const std::string& prefix) : temp_(prefix) {
    if (onExt4(temp_.path())) {
        path_ = temp_.makeDirectory("scratch");
    } else if (::geteuid() != 0) {
        skipReason_ = "the temporary folder is not on ext4 and mounting an ext4 image needs root";
        return;
    } else {
        image_ = temp_ / "scratch.img";
        mountPoint_ = temp_.makeDirectory("mnt");
        const bool made = shell("truncate -s 64M " + shellQuoted(image_) + " && mkfs.ext4 -q -F " +
                                shellQuoted(image_) + " >/dev/null 2>&1");
        // On failure mountPoint_ is cleared so the destructor does not unmount, and path_ stays
        // empty, which makes available() false.
        if (!made || !shell("mount -o loop " + shellQuoted(image_) + " " + shellQuoted(mountPoint_) +
                            " >/dev/null 2>&1")) {
            skipReason_ = "the temporary folder is not on ext4 and an ext4 image could not be loop-mounted";
            mountPoint_.clear();
            return;
        }
        path_ = mountPoint_ + "/scratch";
        ::mkdir(path_.c_str(), 0755);
    }
    ::chmod(path_.c_str(), 0755);
    const std::string probe = path_ + "/.immutable-probe";
    canSetImmutable_ = shell(": > " + shellQuoted(probe) + " && chattr +i " + shellQuoted(probe) +
                             " >/dev/null 2>&1");
    // The ';' makes chattr -i and rm run even when +i failed, so no immutable probe is left to
    // block removal.
    shell("chattr -i " + shellQuoted(probe) + " >/dev/null 2>&1; rm -f " + shellQuoted(probe));
}

ScratchFileSystem::~ScratchFileSystem() {
    if (!path_.empty()) {
        shell("chattr -R -i -a " + shellQuoted(path_) + " >/dev/null 2>&1; chmod -R u+rwx " + shellQuoted(path_) +
              " >/dev/null 2>&1");
    }
    if (!mountPoint_.empty()) {
        shell("umount " + shellQuoted(mountPoint_) + " >/dev/null 2>&1");
    }
    // TempDir removes the rest (the image included).
}

}  // namespace corvane::testing
