#pragma once
// The one rule for the folders and files Corvane relies on, used by every trust check: Corvane's
// own files (OwnFiles), the start-up check of a Mac root (MacRootOwnership), the environment's
// places (TrustedEnvironment), the programs administrator steps run (PrivilegedTools) and the
// SQLite file layer the browser readings load.
//
//   - judge: a folder (or file) nobody else can change. It belongs to the user or to root; no
//     write for others; group write only through the owner's own private group (its primary
//     group, named after it, that no other user has as primary group, as a listed member or as a
//     member or administrator in the shadow group file), with no access list widening it.
//   - keepsEntry: a name in a folder that nobody else can rename, remove or replace. The folder
//     passes judge, or it is a sticky folder of the user or root (as /tmp) and the entry is the
//     user's or root's: there only the entry's owner, the folder's owner and root may rename or
//     remove it. A link is kept only as the user's or root's: it leads where its maker chose.
//   - way: an absolute path as the kernel resolves it (links included, each link's folder and
//     target too), every step kept and the end judged.
//
// The user and group databases are read through AccountDatabase, which tests replace.
// Thread-safe and stateless apart from that injection.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"

namespace corvane {

// The user and group databases as the trust rule reads them. Each function enumerates every
// entry; nullopt when the enumeration failed (counted as another member).
struct AccountDatabase {
    struct User {
        std::uint32_t uid = 0;
        std::uint32_t gid = 0;  // primary group
        std::string name;
    };
    struct Group {
        std::uint32_t gid = 0;
        std::string name;
        std::vector<std::string> members;
    };
    // An entry of the shadow group file (/etc/gshadow): its members get the group with `newgrp`
    // or `sg` and no password, its administrators may add members.
    struct ShadowGroup {
        std::string name;
        std::vector<std::string> members;
        std::vector<std::string> administrators;
    };
    std::function<std::optional<std::vector<User>>()> users;
    std::function<std::optional<std::vector<Group>>()> groups;
    std::function<std::optional<std::vector<ShadowGroup>>()> shadowGroups;

    // The system's (the name service's users and groups; /etc/gshadow, which only root and the
    // shadow group may read: a process that may not read it, or a system without one, sees no
    // entry there).
    static AccountDatabase system();
    // What FolderTrust reads: the one set by FolderTrust::setAccounts, the system's elsewhere.
    static AccountDatabase current();
    // The user named `name`; nullopt when none is (or the enumeration failed).
    std::optional<std::uint32_t> uidOf(const std::string& name) const;
};

struct FolderTrust {
    enum class Verdict {
        trusted,
        ownedByAnother,      // neither the user's nor root's
        changeableByOthers,  // another user may add, rename or remove entries
    };
    // `fd`: any descriptor of the folder (O_PATH ones included).
    static Verdict judge(int fd, std::uint32_t uid);
    // The same for an observation already made; `fd` is still asked for an access list when the
    // group may write.
    static Verdict judge(int fd, const fsx::Stat& st, std::uint32_t uid);
    // The same where no descriptor is at hand: `groupWriteIsOwnersAlone` says whether the group
    // may write only as the owner (its private group, no access list); false counts group write
    // as others'.
    static Verdict judge(const fsx::Stat& st, std::uint32_t uid, bool groupWriteIsOwnersAlone);

    // Whether the entry `entry` of the folder `folder` stays what it is: nobody but `uid` and root
    // can rename, remove or replace it (see above). `folderTrusted`: `folder` passed judge.
    static bool keepsEntry(const fsx::Stat& folder, bool folderTrusted, const fsx::Stat& entry, std::uint32_t uid);

    // Whether `gid` is `owner`'s private group (see above).
    static bool isPrivateGroupOf(std::uint32_t gid, std::uint32_t owner);

    // What an absolute path must name at the end of its way.
    enum class Target {
        folder,           // a folder nobody else can change
        temporaryFolder,  // the same, or a sticky one of the user or root (as /tmp)
        file,             // a file nobody else can change, or nothing yet
        socket,           // a socket the user or root made
    };
    // Walks `path` (absolute) as the kernel resolves it: every step kept (keepsEntry), no more
    // than 40 links, and the end as `target` asks. The end opened (O_PATH), an invalid FD where
    // nothing is there yet and only the user or root could put it there; nullopt when it fails.
    static std::optional<fsx::FD> way(const std::string& path, std::uint32_t uid, Target target);

    // Tests: the databases read from now on; one with empty functions restores the system's.
    static void setAccounts(AccountDatabase accounts);
};

}  // namespace corvane
