#pragma once
// What the cloud scan session asks of the file system: the metadata of one path and a cursor
// over the names of one directory. The session depends only on these two interfaces, so tests
// drive it with a fake source and clock.
//
// `SystemCloudMetadataSource` is the real source on Linux: the entry's status read without
// following links (logical bytes = st_size, local bytes = st_blocks × 512), hidden = a name that
// begins with ".", never an alias, a package by extension (CloudPackageExtensions), and the iCloud
// state and dataless flag from a CloudUbiquityProvider. Directories are opened without following
// links and checked against the status read before; a child of an open directory is examined and
// opened relative to that directory's descriptor, so neither a link on the way nor a swapped
// parent can redirect the walk. The iCloud state is read for directories and for files whose
// sync state the caller uses (`Detail::full`), never for the bulk of a tree.
//
// Errors are std::system_error in the generic (POSIX) category. One thread: a source and its
// cursors are used by one scan; a cursor must not outlive its source.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "CorvaneCloudCore/CloudScanWire.h"

namespace corvane {

class CloudUbiquityProvider;

enum class CloudFilesystemKind { file, directory, symbolicLink, other, unknown };

struct CloudEntryMetadata {
    CloudFilesystemKind kind = CloudFilesystemKind::unknown;
    std::optional<bool> isHidden;
    std::optional<bool> isAlias;    // a Finder alias file
    std::optional<bool> isPackage;  // a directory shown as one document
    bool isDataless = false;        // the contents are not on the local disk
    std::optional<std::int64_t> logicalBytes;
    std::optional<std::int64_t> localAllocatedBytes;
    std::optional<CloudScanSyncMetadata> sync;  // regular files only

    bool operator==(const CloudEntryMetadata&) const = default;
};

class CloudDirectoryCursor {
public:
    virtual ~CloudDirectoryCursor();
    // The next name in the directory's own order ("." and ".." never), nullopt at the end. The
    // text stays valid until the next call or the cursor's end (no copy per name).
    // Throws std::system_error: the read failed, or EILSEQ for a name that is not UTF-8.
    virtual std::optional<std::string_view> nextName() = 0;
};

class CloudMetadataSource {
public:
    // What the caller uses of a regular file: everything, or only its kind and sizes (then
    // `sync` is absent and `isDataless` false). Directories and other kinds are always read whole.
    enum class Detail { full, sizes };

    virtual ~CloudMetadataSource();
    // Throws std::system_error when the entry cannot be examined.
    virtual CloudEntryMetadata inspect(const std::string& path, Detail detail) = 0;
    // Throws std::system_error: ELOOP for a link on the way, EACCES for a non-directory, a
    // dataless directory or one replaced while it was opened, else the failing call's error.
    virtual std::unique_ptr<CloudDirectoryCursor> openDirectory(const std::string& path) = 0;
};

class SystemCloudMetadataSource final : public CloudMetadataSource {
public:
    // Null: the extended-attribute stand-in.
    explicit SystemCloudMetadataSource(std::shared_ptr<const CloudUbiquityProvider> ubiquity = nullptr);
    ~SystemCloudMetadataSource() override;
    SystemCloudMetadataSource(const SystemCloudMetadataSource&) = delete;
    SystemCloudMetadataSource& operator=(const SystemCloudMetadataSource&) = delete;

    CloudEntryMetadata inspect(const std::string& path, Detail detail) override;
    std::unique_ptr<CloudDirectoryCursor> openDirectory(const std::string& path) override;

    // True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
    static bool isValidUTF8(std::string_view bytes) noexcept;

private:
    class Cursor;
    friend class Cursor;
    struct OpenFolder {
        const Cursor* cursor;
        std::string path;
        int fd;
    };
    // The open directory whose child `path` is (the innermost open one only), and the child's
    // name: the tail of `path` (NUL-terminated with it).
    const OpenFolder* parentOf(const std::string& path, const char*& name) const;

    std::shared_ptr<const CloudUbiquityProvider> ubiquity_;
    std::vector<OpenFolder> openFolders_;  // live cursors, outermost first
    // The folder inspected last through its open parent, and its status then.
    std::string inspectedFolder_;
    struct stat inspectedFolderStatus_ {};
};

}  // namespace corvane
