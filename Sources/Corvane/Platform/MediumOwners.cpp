#include "Corvane/Platform/MediumOwners.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/btrfs.h>
#include <linux/loop.h>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>
#include <string_view>
#include <system_error>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/FolderTrust.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MountTable.h"

namespace corvane {

namespace {

// A backing file on a medium on a medium …: a few levels are real, more are refused.
constexpr int kMaximumMediumDepth = 4;
constexpr std::size_t kMaximumFactBytes = std::size_t{4} << 20;

constexpr std::string_view kNetworkTypes[] = {"nfs",  "nfs4",     "cifs",   "smb3",     "smbfs", "ncpfs",
                                              "9p",   "afs",      "ceph",   "glusterfs", "lustre", "virtiofs",
                                              "coda", "davfs",    "orangefs", "beegfs"};
// Owners come from the mount's options (or the disk's word, unchecked by any account).
constexpr std::string_view kMountOwnerTypes[] = {"vfat", "msdos", "umsdos", "exfat", "ntfs", "ntfs3",
                                                 "hfs",  "hfsplus", "iso9660", "udf"};
// The kernel's own file systems on no device: every file in them was made on this machine,
// through the kernel, so their owners are its word. Not autofs: a folder there not yet mounted on
// (an opening that does not pass through it leaves it so) stands for whatever medium will be
// mounted there when the way is next walked through it.
constexpr std::string_view kKernelTypes[] = {
    "tmpfs",  "ramfs",      "proc",    "sysfs",  "devtmpfs", "devpts",  "mqueue",   "hugetlbfs",
    "cgroup", "cgroup2",    "securityfs", "debugfs", "tracefs", "pstore", "bpf",     "configfs",
    "efivarfs", "binfmt_misc", "rpc_pipefs", "nsfs", "fusectl", "selinuxfs", "nfsd"};

bool isOneOf(const std::string& type, std::span<const std::string_view> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

std::mutex& factsMutex() {
    static std::mutex mutex;
    return mutex;
}

MediumFacts& injectedFacts() {
    static MediumFacts facts;
    return facts;
}

std::optional<std::string> readFact(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Most facts are a line; the buffer grows only as far as the file does.
    std::string text;
    char chunk[4096];
    while (text.size() < kMaximumFactBytes && in.read(chunk, sizeof chunk).gcount() > 0) {
        text.append(chunk, std::min(static_cast<std::size_t>(in.gcount()), kMaximumFactBytes - text.size()));
        if (!in) break;
    }
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::optional<std::uint64_t> systemMountID(int fd) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_MNT_ID, &st) == 0 &&
        (st.stx_mask & STATX_MNT_ID) != 0) {
        return st.stx_mnt_id;
    }
    const std::optional<std::string> info = readFact("/proc/self/fdinfo/" + std::to_string(fd));
    if (!info) return std::nullopt;
    std::istringstream lines(*info);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("mnt_id:")) {
            const char* digits = line.c_str() + 7;
            while (*digits == ' ' || *digits == '\t') ++digits;
            char* end = nullptr;
            const unsigned long long id = std::strtoull(digits, &end, 10);
            if (end != digits) return id;
        }
    }
    return std::nullopt;
}

// The value of `key=` in a comma-separated option list.
std::optional<std::string> optionValue(std::string_view options, std::string_view key) {
    std::size_t start = 0;
    while (start <= options.size()) {
        std::size_t end = options.find(',', start);
        if (end == std::string_view::npos) end = options.size();
        const std::string_view option = options.substr(start, end - start);
        if (option.size() > key.size() && option.starts_with(key) && option[key.size()] == '=') {
            return std::string(option.substr(key.size() + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> numberOf(const std::string& text) {
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// "\040" and the like, as util-linux writes names with spaces.
std::string unmangled(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto digit = [](char c) { return c >= '0' && c <= '7'; };
        if (text[i] == '\\' && i + 3 < text.size() && digit(text[i + 1]) && digit(text[i + 2]) && digit(text[i + 3])) {
            out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += text[i];
    }
    return out;
}

// libmount's own record of the mounts it made (/run/mount/utab): the user-space options of the
// mount with this id, or at this mount point where the record names no id.
std::optional<std::string> utabOptions(const std::string& utab, const MountTableEntry& mount) {
    const std::optional<std::string> text = readFact(utab);
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    std::optional<std::string> byTarget;
    while (std::getline(lines, line)) {
        std::optional<std::uint64_t> id;
        std::string target;
        std::string options;
        std::istringstream fields(line);
        std::string field;
        while (fields >> field) {
            if (field.starts_with("ID=")) {
                id = std::strtoull(field.c_str() + 3, nullptr, 10);
            } else if (field.starts_with("TARGET=")) {
                target = unmangled(std::string_view(field).substr(7));
            } else if (field.starts_with("OPTS=")) {
                options = unmangled(std::string_view(field).substr(5));
            }
        }
        if (id) {
            if (*id == mount.id) return options;
        } else if (!target.empty() && target == mount.path) {
            byTarget = options;
        }
    }
    return byTarget;
}

// The user a session's mount point names: /media/<user>/… or /run/media/<user>/….
std::optional<std::string> mediaUser(const std::string& path) {
    for (const std::string_view base : {std::string_view("/media/"), std::string_view("/run/media/")}) {
        if (!path.starts_with(base)) continue;
        const std::string_view rest = std::string_view(path).substr(base.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos || slash == 0) return std::nullopt;  // the folder itself
        return std::string(rest.substr(0, slash));
    }
    return std::nullopt;
}

struct LoopFacts {
    std::optional<std::string> backingFile;
    // The loop device itself (major, minor), as its sysfs node says.
    std::optional<std::pair<unsigned, unsigned>> device;
};

struct BlockFacts {
    // Every loop device the medium stands on, each judged by its own backing file.
    std::vector<LoopFacts> loops;
    bool removable = false;
    // False for an anonymous device with nothing found that it stands on, or a device whose
    // underlying devices could not be read.
    bool named = true;
};

std::optional<std::pair<unsigned, unsigned>> deviceNumbers(const std::string& text) {
    unsigned major = 0;
    unsigned minor = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%u:%u%c", &major, &minor, &end) < 2 || (end != 0 && end != '\n')) return std::nullopt;
    return std::pair{major, minor};
}

// What the kernel holds of loop device major:minor: the (device, inode) of its backing file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> systemLoopBacking(unsigned major, unsigned minor) {
    const std::optional<std::string> uevent =
        readFact("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor) + "/uevent");
    if (!uevent) return std::nullopt;
    std::string name;
    std::istringstream lines(*uevent);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("DEVNAME=")) name = line.substr(8);
    }
    if (name.empty() || name.find('/') != std::string::npos || name.starts_with(".")) return std::nullopt;
    const fsx::FD device(::open(("/dev/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!device) return std::nullopt;
    struct stat st {};
    // The node must be that very device, not a file or another device that took its name.
    if (::fstat(device.get(), &st) != 0 || !S_ISBLK(st.st_mode) || ::major(st.st_rdev) != major ||
        ::minor(st.st_rdev) != minor) {
        return std::nullopt;
    }
    loop_info64 info{};
    if (::ioctl(device.get(), LOOP_GET_STATUS64, &info) != 0) return std::nullopt;
    // The kernel encodes the device number as 12 bits of major and 20 of minor, split.
    const std::uint64_t encoded = info.lo_device;
    const unsigned fileMajor = static_cast<unsigned>((encoded & 0xfff00u) >> 8);
    const unsigned fileMinor = static_cast<unsigned>((encoded & 0xffu) | ((encoded >> 12) & 0xfff00u));
    return std::pair<std::uint64_t, std::uint64_t>{::makedev(fileMajor, fileMinor), info.lo_inode};
}

BlockFacts blockFactsOfNode(const std::string& node, int depth);

// The facts of the devices linked in `folder` (a device's "slaves", a btrfs's "devices"), merged:
// every loop device under any of them counts, and a removable or unnamed one makes the whole so.
// Nullopt when the folder lists none (or is not there); `whole` false when it could not be read
// to its end, or devices are stacked deeper than real machines stack them.
std::optional<BlockFacts> devicesFacts(const std::string& folder, int depth, bool& whole) {
    constexpr int kMaximumDepth = 4;
    whole = false;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        whole = error == std::errc::no_such_file_or_directory;
        return std::nullopt;
    }
    std::optional<BlockFacts> merged;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error || depth >= kMaximumDepth) return std::nullopt;
        const BlockFacts facts = blockFactsOfNode(entries->path().string(), depth + 1);
        if (!merged) {
            merged = facts;
            continue;
        }
        merged->loops.insert(merged->loops.end(), facts.loops.begin(), facts.loops.end());
        merged->removable = merged->removable || facts.removable;
        merged->named = merged->named && facts.named;
    }
    if (error) return std::nullopt;
    whole = true;
    return merged;
}

// The fsid btrfs gives for an opening of a folder or a regular file on it, spelt as sysfs names
// its folder; nullopt (errno set) when it does not answer.
std::optional<std::string> askBtrfsID(int fd) {
    btrfs_ioctl_fs_info_args info{};
    if (::ioctl(fd, BTRFS_IOC_FS_INFO, &info) != 0) return std::nullopt;
    std::string id;
    constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < sizeof info.fsid; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += kDigits[info.fsid[i] >> 4];
        id += kDigits[info.fsid[i] & 0xf];
    }
    return id;
}

// The fsid of the btrfs `fd` (on `mount`) lies on. The ioctl needs an opening: an O_PATH
// descriptor is opened anew through /proc, only for a folder or a regular file (opening a device
// or a pipe could act on it) and only when it is that very file. One this user may not open is
// asked through the mount's own folder, opened by its path but proved to be that mount by its id.
std::optional<std::string> systemBtrfsID(int fd, const MountTableEntry& mount, const MediumFacts& facts) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        if (const std::optional<std::string> id = askBtrfsID(fd)) return id;
        if (errno == EBADF) {
            const fsx::FD again(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                                       O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat same {};
            if (again && ::fstat(again.get(), &same) == 0 && same.st_dev == st.st_dev && same.st_ino == st.st_ino) {
                if (const std::optional<std::string> id = askBtrfsID(again.get())) return id;
            }
        }
    }
    const fsx::FD top(::open(mount.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!top) return std::nullopt;
    const std::optional<std::uint64_t> id = facts.mountID ? facts.mountID(top.get()) : systemMountID(top.get());
    if (!id || *id != mount.id) return std::nullopt;
    return askBtrfsID(top.get());
}

// A btrfs's fsid as a folder name: hex digits and dashes only.
bool isFileSystemID(const std::string& id) {
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; });
}

// Whether `mount` is the one the process's own root lies on.
bool holdsProcessRoot(const MountTableEntry& mount, const MediumFacts& facts) {
    const fsx::FD root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return false;
    const std::optional<std::uint64_t> id = facts.mountID ? facts.mountID(root.get()) : systemMountID(root.get());
    return id && *id == mount.id;
}

// What the device `fd`'s mount stands on says.
BlockFacts blockFacts(int fd, const MountTableEntry& mount, const MediumFacts& facts) {
    if (mount.major != 0) {
        BlockFacts block = blockFactsOfNode(
            facts.sysfs + "/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor), 0);
        // A loop device, even one whose backing file sysfs does not tell.
        if (mount.major == 7 && block.loops.empty()) block.loops.emplace_back();
        return block;
    }
    // An anonymous device. The kernel's own file systems, and those whose owners are judged by
    // their kind (FUSE, network, FAT and the like), need no device.
    const std::string& type = mount.fileSystemType;
    if (isOneOf(type, kKernelTypes) || isOneOf(type, kNetworkTypes) || isOneOf(type, kMountOwnerTypes) || type == "fuse" ||
        type == "fuseblk" || type.starts_with("fuse.")) {
        return {};
    }
    // btrfs stands on the devices it lists; every one of them is judged.
    if (type == "btrfs") {
        const std::optional<std::string> id = facts.btrfsID ? facts.btrfsID(fd) : systemBtrfsID(fd, mount, facts);
        if (id && isFileSystemID(*id)) {
            bool whole = false;
            const std::optional<BlockFacts> under = devicesFacts(facts.sysfs + "/fs/btrfs/" + *id + "/devices", 0, whole);
            if (whole && under) return *under;
        }
    }
    // Nothing found to stand on: nobody's word, unless the system (or the container) stands on it.
    BlockFacts unnamed;
    unnamed.named = holdsProcessRoot(mount, facts);
    return unnamed;
}

BlockFacts blockFactsOfNode(const std::string& node, int depth) {
    BlockFacts facts;
    // A loop device, or a partition of one (whose loop facts are its whole device's).
    for (const std::string& device : {node, node + "/.."}) {
        if (const std::optional<std::string> backing = readFact(device + "/loop/backing_file")) {
            LoopFacts loop;
            if (const std::optional<std::string> numbers = readFact(device + "/dev")) loop.device = deviceNumbers(*numbers);
            // Only the kernel's one line end goes: a file's name may itself end in spaces.
            std::string name = *backing;
            if (!name.empty() && name.back() == '\n') name.pop_back();
            loop.backingFile = std::move(name);
            facts.loops.push_back(std::move(loop));
            return facts;
        }
    }
    // A device built on others (device-mapper, md, LVM, dm-crypt): its owners are no more this
    // machine's word than those of what lies under it.
    bool whole = false;
    if (const std::optional<BlockFacts> under = devicesFacts(node + "/slaves", depth, whole)) return *under;
    if (!whole) {
        facts.named = false;  // what it stands on could not be read
        return facts;
    }
    for (const std::string& flag : {node + "/removable", node + "/../removable"}) {
        if (const std::optional<std::string> value = readFact(flag); value && trimmed(*value) == "1") facts.removable = true;
    }
    // A USB disk is plugged in; an SD card (not the soldered eMMC, of type "MMC") is taken out.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(node.c_str(), nullptr), &std::free);
    if (real) {
        const std::string path = std::string(real.get()) + "/";
        for (std::size_t at = path.find("/usb"); at != std::string::npos; at = path.find("/usb", at + 1)) {
            const char after = path[at + 4];
            if (after == '/' || (after >= '0' && after <= '9')) facts.removable = true;
        }
    }
    for (const std::string& type : {node + "/device/type", node + "/../device/type"}) {
        if (const std::optional<std::string> value = readFact(type); value && trimmed(*value) == "SD") facts.removable = true;
    }
    return facts;
}

Medium mediumOf(int fd, const MediumFacts& facts, int depth);

// Who can change the loop device's backing file, as a maker: root alone is the machine's own
// (nullopt kind), one user besides root that user, anything else nobody known.
struct BackingVerdict {
    bool machines = false;
    std::optional<std::uint32_t> maker;
    std::optional<std::uint32_t> owner;
    // No maker because more than one user can change the file (or what it lies on); otherwise a
    // missing maker means the file could not be told.
    bool several = false;
};

BackingVerdict judgeBackingFile(const LoopFacts& loop, const MediumFacts& facts, int depth) {
    BackingVerdict verdict;
    const std::optional<std::string>& path = loop.backingFile;
    if (!path || path->empty() || path->front() != '/' || path->ends_with(" (deleted)")) return verdict;
    const fsx::FD file(::open(path->c_str(), O_PATH | O_CLOEXEC));
    if (!file) return verdict;
    fsx::Stat st;
    try {
        st = fsx::statDescriptor(file.get());
    } catch (const Error&) {
        return verdict;
    }
    if (!st.isRegular()) return verdict;
    // The file at the path must be the one the kernel bound. Root can always ask; a user who may
    // not open the device judges by the path, as nothing she runs is trusted beyond her anyway.
    const bool machinesFacts = facts.sysfs == "/sys";
    if (facts.loopBacking || machinesFacts) {
        std::optional<std::pair<std::uint64_t, std::uint64_t>> bound;
        if (loop.device) {
            bound = facts.loopBacking ? facts.loopBacking(loop.device->first, loop.device->second)
                                      : systemLoopBacking(loop.device->first, loop.device->second);
        }
        if (bound) {
            if (bound->first != st.device || bound->second != st.inode) return verdict;
        } else if (facts.loopBacking || ::geteuid() == 0) {
            return verdict;
        }
    }
    verdict.owner = st.uid;
    // The file itself is what is bound: the way to it must lead to that very file.
    const auto passes = [&](std::uint32_t uid) {
        const std::optional<fsx::FD> end = FolderTrust::way(*path, uid, FolderTrust::Target::file);
        if (!end || !*end) return false;
        try {
            const fsx::Stat again = fsx::statDescriptor(end->get());
            return again.device == st.device && again.inode == st.inode;
        } catch (const Error&) {
            return false;
        }
    };
    std::optional<std::uint32_t> changer;
    if (passes(0)) {
        changer = 0;
    } else if (st.uid != 0 && passes(st.uid)) {
        changer = st.uid;
    } else {
        verdict.several = true;
        return verdict;
    }
    // The file's own medium has its own maker.
    const Medium below = mediumOf(file.get(), facts, depth + 1);
    if (below.makersWord()) {
        if (!below.maker) {
            verdict.several = below.severalMakers;
            return verdict;
        }
        if (*changer != 0 && *below.maker != *changer) {
            verdict.several = true;
            return verdict;
        }
        changer = below.maker;
    }
    if (*changer == 0) {
        verdict.machines = true;
    } else {
        verdict.maker = changer;
    }
    return verdict;
}

// The maker of an ecryptfs a user's setuid helper mounted (ecryptfs_check_dev_ruid: the kernel
// let her mount only a lower folder stating her as its owner): the owner of that folder as it
// is now, when only she (or root) could have put it at its path and its own medium is the
// machine's or hers; nobody when that cannot be told. What the mount itself states is not
// asked: a lower folder on her own image or FUSE may say anything afterwards.
std::optional<std::uint32_t> lowerFolderMaker(const std::string& path, const MediumFacts& facts, int depth) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    const fsx::FD lower(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!lower) return std::nullopt;
    fsx::Stat st;
    try {
        st = fsx::statDescriptor(lower.get());
    } catch (const Error&) {
        return std::nullopt;
    }
    const std::optional<fsx::FD> end = FolderTrust::way(path, st.uid, FolderTrust::Target::folder);
    if (!end || !*end) return std::nullopt;
    try {
        const fsx::Stat again = fsx::statDescriptor(end->get());
        if (again.device != st.device || again.inode != st.inode) return std::nullopt;
    } catch (const Error&) {
        return std::nullopt;
    }
    const Medium below = mediumOf(lower.get(), facts, depth + 1);
    if (below.kind == Medium::Kind::unknown) return std::nullopt;
    if (below.makersWord() && below.maker != st.uid) return std::nullopt;
    return st.uid;
}

// Whether a network mount's server is whatever host a user named: it lies below an automount
// point of the hosts map (/net), or of the program map shipped for the same job.
bool onAnyonesServer(const MountTableEntry& mount, const std::vector<MountTableEntry>& mounts) {
    return std::any_of(mounts.begin(), mounts.end(), [&](const MountTableEntry& point) {
        if (point.fileSystemType != "autofs") return false;
        if (point.source != "-hosts" && !point.source.ends_with("/auto.net")) return false;
        const std::string base = point.path.ends_with('/') ? point.path : point.path + "/";
        return mount.path.starts_with(base);
    });
}

Medium mediumOf(int fd, const MediumFacts& facts, int depth) {
    Medium medium;
    medium.kind = Medium::Kind::unknown;
    if (depth > kMaximumMediumDepth) return medium;
    const std::optional<std::uint64_t> id = facts.mountID ? facts.mountID(fd) : systemMountID(fd);
    if (!id) return medium;
    const std::optional<std::string> table = readFact(facts.mountInfo);
    if (!table) return medium;
    const std::vector<MountTableEntry> mounts = parseMountTable(*table);
    const auto mount = std::find_if(mounts.begin(), mounts.end(), [&](const MountTableEntry& entry) { return entry.id == *id; });
    if (mount == mounts.end()) return medium;
    medium.kind = Medium::Kind::machine;

    // Every fact that names a maker; they must agree.
    std::vector<std::optional<std::uint32_t>> makers;
    bool udisks = false;  // mounted by udisks for a session
    const AccountDatabase accounts = AccountDatabase::current();
    const auto named = [&](const std::string& name) { makers.push_back(accounts.uidOf(name)); };
    const auto kindIs = [&](Medium::Kind kind) {
        if (medium.kind == Medium::Kind::machine) medium.kind = kind;
    };
    const std::string& type = mount->fileSystemType;
    const std::string options = mount->superOptions + "," + mount->mountOptions;

    // Why a maker is missing: a fact that could not be told, or facts naming several users.
    bool untold = false;
    bool several = false;
    const BlockFacts block = blockFacts(fd, *mount, facts);
    // An ecryptfs a user mounted through the setuid helper is hers, tied by its lower folder.
    const bool usersEcryptfs = type == "ecryptfs" && hasMountOption(options, "ecryptfs_check_dev_ruid");
    if (usersEcryptfs) {
        kindIs(Medium::Kind::userMount);
        makers.push_back(lowerFolderMaker(mount->source, facts, depth));
        untold = untold || !makers.back();
    }
    // An anonymous device standing on nothing found, whose kernel keeps the owners and modes it
    // states; not an automount point, which stands for a medium not mounted yet.
    const bool statedByItsKernel = !block.named && mount->major == 0 && type != "autofs" && !usersEcryptfs;
    if (!block.named && !usersEcryptfs) {
        kindIs(Medium::Kind::unnamed);
        makers.push_back(std::nullopt);
        untold = untold || !statedByItsKernel;
    }
    // Each loop device by its own backing file; where there are several, their makers must agree.
    for (const LoopFacts& loop : block.loops) {
        const BackingVerdict backing = judgeBackingFile(loop, facts, depth);
        if (!backing.machines) {
            if (!medium.backingOwner) medium.backingOwner = backing.owner;
            kindIs(Medium::Kind::loop);
            makers.push_back(backing.maker);
            if (!backing.maker) (backing.several ? several : untold) = true;
        }
    }
    if (block.removable) kindIs(Medium::Kind::removable);
    if (type == "fuse" || type == "fuseblk" || type.starts_with("fuse.")) {
        kindIs(Medium::Kind::fuse);
        const std::optional<std::string> user = optionValue(options, "user_id");
        makers.push_back(user ? numberOf(*user) : std::nullopt);
        untold = untold || !makers.back();
    }
    const bool network = isOneOf(type, kNetworkTypes);
    if (network) kindIs(Medium::Kind::network);
    if (isOneOf(type, kMountOwnerTypes)) kindIs(Medium::Kind::mountOwners);
    // The owner the mount shows every file with. On a network file system a uid= of root is only
    // the owner shown where the server names none (CIFS always prints one): no user's mount.
    if (medium.kind == Medium::Kind::network || medium.kind == Medium::Kind::mountOwners ||
        medium.kind == Medium::Kind::removable) {
        if (const std::optional<std::string> uid = optionValue(options, "uid")) {
            const std::optional<std::uint32_t> number = numberOf(*uid);
            if (!network || number != 0u) {
                makers.push_back(number);
                untold = untold || !number;
            }
        }
    }
    if (const std::optional<std::string> user = utabOptions(facts.utab, *mount)) {
        if (const std::optional<std::string> name = optionValue(*user, "user")) {
            kindIs(Medium::Kind::userMount);
            named(*name);
            untold = untold || !makers.back();
        } else if (optionValue(*user, "uhelper") == "udisks2") {
            kindIs(Medium::Kind::userMount);
            udisks = true;
        }
    }
    if (const std::optional<std::string> name = mediaUser(mount->path)) {
        kindIs(Medium::Kind::userMount);
        named(*name);
        untold = untold || !makers.back();
    }
    if (medium.kind == Medium::Kind::machine) return medium;
    // What udisks mounted is a session's, whoever it was: never a medium kept for nobody.
    untold = untold || udisks;
    // A network file system whose owners nobody keeps is nobody's, whoever mounted it: its
    // server is one any user picked (an automount of the hosts map), or every access is let
    // through whatever the owners and modes say (CIFS's noperm).
    if (network && (onAnyonesServer(*mount, mounts) || hasMountOption(options, "noperm"))) {
        makers.push_back(std::nullopt);
        untold = true;
    }
    // A network file system the machine mounted for nobody in particular: its owners are the
    // server's word, kept by it for every access, and name no maker.
    const bool machinesNetworkMount = network && makers.empty() && !udisks;
    // A mount no fact ties to a user is root's, who made it; but one udisks made for a session
    // that no fact names (a shared mount under /media) is whoever plugged the medium in: unknown.
    if (makers.empty()) makers.push_back(udisks || machinesNetworkMount ? std::nullopt : std::optional<std::uint32_t>(0));
    medium.maker = makers.front();
    for (const std::optional<std::uint32_t>& maker : makers) {
        if (!maker || maker != medium.maker) medium.maker.reset();
    }
    if (!medium.maker) {
        // Two users named, each sure of herself: several can change it.
        std::vector<std::uint32_t> namedUsers;
        for (const std::optional<std::uint32_t>& maker : makers) {
            if (maker && std::find(namedUsers.begin(), namedUsers.end(), *maker) == namedUsers.end()) {
                namedUsers.push_back(*maker);
            }
        }
        medium.severalMakers = several || namedUsers.size() > 1;
        medium.ownersAsStated = !medium.severalMakers && !untold && namedUsers.empty() &&
                                (machinesNetworkMount || statedByItsKernel);
    }
    return medium;
}

}  // namespace

void MediumOwners::setFacts(MediumFacts facts) {
    std::lock_guard lock(factsMutex());
    injectedFacts() = std::move(facts);
}

Medium MediumOwners::of(int fd) {
    MediumFacts facts;
    {
        std::lock_guard lock(factsMutex());
        facts = injectedFacts();
    }
    return of(fd, facts);
}

Medium MediumOwners::of(int fd, const MediumFacts& facts) { return mediumOf(fd, facts, 0); }

}  // namespace corvane
