#include "Corvane/Privacy/LaunchItems.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/OwnFiles.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/StartupItemDisplayNames.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Privacy/SystemdStartupItems.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/LocalizedCollator.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

namespace {

namespace P = PathUtilities;

// launchd reads a job's property list whole; padding (a long comment is enough) must not hide
// its program, so the bound is far above any real list, and a larger one is marked as such.
constexpr std::size_t kMaximumPropertyListBytes = 16u << 20;

// A launch agent's property list read through links inside the Mac root; nullopt when it is not
// a readable regular file, with `tooLarge` set when it is one over kMaximumPropertyListBytes.
std::optional<std::string> launchListBytes(const std::string& path, const MacRoot& root, bool& tooLarge) {
    tooLarge = false;
    try {
        // Looked at before it is opened: a link to a FIFO or a device is never opened.
        const fsx::FD fd = inroot::openRegular(root, path, O_RDONLY);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        if (static_cast<std::uint64_t>(st.st_size) > kMaximumPropertyListBytes) {
            tooLarge = true;
            return std::nullopt;
        }
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (bytes.size() > kMaximumPropertyListBytes) {  // grew while read
                tooLarge = true;
                return std::nullopt;
            }
        }
    } catch (const Error&) {
        return std::nullopt;
    }
}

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

// The store of disabled agents, one of Corvane's own folders: reached from the home (inside a Mac
// root, from its kept opening) with no link on the way, every folder the user's or root's alone;
// made when `create`. Throws fsx::SystemError (ENOENT when it is not there, ELOOP for a link on
// the way, EPERM for a folder others can change).
fsx::FD openStoreFolder(const MacRoot& root, const std::string& home, const std::string& store, bool create) {
    const std::string base = P::standardizedPath(home);
    const std::string folder = P::standardizedPath(store);
    OwnPlace place;
    if (!base.empty() && folder.size() > base.size() && folder.starts_with(base) &&
        (base == "/" || folder[base.size()] == '/')) {
        place = OwnPlaces::inHome(root, base, folder.substr(base == "/" ? 1 : base.size() + 1));
    }
    int failure = 0;
    std::optional<OwnFolder> opened = place.open(create, &failure);
    if (!opened) throw fsx::SystemError(failure != 0 ? failure : ENOENT, "openat");
    return opened->releaseDescriptor();
}

// Moves the proven `anchor` from its open folder to `toName` in `toFD`, never replacing
// anything; what arrives must be that very file, or it is put back and refused.
void moveProvenItem(int fromFD, const RemovalAnchor& anchor, int toFD, const std::string& toName) {
    fsx::renameNoReplace(fromFD, anchor.name, toFD, toName);
    const fsx::Stat arrived = fsx::statAt(toFD, toName);
    if (arrived.device == anchor.device && arrived.inode == anchor.inode) return;
    try {
        fsx::renameNoReplace(toFD, toName, fromFD, anchor.name);
    } catch (const fsx::SystemError&) {
        // It stays where it went, beside the agents it was swapped in with.
    }
    throw RemovalAnchors::ChangedError(RemovalAnchors::Change::itemReplaced);
}

// Renames `source` (its folder reached inside the root) to `toName` in the open folder `toFD`,
// never replacing anything (a unit's links, which follow their unit by name).
void moveWithoutReplacing(const MacRoot& root, const std::string& source, int toFD, const std::string& toName) {
    const fsx::FD from = inroot::open(root, P::deletingLastPathComponent(source), O_PATH | O_DIRECTORY);
    fsx::renameNoReplace(from.get(), P::lastPathComponent(source), toFD, toName);
}

// Whether `name` is in the open folder `folderFD` (a link is itself an entry).
Presence entryPresence(int folderFD, const std::string& name) {
    struct stat st {};
    if (::fstatat(folderFD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Presence::there();
    return Presence::ofFailure(errno);
}

// Whether `path` leads to something, links followed inside the root (a dangling link is gone).
Presence presenceFollowingLinks(const MacRoot& root, const std::string& path) {
    try {
        (void)inroot::open(root, path, O_PATH);
        return Presence::there();
    } catch (const fsx::SystemError& error) {
        return Presence::ofFailure(error.errnoValue());
    }
}

LaunchItems::Unmanaged unmanaged(const StartupItem& item) { return LaunchItems::Unmanaged(item.name()); }

// The very file the scan listed, a plain file (a link is never started or stored), reopened in
// its folder; a changed item is refused, a vanished one is ENOENT.
struct ReviewedLaunchFile {
    RemovalAnchor anchor;
    RemovalAnchors::Reopened source;
};
ReviewedLaunchFile reviewedLaunchFile(const MacRoot& root, const StartupItem& item) {
    RemovalAnchor anchor = RemovalAnchors::anchorOf({item.path, item.anchor});
    if (anchor.type != S_IFREG) throw unmanaged(item);
    std::optional<RemovalAnchors::Reopened> source = RemovalAnchors::reopen(root, anchor);
    if (!source) throw fsx::SystemError(ENOENT, "renameat2");
    return {std::move(anchor), std::move(*source)};
}

// Moves the unit or agent `item` as its scan found it to `toName` in the open folder `toFD`,
// never replacing anything.
void moveReviewedFile(const MacRoot& root, const StartupItem& item, int toFD, const std::string& toName) {
    const ReviewedLaunchFile file = reviewedLaunchFile(root, item);
    moveProvenItem(file.source.folder.get(), file.anchor, toFD, toName);
}

// The systemd road of the engine: listing, the switch with its links, removal with them. With
// `reviewed`, that unit's own file moves only as its scan found it; its links follow by name.
SystemdStartupItems systemdRoad(const LaunchItems::Dependencies& d, std::stop_token stop,
                                const StartupItem* reviewed = nullptr) {
    SystemdStartupItems::Dependencies road;
    road.places = d.layout.places;
    road.userUnits = d.layout.userAgents;
    road.store = d.layout.store;
    road.language = d.language;
    road.root = d.root;
    road.makeFolders = [root = d.root](const std::string& folder) { makeFoldersInRoot(root, folder); };
    road.openStore = [root = d.root, home = d.layout.places.home, store = d.layout.store](bool create) {
        return openStoreFolder(root, home, store, create);
    };
    // Into the store, the store's own opening; anywhere else, the folder reached in the root.
    const auto destination = [root = d.root, home = d.layout.places.home, store = d.layout.store](const std::string& to) {
        const std::string folder = P::deletingLastPathComponent(P::standardizedPath(to));
        if (folder == P::standardizedPath(store)) return openStoreFolder(root, home, store, false);
        return inroot::open(root, folder, O_PATH | O_DIRECTORY);
    };
    road.move = [root = d.root, reviewed, destination](const std::string& from, const std::string& to) {
        const fsx::FD folder = destination(to);
        if (reviewed && P::standardizedPath(from) == P::standardizedPath(reviewed->path)) {
            moveReviewedFile(root, *reviewed, folder.get(), P::lastPathComponent(to));
        } else {
            moveWithoutReplacing(root, from, folder.get(), P::lastPathComponent(to));
        }
    };
    road.prove = [root = d.root, reviewed](const std::string& path) {
        if (reviewed && P::standardizedPath(path) == P::standardizedPath(reviewed->path)) {
            (void)reviewedLaunchFile(root, *reviewed);
        }
    };
    road.tell = [runner = d.runner, stop](const std::string& verb, const std::string& unit) {
        return runner(ToolPaths::resolve(LaunchItems::kSystemdToolPath), {"--user", verb, unit},
                      LaunchItems::kLaunchControlTimeLimit, stop)
            .status;
    };
    return SystemdStartupItems(std::move(road));
}

// The removal's failure: described in the language descriptions are looked up from when shown,
// so a record of it reads right in any later language; a prompt program a signal ended (it gave
// no exit status) is told as stopped by that signal.
Error startupRemovalFailure(std::int32_t status, std::int32_t signal = 0) {
    const std::string language = AppErrorText::kDescriptionLanguage;
    return Error(LaunchItems::kRemovalDomain, status,
                 signal > 0 ? AppErrorText::commandStopped(LaunchItems::kRemovalFailure, signal, language)
                            : AppErrorText::commandFailure(LaunchItems::kRemovalFailure, status, language));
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

LaunchItems::Unmanaged::Unmanaged(const std::string& name)
    : Error(kRemovalDomain, 1, "Il percorso di " + name + " non è un elemento di avvio gestibile.") {}

LaunchItems::LaunchItems(Dependencies dependencies) : d_(std::move(dependencies)) {}

StartupItem LaunchItems::item(const std::string& path, const LaunchItemFolder& folder) const {
    StartupItem item;
    item.path = path;
    item.domain = folder.domain;
    item.isEnabled = folder.isEnabled;
    const std::string name = P::lastPathComponent(path);
    item.label = fileNameWithoutExtension(path);
    if (const auto bytes = launchListBytes(path, d_.root, item.tooLargeToRead)) {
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

std::vector<StartupItem> LaunchItems::scan() const { return read().items; }

StartupItemsReading LaunchItems::read() const {
    StartupItemsReading reading;
    std::vector<StartupItem> items;
    if (d_.layout.systemd) {
        StartupItemsReading units = systemdRoad(d_, {}).reading();
        items = std::move(units.items);
        reading.unreadFolders = std::move(units.unreadFolders);
    }
    for (const auto& folder : d_.layout.systemd ? std::vector<LaunchItemFolder>() : d_.layout.folders) {
        std::vector<std::string> names;
        try {
            const fsx::FD listing = inroot::open(d_.root, folder.path, O_RDONLY | O_DIRECTORY);
            fsx::listDirectory(listing.get(), {}, [&](std::string_view name) {
                if (!name.empty() && name.front() != '.' && P::pathExtension(name) == d_.layout.extension) {
                    names.emplace_back(name);
                }
            });
        } catch (const fsx::SystemError& error) {
            // A missing folder lists nothing; one that cannot be read is named with its reason.
            if (error.errnoValue() != ENOENT) reading.unreadFolders.push_back({folder.path, error.errnoValue()});
            continue;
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
    RemovalAnchors::anchorRows(sorted, d_.root);
    reading.items = std::move(sorted);
    return reading;
}

std::string LaunchItems::launchDomain(const std::string& domain) const {
    return domain == "Daemon" ? "system" : "gui/" + std::to_string(d_.userID);
}

int LaunchItems::control(bool loading, const std::string& path, std::stop_token stop) const {
    if (d_.layout.systemd) {
        return d_.runner(ToolPaths::resolve(kSystemdToolPath), {"--user", loading ? "start" : "stop", P::lastPathComponent(path)},
                         kLaunchControlTimeLimit, stop)
            .status;
    }
    return runMacTool(d_.runner, kLaunchControlToolPath, {loading ? "bootstrap" : "bootout", launchDomain("Utente"), path},
                      kLaunchControlTimeLimit, stop)
        .status;
}

void LaunchItems::restartAfterFailedMove(const std::string& path, const RemovalAnchor& anchor, const Error& failure,
                                         std::stop_token stop) const {
    // The list shows the agent by where its file lies; it lies where it was, so it must run again,
    // but only as the very file that was stopped (never one swapped in meanwhile).
    bool proven = false;
    try {
        proven = RemovalAnchors::reopen(d_.root, anchor).has_value();
    } catch (const Error&) {
        proven = false;
    }
    if (proven && control(true, path, stop) == 0) failure.raise();
    const std::string language = AppErrorText::kDescriptionLanguage;
    throw Error(failure.domain(), failure.code(),
                L10n::trFormat(kStoppedMessage, language, AppErrorText::message(failure, language)), failure.clone());
}

const LaunchItemFolder* LaunchItems::folderOf(const std::string& path) const {
    const std::string parent = P::deletingLastPathComponent(P::standardizedPath(path));
    for (const auto& folder : d_.layout.folders) {
        if (folder.removable && P::standardizedPath(folder.path) == parent) return &folder;
    }
    return nullptr;
}

StartupSwitchOutcome LaunchItems::setEnabled(const StartupItem& item, bool enabled, std::stop_token stop) const {
    constexpr StartupSwitchOutcome unchanged{StartupSwitchOutcome::Kind::unchanged};
    if (d_.layout.systemd) {
        return systemdRoad(d_, stop, &item).setEnabled(item, enabled);
    }
    if ((item.domain != "Utente" && item.domain != "Disabilitato") || item.isEnabled == enabled) return unchanged;
    // Only a file that lies where its record says: the user's agents, or the store.
    const std::string from = enabled ? d_.layout.store : d_.layout.userAgents;
    if (P::deletingLastPathComponent(P::standardizedPath(item.path)) != P::standardizedPath(from)) return unchanged;
    const std::string name = P::lastPathComponent(item.path);
    const std::string target = enabled ? item.originalPath.value_or(P::appendingPathComponent(d_.layout.userAgents, name))
                                       : P::appendingPathComponent(d_.layout.store, name);
    const std::string targetFolder = P::deletingLastPathComponent(P::standardizedPath(target));
    if (enabled && targetFolder != P::standardizedPath(d_.layout.userAgents)) throw unmanaged(item);

    const ReviewedLaunchFile file = reviewedLaunchFile(d_.root, item);
    // Switched off, an agent goes into the store, a folder of Corvane's own; switched on, back
    // among the user's agents.
    fsx::FD destination;
    if (enabled) {
        makeFoldersInRoot(d_.root, targetFolder);
        destination = inroot::open(d_.root, targetFolder, O_PATH | O_DIRECTORY);
    } else {
        destination = openStoreFolder(d_.root, d_.home, d_.layout.store, true);
    }
    const std::string targetName = P::lastPathComponent(target);
    // A file of that name there already, or a place nobody could look at: nothing is stopped,
    // nothing moves.
    const Presence taken = entryPresence(destination.get(), targetName);
    if (taken.isThere()) throw fsx::SystemError(EEXIST, "renameat2");
    if (taken.isUnknown()) throw fsx::SystemError(taken.errnoValue(), "fstatat");
    if (!enabled) {
        // A failed stop does not keep the agent from the store. Our launchctl answers 0 for an
        // agent that was not loaded, so any other status is a stop that did not happen: the agent
        // runs until the next login, and the answer says so.
        const int stopped = control(false, item.path, stop);
        try {
            moveProvenItem(file.source.folder.get(), file.anchor, destination.get(), targetName);
        } catch (const Error& error) {
            restartAfterFailedMove(item.path, file.anchor, error, stop);
        }
        if (stopped == 0) return {};
        return {StartupSwitchOutcome::Kind::notStopped, stopped};
    }
    moveProvenItem(file.source.folder.get(), file.anchor, destination.get(), targetName);
    // Started from where it now lies, proven to be the stored file; a start that fails leaves it
    // in place for the next login, and says so.
    const int status = control(true, target, stop);
    if (status == 0) return {};
    return {StartupSwitchOutcome::Kind::notStarted, status};
}

bool LaunchItems::isAllowedStartupPlist(const std::string& path) const {
    const std::string standardized = P::standardizedPath(path);
    if (!d_.layout.listsExtension(P::pathExtension(standardized))) return false;
    try {
        if (inroot::statPath(d_.root, standardized).isSymbolicLink()) return false;
    } catch (const fsx::SystemError&) {
        return false;  // attributes that cannot be read prove nothing
    }
    return folderOf(standardized) != nullptr;
}

bool LaunchItems::isUserAgentPath(const std::string& path) const {
    const std::string standardized = P::standardizedPath(path);
    if (!d_.layout.listsExtension(P::pathExtension(standardized))) return false;
    const LaunchItemFolder* folder = folderOf(standardized);
    return folder != nullptr && folder->userControlled && folder->isEnabled;
}

std::optional<LaunchItems::Unmanaged> LaunchItems::guardRefusal(const StartupItem& item) const {
    const std::string standardized = P::standardizedPath(item.path);
    if (!d_.layout.listsExtension(P::pathExtension(standardized)) || folderOf(standardized) == nullptr) {
        return unmanaged(item);
    }
    // What the scan saw decides for a reviewed item (a link swapped in since is its own refusal);
    // an item without a scan is looked at now.
    if (item.anchor) {
        if (item.anchor->type != S_IFREG) return unmanaged(item);
        return std::nullopt;
    }
    if (!isAllowedStartupPlist(standardized)) return unmanaged(item);
    return std::nullopt;
}

std::string LaunchItems::privilegedStartupRemovalCommand(const PrivilegedTrashMove::Request& request,
                                                         const std::string& launchDomain, const std::string& mover,
                                                         const std::optional<std::string>& launchControl) {
    const auto q = [](const std::string& text) { return AdministratorPrompt::shellQuoted(text); };
    const std::string move = mover + " " + PrivilegedTrashMove::argumentsText(request);
    if (!launchControl) return move;
    PrivilegedTrashMove::Request check = request;
    check.checkOnly = true;
    return "if " + mover + " " + PrivilegedTrashMove::argumentsText(check) + "; then " + *launchControl + " bootout " +
           q(launchDomain) + " " + q(request.originalPath) + " >/dev/null 2>&1; fi; " + move;
}

void LaunchItems::removeMachineWide(const std::vector<std::pair<const StartupItem*, const LaunchItemFolder*>>& items,
                                    const TrashFolder& trash, ReviewedRemovalResult& result,
                                    std::stop_token stop) const {
    if (items.empty()) return;
    // Root runs root's own programs only, and none of the Mac root's.
    const std::optional<PrivilegedTools::Program> mover = PrivilegedTools::own(PrivilegedTrashMove::kToolName);
    if (!mover) {
        throw startupRemovalFailure(kCommandLaunchFailed);
    }
    const std::optional<PrivilegedTools::Program> launchControl = PrivilegedTools::find(kLaunchControlToolPath);
    // The Trash must already be the user's own folder: root will not make one.
    (void)trash.openChecked(true);

    std::string script;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const auto& [item, folder] = items[index];
        PrivilegedTrashMove::Request request;
        request.macRoot = d_.root.folder();
        request.trash = trash.folder();
        request.owner = trash.owner();
        request.anchor = *item->anchor;
        request.originalPath = P::standardizedPath(item->path);
        request.tag = static_cast<int>(index);
        if (!script.empty()) script += "; ";
        script += "(" +
                  privilegedStartupRemovalCommand(
                      request, launchDomain(folder->domain), mover->commandText({}),
                      launchControl ? std::optional<std::string>(launchControl->commandText(kLaunchControlToolPath))
                                    : std::nullopt) +
                  ")";
    }
    // Each item answers for itself; the script as a whole fails only when it could not run.
    script += "; exit 0";
    const AdministratorPrompt::Outcome outcome =
        AdministratorPrompt::run(AdministratorPrompt::script(script), kRemovalTimeLimit, d_.runner, stop);
    AdministratorPrompt::requireDone(outcome, [](std::int32_t status, std::int32_t signal) {
        return startupRemovalFailure(status, signal);
    });
    const CommandResult& run = outcome.result;
    const std::map<int, PrivilegedTrashMove::Outcome> outcomes = PrivilegedTrashMove::outcomes(run.output);
    const auto scriptFailure = [&] {
        return std::make_shared<const Error>(startupRemovalFailure(1));
    };
    for (std::size_t index = 0; index < items.size(); ++index) {
        const StartupItem& item = *items[index].first;
        const auto found = outcomes.find(static_cast<int>(index));
        if (found == outcomes.end()) {
            result.refused.push_back({item.path, scriptFailure()});
            continue;
        }
        const PrivilegedTrashMove::Outcome& outcome = found->second;
        switch (outcome.kind) {
            case PrivilegedTrashMove::Outcome::Kind::moved:
                // Believed only where the disk agrees: the reviewed file itself lies there.
                if (inTrash(trash, outcome.destination, *item.anchor)) {
                    trash.recordMovedItem(outcome.destination, P::standardizedPath(item.path));
                    result.moved.push_back(item.path);
                } else {
                    result.refused.push_back({item.path, scriptFailure()});
                }
                break;
            case PrivilegedTrashMove::Outcome::Kind::gone:
                if (provenAbsent(*item.anchor)) {
                    result.gone.push_back(item.path);
                } else {
                    result.refused.push_back({item.path, scriptFailure()});
                }
                break;
            case PrivilegedTrashMove::Outcome::Kind::changed:
            case PrivilegedTrashMove::Outcome::Kind::failed:
                result.refused.push_back({item.path, outcome.reason()});
                break;
        }
    }
}

bool LaunchItems::provenAbsent(const RemovalAnchor& anchor) const {
    try {
        return !RemovalAnchors::reopen(d_.root, anchor, RemovalAnchors::MissingFolder::changed);
    } catch (const Error&) {
        return false;  // something stands in its place, or its folder cannot be reached
    }
}

bool LaunchItems::inTrash(const TrashFolder& trash, const std::string& destination, const RemovalAnchor& anchor) {
    if (P::deletingLastPathComponent(destination) != trash.itemsFolder()) return false;
    try {
        const TrashFolder::Checked checked = trash.openChecked(false);
        const fsx::Stat st = fsx::statAt(checked.items.get(), P::lastPathComponent(destination));
        return st.device == anchor.device && st.inode == anchor.inode && st.type() == anchor.type;
    } catch (const Error&) {
        return false;
    }
}

ReviewedRemovalResult LaunchItems::remove(const std::vector<StartupItem>& items, std::stop_token stop) const {
    ReviewedRemovalResult result;
    // Vanished items are skipped; every other one must pass the guard before anything changes.
    // One that could not be looked for is not vanished: the guard and its anchor judge it.
    std::vector<const StartupItem*> present;
    for (const auto& item : items) {
        if (item.anchor || !presenceFollowingLinks(d_.root, item.path).isNotThere()) {
            present.push_back(&item);
        } else {
            result.gone.push_back(item.path);
        }
    }
    for (const StartupItem* item : present) {
        if (std::optional<Unmanaged> refusal = guardRefusal(*item)) throw *refusal;
    }

    // Each one proven as its scan found it; the folder it lies in decides how it goes.
    std::vector<std::pair<const StartupItem*, const LaunchItemFolder*>> machineWide;
    std::vector<std::pair<const StartupItem*, const LaunchItemFolder*>> userItems;
    for (const StartupItem* item : present) {
        try {
            const RemovalAnchor anchor = RemovalAnchors::anchorOf({item->path, item->anchor});
            if (!RemovalAnchors::reopen(d_.root, anchor, RemovalAnchors::MissingFolder::changed)) {
                result.gone.push_back(item->path);
                continue;
            }
            const LaunchItemFolder* folder = folderOf(item->path);
            (folder->machineWide ? machineWide : userItems).emplace_back(item, folder);
        } catch (...) {
            result.refused.push_back({item->path, Error::captureCurrent()});
        }
    }

    const TrashFolder trash = TrashFolder::forHome(d_.home, d_.root);
    removeMachineWide(machineWide, trash, result, stop);
    for (const auto& entry : userItems) {
        const StartupItem* item = entry.first;
        const LaunchItemFolder* folder = entry.second;
        const std::string path = P::standardizedPath(item->path);
        try {
            bool moved = false;
            const auto trashed = [&] {
                if (folder->isEnabled) control(false, path, stop);
                try {
                    moved = RemovalAnchors::moveToTrash(trash, d_.root, *item->anchor, path,
                                                        RemovalAnchors::MissingFolder::changed);
                } catch (const Error& error) {
                    if (!folder->isEnabled) throw;
                    restartAfterFailedMove(path, *item->anchor, error, stop);
                }
            };
            // A unit's links go with it.
            if (d_.layout.systemd) {
                systemdRoad(d_, stop).remove(path, trashed);
            } else {
                trashed();
            }
            (moved ? result.moved : result.gone).push_back(item->path);
        } catch (...) {
            result.refused.push_back({item->path, Error::captureCurrent()});
        }
    }
    return result;
}

}  // namespace corvane
