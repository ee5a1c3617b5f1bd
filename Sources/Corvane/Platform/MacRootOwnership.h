#pragma once
// Whose Mac a Mac root is: the window works on one only for its owner. The Mac root and every
// folder from it down to the running user's home in it ("Users", "Users/<name>") must belong to
// that user or to root and be changeable by no other user (FolderTrust). A root-owned Mac root
// with the user's own home in it, a real Mac's shape, passes for her and for root. A folder of
// the way that does not exist yet passes (only the user and root could make it); a link, or
// anything else that is no folder, does not. On a medium whose owners are its maker's word
// (MediumOwners: a loop device backed by a user's file, a removable device, FUSE, a network file
// system, FAT and the like, a mount made for a user) a folder is its maker's, whatever owner it
// shows: it passes only for that user, and then only as today's rule says; where no maker can be
// known it passes for nobody, with one exception. On a medium that keeps the owners it states
// (MediumOwners' ownersAsStated: a network file system the machine mounted, ZFS, ecryptfs, an
// overlay …, where homes are kept) a folder passes for the one user it states as its owner, when
// she is not root, and then only as today's rule says: root-owned folders there are nobody's,
// and root is refused. She then reads and writes, as herself, only what the medium already lets
// her reach; nobody else is let into anything, and root's window and the root helper trust no
// such Mac.
//
// Decided once at start, from the Mac root's opening, before anything in it is read or written.
// Pure apart from the file-system and user-database lookups; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

struct MacRootOwnership {
    enum class Verdict {
        allowed,
        ownedByAnother,      // `folder` belongs to `owner`
        changeableByOthers,  // other users can change `folder`
        notAFolder,          // `folder` is a link or no folder
        unreachable,         // `folder` could not be examined
        makerUnknown,        // nobody can be told as the maker of the medium `folder` lies on
    };

    Verdict verdict = Verdict::allowed;
    std::string folder;      // the Mac's spelling: "/", "/Users" or "/Users/<name>"
    // The Mac root as it was given (--mac-root): the texts name `folder` below it, so the user
    // reads the folder she chose rather than the Mac's "/". Empty: `folder` as it is.
    std::string givenFolder;
    std::uint32_t owner = 0;  // the owner of `folder` (of "/" when the way could not be read)
    std::string ownerName;   // from the user database, else the number
    // makerUnknown: the medium keeps the owners it states, so its stated owner could open it.
    bool ownersAsStated = false;

    bool allowed() const noexcept { return verdict == Verdict::allowed; }

    // `rootFD`: the Mac root's opening (O_PATH is enough); `uid` and `userName`: the process's
    // user, whose home is "Users/<userName>".
    static MacRootOwnership check(int rootFD, std::uint32_t uid, std::string_view userName);

    // The Italian texts (catalogue keys with their arguments filled): what the window and the
    // terminal say. Empty for an allowed root.
    std::string title(const std::string& language) const;
    std::string message(const std::string& language) const;
    // `folder` as the texts name it: below `givenFolder` when one is set.
    std::string shownFolder() const;
};

}  // namespace corvane
