/*
 * Creates, fills and removes temporary folders, and adds two free helpers: a per-user folder kept
 * across runs and a whole-file reader. Removal tries std::filesystem first and falls back to shell
 * commands only when something remains.
 */
#include "Support/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::testing {

TempDir::TempDir(const std::string& prefix) {
    std::string base = std::filesystem::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(base.begin(), base.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error(std::strerror(errno));
    path_ = buffer.data();
    ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    // The error_code overload keeps the destructor from throwing. symlink_status looks at the path
    // itself, so a leftover link there still counts as not removed.
    if (!error && !std::filesystem::exists(std::filesystem::symlink_status(path_))) return;
    // Undo immutable flags and unreadable modes left by tests, then remove what is left. (Only
    // then: the three programs cost more than most tests, and most folders need none of them.)
    std::string command = "chattr -R -i -a '" + path_ + "' >/dev/null 2>&1; chmod -R u+rwx '" + path_ +
                          "' >/dev/null 2>&1";
    // The status is ignored, and the second remove_all's error is not reported either.
    if (std::system(command.c_str()) != 0) {
        // Best effort only.
    }
    std::filesystem::remove_all(path_, error);
}

std::string TempDir::writeFile(const std::string& relative, const std::string& contents, int mode) const {
    const std::string full = path_ + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    {
        // Scoped so the stream is closed before chmod, which sets the mode exactly whatever the
        // umask.
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + full);
        out << contents;
    }
    ::chmod(full.c_str(), static_cast<mode_t>(mode));
    return full;
}

std::string TempDir::makeDirectory(const std::string& relative, int mode) const {
    const std::string full = path_ + "/" + relative;
    std::filesystem::create_directories(full);
    ::chmod(full.c_str(), static_cast<mode_t>(mode));
    return full;
}

std::string userKeptFolder(const std::string& name) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return {};
    const std::string path = base.string() + "/" + name + "-" + std::to_string(::geteuid());
    // An entry that already exists passes here and is checked below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat status {};
    // lstat rejects a symlink at the name. The folder must belong to this user and grant no group
    // or other bits: mode 0700 passes, 0755 fails.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & 0077) != 0)
        return {};
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace corvane::testing
