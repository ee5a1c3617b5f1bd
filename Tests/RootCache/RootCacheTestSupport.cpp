#include "RootCacheTestSupport.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "PrivilegedMembership/PrivilegedMembership.h"
#include "Support/TempDir.h"

namespace corvane::rootcachetest {

RootAccountLookup fakeAccounts() {
    RootAccountLookup lookup;
    lookup.userID = [](const std::string& name) -> std::optional<std::uint32_t> {
        if (name == "root") return 0;
        if (name == "_iconservices") return kIconServicesUID;
        if (name == "_modelmanagerd") return kModelManagerUID;
        return std::nullopt;
    };
    // This Mac's administrator group, whatever name the membership checks are configured with.
    lookup.groupID = [](const std::string& name) -> std::optional<std::uint32_t> {
        char configured[256];
        const std::size_t length = corvane_administrator_group(configured, sizeof configured);
        if (length < sizeof configured && name == std::string(configured, length)) return kAdminGID;
        return std::nullopt;
    };
    return lookup;
}

std::vector<PrivilegedCacheRoot> testRoots() { return PrivilegedCacheRoot::production(kUserUID, fakeAccounts()); }

MacScratch::MacScratch() {
    if (!scratch.available()) return;
    mac = scratch / "mac";
    ::mkdir(mac.c_str(), 0755);
    folder("/Library/Caches");
    folder("/System/Library/Caches");
    folder("/private/var/db");
}

std::string MacScratch::folder(const std::string& macPath, std::uint32_t uid, mode_t mode, std::uint32_t gid) const {
    std::string path = mac;
    std::size_t start = 1;
    while (start <= macPath.size()) {
        std::size_t end = macPath.find('/', start);
        if (end == std::string::npos) end = macPath.size();
        path += "/" + macPath.substr(start, end - start);
        ::mkdir(path.c_str(), 0755);
        start = end + 1;
    }
    EXPECT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    return path;
}

std::string MacScratch::put(const std::string& macPath, const std::string& contents, std::uint32_t uid,
                            mode_t mode) const {
    const auto slash = macPath.rfind('/');
    const std::string parent = host(macPath.substr(0, slash));
    struct stat st {};
    if (::lstat(parent.c_str(), &st) != 0) folder(macPath.substr(0, slash));
    const std::string path = host(macPath);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
        ::close(fd);
    }
    EXPECT_EQ(::chown(path.c_str(), uid, 0), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

std::unique_ptr<PrivilegedCacheEngine> makeEngine(const MacScratch& mac, std::vector<PrivilegedCacheRoot> roots,
                                                  EngineHooks hooks) {
    PrivilegedCacheEngine::Environment environment;
    environment.macRoot = mac.macRoot();
    environment.checkpoint = std::move(hooks.checkpoint);
    environment.uptime = std::move(hooks.uptime);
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
    ADD_FAILURE() << "no record for " << toString(id);
    return {};
}

PrivilegedCleanupRequest requestFor(const std::vector<PrivilegedCacheRecord>& records,
                                    const std::vector<PrivilegedCacheID>& ids) {
    std::vector<PrivilegedCacheSelection> selections;
    for (const auto id : ids) selections.push_back({id, recordOf(records, id).token.value_or("")});
    return PrivilegedCleanupRequest(std::move(selections), 4);
}

std::string treeListing(const std::string& folder) {
    std::vector<std::string> lines;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto relative = std::filesystem::relative(it->path(), folder).string();
        const auto status = it->symlink_status();
        std::ostringstream line;
        line << relative << " " << static_cast<int>(status.type());
        if (status.type() == std::filesystem::file_type::regular) line << " " << testing::readFile(it->path().string());
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

std::vector<std::string> listNames(const std::string& folder) {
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

std::int64_t allocatedBytes(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

std::int64_t allocatedBytesBelow(const std::string& folder) {
    std::set<std::uint64_t> seen;
    std::int64_t total = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (seen.insert(st.st_ino).second) total += static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    return total;
}

void setACL(const std::string& arguments, const std::string& path) {
    ASSERT_TRUE(testing::shell("setfacl " + arguments + " " + testing::shellQuoted(path))) << arguments << " " << path;
}

std::uint64_t inodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

FlagOverlay::~FlagOverlay() {
    if (installed_) FileFlags::setOverlay(nullptr);
}

void FlagOverlay::set(std::uint64_t inode, std::uint32_t flags) {
    (*flags_)[inode] = flags;
    if (installed_) return;
    installed_ = true;
    auto table = flags_;
    FileFlags::setOverlay([table](std::uint64_t, std::uint64_t inode, const std::string&) -> std::uint32_t {
        const auto found = table->find(inode);
        return found == table->end() ? 0 : found->second;
    });
}

void touchChangeTime(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    ::usleep(10000);  // a change time the file system can tell apart
    ASSERT_EQ(::chmod(path.c_str(), st.st_mode & 07777), 0);
}

}  // namespace corvane::rootcachetest
