/*
 * Builds a Mac-style root inside an ext4 scratch file system, with var and tmp as relative links
 * into private, and lays out files through host paths that spell out private. File times are set
 * relative to a fixed local noon, so age rules give the same answer on every run. makeEngine wires
 * a log engine over that root, using the production roots with a two-name account lookup unless
 * roots are given. The remaining helpers pick records out of a scan, turn their tokens into a
 * clean request, flatten snapshot plans to text and read files without throwing.
 */
#include "RootLogTestSupport.h"

#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "Support/TempDir.h"

namespace corvane::rootlogtest {

Date fixedNow() {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 1 is the second month.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 1;
    local.tm_mday = 1;
    local.tm_hour = 12;
    // tm_isdst -1 lets mktime decide whether daylight saving applies, so the result is noon local
    // time either way.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

RootAccountLookup fakeAccounts() {
    RootAccountLookup lookup;
    // Only "root" and "_analyticsusers" resolve; any other name gives nullopt.
    lookup.userID = [](const std::string& name) -> std::optional<std::uint32_t> {
        if (name == "root") return 0;
        return std::nullopt;
    };
    lookup.groupID = [](const std::string& name) -> std::optional<std::uint32_t> {
        if (name == "_analyticsusers") return kAnalyticsGID;
        return std::nullopt;
    };
    return lookup;
}

MacScratch::MacScratch() {
    // Without a scratch file system `mac` stays empty; the tests check available() through
    // CORVANE_REQUIRE_LOG_SCRATCH before using it.
    if (!scratch.available()) return;
    mac = scratch / "mac";
    ::mkdir(mac.c_str(), 0755);
    folder("/private/var/log");
    folder("/private/var/db");
    // Sticky and world-writable, the mode of a Mac's /private/tmp.
    folder("/private/tmp", 0, 01777);
    folder("/Library/Logs");
    // Relative targets resolve inside the scratch root wherever it is mounted.
    EXPECT_EQ(::symlink("private/var", (mac + "/var").c_str()), 0);
    EXPECT_EQ(::symlink("private/tmp", (mac + "/tmp").c_str()), 0);
}

std::string MacScratch::host(const std::string& macPath) const {
    // Prefix test with the slash included: "/var/log/x" becomes mac + "/private/var/log/x", while
    // "/variable" and a bare "/var" are left unmapped.
    if (macPath.rfind("/var/", 0) == 0 || macPath.rfind("/tmp/", 0) == 0) return mac + "/private" + macPath;
    return mac + macPath;
}

std::string MacScratch::folder(const std::string& macPath, std::uint32_t uid, mode_t mode, std::uint32_t gid) const {
    // Strips the mac prefix from the host path, so folders are made along the private spelling as
    // real directories, not through the var link.
    return testing::makeOwnedFolders(mac, host(macPath).substr(mac.size()), uid, mode, gid);
}

std::string MacScratch::put(const std::string& macPath, const std::string& contents, double age, std::uint32_t uid,
                            mode_t mode) const {
    // macPath must contain a slash; everything before the last one is the parent folder.
    const auto slash = macPath.rfind('/');
    struct stat st {};
    // The parent is created with default owner and mode only when missing; lstat counts an
    // existing link as present.
    if (::lstat(host(macPath.substr(0, slash)).c_str(), &st) != 0) folder(macPath.substr(0, slash));
    const std::string path = testing::putOwnedFile(host(macPath), contents, uid, mode);
    // The time is fixedNow minus `age`, split into whole seconds and microseconds: 100.25 gives
    // 100 s and 250000 µs. Access and modification times are set alike.
    const double when = secondsSince1970(fixedNow()) - age;
    timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
    times[0].tv_usec = times[1].tv_usec = static_cast<suseconds_t>((when - static_cast<double>(static_cast<time_t>(when))) * 1e6);
    EXPECT_EQ(::lutimes(path.c_str(), times), 0);
    return path;
}

std::unique_ptr<PrivilegedLogEngine> makeEngine(const MacScratch& mac, EngineHooks hooks,
                                                std::optional<std::vector<PrivilegedLogRoot>> roots) {
    PrivilegedLogEngine::Environment environment;
    environment.macRoot = mac.macRoot();
    environment.checkpoint = std::move(hooks.checkpoint);
    environment.uptime = std::move(hooks.uptime);
    return std::make_unique<PrivilegedLogEngine>(roots ? std::move(*roots) : PrivilegedLogRoot::production(fakeAccounts()),
                                                 kStaging, 0, [] { return fixedNow(); },
                                                 std::move(hooks.beforeMutation), std::move(hooks.afterTruncate),
                                                 std::move(environment));
}

PrivilegedLogID logID(const char* raw) {
    const auto id = PrivilegedLogID::fromRawValue(raw);
    EXPECT_TRUE(id.has_value()) << raw;
    // An unknown raw id records a failure and falls back to asl, so the test can continue.
    return id.value_or(PrivilegedLogID::asl());
}

std::optional<PrivilegedLogRecord> recordOf(const std::vector<PrivilegedLogRecord>& records, const char* raw) {
    for (const auto& record : records) {
        if (record.id.rawValue() == raw) return record;
    }
    return std::nullopt;
}

PrivilegedLogRequest requestFor(const std::vector<PrivilegedLogRecord>& records, const std::vector<const char*>& raws) {
    std::vector<PrivilegedLogSelection> selections;
    for (const char* raw : raws) {
        const auto record = recordOf(records, raw);
        EXPECT_TRUE(record && record->token) << raw;
        // A missing record or token has already failed the test above; an empty token stands in so
        // the request can still be built.
        selections.push_back({logID(raw), record && record->token ? *record->token : std::string()});
    }
    return PrivilegedLogRequest(std::move(selections), 4);
}

std::vector<std::string> planSummary(const PrivilegedLogEngine::Snapshot& snapshot) {
    std::vector<std::string> lines;
    for (const auto& plan : snapshot.files) {
        std::string path;
        // Joins every component with "/", so a nested plan reads "autoupdate/install.log
        // truncate".
        for (const auto& component : plan.components) path += (path.empty() ? "" : "/") + component;
        lines.push_back(path + " " + std::string(toString(plan.action)));
    }
    return lines;
}

std::string contentsOf(const std::string& path) {
    try {
        return testing::readFile(path);
    } catch (...) {
        return "<missing>";
    }
}

}  // namespace corvane::rootlogtest
