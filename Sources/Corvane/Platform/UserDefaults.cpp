#include "Corvane/Platform/UserDefaults.h"

#include <nlohmann/json.hpp>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

namespace {

std::string parentOf(const std::string& path) {
    const std::string parent = PathUtilities::deletingLastPathComponent(path);
    return parent.empty() ? std::string(".") : parent;
}

}  // namespace

UserDefaults::UserDefaults(std::string filePath)
    : UserDefaults(OwnPlace::named(parentOf(filePath)), PathUtilities::lastPathComponent(filePath)) {
    filePath_ = std::move(filePath);
}

UserDefaults::UserDefaults(OwnPlace place, std::string fileName)
    : place_(std::move(place)),
      fileName_(std::move(fileName)),
      filePath_(PathUtilities::appendingPathComponent(place_.path(), fileName_)),
      values_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}

UserDefaults::~UserDefaults() = default;

std::string UserDefaults::standardFilePath() {
    const MacRoot root = MacRoot::current();
    return PathUtilities::appendingPathComponent(OwnPlaces::defaults(root, OwnPlaces::environment()).path(),
                                                 root.isHost() ? "defaults.json" : "io.corvane.app.json");
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::mutex mutex;
    static std::shared_ptr<UserDefaults> store;
    std::lock_guard lock(mutex);
    const MacRoot root = MacRoot::current();
    const std::string path = standardFilePath();
    if (!store || store->filePath() != path) {
        store = std::make_shared<UserDefaults>(OwnPlaces::defaults(root, OwnPlaces::environment()),
                                               root.isHost() ? "defaults.json" : "io.corvane.app.json");
    }
    return store;
}

void UserDefaults::loadLocked() const {
    if (loaded_) return;
    loaded_ = true;
    const std::optional<OwnFolder> folder = place_.open(false);
    if (!folder || folder->presence(fileName_) == OwnFolder::Presence::absent) return;
    const std::optional<std::string> text = folder->read(fileName_, maximumFileBytes);
    if (text) {
        auto parsed = nlohmann::json::parse(*text, nullptr, false);
        if (parsed.is_object()) {
            *values_ = std::move(parsed);
            return;
        }
        if (text->empty()) return;
    }
    // Kept for inspection instead of silently overwritten: renamed beside it, never followed or
    // copied (a link there is moved aside as the link it is).
    (void)folder->rename(fileName_, fileName_ + ".corrupt");
}

bool UserDefaults::saveLocked() const {
    const std::optional<OwnFolder> folder = place_.open(true);
    if (!folder) return false;
    return folder->replace(fileName_, values_->dump(2), 0600);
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
