#include "UserCacheTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Shared/L10n.h"
#include "Support/TempDir.h"

namespace corvane::usercachetest {

namespace {

std::string describe(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISDIR(st.st_mode)) return "dir";
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        return "link:" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (S_ISREG(st.st_mode)) return "file:" + testing::readFile(path);
    return "other";
}

void collect(const std::string& path, const std::string& relative, Tree& tree) {
    const std::string kind = describe(path);
    if (kind == "missing") return;
    tree[relative] = kind;
    if (kind != "dir") return;
    for (const auto& name : namesIn(path)) collect(path + "/" + name, relative.empty() ? name : relative + "/" + name, tree);
}

}  // namespace

Tree treeOf(const std::string& path) {
    Tree tree;
    collect(path, "", tree);
    return tree;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> recoveryFoldersIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& name : namesIn(folder)) {
        if (name.rfind(UserCacheCleanup::recoveryPrefix, 0) == 0) found.push_back(name);
    }
    return found;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::int64_t duBytes(const std::string& path) {
    const std::string command = "du -s -B1 -P " + shellQuoted(path) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    long long bytes = -1;
    if (std::fscanf(pipe, "%lld", &bytes) != 1) bytes = -1;
    ::pclose(pipe);
    return bytes;
}

void UserCacheTest::SetUp() {
    CORVANE_REQUIRE_SCRATCH(scratch);
    L10n::setPreferredLanguagesOverride({"it"});
    mac = scratch / "mac";
    mkdirs(mac);
    macRoot.emplace(mac);
    home = MacRoot::current().home();
    mkdirs(home);
}

void UserCacheTest::TearDown() {
    macRoot.reset();
    L10n::clearPreferredLanguagesOverride();
}

Location UserCacheTest::container(const std::string& name) {
    for (const auto& location : CleanupCacheLocations::locations(home, std::nullopt, {name})) {
        if (location.origin == CleanupCacheLocations::Origin::sandboxedApplicationCache) {
            mkdirs(location.url);
            return location;
        }
    }
    ADD_FAILURE() << "no container location for " << name;
    return {};
}

Location UserCacheTest::runtime() {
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
    mkdirs(full.substr(0, full.rfind('/')));
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << full;
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
        ::close(fd);
    }
    return full;
}

std::string UserCacheTest::mkdirs(const std::string& path) const {
    EXPECT_TRUE(shell("mkdir -p -m 0755 " + shellQuoted(path))) << path;
    return path;
}

const CleanupItem* UserCacheTest::row(const UserCacheCleanup::Scan& scan, const Location& location,
                                      const std::string& name) {
    const std::string path = location.url + "/" + name;
    for (const auto& item : scan.items) {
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
    return found.value_or(UserCacheCleanup::Plan{});
}

}  // namespace corvane::usercachetest
