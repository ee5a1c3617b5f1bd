#pragma once
// Measures a folder into a SpaceMap and checks, right before a move to the Trash, that an item is
// still the one measured and may still be removed.
//
// A primary walk reads the top levels depth first (2 levels, 4 for a Mac's "/"); the folders
// left below that become branches, walked 40 levels deep by up to eight worker threads with
// scanners and maps of their own and merged into the map as they finish; then hard-linked files
// keep their size on one link, and sizes, counts and flags roll up to the root while every
// folder is sorted. Folders are read with corvane_space_read into one 64 KiB buffer per
// scanner; below a branch's top each folder is opened relative to its parent's descriptor.
//
// Protection is decided here, on the Mac spelling of each path (the host path on a Linux host):
// the Mac's system folders, Trash folders, other users' homes and the home folder's standard
// folders; on a Linux host also its system folders and other users' homes under /home; for the
// superuser nothing outside the home folder; and entries with protective flags, of another
// owner or on another device.
//
// Thread-safety: the static operations may run on any thread at the same time; one scan uses
// the calling thread and its own workers, and honours the stop token throughout.

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include "CorvaneSpaceFS/SpaceDirectory.h"
#include "Corvane/Files/SpaceMap.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/TrashFolder.h"

namespace corvane {

// What the caller of a space-map scan or check may set; everything else is read from the system.
struct SpaceMapScanOptions {
    std::string home;                    // the user's home (host path); empty: MacRoot's home
    std::optional<std::uint32_t> uid;    // the effective user id; nullopt: geteuid()
    std::optional<MacRoot> macRoot;      // nullopt: MacRoot::current()
    std::optional<unsigned> processors;  // active processors; nullopt: this process's CPU set
    bool listingOnly = false;            // read folders through the listing path only
    // The volume record of the measured folder (the scanner's disk-snapshot naming); empty: the
    // map has no volume record and the startup volume is named "Macintosh HD".
    std::function<std::optional<DiskSnapshot>(const std::string& path, const MacRoot& root)> volumeSnapshot;
};

class SpaceMapScanner {
public:
    using Options = SpaceMapScanOptions;

    // The rules' view of the user: paths in Mac spelling.
    struct ProtectionRules {
        std::string home;                       // the home folder
        bool hostRules = false;                 // Linux system folders and /home
        bool superuser = false;                 // nothing outside the home folder is removable
        std::vector<std::string> trashFolders;  // protected with everything inside
    };

    struct Environment {
        std::uint32_t uid = 0;
        std::string home;  // host path, resolved when possible
        std::optional<SpaceMap::Identity> homeIdentity;
        std::optional<SpaceMap::Identity> homeLibraryIdentity;  // the home's Library folder
        bool systemVolume = false;  // the measured folder is the Mac's (or host's) "/"
        MacRoot macRoot;            // its folder resolved, so physical paths map back
        ProtectionRules rules;
        std::vector<std::string> trashFolders;  // host paths of the user's Trash folders
        bool listingOnly = false;
        unsigned processors = 1;

        static Environment make(const Options& options, bool systemVolume);
    };

    static constexpr std::array<std::string_view, 6> protectedAncestors{
        ".Trash", ".Trashes", ".DocumentRevisions-V100", ".Spotlight-V100", ".fseventsd", ".TemporaryItems"};
    static constexpr std::array<std::string_view, 8> homeContainers{
        "Desktop", "Documents", "Downloads", "Library", "Movies", "Music", "Pictures", "Public"};
    // Folders directly in the home's Library whose removal as a whole breaks every application
    // (their data, sandboxes, settings and keys); what is inside them stays removable.
    static constexpr std::array<std::string_view, 5> homeLibraryContainers{
        "Application Support", "Containers", "Group Containers", "Keychains", "Preferences"};
    // UF_IMMUTABLE | UF_APPEND | SF_IMMUTABLE | SF_APPEND | SF_RESTRICTED | SF_NOUNLINK | SF_DATALESS
    static constexpr std::uint32_t kProtectiveFlags = 0x401e0006;
    static constexpr int kPrimaryDepth = 2;
    static constexpr int kSystemVolumeDepth = 4;
    static constexpr int kBranchDepth = 40;
    static constexpr std::size_t kBufferBytes = 65536;
    static constexpr const char* kStartupVolumeName = "Macintosh HD";

    // Measures the folder at `path`. Throws CancellationError; the POSIX error of a path that
    // cannot be resolved, read or opened (EPERM for one outside the Mac root); ENOTDIR when it is
    // not a folder; ENODATA when it is dataless. Unreadable parts below only mark the map
    // incomplete. Never returns a partial map.
    static SpaceMap scan(const std::string& path, const Options& options = {}, std::stop_token stop = {});

    // An item checked on disk: the folder holding it stays open, so the move acts on the very
    // folder that was checked whatever happens to the path meanwhile.
    class ValidatedRemoval {
    public:
        int folder() const noexcept { return folder_.get(); }
        const std::string& name() const noexcept { return name_; }
        // The folder's path when it was checked (resolved, host spelling).
        const std::string& folderPath() const noexcept { return folderPath_; }
        SpaceMap::Identity identity() const noexcept { return identity_; }

    private:
        friend class SpaceMapScanner;
        fsx::FD folder_;
        std::string name_;
        std::string folderPath_;
        SpaceMap::Identity identity_;
    };

    // Checks a removal from "/" down, folder by folder without following links, against the
    // identities measured. Throws POSIX errors: EPERM (protected path, protective flag, another
    // owner, no write and search right on the folder), ESTALE (a folder or the item is not the
    // measured one, or the item is on another device than its folder), or the errno of a failed
    // open or status read (ELOOP for a folder that became a link).
    static ValidatedRemoval validateRemoval(const SpaceMap::Removal& removal, const Options& options = {});
    // Moves a validated item into `trash` (renameat2 without replacing, relative to the kept
    // folder; another device's items go to that device's own Trash) and returns where it went.
    // Throws ESTALE, moving nothing, when the folder no longer sits at its path or the item
    // changed since the check; otherwise the move's errors.
    static std::string moveToTrash(const ValidatedRemoval& item, const TrashFolder& trash,
                                   const std::string& originalPath);

    // The protection rule on a Mac-spelled path: `protectsDescendants` asks whether a folder
    // protects everything inside it, otherwise whether the item itself may not be removed.
    static bool protectedPath(std::string_view path, const std::string& home, bool protectsDescendants);
    // The same with this system's additions (Linux folders, superuser, Trash folders).
    static bool protectedPath(std::string_view path, const ProtectionRules& rules, bool protectsDescendants);
    // The system's mount areas (the Mac's, plus /proc, /sys, /run, /dev, /media/… and /mnt/…
    // on a Linux host), which a scan of "/" never reads.
    static bool isMountNamespace(std::string_view path, bool hostRules = false);
    // Parallel branches for `processors` active processors: half, at most 8, at least 2.
    static int workerCount(unsigned processors) noexcept;

private:
    class BranchWorkers;

    SpaceMapScanner(SpaceMap& map, const Environment& environment, bool isPrimary, unsigned char* buffer,
                    std::stop_token stop);

    void run();
    void walk(SpaceMap::NodeID id, const std::string& path, int parentFD, int depth, int limit);
    bool add(const char* name, const corvane_space_entry& entry);
    static int addEntry(void* context, const char* name, const corvane_space_entry* entry);
    void scanBranches();
    void walkBranch(const std::string& path);
    std::optional<std::string> macSpelling(const std::string& hostPath) const;
    void checkStop() const;

    SpaceMap& map_;
    const Environment& environment_;
    bool isPrimary_;
    unsigned char* buffer_;
    std::stop_token stop_;
    std::vector<SpaceMap::NodeID> pending_;
    SpaceMap::NodeID current_ = 0;
    std::uint64_t directoryDevice_ = 0;
    std::set<std::string, std::less<>> rootNames_;
    std::uint64_t received_ = 0;
    bool directoryAllowsRemoval_ = false;
    // Per folder being read.
    bool currentIsHome_ = false;
    bool currentIsHomeLibrary_ = false;
    std::vector<std::string> protectedChildNames_;
    const std::string* currentPath_ = nullptr;
    bool overlayInstalled_ = false;
    std::exception_ptr callbackFailure_;
};

}  // namespace corvane
