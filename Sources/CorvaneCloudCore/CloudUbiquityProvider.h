#pragma once
// The iCloud state of files, behind one small interface: the stand-in for the system's
// ubiquitous-item resource values and its eviction of local copies.
//
// Linux has no iCloud. The stand-in keeps an item's state in one extended attribute,
// `user.corvane.icloud`: a JSON object of at most 4 KiB with the keys "status" ("current",
// "downloaded" or "notDownloaded"), "uploaded", "uploading", "downloading", "conflicts" and
// "dataless" (Booleans); a missing or null key is an absent value. The state is honoured only
// for items strictly below a "Library/Mobile Documents" folder, as iCloud Drive lives there; any
// other item, and an item whose attribute is missing or not such an object, is not ubiquitous.
//
// The cloud worker always reads it (read-only, harmless on a host). The application reads and
// writes it only for items inside a Mac root; on a host nothing is ubiquitous to it. Providers
// are stateless and thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCloudCore/CloudScanWire.h"

namespace corvane {

struct CloudUbiquityState {
    static constexpr std::size_t maximumBytes = 4096;
    static constexpr const char* attributeName = "user.corvane.icloud";

    // The raw values; `status` is kept as written so an unknown one reads as an unknown status.
    static constexpr std::string_view statusCurrent = "current";
    static constexpr std::string_view statusDownloaded = "downloaded";
    static constexpr std::string_view statusNotDownloaded = "notDownloaded";

    std::optional<std::string> status;
    std::optional<bool> uploaded;
    std::optional<bool> uploading;
    std::optional<bool> downloading;
    std::optional<bool> conflicts;
    std::optional<bool> dataless;

    // current, downloaded, notDownloaded -> onlineOnly; absent or anything else -> unknown.
    CloudScanDownloadStatus downloadStatus() const noexcept;

    // The state of an attribute's bytes; nullopt when they are longer than 4 KiB, not a JSON
    // object, or a known key holds a value of another type (a state that cannot be trusted is no
    // state). Unknown keys are ignored. Never throws.
    static std::optional<CloudUbiquityState> parse(std::string_view bytes) noexcept;
    // Compact JSON with the present keys only; parse(serialized()) gives the state back.
    std::string serialized() const;

    bool operator==(const CloudUbiquityState&) const = default;
};

class CloudUbiquityProvider {
public:
    virtual ~CloudUbiquityProvider();

    // The state of the item at `path` (a final link is not followed); nullopt when it is not
    // ubiquitous. Throws std::system_error when the item cannot be examined.
    virtual std::optional<CloudUbiquityState> stateAt(const std::string& path) const = 0;
    // The same for the entry `name` of the open folder `directoryFD`, whose full path is `path`
    // (a walk that holds the folder open need not look up the whole path again). By default,
    // stateAt(path).
    virtual std::optional<CloudUbiquityState> stateAt(int directoryFD, const char* name, const std::string& path) const;
    // The same for an open descriptor of the item whose path is `path`.
    virtual std::optional<CloudUbiquityState> stateOfDescriptor(int fd, const std::string& path) const = 0;
    // Replaces the state of the item behind `fd` (whose path is `path`). Throws std::system_error
    // when it cannot be written, or when the item is not one whose state this provider keeps.
    virtual void writeState(int fd, const std::string& path, const CloudUbiquityState& state) const = 0;
};

// The extended-attribute stand-in described above.
class ExtendedAttributeCloudUbiquity final : public CloudUbiquityProvider {
public:
    // True when `path` lies strictly below a folder "Mobile Documents" inside a folder "Library":
    // "/Users/a/Library/Mobile Documents/x" yes, ".../Library/Mobile Documents" itself no.
    static bool isBelowMobileDocuments(std::string_view path) noexcept;

    std::optional<CloudUbiquityState> stateAt(const std::string& path) const override;
    // Through getxattrat(2) where the kernel has it (Linux 6.13), else by the whole path.
    std::optional<CloudUbiquityState> stateAt(int directoryFD, const char* name, const std::string& path) const override;
    std::optional<CloudUbiquityState> stateOfDescriptor(int fd, const std::string& path) const override;
    void writeState(int fd, const std::string& path, const CloudUbiquityState& state) const override;
};

}  // namespace corvane
