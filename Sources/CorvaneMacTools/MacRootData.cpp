// A Mac folder's files as data, and the recorded answers of its tools (see MacRootData.h).

#include "CorvaneMacTools/MacRootData.h"

#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FolderTrust.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/UUID.h"

namespace corvane::mactools {

namespace {

namespace P = PathUtilities;

constexpr const char* kMacRootErrorDomain = "CorvaneMacTools.MacRoot";

// A tool's name is one plain component: it names a file of the answers folder, nothing else.
bool isPlainName(std::string_view name) {
    // Rejects empty names, "." and "..", names over 255 bytes, and any name containing a slash or
    // NUL, so that tool plus ".json" stays one entry of the answers folder.
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (const char c : name) {
        if (c == '/' || c == '\0') return false;
    }
    return true;
}

// Builds an EINVAL Error naming the tool. Every shape fault in an answers file goes through it, so
// the file is rejected whole.
Error malformed(std::string_view tool, const std::string& why) {
    return Error(kMacRootErrorDomain, EINVAL, "the recorded answers of " + std::string(tool) + " are not readable: " + why);
}

}  // namespace

// The Mac folder must be an absolute path, opened without following links. It must be a directory
// owned by macRootOwner when that is given, otherwise by this process's user. Its owner becomes
// the measure for every file read below.
MacRootFolder openMacRootFolder(const ToolRun& run) {
    if (run.macRoot.empty() || run.macRoot.front() != '/') throw fsx::SystemError(EINVAL, "open");
    MacRootFolder folder{inroot::openWithoutLinks(run.macRoot, O_PATH | O_DIRECTORY), 0};
    const fsx::Stat stat = fsx::statDescriptor(folder.fd.get());
    folder.owner = stat.uid;
    const std::uint32_t served = run.macRootOwner.value_or(static_cast<std::uint32_t>(::getuid()));
    if (!stat.isDirectory() || folder.owner != served) {
        throw Error(kMacRootErrorDomain, EPERM,
                    run.macRoot + " is not the Mac folder this was asked for: it was replaced, or belongs to another user");
    }
    return folder;
}

// Every folder on the way to a file is the owner's word too: one that another user may change
// lets her rename the owner's files into each other's places. Walked without links as far as the
// way has none (where a link begins, the folder it leads to is judged as the last one).
static void judgeWay(const MacRootFolder& root, const std::string& folderPath, int lastFolder) {
    const auto refuse = [] { throw fsx::SystemError(EPERM, "openat"); };
    // The Mac folder itself is judged first.
    if (FolderTrust::judge(root.fd.get(), root.owner) != FolderTrust::Verdict::trusted) refuse();
    // A duplicate, so the walk can replace current without closing the root's descriptor.
    fsx::FD current(::fcntl(root.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!current) fsx::throwErrno("fcntl");
    for (const std::string& component : P::pathComponents(folderPath)) {
        if (component == "/" || component.empty() || component == ".") continue;
        // ".." ends the walk; the folder it leads to is still judged through lastFolder.
        if (component == "..") break;
        const int next = ::openat(current.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) break;  // a link (or nothing): the folder reached is judged below
        current = fsx::FD(next);
        if (FolderTrust::judge(current.get(), root.owner) != FolderTrust::Verdict::trusted) refuse();
    }
    // The folder actually opened is judged last, covering whatever part of the way the walk could
    // not follow.
    if (FolderTrust::judge(lastFolder, root.owner) != FolderTrust::Verdict::trusted) refuse();
}

fsx::FD openMacRootDataFolder(const MacRootFolder& root, const std::string& macPath) {
    // Opened relative to the Mac folder, then every folder on the way is judged; an untrusted way
    // throws EPERM.
    fsx::FD folder = inroot::openInFolder(root.fd.get(), macPath, O_PATH | O_DIRECTORY);
    judgeWay(root, macPath, folder.get());
    return folder;
}

MacRootFile openMacRootFile(const MacRootFolder& root, const std::string& macPath) {
    MacRootFile opened;
    opened.name = P::lastPathComponent(macPath);
    opened.folder = openMacRootDataFolder(root, P::deletingLastPathComponent(macPath));
    // O_NOFOLLOW refuses a link as the file itself. O_NONBLOCK keeps a FIFO from blocking the open
    // before the type check below rejects it.
    const int fd = ::openat(opened.folder.get(), opened.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("openat");
    opened.file = fsx::FD(fd);
    opened.stat = fsx::statDescriptor(opened.file.get());
    if (!opened.stat.isRegular()) throw fsx::SystemError(EINVAL, "openat");
    // The stat is kept: reading uses its size, and a rewrite copies its owner, group and mode.
    if (opened.stat.uid != root.owner) throw fsx::SystemError(EPERM, "openat");
    // The owner's word only: a file others may write is theirs as much as hers.
    if ((opened.stat.mode & 022) != 0) throw fsx::SystemError(EPERM, "openat");
    // A negative size, or one above kMaximumMacRootDataBytes, is refused before any read, which
    // bounds the memory a reader uses.
    if (opened.stat.size < 0 || static_cast<std::uint64_t>(opened.stat.size) > kMaximumMacRootDataBytes) {
        throw fsx::SystemError(EFBIG, "read");
    }
    return opened;
}

std::string macRootFileContents(const MacRootFile& opened) {
    // Reads the size recorded at open; a read that cannot supply it becomes EIO.
    const std::optional<std::string> bytes = fsx::readExactly(opened.file.get(), static_cast<std::size_t>(opened.stat.size));
    if (!bytes) throw fsx::SystemError(EIO, "read");
    return *bytes;
}

void rewriteMacRootFile(const MacRootFile& opened, const std::string& bytes) {
    // A hidden name in the same folder, made unique by eight characters of a fresh UUID, so the
    // rename below stays within one folder.
    const std::string temporary = "." + opened.name + "." + newUUIDString().substr(0, 8);
    // Created exclusively with mode 0600, so no existing file is reused and nobody else can read
    // it before its mode is set.
    fsx::FD file = fsx::createExclusive(opened.folder.get(), temporary, 0600);
    const auto discard = [&] { ::unlinkat(opened.folder.get(), temporary.c_str(), 0); };
    // The copy takes the old file's owner, group and permission bits before any content is
    // written.
    if (::fchown(file.get(), opened.stat.uid, opened.stat.gid) != 0 || ::fchmod(file.get(), opened.stat.mode & 07777) != 0 ||
        !fsx::writeAll(file.get(), bytes)) {
        // errno is captured before unlinkat can change it; a failure that leaves errno at 0 is
        // reported as EIO.
        const int error = errno;
        discard();
        throw fsx::SystemError(error == 0 ? EIO : error, "write");
    }
    try {
        // Synced before the rename, so the content is stored before it takes the file's name; a
        // failed sync removes the temporary.
        fsx::syncDescriptor(file.get());
    } catch (...) {
        discard();
        throw;
    }
    // The rename replaces the old file in one step, so readers see either the old bytes or the
    // new. On failure the temporary is removed and the old file stays.
    if (::renameat(opened.folder.get(), temporary.c_str(), opened.folder.get(), opened.name.c_str()) != 0) {
        const int error = errno;
        discard();
        throw fsx::SystemError(error, "renameat");
    }
}

// Returns null when there is no Mac folder, or when the file or a folder on its way is missing.
// Any other fault, including an unacceptable Mac folder, throws.
std::optional<std::string> macRootDataIfPresent(const ToolRun& run, const std::string& macPath) {
    if (run.macRoot.empty()) return std::nullopt;
    const MacRootFolder root = openMacRootFolder(run);
    try {
        return macRootFileContents(openMacRootFile(root, macPath));
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() == ENOENT || error.errnoValue() == ENOTDIR) return std::nullopt;
        throw;
    }
}

// Status 1; the message tells whether there was no Mac folder or no matching recording.
int noMacRootAnswer(ToolRun& run, std::string_view tool) {
    run.err += std::string(tool) + (run.macRoot.empty() ? ": this computer has no such tool\n"
                                                        : ": the Mac folder records no answer for these arguments\n");
    return 1;
}

// Appends the error's description after the tool name and returns status 1; callers return this as
// the tool's status.
int macRootToolFailure(ToolRun& run, std::string_view tool, const Error& error) {
    run.err += std::string(tool) + ": " + error.description() + "\n";
    return 1;
}

// Reads <kRecordedAnswersFolder>/<tool>.json, an object with an "answers" array of objects. In
// each entry, an absent or null "arguments" makes a fallback answer, "output" and "error" are
// optional strings, and "status" is an optional integer from 0 to 255. One bad entry rejects the
// whole file.
std::optional<std::vector<RecordedAnswer>> recordedAnswers(const ToolRun& run, std::string_view tool) {
    if (run.macRoot.empty()) return std::nullopt;
    if (!isPlainName(tool)) throw malformed(tool, "no such tool name");
    const std::optional<std::string> bytes =
        macRootDataIfPresent(run, std::string(kRecordedAnswersFolder) + "/" + std::string(tool) + ".json");
    if (!bytes) return std::nullopt;
    const nlohmann::json document = nlohmann::json::parse(*bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) throw malformed(tool, "not a JSON object");
    const auto list = document.find("answers");
    if (list == document.end() || !list->is_array()) throw malformed(tool, "no \"answers\" list");
    std::vector<RecordedAnswer> answers;
    for (const nlohmann::json& entry : *list) {
        if (!entry.is_object()) throw malformed(tool, "an answer is not an object");
        RecordedAnswer answer;
        if (const auto arguments = entry.find("arguments"); arguments != entry.end() && !arguments->is_null()) {
            if (!arguments->is_array()) throw malformed(tool, "\"arguments\" is not a list");
            std::vector<std::string> words;
            for (const nlohmann::json& word : *arguments) {
                if (!word.is_string()) throw malformed(tool, "an argument is not a string");
                words.push_back(word.get<std::string>());
            }
            answer.arguments = std::move(words);
        }
        const auto text = [&](const char* key, std::string& into) {
            const auto value = entry.find(key);
            if (value == entry.end() || value->is_null()) return;
            if (!value->is_string()) throw malformed(tool, std::string("\"") + key + "\" is not a string");
            into = value->get<std::string>();
        };
        text("output", answer.output);
        text("error", answer.error);
        if (const auto status = entry.find("status"); status != entry.end() && !status->is_null()) {
            if (!status->is_number_integer() || status->get<std::int64_t>() < 0 || status->get<std::int64_t>() > 255) {
                throw malformed(tool, "\"status\" is not an exit status");
            }
            answer.status = status->get<int>();
        }
        answers.push_back(std::move(answer));
    }
    return answers;
}

// An exact argument match wins wherever it stands; otherwise the first fallback is used. With [{no
// arguments}, {arguments ["a"]}], ["a"] gives the second entry and ["b"] gives the first. With no
// fallback and no match, the result is null.
const RecordedAnswer* findRecordedAnswer(const std::vector<RecordedAnswer>& answers, const std::vector<std::string>& arguments) {
    const RecordedAnswer* fallback = nullptr;
    for (const RecordedAnswer& answer : answers) {
        if (!answer.arguments) {
            if (!fallback) fallback = &answer;
        } else if (*answer.arguments == arguments) {
            return &answer;
        }
    }
    return fallback;
}

// Returns null when there is no Mac folder, no recording file or no fitting answer, leaving the
// caller to decide. Otherwise the recorded output and error are appended and the recorded status
// returned. A malformed recording gives status 1.
std::optional<int> answerFromRecording(ToolRun& run, std::string_view tool) {
    try {
        const std::optional<std::vector<RecordedAnswer>> answers = recordedAnswers(run, tool);
        if (!answers) return std::nullopt;
        const RecordedAnswer* answer = findRecordedAnswer(*answers, run.arguments);
        if (!answer) return std::nullopt;
        run.out += answer->output;
        run.err += answer->error;
        return answer->status;
    } catch (const Error& error) {
        return macRootToolFailure(run, tool, error);
    }
}

}  // namespace corvane::mactools
