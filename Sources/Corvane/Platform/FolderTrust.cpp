#include "Corvane/Platform/FolderTrust.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <grp.h>
#include <gshadow.h>
#include <mutex>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr std::size_t kAccountBufferBytes = 16384;
// A group with thousands of members needs more room than one entry usually does.
constexpr std::size_t kAccountBufferLimit = std::size_t{16} << 20;
constexpr int kMaximumWayLinks = 40;  // as the kernel's own resolution

std::vector<std::string> namesOf(char** list) {
    std::vector<std::string> names;
    for (char** name = list; name != nullptr && *name != nullptr; ++name) names.emplace_back(*name);
    return names;
}

// Every entry of one name-service database, read under one lock (the enumeration position is
// the process's); nullopt when the enumeration failed. `next` is getpwent_r or the like.
template <typename Entry, typename Record>
std::optional<std::vector<Record>> enumerated(void (*begin)(), void (*end)(), int (*next)(Entry*, char*, size_t, Entry**),
                                              Record (*record)(const Entry&)) {
    static std::mutex enumeration;
    std::lock_guard lock(enumeration);
    std::vector<Record> records;
    std::vector<char> buffer(kAccountBufferBytes);
    bool failed = false;
    begin();
    for (;;) {
        Entry entry{};
        Entry* result = nullptr;
        const int error = next(&entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < kAccountBufferLimit) {
            buffer.resize(buffer.size() * 2);
            continue;  // the same entry again, with room for it
        }
        if (error != 0 || result == nullptr) {
            failed = error != 0 && error != ENOENT;
            break;
        }
        records.push_back(record(entry));
    }
    end();
    if (failed) return std::nullopt;
    return records;
}

AccountDatabase::User userRecord(const passwd& entry) {
    return {entry.pw_uid, entry.pw_gid, entry.pw_name != nullptr ? entry.pw_name : ""};
}

AccountDatabase::Group groupRecord(const group& entry) {
    return {entry.gr_gid, entry.gr_name != nullptr ? entry.gr_name : "", namesOf(entry.gr_mem)};
}

// /etc/gshadow read as a file (the name service offers no enumeration of it everywhere). Absent,
// or not readable by this process: no entry.
std::optional<std::vector<AccountDatabase::ShadowGroup>> systemShadowGroups() {
    std::FILE* file = std::fopen("/etc/gshadow", "re");
    if (file == nullptr) {
        if (errno == ENOENT || errno == EACCES || errno == EPERM) return std::vector<AccountDatabase::ShadowGroup>{};
        return std::nullopt;
    }
    std::vector<AccountDatabase::ShadowGroup> groups;
    std::vector<char> buffer(kAccountBufferBytes);
    bool failed = false;
    for (;;) {
        sgrp entry{};
        sgrp* result = nullptr;
        const long position = std::ftell(file);
        const int error = ::fgetsgent_r(file, &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < kAccountBufferLimit && position >= 0 &&
            std::fseek(file, position, SEEK_SET) == 0) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || result == nullptr) {
            failed = error != 0 && error != ENOENT;
            break;
        }
        groups.push_back({entry.sg_namp != nullptr ? entry.sg_namp : "", namesOf(entry.sg_mem), namesOf(entry.sg_adm)});
    }
    std::fclose(file);
    if (failed) return std::nullopt;
    return groups;
}

std::mutex& accountsMutex() {
    static std::mutex mutex;
    return mutex;
}

AccountDatabase& injectedAccounts() {
    static AccountDatabase accounts;
    return accounts;
}

}  // namespace

AccountDatabase AccountDatabase::current() {
    AccountDatabase accounts;
    {
        std::lock_guard lock(accountsMutex());
        accounts = injectedAccounts();
    }
    const AccountDatabase system = AccountDatabase::system();
    if (!accounts.users) accounts.users = system.users;
    if (!accounts.groups) accounts.groups = system.groups;
    if (!accounts.shadowGroups) accounts.shadowGroups = system.shadowGroups;
    return accounts;
}

std::optional<std::uint32_t> AccountDatabase::uidOf(const std::string& name) const {
    if (!users || name.empty()) return std::nullopt;
    const std::optional<std::vector<User>> entries = users();
    if (!entries) return std::nullopt;
    for (const User& user : *entries) {
        if (user.name == name) return user.uid;
    }
    return std::nullopt;
}

namespace {

// An access list beyond the mode bits: its named entries may write where the group bits (the
// list's mask) allow. Unknown counts as present.
bool hasWideningAccessList(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0) return true;
    return errno != ENODATA && errno != ENOTSUP;
}

bool ownedByUserOrRoot(const fsx::Stat& st, std::uint32_t uid) { return st.uid == uid || st.uid == 0; }

bool isStickyFolder(const fsx::Stat& st) { return st.isDirectory() && (st.mode & S_ISVTX) != 0; }

std::vector<std::string_view> pathParts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('/', start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::deque<std::string> wayComponents(std::string_view path) {
    std::deque<std::string> components;
    for (const std::string_view part : pathParts(path)) {
        if (!part.empty() && part != ".") components.emplace_back(part);
    }
    return components;
}

// A folder on the way, open for looking names up in it.
struct WayFolder {
    fsx::FD fd;
    fsx::Stat st;
    bool trusted = false;  // judge: nobody else adds, renames or removes entries
};

std::optional<WayFolder> wayFolder(fsx::FD fd, std::uint32_t uid) {
    WayFolder folder;
    try {
        folder.st = fsx::statDescriptor(fd.get());
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!folder.st.isDirectory()) return std::nullopt;
    folder.trusted = FolderTrust::judge(fd.get(), folder.st, uid) == FolderTrust::Verdict::trusted;
    folder.fd = std::move(fd);
    return folder;
}

}  // namespace

// ---- AccountDatabase ----

AccountDatabase AccountDatabase::system() {
    AccountDatabase accounts;
    accounts.users = [] {
        return enumerated<passwd, User>(&::setpwent, &::endpwent, &::getpwent_r, &userRecord);
    };
    accounts.groups = [] {
        return enumerated<group, Group>(&::setgrent, &::endgrent, &::getgrent_r, &groupRecord);
    };
    accounts.shadowGroups = &systemShadowGroups;
    return accounts;
}

// ---- FolderTrust ----

void FolderTrust::setAccounts(AccountDatabase accounts) {
    std::lock_guard lock(accountsMutex());
    injectedAccounts() = std::move(accounts);
}

// The group `gid` is `owner`'s private group: its primary group, named after the user, and nobody
// else's as primary group, by membership, or through the shadow group file. Nobody else can
// write through it. Root's group 0 is judged the same way: where another user has it as primary
// group (some systems give it to `sync`, `halt` and the like; container platforms to arbitrary
// users), root's group-writable folders are changeable by others. A second group entry with the
// same number counts as the same group (login takes every entry that lists the user).
bool FolderTrust::isPrivateGroupOf(std::uint32_t gid, std::uint32_t owner) {
    const AccountDatabase accounts = AccountDatabase::current();
    const std::optional<std::vector<AccountDatabase::User>> users = accounts.users();
    if (!users) return false;
    const auto ownerEntry = std::find_if(users->begin(), users->end(),
                                         [owner](const AccountDatabase::User& user) { return user.uid == owner; });
    if (ownerEntry == users->end() || ownerEntry->name.empty() || ownerEntry->gid != gid) return false;
    const std::string ownerName = ownerEntry->name;
    for (const AccountDatabase::User& user : *users) {
        if (user.gid == gid && user.uid != owner) return false;
    }
    const std::optional<std::vector<AccountDatabase::Group>> groups = accounts.groups();
    if (!groups) return false;
    std::vector<std::string> groupNames;
    for (const AccountDatabase::Group& entry : *groups) {
        if (entry.gid != gid) continue;
        // The name the number goes by is the first entry's.
        if (groupNames.empty() && entry.name != ownerName) return false;
        groupNames.push_back(entry.name);
        for (const std::string& member : entry.members) {
            if (member != ownerName) return false;
        }
    }
    if (groupNames.empty()) return false;
    const std::optional<std::vector<AccountDatabase::ShadowGroup>> shadow = accounts.shadowGroups();
    if (!shadow) return false;
    for (const AccountDatabase::ShadowGroup& entry : *shadow) {
        if (std::find(groupNames.begin(), groupNames.end(), entry.name) == groupNames.end()) continue;
        for (const auto* list : {&entry.members, &entry.administrators}) {
            for (const std::string& member : *list) {
                if (member != ownerName) return false;
            }
        }
    }
    return true;
}

FolderTrust::Verdict FolderTrust::judge(int fd, std::uint32_t uid) {
    try {
        return judge(fd, fsx::statDescriptor(fd), uid);
    } catch (const Error&) {
        return Verdict::changeableByOthers;  // nothing known, nothing trusted
    }
}

FolderTrust::Verdict FolderTrust::judge(int fd, const fsx::Stat& st, std::uint32_t uid) {
    // The databases and the access list are asked only where the group may write.
    const bool groupWrites = (st.mode & S_IWGRP) != 0;
    return judge(st, uid, groupWrites && isPrivateGroupOf(st.gid, st.uid) && !hasWideningAccessList(fd));
}

FolderTrust::Verdict FolderTrust::judge(const fsx::Stat& st, std::uint32_t uid, bool groupWriteIsOwnersAlone) {
    if (!ownedByUserOrRoot(st, uid)) return Verdict::ownedByAnother;
    if ((st.mode & S_IWOTH) != 0) return Verdict::changeableByOthers;
    if ((st.mode & S_IWGRP) != 0 && !groupWriteIsOwnersAlone) return Verdict::changeableByOthers;
    return Verdict::trusted;
}

bool FolderTrust::keepsEntry(const fsx::Stat& folder, bool folderTrusted, const fsx::Stat& entry, std::uint32_t uid) {
    // A link leads where its maker chose.
    if (entry.isSymbolicLink() && !ownedByUserOrRoot(entry, uid)) return false;
    if (folderTrusted) return true;
    return isStickyFolder(folder) && ownedByUserOrRoot(folder, uid) && ownedByUserOrRoot(entry, uid);
}

std::optional<fsx::FD> FolderTrust::way(const std::string& path, std::uint32_t uid, Target target) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    // The folders walked, "/" first: ".." goes back one, an absolute link back to "/".
    std::vector<WayFolder> way;
    {
        auto top = wayFolder(fsx::FD(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), uid);
        if (!top) return std::nullopt;
        way.push_back(std::move(*top));
    }
    std::deque<std::string> remaining = wayComponents(path);
    int links = 0;
    // The end of the way: the folder, file or socket named.
    const auto judgeEnd = [&](fsx::FD fd, const fsx::Stat& st) -> std::optional<fsx::FD> {
        const bool trusted = judge(fd.get(), st, uid) == Verdict::trusted;
        bool passes = false;
        switch (target) {
        case Target::folder:
            passes = st.isDirectory() && trusted;
            break;
        case Target::temporaryFolder:
            passes = st.isDirectory() && (trusted || (isStickyFolder(st) && ownedByUserOrRoot(st, uid)));
            break;
        case Target::file:
            passes = st.isRegular() && trusted;
            break;
        case Target::socket:
            // Anyone may connect to a bus; who made the socket and who listens is what counts.
            passes = st.type() == S_IFSOCK && ownedByUserOrRoot(st, uid);
            break;
        }
        if (!passes) return std::nullopt;
        return fd;
    };
    const auto again = [](const WayFolder& folder) { return fsx::FD(::fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 0)); };
    if (remaining.empty()) return judgeEnd(again(way.back()), way.back().st);
    while (!remaining.empty()) {
        const std::string name = std::move(remaining.front());
        remaining.pop_front();
        if (name == "..") {
            if (way.size() > 1) way.pop_back();
            if (remaining.empty()) return judgeEnd(again(way.back()), way.back().st);
            continue;
        }
        const WayFolder& folder = way.back();
        fsx::FD entry(::openat(folder.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry) {
            // Nothing there yet: only the user or root could put something there, where nobody
            // else can add names. A socket must be there already.
            if (errno == ENOENT && folder.trusted && target != Target::socket) return fsx::FD{};
            return std::nullopt;
        }
        fsx::Stat st;
        try {
            st = fsx::statDescriptor(entry.get());
        } catch (const Error&) {
            return std::nullopt;
        }
        if (!keepsEntry(folder.st, folder.trusted, st, uid)) return std::nullopt;
        if (st.isSymbolicLink()) {
            if (++links > kMaximumWayLinks) return std::nullopt;
            char text[PATH_MAX];
            const ssize_t length = ::readlinkat(entry.get(), "", text, sizeof text);
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return std::nullopt;
            const std::string_view linkText(text, static_cast<std::size_t>(length));
            std::deque<std::string> next = wayComponents(linkText);
            next.insert(next.end(), remaining.begin(), remaining.end());
            remaining = std::move(next);
            if (linkText.front() == '/') way.resize(1);
            if (remaining.empty()) return judgeEnd(again(way.back()), way.back().st);
            continue;
        }
        if (remaining.empty()) return judgeEnd(std::move(entry), st);
        auto next = wayFolder(std::move(entry), uid);
        if (!next) return std::nullopt;
        way.push_back(std::move(*next));
    }
    return std::nullopt;
}

}  // namespace corvane
