/*
 * Reads and writes the extended-attribute form of an item's iCloud state.
 * `CloudUbiquityState::parse` and `serialized` convert between the attribute's JSON bytes and the
 * record, and `readUbiquityAttribute` runs one getxattr-family call and turns "no attribute"
 * errors into an absent state. Each provider entry point first requires the path to lie below a
 * Mobile Documents folder; only then does it touch the file system. The folder-relative lookup
 * tries getxattrat(2) and, once the kernel refuses it, permanently falls back to the whole path
 * through a process-wide flag.
 */
#include "CorvaneCloudCore/CloudUbiquityProvider.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/syscall.h>
#include <system_error>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

using nlohmann::json;

// A Boolean key: absent or null is an absent value; false when another type makes the state
// unusable.
bool readUbiquityFlag(const json& object, const char* key, std::optional<bool>& out) {
    const auto it = object.find(key);
    // Returning true with `out` untouched leaves the flag absent; only a present, non-Boolean
    // value fails the whole state.
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

// Errors that mean "this item carries no state": no attribute, no attribute support, or an
// attribute too long to be a state.
bool meansNoUbiquityState(int error) noexcept {
    return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP || error == ERANGE || error == E2BIG;
}

// `read(buffer, capacity)` is one getxattr-family call.
template <typename Read>
std::optional<CloudUbiquityState> readUbiquityAttribute(Read&& read) {
    // One spare byte lets an attribute of exactly 4097 bytes be read and then rejected by `parse`.
    // Anything longer fails with ERANGE, which also reads as no state.
    char buffer[CloudUbiquityState::maximumBytes + 1];
    const ssize_t length = read(buffer, sizeof buffer);
    if (length < 0) {
        const int error = errno;
        if (meansNoUbiquityState(error)) return std::nullopt;
        // Any other error, such as a missing item or denied access, reaches the caller as
        // std::system_error with the saved errno.
        throw std::system_error(error, std::generic_category(), "getxattr");
    }
    return CloudUbiquityState::parse(std::string_view(buffer, static_cast<std::size_t>(length)));
}

// getxattrat(2): an attribute of an entry relative to an open folder. Its number is the same
// on x86-64 and arm64; headers older than the kernel do not name it.
#if defined(SYS_getxattrat)
constexpr long kGetxattratCall = SYS_getxattrat;
#elif defined(__x86_64__) || defined(__aarch64__)
// Used only when the system headers lack SYS_getxattrat; the number is the one the note above
// gives for these two architectures.
constexpr long kGetxattratCall = 464;
#else
// A negative number starts `getxattratAvailable` as false, so other architectures always look up
// by path.
constexpr long kGetxattratCall = -1;
#endif

// Passed by address together with its size: `value` carries the buffer address, `size` its
// capacity, and `flags` is always 0.
struct GetxattratArguments {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

// Cleared for good once the kernel (or a sandbox's filter) turns the call away.
std::atomic<bool> getxattratAvailable{kGetxattratCall >= 0};

}  // namespace

CloudScanDownloadStatus CloudUbiquityState::downloadStatus() const noexcept {
    // Any unrecognised status string, for example "pending", falls through to unknown, the same as
    // an absent one.
    if (!status) return CloudScanDownloadStatus::unknown;
    if (*status == statusCurrent) return CloudScanDownloadStatus::current;
    if (*status == statusDownloaded) return CloudScanDownloadStatus::downloaded;
    if (*status == statusNotDownloaded) return CloudScanDownloadStatus::onlineOnly;
    return CloudScanDownloadStatus::unknown;
}

std::optional<CloudUbiquityState> CloudUbiquityState::parse(std::string_view bytes) noexcept {
    if (bytes.size() > maximumBytes) return std::nullopt;
    try {
        // With exceptions disabled, invalid JSON yields a discarded value; the surrounding catch
        // still covers allocation failures.
        const json parsed = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
        if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
        CloudUbiquityState state;
        // A null status counts as absent, but a number or other non-string rejects the whole
        // state.
        if (const auto it = parsed.find("status"); it != parsed.end() && !it->is_null()) {
            if (!it->is_string()) return std::nullopt;
            state.status = it->get<std::string>();
        }
        // Evaluation stops at the first mistyped flag; the partly filled state is then dropped.
        const bool typed = readUbiquityFlag(parsed, "uploaded", state.uploaded) &&
                           readUbiquityFlag(parsed, "uploading", state.uploading) &&
                           readUbiquityFlag(parsed, "downloading", state.downloading) &&
                           readUbiquityFlag(parsed, "conflicts", state.conflicts) &&
                           readUbiquityFlag(parsed, "dataless", state.dataless);
        if (!typed) return std::nullopt;
        return state;
    } catch (...) {
        return std::nullopt;
    }
}

std::string CloudUbiquityState::serialized() const {
    json object = json::object();
    if (status) object["status"] = *status;
    if (uploaded) object["uploaded"] = *uploaded;
    if (uploading) object["uploading"] = *uploading;
    if (downloading) object["downloading"] = *downloading;
    if (conflicts) object["conflicts"] = *conflicts;
    if (dataless) object["dataless"] = *dataless;
    // Indent -1 gives compact output, and the replace handler substitutes U+FFFD for invalid UTF-8
    // in `status` instead of throwing.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

CloudUbiquityProvider::~CloudUbiquityProvider() = default;

// The base version ignores the folder descriptor and name and looks the item up again by its full
// path.
std::optional<CloudUbiquityState> CloudUbiquityProvider::stateAt(int, const char*, const std::string& path) const {
    return stateAt(path);
}

bool ExtendedAttributeCloudUbiquity::isBelowMobileDocuments(std::string_view path) noexcept {
    static constexpr std::string_view marker = "/Library/Mobile Documents/";
    // Every occurrence is tried, so "/a/Library/Mobile Documents//" with only slashes after the
    // marker is skipped. A later occurrence with a real name after it still counts.
    for (auto at = path.find(marker); at != std::string_view::npos; at = path.find(marker, at + 1)) {
        const std::string_view rest = path.substr(at + marker.size());
        if (rest.find_first_not_of('/') != std::string_view::npos) return true;
    }
    return false;
}

std::optional<CloudUbiquityState> ExtendedAttributeCloudUbiquity::stateAt(const std::string& path) const {
    if (!isBelowMobileDocuments(path)) return std::nullopt;
    return readUbiquityAttribute([&](char* buffer, std::size_t capacity) {
        // lgetxattr reads the attribute of a final symbolic link itself, as the interface
        // requires.
        return ::lgetxattr(path.c_str(), CloudUbiquityState::attributeName, buffer, capacity);
    });
}

std::optional<CloudUbiquityState> ExtendedAttributeCloudUbiquity::stateAt(int directoryFD, const char* name,
                                                                         const std::string& path) const {
    if (!isBelowMobileDocuments(path)) return std::nullopt;
    // Relaxed ordering is enough for this one-way flag; a thread that sees it late makes one extra
    // attempt.
    if (getxattratAvailable.load(std::memory_order_relaxed)) {
        bool turnedAway = false;
        auto state = readUbiquityAttribute([&](char* buffer, std::size_t capacity) -> ssize_t {
            GetxattratArguments arguments{reinterpret_cast<std::uintptr_t>(buffer), static_cast<std::uint32_t>(capacity), 0};
            // AT_SYMLINK_NOFOLLOW matches the lgetxattr path lookup.
            const long length = ::syscall(kGetxattratCall, directoryFD, name, AT_SYMLINK_NOFOLLOW,
                                          CloudUbiquityState::attributeName, &arguments, sizeof arguments);
            // ENOSYS means the kernel lacks the call, and EPERM is what a seccomp-style filter
            // returns. Setting ENODATA makes `readUbiquityAttribute` return nullopt instead of
            // throwing, and that result is then discarded.
            if (length < 0 && (errno == ENOSYS || errno == EPERM)) {
                turnedAway = true;
                errno = ENODATA;  // not an answer: asked again by path below
            }
            return static_cast<ssize_t>(length);
        });
        if (!turnedAway) return state;
        // After a refusal, every later call in the process goes straight to the path lookup.
        getxattratAvailable.store(false, std::memory_order_relaxed);
    }
    return stateAt(path);
}

std::optional<CloudUbiquityState> ExtendedAttributeCloudUbiquity::stateOfDescriptor(int fd,
                                                                                   const std::string& path) const {
    if (!isBelowMobileDocuments(path)) return std::nullopt;
    return readUbiquityAttribute([&](char* buffer, std::size_t capacity) {
        return ::fgetxattr(fd, CloudUbiquityState::attributeName, buffer, capacity);
    });
}

void ExtendedAttributeCloudUbiquity::writeState(int fd, const std::string& path, const CloudUbiquityState& state) const {
    // Refusing items outside Mobile Documents keeps writes consistent with reads, which would
    // ignore the state there anyway.
    if (!isBelowMobileDocuments(path)) throw std::system_error(EPERM, std::generic_category(), "not in iCloud Drive");
    const std::string text = state.serialized();
    // Flags 0 creates the attribute or replaces an existing one.
    if (::fsetxattr(fd, CloudUbiquityState::attributeName, text.data(), text.size(), 0) != 0) {
        throw std::system_error(errno, std::generic_category(), "fsetxattr");
    }
}

}  // namespace corvane
