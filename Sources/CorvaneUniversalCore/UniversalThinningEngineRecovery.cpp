// Recovery of the one pending run: the stage and its journals are checked against strict limits,
// then the application file by file against the journal; only then is anything swapped back or
// erased. Anything unexpected stops it with nothing changed.
//
// Beyond the platform's rules: a stage holding only the intent journal (nothing can have been
// swapped yet) is discarded once its entries check out, whatever became of the application; an
// application whose policy changed (an architecture override, a folder no longer allowed) is
// still put back, as only its identity, its files and its running code matter for undoing; and
// identities are compared without their device field, the volume by its recorded identifier,
// since device numbers can change across a restart.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/UUID.h"
#include "CorvaneUniversalCore/UniversalThinningEligibility.h"
#include "CorvaneUniversalCore/UniversalThinningEngine.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"

namespace corvane {

namespace {

// Finishes or undoes the single pending run from the journals left in its stage. recoverPending
// takes the most advanced journal present, checks its limits and the stage's entries, and for an
// intent-only stage erases the copies and the stage without touching the application. Otherwise it
// confirms the bundle identifier, root identity and volume, and classifies each file by
// fingerprinting the application's file and its copy against the journal's unthinned and thin
// values. It refuses unless every file fits a known state. Only then are uncommitted swaps
// exchanged back and the transaction erased. Errors in that last phase become
// UniversalThinningFailure.
[[noreturn]] void recoveryRefuses(UniversalThinningErrorCode code) { throw UniversalThinningError(code); }

// With no journal present, only these names may remain in the stage.
constexpr const char* kRecoveryTemporaries[] = {"intent.json.preparing", "transaction.json.preparing", "committed.preparing"};
// The search order matters: a stage holding "transaction.json" is judged by it even if
// "intent.json" is also present. "intent.json" alone means no swap took place.
constexpr const char* kRecoveryJournals[] = {"transaction.json", "committed", "intent.json"};

// Does not follow links, so a symbolic link counts as present. Only ENOENT means absent; any other
// error throws.
bool presentInStage(int stage, const std::string& name) {
    struct stat status {};
    if (::fstatat(stage, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno != ENOENT) fsx::throwErrno("fstatat");
    return false;
}

// A file the helper itself wrote into the stage: regular, its own, one link, private, small.
UniversalFileAccess::FD openOwnStageFile(int stage, const std::string& name, std::int64_t minimumBytes) {
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO from blocking the
    // open.
    const int fd = ::openat(stage, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("openat");
    UniversalFileAccess::FD file(fd);
    const auto status = UniversalFileAccess::info(file.get());
    // (mode & 077) != 0 means any group or other permission bit is set. minimumBytes is 0 for
    // temporaries and 1 for journals, and the cap is maximumJournalBytes (4 MiB).
    if (!status.isRegular() || status.uid != ::geteuid() || status.linkCount != 1 || (status.mode & 077) != 0 ||
        status.size < minimumBytes || status.size > UniversalThinningEngine::maximumJournalBytes) {
        recoveryRefuses(UniversalThinningErrorCode::pendingRecovery);
    }
    return file;
}

UniversalThinningJournal readStageJournal(int stage, const std::string& name) {
    const auto file = openOwnStageFile(stage, name, 1);
    // Reads the whole file at the size just checked.
    return UniversalThinningJournal::decode(
        UniversalFileAccess::read(file.get(), 0, UniversalFileAccess::info(file.get()).size));
}

// The limits a journal must keep before recovery acts on it.
void checkJournalLimits(const UniversalThinningJournal& journal, bool intent, std::uint32_t uid) {
    // Every limit failure is reported as pendingRecovery and leaves the stage untouched for a
    // later attempt.
    const auto refuse = [] { recoveryRefuses(UniversalThinningErrorCode::pendingRecovery); };
    if (journal.authenticatedUID != uid || journal.files.empty() ||
        journal.files.size() > UniversalThinningEngine::maximumFiles || journal.estimatedBytes < 1 ||
        journal.estimatedBytes > UniversalThinningEngine::maximumPlannedBytes) {
        refuse();
    }
    std::set<std::string> paths;
    for (const auto& file : journal.files) {
        // A duplicate path is refused: two entries for one file could swap it twice.
        if (!paths.insert(file.relativePath).second || file.fileSize < UniversalFileAccess::minimumThinnableSize ||
            file.fileSize > UniversalFileAccess::maximumThinnableSize || file.slices.empty() ||
            file.slices.size() > UniversalThinningEngine::maximumArchitectures) {
            refuse();
        }
    }
    // An intent journal carries no outputs; a transaction journal carries one output identity and
    // one digest per file.
    const std::size_t outputs = intent ? 0 : journal.files.size();
    if (journal.outputIdentities.size() != outputs || journal.outputDigests.size() != outputs) refuse();
}

void checkStageEntries(int stage, std::size_t count) {
    std::set<std::string> allowed{"transaction.json", "transaction.json.preparing", "intent.json",
                                  "intent.json.preparing", "committed", "committed.preparing"};
    // For example, a count of 3 allows "0", "1" and "2", so a stray "3" is refused. The same check
    // is used on a separate copies folder.
    for (std::size_t i = 0; i < count; ++i) allowed.insert(std::to_string(i));
    for (const auto& name : UniversalFileAccess::names(stage)) {
        if (!allowed.contains(name)) recoveryRefuses(UniversalThinningErrorCode::pendingRecovery);
    }
}

// The four states a file may be found in, each decided by which fingerprints the application file
// and its copy show.
enum class RecoveredFile { notSwapped, swapped, restored, thinned };

}  // namespace

std::vector<UniversalThinningOutcome> UniversalThinningEngine::recoverPending() {
    const std::lock_guard guard(lock());
    const auto pending = pendingRecoveries();
    if (pending.empty()) return {};
    // More than one entry cannot be attributed to a single run, so nothing is attempted.
    if (pending.size() > 1) recoveryRefuses(UniversalThinningErrorCode::pendingRecovery);
    const auto opened = openState(false);
    // The state folder vanished after it was listed; there is nothing to recover.
    if (!opened) return {};
    const FD& state = *opened;
    const std::string stageName = PathUtilities::lastPathComponent(pending.front());
    // Only a UUID-named stage is opened, so no other entry name is ever followed.
    if (!isUUIDString(stageName)) recoveryRefuses(UniversalThinningErrorCode::pendingRecovery);
    const int stageFD = ::openat(state.get(), stageName.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (stageFD < 0) fsx::throwErrno("openat");
    const FD stage(stageFD);
    UniversalFileAccess::checkPrivateDirectory(stage.get());

    std::optional<std::string> journalName;
    for (const char* name : kRecoveryJournals) {
        if (presentInStage(stage.get(), name)) {
            journalName = name;
            break;
        }
    }
    if (!journalName) {
        // Only temporaries of a journal that never came into being.
        for (const auto& name : UniversalFileAccess::names(stage.get())) {
            if (std::find(std::begin(kRecoveryTemporaries), std::end(kRecoveryTemporaries), name) ==
                std::end(kRecoveryTemporaries)) {
                recoveryRefuses(UniversalThinningErrorCode::pendingRecovery);
            }
            (void)openOwnStageFile(stage.get(), name, 0);
            if (::unlinkat(stage.get(), name.c_str(), 0) != 0) fsx::throwErrno("unlinkat");
        }
        // The stage is synced after the unlinks and the state folder after the stage's removal, so
        // the removal survives a crash.
        if (::fsync(stage.get()) != 0) fsx::throwErrno("fsync");
        if (::unlinkat(state.get(), stageName.c_str(), AT_REMOVEDIR) != 0) fsx::throwErrno("unlinkat");
        if (::fsync(state.get()) != 0) fsx::throwErrno("fsync");
        return {};
    }

    const bool intent = *journalName == "intent.json";
    const UniversalThinningJournal journal = readStageJournal(stage.get(), *journalName);
    checkJournalLimits(journal, intent, uid_);
    checkStageEntries(stage.get(), journal.files.size());
    const std::string app = PathUtilities::standardizedPath(journal.application);
    // The run's copies: in the stage, or in the staging folder on the application's mount (none
    // when the run ended before it made them).
    FD copiesParent;
    // ENOENT means the copies folder was never made. copiesParent is reset so that erasing does
    // not touch the staging folder.
    const auto openCopies = [&](int application) -> std::optional<FD> {
        try {
            FD copies = copiesFolder(application, stage.get(), stageName, false, copiesParent);
            checkStageEntries(copies.get(), journal.files.size());
            return copies;
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() != ENOENT) throw;
            copiesParent = FD();
            return std::nullopt;
        }
    };
    if (intent) {
        // Nothing was swapped before "transaction.json" was durable: the copies go, the
        // application is as it was. Without the application its copies cannot be found; only
        // the stage goes then.
        std::optional<FD> copies;
        if (!operations_.openStagingFolder) {
            // Without a staging folder the copies are the stage itself, so no application
            // descriptor is needed.
            copies = openCopies(-1);
        } else {
            try {
                const FD application = UniversalFileAccess::openDirectory(app, root_);
                copies = openCopies(application.get());
            } catch (const fsx::SystemError&) {
            } catch (const UniversalThinningError&) {
            }
        }
        eraseTransaction(stage.get(), copies ? copies->get() : -1, copiesParent ? copiesParent.get() : -1, state.get(),
                         stageName, journal.files.size());
        // An intent-only run saved nothing and never committed.
        return {UniversalThinningOutcome{app, 0, false}};
    }

    // The same application, not running, on the same volume, with the same root folder.
    const auto info = PropertyList::parse(UniversalFileAccess::readBounded(
        PathUtilities::appendingPathComponent(app, "Contents/Info.plist"),
        UniversalThinningEligibility::maximumPropertyListBytes, root_));
    // The Info.plist is read through the MacRoot with a size bound, and its CFBundleIdentifier
    // must still be the journal's.
    if (!info || info->stringForKey("CFBundleIdentifier") != journal.bundleIdentifier) {
        recoveryRefuses(UniversalThinningErrorCode::stalePlan);
    }
    if (running(app)) recoveryRefuses(UniversalThinningErrorCode::applicationRunning);
    const FD root = UniversalFileAccess::openDirectory(app, root_);
    UniversalFileAccess::checkBinding(root.get(), app, root_);
    // The device field is ignored and the volume is matched by its recorded text, because device
    // numbers can change across a restart.
    if (!sameIgnoringDevice(UniversalFileAccess::stable(UniversalFileAccess::info(root.get())), journal.rootIdentity) ||
        volumeOf(root.get()) != journal.volumeIdentifier) {
        recoveryRefuses(UniversalThinningErrorCode::stalePlan);
    }
    // With no copies folder, copiesFD is -1 and every file is treated as having no copy.
    const auto copies = openCopies(root.get());
    const int copiesFD = copies ? copies->get() : -1;
    const auto inCopies = [&](std::size_t i) { return copiesFD >= 0 && presentInStage(copiesFD, std::to_string(i)); };
    bool committed = *journalName == "committed";
    // "committed" beside "transaction.json" counts only if it encodes the same journal.
    if (!committed && presentInStage(stage.get(), "committed")) {
        const auto marker = readStageJournal(stage.get(), "committed");
        if (marker.sortedEncoding() != journal.sortedEncoding()) recoveryRefuses(UniversalThinningErrorCode::pendingRecovery);
        committed = true;
    }

    // One deadline bounds every digest taken during classification and swapping back.
    const double deadline = now() + runSeconds;
    const auto fingerprint = [&](int fd) {
        return std::pair{UniversalFileAccess::stableFile(UniversalFileAccess::info(fd)), digest(fd, deadline, operations_.uptime)};
    };
    const auto isUnthinned = [&](const std::pair<std::string, std::string>& seen, std::size_t i) {
        return sameIgnoringDevice(seen.first, journal.files[i].stableIdentity) && seen.second == journal.files[i].digest;
    };
    const auto isThin = [&](const std::pair<std::string, std::string>& seen, std::size_t i) {
        return sameIgnoringDevice(seen.first, journal.outputIdentities[i]) && seen.second == journal.outputDigests[i];
    };

    struct Settled {
        std::size_t index;
        FD folder;
    };
    std::vector<Settled> swapped;
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
        const auto& file = journal.files[i];
        FD folder = parentDirectory(file.relativePath, root.get());
        UniversalFileAccess::checkBinding(folder.get(), folderPath(app, file.relativePath), root_);
        if (!sameIgnoringDevice(UniversalFileAccess::stable(UniversalFileAccess::info(folder.get())), file.parentIdentity)) {
            recoveryRefuses(UniversalThinningErrorCode::stalePlan);
        }
        const FD current = openRegular(folder.get(), PathUtilities::lastPathComponent(file.relativePath));
        const auto inApplication = fingerprint(current.get());
        std::optional<std::pair<std::string, std::string>> inStage;
        if (inCopies(i)) {
            const FD entry = openRegular(copiesFD, std::to_string(i));
            inStage = fingerprint(entry.get());
        }
        std::optional<RecoveredFile> verdict;
        // The copy is thin and the application untouched: this file's swap never happened.
        if (!committed && isUnthinned(inApplication, i) && inStage && isThin(*inStage, i)) verdict = RecoveredFile::notSwapped;
        // The application holds the thin copy and the copy the unthinned file: it must be
        // exchanged back.
        if (!committed && isThin(inApplication, i) && inStage && isUnthinned(*inStage, i)) verdict = RecoveredFile::swapped;
        // Unthinned and with no copy: the file needs no action.
        if (!committed && isUnthinned(inApplication, i) && !inStage) verdict = RecoveredFile::restored;
        // After the commit the application file must be thin, whether its unthinned copy is still
        // there or already erased.
        if (committed && isThin(inApplication, i) && (!inStage || isUnthinned(*inStage, i))) verdict = RecoveredFile::thinned;
        // Any other combination refuses before anything is changed.
        if (!verdict) recoveryRefuses(UniversalThinningErrorCode::stalePlan);
        // The parent folder's descriptor is kept so the swap uses the very folder that was
        // checked.
        if (*verdict == RecoveredFile::swapped) swapped.push_back({i, std::move(folder)});
    }

    // The failure records whether the application was changed (committed, or swaps were pending)
    // and the stage path. It reports bytes saved only when committed.
    const auto failure = [&](std::exception_ptr error) {
        return UniversalThinningFailure(universalThinningErrorText(error), committed || !swapped.empty(), pending.front(),
                                        committed ? journal.estimatedBytes : 0);
    };
    try {
        for (const auto& [i, folder] : swapped) {
            const auto& file = journal.files[i];
            const std::string name = PathUtilities::lastPathComponent(file.relativePath);
            // Everything is checked again immediately before each exchange, since time passes
            // between classification and swap.
            if (running(app)) recoveryRefuses(UniversalThinningErrorCode::applicationRunning);
            UniversalFileAccess::checkBinding(root.get(), app, root_);
            UniversalFileAccess::checkBinding(folder.get(), folderPath(app, file.relativePath), root_);
            const FD current = openRegular(folder.get(), name);
            const FD entry = openRegular(copiesFD, std::to_string(i));
            if (!isThin(fingerprint(current.get()), i) || !isUnthinned(fingerprint(entry.get()), i)) {
                recoveryRefuses(UniversalThinningErrorCode::stalePlan);
            }
            // The exchange puts the unthinned file back into the application and the thin copy
            // into the copies folder, to be erased.
            if (::renameat2(folder.get(), name.c_str(), copiesFD, std::to_string(i).c_str(), RENAME_EXCHANGE) != 0) {
                fsx::throwErrno("renameat2");
            }
            // Both folders are synced so each exchange is durable before the next one starts.
            if (::fsync(folder.get()) != 0) fsx::throwErrno("fsync");
            if (::fsync(copiesFD) != 0) fsx::throwErrno("fsync");
        }
        UniversalFileAccess::checkBinding(root.get(), app, root_);
        // The signature must match the journal before the erase; on a mismatch the stage stays
        // pending.
        if (signatureOf(app) != journal.signatureIdentity) recoveryRefuses(UniversalThinningErrorCode::signatureInvalid);
        eraseTransaction(stage.get(), copiesFD, copiesParent ? copiesParent.get() : -1, state.get(), stageName,
                         journal.files.size());
    } catch (...) {
        throw failure(std::current_exception());
    }
    // Only a committed run reports its saved bytes and thinned state.
    return {UniversalThinningOutcome{app, committed ? journal.estimatedBytes : 0, committed}};
}

}  // namespace corvane
