#include "CorvanePrivilegedCore/RootEngineSupport.h"

#include <grp.h>
#include <pwd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"

namespace corvane {

namespace {

constexpr std::size_t kLookupBufferBytes = 16384;

std::optional<std::uint32_t> lookUpUser(const std::string& name) {
    std::vector<char> buffer(kLookupBufferBytes);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(result->pw_uid);
}

std::optional<std::uint32_t> lookUpGroup(const std::string& name) {
    std::vector<char> buffer(kLookupBufferBytes);
    group entry{};
    group* result = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(result->gr_gid);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

RootAccountLookup RootAccountLookup::system() { return RootAccountLookup{&lookUpUser, &lookUpGroup}; }

namespace rootengine {

std::string hostPath(const MacRoot& root, std::string_view macPath) {
    if (root.isHost()) {
        for (const std::string_view linked : {"/private/var", "/private/tmp", "/private/etc"}) {
            if (macPath == linked || startsWith(macPath, std::string(linked) + "/")) {
                return std::string(macPath.substr(std::string_view("/private").size()));
            }
        }
    }
    return root.path(macPath);
}

bool isValidUTF8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t value = 0;
        std::uint32_t minimum = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2, value = c & 0x1Fu, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, value = c & 0x0Fu, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, value = c & 0x07u, minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3Fu);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool isSafeName(std::string_view name) noexcept {
    return isValidUTF8(name) && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void syncQuietly(int fd) noexcept {
    try {
        fsx::syncDescriptor(fd);
    } catch (...) {
    }
}

}  // namespace rootengine
}  // namespace corvane
