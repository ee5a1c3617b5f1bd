#include "Corvane/Platform/UserDefaults.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Platform/MacRoot.h"

namespace corvane {

UserDefaults::UserDefaults(std::string filePath)
    : filePath_(std::move(filePath)), values_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}

UserDefaults::~UserDefaults() = default;

std::string UserDefaults::standardFilePath() {
    const MacRoot root = MacRoot::current();
    if (!root.isHost()) return root.homePath("Library/Preferences/io.corvane.app.json");
    return currentUserHome() + "/.config/Corvane/defaults.json";
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::mutex mutex;
    static std::shared_ptr<UserDefaults> store;
    std::lock_guard lock(mutex);
    const std::string path = standardFilePath();
    if (!store || store->filePath() != path) store = std::make_shared<UserDefaults>(path);
    return store;
}

void UserDefaults::loadLocked() const {
    if (loaded_) return;
    loaded_ = true;
    std::ifstream in(filePath_, std::ios::binary);
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (parsed.is_object()) {
        *values_ = std::move(parsed);
    } else if (!buffer.str().empty()) {
        // Keep an unreadable file for inspection instead of silently overwriting it.
        std::error_code ignored;
        std::filesystem::copy_file(filePath_, filePath_ + ".corrupt",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
}

bool UserDefaults::saveLocked() const {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(filePath_).parent_path(), error);
    const std::string text = values_->dump(2);
    const std::string temporary = filePath_ + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), filePath_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto found = values_->find(key);
    if (found == values_->end()) return std::nullopt;
    return *found;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto found = value(key);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool UserDefaults::boolean(const std::string& key) const {
    auto found = value(key);
    return found && found->is_boolean() && found->get<bool>();
}

bool UserDefaults::set(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    loadLocked();
    (*values_)[key] = std::move(value);
    return saveLocked();
}

bool UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    values_->erase(key);
    return saveLocked();
}

}  // namespace corvane
