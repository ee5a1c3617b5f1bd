/*
 * Reads the kernel's mount table and the /dev/disk/by-* link folders into plain values, keeping no
 * state between calls. parseMountTable does the work: it splits each mountinfo line on spaces,
 * finds the "-" that ends the optional fields, and undoes the octal escapes the kernel writes into
 * paths, types and sources. readMountTable and readMountTableOrThrow only load the text and pass
 * it on. The second one throws so that an unreadable or empty table can be told apart from a
 * readable one. deviceLinks maps each link in a folder to the device path it resolves to.
 */
#include "Corvane/Platform/MountTable.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "Corvane/Shared/Error.h"

namespace corvane {

namespace {

// Decodes only a backslash followed by exactly three octal digits, the form mountinfo uses for a
// space ("\040"), tab, newline or backslash; any other backslash is copied unchanged.
std::string unescapeOctal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto digit = [](char c) { return c >= '0' && c <= '7'; };
        // The i + 3 < size test makes sure all three digits lie inside the text before they are
        // read, so a trailing "\04" is copied as it stands.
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
    // "\x41" becomes "A", and hex letters may be in either case; a "\x" that is not followed by
    // two hex digits stays as written.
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
    // A run of spaces counts as one separator, and leading or trailing spaces give no empty field,
    // so " a  b " yields exactly two fields.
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

std::optional<std::string> resolvedDevice(const std::string& path) {
    // realpath follows every link in the chain, so a by-label link comes back as its device path
    // (for example "/dev/sdb1"); a dangling link gives nullopt.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

}  // namespace

bool hasMountOption(std::string_view options, std::string_view option) {
    // Whole comma-separated items are compared, so "ro" does not match "rootcontext=x". Because
    // the loop runs while start <= size, an empty option matches only an empty item: an empty
    // list, "a,,b", or a trailing comma.
    std::size_t start = 0;
    while (start <= options.size()) {
        std::size_t end = options.find(',', start);
        if (end == std::string_view::npos) end = options.size();
        if (options.substr(start, end - start) == option) return true;
        start = end + 1;
    }
    return false;
}

std::vector<MountTableEntry> parseMountTable(std::string_view text) {
    std::vector<MountTableEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto fields = splitSpaces(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional…] - type source super-options
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        // Fields 0 to 5 are fixed, so the search for "-" starts at 6. A line without "-" leaves
        // separator at fields.size(), and a line with too few fields after it also fails this
        // test, as does a blank line; all of these are skipped.
        if (separator + 2 >= fields.size()) continue;
        MountTableEntry entry;
        // A non-numeric id parses as 0.
        entry.id = std::strtoull(std::string(fields[0]).c_str(), nullptr, 10);
        const std::string device(fields[2]);
        const auto colon = device.find(':');
        // A device field "8:17" gives major 8 and minor 17; without a colon, both stay 0.
        if (colon != std::string::npos) {
            entry.major = static_cast<unsigned>(std::strtoul(device.c_str(), nullptr, 10));
            entry.minor = static_cast<unsigned>(std::strtoul(device.c_str() + colon + 1, nullptr, 10));
        }
        entry.path = unescapeOctal(fields[4]);
        // The mount options are kept raw, without unescaping, and are matched later with
        // hasMountOption.
        entry.mountOptions = std::string(fields[5]);
        entry.fileSystemType = unescapeOctal(fields[separator + 1]);
        entry.source = unescapeOctal(fields[separator + 2]);
        // Super options are taken only when the line has a field after the source.
        if (separator + 3 < fields.size()) entry.superOptions = std::string(fields[separator + 3]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<MountTableEntry> readMountTable(const std::string& mountInfoPath) {
    std::ifstream in(mountInfoPath, std::ios::binary);
    // A file that cannot be opened gives the same empty result as a table that names no mount.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parseMountTable(text.str());
}

std::vector<MountTableEntry> readMountTableOrThrow(const std::string& mountInfoPath) {
    const int descriptor = ::open(mountInfoPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw Error::posix(errno);
    // The guard closes the descriptor on every exit, including the throws below.
    const std::unique_ptr<int, void (*)(int*)> guard(new int(descriptor), [](int* fd) {
        ::close(*fd);
        delete fd;
    });
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            throw Error::posix(errno);
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    std::vector<MountTableEntry> entries = parseMountTable(text);
    // A file that reads successfully but yields no parseable line is reported as ENODATA.
    if (entries.empty()) throw Error::posix(ENODATA);
    return entries;
}

std::map<std::string, std::string> deviceLinks(const std::string& folder, bool hexEscaped) {
    std::map<std::string, std::string> links;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return links;
    // The directory stream is closed on every return.
    const std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, &::closedir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (const auto device = resolvedDevice(folder + "/" + name)) {
            // emplace keeps the first name read for a device when several links resolve to it, so
            // the winner depends on readdir order.
            links.emplace(*device, hexEscaped ? unescapeHex(name) : name);
        }
    }
    return links;
}

}  // namespace corvane
