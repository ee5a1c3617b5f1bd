// The system metadata source of the cloud scan on Linux.
//
// Data flow: the session inspects a path, then opens it as a directory when it is one. The
// source remembers the directories that are open (one per level of the walk, innermost last);
// when a path is a direct child of the innermost one, the child is examined with fstatat and
// opened with openat relative to that directory's descriptor. Only the root (or a path the walk
// did not reach through an open directory) is taken by its full text, and then only when its
// real path is the path itself: a link anywhere on the way refuses it.

#include "CorvaneCloudCore/CloudScanMetadata.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "CorvaneCloudCore/CloudPackageExtensions.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"

namespace corvane {

namespace {

// An errno of 0 becomes EIO, so a thrown error never carries a zero code.
[[noreturn]] void throwCloudPOSIX(int error, const char* what) {
    throw std::system_error(error == 0 ? EIO : error, std::generic_category(), what);
}

// FIFOs, sockets, devices and anything else not listed fall to other.
CloudFilesystemKind cloudKindOfMode(mode_t mode) noexcept {
    if (S_ISREG(mode)) return CloudFilesystemKind::file;
    if (S_ISDIR(mode)) return CloudFilesystemKind::directory;
    if (S_ISLNK(mode)) return CloudFilesystemKind::symbolicLink;
    return CloudFilesystemKind::other;
}

// Without a slash the whole text is the leaf.
std::string_view cloudLeafName(std::string_view path) noexcept {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::int64_t> allocatedBytesOf(const struct stat& st) noexcept {
    const auto blocks = static_cast<std::int64_t>(st.st_blocks);
    // st_blocks is taken in 512-byte units. A negative count, or one whose product would pass the
    // int64 maximum, gives nullopt instead of overflowing.
    if (blocks < 0 || blocks > std::numeric_limits<std::int64_t>::max() / 512) return std::nullopt;
    return blocks * 512;
}

}  // namespace

CloudDirectoryCursor::~CloudDirectoryCursor() = default;
CloudMetadataSource::~CloudMetadataSource() = default;

// A directory stream that the cursor owns, registered with its source while it lives.
class SystemCloudMetadataSource::Cursor final : public CloudDirectoryCursor {
public:
    Cursor(SystemCloudMetadataSource& source, std::string path, DIR* stream)
        : source_(source), stream_(stream) {
        // Folders are appended as they open, so the innermost open folder is always last. The
        // descriptor belongs to the stream and is not closed separately.
        source_.openFolders_.push_back(OpenFolder{this, std::move(path), ::dirfd(stream)});
    }
    ~Cursor() override {
        auto& folders = source_.openFolders_;
        // The search starts from the back because the cursor being destroyed is usually the
        // innermost one.
        const auto mine = std::find_if(folders.rbegin(), folders.rend(),
                                       [this](const OpenFolder& folder) { return folder.cursor == this; });
        // std::next(mine).base() turns the reverse iterator into a forward iterator to the same
        // element.
        if (mine != folders.rend()) folders.erase(std::next(mine).base());
        ::closedir(stream_);
    }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    std::optional<std::string_view> nextName() override {
        for (;;) {
            // errno is cleared first, because readdir returns null both at the end and on error;
            // only errno tells them apart.
            errno = 0;
            const dirent* entry = ::readdir(stream_);
            if (entry == nullptr) {
                if (errno != 0) throwCloudPOSIX(errno, "readdir");
                return std::nullopt;
            }
            const std::string_view name(entry->d_name);
            // A name that is not valid UTF-8 throws, which callers treat as a failed read of the
            // whole listing.
            if (!isValidUTF8(name)) throwCloudPOSIX(EILSEQ, "directory entry name");
            if (name == "." || name == "..") continue;
            // The view points into readdir's buffer and is valid only until the next readdir or
            // closedir on this stream.
            return name;
        }
    }

private:
    SystemCloudMetadataSource& source_;
    DIR* stream_;
};

SystemCloudMetadataSource::SystemCloudMetadataSource(std::shared_ptr<const CloudUbiquityProvider> ubiquity)
    : ubiquity_(ubiquity ? std::move(ubiquity) : std::make_shared<ExtendedAttributeCloudUbiquity>()) {}

SystemCloudMetadataSource::~SystemCloudMetadataSource() = default;

// Only the innermost open folder is tried. With it at "/r/a", "/r/a/b" yields name "b", while
// "/r/ab" and "/r/a/b/c" yield nullptr. For "/", the prefix is 0, so "/x" yields "x".
const SystemCloudMetadataSource::OpenFolder* SystemCloudMetadataSource::parentOf(const std::string& path,
                                                                                 const char*& name) const {
    if (openFolders_.empty()) return nullptr;
    const OpenFolder& folder = openFolders_.back();
    const std::size_t prefix = folder.path == "/" ? 0 : folder.path.size();
    // `size <= prefix + 1` rejects the folder's own path and a trailing-slash form before any
    // indexing past the prefix.
    if (path.size() <= prefix + 1 || path.compare(0, prefix, folder.path, 0, prefix) != 0 || path[prefix] != '/') {
        return nullptr;
    }
    const std::string_view rest = std::string_view(path).substr(prefix + 1);
    if (rest.find('/') != std::string_view::npos || rest == "." || rest == "..") return nullptr;
    // name points into the caller's string and is valid only while that string lives.
    name = path.c_str() + prefix + 1;
    return &folder;
}

CloudEntryMetadata SystemCloudMetadataSource::inspect(const std::string& path, Detail detail) {
    const char* name = nullptr;
    const OpenFolder* parent = parentOf(path, name);
    struct stat st {};
    // Neither route follows a link in the final component; a link is reported as symbolicLink.
    const int status = parent != nullptr ? ::fstatat(parent->fd, name, &st, AT_SYMLINK_NOFOLLOW)
                                         : ::lstat(path.c_str(), &st);
    // The cache is cleared before the status check, so a failed inspect never leaves an earlier
    // folder's record behind.
    inspectedFolder_.clear();
    if (status != 0) throwCloudPOSIX(errno, "lstat");
    if (parent != nullptr && S_ISDIR(st.st_mode)) {
        // The walk opens a folder right after inspecting it: that open checks against this read.
        inspectedFolder_ = path;
        inspectedFolderStatus_ = st;
    }

    CloudEntryMetadata metadata;
    metadata.kind = cloudKindOfMode(st.st_mode);
    metadata.isHidden = cloudLeafName(path).starts_with('.');
    // Links and hidden entries return with only kind and isHidden set.
    if (metadata.kind == CloudFilesystemKind::symbolicLink || *metadata.isHidden) return metadata;

    // Ubiquity state is read for every directory, but for files only at full detail.
    const bool readsState = metadata.kind == CloudFilesystemKind::directory ||
                            (metadata.kind == CloudFilesystemKind::file && detail == Detail::full);
    std::optional<CloudUbiquityState> state;
    if (readsState) state = parent != nullptr ? ubiquity_->stateAt(parent->fd, name, path) : ubiquity_->stateAt(path);
    // No state, or an unknown dataless value, is treated as not dataless.
    metadata.isDataless = state && state->dataless.value_or(false);
    // A folder whose contents are only in iCloud is answered without more questions.
    if (metadata.kind == CloudFilesystemKind::directory && metadata.isDataless) return metadata;

    // Everything past this point is unset for links, hidden entries and dataless folders.
    metadata.isAlias = false;
    metadata.isPackage =
        metadata.kind == CloudFilesystemKind::directory && CloudPackageExtensions::isPackageName(cloudLeafName(path));
    metadata.logicalBytes = static_cast<std::int64_t>(st.st_size);
    metadata.localAllocatedBytes = allocatedBytesOf(st);
    // Sync details are filled only for files at full detail; isUbiquitous means the provider
    // returned a state.
    if (metadata.kind == CloudFilesystemKind::file && detail == Detail::full) {
        CloudScanSyncMetadata sync;
        sync.isRegularFile = true;
        sync.isUbiquitous = state.has_value();
        if (state) {
            sync.downloadStatus = state->downloadStatus();
            sync.isUploaded = state->uploaded;
            sync.isUploading = state->uploading;
            sync.isDownloading = state->downloading;
            sync.hasUnresolvedConflicts = state->conflicts;
        }
        metadata.sync = sync;
    }
    return metadata;
}

std::unique_ptr<CloudDirectoryCursor> SystemCloudMetadataSource::openDirectory(const std::string& path) {
    const char* name = nullptr;
    const OpenFolder* parent = parentOf(path, name);
    struct stat before {};
    int fd = -1;
    if (parent != nullptr) {
        // The parent was opened and checked: one component opened without following a link
        // cannot leave it.
        if (path == inspectedFolder_) {
            // This reuses the stat that inspect took just before, saving a second call. The cache
            // is cleared right after, so each record is used at most once.
            before = inspectedFolderStatus_;
        } else if (::fstatat(parent->fd, name, &before, AT_SYMLINK_NOFOLLOW) != 0) {
            throwCloudPOSIX(errno, "lstat");
        }
        inspectedFolder_.clear();
        if (S_ISLNK(before.st_mode)) throwCloudPOSIX(ELOOP, "open directory");
        if (!S_ISDIR(before.st_mode)) throwCloudPOSIX(EACCES, "open directory");
        // O_NOFOLLOW and O_DIRECTORY also fail if the name turned into a link or non-directory
        // after the stat.
        fd = ::openat(parent->fd, name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    } else {
        // realpath resolves every link on the way; any difference from the given text, such as a
        // linked parent, refuses the path with ELOOP.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) throwCloudPOSIX(errno, "realpath");
        const bool same = path == resolved;
        std::free(resolved);
        if (!same) throwCloudPOSIX(ELOOP, "open directory");
        if (::lstat(path.c_str(), &before) != 0) throwCloudPOSIX(errno, "lstat");
        if (!S_ISDIR(before.st_mode)) throwCloudPOSIX(EACCES, "open directory");
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) throwCloudPOSIX(errno, "open");

    struct stat opened {};
    // Comparing device and inode with the earlier stat rejects a different folder swapped in
    // between the check and the open.
    if (::fstat(fd, &opened) != 0 || !S_ISDIR(opened.st_mode) || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino) {
        ::close(fd);
        throwCloudPOSIX(EACCES, "open directory");
    }
    try {
        // The descriptor is not yet owned by a stream, so any throw from here, including the
        // dataless refusal, must close it before rethrowing.
        const auto state = ubiquity_->stateOfDescriptor(fd, path);
        if (state && state->dataless.value_or(false)) throwCloudPOSIX(EACCES, "dataless directory");
    } catch (...) {
        ::close(fd);
        throw;
    }
    // On success fdopendir takes over the descriptor. On failure it is still owned here, and errno
    // is saved because close may overwrite it.
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        throwCloudPOSIX(error, "fdopendir");
    }
    return std::make_unique<Cursor>(*this, path, stream);
}

// Accepts only shortest-form UTF-8 up to U+10FFFF without surrogates. The lead byte fixes the
// length and the allowed range of the second byte. For example, "é" is C3 A9: length 2, and A9
// lies in 80–BF.
bool SystemCloudMetadataSource::isValidUTF8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c == 0xE0) {
            length = 3, low = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            length = 3;
        } else if (c == 0xED) {
            length = 3, high = 0x9F;  // no UTF-16 surrogates
        } else if (c == 0xF0) {
            length = 4, low = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            length = 4;
        } else if (c == 0xF4) {
            length = 4, high = 0x8F;  // nothing past U+10FFFF
        } else {
            // Continuation bytes used as leads, C0, C1 and F5–FF are rejected.
            return false;
        }
        // The length is checked before any trailing byte is read, so a sequence cut off at the end
        // fails without reading past the view.
        if (i + length > n) return false;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        // E0 needs A0 or above and F0 needs 90 or above, which rejects longer encodings of smaller
        // code points.
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace corvane
