/*
 * Puts the header's rules into code. Folders and files are opened through descriptors and checked
 * there: they must be owned by root, with neither the group nor the other write bit. Records and
 * programs are written to a uniquely named temporary in the target folder, synced, and renamed
 * over the final name. A program is hashed in the same pass that copies it and hashed again before
 * it is opened for use. Child processes are started directly with posix_spawn, and are either
 * waited for or left running in a new session.
 */
#include "CorvaneServiceManager/ServiceFiles.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Shared/Error.h"
#include "CorvanePrivilegedCore/PrivilegedClientSeal.h"
#include "Corvane/Shared/SHA256.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"

// Spawned programs inherit this process's environment unchanged through `environ`.
extern char** environ;

namespace corvane::serviceFiles {

namespace {

// Chunk size for hashing and copying; each call of hashDescriptor holds one stack buffer of this
// size.
constexpr std::size_t kCopyBufferBytes = 65536;

// Only the owner and the group and other write bits are tested; the owner's own bits and the
// setuid bits are not. Example: mode 0775 fails because of S_IWGRP, while 0755 passes.
bool rootOnly(const struct stat& info) { return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// This fstat throws on failure instead of returning an error code, so callers can test its result
// inline.
struct stat statOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) fsx::throwErrno("fstat");
    return info;
}

// Feeds the whole file to `hash`, from its start, through pread (the descriptor's position is
// left alone).
void hashDescriptor(int fd, SHA256& hash, int copyTo = -1) {
    std::array<char, kCopyBufferBytes> buffer{};
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        // An interrupted read is retried at the same offset.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fsx::throwErrno("pread");
        // Reading stops only when pread returns 0, so a file that grows meanwhile is hashed up to
        // its end at that moment, not up to an earlier size.
        if (n == 0) return;
        hash.update(buffer.data(), static_cast<std::size_t>(n));
        // With `copyTo`, each chunk is written before the next is read, so the copy and the hash
        // see the same bytes. A failed or short write becomes EIO, because writeAll only answers
        // yes or no.
        if (copyTo >= 0 && !fsx::writeAll(copyTo, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            throw fsx::SystemError(EIO, "write");
        }
        offset += n;
    }
}

fsx::FD openRegularFile(const std::string& path) {
    // O_NONBLOCK: a FIFO planted in place of the file cannot hold us up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) fsx::throwErrno("open");
    fsx::FD file(fd);
    // A folder, device or FIFO is refused with EINVAL on the opened descriptor itself, before
    // anything is read from it.
    if (!S_ISREG(statOf(file.get()).st_mode)) throw fsx::SystemError(EINVAL, "open");
    return file;
}

// Example: "tool" becomes ".tool.<uuid>.tmp". The leading dot and the .tmp suffix keep it out of
// trustedJobs' listing, and the UUID keeps two concurrent writers apart before the exclusive
// create.
std::string temporaryName(const std::string& name) { return "." + name + "." + newUUIDString() + ".tmp"; }

// argv[0] is the path itself. The returned pointers point into `storage`, so `storage` must stay
// alive and unchanged until the spawn call returns, which is why each caller owns it.
std::vector<char*> argumentVector(const std::string& path, const std::vector<std::string>& arguments,
                                  std::vector<std::string>& storage) {
    storage.clear();
    storage.push_back(path);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

fsx::FD openRootFolder(const std::string& path, bool create) {
    return PrivilegedHostPaths::openTrustedFolder(path, {0, create, false});
}

fsx::FD openRootFolderAt(int dirfd, const std::string& name, bool create) {
    // A folder made by this call is handed to root with mode 0755 whatever the umask. One that
    // already exists (mkdirat failing, for instance with EEXIST) falls through to the check below
    // and is not changed.
    if (create && ::mkdirat(dirfd, name.c_str(), 0755) == 0) {
        fsx::FD made = fsx::openDirectoryAt(dirfd, name, fsx::Access::read);
        if (::fchown(made.get(), 0, 0) != 0 || ::fchmod(made.get(), 0755) != 0) fsx::throwErrno("fchown");
        return made;
    }
    fsx::FD folder = fsx::openDirectoryAt(dirfd, name, fsx::Access::read);
    // An existing folder must already be root-only; otherwise it is refused with EPERM and never
    // repaired.
    if (!rootOnly(statOf(folder.get()))) throw fsx::SystemError(EPERM, "openat");
    return folder;
}

fsx::FD openRootFileAt(int dirfd, const std::string& name) {
    // O_NOFOLLOW makes a symbolic link as the last component fail to open rather than be followed;
    // O_NONBLOCK keeps a FIFO from blocking the open.
    const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) fsx::throwErrno("openat");
    fsx::FD file(fd);
    const struct stat info = statOf(file.get());
    // A link count above one means the inode has another name somewhere. That file is refused with
    // EPERM, as are non-regular and non-root-only files.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || !rootOnly(info)) throw fsx::SystemError(EPERM, "openat");
    return file;
}

// Reads from the descriptor's current position to end of file. The limit is checked after each
// chunk, so up to one 16384-byte chunk past `maximumBytes` is read before EFBIG; a file of exactly
// `maximumBytes` is accepted.
std::string readSmallFile(int fd, std::size_t maximumBytes) {
    std::string text;
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fsx::throwErrno("read");
        if (n == 0) return text;
        text.append(buffer.data(), static_cast<std::size_t>(n));
        if (text.size() > maximumBytes) throw fsx::SystemError(EFBIG, "read");
    }
}

void writeFileAtomically(int dirfd, const std::string& name, const std::string& contents, mode_t mode) {
    const std::string temporary = temporaryName(name);
    // The exclusive create fails when the temporary name already exists, so an existing file or
    // link there is never written through.
    fsx::FD file = fsx::createExclusive(dirfd, temporary, mode);
    try {
        if (!fsx::writeAll(file.get(), contents)) throw fsx::SystemError(EIO, "write");
        // Owner and mode are set through the descriptor after writing, so the final name only ever
        // refers to a root-owned file with `mode`, whatever the umask was at creation.
        if (::fchown(file.get(), 0, 0) != 0 || ::fchmod(file.get(), mode) != 0) fsx::throwErrno("fchmod");
        fsx::syncDescriptor(file.get());
        // The rename replaces `name` in one step, so readers see either the old contents or the
        // new, synced ones.
        if (::renameat(dirfd, temporary.c_str(), dirfd, name.c_str()) != 0) fsx::throwErrno("renameat");
    } catch (...) {
        ::unlinkat(dirfd, temporary.c_str(), 0);
        // On any failure the temporary is removed and the error rethrown; an existing `name` is
        // left untouched.
        throw;
    }
    ::fsync(dirfd);
}

// Only entries that fstatat reports as folders, without following links, are descended into, so a
// link to a folder is removed as a link. The names are collected before anything is removed, so
// the folder is not listed while it changes.
void removeTreeAt(int dirfd, const std::string& name) {
    struct stat info {};
    if (::fstatat(dirfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        fsx::throwErrno("fstatat");
    }
    if (S_ISDIR(info.st_mode)) {
        const fsx::FD folder = fsx::openDirectoryAt(dirfd, name, fsx::Access::read);
        std::vector<std::string> names;
        fsx::listDirectory(folder.get(), {}, [&](std::string_view entry) { names.emplace_back(entry); });
        for (const auto& entry : names) removeTreeAt(folder.get(), entry);
    }
    // ENOENT is not an error, so an entry that someone else removed between listing and removal
    // does not stop the walk.
    if (::unlinkat(dirfd, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
        fsx::throwErrno("unlinkat");
    }
}

std::string fileDigest(const std::string& path) { return fileSeal(path).digest; }

// Opens the path itself (regular files only, without blocking on a FIFO) and seals that one
// descriptor.
FileSeal fileSeal(const std::string& path) { return fileSeal(openRegularFile(path).get()); }

FileSeal fileSeal(int fd) {
    const struct stat info = statOf(fd);
    if (!S_ISREG(info.st_mode)) throw fsx::SystemError(EINVAL, "open");
    SHA256 hash;
    hashDescriptor(fd, hash);
    std::string edge = PrivilegedClientSeal::edgeDigest(fd, static_cast<std::int64_t>(info.st_size));
    // An empty edge digest from PrivilegedClientSeal::edgeDigest is treated as a read failure
    // (EIO).
    if (edge.empty()) throw fsx::SystemError(EIO, "pread");
    return {SHA256::hex(hash.finish()), static_cast<std::int64_t>(info.st_size), std::move(edge)};
}

std::string installProgram(int sourceFD, int dirfd, const std::string& name) {
    if (!S_ISREG(statOf(sourceFD).st_mode)) throw fsx::SystemError(EINVAL, "open");
    const std::string temporary = temporaryName(name);
    // The copy is created 0700 and made 0755 only after every byte is written and it is
    // root-owned, so no one else can run a partial copy under its temporary name.
    fsx::FD output = fsx::createExclusive(dirfd, temporary, 0700);
    SHA256 hash;
    try {
        // The returned digest covers the bytes actually written, hashed in the same pass as the
        // copy rather than by a second read of the source.
        hashDescriptor(sourceFD, hash, output.get());
        if (::fchown(output.get(), 0, 0) != 0 || ::fchmod(output.get(), 0755) != 0) fsx::throwErrno("fchmod");
        fsx::syncDescriptor(output.get());
        if (::renameat(dirfd, temporary.c_str(), dirfd, name.c_str()) != 0) fsx::throwErrno("renameat");
    } catch (...) {
        ::unlinkat(dirfd, temporary.c_str(), 0);
        throw;
    }
    ::fsync(dirfd);
    return SHA256::hex(hash.finish());
}

fsx::FD openVerifiedProgramAt(int dirfd, const std::string& name, const std::string& digest) {
    // The digest is computed on this descriptor and the same descriptor is returned, so the caller
    // uses the very file that was hashed; a mismatch throws EPERM naming the program.
    fsx::FD file = openRootFileAt(dirfd, name);
    SHA256 hash;
    hashDescriptor(file.get(), hash);
    if (SHA256::hex(hash.finish()) != digest) {
        throw Error::posix(EPERM, "The program no longer matches its registration: " + name);
    }
    return file;
}

int runProgram(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> storage;
    auto argv = argumentVector(path, arguments, storage);
    pid_t pid = 0;
    // posix_spawn runs `path` exactly as given, with no PATH search and no shell. Any spawn
    // failure returns -1 without its reason.
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // waitpid is retried on EINTR and any other failure returns -1. A child ended by a signal also
    // gives -1, so -1 cannot tell "not started" from "killed".
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Descriptor 0 is opened on /dev/null, and 1 and 2 are duplicated from `logFD`. POSIX_SPAWN_SETSID
// gives the child a new session. The child is not waited for here, so reaping it is up to the
// caller.
pid_t startDetached(const std::string& path, const std::vector<std::string>& arguments, int logFD) {
    std::vector<std::string> storage;
    auto argv = argumentVector(path, arguments, storage);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, logFD, 1);
    ::posix_spawn_file_actions_adddup2(&actions, logFD, 2);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // pid is reset to -1 on failure, and the file actions and attributes are destroyed on both
    // paths.
    if (::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return pid;
}

}  // namespace corvane::serviceFiles
