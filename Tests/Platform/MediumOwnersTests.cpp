// Owners on a medium the machine did not write are its maker's word: a Mac root on a loop device
// backed by a user's image, a stick, FUSE, a network share, FAT and the like, or a mount made for
// a user's session belongs to that maker, whatever owners its folders show. Shown as a table of
// mount layouts (a mountinfo, sysfs and utab of our own, the Mac root's folders placed on the
// layout's mount by its id), each judged for the maker, another user and root; and with real loop
// mounts of images whose every folder says root's (ext4, btrfs), where the machine allows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Corvane/Platform/FolderTrust.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRootOwnership.h"
#include "Corvane/Platform/MediumOwners.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace mediumOwnersTests {

namespace fs = std::filesystem;
using testing::TempDir;
using Kind = Medium::Kind;
using Verdict = MacRootOwnership::Verdict;

constexpr std::uint32_t kMara = 4831;
constexpr std::uint32_t kLuca = 4832;
constexpr std::uint64_t kLayoutMount = 99001;
// The fsid the layouts' btrfs answers with.
constexpr const char* kBtrfsID = "5e1f0c2a-77b3-4d0e-9a41-0c6f2b8d3e19";

AccountDatabase accounts() {
    AccountDatabase database;
    database.users = [] {
        return std::optional<std::vector<AccountDatabase::User>>(
            {{0, 0, "root"}, {kMara, kMara, "mara"}, {kLuca, kLuca, "luca"}});
    };
    database.groups = [] {
        return std::optional<std::vector<AccountDatabase::Group>>({{0, "root", {}}, {kMara, "mara", {}}, {kLuca, "luca", {}}});
    };
    database.shadowGroups = [] { return std::optional<std::vector<AccountDatabase::ShadowGroup>>(std::vector<AccountDatabase::ShadowGroup>{}); };
    return database;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void chowned(const std::string& path, std::uint32_t owner, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Whose the Mac root's folders say they are.
enum class Chain {
    realMac,            // root's "/" and Users, mara's home
    hers,               // mara's throughout, as she makes a Mac in her own home
    hersWithUsersOpen,  // the same, with Users open to everyone
};

// Why a medium names no maker.
enum class NoMaker {
    none,     // it names one, or is the machine's
    several,  // its facts name more than one user who can change it
    untold,   // a fact could not be told
    stated,   // it keeps the owners it states: their one user may open it as herself
};

// Where one layout's facts and files live.
struct Bench {
    TempDir dir{"corvane-medium"};
    std::string sysfs = dir / "sys";
    std::string backing = dir / "images";  // the images loop devices are backed by
    std::string mac = dir / "mac";
    std::set<std::pair<std::uint64_t, std::uint64_t>> onLayout;  // the Mac root's folders

    // giveAway false keeps the folders the running user's, for a test whose verdict comes before
    // any owner is read (only root may give them away).
    explicit Bench(bool giveAway = true, Chain chain = Chain::realMac) {
        fs::create_directories(sysfs + "/dev/block");
        // A real Mac's shape: root's "/" and Users, mara's home; or hers throughout, as she makes one.
        fs::create_directories(mac + "/Users/mara");
        const std::uint32_t top = chain == Chain::realMac ? 0u : kMara;
        const mode_t users = chain == Chain::hersWithUsersOpen ? 0777 : 0755;
        for (const auto& [folder, owner, mode] :
             {std::tuple{mac, top, mode_t{0755}}, {mac + "/Users", top, users}, {mac + "/Users/mara", kMara, mode_t{0755}}}) {
            if (giveAway) {
                chowned(folder, owner, mode);
            } else {
                EXPECT_EQ(::chmod(folder.c_str(), 0755), 0) << folder;
            }
        }
        for (const std::string& folder : {mac, mac + "/Users", mac + "/Users/mara"}) {
            struct stat st {};
            ::stat(folder.c_str(), &st);
            onLayout.emplace(st.st_dev, st.st_ino);
        }
        ::chmod(dir.path().c_str(), 0755);
    }

    // A block device's node in our sysfs.
    std::string node(const std::string& device) const { return sysfs + "/dev/block/" + device; }

    // The layout's facts: the machine's own mounts, and the layout's mount under our id, which
    // the Mac root's folders are on (and the process's own root too, with `atProcessRoot`);
    // everything else is where it is. A btrfs there answers with kBtrfsID.
    MediumFacts facts(const std::string& mountLine, const std::string& utabLine, bool atProcessRoot = false) const {
        MediumFacts facts;
        facts.mountInfo = dir.writeFile("mountinfo", slurp("/proc/self/mountinfo") + std::to_string(kLayoutMount) + " 1 " + mountLine + "\n");
        facts.utab = dir.writeFile("utab", utabLine.empty() ? std::string() : utabLine + "\n");
        facts.sysfs = sysfs;
        auto layout = onLayout;
        if (atProcessRoot) {
            struct stat st {};
            ::stat("/", &st);
            layout.emplace(st.st_dev, st.st_ino);
        }
        facts.btrfsID = [layout](int fd) -> std::optional<std::string> {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && layout.contains({st.st_dev, st.st_ino})) return kBtrfsID;
            return std::nullopt;
        };
        facts.mountID = [layout](int fd) -> std::optional<std::uint64_t> {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && layout.contains({st.st_dev, st.st_ino})) return kLayoutMount;
            struct statx real {};
            if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &real) != 0 || (real.stx_mask & STATX_MNT_ID) == 0) {
                return std::nullopt;
            }
            return real.stx_mnt_id;
        };
        return facts;
    }

    // An image file for a loop device, owned by `owner` in a folder of `folderOwner`.
    std::string image(const std::string& name, std::uint32_t owner, mode_t mode, std::uint32_t folderOwner) const {
        const std::string folder = backing + "/" + name;
        fs::create_directories(folder);
        chowned(backing, 0, 0755);
        chowned(folder, folderOwner, 0755);
        const std::string file = folder + "/disk.img";
        std::ofstream(file) << "image";
        chowned(file, owner, mode);
        return file;
    }

    // A loop device 7:<minor> backed by `file`.
    void loop(int minor, const std::string& file) const {
        const std::string at = node("7:" + std::to_string(minor)) + "/loop";
        fs::create_directories(at);
        std::ofstream(at + "/backing_file") << file << "\n";
    }

    // A folder of `owner` below `parentOwner`'s, as an ecryptfs's lower folder.
    std::string lower(const std::string& name, std::uint32_t owner, std::uint32_t parentOwner) const {
        const std::string parent = dir / ("lower-" + name);
        fs::create_directories(parent + "/.Private");
        chowned(parent, parentOwner, 0755);
        chowned(parent + "/.Private", owner, 0700);
        return parent + "/.Private";
    }

    // A machine's disk major:minor, not removable.
    void disk(const std::string& device) const {
        fs::create_directories(node(device));
        std::ofstream(node(device) + "/removable") << "0\n";
    }

    // The btrfs kBtrfsID, standing on these block devices (major:minor), as sysfs lists them.
    void btrfs(const std::vector<std::string>& devices) const {
        const std::string listed = sysfs + "/fs/btrfs/" + kBtrfsID + "/devices";
        fs::create_directories(listed);
        for (const std::string& device : devices) fs::create_symlink(node(device), listed + "/dev" + device);
    }
};

// A btrfs mount of the layout, as the mount table shows any btrfs: on an anonymous device.
std::pair<std::string, std::string> btrfsMount(const std::string& source) {
    return {"0:41 / /srv/macs rw,relatime - btrfs " + source + " rw,space_cache=v2,subvolid=5,subvol=/", std::string()};
}

struct Layout {
    const char* name;
    // Makes the sysfs and images it needs; gives the mountinfo line after "<id> <parent> " and
    // the utab line.
    std::function<std::pair<std::string, std::string>(const Bench&)> make;
    Kind kind;
    std::optional<std::uint32_t> maker;
    NoMaker why = NoMaker::none;
    Chain chain = Chain::realMac;
    // The process's own root lies on the layout's mount.
    bool atProcessRoot = false;
};

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all{
        {"ext4 on the machine's own disk",
         [](const Bench& bench) {
             fs::create_directories(bench.node("8:0"));
             std::ofstream(bench.node("8:0") + "/removable") << "0\n";
             return std::pair{std::string("8:0 / /srv/macs rw,relatime - ext4 /dev/sda rw"), std::string()};
         },
         Kind::machine, std::nullopt},
        {"tmpfs",
         [](const Bench&) { return std::pair{std::string("0:61 / /srv/macs rw - tmpfs tmpfs rw"), std::string()}; },
         Kind::machine, std::nullopt},
        {"a loop device backed by root's image in root's folder",
         [](const Bench& bench) {
             bench.loop(3, bench.image("roots", 0, 0600, 0));
             return std::pair{std::string("7:3 / /srv/macs rw,nosuid,nodev - ext4 /dev/loop3 rw"), std::string()};
         },
         Kind::machine, std::nullopt},
        {"a loop device backed by mara's image, mounted by root",
         [](const Bench& bench) {
             bench.loop(4, bench.image("maras", kMara, 0644, kMara));
             return std::pair{std::string("7:4 / /srv/macs rw,nosuid,nodev - ext4 /dev/loop4 rw"), std::string()};
         },
         Kind::loop, kMara},
        {"a loop device backed by mara's image, mounted by udisks for her",
         [](const Bench& bench) {
             bench.loop(5, bench.image("session", kMara, 0600, kMara));
             return std::pair{std::string("7:5 / /media/mara/Mac rw,nosuid,nodev - ext4 /dev/loop5 rw"),
                              "ID=" + std::to_string(kLayoutMount) + " SRC=/dev/loop5 TARGET=/media/mara/Mac ROOT=/ OPTS=uhelper=udisks2"};
         },
         Kind::loop, kMara},
        {"a partition of a loop device backed by mara's image, mounted by root",
         [](const Bench& bench) {
             bench.loop(9, bench.image("parted", kMara, 0644, kMara));
             // The partition's node lies inside its loop device's, as sysfs lays it out.
             const std::string partition = bench.node("7:9") + "/loop9p1";
             fs::create_directories(partition);
             fs::create_symlink(partition, bench.node("259:1"));
             return std::pair{std::string("259:1 / /srv/macs rw - ext4 /dev/loop9p1 rw"), std::string()};
         },
         Kind::loop, kMara},
        {"a device-mapper volume on a loop device backed by mara's image",
         [](const Bench& bench) {
             bench.loop(10, bench.image("mapped", kMara, 0644, kMara));
             fs::create_directories(bench.node("253:0") + "/slaves");
             fs::create_symlink(bench.node("7:10"), bench.node("253:0") + "/slaves/loop10");
             return std::pair{std::string("253:0 / /srv/macs rw - ext4 /dev/mapper/mac rw"), std::string()};
         },
         Kind::loop, kMara},
        {"a device-mapper volume whose devices cannot be listed",
         [](const Bench& bench) {
             fs::create_directories(bench.node("253:1"));
             std::ofstream(bench.node("253:1") + "/slaves") << "not a folder\n";
             return std::pair{std::string("253:1 / /srv/macs rw - ext4 /dev/mapper/odd rw"), std::string()};
         },
         Kind::unnamed, std::nullopt, NoMaker::untold},
        {"a stick udisks mounted for a session it does not name",
         [](const Bench& bench) {
             fs::create_directories(bench.node("8:33"));
             std::ofstream(bench.node("8:33") + "/removable") << "1\n";
             return std::pair{std::string("8:33 / /media/STICK rw,nosuid,nodev - ext4 /dev/sdc1 rw"),
                              "ID=" + std::to_string(kLayoutMount) + " SRC=/dev/sdc1 TARGET=/media/STICK ROOT=/ OPTS=uhelper=udisks2"};
         },
         Kind::removable, std::nullopt, NoMaker::untold},
        {"a loop device backed by root's image in mara's folder",
         [](const Bench& bench) {
             bench.loop(6, bench.image("swapped", 0, 0600, kMara));
             return std::pair{std::string("7:6 / /srv/macs rw - ext4 /dev/loop6 rw"), std::string()};
         },
         Kind::loop, std::nullopt, NoMaker::several},
        {"a loop device backed by mara's image anybody may write",
         [](const Bench& bench) {
             bench.loop(7, bench.image("open", kMara, 0666, kMara));
             return std::pair{std::string("7:7 / /srv/macs rw - ext4 /dev/loop7 rw"), std::string()};
         },
         Kind::loop, std::nullopt, NoMaker::several},
        {"a loop device whose backing file is gone",
         [](const Bench& bench) {
             bench.loop(8, bench.image("gone", kMara, 0600, kMara) + " (deleted)");
             return std::pair{std::string("7:8 / /srv/macs rw - ext4 /dev/loop8 rw"), std::string()};
         },
         Kind::loop, std::nullopt, NoMaker::untold},
        {"a USB disk mounted by root",
         [](const Bench& bench) {
             const std::string device = bench.sysfs + "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/block/sdb";
             fs::create_directories(device + "/sdb1");
             std::ofstream(device + "/removable") << "0\n";
             fs::create_symlink(device + "/sdb1", bench.node("8:17"));
             return std::pair{std::string("8:17 / /mnt/stick rw - ext4 /dev/sdb1 rw"), std::string()};
         },
         Kind::removable, 0},
        {"a card in a removable reader, mounted in mara's session",
         [](const Bench& bench) {
             const std::string device = bench.sysfs + "/devices/pci0000:00/card/block/sdc";
             fs::create_directories(device + "/sdc1");
             std::ofstream(device + "/removable") << "1\n";
             fs::create_symlink(device + "/sdc1", bench.node("8:33"));
             return std::pair{std::string("8:33 / /run/media/mara/CARD rw - ext4 /dev/sdc1 rw"), std::string()};
         },
         Kind::removable, kMara},
        {"sshfs of mara's",
         [](const Bench&) {
             return std::pair{std::string("0:71 / /srv/macs rw,nosuid,nodev - fuse.sshfs mara@far: rw,user_id=4831,group_id=4831"),
                              std::string()};
         },
         Kind::fuse, kMara},
        {"FUSE that names no user",
         [](const Bench&) { return std::pair{std::string("0:72 / /srv/macs rw - fuse.odd odd rw"), std::string()}; },
         Kind::fuse, std::nullopt, NoMaker::untold},
        {"mara's exFAT stick mounted for luca",
         [](const Bench&) {
             return std::pair{std::string("0:73 / /srv/macs rw - exfat /dev/sdd1 rw,uid=4832,gid=4832,fmask=0022,dmask=0022"),
                              std::string()};
         },
         Kind::mountOwners, kLuca},
        {"FAT mounted by root with no owner option",
         [](const Bench&) { return std::pair{std::string("0:74 / /srv/macs rw - vfat /dev/sde1 rw,fmask=0022"), std::string()}; },
         Kind::mountOwners, 0},
        {"exFAT in mara's session showing luca as owner",
         [](const Bench&) {
             return std::pair{std::string("0:75 / /media/mara/STICK rw - exfat /dev/sdf1 rw,uid=4832"), std::string()};
         },
         Kind::mountOwners, std::nullopt, NoMaker::several},
        // A share the machine mounted: its owners are the server's word, never root's.
        {"NFS mounted by root",
         [](const Bench&) { return std::pair{std::string("0:76 / /srv/macs rw - nfs4 far:/macs rw,vers=4.2"), std::string()}; },
         Kind::network, std::nullopt, NoMaker::stated},
        // Homes the machine mounts for everyone: her own Mac in hers opens for her alone.
        {"mara's Mac in her NFS home",
         [](const Bench&) {
             return std::pair{std::string("0:78 / /home rw,relatime - nfs4 files:/export/home rw,vers=4.2,rsize=1048576,"
                                          "hard,proto=tcp,sec=sys,clientaddr=10.0.0.5,local_lock=none,addr=10.0.0.2"),
                              std::string()};
         },
         Kind::network, std::nullopt, NoMaker::stated, Chain::hers},
        {"mara's Mac in her NFS home, with Users open to everyone",
         [](const Bench&) {
             return std::pair{std::string("0:78 / /home rw,relatime - nfs files:/export/home rw,vers=3,sec=sys"), std::string()};
         },
         Kind::network, std::nullopt, NoMaker::stated, Chain::hersWithUsersOpen},
        {"mara's Mac in her home on a CIFS share the machine mounted",
         [](const Bench&) {
             return std::pair{std::string("0:79 / /home rw,relatime - cifs //files/home rw,vers=3.1.1,cache=strict,"
                                          "username=svc,uid=0,noforceuid,gid=0,noforcegid,addr=10.0.0.2,file_mode=0755,"
                                          "dir_mode=0755"),
                              std::string()};
         },
         Kind::network, std::nullopt, NoMaker::stated, Chain::hers},
        {"mara's Mac in her home on a ZFS dataset",
         [](const Bench&) {
             return std::pair{std::string("0:80 / /home/mara rw,relatime - zfs rpool/USERDATA/mara_x1c2v3 "
                                          "rw,xattr,posixacl,casesensitive"),
                              std::string()};
         },
         Kind::unnamed, std::nullopt, NoMaker::stated, Chain::hers},
        {"mara's Mac in her ecryptfs home",
         [](const Bench&) {
             return std::pair{std::string("0:81 / /home/mara rw,nosuid,nodev,relatime - ecryptfs /home/.ecryptfs/mara/.Private "
                                          "rw,ecryptfs_fnek_sig=0f1e2d3c4b5a6978,ecryptfs_sig=8796a5b4c3d2e1f0,"
                                          "ecryptfs_cipher=aes,ecryptfs_key_bytes=16,ecryptfs_unlink_sigs"),
                              std::string()};
         },
         Kind::unnamed, std::nullopt, NoMaker::stated, Chain::hers},
        // FUSE decides every access itself: what it states is no medium's keeping.
        {"FUSE that names no user, showing mara's Mac",
         [](const Bench&) { return std::pair{std::string("0:82 / /srv/macs rw - fuse.odd odd rw"), std::string()}; },
         Kind::fuse, std::nullopt, NoMaker::untold, Chain::hers},
        // An automount point stands for whatever is mounted there next.
        {"an automount point not mounted yet, showing mara's Mac",
         [](const Bench&) {
             return std::pair{std::string("0:83 / /home rw,relatime - autofs /etc/auto.home rw,fd=7,pgrp=1,timeout=300,"
                                          "minproto=5,maxproto=5,indirect"),
                              std::string()};
         },
         Kind::unnamed, std::nullopt, NoMaker::untold, Chain::hers},
        // A user named by the mount as well: not the medium's own keeping alone.
        {"mara's Mac on ZFS a `user` mount of luca's",
         [](const Bench&) {
             return std::pair{std::string("0:84 / /mnt/usermount rw - zfs tank/luca rw,xattr"),
                              std::string("SRC=tank/luca TARGET=/mnt/usermount ROOT=/ OPTS=user=luca")};
         },
         Kind::unnamed, std::nullopt, NoMaker::untold, Chain::hers},
        // udisks mounts for a session, whoever's it is: never a medium kept for nobody.
        {"mara's Mac on a btrfs udisks mounted where no session is named, on devices sysfs does not list",
         [](const Bench&) {
             return std::pair{std::string("0:86 / /mnt/data rw,nosuid,nodev - btrfs /dev/loop20 rw,space_cache=v2,subvol=/"),
                              "ID=" + std::to_string(kLayoutMount) + " SRC=/dev/loop20 TARGET=/mnt/data ROOT=/ OPTS=uhelper=udisks2"};
         },
         Kind::unnamed, std::nullopt, NoMaker::untold, Chain::hers},
        // A share whose owners nobody keeps: every access let through, or a server anyone names.
        {"mara's Mac in her home on a CIFS share the machine mounted with noperm",
         [](const Bench&) {
             return std::pair{std::string("0:87 / /home rw,relatime - cifs //files/home rw,vers=3.1.1,username=svc,uid=0,"
                                          "noforceuid,gid=0,noforcegid,noperm,addr=10.0.0.2"),
                              std::string()};
         },
         Kind::network, std::nullopt, NoMaker::untold, Chain::hers},
        {"an SMB share mounted for mara with noperm",
         [](const Bench&) {
             return std::pair{std::string("0:88 / /srv/macs rw - cifs //far/macs rw,uid=4831,noforceuid,gid=0,noperm"),
                              std::string()};
         },
         Kind::network, std::nullopt, NoMaker::untold},
        {"mara's Mac on NFS the hosts map automounted from a server a user named",
         [](const Bench&) {
             return std::pair{std::string("0:89 / /net/far/export rw,nosuid,nodev,relatime - nfs4 far:/export rw,vers=4.2,"
                                          "sec=sys\n99002 1 0:50 / /net rw,relatime - autofs -hosts rw,fd=7,pgrp=1,"
                                          "timeout=300,minproto=5,maxproto=5,indirect"),
                              std::string()};
         },
         Kind::network, std::nullopt, NoMaker::untold, Chain::hers},
        // An ecryptfs a user mounted through the setuid helper is hers, by its lower folder.
        {"mara's Mac in her ecryptfs home, mounted through the setuid helper",
         [](const Bench& bench) {
             return std::pair{"0:90 / /home/mara rw,nosuid,nodev,relatime - ecryptfs " + bench.lower("mara", kMara, 0) +
                                  " rw,ecryptfs_check_dev_ruid,ecryptfs_sig=8796a5b4c3d2e1f0,ecryptfs_cipher=aes,"
                                  "ecryptfs_key_bytes=16,ecryptfs_unlink_sigs",
                              std::string()};
         },
         Kind::userMount, kMara, NoMaker::none, Chain::hers},
        {"luca's ecryptfs over his own folder, showing folders of root's and mara's",
         [](const Bench& bench) {
             return std::pair{"0:91 / /home/luca/Private rw,nosuid,nodev - ecryptfs " + bench.lower("luca", kLuca, kLuca) +
                                  " rw,ecryptfs_check_dev_ruid,ecryptfs_sig=0123456789abcdef,ecryptfs_unlink_sigs",
                              std::string()};
         },
         Kind::userMount, kLuca},
        {"an ecryptfs mounted through the setuid helper whose lower folder is gone, showing mara's Mac",
         [](const Bench& bench) {
             return std::pair{"0:92 / /home/mara rw - ecryptfs " + (bench.dir / "no-such-folder") +
                                  " rw,ecryptfs_check_dev_ruid,ecryptfs_sig=8796a5b4c3d2e1f0",
                              std::string()};
         },
         Kind::userMount, std::nullopt, NoMaker::untold, Chain::hers},
        {"an ecryptfs mounted through the setuid helper on mara's folder in luca's, showing mara's Mac",
         [](const Bench& bench) {
             return std::pair{"0:93 / /home/mara rw - ecryptfs " + bench.lower("swappable", kMara, kLuca) +
                                  " rw,ecryptfs_check_dev_ruid,ecryptfs_sig=8796a5b4c3d2e1f0",
                              std::string()};
         },
         Kind::userMount, std::nullopt, NoMaker::untold, Chain::hers},
        {"an SMB share mounted for mara",
         [](const Bench&) {
             return std::pair{std::string("0:77 / /srv/macs rw - cifs //far/macs rw,uid=4831,noforceuid,gid=0"), std::string()};
         },
         Kind::network, kMara},
        {"ext4 a `user` mount of mara's",
         [](const Bench& bench) {
             fs::create_directories(bench.node("8:48"));
             return std::pair{std::string("8:48 / /mnt/usermount rw,nosuid,nodev - ext4 /dev/sdd rw"),
                              std::string("SRC=/dev/sdd TARGET=/mnt/usermount ROOT=/ OPTS=user=mara")};
         },
         Kind::userMount, kMara},
        {"a `user` mount by a name nobody has",
         [](const Bench& bench) {
             fs::create_directories(bench.node("8:64"));
             return std::pair{std::string("8:64 / /mnt/usermount rw - ext4 /dev/sde rw"),
                              "ID=" + std::to_string(kLayoutMount) + " SRC=/dev/sde TARGET=/mnt/usermount ROOT=/ OPTS=user=nobody-here"};
         },
         Kind::userMount, std::nullopt, NoMaker::untold},
        // The kernel names a btrfs's device anonymously: the devices it stands on are judged.
        {"btrfs on a loop device backed by mara's image, mounted by root",
         [](const Bench& bench) {
             bench.loop(11, bench.image("btrfs", kMara, 0644, kMara));
             bench.btrfs({"7:11"});
             return btrfsMount("/dev/loop11");
         },
         Kind::loop, kMara},
        {"btrfs on a loop device backed by root's image in root's folder",
         [](const Bench& bench) {
             bench.loop(12, bench.image("btrfs-roots", 0, 0600, 0));
             bench.btrfs({"7:12"});
             return btrfsMount("/dev/loop12");
         },
         Kind::machine, std::nullopt},
        {"btrfs on the machine's own disk",
         [](const Bench& bench) {
             bench.disk("259:2");
             bench.btrfs({"259:2"});
             return btrfsMount("/dev/nvme0n1p2");
         },
         Kind::machine, std::nullopt},
        {"btrfs over the machine's disk and mara's image",
         [](const Bench& bench) {
             bench.disk("259:3");
             bench.loop(13, bench.image("btrfs-added", kMara, 0600, kMara));
             bench.btrfs({"259:3", "7:13"});
             return btrfsMount("/dev/nvme0n1p3");
         },
         Kind::loop, kMara},
        {"btrfs over two of mara's images",
         [](const Bench& bench) {
             bench.loop(14, bench.image("btrfs-first", kMara, 0600, kMara));
             bench.loop(15, bench.image("btrfs-second", kMara, 0600, kMara));
             bench.btrfs({"7:14", "7:15"});
             return btrfsMount("/dev/loop14");
         },
         Kind::loop, kMara},
        {"btrfs over mara's image and luca's",
         [](const Bench& bench) {
             bench.loop(16, bench.image("btrfs-maras", kMara, 0600, kMara));
             bench.loop(17, bench.image("btrfs-lucas", kLuca, 0600, kLuca));
             bench.btrfs({"7:16", "7:17"});
             return btrfsMount("/dev/loop16");
         },
         Kind::loop, std::nullopt, NoMaker::several},
        {"btrfs over the machine's disk and a USB disk",
         [](const Bench& bench) {
             bench.disk("259:4");
             const std::string device = bench.sysfs + "/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1:1.0/host5/block/sdg";
             fs::create_directories(device);
             std::ofstream(device + "/removable") << "0\n";
             fs::create_symlink(device, bench.node("8:96"));
             bench.btrfs({"259:4", "8:96"});
             return btrfsMount("/dev/nvme0n1p4");
         },
         Kind::removable, 0},
        {"btrfs sysfs does not list",
         [](const Bench& bench) {
             bench.disk("259:5");
             return btrfsMount("/dev/nvme0n1p5");
         },
         Kind::unnamed, std::nullopt, NoMaker::stated},
        {"an overlay",
         [](const Bench&) {
             return std::pair{std::string("0:42 / /srv/macs rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w"),
                              std::string()};
         },
         Kind::unnamed, std::nullopt, NoMaker::stated},
        {"an overlay the process's own root lies on",
         [](const Bench&) {
             return std::pair{std::string("0:42 / / rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w"), std::string()};
         },
         Kind::machine, std::nullopt, NoMaker::none, Chain::realMac, true},
        {"an anonymous device of a kind nothing is known of",
         [](const Bench&) { return std::pair{std::string("0:43 / /srv/macs rw - zfs pool/macs rw,xattr"), std::string()}; },
         Kind::unnamed, std::nullopt, NoMaker::stated},
        {"ramfs",
         [](const Bench&) { return std::pair{std::string("0:44 / /srv/macs rw - ramfs ramfs rw"), std::string()}; },
         Kind::machine, std::nullopt},
        // An opening that ends on an automount point does not mount it: what the way later
        // reaches through it is another medium, not yet known.
        {"an automount point not mounted yet",
         [](const Bench&) {
             return std::pair{std::string("0:45 / /srv/macs rw,relatime - autofs systemd-1 "
                                          "rw,fd=51,pgrp=1,timeout=0,minproto=5,maxproto=5,direct"),
                              std::string()};
         },
         Kind::unnamed, std::nullopt, NoMaker::untold},
    };
    return all;
}

class MediumOwnersTests : public ::testing::Test {
protected:
    void SetUp() override { FolderTrust::setAccounts(accounts()); }
    void TearDown() override {
        FolderTrust::setAccounts({});
        MediumOwners::setFacts({});
    }
};

TEST_F(MediumOwnersTests, AMacRootOnAMediumTheMachineDidNotWriteIsItsMakers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the layout's folders and images away";
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        Bench bench(true, layout.chain);
        const auto [mountLine, utabLine] = layout.make(bench);
        const MediumFacts facts = bench.facts(mountLine, utabLine, layout.atProcessRoot);
        const fsx::FD root(::open(bench.mac.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(root);
        const Medium medium = MediumOwners::of(root.get(), facts);
        EXPECT_EQ(medium.kind, layout.kind);
        EXPECT_EQ(medium.maker, layout.maker);
        EXPECT_EQ(medium.severalMakers, layout.why == NoMaker::several);
        EXPECT_EQ(medium.ownersAsStated, layout.why == NoMaker::stated);

        MediumOwners::setFacts(facts);
        const struct {
            std::uint32_t uid;
            const char* name;
        } users[] = {{kMara, "mara"}, {kLuca, "luca"}, {0, "root"}};
        for (const auto& user : users) {
            SCOPED_TRACE(user.name);
            const MacRootOwnership ownership = MacRootOwnership::check(root.get(), user.uid, user.name);
            const bool hers = layout.chain != Chain::realMac;
            if (layout.kind == Kind::machine || layout.maker == user.uid) {
                EXPECT_TRUE(ownership.allowed());
            } else if (layout.why == NoMaker::several) {
                EXPECT_EQ(ownership.verdict, Verdict::changeableByOthers);
                EXPECT_EQ(ownership.folder, "/");
            } else if (layout.why == NoMaker::stated && hers && user.uid == kMara) {
                // Her own Mac, as the medium states it, under today's rule.
                if (layout.chain == Chain::hersWithUsersOpen) {
                    EXPECT_EQ(ownership.verdict, Verdict::changeableByOthers);
                    EXPECT_EQ(ownership.folder, "/Users");
                } else {
                    EXPECT_TRUE(ownership.allowed());
                }
            } else if (layout.why == NoMaker::stated && hers && user.uid == kLuca) {
                // Another user: the owner the folder states, named as read.
                EXPECT_EQ(ownership.verdict, Verdict::ownedByAnother);
                EXPECT_EQ(ownership.folder, "/");
                EXPECT_EQ(ownership.owner, kMara);
            } else if (!layout.maker) {
                // Root, a root-owned folder where the medium's root is not the machine's, or a
                // medium nobody can be tied to: said so, naming nobody.
                EXPECT_EQ(ownership.verdict, Verdict::makerUnknown);
                EXPECT_EQ(ownership.folder, "/");
                EXPECT_EQ(ownership.ownersAsStated, layout.why == NoMaker::stated);
                MacRootOwnership shown = ownership;
                shown.givenFolder = "/srv/Mac demo";
                const std::string says = shown.message("it");
                EXPECT_NE(says.find("Corvane non può sapere chi ha creato il volume su cui si trova la cartella /srv/Mac "
                                    "demo di questo Mac"),
                          std::string::npos)
                    << says;
                for (const char* name : {"mara", "luca", "Questo Mac è di", "appartiene a", "Altri utenti"}) {
                    EXPECT_EQ(says.find(name), std::string::npos) << says;
                }
            } else {
                // Named as the maker's Mac, with today's message.
                EXPECT_EQ(ownership.verdict, Verdict::ownedByAnother);
                EXPECT_EQ(ownership.folder, "/");
                EXPECT_EQ(ownership.owner, *layout.maker);
                EXPECT_NE(ownership.message("it").find(ownership.ownerName), std::string::npos);
            }
        }
        MediumOwners::setFacts({});
    }
}

// sysfs names the backing file by a path; the kernel's own identity of the bound file decides
// whether the file at that path is the one bound (renamed away, or named in another namespace).
TEST_F(MediumOwnersTests, ALoopDeviceIsJudgedByTheFileTheKernelBoundNotByItsPath) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the layout's images away";
    using Identity = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    struct Row {
        const char* shape;
        int kernelSays;  // 0: the file at the path, 1: another file, 2: cannot be asked
        Kind kind;
    };
    const Row rows[] = {
        {"the kernel bound the very file the path names", 0, Kind::machine},
        {"the kernel bound another file than root's at the path", 1, Kind::loop},
        {"the kernel cannot be asked", 2, Kind::loop},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        Bench bench;
        const std::string image = bench.image("roots", 0, 0600, 0);
        bench.loop(3, image);
        std::ofstream(bench.node("7:3") + "/dev") << "7:3\n";
        MediumFacts facts = bench.facts("7:3 / /srv/macs rw,nosuid,nodev - ext4 /dev/loop3 rw", "");
        struct stat st {};
        ASSERT_EQ(::stat(image.c_str(), &st), 0);
        const int kernelSays = row.kernelSays;
        std::pair<unsigned, unsigned> asked{0, 0};
        facts.loopBacking = [&asked, st, kernelSays](unsigned major, unsigned minor) -> Identity {
            asked = {major, minor};
            if (kernelSays == 2) return std::nullopt;
            return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino + (kernelSays == 1 ? 1 : 0)};
        };
        const fsx::FD root(::open(bench.mac.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(root);
        const Medium medium = MediumOwners::of(root.get(), facts);
        EXPECT_EQ(asked, (std::pair<unsigned, unsigned>{7, 3})) << "the loop device's own numbers are asked";
        EXPECT_EQ(medium.kind, row.kind);
        EXPECT_EQ(medium.maker, std::nullopt);
    }
}

TEST_F(MediumOwnersTests, AMountThatCannotBeFoundOpensForNobody) {
    // The medium is judged before any owner, so the folders need not be given away: laid out by
    // root, root's check would otherwise find no home of its own and allow them; by another user,
    // it would refuse them as hers, not as unreachable.
    Bench bench(::geteuid() == 0);
    MediumFacts facts = bench.facts("0:61 / /srv/macs rw - tmpfs tmpfs rw", "");
    facts.mountID = [](int) -> std::optional<std::uint64_t> { return 424242424; };
    MediumOwners::setFacts(facts);
    const fsx::FD root(::open(bench.mac.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root);
    EXPECT_EQ(MediumOwners::of(root.get()).kind, Kind::unknown);
    EXPECT_EQ(MacRootOwnership::check(root.get(), 0, "root").verdict, Verdict::unreachable);
}

// The machine's own facts: a folder on the disk the tests run from is the machine's.
TEST_F(MediumOwnersTests, TheMachinesOwnFolderIsFoundByItsMountID) {
    TempDir dir;
    const fsx::FD folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    const Medium medium = MediumOwners::of(folder.get());
    if (medium.kind != Kind::machine) GTEST_SKIP() << "the test folder itself lies on a medium of another's word";
    EXPECT_FALSE(medium.maker.has_value());
}

// Runs a program with its arguments, its output thrown away; its exit status, or -1.
int run(const std::vector<std::string>& words, std::string* output = nullptr) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        char* envp[] = {path, nullptr};
        ::execve(words.front().c_str(), argv.data(), envp);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    if (output != nullptr) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A user's image, whose every folder says root's, loop-mounted by root: ext4, which names its loop
// device, and btrfs, which the kernel puts on an anonymous device, alone, with a second image of
// another user's added to it, or as the seed under a file system root grows onto an image of his.
struct RealImage {
    const char* name;
    const char* type;
    const char* tool;
    // The image's size, made before the tool runs; 0: the tool makes the file.
    std::uintmax_t size;
    // The tool's words for `content` and `image`.
    std::vector<std::string> (*words)(const std::string& content, const std::string& image);
    // What is done to the image once made, and to the file system once mounted.
    enum class Then {
        nothing,
        anotherUsersImageAdded,  // a second image of another user's joins it
        rootsImageSproutsIt,     // her image is a seed, and root adds an image of his own to it
    } then;
};

void PrintTo(const RealImage& image, std::ostream* out) { *out << image.name; }

class RealLoopMount : public MediumOwnersTests, public ::testing::WithParamInterface<RealImage> {};

bool kernelKnows(const std::string& type) {
    std::istringstream lines(slurp("/proc/filesystems"));
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > type.size() && line.ends_with(type) && line[line.size() - type.size() - 1] == '\t') return true;
    }
    return false;
}

TEST_P(RealLoopMount, AUsersImageIsHersWhateverItsFoldersSay) {
    const RealImage& kind = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up a loop device and mount it";
    std::vector<std::string> tools{"/usr/sbin/losetup", kind.tool, "/usr/bin/mount", "/usr/bin/umount"};
    if (kind.then != RealImage::Then::nothing) tools.emplace_back("/usr/bin/btrfs");
    if (kind.then == RealImage::Then::rootsImageSproutsIt) tools.emplace_back("/usr/bin/btrfstune");
    for (const std::string& tool : tools) {
        if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << tool;
    }
    FolderTrust::setAccounts({});  // the images' owners need no entry: the numbers are named
    TempDir dir{"corvane-loop"};
    ::chmod(dir.path().c_str(), 0755);
    const std::string content = dir.makeDirectory("content/Users/user4833");
    dir.makeDirectory("content/Private", 0700);  // root's alone, on the image as on the disk
    const std::string images = dir.makeDirectory("images");
    const std::string image = images + "/mac.img";
    const std::string mountPoint = dir.makeDirectory("mounted");
    constexpr std::uint32_t kMaker = 4833;
    constexpr std::uint32_t kOther = 4834;
    ASSERT_EQ(::chown(images.c_str(), kMaker, kMaker), 0);
    if (kind.size != 0) {
        std::ofstream(image).close();
        fs::resize_file(image, kind.size);  // sparse: nothing is written
    }
    if (run(kind.words(dir / "content", image)) != 0) GTEST_SKIP() << kind.tool << " cannot make an image here";
    ASSERT_EQ(::chown(image.c_str(), kMaker, kMaker), 0);
    // A seed is made by its maker, on her own file, with no privilege.
    if (kind.then == RealImage::Then::rootsImageSproutsIt && run({"/usr/bin/btrfstune", "-S", "1", image}) != 0) {
        GTEST_SKIP() << "btrfstune cannot make a seed here";
    }

    struct Loop {
        std::string device;
        ~Loop() {
            if (!device.empty()) run({"/usr/sbin/losetup", "-d", device});
        }
    };
    const auto attach = [](const std::string& file, Loop& loop) {
        std::string device;
        if (run({"/usr/sbin/losetup", "--find", "--show", file}, &device) != 0) return false;
        while (!device.empty() && device.back() == '\n') device.pop_back();
        loop.device = device;
        return !device.empty();
    };
    Loop first;
    Loop second;
    if (!attach(image, first)) GTEST_SKIP() << "no loop device can be set up here";
    if (kind.then != RealImage::Then::nothing) {
        const bool others = kind.then == RealImage::Then::anotherUsersImageAdded;
        const std::string folder = dir.makeDirectory(others ? "others" : "roots");
        const std::string added = folder + "/more.img";
        std::ofstream(added).close();
        fs::resize_file(added, kind.size);
        if (others) {
            ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
            ASSERT_EQ(::chown(added.c_str(), kOther, kOther), 0);
        }
        if (!attach(added, second)) GTEST_SKIP() << "no second loop device can be set up here";
    }
    if (run({"/usr/bin/mount", "-t", kind.type, "-o", "nosuid,nodev", first.device, mountPoint}) != 0) {
        if (!kernelKnows(kind.type)) GTEST_SKIP() << "this kernel has no " << kind.type << " (/proc/filesystems)";
        GTEST_SKIP() << "the loop device cannot be mounted here";
    }
    struct Unmount {
        std::string point;
        ~Unmount() { run({"/usr/bin/umount", point}); }
    } unmount{mountPoint};
    if (kind.then != RealImage::Then::nothing) {
        ASSERT_EQ(run({"/usr/bin/btrfs", "device", "add", "-f", second.device, mountPoint}), 0);
    }

    const fsx::FD root(::open(mountPoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root);
    const fsx::Stat shown = fsx::statDescriptor(root.get());
    EXPECT_EQ(shown.uid, 0u) << "the image says root's";
    const Medium medium = MediumOwners::of(root.get());
    EXPECT_EQ(medium.kind, Kind::loop);
    const MacRootOwnership asRoot = MacRootOwnership::check(root.get(), 0, "root");
    const MacRootOwnership asMaker = MacRootOwnership::check(root.get(), kMaker, "user4833");
    const MacRootOwnership asOther = MacRootOwnership::check(root.get(), kOther, "user4834");
    if (kind.then == RealImage::Then::anotherUsersImageAdded) {
        // Two users' files hold it: neither one's word.
        EXPECT_EQ(medium.maker, std::nullopt);
        EXPECT_EQ(asRoot.verdict, Verdict::changeableByOthers);
        EXPECT_EQ(asMaker.verdict, Verdict::changeableByOthers);
        EXPECT_EQ(asOther.verdict, Verdict::changeableByOthers);
    } else {
        // Root's own image under a sprout is the machine's; her seed still holds every folder.
        EXPECT_EQ(medium.maker, kMaker);
        EXPECT_EQ(asRoot.verdict, Verdict::ownedByAnother);
        EXPECT_EQ(asRoot.owner, kMaker);
        EXPECT_TRUE(asMaker.allowed());
        EXPECT_EQ(asOther.verdict, Verdict::ownedByAnother);
        // The maker herself, with no privilege, finds what it stands on too: from a folder she
        // may read, and from one she may not.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kMaker, kMaker, kMaker) != 0 ||
                ::setresuid(kMaker, kMaker, kMaker) != 0) {
                ::_exit(2);
            }
            const fsx::FD closed(::open((mountPoint + "/Private").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!closed || ::faccessat(closed.get(), ".", R_OK, 0) == 0) ::_exit(3);
            const Medium hers = MediumOwners::of(root.get());
            const Medium hersToo = MediumOwners::of(closed.get());
            ::_exit(hers == hersToo && hers.kind == Kind::loop && hers.maker == kMaker ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "judged as its maker: status " << status;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, RealLoopMount,
    ::testing::Values(
        RealImage{"Ext4", "ext4", "/usr/sbin/mkfs.ext4", 0,
                  [](const std::string& content, const std::string& image) {
                      return std::vector<std::string>{"/usr/sbin/mkfs.ext4", "-q", "-F", "-d", content, image, "4M"};
                  },
                  RealImage::Then::nothing},
        // btrfs's smallest file system with its default profiles is about 110 MiB.
        RealImage{"Btrfs", "btrfs", "/usr/sbin/mkfs.btrfs", std::uintmax_t{128} << 20,
                  [](const std::string& content, const std::string& image) {
                      return std::vector<std::string>{"/usr/sbin/mkfs.btrfs", "-q", "-f", "--rootdir", content, image};
                  },
                  RealImage::Then::nothing},
        RealImage{"BtrfsWithAnotherUsersImageAdded", "btrfs", "/usr/sbin/mkfs.btrfs", std::uintmax_t{128} << 20,
                  [](const std::string& content, const std::string& image) {
                      return std::vector<std::string>{"/usr/sbin/mkfs.btrfs", "-q", "-f", "--rootdir", content, image};
                  },
                  RealImage::Then::anotherUsersImageAdded},
        RealImage{"BtrfsSproutedByRootFromHerSeed", "btrfs", "/usr/sbin/mkfs.btrfs", std::uintmax_t{128} << 20,
                  [](const std::string& content, const std::string& image) {
                      return std::vector<std::string>{"/usr/sbin/mkfs.btrfs", "-q", "-f", "--rootdir", content, image};
                  },
                  RealImage::Then::rootsImageSproutsIt}),
    [](const ::testing::TestParamInfo<RealImage>& info) { return std::string(info.param.name); });

}  // namespace mediumOwnersTests
}  // namespace
}  // namespace corvane
