#pragma once
// A Mac root on an ext4 scratch disk laid out like a Mac's log folders (with /var a link to
// private/var, as on a Mac), root log engines over it with a fixed clock, and small readers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CorvanePrivilegedCore/RootLogEngine.h"
#include "Support/FixtureFiles.h"
#include "Support/FolderTree.h"
#include "Support/ScratchFileSystem.h"

namespace corvane::rootlogtest {

using testing::allocatedBytes;
using testing::inodeOf;
using testing::namesIn;
using testing::setACL;

inline constexpr std::uint32_t kAnalyticsGID = 4400;
inline constexpr std::uint32_t kStrangerUID = 4242;
inline constexpr const char* kStaging = "/private/var/db/io.corvane.PrivilegedHelper.logs";

// Noon of 1 February 2024 in the local time zone: "today" is 2024.02.01.
Date fixedNow();
RootAccountLookup fakeAccounts();

class MacScratch {
public:
    MacScratch();

    bool available() const { return scratch.available(); }
    const std::string& skipReason() const { return scratch.skipReason(); }
    MacRoot macRoot() const { return MacRoot(mac); }
    // Host path of a Mac path; "/var/…" is spelled through "/private/var/…".
    std::string host(const std::string& macPath) const;

    std::string folder(const std::string& macPath, std::uint32_t uid = 0, mode_t mode = 0755,
                       std::uint32_t gid = 0) const;
    // A file with these contents, modified `age` seconds before fixedNow().
    std::string put(const std::string& macPath, const std::string& contents, double age = 3600,
                    std::uint32_t uid = 0, mode_t mode = 0644) const;

    testing::ScratchFileSystem scratch{"corvane-rootlog"};
    std::string mac;
};

struct EngineHooks {
    PrivilegedLogEngine::Hook beforeMutation;
    PrivilegedLogEngine::Hook afterTruncate;
    PrivilegedLogEngine::Checkpoint checkpoint;
    std::function<double()> uptime;  // default: the real clock
};

// The production roots (all 310, with the fake accounts) unless others are given.
std::unique_ptr<PrivilegedLogEngine> makeEngine(const MacScratch& mac, EngineHooks hooks = {},
                                                std::optional<std::vector<PrivilegedLogRoot>> roots = std::nullopt);

PrivilegedLogID logID(const char* raw);
// The record of a log, or nullopt when the scan gave none.
std::optional<PrivilegedLogRecord> recordOf(const std::vector<PrivilegedLogRecord>& records, const char* raw);
PrivilegedLogRequest requestFor(const std::vector<PrivilegedLogRecord>& records, const std::vector<const char*>& raws);
// "<last component> <action>" for every plan of a snapshot, in plan order.
std::vector<std::string> planSummary(const PrivilegedLogEngine::Snapshot& snapshot);

std::string contentsOf(const std::string& path);  // "<missing>" when it cannot be read

}  // namespace corvane::rootlogtest

#define CORVANE_REQUIRE_LOG_SCRATCH(m) CORVANE_REQUIRE_SCRATCH(m)
