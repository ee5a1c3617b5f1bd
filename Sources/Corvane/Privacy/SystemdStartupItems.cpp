#include "Corvane/Privacy/SystemdStartupItems.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/LaunchItems.h"
#include "Corvane/Privacy/StartupItemDisplayNames.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

namespace P = PathUtilities;

constexpr const char* kOwnDomain = "Utente";
constexpr const char* kSessionDomain = "Sistema";
constexpr const char* kMachineDomain = "Daemon";
constexpr const char* kStoredDomain = "Disabilitato";

bool isPullingFolderName(std::string_view name) {
    for (const std::string_view suffix : {std::string_view(".wants"), std::string_view(".requires"), std::string_view(".upholds")}) {
        if (name.size() > suffix.size() && name.ends_with(suffix) &&
            systemdName::isValid(name.substr(0, name.size() - suffix.size()))) {
            return true;
        }
    }
    return false;
}

// A link path relative to a unit folder as the switch writes them: "<unit>" (an alias) or
// "<unit>.wants/<unit>" (and .requires, .upholds). Anything else is never touched.
bool isUnitLinkPath(std::string_view relative) {
    const auto slash = relative.find('/');
    if (slash == std::string_view::npos) return systemdName::isValid(relative);
    return isPullingFolderName(relative.substr(0, slash)) && systemdName::isValid(relative.substr(slash + 1));
}

std::vector<std::string> sortedNames(int folder) {
    std::vector<std::string> names;
    fsx::listDirectory(folder, {}, [&](std::string_view name) { names.emplace_back(name); });
    std::sort(names.begin(), names.end());
    return names;
}

// The sorted names in `folder`; none for a folder that is missing, and none with the folder named
// in `unread` (when given) for one that exists but cannot be listed.
std::vector<std::string> unitFolderNames(const MacRoot& root, const std::string& folder,
                                         std::vector<UnreadStartupFolder>* unread = nullptr) {
    try {
        const fsx::FD listing = inroot::open(root, folder, O_RDONLY | O_DIRECTORY);
        return sortedNames(listing.get());
    } catch (const fsx::SystemError& error) {
        if (unread != nullptr && error.errnoValue() != ENOENT) unread->push_back({folder, error.errnoValue()});
        return {};
    }
}

// `name` below `dirfd` as a folder, never a link (ELOOP) nor anything else (ENOTDIR); made
// (mode 0755) first with `create`.
fsx::FD folderBelow(int dirfd, const std::string& name, bool create) {
    if (create) {
        try {
            fsx::makeDirectoryAt(dirfd, name, 0755);
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() != EEXIST) throw;
        }
    }
    return fsx::openDirectoryAt(dirfd, name, fsx::Access::read);
}

std::string linkFolderName(const std::string& relative) {
    const auto slash = relative.find('/');
    return slash == std::string::npos ? std::string(".") : relative.substr(0, slash);
}

std::string linkName(const std::string& relative) { return relative.substr(relative.find('/') + 1); }

// The folder holding the link at `relative` below `base` (base itself for an alias), reached
// without following a link.
fsx::FD linkFolder(int base, const std::string& relative, bool create) {
    const std::string folder = linkFolderName(relative);
    return folderBelow(base, folder, create && folder != ".");
}

// Deletes the entry when it is a symbolic link; anything else stays.
void unlinkUnitLink(int base, const std::string& relative) {
    try {
        const fsx::FD folder = linkFolder(base, relative, false);
        if (fsx::statAt(folder.get(), linkName(relative)).isSymbolicLink()) fsx::unlinkAt(folder.get(), linkName(relative), false);
    } catch (const fsx::SystemError&) {
    }
}

void removeFolderIfEmpty(int parent, const std::string& name) {
    try {
        fsx::unlinkAt(parent, name, true);
    } catch (const fsx::SystemError&) {
        // not empty, or gone
    }
}

// After the link at `relative` left `base`: its pulling folder, when emptied.
void removeLinkFolderIfEmpty(int base, const std::string& relative) {
    if (relative.find('/') != std::string::npos) removeFolderIfEmpty(base, linkFolderName(relative));
}

// The link paths kept in a unit's links folder, relative to it: links (and the plain files the
// user's own folders may hold) named as the switch writes them, each folder opened without
// following a link.
std::vector<std::string> storedUnitLinks(int kept) {
    const auto isKeptEntry = [](const fsx::Stat& st) { return st.isSymbolicLink() || st.isRegular(); };
    std::vector<std::string> links;
    for (const auto& name : sortedNames(kept)) {
        try {
            const fsx::Stat st = fsx::statAt(kept, name);
            if (st.isDirectory() && isPullingFolderName(name)) {
                const fsx::FD sub = fsx::openDirectoryAt(kept, name, fsx::Access::read);
                for (const auto& link : sortedNames(sub.get())) {
                    if (isUnitLinkPath(name + "/" + link) && isKeptEntry(fsx::statAt(sub.get(), link))) {
                        links.push_back(name + "/" + link);
                    }
                }
            } else if (isKeptEntry(st) && isUnitLinkPath(name)) {
                links.push_back(name);
            }
        } catch (const fsx::SystemError&) {
            // gone while listed
        }
    }
    return links;
}

std::optional<std::size_t> unitFolderIndex(const SystemdUnitFolders& folders, const std::string& path) {
    const std::string wanted = P::standardizedPath(path);
    for (std::size_t index = 0; index < folders.folders().size(); ++index) {
        if (P::standardizedPath(folders.folders()[index].path) == wanted) return index;
    }
    return std::nullopt;
}

// A unit's kept links: ".links/<unit>" below the store, both opened without following a link,
// so nothing outside the store is ever listed, moved or deleted as one of them. nullopt when the
// unit keeps none; a link or a file in place of either folder refuses as the other removal roads
// say it (RemovalAnchors::ChangedError: folderLinked, folderReplaced).
struct KeptLinks {
    fsx::FD links;  // ".links"
    fsx::FD unit;   // ".links/<unit>"
};
std::optional<KeptLinks> openKeptLinks(const SystemdStartupItems::Dependencies& d, const std::string& unit,
                                       bool create) {
    try {
        const fsx::FD storeFolder = d.openStore(false);
        KeptLinks kept;
        kept.links = folderBelow(storeFolder.get(), SystemdStartupItems::kLinksFolder, create);
        kept.unit = folderBelow(kept.links.get(), unit, create);
        return kept;
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() == ENOENT && !create) return std::nullopt;
        if (error.errnoValue() == ELOOP) throw RemovalAnchors::ChangedError(RemovalAnchors::Change::folderLinked);
        if (error.errnoValue() == ENOTDIR) throw RemovalAnchors::ChangedError(RemovalAnchors::Change::folderReplaced);
        throw;
    }
}

}  // namespace

SystemdStartupItems::SystemdStartupItems(Dependencies dependencies)
    : d_(std::move(dependencies)), placesRoot_(d_.places.root) {
    if (!d_.openStore) {
        d_.openStore = [root = d_.root, store = d_.store, makeFolders = d_.makeFolders](bool create) {
            if (create && makeFolders) makeFolders(store);
            return inroot::open(root, store, O_PATH | O_DIRECTORY);
        };
    }
}

bool SystemdStartupItems::isUnitExtension(std::string_view extension) { return systemdName::isListedType(extension); }

StartupItem SystemdStartupItems::record(const SystemdUnit& unit, const char* domain, bool enabled) const {
    StartupItem item;
    item.path = unit.path;
    item.domain = domain;
    item.label = unit.name;
    if (!unit.commands.empty() && !unit.commands.front().empty()) item.program = unit.commands.front().front();
    item.commands = unit.commands;
    item.tooLargeToRead = unit.tooLargeToRead;
    item.isEnabled = enabled;
    item.presentationName = StartupItemPresentation::name(unit.path, item.program, d_.language, placesRoot_);
    return item;
}

std::vector<StartupItem> SystemdStartupItems::items() const { return reading().items; }

StartupItemsReading SystemdStartupItems::reading() const {
    StartupItemsReading reading;
    std::vector<StartupItem>& items = reading.items;
    const std::string ownFolder = P::standardizedPath(d_.userUnits);
    const SystemdUnitFolders user(d_.places, SystemdScope::user);
    for (const auto& unit : user.units()) {
        const bool own = P::standardizedPath(unit.path) == P::appendingPathComponent(ownFolder, unit.name);
        if (unit.enabled || (own && unit.installable)) {
            items.push_back(record(unit, own ? kOwnDomain : kSessionDomain, unit.enabled));
        }
    }
    const SystemdUnitFolders machine(d_.places, SystemdScope::system);
    for (const auto& unit : machine.units()) {
        if (unit.enabled) items.push_back(record(unit, kMachineDomain, true));
    }
    for (const auto& name : unitFolderNames(d_.root, d_.store, &reading.unreadFolders)) {
        if (name.front() == '.' || !systemdName::isValid(name) || !isUnitExtension(systemdName::type(name))) continue;
        StartupItem item = record(user.unitAt(name, d_.store + "/" + name), kStoredDomain, false);
        item.originalPath = P::appendingPathComponent(d_.userUnits, name);
        items.push_back(std::move(item));
    }
    for (const SystemdUnitFolders* folders : {&user, &machine}) {
        reading.unreadFolders.insert(reading.unreadFolders.end(), folders->unreadFolders().begin(),
                                     folders->unreadFolders().end());
    }
    return reading;
}

void SystemdStartupItems::storeLinks(const SystemdUnit& unit, int kept) const {
    const SystemdUnitFolders user(d_.places, SystemdScope::user);
    const auto index = unitFolderIndex(user, d_.userUnits);
    if (!index) return;
    fsx::FD own;
    try {
        own = inroot::open(d_.root, d_.userUnits, O_PATH | O_DIRECTORY);
    } catch (const fsx::SystemError&) {
        return;
    }
    for (const auto& relative : user.linksNaming(unit, *index)) {
        if (!isUnitLinkPath(relative)) continue;
        try {
            const fsx::FD from = linkFolder(own.get(), relative, false);
            const fsx::FD to = linkFolder(kept, relative, true);
            unlinkUnitLink(kept, relative);  // a stale link of an earlier switch
            fsx::renameNoReplace(from.get(), linkName(relative), to.get(), linkName(relative));
            removeLinkFolderIfEmpty(own.get(), relative);
        } catch (const Error&) {
            // The link stays: it names a unit that is no longer there, so it starts nothing.
        }
    }
}

bool SystemdStartupItems::restoreLinks(int kept) const {
    const auto stored = storedUnitLinks(kept);
    if (stored.empty()) return false;
    d_.makeFolders(d_.userUnits);
    const fsx::FD own = inroot::open(d_.root, d_.userUnits, O_PATH | O_DIRECTORY);
    for (const auto& relative : stored) {
        try {
            const fsx::FD from = linkFolder(kept, relative, false);
            const fsx::FD to = linkFolder(own.get(), relative, true);
            fsx::renameNoReplace(from.get(), linkName(relative), to.get(), linkName(relative));
            removeLinkFolderIfEmpty(kept, relative);
        } catch (const Error&) {
            // A link of that name is there already: it stays, and so does the kept one.
        }
    }
    return true;
}

void SystemdStartupItems::makeInstallLinks(const SystemdUnit& unit) const {
    // Never switched off here: the links its [Install] asks for, relative, as `systemctl enable` makes them.
    std::string pulled = unit.name;
    if (systemdName::isTemplate(unit.name)) {
        pulled = unit.defaultInstance ? systemdName::withInstance(unit.name, *unit.defaultInstance) : std::string();
    }
    std::vector<std::pair<std::string, std::string>> links;  // relative path, target
    const auto pull = [&](const std::vector<std::string>& targets, const char* suffix) {
        for (const auto& target : targets) {
            if (!pulled.empty() && systemdName::isValid(target) && systemdName::isValid(pulled)) {
                links.emplace_back(target + suffix + "/" + pulled, "../" + unit.name);
            }
        }
    };
    pull(unit.wantedBy, ".wants");
    pull(unit.requiredBy, ".requires");
    pull(unit.upheldBy, ".upholds");
    for (const auto& alias : unit.aliases) {
        if (systemdName::isValid(alias) && systemdName::type(alias) == systemdName::type(unit.name) && alias != unit.name) {
            links.emplace_back(alias, unit.name);
        }
    }
    if (links.empty()) return;
    fsx::FD own;
    try {
        d_.makeFolders(d_.userUnits);
        own = inroot::open(d_.root, d_.userUnits, O_PATH | O_DIRECTORY);
    } catch (const Error&) {
        return;
    }
    for (const auto& [relative, target] : links) {
        try {
            const fsx::FD folder = linkFolder(own.get(), relative, true);
            if (::symlinkat(target.c_str(), folder.get(), linkName(relative).c_str()) != 0 && errno != EEXIST) {
                fsx::throwErrno("symlinkat");
            }
        } catch (const Error&) {
            // as systemctl enable: the other links are still made
        }
    }
}

StartupSwitchOutcome SystemdStartupItems::setEnabled(const StartupItem& item, bool enabled) const {
    constexpr StartupSwitchOutcome unchanged{StartupSwitchOutcome::Kind::unchanged};
    // The unit moved either way; a manager that did not follow is told with its status.
    const auto told = [](int status, StartupSwitchOutcome::Kind kind) {
        return status == 0 ? StartupSwitchOutcome{} : StartupSwitchOutcome{kind, status};
    };
    if ((item.domain != kOwnDomain && item.domain != kStoredDomain) || item.isEnabled == enabled) return unchanged;
    const std::string path = P::standardizedPath(item.path);
    const std::string name = P::lastPathComponent(path);
    if (!systemdName::isValid(name) || !isUnitExtension(systemdName::type(name))) return unchanged;
    const std::string parent = P::deletingLastPathComponent(path);
    const bool stored = parent == P::standardizedPath(d_.store);
    const bool own = parent == P::standardizedPath(d_.userUnits);
    const SystemdUnitFolders user(d_.places, SystemdScope::user);
    if (!enabled) {
        if (!own) return unchanged;
        // Everything that can refuse is asked before the unit is stopped: the file is the one the
        // list showed, the store has no file of its name, its links record is the store's own.
        if (d_.prove) d_.prove(path);
        {
            const fsx::FD store = d_.openStore(true);
            struct stat st {};
            if (::fstatat(store.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) throw fsx::SystemError(EEXIST, "renameat2");
        }
        const std::optional<KeptLinks> kept = openKeptLinks(d_, name, true);
        const SystemdUnit unit = user.unitAt(name, path);
        const int stopped = d_.tell("stop", name);
        try {
            d_.move(path, d_.store + "/" + name);
        } catch (const Error& failure) {
            // Still in place as the list showed it: it runs again. The record made for its links goes.
            bool inPlace = true;
            try {
                if (d_.prove) d_.prove(path);
            } catch (const Error&) {
                inPlace = false;
            }
            const bool running = inPlace && d_.tell("start", name) == 0;
            removeFolderIfEmpty(kept->links.get(), name);
            if (running) throw;
            // Stopped, and not started again: the error says so, as the launchd road says it.
            throw Error(failure.domain(), failure.code(),
                        L10n::trFormat(LaunchItems::kStoppedMessage, d_.language, AppErrorText::message(failure, d_.language)),
                        failure.clone());
        }
        storeLinks(unit, kept->unit.get());
        return told(stopped, StartupSwitchOutcome::Kind::notStopped);
    }
    if (stored) {
        const std::string target = item.originalPath.value_or(P::appendingPathComponent(d_.userUnits, name));
        // Only back among the user's own units, under its own name.
        if (P::deletingLastPathComponent(P::standardizedPath(target)) != P::standardizedPath(d_.userUnits) ||
            P::lastPathComponent(target) != name) {
            return unchanged;
        }
        // A links record that is not the store's own folder refuses before anything moves.
        const std::optional<KeptLinks> kept = openKeptLinks(d_, name, false);
        d_.makeFolders(d_.userUnits);
        d_.move(path, target);
        const bool restored = kept && restoreLinks(kept->unit.get());
        if (kept) removeFolderIfEmpty(kept->links.get(), name);
        if (!restored) makeInstallLinks(SystemdUnitFolders(d_.places, SystemdScope::user).unitAt(name, target));
    } else if (own) {
        const std::optional<KeptLinks> kept = openKeptLinks(d_, name, false);
        const bool restored = kept && restoreLinks(kept->unit.get());
        if (kept) removeFolderIfEmpty(kept->links.get(), name);
        if (!restored) makeInstallLinks(user.unitAt(name, path));
    } else {
        return unchanged;
    }
    return told(d_.tell("start", name), StartupSwitchOutcome::Kind::notStarted);
}

void SystemdStartupItems::remove(const std::string& path, const std::function<void()>& trash) const {
    const std::string standardized = P::standardizedPath(path);
    const std::string name = P::lastPathComponent(standardized);
    const std::string parent = P::deletingLastPathComponent(standardized);
    if (parent == P::standardizedPath(d_.store)) {
        // A links record that is not the store's own folder refuses before anything moves.
        const std::optional<KeptLinks> kept =
            systemdName::isValid(name) ? openKeptLinks(d_, name, false) : std::nullopt;
        trash();
        if (!kept) return;
        for (const auto& relative : storedUnitLinks(kept->unit.get())) {
            unlinkUnitLink(kept->unit.get(), relative);
            removeLinkFolderIfEmpty(kept->unit.get(), relative);
        }
        removeFolderIfEmpty(kept->links.get(), name);
        return;
    }
    std::vector<std::string> links;
    if (parent == P::standardizedPath(d_.userUnits) && systemdName::isValid(name)) {
        const SystemdUnitFolders user(d_.places, SystemdScope::user);
        if (const auto index = unitFolderIndex(user, d_.userUnits)) links = user.linksNaming(user.unitAt(name, standardized), *index);
    }
    trash();
    fsx::FD own;
    try {
        own = inroot::open(d_.root, d_.userUnits, O_PATH | O_DIRECTORY);
    } catch (const fsx::SystemError&) {
        return;
    }
    for (const auto& relative : links) {
        if (!isUnitLinkPath(relative)) continue;
        unlinkUnitLink(own.get(), relative);
        removeLinkFolderIfEmpty(own.get(), relative);
    }
}

}  // namespace corvane
