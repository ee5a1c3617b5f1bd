/*
 * Makes test tool folders pass the privileged-tool check by installing a view of lstat through
 * PrivilegedTools::setView. Each TrustedToolFolders adds its folders, in both spellings, to one
 * process-wide list guarded by trustMutex. trustingView then reports any path at, below or above a
 * listed folder as owned by uid 0 without group or other write bits. The destructor removes
 * exactly what its constructor added and drops the view only when the list is empty.
 * BundleToolsFolder swaps the tools folder that ToolPaths reports and restores the previous one at
 * scope end.
 */
#include "Support/TrustedToolFolders.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/ToolPaths.h"

namespace corvane::testing {

namespace {

std::mutex& trustMutex() {
    static std::mutex mutex;
    return mutex;
}

// Every trusted folder, in both spellings (as given and resolved), once per instance.
std::vector<std::string>& trusted() {
    static std::vector<std::string> folders;
    return folders;
}

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    // When realpath fails, for instance on a folder that does not exist yet, the path as given is
    // kept, so both spellings are still the same text.
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// Related in either direction: "/tmp/t/tool" lies below "/tmp/t" and "/tmp" lies above it, so both
// match; "/tmp/tx" matches neither. The folder "/" counts as above every path.
bool related(const std::string& path, const std::string& folder) {
    const auto below = [](const std::string& a, const std::string& b) {
        return a == b || b == "/" || a.starts_with(b + "/");
    };
    return below(path, folder) || below(folder, path);
}

std::optional<fsx::Stat> trustingView(const std::string& path) {
    std::optional<fsx::Stat> result = PrivilegedTools::hostLstat(path);
    // A path the host lstat cannot read stays unreadable; the lock is taken only after the stat.
    if (!result) return std::nullopt;
    std::lock_guard lock(trustMutex());
    for (const std::string& folder : trusted()) {
        if (related(path, folder)) {
            result->uid = 0;
            // 022 clears the group and other write bits; the first related folder decides.
            result->mode &= ~static_cast<std::uint32_t>(022);
            break;
        }
    }
    return result;
}

}  // namespace

TrustedToolFolders::TrustedToolFolders(std::vector<std::string> folders) {
    for (const std::string& folder : folders) {
        // Both spellings are stored even when they are equal; the destructor removes one copy per
        // stored entry, so the counts stay balanced.
        folders_.push_back(PathUtilities::standardizedPath(folder));
        folders_.push_back(resolved(folder));
    }
    std::lock_guard lock(trustMutex());
    trusted().insert(trusted().end(), folders_.begin(), folders_.end());
    // Every instance installs the same view; installing it again while an outer instance lives
    // changes nothing.
    PrivilegedTools::setView({trustingView, {}});
}

TrustedToolFolders::~TrustedToolFolders() {
    std::lock_guard lock(trustMutex());
    for (const std::string& folder : folders_) {
        const auto found = std::find(trusted().begin(), trusted().end(), folder);
        // Only one occurrence is erased, so a nested instance naming the same folder keeps its own
        // copies trusted.
        if (found != trusted().end()) trusted().erase(found);
    }
    if (trusted().empty()) PrivilegedTools::setView({});
}

std::string BundleToolsFolder::path() { return std::string(CORVANE_APP_CONTENTS) + "/Library/Tools"; }

BundleToolsFolder::BundleToolsFolder() : previous_(ToolPaths::macToolsFolder()) { ToolPaths::setMacToolsFolder(path()); }

std::string BundleToolsFolder::refusal() {
    const std::string tool = path() + "/CorvaneMacTools";
    // An empty string means the check passed.
    if (const auto failure = PrivilegedTools::check(tool)) return PrivilegedTools::Refused(tool, *failure).description();
    return {};
}

BundleToolsFolder::~BundleToolsFolder() { ToolPaths::setMacToolsFolder(previous_); }

}  // namespace corvane::testing
