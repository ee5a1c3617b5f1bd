#include "Corvane/Privacy/SystemdStartupItems.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/StartupItemDisplayNames.h"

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

std::optional<fsx::Stat> unitEntryStat(const MacRoot& root, const std::string& path) {
    try {
        const fsx::FD parent = inroot::open(root, P::deletingLastPathComponent(path), O_PATH | O_DIRECTORY);
        return fsx::statAt(parent.get(), P::lastPathComponent(path));
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
}

// Deletes the entry when it is a symbolic link; anything else stays.
void unlinkUnitLink(const MacRoot& root, const std::string& path) {
    try {
        const fsx::FD parent = inroot::open(root, P::deletingLastPathComponent(path), O_PATH | O_DIRECTORY);
        const std::string name = P::lastPathComponent(path);
        if (fsx::statAt(parent.get(), name).isSymbolicLink()) fsx::unlinkAt(parent.get(), name, false);
    } catch (const fsx::SystemError&) {
    }
}

void removeFolderIfEmpty(const MacRoot& root, const std::string& path) {
    try {
        const fsx::FD parent = inroot::open(root, P::deletingLastPathComponent(path), O_PATH | O_DIRECTORY);
        fsx::unlinkAt(parent.get(), P::lastPathComponent(path), true);
    } catch (const fsx::SystemError&) {
        // not empty, or gone
    }
}

std::vector<std::string> unitFolderNames(const MacRoot& root, const std::string& folder) {
    std::vector<std::string> names;
    try {
        const fsx::FD listing = inroot::open(root, folder, O_RDONLY | O_DIRECTORY);
        fsx::listDirectory(listing.get(), {}, [&](std::string_view name) { names.emplace_back(name); });
    } catch (const fsx::SystemError&) {
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The link paths kept under a unit's links folder, relative to it.
std::vector<std::string> storedUnitLinks(const MacRoot& root, const std::string& folder) {
    std::vector<std::string> links;
    for (const auto& name : unitFolderNames(root, folder)) {
        const auto st = unitEntryStat(root, folder + "/" + name);
        if (!st) continue;
        if (st->isDirectory() && isPullingFolderName(name)) {
            for (const auto& link : unitFolderNames(root, folder + "/" + name)) {
                if (isUnitLinkPath(name + "/" + link)) links.push_back(name + "/" + link);
            }
        } else if (!st->isDirectory() && isUnitLinkPath(name)) {
            links.push_back(name);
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

}  // namespace

SystemdStartupItems::SystemdStartupItems(Dependencies dependencies)
    : d_(std::move(dependencies)), placesRoot_(d_.places.root) {}

bool SystemdStartupItems::isUnitExtension(std::string_view extension) { return systemdName::isListedType(extension); }

std::string SystemdStartupItems::linksFolder(const std::string& name) const {
    return d_.store + "/" + kLinksFolder + "/" + name;
}

StartupItem SystemdStartupItems::record(const SystemdUnit& unit, const char* domain, bool enabled) const {
    StartupItem item;
    item.path = unit.path;
    item.domain = domain;
    item.label = unit.name;
    if (!unit.commands.empty() && !unit.commands.front().empty()) item.program = unit.commands.front().front();
    item.commands = unit.commands;
    item.isEnabled = enabled;
    item.presentationName = StartupItemPresentation::name(unit.path, item.program, d_.language, placesRoot_);
    return item;
}

std::vector<StartupItem> SystemdStartupItems::items() const {
    std::vector<StartupItem> items;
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
    for (const auto& name : unitFolderNames(d_.root, d_.store)) {
        if (name.front() == '.' || !systemdName::isValid(name) || !isUnitExtension(systemdName::type(name))) continue;
        StartupItem item = record(user.unitAt(name, d_.store + "/" + name), kStoredDomain, false);
        item.originalPath = P::appendingPathComponent(d_.userUnits, name);
        items.push_back(std::move(item));
    }
    return items;
}

void SystemdStartupItems::storeLinks(const SystemdUnit& unit) const {
    const SystemdUnitFolders user(d_.places, SystemdScope::user);
    const auto index = unitFolderIndex(user, d_.userUnits);
    if (!index) return;
    const std::string kept = linksFolder(unit.name);
    for (const auto& relative : user.linksNaming(unit, *index)) {
        if (!isUnitLinkPath(relative)) continue;
        const std::string destination = kept + "/" + relative;
        try {
            d_.makeFolders(P::deletingLastPathComponent(destination));
            unlinkUnitLink(d_.root, destination);  // a stale link of an earlier switch
            d_.move(d_.userUnits + "/" + relative, destination);
            if (relative.find('/') != std::string::npos) {
                removeFolderIfEmpty(d_.root, d_.userUnits + "/" + P::deletingLastPathComponent(relative));
            }
        } catch (const Error&) {
            // The link stays: it names a unit that is no longer there, so it starts nothing.
        }
    }
}

void SystemdStartupItems::restoreLinks(const SystemdUnit& unit) const {
    const std::string kept = linksFolder(unit.name);
    const auto stored = storedUnitLinks(d_.root, kept);
    for (const auto& relative : stored) {
        const std::string destination = d_.userUnits + "/" + relative;
        try {
            d_.makeFolders(P::deletingLastPathComponent(destination));
            d_.move(kept + "/" + relative, destination);
            if (relative.find('/') != std::string::npos) {
                removeFolderIfEmpty(d_.root, kept + "/" + P::deletingLastPathComponent(relative));
            }
        } catch (const Error&) {
            // A link of that name is there already: it stays, and so does the kept one.
        }
    }
    removeFolderIfEmpty(d_.root, kept);
    if (!stored.empty()) return;

    // Never switched off here: the links its [Install] asks for, relative, as `systemctl enable` makes them.
    std::string linkName = unit.name;
    if (systemdName::isTemplate(unit.name)) {
        linkName = unit.defaultInstance ? systemdName::withInstance(unit.name, *unit.defaultInstance) : std::string();
    }
    std::vector<std::pair<std::string, std::string>> links;  // relative path, target
    const auto pull = [&](const std::vector<std::string>& targets, const char* suffix) {
        for (const auto& target : targets) {
            if (!linkName.empty() && systemdName::isValid(target) && systemdName::isValid(linkName)) {
                links.emplace_back(target + suffix + "/" + linkName, "../" + unit.name);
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
    for (const auto& [relative, target] : links) {
        const std::string path = d_.userUnits + "/" + relative;
        try {
            d_.makeFolders(P::deletingLastPathComponent(path));
            const fsx::FD folder = inroot::open(d_.root, P::deletingLastPathComponent(path), O_PATH | O_DIRECTORY);
            if (::symlinkat(target.c_str(), folder.get(), P::lastPathComponent(path).c_str()) != 0 && errno != EEXIST) {
                fsx::throwErrno("symlinkat");
            }
        } catch (const Error&) {
            // as systemctl enable: the other links are still made
        }
    }
}

void SystemdStartupItems::setEnabled(const StartupItem& item, bool enabled) const {
    if ((item.domain != kOwnDomain && item.domain != kStoredDomain) || item.isEnabled == enabled) return;
    const std::string path = P::standardizedPath(item.path);
    const std::string name = P::lastPathComponent(path);
    if (!systemdName::isValid(name) || !isUnitExtension(systemdName::type(name))) return;
    const std::string parent = P::deletingLastPathComponent(path);
    const bool stored = parent == P::standardizedPath(d_.store);
    const bool own = parent == P::standardizedPath(d_.userUnits);
    const SystemdUnitFolders user(d_.places, SystemdScope::user);
    if (!enabled) {
        if (!own) return;
        const SystemdUnit unit = user.unitAt(name, path);
        d_.tell("stop", name);
        d_.makeFolders(d_.store);
        d_.move(path, d_.store + "/" + name);
        storeLinks(unit);
        return;
    }
    if (stored) {
        const std::string target = item.originalPath.value_or(P::appendingPathComponent(d_.userUnits, name));
        // Only back among the user's own units, under its own name.
        if (P::deletingLastPathComponent(P::standardizedPath(target)) != P::standardizedPath(d_.userUnits) ||
            P::lastPathComponent(target) != name) {
            return;
        }
        d_.makeFolders(d_.userUnits);
        d_.move(path, target);
        restoreLinks(SystemdUnitFolders(d_.places, SystemdScope::user).unitAt(name, target));
    } else if (own) {
        restoreLinks(user.unitAt(name, path));
    } else {
        return;
    }
    d_.tell("start", name);
}

void SystemdStartupItems::remove(const std::string& path, const std::function<void()>& trash) const {
    const std::string standardized = P::standardizedPath(path);
    const std::string name = P::lastPathComponent(standardized);
    const std::string parent = P::deletingLastPathComponent(standardized);
    if (parent == P::standardizedPath(d_.store)) {
        trash();
        const std::string kept = linksFolder(name);
        for (const auto& relative : storedUnitLinks(d_.root, kept)) {
            unlinkUnitLink(d_.root, kept + "/" + relative);
            if (relative.find('/') != std::string::npos) {
                removeFolderIfEmpty(d_.root, kept + "/" + P::deletingLastPathComponent(relative));
            }
        }
        removeFolderIfEmpty(d_.root, kept);
        return;
    }
    std::vector<std::string> links;
    if (parent == P::standardizedPath(d_.userUnits) && systemdName::isValid(name)) {
        const SystemdUnitFolders user(d_.places, SystemdScope::user);
        if (const auto index = unitFolderIndex(user, d_.userUnits)) links = user.linksNaming(user.unitAt(name, standardized), *index);
    }
    trash();
    for (const auto& relative : links) {
        if (!isUnitLinkPath(relative)) continue;
        unlinkUnitLink(d_.root, d_.userUnits + "/" + relative);
        if (relative.find('/') != std::string::npos) {
            removeFolderIfEmpty(d_.root, d_.userUnits + "/" + P::deletingLastPathComponent(relative));
        }
    }
}

}  // namespace corvane
