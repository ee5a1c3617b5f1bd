#include "Corvane/Privacy/LaunchItems.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/SharedFileListFile.h"
#include "Corvane/Privacy/StartupItemDisplayNames.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Privacy/SystemdStartupItems.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/LocalizedCollator.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

namespace {

namespace P = PathUtilities;

constexpr std::size_t kMaximumPropertyListBytes = 1048576;

// Every missing folder of `folder` made (mode 0755), each reached inside the root.
void makeFoldersInRoot(const MacRoot& root, const std::string& folder) {
    const std::string top = P::standardizedPath(root.folder());
    const std::string target = P::standardizedPath(folder);
    std::vector<std::string> missing;
    std::string current = target;
    for (;;) {
        try {
            (void)inroot::open(root, current, O_PATH | O_DIRECTORY);
            break;
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() != ENOENT || current == top || current == "/") throw;
        }
        missing.push_back(P::lastPathComponent(current));
        current = P::deletingLastPathComponent(current);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const fsx::FD parent = inroot::open(root, current, O_PATH | O_DIRECTORY);
        if (::mkdirat(parent.get(), it->c_str(), 0755) != 0 && errno != EEXIST) fsx::throwErrno("mkdirat");
        current = P::appendingPathComponent(current, *it);
    }
}

// Renames `source` to `destination`, never replacing anything, each folder reached inside the root.
void moveWithoutReplacing(const MacRoot& root, const std::string& source, const std::string& destination) {
    const fsx::FD from = inroot::open(root, P::deletingLastPathComponent(source), O_PATH | O_DIRECTORY);
    const fsx::FD to = inroot::open(root, P::deletingLastPathComponent(destination), O_PATH | O_DIRECTORY);
    fsx::renameNoReplace(from.get(), P::lastPathComponent(source), to.get(), P::lastPathComponent(destination));
}

bool exists(const MacRoot& root, const std::string& path) {
    try {
        (void)inroot::open(root, path, O_PATH);
        return true;
    } catch (const fsx::SystemError&) {
        return false;
    }
}

std::string toolText(const std::string& resolved, const char* macPath) {
    return resolved == macPath ? resolved : AdministratorPrompt::shellQuoted(resolved);
}

// The systemd road of the engine: listing, the switch with its links, removal with them.
SystemdStartupItems systemdRoad(const LaunchItems::Dependencies& d, std::stop_token stop) {
    SystemdStartupItems::Dependencies road;
    road.places = d.layout.places;
    road.userUnits = d.layout.userAgents;
    road.store = d.layout.store;
    road.language = d.language;
    road.root = d.root;
    road.makeFolders = [root = d.root](const std::string& folder) { makeFoldersInRoot(root, folder); };
    road.move = [root = d.root](const std::string& from, const std::string& to) { moveWithoutReplacing(root, from, to); };
    road.tell = [runner = d.runner, stop](const std::string& verb, const std::string& unit) {
        (void)runner(ToolPaths::resolve(LaunchItems::kSystemdToolPath), {"--user", verb, unit},
                     LaunchItems::kLaunchControlTimeLimit, stop);
    };
    return SystemdStartupItems(std::move(road));
}

}  // namespace

// ---- Layouts ----

LaunchItemsLayout LaunchItemsLayout::mac(const std::string& home, const MacRoot& root) {
    LaunchItemsLayout layout;
    layout.userAgents = P::appendingPathComponent(home, "Library/LaunchAgents");
    layout.store = P::appendingPathComponent(home, "Library/Application Support/Corvane/DisabledLaunchAgents");
    layout.extension = "plist";
    layout.folders = {
        {layout.userAgents, "Utente", true, true, false, true},
        {root.path("/Library/LaunchAgents"), "Sistema", true, false, true, true},
        {root.path("/Library/LaunchDaemons"), "Daemon", true, false, true, true},
        {layout.store, "Disabilitato", false, true, false, true},
    };
    return layout;
}

LaunchItemsLayout LaunchItemsLayout::systemdUnits(const SystemdPlaces& places) {
    LaunchItemsLayout layout;
    layout.userAgents = P::appendingPathComponent(places.configHome, "systemd/user");
    layout.store = P::appendingPathComponent(places.home, ".local/share/Corvane/DisabledLaunchAgents");
    layout.extension = "service";
    layout.systemd = true;
    layout.places = places;
    // Only the user's own units and the store are switched and removed; the listing itself
    // comes from systemd's folders.
    layout.folders = {
        {layout.userAgents, "Utente", true, true, false, true},
        {layout.store, "Disabilitato", false, true, false, true},
    };
    return layout;
}

LaunchItemsLayout LaunchItemsLayout::forHome(const std::string& home, const MacRoot& root) {
    return root.isHost() ? systemdUnits(SystemdPlaces::fromEnvironment(home)) : mac(home, root);
}

bool LaunchItemsLayout::listsExtension(std::string_view extension) const {
    const std::string lower = startupText::lowercased(extension);
    return systemd ? SystemdStartupItems::isUnitExtension(lower) : lower == this->extension;
}

// ---- Launch items ----

LaunchItems::LaunchItems(Dependencies dependencies) : d_(std::move(dependencies)) {}

StartupItem LaunchItems::item(const std::string& path, const LaunchItemFolder& folder) const {
    StartupItem item;
    item.path = path;
    item.domain = folder.domain;
    item.isEnabled = folder.isEnabled;
    const std::string name = P::lastPathComponent(path);
    item.label = fileNameWithoutExtension(path);
    if (d_.layout.systemd) {
        item.label = name;
        if (const auto bytes = SharedFileListFile::bytesFollowingLinks(path, SystemdUnitReader::maximumUnitBytes, d_.root)) {
            item.program = SystemdUnitReader::program(*bytes);
        }
    } else if (const auto bytes = SharedFileListFile::bytesFollowingLinks(path, kMaximumPropertyListBytes, d_.root)) {
        const auto plist = PropertyList::parse(*bytes);
        if (plist && plist->dictionary()) {
            if (const auto program = plist->stringForKey("Program")) {
                item.program = program;
            } else if (const PlistValue* arguments = plist->find("ProgramArguments")) {
                const auto* array = arguments->array();
                if (array && !array->empty() &&
                    std::all_of(array->begin(), array->end(), [](const PlistValue& v) { return v.string() != nullptr; })) {
                    item.program = *array->front().string();
                }
            }
            if (const auto label = plist->stringForKey("Label")) item.label = *label;
            if (const PlistValue* disabled = plist->find("Disabled"); disabled && disabled->boolean()) {
                item.declaredDisabled = *disabled->boolean();
            }
        }
    }
    if (!folder.isEnabled) item.originalPath = P::appendingPathComponent(d_.layout.userAgents, name);
    item.presentationName = StartupItemPresentation::name(path, item.program, d_.language, d_.root);
    return item;
}

std::vector<StartupItem> LaunchItems::scan() const {
    std::vector<StartupItem> items;
    if (d_.layout.systemd) items = systemdRoad(d_, {}).items();
    for (const auto& folder : d_.layout.systemd ? std::vector<LaunchItemFolder>() : d_.layout.folders) {
        std::vector<std::string> names;
        try {
            const fsx::FD listing = inroot::open(d_.root, folder.path, O_RDONLY | O_DIRECTORY);
            fsx::listDirectory(listing.get(), {}, [&](std::string_view name) {
                if (!name.empty() && name.front() != '.' && P::pathExtension(name) == d_.layout.extension) {
                    names.emplace_back(name);
                }
            });
        } catch (const fsx::SystemError&) {
            continue;  // a missing or unreadable folder lists nothing
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) items.push_back(item(P::appendingPathComponent(folder.path, name), folder));
    }
    const LocalizedCollator& collator = LocalizedCollator::current(LocalizedCollator::Kind::caseInsensitive);
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const auto& item : items) keys.push_back(collator.sortKey(item.name()));
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<StartupItem> sorted;
    sorted.reserve(items.size());
    for (const std::size_t index : order) sorted.push_back(std::move(items[index]));
    return sorted;
}

std::string LaunchItems::launchDomain(const std::string& domain) const {
    return domain == "Daemon" ? "system" : "gui/" + std::to_string(d_.userID);
}

void LaunchItems::control(bool loading, const std::string& path, std::stop_token stop) const {
    // The result is never read: an agent that is not loaded does not stop a change.
    if (d_.layout.systemd) {
        (void)d_.runner(ToolPaths::resolve(kSystemdToolPath), {"--user", loading ? "start" : "stop", P::lastPathComponent(path)},
                        kLaunchControlTimeLimit, stop);
    } else {
        (void)d_.runner(ToolPaths::resolve(kLaunchControlToolPath),
                        {loading ? "bootstrap" : "bootout", launchDomain("Utente"), path}, kLaunchControlTimeLimit, stop);
    }
}

void LaunchItems::setEnabled(const StartupItem& item, bool enabled, std::stop_token stop) const {
    if (d_.layout.systemd) return systemdRoad(d_, stop).setEnabled(item, enabled);
    if ((item.domain != "Utente" && item.domain != "Disabilitato") || item.isEnabled == enabled) return;
    // Only a file that lies where its record says: the user's agents, or the store.
    const std::string folder = enabled ? d_.layout.store : d_.layout.userAgents;
    if (P::deletingLastPathComponent(P::standardizedPath(item.path)) != P::standardizedPath(folder)) return;
    const std::string name = P::lastPathComponent(item.path);
    if (!enabled) {
        makeFoldersInRoot(d_.root, d_.layout.store);
        const std::string destination = P::appendingPathComponent(d_.layout.store, name);
        control(false, item.path, stop);
        moveWithoutReplacing(d_.root, item.path, destination);
        return;
    }
    const std::string target = item.originalPath.value_or(P::appendingPathComponent(d_.layout.userAgents, name));
    makeFoldersInRoot(d_.root, P::deletingLastPathComponent(target));
    moveWithoutReplacing(d_.root, item.path, target);
    control(true, target, stop);
}

bool LaunchItems::isAllowedStartupPlist(const std::string& path) const {
    const std::string standardized = P::standardizedPath(path);
    if (!d_.layout.listsExtension(P::pathExtension(standardized))) return false;
    try {
        if (inroot::statPath(d_.root, standardized).isSymbolicLink()) return false;
    } catch (const fsx::SystemError&) {
        return false;  // attributes that cannot be read prove nothing
    }
    const std::string parent = P::deletingLastPathComponent(standardized);
    return std::any_of(d_.layout.folders.begin(), d_.layout.folders.end(), [&](const LaunchItemFolder& folder) {
        return folder.removable && P::standardizedPath(folder.path) == parent;
    });
}

std::string LaunchItems::privilegedStartupRemovalCommand(const std::string& source, const std::string& destination,
                                                         const std::string& launchDomain,
                                                         const std::string& launchControlTool) {
    const auto q = [](const std::string& text) { return AdministratorPrompt::shellQuoted(text); };
    return toolText(launchControlTool, kLaunchControlToolPath) + " bootout " + q(launchDomain) + " " + q(source) +
           " >/dev/null 2>&1; /bin/mv -n " + q(source) + " " + q(destination) + " && /bin/test ! -e " + q(source) +
           " && /bin/test ! -L " + q(source) + " && /bin/test -e " + q(destination);
}

int LaunchItems::remove(const std::vector<StartupItem>& items, std::stop_token stop) const {
    struct Removal {
        const StartupItem* item;
        const LaunchItemFolder* folder;
        std::string path;
    };
    std::vector<Removal> removals;
    for (const auto& item : items) {
        if (exists(d_.root, item.path)) removals.push_back({&item, nullptr, P::standardizedPath(item.path)});
    }
    for (auto& removal : removals) {
        if (!isAllowedStartupPlist(removal.item->path)) {
            throw Error(kRemovalDomain, 1,
                        "Il percorso di " + removal.item->name() + " non è un elemento di avvio gestibile.");
        }
        // The folder the file lies in decides how it goes, whatever the record says.
        const std::string parent = P::deletingLastPathComponent(removal.path);
        for (const auto& folder : d_.layout.folders) {
            if (folder.removable && P::standardizedPath(folder.path) == parent) removal.folder = &folder;
        }
    }

    const TrashFolder trash = TrashFolder::forHome(d_.home, d_.root);
    int removed = 0;
    std::vector<std::pair<std::string, std::string>> moved;  // source, destination
    std::string script;
    std::set<std::string> destinations;
    const std::string launchControl = ToolPaths::resolve(kLaunchControlToolPath);
    for (const auto& removal : removals) {
        if (!removal.folder->machineWide) continue;
        std::string destination = trash.freeDestination(removal.path);
        while (!destinations.insert(destination).second) {
            destination = P::appendingPathComponent(trash.itemsFolder(),
                                                    TrashFolder::alternativeName(P::lastPathComponent(removal.path)));
        }
        if (!script.empty()) script += " && ";
        script += "(" +
                  privilegedStartupRemovalCommand(removal.path, destination, launchDomain(removal.folder->domain),
                                                  launchControl) +
                  ")";
        moved.emplace_back(removal.path, destination);
    }
    if (!script.empty()) {
        const CommandResult run =
            AdministratorPrompt::run(AdministratorPrompt::script(script), kRemovalTimeLimit, d_.runner, stop);
        if (run.status != 0) {
            if (startupText::isPromptRefusal(run)) throw Error::cocoa(CocoaCode::userCancelled);
            throw Error(kRemovalDomain, run.status,
                        AppErrorText::commandFailure(kRemovalFailure, run.status, d_.language));
        }
        for (const auto& [source, destination] : moved) trash.recordMovedItem(destination, source);
        removed = static_cast<int>(moved.size());
    }
    for (const auto& removal : removals) {
        if (removal.folder->machineWide) continue;
        const auto trashed = [&] {
            if (removal.folder->isEnabled) control(false, removal.path, stop);
            trash.moveToTrash(removal.path);
        };
        // A unit's links go with it.
        if (d_.layout.systemd) {
            systemdRoad(d_, stop).remove(removal.path, trashed);
        } else {
            trashed();
        }
        ++removed;
    }
    return removed;
}

}  // namespace corvane
