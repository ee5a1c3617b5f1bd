#pragma once
// Whose word the owners on a file system are. On the machine's own disks the kernel wrote every
// owner as the users it knows made their files. Elsewhere the owners are whatever the medium's
// maker wrote or the mount says, and anybody may write "root" on a disk she makes:
//   - a loop device: the backing file's (/sys/dev/block/M:N/loop/backing_file, proved to be the
//     file the kernel bound by its device and inode), when the file and its folders can be
//     changed by one user (besides root) — its owner; root's alone is the machine's own. A medium
//     on several (device-mapper, md, a btrfs over many) judges each by its own file; one whose
//     underlying devices cannot be read is nobody's;
//   - a removable or hot-plugged device (its "removable" flag, a USB bus on its way in
//     /sys/devices, an SD card);
//   - FUSE (fuse, fuse.*, fuseblk): the mount's user_id= option;
//   - a network file system (nfs, cifs, smb3, sshfs, 9p …), and FAT, exFAT, NTFS, HFS, ISO 9660
//     and UDF, whose owners come from the mount's uid= option;
//   - a mount made for a user: `user`/`users` (utab's user=), or by udisks for a session (utab's
//     uhelper=udisks2, a mount point in /media/<user> or /run/media/<user>);
//   - a file system on a device the kernel names anonymously (major 0) is judged by the devices
//     it stands on: btrfs by those /sys/fs/btrfs/<fsid>/devices lists, the fsid being the file
//     system's own answer for the descriptor. One with nothing found to stand on (an overlay, a
//     btrfs whose fsid or devices cannot be had, ZFS, an automount point not yet mounted on, any
//     kind not known) is nobody's; but not the kernel's memory file systems (tmpfs, proc …), nor
//     the one the process's own root lies on (the system's or the container's, made by whoever
//     started it).
// Such a medium is its maker's: the one user these facts name (a mount no fact ties to a user is
// root's, who made it), or nobody that can be known when they name different users, name one the
// user database does not know, or a backing file that several can change or that is gone, or
// when nothing is found that an anonymous device stands on.
//
// Owners as stated. Two kinds of medium name no maker, yet keep the owners and modes they state
// for every access made through this machine: a network file system the machine mounted for
// nobody in particular (no user fact; a uid= of root is only the owner shown where the server
// names none), whose server checks every access by the owners it states; and an anonymous device
// of a kind whose files live in this machine's kernel, standing on nothing found (ZFS, ecryptfs,
// an overlay, erofs, a btrfs whose devices cannot be had; not an automount point, which stands
// for a medium not mounted yet). Homes are kept on both. Their owners are not the machine's word:
// whoever serves or made the medium wrote them, so they are never root's; but a user reading and
// writing there as herself reaches only what the medium already lets her reach. Such a medium is
// marked ownersAsStated, and a folder on it may be trusted by the one user it states as its owner,
// for a process of hers that is not root (MacRootOwnership). FUSE is not such a medium: its
// program decides every access itself, whatever owners it shows. Nor is a mount udisks made for
// a session; nor a network file system whose server any user named (an automount of the hosts
// map, /net) or that lets every access through (CIFS's noperm): those are nobody's. An ecryptfs
// a user mounted through the setuid helper (ecryptfs_check_dev_ruid) is a mount made for her:
// its maker is the owner of its lower folder, when only she could have put that folder at its
// path and its own medium is the machine's or hers; else nobody.
// Where no maker is known, severalMakers says whether the facts read name more than one user who
// can change the medium; otherwise Corvane cannot tell who made it.
//
// The mount of a descriptor is found by its mount id (statx, else /proc/self/fdinfo), never by a
// path. The places the facts are read from are injectable for tests. Thread-safe.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

// Where the machine's mount facts are read.
struct MediumFacts {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string sysfs = "/sys";
    std::string utab = "/run/mount/utab";
    // The mount id of an open descriptor; nullopt when it cannot be had. Empty: statx, else fdinfo.
    std::function<std::optional<std::uint64_t>(int fd)> mountID;
    // The (device, inode) of the file that loop device major:minor is backed by, as the kernel
    // holds it; nullopt when it cannot be asked. sysfs names the file by a path, and a path can
    // name another file than the one bound (a rename, another mount namespace). Empty: the
    // device's own LOOP_GET_STATUS64 when the sysfs is the machine's; with facts of a test's own,
    // nothing is asked.
    std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>(unsigned major, unsigned minor)> loopBacking;
    // The fsid of the btrfs `fd` lies on, as /sys/fs/btrfs names its folder; nullopt when it
    // cannot be had. Empty: the file system's own answer (BTRFS_IOC_FS_INFO), through a new
    // opening of the same folder or regular file when `fd` is an O_PATH one, or of the mount's own
    // folder (proved by its mount id) when this user may not open it.
    std::function<std::optional<std::string>(int fd)> btrfsID;
};

struct Medium {
    enum class Kind {
        machine,        // the machine's own disks: the owners are the kernel's word
        loop,           // a loop device backed by a file a user can change
        removable,      // a removable or hot-plugged device
        fuse,           // a file system served by a user's program
        network,        // owners as another machine says
        mountOwners,    // owners from the mount's options (FAT, exFAT, NTFS …)
        userMount,      // mounted for a user (user/users, udisks)
        unnamed,        // an anonymous device with nothing found that it stands on: nobody's
        unknown,        // the mount could not be found: nothing can be said
    };
    Kind kind = Kind::machine;
    // Whose word the owners are, for every kind but machine; nullopt when nobody can be known.
    std::optional<std::uint32_t> maker;
    // The backing file's owner, for a loop device whose file could be examined (the first that
    // is not the machine's own, where the medium stands on several).
    std::optional<std::uint32_t> backingOwner;
    // With no maker: more than one user can change the medium, as the facts read show.
    bool severalMakers = false;
    // With no maker: the medium keeps the owners it states (see above).
    bool ownersAsStated = false;

    bool makersWord() const noexcept { return kind != Kind::machine; }
    bool operator==(const Medium&) const = default;
};

struct MediumOwners {
    // The medium the open descriptor `fd` lies on, read from the facts set (or the machine's).
    static Medium of(int fd);
    static Medium of(int fd, const MediumFacts& facts);
    // Tests: the facts read from now on (a default MediumFacts restores the machine's).
    static void setFacts(MediumFacts facts);
};

}  // namespace corvane
