#pragma once
// The local status of one path as the personal-file engines read it: statx without following a
// final link, birth time only where the file system reports one, and the Mac flags Linux has
// no source for (dataless, hidden) from FileFlags' overlay. On a plain host nothing is
// dataless and only dot names are hidden.
// Thread-safe; every call reads the disk once (statx) and keeps nothing.

#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "Corvane/Platform/UniformType.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/DuplicateGroup.h"

namespace corvane::LocalFileStatus {

struct Status {
    bool isDirectory = false;
    bool isRegularFile = false;
    bool isSymbolicLink = false;
    bool isDataless = false;     // SF_DATALESS: a cloud placeholder whose content is not on the disk
    bool hasHiddenFlag = false;  // UF_HIDDEN
    std::uint64_t device = 0;  // st_dev: with `inode`, the identity of the file behind its names
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t allocatedSize = 0;
    std::optional<Date> modifiedAt;
    std::optional<Date> createdAt;  // absent when the file system keeps no birth time
    std::optional<Date> accessedAt;

    bool operator==(const Status&) const = default;
};

// What read() asks statx for (links not followed, no automount); a walk that reads the status
// itself asks for the same and builds it with fromStatx.
inline constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;
inline constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
// The status read() gives from the statx record of `path`; nullopt when it holds no type.
std::optional<Status> fromStatx(const struct statx& record, const std::string& path);

// The status of `path` (links not followed); nullopt when it cannot be read.
std::optional<Status> read(const std::string& path);
// The same for `name` inside the open folder `directoryFD`; `path` is the entry's full path,
// used for the flag overlay only.
std::optional<Status> readAt(int directoryFD, const char* name, const std::string& path);

// The record of a regular file whose content is on the disk: path as given, status size and
// dates. Nothing for a link, a folder, a special or dataless file, or an unreadable path.
std::optional<LargeFileItem> largeFileItem(const std::string& path);
// largeFileItem's record built from a status already read; nothing unless it qualifies.
std::optional<LargeFileItem> largeFileItem(const std::string& path, const Status& status);

// Whether a path is an iCloud item (injected; the iCloud engine provides the real answer).
using CloudItemPredicate = std::function<bool(const std::string& path)>;

// The resource values the content searches read of a file or folder.
struct ResourceValues {
    UniformType contentType = UniformType::data();
    bool isDirectory = false;
    bool isPackage = false;  // a folder with one of the managed package extensions
    bool isHidden = false;   // a dot name or the UF_HIDDEN flag
    bool isCloudItem = false;
};
// nullopt when the path's status cannot be read. An empty predicate means "no iCloud items".
std::optional<ResourceValues> resourceValues(const std::string& path, const CloudItemPredicate& isCloudItem);
// The same from a status already read of `path`.
ResourceValues resourceValues(const std::string& path, const Status& status, const CloudItemPredicate& isCloudItem);

}  // namespace corvane::LocalFileStatus
