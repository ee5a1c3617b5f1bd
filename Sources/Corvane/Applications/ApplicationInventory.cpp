// Bundle discovery by folder walk and bundle validation.
//
// Data flow: roots → directoryCandidates (breadth-first, lstat only, bounded by depth and by
// names listed per root) → candidate lists of every source → validate (merged by canonical
// path, each bundle checked once, sorted by canonical path) → Report. Invariants: no link is
// followed while walking, no bundle is entered, and a property list is parsed only when it
// is a local regular file within its size limit, so evicted or huge files are never read.
// A look, open or read that fails for any reason but an absent file (EIO, EACCES on a folder,
// ENOMEM …) rejects nothing for good: the bundle is named as not read, with its errno, and
// the inventory is partial. Only an absent file or invalid content is a verdict.
#include "Corvane/Applications/ApplicationInventory.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <limits>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/Presence.h"
#include "Corvane/Shared/RegularFile.h"

namespace corvane {

namespace {

namespace Paths = ApplicationPaths;
using Reason = ApplicationInventory::RejectionReason;

// Used both to mark applications nested inside another bundle and to keep the walk from entering
// any bundle.
bool isBundleExtension(const std::string& extension) {
    return extension == "app" || extension == "framework" || extension == "appex" || extension == "plugin";
}

// The test seam: a step that answers with an errno before the system call is made.
std::mutex& inventoryFaultMutex() {
    // A function-local static is initialised once, on first use, even when several threads call at
    // once.
    static std::mutex mutex;
    return mutex;
}

// Holds the installed fault; it is replaced only under inventoryFaultMutex.
std::shared_ptr<const ApplicationInventory::ReadFault>& inventoryFaultSlot() {
    static std::shared_ptr<const ApplicationInventory::ReadFault> fault;
    return fault;
}

// The shared_ptr is copied under the lock and called outside it, so a test replacing the fault
// meanwhile cannot destroy the callback mid-call; no fault, or an empty function, answers 0.
int inventoryFault(const std::string& path, ApplicationInventory::ReadStep step) {
    std::shared_ptr<const ApplicationInventory::ReadFault> fault;
    {
        std::lock_guard lock(inventoryFaultMutex());
        fault = inventoryFaultSlot();
    }
    return fault && *fault ? (*fault)(path, step) : 0;
}

// The system calls of a bundle's reading, each first asking the test seam.
int inventoryLookAt(const std::string& path, struct stat& st, bool followLinks) {
    // A seam answer behaves like the failed system call, setting errno and returning -1, so
    // callers handle both the same way.
    if (const int error = inventoryFault(path, ApplicationInventory::ReadStep::look)) {
        errno = error;
        return -1;
    }
    return followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
}

// Flags that cannot be read count as not dataless.
bool inventoryIsDataless(const std::string& path) {
    const auto flags = FileFlags::read(path);
    return flags && (*flags & MacFileFlag::SF_DATALESS) != 0;
}

// The file manager's "exists and is a directory" (links followed): there as a directory; not
// there, or not a directory; or not known, with the errno that stopped the look.
Presence directoryPresence(const std::string& path) {
    struct stat st {};
    // Whether the failure means "not there" or "not known" is left to Presence::ofFailure.
    if (inventoryLookAt(path, st, true) != 0) return Presence::ofFailure(errno);
    return S_ISDIR(st.st_mode) ? Presence::there() : Presence::notThere();
}

// isLocalRegularFile with a third answer: not known, when the look failed for any reason but an
// absent path (the errno in the Presence).
Presence inventoryRegularFilePresence(const std::string& url, std::int64_t maximumSize) {
    // Links are resolved before the lstat, so a link to a regular file counts as that file.
    const std::string resolved = ApplicationPaths::resolvingSymlinks(url);
    struct stat st {};
    if (inventoryLookAt(resolved, st, false) != 0) return Presence::ofFailure(errno);
    // A dataless file answers notThere, so its contents are never read.
    if (!S_ISREG(st.st_mode) || inventoryIsDataless(resolved)) return Presence::notThere();
    // A size equal to the maximum is still accepted.
    return static_cast<std::int64_t>(st.st_size) <= maximumSize ? Presence::there() : Presence::notThere();
}

std::string inventoryLowercased(std::string text) {
    // The unsigned char parameter keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// std::unique removes only adjacent repeats, so the sort must come first.
void sortDistinct(std::vector<std::string>& paths) {
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

// Where a bundle's reading failed: the place and its errno (0 while nothing failed).
struct InventoryUnread {
    std::string path;
    int error = 0;

    // Records a look that could not tell; true when it did.
    bool note(const std::string& place, const Presence& presence) {
        // Only a look that could not tell is recorded; a later note overwrites an earlier one, so
        // the last failure is kept.
        if (!presence.isUnknown()) return false;
        path = place;
        error = presence.errnoValue();
        return true;
    }
    void note(const std::string& place, int errnoValue) {
        path = place;
        // An errno of 0 becomes EIO, so error != 0 reliably means that something failed.
        error = errnoValue != 0 ? errnoValue : EIO;
    }
};

std::variant<std::string, Reason> wrappedPayload(const std::string& bundle, InventoryUnread& unread) {
    const std::string marker = Paths::appending(bundle, "WrappedBundle");
    std::string target;
    struct stat st {};
    if (inventoryLookAt(marker, st, false) == 0) {
        // A WrappedBundle marker that is present but is not a symbolic link makes the bundle
        // invalid; its canonical target becomes the payload.
        if (!S_ISLNK(st.st_mode)) return Reason::invalidWrappedBundle;
        target = Paths::canonical(marker);
    } else if (errno != ENOENT) {
        // A marker that may be there but cannot be looked at is not read, not a broken bundle.
        unread.note(marker, Presence::ofFailure(errno));
        return Reason::invalidWrappedBundle;
    } else {
        // Without a marker, the Wrapper folder must hold exactly one .app.
        const std::string wrapper = Paths::appending(bundle, "Wrapper");
        // Containment is tested after canonicalisation, so a Wrapper that links outside the bundle
        // is rejected.
        if (!ApplicationInventory::isContained(wrapper, bundle)) return Reason::unreadableInfoDictionary;
        const int fault = inventoryFault(wrapper, ApplicationInventory::ReadStep::open);
        DIR* stream = fault == 0 ? ::opendir(wrapper.c_str()) : nullptr;
        if (stream == nullptr) {
            unread.note(wrapper, Presence::ofFailure(fault != 0 ? fault : errno));
            return Reason::unreadableInfoDictionary;
        }
        std::vector<std::string> applications;
        // readdir returns null both at the end and on an error; errno is cleared before each call
        // so the two can be told apart afterwards.
        errno = 0;
        while (const dirent* entry = ::readdir(stream)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && lowercasePathExtension(name) == "app") applications.push_back(name);
            errno = 0;
        }
        const int listing = errno;
        ::closedir(stream);
        if (listing != 0) {
            unread.note(wrapper, listing);
            return Reason::unreadableInfoDictionary;
        }
        // No application, or two of them such as A.app and B.app, makes the bundle invalid.
        if (applications.size() != 1) return Reason::invalidWrappedBundle;
        target = Paths::canonical(Paths::appending(wrapper, applications.front()));
    }
    // A marker link that points outside the bundle, or at something that is not an .app, is
    // rejected here.
    if (lowercasePathExtension(target) != "app" || !ApplicationInventory::isContained(target, bundle)) {
        return Reason::invalidWrappedBundle;
    }
    // The look follows links; a payload that is not there leaves unread untouched, which makes it
    // a verdict, while an unknown one names the bundle as not read.
    const Presence payload = directoryPresence(target);
    if (!payload.isThere()) {
        unread.note(target, payload);
        return Reason::invalidWrappedBundle;
    }
    return target;
}

// The property list at `path`: the dictionary; nullopt for a file that is absent, too large,
// dataless or no dictionary, and also for one whose look, open or read failed (then `unread`
// names it with the errno).
std::optional<PlistValue::Dictionary> readInfoDictionary(const std::string& path, InventoryUnread& unread) {
    const auto maximum = ApplicationInventory::maximumInfoPlistBytes;
    // A file that is absent, too large, dataless or not regular gives nullopt without marking
    // unread, because note ignores notThere.
    if (const Presence file = inventoryRegularFilePresence(path, maximum); !file.isThere()) {
        unread.note(path, file);
        return std::nullopt;
    }
    int fault = inventoryFault(path, ApplicationInventory::ReadStep::open);
    const int fd = fault == 0 ? openRegularFile(path.c_str(), O_RDONLY) : -1;
    if (fd < 0) {
        unread.note(path, Presence::ofFailure(fault != 0 ? fault : errno));
        return std::nullopt;
    }
    struct stat st {};
    // The open file is checked again through its descriptor because the file may have changed
    // since the look by path.
    if (::fstat(fd, &st) != 0) {
        unread.note(path, errno);
        ::close(fd);
        return std::nullopt;
    }
    // A file that stopped being regular or grew past the limit after the look is a verdict, not an
    // unread bundle.
    if (!S_ISREG(st.st_mode) || st.st_size > maximum) {
        ::close(fd);
        return std::nullopt;
    }
    // The buffer is sized from fstat; short reads loop, and an early end of file keeps only the
    // bytes read, via the resize below.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    fault = inventoryFault(path, ApplicationInventory::ReadStep::read);
    while (done < bytes.size()) {
        const ssize_t n = fault == 0 ? ::read(fd, bytes.data() + done, bytes.size() - done) : (errno = fault, ssize_t{-1});
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Opened but not read: the bundle is not known to be anything.
            unread.note(path, errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    // Content that does not parse, or whose root is not a dictionary, is invalid content, so
    // unread stays untouched.
    auto value = PropertyList::parse(bytes);
    if (!value) return std::nullopt;
    const auto* dictionary = value->dictionary();
    if (dictionary == nullptr) return std::nullopt;
    return *dictionary;
}

// The returned pointer points into `dictionary` and is valid only while it lives.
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
    // Reached only for a value outside the enumerators, which gives an empty view.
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

// Display name first, then bundle name, then the file name without its extension:
// "/Applications/Foo.app" gives "Foo".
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

// Only the parent's components are tested, so a bundle's own .app does not count;
// ".../Xcode.app/Contents/Applications/Foo.app" is embedded.
bool ApplicationInventory::isEmbedded(const std::string& url) {
    const auto parts = Paths::components(Paths::parent(url));
    return std::any_of(parts.begin(), parts.end(),
                       [](const std::string& part) { return isBundleExtension(lowercasePathExtension(part)); });
}

bool ApplicationInventory::isLocalRegularFile(const std::string& url, std::int64_t maximumSize) {
    return inventoryRegularFilePresence(url, maximumSize).isThere();
}

void ApplicationInventory::setReadFaultForTesting(ReadFault fault) {
    // An empty function installs nullptr, which removes the seam.
    auto installed = fault ? std::make_shared<const ReadFault>(std::move(fault)) : nullptr;
    std::lock_guard lock(inventoryFaultMutex());
    inventoryFaultSlot() = std::move(installed);
}

// The container must be a strict component prefix: equal paths give false, and "/A/B" does not
// contain "/A/Bc/x".
bool ApplicationInventory::isContained(const std::string& url, const std::string& container) {
    const auto inner = Paths::components(Paths::canonical(url));
    const auto outer = Paths::components(Paths::canonical(container));
    return outer.size() < inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

// Numbers count as true when non-zero; strings only when they are "yes", "true" or "1" in any
// case; other types are false.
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

// The order decides overlaps: a web application is never reported as an agent, and a bundle with
// both LSBackgroundOnly and LSUIElement is a backgroundAgent.
ApplicationInventory::Kind ApplicationInventory::kind(const PlistValue::Dictionary& info) {
    if (auto executable = stringMember(info, "CFBundleExecutable"); executable && inventoryLowercased(*executable) == "app_mode_loader") {
        return Kind::webApplication;
    }
    if (info.count("CrAppModeShortcutID") != 0) return Kind::webApplication;
    if (boolean(member(info, "LSBackgroundOnly"))) return Kind::backgroundAgent;
    if (boolean(member(info, "LSUIElement"))) return Kind::accessory;
    return Kind::application;
}

namespace {

// The steps of validatedMetadata; a rejection that comes from a failed read also fills `unread`.
std::variant<ApplicationInventory::BundleMetadata, Reason> inventoryValidatedBundle(const std::string& url, InventoryUnread& unread) {
    using BundleMetadata = ApplicationInventory::BundleMetadata;
    using ReadStep = ApplicationInventory::ReadStep;
    constexpr auto maximumInfoPlistBytes = ApplicationInventory::maximumInfoPlistBytes;
    // The extension is compared lowercased, so "Foo.APP" passes.
    if (!Paths::isFileURL(url) || lowercasePathExtension(url) != "app") return Reason::notAnApplicationBundle;
    if (const Presence bundle = directoryPresence(url); !bundle.isThere()) {
        unread.note(url, bundle);
        return Reason::unavailableBundle;
    }

    BundleMetadata metadata;
    metadata.bundleURL = url;
    std::string plistPath;
    const std::string macPlist = Paths::appending(url, "Contents/Info.plist");
    // An unknown answer returns at once, so a property list that cannot be looked at is never
    // taken for a wrapped bundle.
    const Presence macInfo = inventoryRegularFilePresence(macPlist, maximumInfoPlistBytes);
    // "Contents" or its property list that cannot be looked at is no sign of a wrapped bundle.
    if (unread.note(macPlist, macInfo)) return Reason::unreadableInfoDictionary;
    if (macInfo.isThere()) {
        metadata.payloadURL = url;
        plistPath = macPlist;
    } else {
        auto payload = wrappedPayload(url, unread);
        if (const auto* reason = std::get_if<Reason>(&payload)) return *reason;
        metadata.payloadURL = std::get<std::string>(payload);
        metadata.isWrappedIOSApplication = true;
        plistPath = Paths::appending(metadata.payloadURL, "Info.plist");
        // Containment is checked because the payload name comes from the bundle's own contents.
        if (!ApplicationInventory::isContained(plistPath, metadata.payloadURL)) return Reason::invalidWrappedBundle;
    }

    auto info = readInfoDictionary(plistPath, unread);
    if (!info) return Reason::unreadableInfoDictionary;
    metadata.infoDictionary = std::move(*info);
    const auto& dictionary = metadata.infoDictionary;

    // Only the exact string "APPL" passes; a missing or non-string type is rejected.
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
        // A wrapped bundle must claim iPhoneOS, either in its platforms or through
        // LSRequiresIPhoneOS, and must carry a non-empty identifier.
        if (!(supportsIPhoneOS || ApplicationInventory::boolean(member(dictionary, "LSRequiresIPhoneOS"))) || !identifier ||
            identifier->empty()) {
            return Reason::invalidWrappedBundle;
        }
    }

    const auto executableName = stringMember(dictionary, "CFBundleExecutable");
    // Names that are empty, dot entries, or contain '/' or NUL are refused because they could
    // reach outside the executable's folder.
    if (!executableName || executableName->empty() || *executableName == "." || *executableName == ".." ||
        executableName->find('/') != std::string::npos || executableName->find('\0') != std::string::npos) {
        return Reason::invalidExecutableName;
    }

    if (metadata.isWrappedIOSApplication) {
        metadata.executableURL = Paths::appending(metadata.payloadURL, *executableName);
        if (!ApplicationInventory::isContained(metadata.executableURL, metadata.payloadURL)) return Reason::invalidWrappedBundle;
    } else {
        metadata.executableURL = Paths::appending(Paths::appending(url, "Contents/MacOS"), *executableName);
    }

    // Not executable for the user (EACCES) or not there is an answer; any other failure of the
    // look (its folder failing to read, say) leaves the bundle not read.
    const int executableFault = inventoryFault(metadata.executableURL, ReadStep::look);
    // access follows links; EACCES or EPERM is a verdict, while any other error also names the
    // executable as not read.
    if (executableFault != 0 || ::access(metadata.executableURL.c_str(), X_OK) != 0) {
        const int error = executableFault != 0 ? executableFault : errno;
        if (error != EACCES && error != EPERM) unread.note(metadata.executableURL, Presence::ofFailure(error));
        return Reason::unavailableExecutable;
    }
    // Executables have no size limit; something that exists but is not a regular file, such as a
    // folder, is a verdict.
    const Presence executable =
        inventoryRegularFilePresence(metadata.executableURL, std::numeric_limits<std::int64_t>::max());
    if (!executable.isThere()) {
        unread.note(metadata.executableURL, executable);
        return Reason::unavailableExecutable;
    }
    return metadata;
}

}  // namespace

std::variant<ApplicationInventory::BundleMetadata, ApplicationInventory::RejectionReason>
ApplicationInventory::validatedMetadata(const std::string& url, UnreadBundle* unreadBundle) {
    InventoryUnread unread;
    auto result = inventoryValidatedBundle(url, unread);
    if (unreadBundle != nullptr) {
        *unreadBundle = UnreadBundle{url, unread.error != 0 ? unread.path : std::string(), unread.error};
    }
    return result;
}

std::optional<ApplicationInventory::BundleMetadata> ApplicationInventory::bundleMetadata(const std::string& url) {
    if (!Paths::isFileURL(url)) return std::nullopt;
    // The path is canonicalised first; unlike validate, no check for embedding is made.
    auto result = validatedMetadata(Paths::canonical(url));
    if (auto* metadata = std::get_if<BundleMetadata>(&result)) return std::move(*metadata);
    return std::nullopt;
}

ApplicationInventory::Report ApplicationInventory::validate(const std::vector<CandidateList>& candidates,
                                                            std::vector<std::string> truncatedRoots,
                                                            std::vector<std::string> unreadableDirectoryURLs) {
    Report report;
    // Keying by canonical path merges one bundle found by several sources into one entry with all
    // its sources, and gives ascending output.
    std::map<std::string, std::set<Source>> merged;  // ordered by canonical path
    for (const auto& list : candidates) {
        for (const auto& url : list.urls) {
            // Non-file URLs are rejected before merging, so the same one can be rejected once per
            // source.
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
            if (bundle.isUnknown()) {
                // The bundle is added to the unreadable places so the caller can mark the
                // inventory partial.
                unreadableDirectoryURLs.push_back(url);
                report.unreadBundles.push_back({url, url, bundle.errnoValue()});
            }
            continue;
        }
        UnreadBundle unread;
        auto result = validatedMetadata(url, &unread);
        if (const auto* reason = std::get_if<Reason>(&result)) {
            report.rejections.push_back({url, *reason});
            // A reading that failed half-way is no verdict on the bundle: it is named, not read.
            if (unread.error != 0) {
                // The whole bundle, not the failing inner path, joins the unreadable places; the
                // UnreadBundle keeps the inner path and errno.
                unreadableDirectoryURLs.push_back(url);
                report.unreadBundles.push_back(std::move(unread));
            }
            continue;
        }
        const auto& metadata = std::get<BundleMetadata>(result);
        report.applications.push_back(Application{url, metadata.name(), metadata.bundleIdentifier(),
                                                  metadata.version(), kind(metadata.infoDictionary), sources});
    }
    report.truncatedRoots = std::move(truncatedRoots);
    // Deduplicated because the walk and the validation may both name the same path.
    sortDistinct(unreadableDirectoryURLs);
    report.unreadableDirectoryURLs = std::move(unreadableDirectoryURLs);
    return report;
}

ApplicationInventory::DirectoryCandidates ApplicationInventory::directoryCandidates(
    const std::vector<std::string>& roots, int maximumDepth, int maximumEntriesPerRoot) {
    DirectoryCandidates result;
    for (const auto& root : roots) {
        // Non-file roots are skipped silently and never count as truncated.
        if (!Paths::isFileURL(root)) continue;
        // A root that is itself an application is a candidate and is not walked.
        if (lowercasePathExtension(root) == "app") {
            result.candidates.push_back(root);
            continue;
        }
        // With a zero limit, nothing is listed and the root counts as cut short.
        if (maximumDepth <= 0 || maximumEntriesPerRoot <= 0) {
            result.truncatedRoots.push_back(root);
            continue;
        }
        std::deque<std::pair<std::string, int>> queue{{root, 0}};
        long long entries = 0;
        while (!queue.empty()) {
            // The limit is tested before each folder and counts the names listed, so one large
            // folder can overshoot it; once reached, the rest of the queue is dropped.
            if (entries >= maximumEntriesPerRoot) {
                result.truncatedRoots.push_back(root);
                break;
            }
            const auto [directory, depth] = queue.front();
            queue.pop_front();
            // A folder that cannot be listed is recorded as unreadable, and the walk goes on with
            // the rest.
            auto names = Paths::directoryNames(directory);
            if (!names) {
                result.unreadableDirectoryURLs.push_back(directory);
                continue;
            }
            entries += static_cast<long long>(names->size());
            // Sorting the names gives a stable order for candidates and for the queue.
            std::sort(names->begin(), names->end());
            std::vector<std::string> children;
            children.reserve(names->size());
            for (const auto& name : *names) children.push_back(Paths::appending(directory, name));
            for (const auto& child : children) {
                // Any name ending in .app is a candidate whatever its type; validation judges it
                // later.
                if (lowercasePathExtension(child) == "app") result.candidates.push_back(child);
            }
            for (const auto& child : children) {
                // Bundles are never entered, and never looked at here.
                if (isBundleExtension(lowercasePathExtension(child))) continue;
                struct stat st {};
                // lstat does not follow links, so a linked folder is not S_ISDIR and is never
                // entered.
                if (::lstat(child.c_str(), &st) != 0) {
                    result.unreadableDirectoryURLs.push_back(child);
                    continue;
                }
                if (!S_ISDIR(st.st_mode)) continue;
                // The root is depth 0: with a maximumDepth of 3, subfolders at depths 1 and 2 are
                // queued, and a folder at depth 2 with subfolders marks the root truncated.
                if (depth + 1 < maximumDepth && entries < maximumEntriesPerRoot) {
                    queue.emplace_back(child, depth + 1);
                } else {
                    // The same root may be pushed many times here; sortDistinct below leaves one.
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
        // An identifier the registry cannot answer for adds nothing.
        if (auto registered = registry.applicationURLs(identifier)) {
            urls.insert(urls.end(), registered->begin(), registered->end());
        }
    }
    return urls;
}

}  // namespace corvane
