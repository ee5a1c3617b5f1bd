#pragma once
// A Mac root on an ext4 scratch disk with the four root caches' parents, root cache engines over
// it, and small readers of records and folders. Files are made as root and chown'd to the
// owners a test needs; the Mac's service accounts come from a fake account lookup.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CorvanePrivilegedCore/RootCacheEngine.h"
#include "Support/FixtureFiles.h"
#include "Support/FolderTree.h"
#include "Support/ScratchFileSystem.h"

namespace corvane::rootcachetest {

using testing::allocatedBytes;
using testing::namesIn;
using testing::setACL;
using testing::treeListing;

inline constexpr std::uint32_t kIconServicesUID = 4201;
inline constexpr std::uint32_t kModelManagerUID = 4202;
inline constexpr std::uint32_t kAdminGID = 4300;
inline constexpr std::uint32_t kUserUID = 501;
inline constexpr std::uint32_t kStrangerUID = 4242;
inline constexpr const char* kStaging = "/private/var/db/io.corvane.PrivilegedHelper";

// _iconservices, _modelmanagerd and the group admin, as a Mac has them.
RootAccountLookup fakeAccounts();
// The production roots for user 501 with the fake accounts.
std::vector<PrivilegedCacheRoot> testRoots();

class MacScratch {
public:
    MacScratch();

    bool available() const { return scratch.available(); }
    const std::string& skipReason() const { return scratch.skipReason(); }
    MacRoot macRoot() const { return MacRoot(mac); }
    std::string host(const std::string& macPath) const { return mac + macPath; }

    // A folder (parents made 0755 root) with this owner, group and mode.
    std::string folder(const std::string& macPath, std::uint32_t uid = 0, mode_t mode = 0755,
                       std::uint32_t gid = 0) const;
    // A file with these contents (parents made as by folder()).
    std::string put(const std::string& macPath, const std::string& contents, std::uint32_t uid = 0,
                    mode_t mode = 0644) const;

    testing::ScratchFileSystem scratch{"corvane-rootcache"};
    std::string mac;
};

struct EngineHooks {
    PrivilegedCacheEngine::BeforeTransaction beforeTransaction;
    PrivilegedCacheEngine::Checkpoint checkpoint;
    std::vector<std::string>* safetyLog = nullptr;  // "<cache>: <details>" per message
    std::function<double()> uptime;                 // default: the real clock
};

std::unique_ptr<PrivilegedCacheEngine> makeEngine(const MacScratch& mac,
                                                  std::vector<PrivilegedCacheRoot> roots = testRoots(),
                                                  EngineHooks hooks = {});

PrivilegedCacheRecord recordOf(const std::vector<PrivilegedCacheRecord>& records, PrivilegedCacheID id);
// A request for these caches with the records' tokens.
PrivilegedCleanupRequest requestFor(const std::vector<PrivilegedCacheRecord>& records,
                                    const std::vector<PrivilegedCacheID>& ids);

// Allocated bytes of every object below a folder, each inode once (what a scan should count).
std::int64_t allocatedBytesBelow(const std::string& folder);
// Changes only the change time (chmod to the same mode).
void touchChangeTime(const std::string& path);
std::uint64_t inodeOf(const std::string& path);

// Extra Mac flags for chosen inodes, removed however the test ends.
class FlagOverlay {
public:
    FlagOverlay() = default;
    ~FlagOverlay();
    void set(std::uint64_t inode, std::uint32_t flags);

private:
    std::shared_ptr<std::map<std::uint64_t, std::uint32_t>> flags_ = std::make_shared<std::map<std::uint64_t, std::uint32_t>>();
    bool installed_ = false;
};

}  // namespace corvane::rootcachetest

#define CORVANE_REQUIRE_MAC_SCRATCH(m) CORVANE_REQUIRE_SCRATCH(m)
