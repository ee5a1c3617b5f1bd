// Bundle discovery by folder walk and bundle validation.
//
// Data flow: roots → directoryCandidates (breadth-first, lstat only, bounded by depth and by
// names listed per root) → candidate lists of every source → validate (merged by canonical
// path, each bundle checked once, sorted by canonical path) → Report. Invariants: no link is
// followed while walking, no bundle is entered, and a property list is parsed only when it
// is a local regular file within its size limit, so evicted or huge files are never read.
#include "Corvane/Applications/ApplicationInventory.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/Presence.h"

namespace corvane {

namespace {

namespace Paths = ApplicationPaths;
using Reason = ApplicationInventory::RejectionReason;

bool isBundleExtension(const std::string& extension) {
    return extension == "app" || extension == "framework" || extension == "appex" || extension == "plugin";
}

bool inventoryIsDataless(const std::string& path) {
    const auto flags = FileFlags::read(path);
    return flags && (*flags & MacFileFlag::SF_DATALESS) != 0;
}

// The file manager's "exists and is a directory" (links followed): there as a directory; not
// there, or not a directory; or not known, with the errno that stopped the look.
Presence directoryPresence(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Presence::ofFailure(errno);
    return S_ISDIR(st.st_mode) ? Presence::there() : Presence::notThere();
}

bool isExistingDirectory(const std::string& path) { return directoryPresence(path).isThere(); }

std::string inventoryLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void sortDistinct(std::vector<std::string>& paths) {
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

std::variant<std::string, Reason> wrappedPayload(const std::string& bundle) {
    const std::string marker = Paths::appending(bundle, "WrappedBundle");
    std::string target;
    struct stat st {};
    if (::lstat(marker.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return Reason::invalidWrappedBundle;
        target = Paths::canonical(marker);
    } else if (errno != ENOENT) {
        return Reason::invalidWrappedBundle;
    } else {
        const std::string wrapper = Paths::appending(bundle, "Wrapper");
        if (!ApplicationInventory::isContained(wrapper, bundle)) return Reason::unreadableInfoDictionary;
        DIR* stream = ::opendir(wrapper.c_str());
        if (stream == nullptr) return Reason::unreadableInfoDictionary;
        std::vector<std::string> applications;
        while (const dirent* entry = ::readdir(stream)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (lowercasePathExtension(name) == "app") applications.push_back(name);
        }
        ::closedir(stream);
        if (applications.size() != 1) return Reason::invalidWrappedBundle;
        target = Paths::canonical(Paths::appending(wrapper, applications.front()));
    }
    if (lowercasePathExtension(target) != "app" || !ApplicationInventory::isContained(target, bundle) ||
        !isExistingDirectory(target)) {
        return Reason::invalidWrappedBundle;
    }
    return target;
}

std::optional<PlistValue::Dictionary> readInfoDictionary(const std::string& path) {
    if (!ApplicationInventory::isLocalRegularFile(path, ApplicationInventory::maximumInfoPlistBytes)) {
        return std::nullopt;
    }
    auto value = PropertyList::readFile(path, static_cast<std::size_t>(ApplicationInventory::maximumInfoPlistBytes));
    if (!value) return std::nullopt;
    const auto* dictionary = value->dictionary();
    if (dictionary == nullptr) return std::nullopt;
    return *dictionary;
}

const PlistValue* member(const PlistValue::Dictionary& dictionary, const std::string& key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

std::optional<std::string> stringMember(const PlistValue::Dictionary& dictionary, const std::string& key) {
    const auto* value = member(dictionary, key);
    if (value == nullptr || value->string() == nullptr) return std::nullopt;
    return *value->string();
}

}  // namespace

std::string_view toString(ApplicationInventory::Source source) noexcept {
    switch (source) {
        case ApplicationInventory::Source::directory: return "directory";
        case ApplicationInventory::Source::spotlight: return "spotlight";
        case ApplicationInventory::Source::launchServices: return "launchServices";
    }
    return {};
}

std::string_view toString(ApplicationInventory::Kind kind) noexcept {
    switch (kind) {
        case ApplicationInventory::Kind::application: return "application";
        case ApplicationInventory::Kind::webApplication: return "webApplication";
        case ApplicationInventory::Kind::accessory: return "accessory";
        case ApplicationInventory::Kind::backgroundAgent: return "backgroundAgent";
    }
    return {};
}

std::string_view toString(ApplicationInventory::RejectionReason reason) noexcept {
    switch (reason) {
        case Reason::notAFileURL: return "notAFileURL";
        case Reason::notAnApplicationBundle: return "notAnApplicationBundle";
        case Reason::embeddedApplication: return "embeddedApplication";
        case Reason::unavailableBundle: return "unavailableBundle";
        case Reason::unreadableInfoDictionary: return "unreadableInfoDictionary";
        case Reason::unsupportedPackageType: return "unsupportedPackageType";
        case Reason::invalidExecutableName: return "invalidExecutableName";
        case Reason::unavailableExecutable: return "unavailableExecutable";
        case Reason::invalidWrappedBundle: return "invalidWrappedBundle";
    }
    return {};
}

std::string ApplicationInventory::BundleMetadata::name() const {
    if (auto display = stringMember(infoDictionary, "CFBundleDisplayName")) return *display;
    if (auto bundleName = stringMember(infoDictionary, "CFBundleName")) return *bundleName;
    return Paths::deletingExtension(Paths::lastComponent(bundleURL));
}

std::optional<std::string> ApplicationInventory::BundleMetadata::bundleIdentifier() const {
    return stringMember(infoDictionary, "CFBundleIdentifier");
}

std::optional<std::string> ApplicationInventory::BundleMetadata::version() const {
    return stringMember(infoDictionary, "CFBundleShortVersionString");
}

bool ApplicationInventory::isEmbedded(const std::string& url) {
    const auto parts = Paths::components(Paths::parent(url));
    return std::any_of(parts.begin(), parts.end(),
                       [](const std::string& part) { return isBundleExtension(lowercasePathExtension(part)); });
}

bool ApplicationInventory::isLocalRegularFile(const std::string& url, std::int64_t maximumSize) {
    const std::string resolved = Paths::resolvingSymlinks(url);
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (inventoryIsDataless(resolved)) return false;
    return static_cast<std::int64_t>(st.st_size) <= maximumSize;
}

bool ApplicationInventory::isContained(const std::string& url, const std::string& container) {
    const auto inner = Paths::components(Paths::canonical(url));
    const auto outer = Paths::components(Paths::canonical(container));
    return outer.size() < inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

bool ApplicationInventory::boolean(const PlistValue* value) {
    if (value == nullptr) return false;
    if (const auto* flag = value->boolean()) return *flag;
    if (const auto* integer = value->integer()) return *integer != 0;
    if (const auto* real = value->real()) return *real != 0.0;
    if (const auto* text = value->string()) {
        const std::string lower = inventoryLowercased(*text);
        return lower == "yes" || lower == "true" || lower == "1";
    }
    return false;
}

ApplicationInventory::Kind ApplicationInventory::kind(const PlistValue::Dictionary& info) {
    if (auto executable = stringMember(info, "CFBundleExecutable"); executable && inventoryLowercased(*executable) == "app_mode_loader") {
        return Kind::webApplication;
    }
    if (info.count("CrAppModeShortcutID") != 0) return Kind::webApplication;
    if (boolean(member(info, "LSBackgroundOnly"))) return Kind::backgroundAgent;
    if (boolean(member(info, "LSUIElement"))) return Kind::accessory;
    return Kind::application;
}

std::variant<ApplicationInventory::BundleMetadata, ApplicationInventory::RejectionReason>
ApplicationInventory::validatedMetadata(const std::string& url) {
    if (!Paths::isFileURL(url) || lowercasePathExtension(url) != "app") return Reason::notAnApplicationBundle;
    if (!isExistingDirectory(url)) return Reason::unavailableBundle;

    BundleMetadata metadata;
    metadata.bundleURL = url;
    std::string plistPath;
    const std::string macPlist = Paths::appending(url, "Contents/Info.plist");
    if (isLocalRegularFile(macPlist, maximumInfoPlistBytes)) {
        metadata.payloadURL = url;
        plistPath = macPlist;
    } else {
        auto payload = wrappedPayload(url);
        if (const auto* reason = std::get_if<Reason>(&payload)) return *reason;
        metadata.payloadURL = std::get<std::string>(payload);
        metadata.isWrappedIOSApplication = true;
        plistPath = Paths::appending(metadata.payloadURL, "Info.plist");
        if (!isContained(plistPath, metadata.payloadURL)) return Reason::invalidWrappedBundle;
    }

    auto info = readInfoDictionary(plistPath);
    if (!info) return Reason::unreadableInfoDictionary;
    metadata.infoDictionary = std::move(*info);
    const auto& dictionary = metadata.infoDictionary;

    if (stringMember(dictionary, "CFBundlePackageType") != std::optional<std::string>("APPL")) {
        return Reason::unsupportedPackageType;
    }

    if (metadata.isWrappedIOSApplication) {
        bool supportsIPhoneOS = false;
        if (const auto* platforms = member(dictionary, "CFBundleSupportedPlatforms"); platforms && platforms->array()) {
            for (const auto& platform : *platforms->array()) {
                if (platform.string() && *platform.string() == "iPhoneOS") supportsIPhoneOS = true;
            }
        }
        const auto identifier = stringMember(dictionary, "CFBundleIdentifier");
        if (!(supportsIPhoneOS || boolean(member(dictionary, "LSRequiresIPhoneOS"))) || !identifier ||
            identifier->empty()) {
            return Reason::invalidWrappedBundle;
        }
    }

    const auto executableName = stringMember(dictionary, "CFBundleExecutable");
    if (!executableName || executableName->empty() || *executableName == "." || *executableName == ".." ||
        executableName->find('/') != std::string::npos || executableName->find('\0') != std::string::npos) {
        return Reason::invalidExecutableName;
    }

    if (metadata.isWrappedIOSApplication) {
        metadata.executableURL = Paths::appending(metadata.payloadURL, *executableName);
        if (!isContained(metadata.executableURL, metadata.payloadURL)) return Reason::invalidWrappedBundle;
    } else {
        metadata.executableURL = Paths::appending(Paths::appending(url, "Contents/MacOS"), *executableName);
    }

    if (::access(metadata.executableURL.c_str(), X_OK) != 0 ||
        !isLocalRegularFile(metadata.executableURL, std::numeric_limits<std::int64_t>::max())) {
        return Reason::unavailableExecutable;
    }
    return metadata;
}

std::optional<ApplicationInventory::BundleMetadata> ApplicationInventory::bundleMetadata(const std::string& url) {
    if (!Paths::isFileURL(url)) return std::nullopt;
    auto result = validatedMetadata(Paths::canonical(url));
    if (auto* metadata = std::get_if<BundleMetadata>(&result)) return std::move(*metadata);
    return std::nullopt;
}

ApplicationInventory::Report ApplicationInventory::validate(const std::vector<CandidateList>& candidates,
                                                            std::vector<std::string> truncatedRoots,
                                                            std::vector<std::string> unreadableDirectoryURLs) {
    Report report;
    std::map<std::string, std::set<Source>> merged;  // ordered by canonical path
    for (const auto& list : candidates) {
        for (const auto& url : list.urls) {
            if (!Paths::isFileURL(url)) {
                report.rejections.push_back({url, Reason::notAFileURL});
                continue;
            }
            merged[Paths::canonical(url)].insert(list.source);
        }
    }
    for (const auto& [url, sources] : merged) {
        if (lowercasePathExtension(url) != "app") {
            report.rejections.push_back({url, Reason::notAnApplicationBundle});
            continue;
        }
        if (isEmbedded(url)) {
            report.rejections.push_back({url, Reason::embeddedApplication});
            continue;
        }
        if (const Presence bundle = directoryPresence(url); !bundle.isThere()) {
            report.rejections.push_back({url, Reason::unavailableBundle});
            // A bundle nobody could look at is a place not read, never one that is not there.
            if (bundle.isUnknown()) unreadableDirectoryURLs.push_back(url);
            continue;
        }
        auto result = validatedMetadata(url);
        if (const auto* reason = std::get_if<Reason>(&result)) {
            report.rejections.push_back({url, *reason});
            continue;
        }
        const auto& metadata = std::get<BundleMetadata>(result);
        report.applications.push_back(Application{url, metadata.name(), metadata.bundleIdentifier(),
                                                  metadata.version(), kind(metadata.infoDictionary), sources});
    }
    report.truncatedRoots = std::move(truncatedRoots);
    sortDistinct(unreadableDirectoryURLs);
    report.unreadableDirectoryURLs = std::move(unreadableDirectoryURLs);
    return report;
}

ApplicationInventory::DirectoryCandidates ApplicationInventory::directoryCandidates(
    const std::vector<std::string>& roots, int maximumDepth, int maximumEntriesPerRoot) {
    DirectoryCandidates result;
    for (const auto& root : roots) {
        if (!Paths::isFileURL(root)) continue;
        if (lowercasePathExtension(root) == "app") {
            result.candidates.push_back(root);
            continue;
        }
        if (maximumDepth <= 0 || maximumEntriesPerRoot <= 0) {
            result.truncatedRoots.push_back(root);
            continue;
        }
        std::deque<std::pair<std::string, int>> queue{{root, 0}};
        long long entries = 0;
        while (!queue.empty()) {
            if (entries >= maximumEntriesPerRoot) {
                result.truncatedRoots.push_back(root);
                break;
            }
            const auto [directory, depth] = queue.front();
            queue.pop_front();
            auto names = Paths::directoryNames(directory);
            if (!names) {
                result.unreadableDirectoryURLs.push_back(directory);
                continue;
            }
            entries += static_cast<long long>(names->size());
            std::sort(names->begin(), names->end());
            std::vector<std::string> children;
            children.reserve(names->size());
            for (const auto& name : *names) children.push_back(Paths::appending(directory, name));
            for (const auto& child : children) {
                if (lowercasePathExtension(child) == "app") result.candidates.push_back(child);
            }
            for (const auto& child : children) {
                if (isBundleExtension(lowercasePathExtension(child))) continue;
                struct stat st {};
                if (::lstat(child.c_str(), &st) != 0) {
                    result.unreadableDirectoryURLs.push_back(child);
                    continue;
                }
                if (!S_ISDIR(st.st_mode)) continue;
                if (depth + 1 < maximumDepth && entries < maximumEntriesPerRoot) {
                    queue.emplace_back(child, depth + 1);
                } else {
                    result.truncatedRoots.push_back(root);
                }
            }
        }
    }
    sortDistinct(result.truncatedRoots);
    sortDistinct(result.unreadableDirectoryURLs);
    return result;
}

std::vector<std::string> ApplicationInventory::registeredURLs(const std::set<std::string>& bundleIdentifiers,
                                                              const ApplicationRegistry& registry) {
    std::vector<std::string> urls;
    for (const auto& identifier : bundleIdentifiers) {
        if (identifier.empty()) continue;
        if (auto registered = registry.applicationURLs(identifier)) {
            urls.insert(urls.end(), registered->begin(), registered->end());
        }
    }
    return urls;
}

}  // namespace corvane
