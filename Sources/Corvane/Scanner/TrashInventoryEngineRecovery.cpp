// Settling the recovery folders that an emptying left behind: after a failed restore, or when
// the process ended between two steps of a transaction.
//
// A recovery folder is what `emptyOne` makes: ".corvane-trash-recovery-<UUID>", mode 0700, our
// own, on the trash folder's device, holding at most "transaction.json", "payload", "deleting"
// and "deleting.json". Its journals say where everything belongs, so it is rolled back: the
// object being deleted ("deleting") goes back to its place inside the item, the item ("payload")
// goes back into the trash folder under its name (or, when that name has been taken since,
// under a free one), and the folder, then empty but for its journal, is removed. What was
// deleted before the interruption stays deleted. A folder that is anything else, or whose
// journals cannot be read, stays: it may hold the user's data, and it keeps blocking its trash
// folder as before.

#include <algorithm>
#include <cerrno>
#include <set>

#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Scanner/TrashInventoryEngine.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

namespace {

constexpr const char* kRecoveryPayload = "payload";
constexpr const char* kRecoveryDeleting = "deleting";
constexpr const char* kRecoveryTransaction = "transaction.json";
constexpr const char* kRecoveryLeaf = "deleting.json";
constexpr std::size_t kMaximumJournalBytes = 64 * 1024;
constexpr int kFreeNameAttempts = 16;

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos &&
           name.rfind(TrashInventoryEngine::recoveryPrefix, 0) == std::string::npos;
}

std::vector<std::string> relativeParts(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Moves "payload" back into the trash folder: under `name`, or a free name when it is taken.
void putItemBack(int stage, int root, const std::string& name) {
    for (int attempt = 0; attempt < kFreeNameAttempts; ++attempt) {
        try {
            fsx::renameNoReplace(stage, kRecoveryPayload, root, attempt == 0 ? name : TrashFolder::alternativeName(name));
            return;
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() != EEXIST) throw;
        }
    }
    throw fsx::SystemError(EEXIST, "renameat2");
}

}  // namespace

void TrashInventoryEngine::settleRecoveryFolders(int root) const {
    if (!safeRootDirectory(root)) return;
    std::vector<std::string> list;
    try {
        list = names(root, nullptr);
    } catch (const Error&) {
        return;
    }
    for (const auto& name : list) {
        if (name.rfind(recoveryPrefix, 0) == 0) settleRecoveryFolder(root, name);
    }
}

void TrashInventoryEngine::settleRecoveryFolders(const TrashRootSpecification& root) const {
    try {
        const FD volume = openDirectory(root.volumeURL);
        const FD folder = openRoot(root, info(volume.get()).device);
        settleRecoveryFolders(folder.get());
    } catch (const Error&) {
        // The validation that follows meets the same folder and reports it.
    }
}

void TrashInventoryEngine::settleRecoveryFolder(int root, const std::string& name) const {
    try {
        const FD stage = fsx::openDirectoryAt(root, name, fsx::Access::read);
        const fsx::Stat st = info(stage.get());
        if (!st.isDirectory() || st.uid != uid_ || (st.mode & 077) != 0 || st.device != info(root).device ||
            !corvane_directory_has_no_extended_acl(stage.get())) {
            return;
        }
        const auto held = names(stage.get(), nullptr);
        const std::set<std::string> contents(held.begin(), held.end());
        static const std::set<std::string> known{kRecoveryPayload, kRecoveryDeleting, kRecoveryTransaction, kRecoveryLeaf};
        if (!std::includes(known.begin(), known.end(), contents.begin(), contents.end())) return;
        const auto holds = [&](const char* entry) { return contents.count(entry) != 0; };

        // 1. The object that was being deleted goes back to its place inside the item.
        if (holds(kRecoveryDeleting)) {
            const auto text = fsx::readOwnedFile(stage.get(), kRecoveryLeaf, uid_, kMaximumJournalBytes);
            if (!text) return;
            const TrashLeafJournal leaf = decodeLeafJournal(*text);
            const std::vector<std::string> parts = relativeParts(leaf.relative);
            if (std::any_of(parts.begin(), parts.end(), [](const auto& part) { return part.empty(); })) return;
            if (parts.size() == 1) {
                if (holds(kRecoveryPayload)) return;
                fsx::renameNoReplace(stage.get(), kRecoveryDeleting, stage.get(), kRecoveryPayload);
            } else {
                if (!holds(kRecoveryPayload)) return;
                FD parent = fsx::openDirectoryAt(stage.get(), kRecoveryPayload, fsx::Access::read);
                for (std::size_t index = 1; index + 1 < parts.size(); ++index) {
                    parent = fsx::openDirectoryAt(parent.get(), parts[index], fsx::Access::read);
                }
                fsx::renameNoReplace(stage.get(), kRecoveryDeleting, parent.get(), parts.back());
                fsx::syncDescriptor(parent.get());
            }
            fsx::syncDescriptor(stage.get());
        }
        if (holds(kRecoveryLeaf)) {
            fsx::unlinkAt(stage.get(), kRecoveryLeaf, false);
            fsx::syncDescriptor(stage.get());
        }

        // 2. The item goes back into the trash folder.
        bool payload = true;
        try {
            (void)fsx::statAt(stage.get(), kRecoveryPayload);
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() != ENOENT) return;
            payload = false;
        }
        if (payload) {
            const auto text = fsx::readOwnedFile(stage.get(), kRecoveryTransaction, uid_, kMaximumJournalBytes);
            if (!text) return;
            const TrashTransactionJournal journal = decodeTransactionJournal(*text);
            if (!isPlainName(journal.originalName)) return;
            putItemBack(stage.get(), root, journal.originalName);
            fsx::syncDescriptor(root);
            fsx::syncDescriptor(stage.get());
        }

        // 3. Nothing left to recover: the folder goes.
        eraseStage(stage.get(), root, name);
    } catch (...) {
        // Left as it is: it blocks its trash folder, and the next scan tries again.
    }
}

}  // namespace corvane
