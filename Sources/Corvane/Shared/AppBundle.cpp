/*
 * Finds the application's bundle folders from the running executable's path and reads its
 * Info.plist, with test overrides for the contents folder, the resource folder and the dictionary.
 * Each path query checks its override first, then builds its result from contentsPath(). One mutex
 * guards the three overrides and the per-path Info.plist cache. The cache keeps failed reads as
 * well as good ones, so a path is read from disk once until clearInfoCache() empties the cache.
 */
#include "Corvane/Shared/AppBundle.h"

#include <climits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// One mutex, built on first use, guards all three overrides and the cache below.
std::mutex& bundleMutex() {
    static std::mutex mutex;
    return mutex;
}
// An empty string means no override, so contentsPath() works it out from the executable instead.
std::string& contentsOverride() {
    static std::string value;
    return value;
}
std::string& resourcesOverride() {
    static std::string value;
    return value;
}

std::optional<PlistValue>& infoOverride() {
    static std::optional<PlistValue> value;
    return value;
}
// Info.plist path -> its dictionary (nullopt remembers a failed read).
std::map<std::string, std::optional<PlistValue>>& infoCache() {
    static std::map<std::string, std::optional<PlistValue>> cache;
    return cache;
}

// readlink adds no terminator, so the returned length builds the string. A failed read gives empty
// text, which contentsPathForExecutable turns into nullopt.
std::string executablePath() {
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Example: "/a/b" gives "/a". Both "/a" (slash at index 0) and "x" (no slash) give "/".
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// stat follows symbolic links, so a link to a folder also counts as a folder.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The lock covers only the override check and is released before the executable path is read.
std::optional<std::string> AppBundle::contentsPath() {
    {
        std::lock_guard lock(bundleMutex());
        if (!contentsOverride().empty()) return contentsOverride();
    }
    return contentsPathForExecutable(executablePath());
}

// Example: "/Apps/Corvane.app/Contents/MacOS/corvane" has the folder ".../Contents/MacOS", which
// gives "/Apps/Corvane.app/Contents". That ends in "/Contents" and is longer than 9 characters, so
// it is returned. "/Contents/MacOS/x" gives "/Contents", which is exactly 9 characters and is
// refused. A relative path is refused at once.
std::optional<std::string> AppBundle::contentsPathForExecutable(const std::string& executable) {
    if (executable.empty() || executable.front() != '/') return std::nullopt;
    // Programs live in Contents/MacOS; the helper daemon in Contents/Library/HelperTools.
    std::string folder = parentOf(executable);
    std::string contents;
    if (folder.size() > 6 && folder.compare(folder.size() - 6, 6, "/MacOS") == 0) {
        contents = folder.substr(0, folder.size() - 6);
    } else if (folder.size() > 20 && folder.compare(folder.size() - 20, 20, "/Library/HelperTools") == 0) {
        contents = folder.substr(0, folder.size() - 20);
    } else {
        return std::nullopt;
    }
    // "/Contents" alone has no bundle folder around it.
    if (contents.size() <= 9 || contents.substr(contents.size() - 9) != "/Contents") return std::nullopt;
    return contents;
}

// Outside a bundle, the folder of the resolved executable is used. If that path cannot be read,
// parentOf("") gives "/".
std::string AppBundle::executablesPath() {
    if (auto contents = contentsPath()) return *contents + "/MacOS";
    return parentOf(executablePath());
}

// Order of choice: the override, then the bundled folder if it exists as a folder, then the source
// path fixed at build time, else empty text.
std::string AppBundle::resourceBundlePath() {
    {
        std::lock_guard lock(bundleMutex());
        if (!resourcesOverride().empty()) return resourcesOverride();
    }
    if (auto contents = contentsPath()) {
        const std::string inBundle = *contents + "/Resources/Corvane_Corvane.bundle";
        if (isDirectory(inBundle)) return inBundle;
    }
#ifdef CORVANE_SOURCE_RESOURCES
    return CORVANE_SOURCE_RESOURCES;
#else
    return {};
#endif
}

std::optional<std::string> AppBundle::infoPlistPath() {
    if (auto contents = contentsPath()) return *contents + "/Info.plist";
    return std::nullopt;
}

std::optional<std::string> AppBundle::launchDaemonsPath() {
    if (auto contents = contentsPath()) return *contents + "/Library/LaunchDaemons";
    return std::nullopt;
}

// The override wins, even over a cached file. A cache hit returns what was stored, including
// nullopt for a failed read, without touching the disk again.
std::optional<PlistValue> AppBundle::infoDictionary() {
    {
        std::lock_guard lock(bundleMutex());
        if (infoOverride()) return infoOverride();
    }
    const std::optional<std::string> path = infoPlistPath();
    if (!path) return std::nullopt;
    {
        std::lock_guard lock(bundleMutex());
        auto found = infoCache().find(*path);
        if (found != infoCache().end()) return found->second;
    }
    // Read without the lock; two threads racing here read the same file and store equal values.
    std::optional<PlistValue> value = PropertyList::readFile(*path);
    // A property list whose top level is no dictionary is cached as nullopt, the same as one that
    // could not be read.
    if (value && value->dictionary() == nullptr) value.reset();
    std::lock_guard lock(bundleMutex());
    // emplace keeps a value another thread stored first and returns that one, so every caller gets
    // the cached value.
    return infoCache().emplace(*path, std::move(value)).first->second;
}

std::optional<PlistValue> AppBundle::infoValue(const std::string& key) {
    const std::optional<PlistValue> dictionary = infoDictionary();
    if (!dictionary) return std::nullopt;
    const PlistValue* value = dictionary->find(key);
    if (value == nullptr) return std::nullopt;
    return *value;
}

std::optional<std::string> AppBundle::infoString(const std::string& key) {
    const std::optional<PlistValue> value = infoValue(key);
    if (!value || value->string() == nullptr) return std::nullopt;
    return *value->string();
}

// The fallback is used when there is no bundle, no readable Info.plist, or a key that is missing
// or not a string.
std::string AppBundle::bundleIdentifier() { return infoString("CFBundleIdentifier").value_or("io.corvane.app"); }

void AppBundle::setInfoDictionaryOverride(std::optional<PlistValue> dictionary) {
    std::lock_guard lock(bundleMutex());
    infoOverride() = std::move(dictionary);
}

// Only the file cache is emptied; a dictionary set with setInfoDictionaryOverride stays in effect.
void AppBundle::clearInfoCache() {
    std::lock_guard lock(bundleMutex());
    infoCache().clear();
}

void AppBundle::setContentsPathOverride(const std::string& contents) {
    std::lock_guard lock(bundleMutex());
    contentsOverride() = contents;
}

void AppBundle::setResourceBundlePathOverride(const std::string& resources) {
    std::lock_guard lock(bundleMutex());
    resourcesOverride() = resources;
}

}  // namespace corvane
