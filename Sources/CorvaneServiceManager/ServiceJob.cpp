/*
 * Keeps service registrations and the launcher's run state as JSON records in root's state folder
 * for one Mac root, with installed programs, the approval marker, the lock and the log beside
 * them. Each access starts at openFolder, which reaches the state folder through serviceFiles'
 * root-only checks, then goes down by descriptor to the jobs or programs folder and the single
 * file. Writes go through writeFileAtomically or installProgram. Readers turn a caught Error into
 * "not there", so a record that fails a check counts as missing, while writers and removals throw
 * on anything but a missing file.
 */
#include "CorvaneServiceManager/ServiceJob.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"
#include "CorvaneServiceManager/ServiceFiles.h"

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

// Size limit for job records and the launcher state; readSmallFile throws EFBIG above it.
constexpr std::size_t kMaximumRecordBytes = 1u << 20;
constexpr const char* kRecordSuffix = ".json";
constexpr const char* kJobsFolder = "jobs";
// Only the marker's presence matters; it is written as an empty file.
constexpr const char* kApprovalMarker = "approval-required";
constexpr const char* kLockFile = "launcher.lock";
constexpr const char* kLauncherStateFile = "launcher.json";
constexpr const char* kLogFile = "launcher.log";
constexpr const char* kOldLogFile = "launcher.log.1";
// The rotated copy is built under this name and renamed to launcher.log.1 only once it is
// complete.
constexpr const char* kOldLogPartFile = "launcher.log.1.part";

// Every record that cannot be parsed or fails a check reports this one error domain and code.
Error recordError(const std::string& why) { return Error("Corvane.ServiceManagement", 2, why); }

// A missing key and a value that is not a string (a number, null) both throw, naming the key.
std::string requiredText(const Json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) throw recordError(std::string("record without ") + key);
    return found->get<std::string>();
}

// Parse errors are rethrown as record errors, so callers handle one error type. Valid JSON that is
// not an object, such as an array or a number, is refused too.
Json parseObject(const std::string& text) {
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception& error) {
        throw recordError(std::string("record is no JSON: ") + error.what());
    }
    if (!json.is_object()) throw recordError("record is no JSON object");
    return json;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// These names become file names: 1 to 128 characters drawn from letters, digits, '.', '-' and '_',
// excluding "." and "..". So no name can hold a slash or climb out of its folder. Example:
// "svc.tool-1" passes, while "a/b" and "" fail.
bool isServiceName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name == "." || name == "..") return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Exactly 64 lower-case hexadecimal digits; upper-case digits are refused, so a digest must be
// written as the lower-case hex the service files return.
bool isHexDigest(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// ordered_json keeps the keys in the order written here; dump(2) indents by two and a trailing
// newline ends the file.
std::string ServiceJob::toJSON() const {
    Json json = {{"label", label},
                 {"plist", plist},
                 {"service", service},
                 {"bundle", bundle},
                 {"programDigest", programDigest},
                 {"clientDigest", clientDigest},
                 {"environment", environment},
                 {"approved", approved}};
    return json.dump(2) + "\n";
}

// Every field is required and type-checked, and extra keys are ignored. Names and digests are
// validated only after all fields are read, so a record that is missing a field reports the
// missing field before any bad name.
ServiceJob ServiceJob::fromJSON(const std::string& text) {
    const Json json = parseObject(text);
    ServiceJob job;
    job.label = requiredText(json, "label");
    job.plist = requiredText(json, "plist");
    job.service = requiredText(json, "service");
    job.bundle = requiredText(json, "bundle");
    job.programDigest = requiredText(json, "programDigest");
    job.clientDigest = requiredText(json, "clientDigest");
    const auto environment = json.find("environment");
    if (environment == json.end() || !environment->is_object()) throw recordError("record without environment");
    // Values are copied one by one, so a value that is not a string throws instead of being
    // converted.
    for (const auto& [key, value] : environment->items()) {
        if (!value.is_string()) throw recordError("environment value is no text");
        job.environment[key] = value.get<std::string>();
    }
    const auto approved = json.find("approved");
    if (approved == json.end() || !approved->is_boolean()) throw recordError("record without approved");
    job.approved = approved->get<bool>();
    if (!isServiceName(job.label) || !isServiceName(job.plist) || !isServiceName(job.service)) {
        throw recordError("record with a bad name");
    }
    if (!isHexDigest(job.programDigest) || !isHexDigest(job.clientDigest)) throw recordError("record with a bad digest");
    return job;
}

// Linear search by plist name; the first match wins when names repeat. The pointer stays valid
// only while `jobs` is unchanged.
const LauncherJobState* LauncherState::job(const std::string& plist) const {
    for (const auto& entry : jobs) {
        if (entry.plist == plist) return &entry;
    }
    return nullptr;
}

// Optional fields are written only when set, and stopping only when true, so fromJSON's absent-key
// defaults bring back the same state.
std::string LauncherState::toJSON() const {
    Json list = Json::array();
    for (const auto& job : jobs) {
        Json entry = {{"label", job.label},         {"plist", job.plist},       {"socket", job.socket},
                      {"daemonPID", job.daemonPID}, {"launches", job.launches}};
        if (job.lastExitStatus) entry["lastExitStatus"] = *job.lastExitStatus;
        if (job.lastSignal) entry["lastSignal"] = *job.lastSignal;
        if (job.stopping) entry["stopping"] = true;
        list.push_back(std::move(entry));
    }
    return Json{{"pid", pid}, {"jobs", std::move(list)}}.dump(2) + "\n";
}

// Unlike ServiceJob::fromJSON, a missing key or a wrong type surfaces as an nlohmann exception
// from at() or get(), and all of them become one record error. Names and digests are not checked
// here.
LauncherState LauncherState::fromJSON(const std::string& text) {
    const Json json = parseObject(text);
    LauncherState state;
    try {
        state.pid = json.at("pid").get<std::int64_t>();
        for (const auto& entry : json.at("jobs")) {
            LauncherJobState job;
            job.label = entry.at("label").get<std::string>();
            job.plist = entry.at("plist").get<std::string>();
            job.socket = entry.at("socket").get<std::string>();
            job.daemonPID = entry.at("daemonPID").get<std::int64_t>();
            job.launches = entry.at("launches").get<std::int64_t>();
            if (entry.contains("lastExitStatus")) job.lastExitStatus = entry["lastExitStatus"].get<int>();
            if (entry.contains("lastSignal")) job.lastSignal = entry["lastSignal"].get<int>();
            job.stopping = entry.value("stopping", false);
            state.jobs.push_back(std::move(job));
        }
    } catch (const Json::exception& error) {
        throw recordError(std::string("launcher state: ") + error.what());
    }
    return state;
}

// Every path here is derived from root_ through PrivilegedHostPaths; these methods only build
// strings and touch no file.
std::string ServiceStore::folder() const { return PrivilegedHostPaths::stateFolder(root_); }
std::string ServiceStore::programsFolder() const { return folder() + "/" + programsFolderName; }
std::string ServiceStore::programPath(const std::string& label) const { return programsFolder() + "/" + label; }
std::string ServiceStore::socketFolder(const std::string& service) const {
    return PrivilegedHostPaths::socketFolder(service, root_);
}
std::string ServiceStore::socketPath(const std::string& service) const {
    return PrivilegedHostPaths::socketPath(service, root_);
}

fsx::FD ServiceStore::openFolder(bool create) const { return serviceFiles::openRootFolder(folder(), create); }

// An invalid name returns nullopt before any file is touched. A record whose own plist field
// differs from its file name is refused, so a record copied under another name cannot stand in for
// that job.
std::optional<ServiceJob> ServiceStore::job(const std::string& plist) const {
    if (!isServiceName(plist)) return std::nullopt;
    try {
        const fsx::FD state = openFolder(false);
        const fsx::FD jobs = serviceFiles::openRootFolderAt(state.get(), kJobsFolder, false);
        const fsx::FD record = serviceFiles::openRootFileAt(jobs.get(), plist + kRecordSuffix);
        ServiceJob job = ServiceJob::fromJSON(serviceFiles::readSmallFile(record.get(), kMaximumRecordBytes));
        if (job.plist != plist) return std::nullopt;
        return job;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Names are gathered first and each one is then loaded through job(), which opens the folders
// again from the top for every record. Dot names and names without .json, such as
// writeFileAtomically's temporaries, are skipped. The rest are sorted, so the result order does
// not depend on directory order.
std::vector<ServiceJob> ServiceStore::trustedJobs(std::vector<std::string>* rejected) const {
    std::vector<ServiceJob> jobs;
    std::vector<std::string> names;
    try {
        const fsx::FD state = openFolder(false);
        const fsx::FD folder = serviceFiles::openRootFolderAt(state.get(), kJobsFolder, false);
        fsx::listDirectory(folder.get(), {}, [&](std::string_view name) {
            if (name.front() != '.' && endsWith(std::string(name), kRecordSuffix)) names.emplace_back(name);
        });
    } catch (const Error&) {
        // A state or jobs folder that cannot be opened gives an empty list, not an error.
        return jobs;
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        // Example: "tool.json" gives plist "tool".
        const std::string plist = name.substr(0, name.size() - std::string(kRecordSuffix).size());
        if (auto found = job(plist)) {
            jobs.push_back(std::move(*found));
        } else if (rejected != nullptr) {
            // Rejected records are reported by full path for the caller; they are not removed.
            rejected->push_back(folder() + "/" + kJobsFolder + "/" + name);
        }
    }
    return jobs;
}

// The name is checked before anything is created because it becomes part of a file name; the state
// and jobs folders are made as needed.
void ServiceStore::save(const ServiceJob& job) const {
    if (!isServiceName(job.plist)) throw recordError("bad property list name");
    const fsx::FD state = openFolder(true);
    const fsx::FD jobs = serviceFiles::openRootFolderAt(state.get(), kJobsFolder, true);
    serviceFiles::writeFileAtomically(jobs.get(), job.plist + kRecordSuffix, job.toJSON(), 0644);
}

// A missing state or jobs folder counts as already removed. The jobs folder is synced after the
// unlink so the removal reaches the disk.
void ServiceStore::remove(const std::string& plist) const {
    if (!isServiceName(plist)) return;
    try {
        const fsx::FD state = openFolder(false);
        const fsx::FD jobs = serviceFiles::openRootFolderAt(state.get(), kJobsFolder, false);
        if (::unlinkat(jobs.get(), (plist + kRecordSuffix).c_str(), 0) != 0 && errno != ENOENT) {
            fsx::throwErrno("unlinkat");
        }
        ::fsync(jobs.get());
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() != ENOENT) throw;
    }
}

// Whether the approval marker is there. Only a marker (or a state folder) that is not there
// answers no: one that could not be looked at throws, so a registration is never approved on a
// question nobody could answer.
bool ServiceStore::approvalRequired() const {
    fsx::FD state;
    try {
        state = openFolder(false);
    } catch (const fsx::SystemError& error) {
        // ENOTDIR also means there is no state folder: some component on the way is not a folder.
        if (error.errnoValue() == ENOENT || error.errnoValue() == ENOTDIR) return false;
        throw;
    }
    struct stat info {};
    // Any kind of file under the marker's name counts, a link included, because it is looked at
    // without following.
    if (::fstatat(state.get(), kApprovalMarker, &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT) return false;
    fsx::throwErrno("fstatat");
}

// Setting creates the state folder when needed; clearing never creates it.
void ServiceStore::setApprovalRequired(bool required) const {
    fsx::FD state;
    try {
        state = openFolder(required);
    } catch (const fsx::SystemError& error) {
        if (!required && error.errnoValue() == ENOENT) return;  // nothing was ever set
        throw;
    }
    if (required) {
        // The marker is an empty file, written atomically like any record.
        serviceFiles::writeFileAtomically(state.get(), kApprovalMarker, "", 0644);
    } else if (::unlinkat(state.get(), kApprovalMarker, 0) != 0 && errno != ENOENT) {
        fsx::throwErrno("unlinkat");
    }
}

// The label becomes the installed file's name in programsFolderName, so it is checked before any
// folder is created.
std::string ServiceStore::installProgram(int sourceFD, const std::string& label) const {
    if (!isServiceName(label)) throw recordError("bad label");
    const fsx::FD state = openFolder(true);
    const fsx::FD programs = serviceFiles::openRootFolderAt(state.get(), programsFolderName, true);
    return serviceFiles::installProgram(sourceFD, programs.get(), label);
}

// Nothing is created here: a missing folder or program throws, and so does a digest that does not
// match.
fsx::FD ServiceStore::openProgram(const std::string& label, const std::string& digest) const {
    if (!isServiceName(label)) throw recordError("bad label");
    const fsx::FD state = openFolder(false);
    const fsx::FD programs = serviceFiles::openRootFolderAt(state.get(), programsFolderName, false);
    return serviceFiles::openVerifiedProgramAt(programs.get(), label, digest);
}

// As with remove(), a missing folder or file counts as done.
void ServiceStore::removeProgram(const std::string& label) const {
    if (!isServiceName(label)) return;
    try {
        const fsx::FD state = openFolder(false);
        const fsx::FD programs = serviceFiles::openRootFolderAt(state.get(), programsFolderName, false);
        if (::unlinkat(programs.get(), label.c_str(), 0) != 0 && errno != ENOENT) fsx::throwErrno("unlinkat");
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() != ENOENT) throw;
    }
}

// With `create`, the lock file is opened read-write and made 0600 if it is missing; without it,
// the file is opened read-only and a missing file throws. O_NOFOLLOW refuses a link in its place.
// Taking the lock itself is left to the caller.
fsx::FD ServiceStore::openLock(bool create) const {
    const fsx::FD state = openFolder(create);
    const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const int fd = ::openat(state.get(), kLockFile, flags, 0600);
    if (fd < 0) fsx::throwErrno("openat");
    return fsx::FD(fd);
}

// Opened append-only, so every write lands at the current end, including after rotateLog truncates
// the file in place.
fsx::FD ServiceStore::openLog() const {
    const fsx::FD state = openFolder(true);
    const int fd = ::openat(state.get(), kLogFile, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) fsx::throwErrno("openat");
    return fsx::FD(fd);
}

// Rotates only when `logFD` is a regular file larger than `limit`. The bytes are copied from a
// fresh descriptor on launcher.log into the part file and renamed over launcher.log.1; only then
// is `logFD` truncated. Example: with limit 1048576, a 1048577-byte log rotates and one of exactly
// 1048576 bytes does not.
bool ServiceStore::rotateLog(int logFD, std::uint64_t limit) const {
    struct stat current {};
    if (::fstat(logFD, &current) != 0 || !S_ISREG(current.st_mode) || static_cast<std::uint64_t>(current.st_size) <= limit) {
        return false;
    }
    try {
        const fsx::FD state = openFolder(false);
        const int in = ::openat(state.get(), kLogFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (in < 0) return false;
        const fsx::FD source(in);
        struct stat named {};
        // Standard error that is some other file (a terminal, a log of the caller's) is left alone.
        if (::fstat(source.get(), &named) != 0 || named.st_dev != current.st_dev || named.st_ino != current.st_ino) return false;
        ::unlinkat(state.get(), kOldLogPartFile, 0);
        const int out = ::openat(state.get(), kOldLogPartFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) return false;
        const fsx::FD copy(out);
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(source.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::write(copy.get(), buffer + written, static_cast<std::size_t>(n - written));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return false;
                written += w;
            }
        }
        if (::renameat(state.get(), kOldLogPartFile, state.get(), kOldLogFile) != 0) return false;
        // Truncating through `logFD` rather than by name keeps the same file in use; writers on
        // O_APPEND descriptors continue at the new end.
        return ::ftruncate(logFD, 0) == 0;
    } catch (const std::exception&) {
        // Any exception, including a state folder that cannot be opened, becomes false.
        return false;
    }
}

// Any Error from opening or parsing gives nullopt, the same as having no state file.
std::optional<LauncherState> ServiceStore::launcherState() const {
    try {
        const fsx::FD state = openFolder(false);
        const fsx::FD file = serviceFiles::openRootFileAt(state.get(), kLauncherStateFile);
        return LauncherState::fromJSON(serviceFiles::readSmallFile(file.get(), kMaximumRecordBytes));
    } catch (const Error&) {
        return std::nullopt;
    }
}

void ServiceStore::saveLauncherState(const LauncherState& state) const {
    const fsx::FD folder = openFolder(true);
    // The state is replaced atomically with mode 0644.
    serviceFiles::writeFileAtomically(folder.get(), kLauncherStateFile, state.toJSON(), 0644);
}

void ServiceStore::removeLauncherState() const {
    try {
        // The result of unlinkat is not looked at, and folder errors are swallowed.
        const fsx::FD folder = openFolder(false);
        ::unlinkat(folder.get(), kLauncherStateFile, 0);
    } catch (const Error&) {
    }
}

// Returns true when root's state for this Mac root is gone or was removed now, and false when
// something keeps it. The order matters: the approval marker or a non-empty thinning folder keeps
// everything. Next, the jobs folder is removed only while empty, and only then does removeTreeAt
// take the whole state folder.
bool ServiceStore::removeIfUnused(const std::string& service) const {
    fsx::FD base;
    try {
        base = serviceFiles::openRootFolder(std::string(PrivilegedHostPaths::stateBase), false);
    } catch (const fsx::SystemError& error) {
        // With no state base at all there is nothing to remove.
        if (error.errnoValue() == ENOENT) return true;
        throw;
    }
    const std::string key = PrivilegedHostPaths::registrationKey(root_);
    try {
        const fsx::FD state = serviceFiles::openRootFolderAt(base.get(), key, false);
        struct stat info {};
        // A marker there, or one nobody could look at, keeps the state.
        if (::fstatat(state.get(), kApprovalMarker, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
        // A thinning run still to be finished or undone keeps root's state of this Mac root:
        // its journals are the only way back for the application.
        if (::unlinkat(state.get(), std::string(PrivilegedHostPaths::thinningFolderName).c_str(), AT_REMOVEDIR) != 0 &&
            (errno == ENOTEMPTY || errno == EEXIST)) {
            // Any other failure to remove the thinning folder, ENOENT for one, does not keep the
            // state.
            return false;
        }
        // The jobs folder goes first and only while empty, so a record saved meanwhile stays.
        if (::unlinkat(state.get(), kJobsFolder, AT_REMOVEDIR) != 0 && errno != ENOENT) {
            if (errno == ENOTEMPTY || errno == EEXIST) return false;
            fsx::throwErrno("unlinkat");
        }
    } catch (const fsx::SystemError& error) {
        // A state folder that is already missing counts as removed. Any other error, such as EPERM
        // from a folder that is not root-only, is thrown.
        if (error.errnoValue() != ENOENT) throw;
    }
    serviceFiles::removeTreeAt(base.get(), key);
    // The socket folder for this key is removed only if empty (AT_REMOVEDIR), and any failure
    // there is ignored. The state is already gone by then, so true is returned either way.
    if (isServiceName(service)) {
        try {
            const fsx::FD sockets = serviceFiles::openRootFolder(
                std::string(PrivilegedHostPaths::runtimeBase) + "/" + service, false);
            ::unlinkat(sockets.get(), key.c_str(), AT_REMOVEDIR);
        } catch (const fsx::SystemError&) {
        }
    }
    return true;
}

}  // namespace corvane
