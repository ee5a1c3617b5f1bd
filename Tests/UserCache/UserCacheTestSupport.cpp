/*
 * Shared fixture and helpers for the user cache tests. SetUp builds a folder named mac on the
 * scratch disk, installs it as the current MacRoot and takes home from it, with "it" as the
 * preferred language so note keys come out as the literals the tests compare; TearDown undoes
 * both. container and runtime pick a location of one origin from CleanupCacheLocations and create
 * its folder. put and mkdirs build trees through the shell, row and plan look results up by
 * location.url plus "/" plus name, and duBytes gives du's byte count to compare with scan sizes.
 */
#include "UserCacheTestSupport.h"

#include <cstdio>

#include "Corvane/Shared/L10n.h"
#include "Support/FixtureFiles.h"

namespace corvane::usercachetest {

// Lists the names in folder that start with the recovery prefix.
std::vector<std::string> recoveryFoldersIn(const std::string& folder) {
    return testing::namesWithPrefix(folder, std::string(UserCacheCleanup::recoveryPrefix));
}

std::int64_t duBytes(const std::string& path) {
    // -s gives one total, -B1 reports it in bytes and -P measures links instead of following them;
    // stderr is discarded.
    const std::string command = "du -s -B1 -P " + shellQuoted(path) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // -1 when the pipe cannot be opened or du prints no number, such as for a missing path.
    if (pipe == nullptr) return -1;
    long long bytes = -1;
    // Reads only the leading number; the path du prints after it is ignored.
    if (std::fscanf(pipe, "%lld", &bytes) != 1) bytes = -1;
    ::pclose(pipe);
    return bytes;
}

void UserCacheTest::SetUp() {
    CORVANE_REQUIRE_SCRATCH(scratch);
    L10n::setPreferredLanguagesOverride({"it"});
    mac = scratch / "mac";
    mkdirs(mac);
    // Installed before home is read, since home comes from MacRoot::current().
    macRoot.emplace(mac);
    home = MacRoot::current().home();
    mkdirs(home);
}

void UserCacheTest::TearDown() {
    // Drops the MacRoot so the next test installs a fresh one over its own scratch folder.
    macRoot.reset();
    L10n::clearPreferredLanguagesOverride();
}

Location UserCacheTest::container(const std::string& name) {
    // Asks for locations with just this container name and takes the first of sandboxed
    // application origin, creating its caches folder.
    for (const auto& location : CleanupCacheLocations::locations(home, std::nullopt, {name})) {
        if (location.origin == CleanupCacheLocations::Origin::sandboxedApplicationCache) {
            mkdirs(location.url);
            return location;
        }
    }
    // Records a failure but returns an empty Location, so the calling test keeps running.
    ADD_FAILURE() << "no container location for " << name;
    return {};
}

Location UserCacheTest::runtime() {
    // A fixed runtime cache folder under the mac root.
    const std::string folder = mac + "/var/folders/ab/cd/C";
    for (const auto& location : CleanupCacheLocations::locations(home, folder, {})) {
        if (location.origin == CleanupCacheLocations::Origin::runtimeUserCache) {
            mkdirs(location.url);
            return location;
        }
    }
    ADD_FAILURE() << "no runtime location";
    return {};
}

std::string UserCacheTest::put(const std::string& folder, const std::string& relative,
                               const std::string& contents) const {
    const std::string full = folder + "/" + relative;
    // Creates the file's parent folders first, since relative may contain slashes.
    mkdirs(full.substr(0, full.rfind('/')));
    return testing::writeFileChecked(full, contents);
}

std::string UserCacheTest::mkdirs(const std::string& path) const {
    // mkdir -m sets the mode of the last folder only; parents created along the way get the
    // default mode.
    EXPECT_TRUE(shell("mkdir -p -m 0755 " + shellQuoted(path))) << path;
    return path;
}

const CleanupItem* UserCacheTest::row(const UserCacheCleanup::Scan& scan, const Location& location,
                                      const std::string& name) {
    const std::string path = location.url + "/" + name;
    for (const auto& item : scan.items) {
        // The pointer refers into scan.items and is valid only while scan lives.
        if (item.path == path) return &item;
    }
    return nullptr;
}

std::optional<UserCacheCleanup::Plan> UserCacheTest::plan(const UserCacheCleanup::Scan& scan,
                                                          const Location& location, const std::string& name) {
    const auto found = scan.plans.find(location.url + "/" + name);
    if (found == scan.plans.end()) return std::nullopt;
    return found->second;
}

UserCacheCleanup::Plan UserCacheTest::planFor(const Location& location, const std::string& name) const {
    const auto scan = UserCacheCleanup::scan(location, home);
    const auto found = plan(scan, location, name);
    EXPECT_TRUE(found.has_value()) << "no plan for " << name;
    // Records a failure when the entry has no plan and returns a default Plan.
    return found.value_or(UserCacheCleanup::Plan{});
}

}  // namespace corvane::usercachetest
