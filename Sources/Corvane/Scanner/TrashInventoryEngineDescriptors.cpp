// The trash engine's descriptor operations and identity texts, on the guarded file layer:
// paths opened one component at a time without following links, descriptors checked against
// the path where they should be, folders listed within limits and in byte order, and objects
// described by identity texts so that two observations compare exactly.

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Scanner/TrashInventoryEngine.h"
#include "Corvane/Shared/SHA256.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

using Kind = TrashEmptyingError::Kind;

// The platform's "/private" spelling of /tmp and /var does not exist on Linux: lexical
// standardisation only.
std::string lexical(std::string_view path) { return fsx::standardizedPath(path); }

}  // namespace

// The deadline is an absolute value on the same scale as the clock, and maximumEntries caps how
// many times step may be called.
TrashInventoryEngine::Budget::Budget(double deadline_, std::int64_t maximumEntries_, std::function<double()> clock,
                                     std::stop_token stop)
    : deadline(deadline_), maximumEntries(maximumEntries_), clock_(std::move(clock)), stop_(std::move(stop)) {}

void TrashInventoryEngine::Budget::checkCancellation() const {
    // Cancellation raises CancellationError, not a trash error, so callers can tell a user stop
    // apart from an exhausted budget.
    if (stop_.stop_requested()) throw CancellationError();
}

// Cancellation is checked before counting. The step that passes the cap fails: with maximumEntries
// 3, the fourth call throws scanLimit. A clock reading equal to the deadline also throws.
void TrashInventoryEngine::Budget::step() {
    checkCancellation();
    entries += 1;
    if (entries > maximumEntries || clock_() >= deadline) throw TrashEmptyingError(Kind::scanLimit);
}

// A relative path, an embedded NUL or any "." or ".." component is rejected before anything is
// opened. For example, "/a/../b" throws invalidSelection, while empty components such as those in
// "/a//b" pass.
TrashInventoryEngine::FD TrashInventoryEngine::openDirectory(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        throw TrashEmptyingError(Kind::invalidSelection);
    }
    std::size_t start = 0;
    // The "<=" bound makes the text after the last slash count as a component too. For "/", the
    // loop sees two empty parts and ends at start 2.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..") throw TrashEmptyingError(Kind::invalidSelection);
        start = end + 1;
    }
    return fsx::openPath(path, fsx::Access::read);
}

fsx::Stat TrashInventoryEngine::info(int fd) { return fsx::statDescriptor(fd); }

// Both paths are standardised lexically before comparing. An unknown descriptor path or any
// difference means the object is no longer where it was opened, and is reported as changed.
void TrashInventoryEngine::checkBinding(int fd, const std::string& expected) {
    const auto actual = fsx::descriptorPath(fd);
    if (!actual || lexical(*actual) != lexical(expected)) throw TrashEmptyingError(Kind::changed);
}

// Each entry consumes one budget step when a budget is given. A name holding '/' or NUL counts as
// a changed folder. Names that are not valid UTF-8 go to unsupported, or throw UnsupportedName
// when there is no such list.
std::vector<std::string> TrashInventoryEngine::names(int fd, Budget* budget, std::vector<std::string>* unsupported) {
    std::vector<std::string> names;
    fsx::listDirectory(
        fd,
        [&] {
            if (budget != nullptr) budget->step();
        },
        [&](std::string_view name) {
            if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
                throw TrashEmptyingError(Kind::changed);
            }
            if (!isValidUTF8(name)) {
                if (unsupported == nullptr) throw UnsupportedName();
                unsupported->emplace_back(name);
            } else {
                names.emplace_back(name);
            }
            // The cap covers both lists together and is checked after insertion, so name number
            // maximumNames + 1 throws.
            if (names.size() + (unsupported != nullptr ? unsupported->size() : 0) > maximumNames) {
                throw TrashEmptyingError(Kind::scanLimit);
            }
        });
    // Sorting std::string compares bytes as unsigned char, so two listings of the same folder
    // compare equal regardless of the order they were read in.
    std::sort(names.begin(), names.end());
    if (unsupported != nullptr) std::sort(unsupported->begin(), unsupported->end());
    return names;
}

std::string TrashInventoryEngine::stable(const fsx::Stat& st) { return fsx::stableIdentity(st); }

std::string TrashInventoryEngine::identity(const fsx::Stat& st, bool excludingChangeTime) {
    return fsx::identity(st, excludingChangeTime);
}

std::string TrashInventoryEngine::hash(std::string_view text) { return SHA256::hexHash(text); }

std::optional<std::string> TrashInventoryEngine::descriptorPath(int fd) { return fsx::descriptorPath(fd); }

void TrashInventoryEngine::writeJournal(const std::string& json, int directory, const std::string& name) {
    if (!fsx::writeJournal(directory, name, json)) throw TrashEmptyingError(Kind::changed);
}

void TrashInventoryEngine::eraseStage(int stage, int root, const std::string& name) {
    try {
        (void)fsx::statAt(stage, "payload");
        throw TrashEmptyingError(Kind::recoveryPending);  // the item is still inside
    } catch (const fsx::SystemError& error) {
        // Both a present "payload" and a stat failure other than ENOENT leave the folder as
        // pending.
        if (error.errnoValue() != ENOENT) throw TrashEmptyingError(Kind::recoveryPending);
    }
    // With no unsupported list given, a name that is not valid UTF-8 makes this throw instead of
    // counting as leftover.
    const auto left = names(stage, nullptr);
    if (!(left.empty() || (left.size() == 1 && left.front() == "transaction.json"))) {
        throw TrashEmptyingError(Kind::recoveryPending);
    }
    try {
        fsx::unlinkAt(stage, "transaction.json", false);
    } catch (const fsx::SystemError& error) {
        // A journal that is already gone is fine. Any other unlink failure propagates before the
        // folder is touched.
        if (error.errnoValue() != ENOENT) throw;
    }
    // The stage is synced before its entry is removed from root, and root is synced afterwards.
    fsx::syncDescriptor(stage);
    fsx::unlinkAt(root, name, true);
    fsx::syncDescriptor(root);
}

}  // namespace corvane
