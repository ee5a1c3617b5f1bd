/*
 * Runs the verifier's command line one path at a time and rewrites its answers in the platform
 * tool's wording, all appended to one standard-error string. `run` passes over an optional
 * Mac-folder prefix, splits options from paths and refuses any path whose real path leaves that
 * folder. It then hands each remaining path to UniversalCodesignCommand::run. For a display
 * request that fails, the output is replaced where possible by a description read, unverified,
 * from the main executable's embedded signature through wholeFile, summary and readAt. Failures of
 * other requests are reworded by verificationFailure. The status returned is the largest of all
 * paths, except that a usage result ends the run at once.
 */
#include "CorvaneCodesign/CodesignStandIn.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/PropertyList.h"
#include "CorvaneUniversalCore/UniversalCodeSignature.h"
#include "CorvaneUniversalCore/UniversalCodesignCommand.h"

namespace corvane {

namespace {

// The prefix of a verifier detail that verificationFailure splits into the platform's two lines.
constexpr std::string_view kSealedResource = "a sealed resource is missing or invalid";
// Upper bound on an Info.plist read whole by wholeFile; larger files read as absent.
constexpr std::size_t kMaximumBundleFileBytes = 67108864;

// True for "--display" or for any single-dash option containing 'd' anywhere, so "-d", "-dvv" and
// "-vd" all count as display requests.
bool isDisplay(const std::vector<std::string>& options) {
    for (const auto& option : options) {
        if (option == "--display") return true;
        if (option.size() > 1 && option[0] == '-' && option[1] != '-' && option.find('d') != std::string::npos) return true;
    }
    return false;
}

// Opens without following a final link and without blocking, so a FIFO cannot hang the open.
// Anything that is not a regular file of at most kMaximumBundleFileBytes gives nullopt. Otherwise
// exactly the stat size is read.
std::optional<std::string> wholeFile(const std::string& path) {
    const fsx::FD file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return std::nullopt;
    const fsx::Stat status = fsx::statDescriptor(file.get());
    if (!status.isRegular() || status.size < 0 || static_cast<std::uint64_t>(status.size) > kMaximumBundleFileBytes) {
        return std::nullopt;
    }
    return fsx::readExactly(file.get(), static_cast<std::size_t>(status.size));
}

// ---- The description of code that does not verify ----
// The platform's description reads the main executable's signature without checking it, so it
// still names the identifier, the team and an ad hoc signature when a resource changed, the seal
// is gone or the code was modified. Read here within bounds, nothing verified.

constexpr std::uint32_t kThin64 = 0xFEEDFACF;
// The universal-file magics are read big-endian; the thin 64-bit magic is read little-endian.
constexpr std::uint32_t kFat = 0xCAFEBABE;
constexpr std::uint32_t kFat64 = 0xCAFEBABF;
// The load-command code whose payload gives the embedded signature's offset and size within its
// slice.
constexpr std::uint32_t kCodeSignatureCommand = 0x1D;
constexpr std::uint32_t kArm64 = 0x0100000C;
constexpr std::size_t kMaximumSignatureBytes = 16777216;

// Assembles four bytes at `at` without bounds checks, so the caller must ensure at + 4 <= size.
// For example, bytes 01 02 03 04 give 0x01020304 big-endian and 0x04030201 little-endian.
std::uint32_t word(std::string_view bytes, std::size_t at, bool bigEndian) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[at + (bigEndian ? i : 3 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

// Loops on pread until `length` bytes arrive, retrying EINTR. An error, or end of file before
// `length`, gives nullopt rather than a short string.
std::optional<std::string> readAt(int fd, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

// What one slice's code directory and signature wrapper yield; a cmsBytes of 0 is later printed as
// an ad hoc signature.
struct SignatureSummary {
    std::vector<std::string> architectures;
    std::string identifier;
    std::optional<std::string> team;
    std::uint32_t version = 0, flags = 0, length = 0, codeSlots = 0, specialSlots = 0;
    std::uint8_t hashType = 0;
    std::size_t cmsBytes = 0;
};

std::optional<SignatureSummary> summary(int fd) {
    const fsx::Stat status = fsx::statDescriptor(fd);
    // At most 4096 bytes, or the whole file if it is shorter; fewer than 32 bytes cannot hold a
    // header and are refused.
    const auto header = readAt(fd, 0, std::min<std::uint64_t>(4096, static_cast<std::uint64_t>(status.size)));
    if (!header || header->size() < 32) return std::nullopt;
    struct Slice {
        std::uint32_t cpu = 0, subtype = 0;
        std::uint64_t offset = 0, size = 0;
    };
    std::vector<Slice> slices;
    const std::uint32_t magic = word(*header, 0, true);
    if (magic == kFat || magic == kFat64) {
        const std::uint32_t count = word(*header, 4, true);
        const std::size_t entry = magic == kFat ? 20 : 32;
        // The slice table must lie inside the bytes read. For example, two 20-byte entries need 8
        // + 40 = 48 bytes.
        if (count == 0 || 8 + count * entry > header->size()) return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = 8 + i * entry;
            Slice slice{word(*header, at, true), word(*header, at + 4, true), 0, 0};
            if (magic == kFat) {
                slice.offset = word(*header, at + 8, true);
                slice.size = word(*header, at + 12, true);
            } else {
                slice.offset = (std::uint64_t{word(*header, at + 8, true)} << 32) | word(*header, at + 12, true);
                slice.size = (std::uint64_t{word(*header, at + 16, true)} << 32) | word(*header, at + 20, true);
            }
            slices.push_back(slice);
        }
    } else if (word(*header, 0, false) == kThin64) {
        // A thin file is one slice covering the whole file from offset 0.
        slices.push_back({word(*header, 4, false), word(*header, 8, false), 0, static_cast<std::uint64_t>(status.size)});
    } else {
        return std::nullopt;
    }
    SignatureSummary result;
    // Starts from the first slice. It switches to the first arm64 slice whose subtype's low 24
    // bits are zero, and once an arm64 slice is chosen no later slice replaces it.
    const Slice* shown = &slices.front();
    for (const auto& slice : slices) {
        result.architectures.push_back(UniversalCodeSignature::architectureName(slice.cpu, slice.subtype));
        if (slice.cpu == kArm64 && (slice.subtype & 0x00FFFFFF) == 0 && shown->cpu != kArm64) shown = &slice;
    }
    const auto mach = readAt(fd, shown->offset, 32);
    // The 32-byte 64-bit Mach header; the word at offset 20 is the total size of the load
    // commands.
    if (!mach || word(*mach, 0, false) != kThin64) return std::nullopt;
    const std::uint32_t commandBytes = word(*mach, 20, false);
    // The commands must fit in the slice after the header and within the 16 MiB cap before any are
    // read.
    if (commandBytes > kMaximumSignatureBytes || 32 + std::uint64_t{commandBytes} > shown->size) return std::nullopt;
    const auto commands = readAt(fd, shown->offset + 32, commandBytes);
    if (!commands) return std::nullopt;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> signatureRange;
    // Walks the load commands by their sizes. A size below 8, or one running past the end, refuses
    // the file, and the last signature command found wins.
    for (std::size_t at = 0; at + 8 <= commands->size();) {
        const std::uint32_t command = word(*commands, at, false);
        const std::uint32_t size = word(*commands, at + 4, false);
        if (size < 8 || at + size > commands->size()) return std::nullopt;
        if (command == kCodeSignatureCommand && size >= 16) {
            signatureRange = std::pair{word(*commands, at + 8, false), word(*commands, at + 12, false)};
        }
        at += size;
    }
    // The signature must hold at least the 12-byte superblob header and lie within the chosen
    // slice.
    if (!signatureRange || signatureRange->second < 12 || signatureRange->second > kMaximumSignatureBytes ||
        std::uint64_t{signatureRange->first} + signatureRange->second > shown->size) {
        return std::nullopt;
    }
    const auto blob = readAt(fd, shown->offset + signatureRange->first, signatureRange->second);
    if (!blob || word(*blob, 0, true) != 0xFADE0CC0) return std::nullopt;
    // The superblob's index holds 8-byte entries (type, offset) from byte 12, capped at 64
    // entries.
    const std::uint32_t count = word(*blob, 8, true);
    if (count > 64 || 12 + std::uint64_t{count} * 8 > blob->size()) return std::nullopt;
    bool found = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t type = word(*blob, 12 + i * 8, true);
        const std::uint32_t offset = word(*blob, 16 + i * 8, true);
        if (offset + std::uint64_t{8} > blob->size()) return std::nullopt;
        const std::uint32_t length = word(*blob, offset + 4, true);
        // Each indexed blob's header and declared length must lie inside the superblob before it
        // is viewed as `item`.
        if (length < 8 || offset + std::uint64_t{length} > blob->size()) return std::nullopt;
        const std::string_view item = std::string_view(*blob).substr(offset, length);
        // Type 0 with the code-directory magic and at least 44 bytes supplies version, flags, slot
        // counts, hash type and the identifier's offset.
        if (type == 0 && word(item, 0, true) == 0xFADE0C02 && length >= 44) {
            result.version = word(item, 8, true);
            result.flags = word(item, 12, true);
            result.length = length;
            const std::uint32_t identifier = word(item, 20, true);
            result.specialSlots = word(item, 24, true);
            result.codeSlots = word(item, 28, true);
            result.hashType = static_cast<std::uint8_t>(item[37]);
            // Reads a NUL-terminated string at an offset within the code directory. An offset of
            // 0, one out of range or a string with no terminator gives nullopt.
            const auto text = [&](std::uint32_t at) -> std::optional<std::string> {
                if (at == 0 || at >= item.size()) return std::nullopt;
                const auto end = item.find('\0', at);
                if (end == std::string_view::npos) return std::nullopt;
                return std::string(item.substr(at, end - at));
            };
            result.identifier = text(identifier).value_or("");
            // The team offset at byte 48 is read only from version 0x20200 on and when the
            // directory is at least 52 bytes long.
            if (result.version >= 0x20200 && length >= 52) result.team = text(word(item, 48, true));
            found = true;
        } else if (type == 0x10000 && word(item, 0, true) == 0xFADE0B01) {
            result.cmsBytes = length - 8;
        }
    }
    // Without a code directory there is nothing to describe.
    if (!found) return std::nullopt;
    return result;
}

// The description of the bundle (or file) at `path` whose verification failed; nullopt when its
// main executable carries no readable signature.
std::optional<std::string> unverifiedDescription(const std::string& path) {
    // Without a readable Info.plist, the path itself is taken as the executable.
    std::string executable = path;
    bool bundle = false;
    if (const auto info = wholeFile(path + "/Contents/Info.plist")) {
        const auto list = PropertyList::parse(*info);
        const auto name = list ? list->stringForKey("CFBundleExecutable") : std::nullopt;
        // An executable name that is empty, contains '/' or is ".." is refused, so the file opened
        // stays directly in Contents/MacOS.
        if (!name || name->empty() || name->find('/') != std::string::npos || *name == "..") return std::nullopt;
        executable = path + "/Contents/MacOS/" + *name;
        bundle = true;
    }
    const fsx::FD file(::open(executable.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return std::nullopt;
    std::optional<SignatureSummary> read;
    // Allocation failures and other exceptions inside summary read as no signature.
    try {
        read = summary(file.get());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!read) return std::nullopt;
    // Architecture names are joined with spaces in the order of the slice table.
    std::string format = read->architectures.size() > 1 ? "Mach-O universal (" : "Mach-O thin (";
    for (std::size_t i = 0; i < read->architectures.size(); ++i) format += (i ? " " : "") + read->architectures[i];
    format += ")";
    if (bundle) format = "app bundle with " + format;
    char flags[64];
    // Flag bit 0x2 adds "(adhoc)"; for example, flags 0x20002 print as "0x20002(adhoc)".
    std::snprintf(flags, sizeof flags, "0x%x%s", read->flags, (read->flags & 0x2) != 0 ? "(adhoc)" : "");
    char version[16];
    // The version is printed in hex without a prefix, so 0x20400 prints as "20400".
    std::snprintf(version, sizeof version, "%x", read->version);
    std::string text = "Executable=" + executable + "\nIdentifier=" + read->identifier + "\nFormat=" + format +
                       "\nCodeDirectory v=" + version + " size=" + std::to_string(read->length) + " flags=" + flags +
                       " hashes=" + std::to_string(read->codeSlots) + "+" + std::to_string(read->specialSlots) +
                       " location=embedded\n";
    text += read->cmsBytes == 0 ? "Signature=adhoc\n" : "Signature size=" + std::to_string(read->cmsBytes) + "\n";
    text += "TeamIdentifier=" + read->team.value_or("not set") + "\n";
    // The sealed-resources line depends only on whether the CodeResources file exists, and only
    // for bundles.
    text += bundle && ::access((path + "/Contents/_CodeSignature/CodeResources").c_str(), F_OK) == 0
                ? "Sealed Resources version=2\n"
                : "Sealed Resources=none\n";
    return text;
}

// "<path>: a sealed resource is missing or invalid (file modified: Resources/x)" becomes the
// platform's two lines, the file named by its full path.
std::string verificationFailure(const std::string& path, const std::string& detail) {
    // For example, detail "a sealed resource is missing or invalid (file modified: Resources/x)"
    // gives inner "file modified: Resources/x". The output is "<path>: a sealed resource is
    // missing or invalid" followed by "file modified: <path>/Contents/Resources/x".
    if (detail.starts_with(kSealedResource) && detail.size() > kSealedResource.size() + 2 &&
        detail.compare(kSealedResource.size(), 2, " (") == 0 && detail.back() == ')') {
        // The length less three drops the " (" after the prefix and the closing ")".
        const std::string inner = detail.substr(kSealedResource.size() + 2, detail.size() - kSealedResource.size() - 3);
        const auto colon = inner.find(": ");
        if (colon != std::string::npos) {
            // A bundle without a Contents folder has its files named directly under the path.
            const std::string base = ::access((path + "/Contents").c_str(), F_OK) == 0 ? path + "/Contents/" : path + "/";
            return path + ": " + std::string(kSealedResource) + "\n" + inner.substr(0, colon) + ": " + base +
                   inner.substr(colon + 2) + "\n";
        }
    }
    if (detail == "Info.plist modified or not bound") {
        return path + ": invalid Info.plist (plist or signature have been modified)\n";
    }
    // Any other detail is passed through under the path's prefix.
    return path + ": " + detail + "\n";
}

}  // namespace

int CodesignStandIn::run(const std::vector<std::string>& given, std::string& standardError) {
    // The Mac folder a stand-in is told of ("--mac-root DIR [--mac-root-owner UID]"): the paths
    // given are the files verified, read as data, and none of them may lead out of that folder
    // (a link in a bundle's way to /etc or another user's home reads nothing there).
    std::size_t first = 0;
    std::optional<std::string> macRoot;
    // Recognised only at the very start; the owner pair is passed over and its value is not used
    // here.
    if (given.size() >= 2 && given[0] == "--mac-root") {
        first = 2;
        macRoot = given[1];
        if (given.size() >= 4 && given[2] == "--mac-root-owner") first = 4;
    }
    const std::vector<std::string> arguments(given.begin() + static_cast<std::ptrdiff_t>(first), given.end());
    std::vector<std::string> options;
    std::vector<std::string> paths;
    bool onlyPaths = false;
    // After "--" every argument is a path, even one starting with '-'. Before it, any argument
    // starting with '-', including a lone "-", is an option.
    for (const auto& argument : arguments) {
        if (!onlyPaths && argument == "--") {
            onlyPaths = true;
        } else if (!onlyPaths && !argument.empty() && argument.front() == '-') {
            options.push_back(argument);
        } else {
            paths.push_back(argument);
        }
    }
    // With no path, the whole command goes to the verifier unchanged.
    if (paths.empty()) return UniversalCodesignCommand::run(arguments, standardError);
    const bool display = isDisplay(options);
    int status = UniversalCodesignCommand::valid;
    std::optional<std::string> realRoot;
    if (macRoot) {
        realRoot = PathUtilities::realPath(*macRoot);
        // An unreachable Mac folder is a usage error, raised before any path is looked at.
        if (!realRoot) {
            standardError += *macRoot + ": the Mac folder cannot be reached\n";
            return UniversalCodesignCommand::usage;
        }
    }
    for (const auto& path : paths) {
        if (realRoot) {
            const std::optional<std::string> real = PathUtilities::realPath(path);
            // The path's real path must equal the root or start with root + "/". For example, with
            // root /Users/a, a path resolving to /Users/ab/x is refused; a root of "/" admits
            // every absolute path.
            if (!real || !(*real == *realRoot || real->starts_with(*realRoot == "/" ? "/" : *realRoot + "/"))) {
                standardError += path + ": not a path in the Mac folder\n";
                status = std::max(status, UniversalCodesignCommand::invalid);
                continue;
            }
        }
        // Each path runs alone, after "--", so a path beginning with '-' is never read as an
        // option.
        auto single = options;
        single.insert(single.end(), {"--", path});
        std::string output;
        const int result = UniversalCodesignCommand::run(single, output);
        // A usage result stops the run; later paths are not checked.
        if (result == UniversalCodesignCommand::usage) {
            standardError += output;
            return result;
        }
        const std::string prefix = path + ": ";
        // Valid output, or output not beginning with this path's prefix, is passed through as is.
        if (result == UniversalCodesignCommand::valid || !output.starts_with(prefix)) {
            standardError += output;
            status = std::max(status, result);
            continue;
        }
        std::string detail = output.substr(prefix.size());
        if (!detail.empty() && detail.back() == '\n') detail.pop_back();
        // Unsigned code keeps the verifier's message. Other display failures are replaced by the
        // unverified description when one can be read, and then add nothing to the status.
        if (display && detail != "code object is not signed at all") {
            if (const auto description = unverifiedDescription(path)) {
                standardError += *description;
                continue;
            }
        }
        // Display requests keep the verifier's own text; verify requests get the platform wording.
        standardError += display ? output : verificationFailure(path, detail);
        status = std::max(status, result);
    }
    return status;
}

}  // namespace corvane
