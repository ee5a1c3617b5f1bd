// The sweep of abandoned private folders.
//
// Data flow, per name of the shape: open without following a link -> owner and mode checked on
// the descriptor -> lock taken without waiting (a living process holds it: skipped) -> the name
// still stands for the descriptor -> every entry removed through the descriptor, links never
// followed -> the name checked again -> the emptied folder removed by name.
// Invariant: nothing is removed through a name of the temporary folder except an empty folder,
// and only right after the name was seen to stand for the locked one; whatever is renamed into
// its place keeps its contents.

#include "Corvane/Platform/AbandonedFolders.h"

#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/DescriptorTree.h"
#include "Corvane/Platform/GuardedFS.h"

namespace corvane {

namespace {

std::mutex& abandonedProbeMutex() {
    static std::mutex mutex;
    return mutex;
}

AbandonedFolderProbe& abandonedProbe() {
    static AbandonedFolderProbe probe;
    return probe;
}

void probeAt(AbandonedFolderMoment moment, int temporary, const std::string& name) {
    AbandonedFolderProbe probe;
    {
        std::lock_guard lock(abandonedProbeMutex());
        probe = abandonedProbe();
    }
    if (probe) probe(moment, temporary, name);
}

// The folder `name` of `temporary` when it is this process's user's with a mode of the shape,
// opened without following a link; an empty descriptor otherwise.
fsx::FD abandonedCandidateAt(int temporary, const std::string& name, const AbandonedFolderShape& shape) {
    fsx::FD fd(::openat(temporary, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fd;
    try {
        const fsx::Stat st = fsx::statDescriptor(fd.get());
        if (st.uid != ::geteuid() || !shape.modeFits(st.mode & 07777)) return fsx::FD();
    } catch (const Error&) {
        return fsx::FD();
    }
    return fd;
}

}  // namespace

void setAbandonedFolderProbe(AbandonedFolderProbe probe) {
    std::lock_guard lock(abandonedProbeMutex());
    abandonedProbe() = std::move(probe);
}

std::size_t removeAbandonedFolders(const std::string& temporaryFolder, const AbandonedFolderShape& shape,
                                   const std::string& ownPath) {
    const fsx::FD temporary(::open(temporaryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!temporary) return 0;
    std::vector<std::string> names;
    try {
        fsx::listDirectory(temporary.get(), {}, [&](std::string_view name) {
            if (name.size() == shape.prefix.size() + shape.suffixSize && name.starts_with(shape.prefix)) {
                names.emplace_back(name);
            }
        });
    } catch (const Error&) {
        return 0;
    }
    std::size_t removed = 0;
    for (const std::string& name : names) {
        if (!ownPath.empty() && ownPath == temporaryFolder + "/" + name) continue;
        const fsx::FD candidate = abandonedCandidateAt(temporary.get(), name, shape);
        if (!candidate) continue;
        probeAt(AbandonedFolderMoment::opened, temporary.get(), name);
        // A process that uses its folder holds the lock until it ends.
        if (::flock(candidate.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (!fsx::stillNamed(temporary.get(), name, candidate.get())) continue;
        probeAt(AbandonedFolderMoment::checked, temporary.get(), name);
        try {
            // Through the folder checked and locked, never through its name: in a temporary
            // folder whose entries another user may rename (no sticky bit), the name could by now
            // stand for a folder of theirs or of a living process.
            std::vector<std::string> entries;
            fsx::listDirectory(candidate.get(), {}, [&](std::string_view entry) { entries.emplace_back(entry); });
            for (const std::string& entry : entries) fsx::removeTree(candidate.get(), entry);
            // A removal of a folder by name takes only an empty one.
            if (!fsx::stillNamed(temporary.get(), name, candidate.get()) ||
                ::unlinkat(temporary.get(), name.c_str(), AT_REMOVEDIR) != 0) {
                continue;
            }
            ++removed;
        } catch (const Error&) {
            // Left for a later start.
        }
    }
    return removed;
}

}  // namespace corvane
