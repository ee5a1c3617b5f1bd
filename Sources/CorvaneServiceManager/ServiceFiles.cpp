#include "CorvaneServiceManager/ServiceFiles.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/SHA256.h"
#include "Corvane/Shared/UUID.h"

extern char** environ;

namespace corvane::serviceFiles {

namespace {

// Closes a descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int value = fd;
        fd = -1;
        return value;
    }
};

void writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Error::posix(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
}

std::string temporaryBeside(const std::string& path) {
    const std::string folder = parentFolder(path);
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "/." + name + "." + newUUIDString() + ".tmp";
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool rootOnly(const struct stat& info) { return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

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

std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string readSmallFile(const std::string& path, std::size_t maximumBytes) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) throw Error::posix(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) throw Error::posix(errno);
    if (!S_ISREG(info.st_mode)) throw Error::posix(EINVAL);
    if (static_cast<std::uint64_t>(info.st_size) > maximumBytes) throw Error::posix(EFBIG);
    std::string text;
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error::posix(errno);
        if (n == 0) return text;
        text.append(buffer.data(), static_cast<std::size_t>(n));
        if (text.size() > maximumBytes) throw Error::posix(EFBIG);
    }
}

void writeFileAtomically(const std::string& path, const std::string& contents, mode_t mode) {
    const std::string temporary = temporaryBeside(path);
    Descriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
    if (file.fd < 0) throw Error::posix(errno);
    try {
        writeAll(file.fd, contents.data(), contents.size());
        if (::fchmod(file.fd, mode) != 0 || ::fsync(file.fd) != 0) throw Error::posix(errno);
        if (::rename(temporary.c_str(), path.c_str()) != 0) throw Error::posix(errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(parentFolder(path));
}

bool isRootOnlyFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && rootOnly(info);
}

bool isRootOnlyFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && rootOnly(info);
}

void makeRootFolder(const std::string& path) {
    if (path.empty() || path.front() != '/') throw Error::posix(EINVAL);
    std::size_t position = 1;
    for (;;) {
        const auto slash = path.find('/', position);
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0755) == 0) {
            if (::chown(prefix.c_str(), 0, 0) != 0) throw Error::posix(errno);
        } else if (!prefix.empty() && errno != EEXIST) {
            throw Error::posix(errno);
        }
        if (slash == std::string::npos) break;
        position = slash + 1;
    }
    if (!isRootOnlyFolder(path)) throw Error::posix(EPERM, "Not a folder only root may change: " + path);
}

std::string installProgram(const std::string& source, const std::string& destination) {
    Descriptor input{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (input.fd < 0) throw Error::posix(errno);
    struct stat info {};
    if (::fstat(input.fd, &info) != 0) throw Error::posix(errno);
    if (!S_ISREG(info.st_mode)) throw Error::posix(EINVAL);

    const std::string temporary = temporaryBeside(destination);
    Descriptor output{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700)};
    if (output.fd < 0) throw Error::posix(errno);
    SHA256 hash;
    try {
        std::array<char, 65536> buffer{};
        for (;;) {
            const ssize_t n = ::read(input.fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Error::posix(errno);
            if (n == 0) break;
            hash.update(buffer.data(), static_cast<std::size_t>(n));
            writeAll(output.fd, buffer.data(), static_cast<std::size_t>(n));
        }
        if (::fchown(output.fd, 0, 0) != 0 || ::fchmod(output.fd, 0755) != 0 || ::fsync(output.fd) != 0) {
            throw Error::posix(errno);
        }
        if (::rename(temporary.c_str(), destination.c_str()) != 0) throw Error::posix(errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(parentFolder(destination));
    return SHA256::hex(hash.finish());
}

int openVerifiedProgram(const std::string& path, const std::string& digest) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) throw Error::posix(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) throw Error::posix(errno);
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || !rootOnly(info)) {
        throw Error::posix(EPERM, "The program is not a file only root may change: " + path);
    }
    SHA256 hash;
    std::array<char, 65536> buffer{};
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(file.fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error::posix(errno);
        if (n == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    if (SHA256::hex(hash.finish()) != digest) {
        throw Error::posix(EPERM, "The program no longer matches its registration: " + path);
    }
    return file.release();
}

int runProgram(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> storage;
    auto argv = argumentVector(path, arguments, storage);
    pid_t pid = 0;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t startDetached(const std::string& path, const std::vector<std::string>& arguments, const std::string& logPath) {
    std::vector<std::string> storage;
    auto argv = argumentVector(path, arguments, storage);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return pid;
}

}  // namespace corvane::serviceFiles
