#include "CorvaneCloudCore/CloudUbiquityProvider.h"

#include <cerrno>
#include <system_error>
#include <sys/types.h>
#include <sys/xattr.h>

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

using nlohmann::json;

// A Boolean key: absent or null is an absent value; false when another type makes the state
// unusable.
bool readUbiquityFlag(const json& object, const char* key, std::optional<bool>& out) {
    const auto it = object.find(key);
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
    char buffer[CloudUbiquityState::maximumBytes + 1];
    const ssize_t length = read(buffer, sizeof buffer);
    if (length < 0) {
        const int error = errno;
        if (meansNoUbiquityState(error)) return std::nullopt;
        throw std::system_error(error, std::generic_category(), "getxattr");
    }
    return CloudUbiquityState::parse(std::string_view(buffer, static_cast<std::size_t>(length)));
}

}  // namespace

CloudScanDownloadStatus CloudUbiquityState::downloadStatus() const noexcept {
    if (!status) return CloudScanDownloadStatus::unknown;
    if (*status == statusCurrent) return CloudScanDownloadStatus::current;
    if (*status == statusDownloaded) return CloudScanDownloadStatus::downloaded;
    if (*status == statusNotDownloaded) return CloudScanDownloadStatus::onlineOnly;
    return CloudScanDownloadStatus::unknown;
}

std::optional<CloudUbiquityState> CloudUbiquityState::parse(std::string_view bytes) noexcept {
    if (bytes.size() > maximumBytes) return std::nullopt;
    try {
        const json parsed = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
        if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
        CloudUbiquityState state;
        if (const auto it = parsed.find("status"); it != parsed.end() && !it->is_null()) {
            if (!it->is_string()) return std::nullopt;
            state.status = it->get<std::string>();
        }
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
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

CloudUbiquityProvider::~CloudUbiquityProvider() = default;

bool ExtendedAttributeCloudUbiquity::isBelowMobileDocuments(std::string_view path) noexcept {
    static constexpr std::string_view marker = "/Library/Mobile Documents/";
    for (auto at = path.find(marker); at != std::string_view::npos; at = path.find(marker, at + 1)) {
        const std::string_view rest = path.substr(at + marker.size());
        if (rest.find_first_not_of('/') != std::string_view::npos) return true;
    }
    return false;
}

std::optional<CloudUbiquityState> ExtendedAttributeCloudUbiquity::stateAt(const std::string& path) const {
    if (!isBelowMobileDocuments(path)) return std::nullopt;
    return readUbiquityAttribute([&](char* buffer, std::size_t capacity) {
        return ::lgetxattr(path.c_str(), CloudUbiquityState::attributeName, buffer, capacity);
    });
}

std::optional<CloudUbiquityState> ExtendedAttributeCloudUbiquity::stateOfDescriptor(int fd,
                                                                                   const std::string& path) const {
    if (!isBelowMobileDocuments(path)) return std::nullopt;
    return readUbiquityAttribute([&](char* buffer, std::size_t capacity) {
        return ::fgetxattr(fd, CloudUbiquityState::attributeName, buffer, capacity);
    });
}

void ExtendedAttributeCloudUbiquity::writeState(int fd, const std::string& path, const CloudUbiquityState& state) const {
    if (!isBelowMobileDocuments(path)) throw std::system_error(EPERM, std::generic_category(), "not in iCloud Drive");
    const std::string text = state.serialized();
    if (::fsetxattr(fd, CloudUbiquityState::attributeName, text.data(), text.size(), 0) != 0) {
        throw std::system_error(errno, std::generic_category(), "fsetxattr");
    }
}

}  // namespace corvane
