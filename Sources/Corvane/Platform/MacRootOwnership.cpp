#include "Corvane/Platform/MacRootOwnership.h"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MediumOwners.h"
#include "Corvane/Platform/OwnFiles.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

std::string ownerNameOf(std::uint32_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_name != nullptr && result->pw_name[0] != '\0') {
        return result->pw_name;
    }
    return std::to_string(uid);
}

MacRootOwnership ownershipRefusal(MacRootOwnership::Verdict verdict, std::string folder, std::uint32_t owner) {
    MacRootOwnership result;
    result.verdict = verdict;
    result.folder = std::move(folder);
    result.owner = owner;
    result.ownerName = ownerNameOf(owner);
    return result;
}

}  // namespace

MacRootOwnership MacRootOwnership::check(int rootFD, std::uint32_t uid, std::string_view userName) {
    // The way: the Mac root, then "Users", then the user's home in it.
    const std::string home(userName);
    struct Step {
        std::string name;    // below the previous folder ("" for the Mac root itself)
        std::string folder;  // the Mac's spelling
    };
    const Step steps[] = {{"", "/"}, {"Users", "/Users"}, {home, "/Users/" + home}};
    if (home.empty() || home == "." || home == ".." || home.find('/') != std::string::npos) {
        return ownershipRefusal(Verdict::unreachable, "/Users/" + home, uid);
    }

    fsx::FD current;
    std::uint32_t lastOwner = uid;
    for (const Step& step : steps) {
        fsx::FD next;
        if (step.name.empty()) {
            next.reset(::fcntl(rootFD, F_DUPFD_CLOEXEC, 0));
            if (!next) return ownershipRefusal(Verdict::unreachable, step.folder, lastOwner);
        } else {
            // The entry itself, never what a link there names.
            next.reset(::openat(current.get(), step.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!next) {
                // Nothing there yet: only the user and root could make it, the folder above
                // being theirs alone.
                if (errno == ENOENT) return {};
                return ownershipRefusal(Verdict::unreachable, step.folder, lastOwner);
            }
        }
        fsx::Stat st;
        try {
            st = fsx::statDescriptor(next.get());
        } catch (const Error&) {
            return ownershipRefusal(Verdict::unreachable, step.folder, lastOwner);
        }
        if (!st.isDirectory()) return ownershipRefusal(Verdict::notAFolder, step.folder, st.uid);
        // On a medium whose owners are its maker's word, the folder is the maker's, whatever it
        // says: root's window and everyone else's refuse it, the maker's own opens it.
        const Medium medium = MediumOwners::of(next.get());
        if (medium.kind == Medium::Kind::unknown) return ownershipRefusal(Verdict::unreachable, step.folder, st.uid);
        if (medium.makersWord()) {
            if (!medium.maker) {
                if (medium.severalMakers) {
                    return ownershipRefusal(Verdict::changeableByOthers, step.folder,
                                            medium.backingOwner.value_or(st.uid));
                }
                // Nobody known made it. On a medium that keeps the owners it states, the folder
                // passes for the user it states as its owner and nobody else: root never, and a
                // root-owned folder is nobody's there, as the medium's root is not this machine's.
                if (!medium.ownersAsStated || uid == 0 || st.uid == 0) {
                    MacRootOwnership refusal = ownershipRefusal(Verdict::makerUnknown, step.folder, st.uid);
                    refusal.ownersAsStated = medium.ownersAsStated;
                    return refusal;
                }
            } else if (*medium.maker != uid) {
                return ownershipRefusal(Verdict::ownedByAnother, step.folder, *medium.maker);
            }
        }
        switch (FolderTrust::judge(next.get(), st, uid)) {
        case FolderTrust::Verdict::trusted:
            break;
        case FolderTrust::Verdict::ownedByAnother:
            return ownershipRefusal(Verdict::ownedByAnother, step.folder, st.uid);
        case FolderTrust::Verdict::changeableByOthers:
            return ownershipRefusal(Verdict::changeableByOthers, step.folder, st.uid);
        }
        lastOwner = st.uid;
        current = std::move(next);
    }
    return {};
}

std::string MacRootOwnership::title(const std::string& language) const {
    if (allowed()) return {};
    return L10n::tr("Corvane non apre questo Mac", language);
}

std::string MacRootOwnership::shownFolder() const {
    if (givenFolder.empty()) return folder;
    std::string base = givenFolder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (folder.empty() || folder == "/") return base;
    return base == "/" ? folder : base + folder;
}

std::string MacRootOwnership::message(const std::string& language) const {
    switch (verdict) {
    case Verdict::allowed:
        return {};
    case Verdict::ownedByAnother:
        return L10n::trFormat(
            "Questo Mac è di {0}: la cartella {1} appartiene a {0}. Corvane lo apre solo quando è avviato come {0}.",
            language, ownerName, shownFolder());
    case Verdict::changeableByOthers:
        return L10n::trFormat(
            "Altri utenti possono modificare la cartella {1} di questo Mac, che appartiene a {0}. Corvane apre un Mac "
            "solo quando le cartelle fino alla tua cartella Inizio appartengono a te o a root e nessun altro può "
            "modificarle.",
            language, ownerName, shownFolder());
    case Verdict::notAFolder:
        return L10n::trFormat(
            "In questo Mac {0} non è una cartella ma un collegamento o un altro elemento. Corvane apre un Mac solo "
            "quando le cartelle fino alla tua cartella Inizio sono cartelle vere.",
            language, shownFolder());
    case Verdict::unreachable:
        return L10n::trFormat("Corvane non riesce a esaminare la cartella {0} di questo Mac, quindi non lo apre.",
                              language, shownFolder());
    case Verdict::makerUnknown:
        if (ownersAsStated) {
            return L10n::trFormat(
                "Corvane non può sapere chi ha creato il volume su cui si trova la cartella {0} di questo Mac. Su un "
                "volume così apre un Mac solo per l’utente a cui appartengono le cartelle fino alla sua cartella "
                "Inizio, quando è avviato come quell’utente e mai come root.",
                language, shownFolder());
        }
        return L10n::trFormat(
            "Corvane non può sapere chi ha creato il volume su cui si trova la cartella {0} di questo Mac, quindi non "
            "lo apre.",
            language, shownFolder());
    }
    return {};
}

}  // namespace corvane
