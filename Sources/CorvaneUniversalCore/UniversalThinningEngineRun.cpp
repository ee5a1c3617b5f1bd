// One run: re-checks, then a journalled stage (intent, thin copies, transaction), then one
// atomic exchange per file, the signature and a full re-check, the commit marker and the
// erasure. The failure procedure swaps back what was swapped (last first) unless the run was
// committed, in which case recovery finishes it.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/UUID.h"
#include "CorvaneUniversalCore/FS/CorvaneUniversalFS.h"
#include "CorvaneUniversalCore/UniversalThinningEngine.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"

namespace corvane {

namespace {

// Throws a thinning error carrying `code`; being `[[noreturn]]`, it can end any branch without a
// return value.
[[noreturn]] void runRefuses(UniversalThinningErrorCode code) { throw UniversalThinningError(code); }

// Syncing a folder's descriptor makes its name changes (created entries, exchanged names) durable;
// a failure is raised as an errno error.
void syncFolder(int fd) {
    if (::fsync(fd) != 0) fsx::throwErrno("fsync");
}

// Exchanges two names atomically: each ends up naming the other's file.
void exchangeNames(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
    // With RENAME_EXCHANGE both names must already exist, and neither is ever left missing: a
    // crash leaves either the old pairing or the new one.
    if (::renameat2(fromFolder, fromName.c_str(), toFolder, toName.c_str(), RENAME_EXCHANGE) != 0) {
        fsx::throwErrno("renameat2");
    }
}

// An error thrown after "committed" was written (or while it was being made durable).
struct CommittedStepError {
    // The original exception, wrapped so `perform` can tell failures after the commit marker from
    // earlier ones and pass `afterCommit` to `failRun`.
    std::exception_ptr error;
};

}  // namespace

// What a run keeps in memory between its steps.
struct UniversalThinningEngine::RunState {
    std::string application;
    // The application folder, opened once; files are re-opened relative to it, not by path.
    FD root;
    FD state;
    // The per-run folder named `stageName` inside the state folder; it holds intent.json,
    // transaction.json and the committed marker.
    FD stage;
    // Where the copies are: the stage itself, or a folder in the staging folder (copiesParent).
    FD copies;
    FD copiesParent;
    std::string stageName;
    // The state directory path joined with `stageName`; it is what a failure reports when recovery
    // is still needed.
    std::string recoveryPath;
    // An absolute time, `now() + runSeconds`, which bounds validation, slice writing and digests
    // during the run.
    double deadline = 0;
    UniversalThinningJournal journal;
    // Indices into `plan.files` whose exchange succeeded, in swap order; rollback walks them last
    // first.
    std::vector<std::size_t> swapped;
};

UniversalThinningOutcome UniversalThinningEngine::perform(const UniversalThinningPlan& plan) {
    // Held for the whole run, including `failRun`, so two runs never interleave.
    const std::lock_guard guard(lock());
    // Any run left awaiting recovery blocks new runs.
    if (!pendingRecoveries().empty()) runRefuses(UniversalThinningErrorCode::pendingRecovery);
    RunState run;
    run.application = plan.applicationPath;
    (void)eligibleIdentifier(run.application);
    // A running application and a signature that differs from the plan are both refused with
    // signatureInvalid.
    if (running(run.application) || signatureOf(run.application) != plan.signatureIdentity) {
        runRefuses(UniversalThinningErrorCode::signatureInvalid);
    }
    run.root = UniversalFileAccess::openDirectory(run.application, root_);
    const auto rootStatus = UniversalFileAccess::info(run.root.get());
    // The root's identity must still match the plan, so a replaced or changed folder makes the
    // plan stale.
    if (UniversalFileAccess::stable(rootStatus) != plan.rootIdentity) runRefuses(UniversalThinningErrorCode::stalePlan);
    run.deadline = now() + runSeconds;
    // Every file is checked before anything is written, so a stale file fails before a stage
    // exists.
    for (const auto& file : plan.files) (void)validated(file, run.root.get(), run.deadline);

    // Made for the root's device, since renameat2 cannot exchange names across filesystems.
    run.state = makeStateDirectory(rootStatus.device);
    run.stageName = newUUIDString();
    // A fresh UUID per run, and mkdirat fails if the name already exists, so no stage is ever
    // shared.
    if (::mkdirat(run.state.get(), run.stageName.c_str(), 0700) != 0) fsx::throwErrno("mkdirat");
    // O_NOFOLLOW and O_DIRECTORY refuse a symlink or non-folder placed at the stage name.
    const int stage = ::openat(run.state.get(), run.stageName.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (stage < 0) fsx::throwErrno("openat");
    run.stage = FD(stage);
    run.recoveryPath = PathUtilities::appendingPathComponent(stateDirectory_, run.stageName);
    // From here on every failure goes through `failRun`, which ends each of its paths with a
    // throw, so `perform` never leaves without a value.
    try {
        return performStaged(plan, run);
    } catch (const CommittedStepError& committed) {
        failRun(plan, run, committed.error, true);
    } catch (...) {
        // Unwrapped errors still reach `failRun`, which looks for the committed marker on disk
        // itself.
        failRun(plan, run, std::current_exception(), false);
    }
}

UniversalThinningOutcome UniversalThinningEngine::performStaged(const UniversalThinningPlan& plan, RunState& run) {
    const std::string& app = run.application;
    UniversalThinningJournal& journal = run.journal;
    journal.application = app;
    journal.authenticatedUID = uid_;
    journal.bundleIdentifier = plan.bundleIdentifier;
    journal.rootIdentity = plan.rootIdentity;
    journal.signatureIdentity = plan.signatureIdentity;
    journal.estimatedBytes = plan.estimatedBytes;
    journal.files = plan.files;
    journal.volumeIdentifier = volumeOf(run.root.get());
    // The intent is written before any copy exists and is synced before the copies folder is made.
    writeJournal(journal, run.stage.get(), "intent.json");
    syncFolder(run.state.get());
    // Made once the intent names the application, so recovery can find the copies from it.
    run.copies = copiesFolder(run.root.get(), run.stage.get(), run.stageName, true, run.copiesParent);
    if (operations_.afterIntent) operations_.afterIntent(app);

    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        const auto& file = plan.files[i];
        // Each file is validated again when its copy is made, not only at the start.
        const OpenedFile opened = validated(file, run.root.get(), run.deadline);
        // The copy is named by its index `i`; O_EXCL makes a leftover entry fail instead of being
        // reused.
        const int copyFD = ::openat(run.copies.get(), std::to_string(i).c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (copyFD < 0) fsx::throwErrno("openat");
        const FD copy(copyFD);
        writeSlices(opened.file.get(), copy.get(), file.slices, run.deadline, operations_.uptime);
        if (corvane_universal_copy_metadata(opened.file.get(), copy.get()) != 0) fsx::throwErrno("copy_metadata");
        const auto status = UniversalFileAccess::info(copy.get());
        // The copy must carry the plan's owner, group and mode, have one link, no refused flag, a
        // safe ACL, and sync successfully; any miss, including a failed fsync, becomes
        // unsafeEntry.
        if (status.uid != file.owner || status.gid != file.group || status.mode != file.mode || status.linkCount != 1 ||
            (status.flags & UniversalFileAccess::refusedFlags) != 0 || corvane_universal_acl_is_safe(copy.get()) != 1 ||
            ::fsync(copy.get()) != 0) {
            runRefuses(UniversalThinningErrorCode::unsafeEntry);
        }
        // Pushed in index order, so `outputIdentities[i]` and `outputDigests[i]` describe copy `i`
        // of `plan.files[i]`.
        journal.outputIdentities.push_back(UniversalFileAccess::stableFile(status));
        journal.outputDigests.push_back(digest(copy.get(), run.deadline, operations_.uptime));
    }
    // Written only once every copy is recorded, since it carries the output identities and digests
    // that later checks compare against.
    writeJournal(journal, run.stage.get(), "transaction.json");
    syncFolder(run.state.get());

    // Each stage entry holds the thin copy before its swap and the unthinned file after it.
    const auto stageHolds = [&](std::size_t i, bool unthinned, int folder, const std::string& name) {
        const auto& file = plan.files[i];
        const FD entry = openRegular(run.copies.get(), std::to_string(i));
        const FD current = openRegular(folder, name);
        const std::string entryIdentity = UniversalFileAccess::stableFile(UniversalFileAccess::info(entry.get()));
        const std::string currentIdentity = UniversalFileAccess::stableFile(UniversalFileAccess::info(current.get()));
        // `unthinned` picks the roles: when true, the stage entry must match the plan's identity
        // and digest, and the named file must match the recorded output.
        const auto& [unthinnedFD, unthinnedIdentity, thinFD, thinIdentity] =
            unthinned ? std::tuple{entry.get(), entryIdentity, current.get(), currentIdentity}
                      : std::tuple{current.get(), currentIdentity, entry.get(), entryIdentity};
        if (unthinnedIdentity != file.stableIdentity || thinIdentity != journal.outputIdentities[i] ||
            digest(unthinnedFD, run.deadline, operations_.uptime) != file.digest ||
            digest(thinFD, run.deadline, operations_.uptime) != journal.outputDigests[i]) {
            runRefuses(UniversalThinningErrorCode::stalePlan);
        }
    };

    // One file at a time: each pass re-validates, exchanges, verifies and syncs before moving to
    // the next.
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        const auto& file = plan.files[i];
        const std::string name = PathUtilities::lastPathComponent(file.relativePath);
        const std::string folder = folderPath(app, file.relativePath);
        if (operations_.beforeSwap) operations_.beforeSwap(app, static_cast<int>(i));
        // Checked before every swap, since the application can be launched while the run goes on.
        if (running(app)) runRefuses(UniversalThinningErrorCode::applicationRunning);
        const OpenedFile opened = validated(file, run.root.get(), run.deadline);
        UniversalFileAccess::checkBinding(run.root.get(), app, root_);
        UniversalFileAccess::checkBinding(opened.parent.get(), folder, root_);
        exchangeNames(opened.parent.get(), name, run.copies.get(), std::to_string(i));
        // Recorded right after the exchange and before it is verified, so rollback swaps it back
        // even if the check below throws.
        run.swapped.push_back(i);
        // For example, after swap 2, copies entry "2" must hold the unthinned file and the
        // application's name must hold thin output 2.
        stageHolds(i, true, opened.parent.get(), name);
        UniversalFileAccess::checkBinding(run.root.get(), app, root_);
        UniversalFileAccess::checkBinding(opened.parent.get(), folder, root_);
        // Both folders are synced, so the exchange survives a crash on either side.
        syncFolder(opened.parent.get());
        syncFolder(run.copies.get());
        if (operations_.afterSwap) operations_.afterSwap(app, static_cast<int>(i));
    }

    // The whole thinned application must still be unopened and carry the planned signature before
    // commit.
    if (running(app) || signatureOf(app) != plan.signatureIdentity) runRefuses(UniversalThinningErrorCode::signatureInvalid);
    // A full re-check reaches each file afresh by path from the root, not through the descriptors
    // used for swapping.
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        const auto& file = plan.files[i];
        const FD parent = parentDirectory(file.relativePath, run.root.get());
        UniversalFileAccess::checkBinding(run.root.get(), app, root_);
        UniversalFileAccess::checkBinding(parent.get(), folderPath(app, file.relativePath), root_);
        if (UniversalFileAccess::stable(UniversalFileAccess::info(parent.get())) != file.parentIdentity) {
            runRefuses(UniversalThinningErrorCode::stalePlan);
        }
        stageHolds(i, true, parent.get(), PathUtilities::lastPathComponent(file.relativePath));
    }
    UniversalFileAccess::checkBinding(run.root.get(), app, root_);
    if (UniversalFileAccess::stable(UniversalFileAccess::info(run.root.get())) != plan.rootIdentity) {
        runRefuses(UniversalThinningErrorCode::stalePlan);
    }

    // Only the marker's presence matters to `failRun`; once it exists, the run is never rolled
    // back.
    writeJournal(journal, run.stage.get(), "committed");
    // Any error from here is wrapped, so `failRun` reports it as committed and leaves it to
    // recovery.
    try {
        syncFolder(run.state.get());
        if (operations_.afterCommit) operations_.afterCommit(app);
        // An unopened copies descriptor is passed as -1.
        eraseTransaction(run.stage.get(), run.copies ? run.copies.get() : -1,
                         run.copiesParent ? run.copiesParent.get() : -1, run.state.get(), run.stageName,
                         plan.files.size());
    } catch (...) {
        throw CommittedStepError{std::current_exception()};
    }
    return UniversalThinningOutcome{app, plan.estimatedBytes, true};
}

void UniversalThinningEngine::failRun(const UniversalThinningPlan& plan, RunState& run, std::exception_ptr error,
                                      bool afterCommit) {
    const std::string reason = universalThinningErrorText(error);
    struct stat marker {};
    // The on-disk check also covers the case where the marker exists but the error was not
    // wrapped.
    if (afterCommit || ::fstatat(run.stage.get(), "committed", &marker, AT_SYMLINK_NOFOLLOW) == 0) {
        throw UniversalThinningFailure(reason, true, run.recoveryPath, plan.estimatedBytes);
    }
    // If the hook throws, nothing is swapped back, and recovery is reported as needed only when
    // some file was swapped.
    if (operations_.beforeRollback) {
        try {
            operations_.beforeRollback(run.application);
        } catch (...) {
            throw UniversalThinningFailure(universalThinningErrorText(std::current_exception()), !run.swapped.empty(),
                                           run.recoveryPath, 0);
        }
    }
    bool complete = true;
    // Last swapped first, the reverse of the swap order.
    for (auto index = run.swapped.rbegin(); index != run.swapped.rend(); ++index) {
        const std::size_t i = *index;
        const auto& file = plan.files[i];
        try {
            const std::string name = PathUtilities::lastPathComponent(file.relativePath);
            const FD parent = parentDirectory(file.relativePath, run.root.get());
            UniversalFileAccess::checkBinding(run.root.get(), run.application, root_);
            UniversalFileAccess::checkBinding(parent.get(), folderPath(run.application, file.relativePath), root_);
            // Before swapping back, the parent, the thin file in place and the unthinned stage
            // entry must all match what the run recorded.
            if (UniversalFileAccess::stable(UniversalFileAccess::info(parent.get())) != file.parentIdentity) {
                runRefuses(UniversalThinningErrorCode::stalePlan);
            }
            const FD thin = openRegular(parent.get(), name);
            if (UniversalFileAccess::stableFile(UniversalFileAccess::info(thin.get())) != run.journal.outputIdentities[i] ||
                digest(thin.get(), now() + rollbackDigestSeconds, operations_.uptime) != run.journal.outputDigests[i]) {
                runRefuses(UniversalThinningErrorCode::stalePlan);
            }
            const FD unthinned = openRegular(run.copies.get(), std::to_string(i));
            if (UniversalFileAccess::stableFile(UniversalFileAccess::info(unthinned.get())) != file.stableIdentity ||
                digest(unthinned.get(), now() + rollbackDigestSeconds, operations_.uptime) != file.digest) {
                runRefuses(UniversalThinningErrorCode::stalePlan);
            }
            exchangeNames(parent.get(), name, run.copies.get(), std::to_string(i));
            syncFolder(parent.get());
            syncFolder(run.copies.get());
        } catch (...) {
            // One failed file marks the rollback incomplete, but the loop still tries the
            // remaining files.
            complete = false;
        }
    }
    // The signature is re-checked only when every swapped file was put back and at least one was
    // swapped.
    if (complete && !run.swapped.empty()) {
        try {
            complete = signatureOf(run.application) == plan.signatureIdentity;
        } catch (...) {
            complete = false;
        }
    }
    if (complete) {
        try {
            eraseTransaction(run.stage.get(), run.copies ? run.copies.get() : -1,
                             run.copiesParent ? run.copiesParent.get() : -1, run.state.get(), run.stageName,
                             plan.files.size());
        } catch (...) {
            complete = false;
        }
    }
    // A complete rollback reports no recovery path; otherwise the stage is kept and its path is
    // reported, with zero bytes in both cases.
    if (complete) throw UniversalThinningFailure(reason, false, std::nullopt, 0);
    throw UniversalThinningFailure(reason, true, run.recoveryPath, 0);
}

}  // namespace corvane
