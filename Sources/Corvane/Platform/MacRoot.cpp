#include "Corvane/Platform/MacRoot.h"

#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

std::mutex& rootMutex() {
    static std::mutex mutex;
    return mutex;
}

MacRoot& storedRoot() {
    static MacRoot root;
    return root;
}

std::string trimTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string currentUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_name != nullptr) {
        return result->pw_name;
    }
    return "user" + std::to_string(getuid());
}

std::string currentUserHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return trimTrailingSlashes(result->pw_dir);
    }
    return "/";
}

MacRoot::MacRoot() : userName_(currentUserName()), hostHome_(currentUserHome()) {}

MacRoot::MacRoot(std::string folder, std::string userName)
    : folder_(trimTrailingSlashes(std::move(folder))),
      userName_(userName.empty() ? currentUserName() : std::move(userName)),
      hostHome_(currentUserHome()) {
    if (folder_ == "/") folder_.clear();
}

MacRoot MacRoot::current() {
    std::lock_guard lock(rootMutex());
    return storedRoot();
}

void MacRoot::setCurrent(const MacRoot& root) {
    std::lock_guard lock(rootMutex());
    storedRoot() = root;
}

std::string MacRoot::path(std::string_view macPath) const {
    if (macPath.empty() || macPath.front() != '/') return std::string(macPath);
    if (folder_.empty()) return std::string(macPath);
    if (macPath == "/") return folder_;
    return folder_ + std::string(macPath);
}

std::string MacRoot::home() const {
    if (folder_.empty()) return hostHome_;
    return folder_ + "/Users/" + userName_;
}

std::string MacRoot::homePath(std::string_view relative) const {
    std::string result = home();
    if (relative.empty()) return result;
    if (relative.front() != '/') result += '/';
    result += relative;
    return result;
}

std::optional<std::string> MacRoot::macPath(std::string_view hostPath) const {
    if (hostPath.empty() || hostPath.front() != '/') return std::nullopt;
    if (folder_.empty()) return std::string(hostPath);
    if (hostPath == folder_) return std::string("/");
    if (hostPath.size() > folder_.size() && hostPath.substr(0, folder_.size()) == folder_ &&
        hostPath[folder_.size()] == '/') {
        return std::string(hostPath.substr(folder_.size()));
    }
    return std::nullopt;
}

}  // namespace corvane
