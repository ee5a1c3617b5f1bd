#include "Corvane/Scanner/TrashMountedVolumes.h"

#include <array>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace corvane {

namespace {

std::string unescapeOctal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto digit = [](char c) { return c >= '0' && c <= '7'; };
        if (text[i] == '\\' && i + 3 < text.size() && digit(text[i + 1]) && digit(text[i + 2]) &&
            digit(text[i + 3])) {
            out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += text[i];
    }
    return out;
}

// udev writes unsafe label characters as "\xHH".
std::string unescapeHex(std::string_view text) {
    std::string out;
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 &&
            hex(text[i + 3]) >= 0) {
            out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
            i += 3;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::vector<std::string_view> splitSpaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        while (start < line.size() && line[start] == ' ') ++start;
        if (start >= line.size()) break;
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        start = end;
    }
    return fields;
}

bool hasOption(std::string_view options, std::string_view option) {
    std::size_t start = 0;
    while (start <= options.size()) {
        std::size_t end = options.find(',', start);
        if (end == std::string_view::npos) end = options.size();
        if (options.substr(start, end - start) == option) return true;
        start = end + 1;
    }
    return false;
}

std::optional<std::string> resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// Device path -> link name, for one /dev/disk/by-* folder.
std::map<std::string, std::string> deviceLinks(const std::string& folder, bool hexEscaped) {
    std::map<std::string, std::string> links;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return links;
    const std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, &::closedir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (const auto device = resolved(folder + "/" + name)) {
            links.emplace(*device, hexEscaped ? unescapeHex(name) : name);
        }
    }
    return links;
}

}  // namespace

bool isTrashFileSystemType(std::string_view type) noexcept {
    static constexpr std::array<std::string_view, 14> accepted = {
        "apfs",  "hfs",  "hfsplus", "msdos", "vfat",  "exfat", "ntfs",
        "ntfs3", "fuseblk", "ext2", "ext3",  "ext4",  "xfs",   "btrfs"};
    for (const auto& name : accepted) {
        if (name == type) return true;
    }
    return false;
}

std::vector<TrashMountedVolume> parseMountInfo(std::string_view text) {
    std::vector<TrashMountedVolume> volumes;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto fields = splitSpaces(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional…] - type source super-options
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        if (separator + 2 >= fields.size()) continue;
        TrashMountedVolume volume;
        volume.path = unescapeOctal(fields[4]);
        volume.fileSystemType = unescapeOctal(fields[separator + 1]);
        volume.source = unescapeOctal(fields[separator + 2]);
        const std::string_view superOptions = separator + 3 < fields.size() ? fields[separator + 3] : "";
        volume.isReadOnly = hasOption(fields[5], "ro") || hasOption(superOptions, "ro");
        volume.isLocal = volume.source.rfind("/dev/", 0) == 0;
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

std::vector<TrashMountedVolume> mountedVolumes() {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    auto volumes = parseMountInfo(text.str());
    const auto labels = deviceLinks("/dev/disk/by-label", true);
    const auto uuids = deviceLinks("/dev/disk/by-uuid", false);
    for (auto& volume : volumes) {
        if (!volume.isLocal) continue;
        const auto device = resolved(volume.source);
        if (!device) continue;
        if (const auto label = labels.find(*device); label != labels.end()) volume.name = label->second;
        if (const auto uuid = uuids.find(*device); uuid != uuids.end()) volume.uuid = uuid->second;
    }
    return volumes;
}

}  // namespace corvane
