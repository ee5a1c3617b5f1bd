#pragma once
// Reading the kernel's small files (/proc, /sys) and listing their folders. Those files report
// no size, so they are read to their end. Header-only, so that the small programs (the stand-in
// tools) and the sensor readers use it without the base library.

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace corvane::smallfiles {

// The whole file, cut at `maximumBytes`; nullopt when it cannot be opened or read.
inline std::optional<std::string> read(const std::string& path, std::size_t maximumBytes = std::size_t{1} << 20) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() >= maximumBytes) {
            text.resize(maximumBytes);
            break;
        }
    }
    ::close(fd);
    return text;
}

// The file's first line without its line break; nullopt when unreadable.
inline std::optional<std::string> firstLine(const std::string& path) {
    auto text = read(path, 64 * 1024);
    if (text) text->resize(std::min(text->size(), text->find('\n')));
    return text;
}

// The names in a folder ("." and ".." left out), sorted; empty when it cannot be listed.
inline std::vector<std::string> folderNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace corvane::smallfiles
