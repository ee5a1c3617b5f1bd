// The thinning engine's shared parts: construction and defaults, the engine lock, the state
// directory (pending runs, its creation on the application's volume), the durable journal write,
// the erasure of a finished stage, and the file-level operations every step uses (universal
// header slices, thin layout and copy, digests, the volume identifier). Planning, the run and
// recovery live in UniversalThinningEngine{Plan,Run,Recovery}.cpp.
#include "CorvaneUniversalCore/UniversalThinningEngine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/SHA256.h"
#include "CorvaneUniversalCore/FS/CorvaneUniversalFS.h"
#include "CorvaneUniversalCore/UniversalBinarySlices.h"
#include "CorvaneUniversalCore/UniversalByteFields.h"
#include "CorvaneUniversalCore/UniversalSignatureVerifier.h"
#include "CorvaneUniversalCore/UniversalThinningEligibility.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"

namespace corvane {

namespace {

// Every refusal from the engine's file operations throws UniversalThinningError with the given
// code.
[[noreturn]] void engineRefuses(UniversalThinningErrorCode code) { throw UniversalThinningError(code); }

// The injected clock wins when set, so deadlines can be driven by the caller's uptime.
double engineClock(const std::function<double()>& uptime) { return uptime ? uptime() : systemUptime(); }

// Reads exactly `count` bytes at `offset` into `buffer` (EINTR repeated); stalePlan at an early end.
void readIntoBuffer(int fd, std::uint64_t offset, char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // The offset advances with each partial read, so the file's own position is never used or
        // changed.
        const ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fsx::throwErrno("pread");
        }
        // A file that ends before the expected bytes has shrunk since it was planned, which is
        // reported as a stale plan.
        if (n == 0) engineRefuses(UniversalThinningErrorCode::stalePlan);
        done += static_cast<std::size_t>(n);
    }
}

void writeWholeAt(int fd, std::uint64_t offset, const char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // Like readIntoBuffer, partial writes are continued and interrupted writes retried.
        const ssize_t n = ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fsx::throwErrno("pwrite");
        }
        // A write that accepts no bytes would loop forever, so it is refused as unsafe.
        if (n == 0) engineRefuses(UniversalThinningErrorCode::unsafeEntry);
        done += static_cast<std::size_t>(n);
    }
}

// Writes the low `bytes` bytes of `value`, most significant first; for example 0x0102 with 4 bytes
// appends 00 00 01 02.
void putBigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void unlinkAccepting(int folder, const std::string& name, bool directory = false) {
    // A missing entry counts as already removed, so an erasure interrupted earlier can be run
    // again.
    if (::unlinkat(folder, name.c_str(), directory ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) fsx::throwErrno("unlinkat");
}

}  // namespace

UniversalThinningEngine::UniversalThinningEngine(std::vector<std::string> allowedRoots, std::uint32_t authenticatedUID,
                                                 std::string stateDirectory, Operations operations, MacRoot root)
    : allowedRoots_(std::move(allowedRoots)),
      uid_(authenticatedUID),
      stateDirectory_(PathUtilities::standardizedPath(stateDirectory)),
      operations_(std::move(operations)),
      root_(std::move(root)) {}

std::recursive_mutex& UniversalThinningEngine::lock() {
    // Recursive, so an engine method holding the lock may call another one that takes it on the
    // same thread.
    static auto* engineLock = new std::recursive_mutex;  // never released: used until the process ends
    return *engineLock;
}

bool UniversalThinningEngine::running(const std::string& application) const {
    // The injected check wins, so the engine and its eligibility rules see the same answer.
    if (operations_.isRunning) return operations_.isRunning(application);
    return corvane_universal_is_running(application.c_str()) != 0;
}

std::string UniversalThinningEngine::signatureOf(const std::string& application) const {
    if (operations_.verifySignature) return operations_.verifySignature(application);
    return UniversalSignatureVerifier::signature(application, root_);
}

double UniversalThinningEngine::now() const { return engineClock(operations_.uptime); }

std::string UniversalThinningEngine::volumeOf(int fd) const {
    return operations_.volume ? operations_.volume(fd) : volumeIdentifier(fd);
}

std::string UniversalThinningEngine::eligibleIdentifier(const std::string& application) const {
    UniversalThinningEligibility::Environment environment;
    environment.homeDirectory = operations_.homeDirectory;
    // Eligibility's running check goes through this engine, so an injected isRunning applies there
    // too.
    environment.isRunning = [this](const std::string& bundle) { return running(bundle); };
    environment.root = root_;
    return UniversalThinningEligibility::validate(application, uid_, allowedRoots_, environment);
}

std::optional<UniversalThinningEngine::FD> UniversalThinningEngine::openState(bool create) const {
    try {
        FD state = operations_.openStateFolder ? operations_.openStateFolder(create)
                                               : UniversalFileAccess::openDirectory(stateDirectory_, root_);
        // Each opened state folder must pass the private-folder check before it is used.
        UniversalFileAccess::checkPrivateDirectory(state.get());
        return state;
    } catch (const fsx::SystemError& error) {
        // A missing state folder means nothing is pending only when it was not asked to exist;
        // otherwise the error is rethrown.
        if (error.errnoValue() == ENOENT && !create) return std::nullopt;
        throw;
    }
}

std::vector<std::string> UniversalThinningEngine::pendingRecoveries() const {
    const std::lock_guard guard(lock());
    try {
        const auto state = openState(false);
        if (!state) return {};
        std::vector<std::string> paths;
        for (const auto& name : UniversalFileAccess::names(state->get())) {
            paths.push_back(PathUtilities::appendingPathComponent(stateDirectory_, name));
        }
        return paths;
    } catch (...) {
        // Any failure to list the state reports the state folder itself as pending, so an
        // unreadable state is never taken for an empty one.
        return {stateDirectory_};
    }
}

UniversalThinningEngine::FD UniversalThinningEngine::makeStateDirectory(std::uint64_t device) const {
    if (operations_.openStateFolder) return *openState(true);
    const FD parent = UniversalFileAccess::openDirectory(PathUtilities::deletingLastPathComponent(stateDirectory_), root_);
    const std::string name = PathUtilities::lastPathComponent(stateDirectory_);
    // An existing folder is reused; O_NOFOLLOW below then refuses a link put in its place.
    if (::mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST) fsx::throwErrno("mkdirat");
    const int fd = ::openat(parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("openat");
    FD state(fd);
    UniversalFileAccess::checkPrivateDirectory(state.get());
    // Swaps cannot cross volumes: the stage must be on the application's.
    if (UniversalFileAccess::info(state.get()).device != device) engineRefuses(UniversalThinningErrorCode::unsafeEntry);
    return state;
}

UniversalThinningEngine::FD UniversalThinningEngine::copiesFolder(int application, int stage, const std::string& stageName,
                                                                  bool create, FD& copiesParent) const {
    if (!operations_.openStagingFolder) {
        // Without a separate staging folder the copies live in the stage itself; a duplicate
        // descriptor gives the caller one of its own to close, and copiesParent stays untouched.
        const int fd = ::fcntl(stage, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) fsx::throwErrno("fcntl");
        return FD(fd);
    }
    copiesParent = operations_.openStagingFolder(application);
    UniversalFileAccess::checkPrivateDirectory(copiesParent.get());
    // Swaps cannot cross mounts: the staging folder must be on the application's.
    if (UniversalFileAccess::info(copiesParent.get()).device != UniversalFileAccess::info(application).device) {
        engineRefuses(UniversalThinningErrorCode::unsafeEntry);
    }
    // Creating fails when a folder of that name already exists, so a stage never reuses leftover
    // copies.
    if (create && ::mkdirat(copiesParent.get(), stageName.c_str(), 0700) != 0) fsx::throwErrno("mkdirat");
    const int fd = ::openat(copiesParent.get(), stageName.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("openat");
    FD copies(fd);
    UniversalFileAccess::checkPrivateDirectory(copies.get());
    // Syncing the parent makes the new folder's entry durable before copies are written into it.
    if (create && ::fsync(copiesParent.get()) != 0) fsx::throwErrno("fsync");
    return copies;
}

void UniversalThinningEngine::writeJournal(const UniversalThinningJournal& journal, int stage, const std::string& name) const {
    const std::string bytes = journal.encoded();
    // A journal too large for the limit is refused before anything is written.
    if (static_cast<std::int64_t>(bytes.size()) > maximumJournalBytes) engineRefuses(UniversalThinningErrorCode::limitExceeded);
    const std::string temporary = name + ".preparing";
    // O_EXCL makes a leftover ".preparing" file fail the write instead of being reused.
    const int fd = ::openat(stage, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fsx::throwErrno("openat");
    const FD file(fd);
    if (!fsx::writeAll(file.get(), bytes)) engineRefuses(UniversalThinningErrorCode::unsafeEntry);
    // The bytes are on disk before the rename, so the journal's final name never points at a
    // partly written file.
    if (::fsync(file.get()) != 0) fsx::throwErrno("fsync");
    fsx::renameNoReplace(stage, temporary, stage, name);
    // Syncing the stage makes the rename itself durable.
    if (::fsync(stage) != 0) fsx::throwErrno("fsync");
}

// A negative descriptor skips its step; copies are the files "0" to count − 1.
void UniversalThinningEngine::eraseTransaction(int stage, int copies, int copiesParent, int parent,
                                               const std::string& name, std::size_t count) const {
    if (copies >= 0) {
        for (std::size_t i = 0; i < count; ++i) unlinkAccepting(copies, std::to_string(i));
        if (::fsync(copies) != 0) fsx::throwErrno("fsync");
    }
    if (copiesParent >= 0) {
        // The copies' folder goes before the journals: a stage without it is a run whose
        // copies are gone, never copies without a journal.
        unlinkAccepting(copiesParent, name, true);
        if (::fsync(copiesParent) != 0) fsx::throwErrno("fsync");
    }
    for (const char* journal : {"transaction.json", "transaction.json.preparing", "intent.json", "intent.json.preparing",
                                "committed.preparing"}) {
        unlinkAccepting(stage, journal);
    }
    if (::fsync(stage) != 0) fsx::throwErrno("fsync");
    // The marker goes last: a stage interrupted here still says the run was committed.
    unlinkAccepting(stage, "committed");
    if (::fsync(stage) != 0) fsx::throwErrno("fsync");
    // The stage folder must be empty by now; its removal is then made durable in the parent.
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) fsx::throwErrno("unlinkat");
    if (::fsync(parent) != 0) fsx::throwErrno("fsync");
}

std::vector<UniversalThinningSlice> UniversalThinningEngine::slices(int fd, std::int64_t size) {
    // A negative size is refused before it is used as a read length.
    if (size < 0) engineRefuses(UniversalThinningErrorCode::unsafeEntry);
    const std::string header = UniversalFileAccess::read(
        fd, 0, std::min<std::int64_t>(size, static_cast<std::int64_t>(UniversalBinarySlices::maximumHeaderLength)));
    // The header must first pass the shared universal-file assessment against the file's real
    // size.
    if (UniversalBinarySlices::assess(header, UniversalBinarySlices::Architecture::arm64(), static_cast<std::uint64_t>(size))
            .isInvalid()) {
        engineRefuses(UniversalThinningErrorCode::unsafeEntry);
    }
    const auto magic = universalbytes::readWord(header, 0, true);
    // Only universal layouts are accepted here; a thin file is refused.
    if (!magic || !universalbytes::fatLayout(*magic)) engineRefuses(UniversalThinningErrorCode::unsafeEntry);
    const auto entries = universalbytes::fatEntries(header, maximumArchitectures);
    if (!entries) engineRefuses(UniversalThinningErrorCode::unsafeEntry);
    std::vector<UniversalThinningSlice> result;
    for (const auto& entry : *entries) {
        // The first 32 bytes of each slice are read to compare them with the table's entry.
        const std::string machHeader = UniversalFileAccess::read(fd, entry.offset, 32);
        const std::uint32_t machMagic = *universalbytes::readWord(machHeader, 0, true);
        bool bigEndian = false;
        // The first pair of magic values read big-endian means the slice's own fields are
        // big-endian; the byte-swapped pair means little-endian; anything else is refused.
        if (machMagic == 0xFEEDFACE || machMagic == 0xFEEDFACF) {
            bigEndian = true;
        } else if (machMagic != 0xCEFAEDFE && machMagic != 0xCFFAEDFE) {
            engineRefuses(UniversalThinningErrorCode::unsafeEntry);
        }
        // The slice's CPU type and subtype must equal the table's entry, so the table cannot
        // misname a slice.
        if (*universalbytes::readWord(machHeader, 4, bigEndian) != entry.cpu ||
            *universalbytes::readWord(machHeader, 8, bigEndian) != entry.subtype) {
            engineRefuses(UniversalThinningErrorCode::unsafeEntry);
        }
        // Alignment is a power of two given as its exponent; a larger one than allowed is refused.
        if (entry.alignment > maximumAlignment) engineRefuses(UniversalThinningErrorCode::limitExceeded);
        result.push_back({entry.cpu, entry.subtype, entry.offset, entry.size, entry.alignment});
    }
    return result;
}

std::vector<std::pair<UniversalThinningSlice, std::uint64_t>> UniversalThinningEngine::layout(
    const std::vector<UniversalThinningSlice>& slices) {
    // One slice is placed at offset 0 with no universal header, as a plain file.
    std::vector<std::pair<UniversalThinningSlice, std::uint64_t>> placed;
    if (slices.size() == 1) {
        placed.emplace_back(slices.front(), 0);
        return placed;
    }
    // Header of 8 bytes plus 32 per slice. Example: two slices start at 72; alignment 2^14 places
    // the first at 16,384; a size of 100,000 gives next 116,384, so the second lands at 131,072.
    std::uint64_t next = 8 + 32 * static_cast<std::uint64_t>(slices.size());
    for (const auto& slice : slices) {
        const std::uint64_t alignment = std::uint64_t{1} << std::min(slice.alignment, maximumAlignment);
        const std::uint64_t offset = (next + alignment - 1) / alignment * alignment;
        placed.emplace_back(slice, offset);
        next = offset + slice.size;
    }
    return placed;
}

std::uint64_t UniversalThinningEngine::thinSize(const std::vector<UniversalThinningSlice>& slices) {
    if (slices.empty()) return 0;
    const auto placed = layout(slices);
    // The thin file ends where its last placed slice ends; for one slice that is the slice's size.
    return placed.back().second + placed.back().first.size;
}

std::string UniversalThinningEngine::digest(int fd, double deadline, const std::function<double()>& uptime) {
    const auto status = UniversalFileAccess::info(fd);
    // Files above the thinnable limit are refused before any reading.
    if (status.size > UniversalFileAccess::maximumThinnableSize) engineRefuses(UniversalThinningErrorCode::limitExceeded);
    SHA256 hasher;
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(digestReadBytes)]);
    for (std::int64_t at = 0; at < status.size;) {
        // The deadline is checked before each chunk, so hashing stops within one chunk of it.
        if (engineClock(uptime) >= deadline) engineRefuses(UniversalThinningErrorCode::limitExceeded);
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(digestReadBytes, status.size - at));
        readIntoBuffer(fd, static_cast<std::uint64_t>(at), buffer.get(), length);
        hasher.update(buffer.get(), length);
        at += static_cast<std::int64_t>(length);
    }
    return SHA256::hex(hasher.finish());
}

void UniversalThinningEngine::writeSlices(int source, int copy, const std::vector<UniversalThinningSlice>& slices,
                                          double deadline, const std::function<double()>& uptime) {
    const auto placed = layout(slices);
    if (placed.empty()) engineRefuses(UniversalThinningErrorCode::unsafeEntry);
    const std::uint64_t end = placed.back().second + placed.back().first.size;
    // Setting the final size first means the copy is exactly as long as the layout, with any gaps
    // between slices zero-filled.
    if (::ftruncate(copy, static_cast<off_t>(end)) != 0) fsx::throwErrno("ftruncate");
    // Only a file with several slices gets a header; its entries use the same offsets and clipped
    // alignments as layout.
    if (placed.size() > 1) {
        std::string header;
        putBigEndian(header, 0xCAFEBABF, 4);
        putBigEndian(header, placed.size(), 4);
        for (const auto& [slice, offset] : placed) {
            putBigEndian(header, slice.cpu, 4);
            putBigEndian(header, slice.subtype, 4);
            putBigEndian(header, offset, 8);
            putBigEndian(header, slice.size, 8);
            putBigEndian(header, std::min(slice.alignment, maximumAlignment), 4);
            // Each 32-byte entry ends with four zero bytes.
            putBigEndian(header, 0, 4);
        }
        writeWholeAt(copy, 0, header.data(), header.size());
    }
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(digestReadBytes)]);
    // Slices are copied chunk by chunk from their old offsets to their new ones, with the deadline
    // checked before each chunk.
    for (const auto& [slice, offset] : placed) {
        for (std::uint64_t done = 0; done < slice.size;) {
            if (engineClock(uptime) >= deadline) engineRefuses(UniversalThinningErrorCode::limitExceeded);
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(digestReadBytes, slice.size - done));
            readIntoBuffer(source, slice.offset + done, buffer.get(), length);
            writeWholeAt(copy, offset + done, buffer.get(), length);
            done += length;
        }
    }
}

std::string UniversalThinningEngine::volumeIdentifier(int fd) {
    const auto status = UniversalFileAccess::info(fd);
    // A block device under "/dev/disk/by-uuid" whose device number equals the file's gives the
    // identifier "uuid:<name>".
    if (DIR* folder = ::opendir("/dev/disk/by-uuid")) {
        const std::unique_ptr<DIR, int (*)(DIR*)> guard(folder, &::closedir);
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat device {};
            if (::fstatat(::dirfd(folder), name.c_str(), &device, 0) == 0 && S_ISBLK(device.st_mode) &&
                static_cast<std::uint64_t>(device.st_rdev) == status.device) {
                return "uuid:" + name;
            }
        }
    }
    struct statfs volume {};
    // Without such a device, the file system id gives "fsid:" followed by 16 hexadecimal digits.
    if (::fstatfs(fd, &volume) != 0) fsx::throwErrno("fstatfs");
    int parts[2];
    static_assert(sizeof parts == sizeof volume.f_fsid);
    std::memcpy(parts, &volume.f_fsid, sizeof parts);
    char text[32];
    std::snprintf(text, sizeof text, "fsid:%08x%08x", static_cast<unsigned>(parts[0]), static_cast<unsigned>(parts[1]));
    return text;
}

// Only the text from the first colon on is compared, so "uuid:AB" and "fsid:AB" count as equal;
// text without a colon never matches.
bool UniversalThinningEngine::sameIgnoringDevice(const std::string& a, const std::string& b) {
    const std::size_t first = a.find(':');
    const std::size_t second = b.find(':');
    if (first == std::string::npos || second == std::string::npos) return false;
    return std::string_view(a).substr(first) == std::string_view(b).substr(second);
}

UniversalThinningEngine::FD UniversalThinningEngine::parentDirectory(const std::string& relativePath, int root) const {
    return UniversalFileAccess::parentDirectory(relativePath, root, uid_);
}

UniversalThinningEngine::FD UniversalThinningEngine::openRegular(int directory, const std::string& name) const {
    return UniversalFileAccess::openRegular(directory, name, uid_);
}

// Example: "/Applications/X.app" with "Contents/MacOS/X" gives
// "/Applications/X.app/Contents/MacOS".
std::string UniversalThinningEngine::folderPath(const std::string& application, const std::string& relativePath) const {
    return PathUtilities::deletingLastPathComponent(PathUtilities::appendingPathComponent(application, relativePath));
}

UniversalThinningEngine::OpenedFile UniversalThinningEngine::validated(const UniversalThinningFilePlan& file, int root,
                                                                      double deadline) const {
    OpenedFile opened;
    opened.parent = parentDirectory(file.relativePath, root);
    // The parent folder must still be the one recorded in the plan; otherwise the plan is stale.
    if (UniversalFileAccess::stable(UniversalFileAccess::info(opened.parent.get())) != file.parentIdentity) {
        engineRefuses(UniversalThinningErrorCode::stalePlan);
    }
    opened.file = openRegular(opened.parent.get(), PathUtilities::lastPathComponent(file.relativePath));
    // Identity is checked before and after hashing, so a file whose identity changes while its
    // digest is read still counts as stale.
    if (UniversalFileAccess::identity(UniversalFileAccess::info(opened.file.get())) != file.identity) {
        engineRefuses(UniversalThinningErrorCode::stalePlan);
    }
    // The content must hash to the digest recorded when the plan was made.
    if (digest(opened.file.get(), deadline, operations_.uptime) != file.digest) engineRefuses(UniversalThinningErrorCode::stalePlan);
    if (UniversalFileAccess::identity(UniversalFileAccess::info(opened.file.get())) != file.identity) {
        engineRefuses(UniversalThinningErrorCode::stalePlan);
    }
    return opened;
}

}  // namespace corvane
