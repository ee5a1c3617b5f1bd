#pragma once
// File flags in the macOS st_flags vocabulary (UF_* / SF_* values of the Mac), read on Linux
// from FS_IOC_GETFLAGS and translated bit by bit (never copied raw: the values collide), plus
// an injectable overlay for flags Linux has no source for (hidden, dataless, restricted …).
// Thread-safe.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

namespace MacFileFlag {
inline constexpr std::uint32_t UF_NODUMP = 0x00000001;
inline constexpr std::uint32_t UF_IMMUTABLE = 0x00000002;
inline constexpr std::uint32_t UF_APPEND = 0x00000004;
inline constexpr std::uint32_t UF_OPAQUE = 0x00000008;
inline constexpr std::uint32_t UF_COMPRESSED = 0x00000020;
inline constexpr std::uint32_t UF_TRACKED = 0x00000040;
inline constexpr std::uint32_t UF_DATAVAULT = 0x00000080;
inline constexpr std::uint32_t UF_HIDDEN = 0x00008000;
inline constexpr std::uint32_t SF_ARCHIVED = 0x00010000;
inline constexpr std::uint32_t SF_IMMUTABLE = 0x00020000;
inline constexpr std::uint32_t SF_APPEND = 0x00040000;
inline constexpr std::uint32_t SF_RESTRICTED = 0x00080000;
inline constexpr std::uint32_t SF_NOUNLINK = 0x00100000;
inline constexpr std::uint32_t SF_FIRMLINK = 0x00800000;
inline constexpr std::uint32_t SF_DATALESS = 0x40000000;
// UF_IMMUTABLE | UF_APPEND | SF_IMMUTABLE | SF_APPEND | SF_RESTRICTED | SF_DATALESS
inline constexpr std::uint32_t kProtectedMask = 0x400e0006;
// The same without SF_DATALESS.
inline constexpr std::uint32_t kImmutableMask = 0x000e0006;
}  // namespace MacFileFlag

class FileFlags {
public:
    // The flags of the entry at `path` (links not followed); nullopt when it cannot be examined.
    static std::optional<std::uint32_t> read(const std::string& path);
    // The flags of an open descriptor (any kind, O_PATH included); nullopt when unknown.
    static std::optional<std::uint32_t> readDescriptor(int fd);
    // Linux FS_IOC_GETFLAGS bits -> Mac flags.
    static std::uint32_t fromLinuxFlags(long linuxFlags) noexcept;

    // Extra Mac flags by (device, inode), or'ed into every read. Tests and the demo Mac use it
    // for flags without a Linux source. nullptr clears.
    using Overlay = std::function<std::uint32_t(std::uint64_t device, std::uint64_t inode, const std::string& path)>;
    static void setOverlay(Overlay overlay);
    // Whether an overlay is installed, and its flags for one object (0 without an overlay).
    // For readers that take the Linux flags from elsewhere (statx attributes).
    static bool hasOverlay();
    static std::uint32_t overlayFor(std::uint64_t device, std::uint64_t inode, const std::string& path);
};

}  // namespace corvane
