/*
 * Builds the shared fixtures for the root-cache tests. A fake account lookup answers for root, two
 * service accounts and the configured administrator group. A scratch Mac root is made with its
 * cache parents created up front. makeEngine wires an engine to test hooks, and further helpers
 * read records, count allocated bytes and bump change times. MacScratch::folder and put take Mac
 * paths, build them under the scratch root's "mac" folder and return host paths. FlagOverlay
 * installs one process-wide flag table the first time it is used and removes it when destroyed.
 */
#include "RootCacheTestSupport.h"

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "PrivilegedMembership/PrivilegedMembership.h"
#include "Support/ChangeTime.h"
#include "Support/TempDir.h"

namespace corvane::rootcachetest {

RootAccountLookup fakeAccounts() {
    RootAccountLookup lookup;
    // Any other name yields nullopt, so a root that needs an unknown account finds none.
    lookup.userID = [](const std::string& name) -> std::optional<std::uint32_t> {
        if (name == "root") return 0;
        if (name == "_iconservices") return kIconServicesUID;
        if (name == "_modelmanagerd") return kModelManagerUID;
        return std::nullopt;
    };
    // This Mac's administrator group, whatever name the membership checks are configured with.
    lookup.groupID = [](const std::string& name) -> std::optional<std::uint32_t> {
        char configured[256];
        // A returned length of 256 or more means the name did not fit the buffer, so no match is
        // attempted rather than comparing a cut-off name.
        const std::size_t length = corvane_administrator_group(configured, sizeof configured);
        if (length < sizeof configured && name == std::string(configured, length)) return kAdminGID;
        return std::nullopt;
    };
    return lookup;
}

std::vector<PrivilegedCacheRoot> testRoots() { return PrivilegedCacheRoot::production(kUserUID, fakeAccounts()); }

MacScratch::MacScratch() {
    // Without a scratch disk, mac stays empty and nothing is made; tests check available() and
    // skip.
    if (!scratch.available()) return;
    mac = scratch / "mac";
    ::mkdir(mac.c_str(), 0755);
    // The parents of the cache roots and of the staging folder are made first, 0755 and owned by
    // root, through folder's defaults.
    folder("/Library/Caches");
    folder("/System/Library/Caches");
    folder("/private/var/db");
}

std::string MacScratch::folder(const std::string& macPath, std::uint32_t uid, mode_t mode, std::uint32_t gid) const {
    return testing::makeOwnedFolders(mac, macPath, uid, mode, gid);
}

std::string MacScratch::put(const std::string& macPath, const std::string& contents, std::uint32_t uid,
                            mode_t mode) const {
    // For "/Library/Caches/x" the slash sits at index 15 and the parent is "/Library/Caches"; it
    // is made only when lstat fails, so an existing parent keeps its owner and mode.
    const auto slash = macPath.rfind('/');
    const std::string parent = host(macPath.substr(0, slash));
    struct stat st {};
    if (::lstat(parent.c_str(), &st) != 0) folder(macPath.substr(0, slash));
    return testing::putOwnedFile(host(macPath), contents, uid, mode);
}

std::unique_ptr<PrivilegedCacheEngine> makeEngine(const MacScratch& mac, std::vector<PrivilegedCacheRoot> roots,
                                                  EngineHooks hooks) {
    PrivilegedCacheEngine::Environment environment;
    environment.macRoot = mac.macRoot();
    environment.checkpoint = std::move(hooks.checkpoint);
    environment.uptime = std::move(hooks.uptime);
    // The pointer is captured by value, so the vector must outlive the engine; when it is null,
    // messages are dropped.
    std::vector<std::string>* log = hooks.safetyLog;
    environment.safetyLog = [log](std::string_view cache, std::string_view details) {
        if (log != nullptr) log->push_back(std::string(cache) + ": " + std::string(details));
    };
    return std::make_unique<PrivilegedCacheEngine>(std::move(roots), kStaging, 0, std::move(hooks.beforeTransaction),
                                                   std::move(environment));
}

PrivilegedCacheRecord recordOf(const std::vector<PrivilegedCacheRecord>& records, PrivilegedCacheID id) {
    for (const auto& record : records) {
        if (record.id == id) return record;
    }
    // A missing id records a nonfatal failure and returns a default record, so the test goes on to
    // its other checks.
    ADD_FAILURE() << "no record for " << toString(id);
    return {};
}

PrivilegedCleanupRequest requestFor(const std::vector<PrivilegedCacheRecord>& records,
                                    const std::vector<PrivilegedCacheID>& ids) {
    std::vector<PrivilegedCacheSelection> selections;
    // A record without a token contributes an empty-string token.
    for (const auto id : ids) selections.push_back({id, recordOf(records, id).token.value_or("")});
    return PrivilegedCleanupRequest(std::move(selections), 4);
}

std::int64_t allocatedBytesBelow(const std::string& folder) {
    // Hard links are counted once through the inode set; an iteration error ends the walk quietly
    // and returns the partial total. st_blocks counts 512-byte units, so 8 blocks add 4096.
    std::set<std::uint64_t> seen;
    std::int64_t total = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        struct stat st {};
        // lstat measures a symlink itself, not its target.
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (seen.insert(st.st_ino).second) total += static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    return total;
}

FlagOverlay::~FlagOverlay() {
    if (installed_) FileFlags::setOverlay(nullptr);
}

void FlagOverlay::set(std::uint64_t inode, std::uint32_t flags) {
    (*flags_)[inode] = flags;
    if (installed_) return;
    installed_ = true;
    // The lambda holds its own shared_ptr, so the map stays alive as long as the overlay does.
    auto table = flags_;
    FileFlags::setOverlay([table](std::uint64_t, std::uint64_t inode, const std::string&) -> std::uint32_t {
        const auto found = table->find(inode);
        // Inodes missing from the table report 0 flags; the first argument and the path are
        // ignored.
        return found == table->end() ? 0 : found->second;
    });
}

void touchChangeTime(const std::string& path) {
    struct stat st {};
    // An ASSERT failure returns from this void function before the chmod.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // A change time the file system can tell apart from the one before.
    ASSERT_TRUE(corvane::testing::waitForChangeTimeAfter(std::filesystem::path(path).parent_path(), st.st_ctim)) << path;
    // Masking with 07777 drops the file-type bits and keeps the permission and special bits, so
    // the mode is unchanged and only the change time moves.
    ASSERT_EQ(::chmod(path.c_str(), st.st_mode & 07777), 0);
}

}  // namespace corvane::rootcachetest
