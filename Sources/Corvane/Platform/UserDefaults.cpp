#include "Corvane/Platform/UserDefaults.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    using Outcome = UserDefaultsReading::Outcome;
    using Problem = UserDefaultsReading::Problem;
    int failure = 0;
    const std::optional<OwnFolder> folder = place_.open(false, &failure);
    if (!folder) {
        // No folder yet is a first start; any other failure hides whatever was stored there.
        if (failure == ENOENT) {
            reading_ = {Outcome::absent};
        } else {
            reading_ = {Outcome::unreachable, Problem::folderNotReachable, failure};
        }
        return;
    }
    // What the file is decides why it cannot be read; read() below checks all of it again.
    struct stat st {};
    if (::fstatat(folder->descriptor(), fileName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            reading_ = {Outcome::absent};
            return;
        }
        reading_ = {Outcome::leftInPlace, Problem::readFailed, errno};
    } else if (!S_ISREG(st.st_mode)) {
        reading_ = {Outcome::setAside, Problem::notRegularFile};
    } else if (st.st_uid != ::geteuid() || st.st_nlink != 1) {
        reading_ = {Outcome::setAside, Problem::notOwnFile};
    } else if (static_cast<std::uint64_t>(st.st_size) > maximumFileBytes) {
        reading_ = {Outcome::setAside, Problem::tooLarge};
        reading_.size = static_cast<std::uint64_t>(st.st_size);
    } else {
        errno = 0;
        const std::optional<std::string> text = folder->read(fileName_, maximumFileBytes);
        if (!text) {
            reading_ = {Outcome::leftInPlace, Problem::readFailed, errno};
        } else if (text->empty()) {
            reading_ = {Outcome::read};  // nothing stored in it, nothing to keep
            return;
        } else {
            auto parsed = nlohmann::json::parse(*text, nullptr, false);
            if (parsed.is_object()) {
                *values_ = std::move(parsed);
                reading_ = {Outcome::read};
                return;
            }
            reading_ = {Outcome::setAside, parsed.is_discarded() ? Problem::notJSON : Problem::notObject};
        }
    }
    // A reading the system refused may work another time: the file stays as it is, and no save
    // replaces it this session.
    if (reading_.outcome == Outcome::leftInPlace) return;
    // Kept for inspection instead of silently overwritten: renamed beside it, never followed or
    // copied (a link there is moved aside as the link it is). A copy kept at an earlier start
    // keeps its name: this one takes the first free one after it.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string aside = ".corrupt" + (attempt == 1 ? std::string() : "-" + std::to_string(attempt));
        if (::renameat2(folder->descriptor(), fileName_.c_str(), folder->descriptor(), (fileName_ + aside).c_str(),
                        RENAME_NOREPLACE) == 0) {
            reading_.keptPath = filePath_ + aside;
            return;
        }
        if (errno != EEXIST) break;
    }
    reading_.outcome = Outcome::leftInPlace;
    reading_.error = errno;
}

bool UserDefaults::saveLocked() const {
    // What could not be read nor moved is never written over.
    if (reading_.outcome == UserDefaultsReading::Outcome::leftInPlace) return false;
    const std::optional<OwnFolder> folder = place_.open(true);
    if (!folder) return false;
    // A folder that could not be reached at the first reading may hold a file now reachable that
    // was never read: it is not written over. Only where none is found does the store begin one.
    if (reading_.outcome == UserDefaultsReading::Outcome::unreachable &&
        folder->presence(fileName_) != OwnFolder::Presence::absent) {
        return false;
    }
    return folder->replace(fileName_, values_->dump(2), 0600);
}

UserDefaultsReading UserDefaults::reading() const {
    std::lock_guard lock(mutex_);
    loadLocked();
    return reading_;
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
