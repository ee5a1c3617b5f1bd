// Bundle signature verification: the layout decides where Info.plist, the main executable and
// the seal live; the main executable is verified with both bound; the seal's entries are checked
// in key order (nested code recursively, depth first); then the seal's folder is walked for
// files its rules cover but it does not list. Every open goes through the bundle's own
// descriptor (inroot::openInFolder), so no link leads outside the bundle.
#include "CorvaneUniversalCore/UniversalSignatureVerifier.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <set>
#include <sys/stat.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/PropertyList.h"
#include "CorvaneUniversalCore/UniversalFileAccess.h"

namespace corvane {

namespace {

using Signature = UniversalCodeSignature;

// Detail text for every malformed seal: an unreadable or oversized CodeResources, a missing files2
// dictionary, an entry key that is not a plain relative path, an unusable hash value, or a rule
// pattern that fails to compile or to run.
constexpr const char* kSealInvalid = "invalid resource directory (directory or signature have been modified)";
constexpr const char* kNotSigned = "code object is not signed at all";
constexpr std::int64_t kSealReadBytes = 1048576;
// Limits how deep walkForAdded recurses below the seal's folder, which is depth 0. A deeper tree
// raises limitExceeded rather than a signature Failure.
constexpr int kMaximumWalkDepth = 64;

// Signature refusals are Failures that carry a detail text, which checkNested catches to name the
// nested key. Budget limits use UniversalThinningError instead, so they are never rewrapped.
[[noreturn]] void refuseBundle(const std::string& detail) { throw UniversalCodeSignature::Failure(detail); }

// For example, ("file missing", "Resources/a.png") yields "a sealed resource is missing or invalid
// (file missing: Resources/a.png)".
[[noreturn]] void refuseResource(const std::string& what, const std::string& key) {
    refuseBundle("a sealed resource is missing or invalid (" + what + ": " + key + ")");
}

// One verification's budget, shared by nested code.
struct VerifierBudget {
    // Clock in seconds of uptime: the caller's Options.uptime when given, otherwise systemUptime.
    std::function<double()> uptime;
    // Absolute deadline, set once in verify as the start time plus options.seconds. Nested bundles
    // share this struct, so the whole tree runs under one time limit.
    double deadline = 0;
    // Counts seal entries and every directory name listed by walkForAdded, summed over all nested
    // bundles.
    std::size_t entries = 0;
    std::size_t nested = 0;

    // Called for each seal entry, each streamed piece and each directory read step. It throws as
    // soon as the clock reaches the deadline, and equality already counts as expired.
    void tick() {
        if (uptime() >= deadline) throw UniversalThinningError(UniversalThinningErrorCode::limitExceeded);
    }
    // Pre-increment means that with maximumEntries = N, items 1..N pass and item N+1 throws.
    void count() {
        if (++entries > UniversalSignatureVerifier::maximumEntries) {
            throw UniversalThinningError(UniversalThinningErrorCode::limitExceeded);
        }
    }
};

// `relative` below `folder`, links resolved inside it; nullopt when nothing is there.
std::optional<fsx::FD> openBelow(int folder, const std::string& relative, int flags) {
    // Only ENOENT becomes nullopt. Any other system error propagates, so each caller decides
    // whether it means "modified" or is fatal.
    try {
        return inroot::openInFolder(folder, relative, flags);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() == ENOENT) return std::nullopt;
        throw;
    }
}

// A part of the bundle that must be a regular file of its own (never a link to one).
std::optional<fsx::FD> openBundleFile(int folder, const std::string& relative) {
    try {
        // With O_NOFOLLOW, a final component that is a link fails with ELOOP, which becomes a
        // Failure. A missing file stays nullopt, so the caller can choose its own message.
        return openBelow(folder, relative, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() != ELOOP) throw;
        refuseBundle("the main executable or Info.plist must be a regular file (no symlinks, etc.)");
    }
}

// The size comes from fstat before the read. A non-regular object or one larger than `maximum` is
// refused with `detail`. The read then demands exactly that many bytes, so a file that shrinks
// meanwhile raises stalePlan.
std::string readWhole(int fd, std::int64_t maximum, const std::string& detail) {
    const auto status = UniversalFileAccess::info(fd);
    if (!status.isRegular() || status.size > maximum) refuseBundle(detail);
    return UniversalFileAccess::read(fd, 0, status.size);
}

// SHA-1 or SHA-256 of a regular file's content, read in pieces within the budget.
std::string fileDigest(int fd, Signature::HashType type, VerifierBudget& budget) {
    const auto status = UniversalFileAccess::info(fd);
    // Oversized resources stop verification with limitExceeded before any byte is read.
    if (status.size > Signature::maximumFileBytes) throw UniversalThinningError(UniversalThinningErrorCode::limitExceeded);
    // Small files are hashed in one read through Signature::hash, and no budget tick is spent on
    // them.
    if (status.size <= kSealReadBytes) return Signature::hash(type, UniversalFileAccess::read(fd, 0, status.size));
    // Large resources: stream through an incremental digest.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Every type other than sha1 selects SHA-256. A digest context that cannot be created or
    // initialised refuses the bundle.
    if (!context || EVP_DigestInit_ex(context.get(), type == Signature::HashType::sha1 ? EVP_sha1() : EVP_sha256(), nullptr) != 1) {
        refuseBundle("hash unavailable");
    }
    // Each piece is min(1 MiB, remaining bytes). UniversalFileAccess::read raises stalePlan if the
    // file ends before the size fstat reported.
    for (std::int64_t at = 0; at < status.size;) {
        budget.tick();
        const std::int64_t length = std::min<std::int64_t>(kSealReadBytes, status.size - at);
        const std::string piece = UniversalFileAccess::read(fd, static_cast<std::uint64_t>(at), length);
        EVP_DigestUpdate(context.get(), piece.data(), piece.size());
        at += length;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Returns the raw digest bytes (20 for SHA-1, 32 for SHA-256), which are compared directly
    // with the seal's data bytes.
    EVP_DigestFinal_ex(context.get(), digest, &size);
    return std::string(reinterpret_cast<const char*>(digest), size);
}

// Accepts "Resources/en.lproj/a.strings". Rejects "", "/a", "a/", "a//b" (an empty part), "a/./b"
// and "a/../b", as well as any key holding a NUL.
bool plainRelativePath(const std::string& key) {
    if (key.empty() || key.front() == '/' || key.back() == '/' || key.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = key.find('/', start);
        const std::string part = key.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// An empty name makes readlinkat read the link the descriptor itself refers to; callers pass an
// O_PATH|O_NOFOLLOW descriptor.
std::string linkTargetOf(int fd) {
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlinkat(fd, "", buffer, sizeof buffer);
    // A target that fills the whole PATH_MAX+1 buffer may be truncated, so it is returned as
    // empty, like a failed read.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

// A compiled rules2 entry. Weight defaults to 1, and omit marks paths that need no seal entry.
struct SealRule {
    std::unique_ptr<icu::RegexPattern> pattern;
    double weight = 1;
    bool omit = false;
};

// Builds rules in the dictionary's key order, which ruleFor relies on to break ties. More than
// maximumRules entries, or any pattern that fails to compile (with ICU default flags), refuses the
// seal.
std::vector<SealRule> compiledRules(const PlistValue* rules) {
    std::vector<SealRule> compiled;
    const auto* dictionary = rules ? rules->dictionary() : nullptr;
    if (dictionary == nullptr) return compiled;
    if (dictionary->size() > UniversalSignatureVerifier::maximumRules) refuseBundle(kSealInvalid);
    for (const auto& [expression, value] : *dictionary) {
        SealRule rule;
        UErrorCode status = U_ZERO_ERROR;
        UParseError where{};
        rule.pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(expression), 0, where, status));
        if (U_FAILURE(status) || !rule.pattern) refuseBundle(kSealInvalid);
        if (const auto* attributes = value.dictionary()) {
            // Omit is taken only from a boolean value; any other type leaves it false.
            if (const auto* omit = attributes->count("omit") ? attributes->at("omit").boolean() : nullptr) rule.omit = *omit;
            if (const auto found = attributes->find("weight"); found != attributes->end()) {
                // Weight may be given as a real or as an integer; a weight of another type keeps
                // the default of 1.
                if (const auto* real = found->second.real()) rule.weight = *real;
                if (const auto* integer = found->second.integer()) rule.weight = static_cast<double>(*integer);
            }
        } else if (value.boolean() == nullptr || !*value.boolean()) {
            // A non-dictionary value adds a rule with default attributes only when it is boolean
            // true. False, or any other type, drops the rule.
            continue;  // a rule switched off
        }
        compiled.push_back(std::move(rule));
    }
    return compiled;
}

// The rule of highest weight that matches (the first of equal weight, in key order).
const SealRule* ruleFor(const std::vector<SealRule>& rules, const std::string& path) {
    // Matching uses find(), so a pattern matches anywhere in the path unless it anchors itself.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(path);
    const SealRule* best = nullptr;
    for (const auto& rule : rules) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(rule.pattern->matcher(text, status));
        if (U_FAILURE(status) || !matcher) refuseBundle(kSealInvalid);
        if (!matcher->find(status) || U_FAILURE(status)) continue;
        // Only a strictly greater weight replaces the current best, so ties keep the earlier rule.
        // With "^Resources/" at weight 20 and ".*" at weight 1, "Resources/x" gets weight 20. The
        // result is null when nothing matches.
        if (best == nullptr || rule.weight > best->weight) best = &rule;
    }
    return best;
}

// Where a bundle keeps its parts, relative to the seal's folder (`base`).
struct BundleLayout {
    // Owns the descriptor of the seal's folder. The other fields are resolved relative to it, and
    // basePath is its textual path, used to build code.executable and nested paths.
    fsx::FD base;
    std::string basePath;
    std::string infoPlist;
    std::string executableFolder;
    bool application = false;
};

// Tries three layouts in order. First, Contents with an Info.plist is an application, with the
// executable under MacOS/. Second, Versions/Current (opened without O_NOFOLLOW, so the link is
// followed but stays inside the bundle) is a framework, with Info.plist under Resources and the
// executable at its top. Otherwise the bundle folder itself is used.
BundleLayout layoutOf(int bundle, const std::string& path) {
    BundleLayout layout;
    if (auto contents = openBelow(bundle, "Contents", O_RDONLY | O_DIRECTORY | O_NOFOLLOW)) {
        // O_PATH only probes for existence. The content is read later through openBundleFile,
        // which refuses a link.
        if (openBelow(contents->get(), "Info.plist", O_PATH | O_NOFOLLOW)) {
            layout.base = std::move(*contents);
            layout.basePath = path + "/Contents";
            layout.infoPlist = "Info.plist";
            layout.executableFolder = "MacOS/";
            layout.application = true;
            return layout;
        }
    }
    if (auto version = openBelow(bundle, "Versions/Current", O_RDONLY | O_DIRECTORY)) {
        layout.base = std::move(*version);
        layout.basePath = path + "/Versions/Current";
        layout.infoPlist = "Resources/Info.plist";
        return layout;
    }
    // Duplicating the descriptor lets the layout own and close its own copy, independent of the
    // caller's descriptor.
    const int copy = ::fcntl(bundle, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) fsx::throwErrno("fcntl");
    layout.base = fsx::FD(copy);
    layout.basePath = path;
    layout.infoPlist = "Info.plist";
    return layout;
}

class BundleVerification {
public:
    // depth is 0 for the top-level object and grows by one per nested bundle or file.
    BundleVerification(VerifierBudget& budget, int depth) : budget_(budget), depth_(depth) {}

    // Bare Mach-O code: no Info.plist or seal is bound, and the executable is the file itself.
    UniversalSignatureVerifier::Code file(int fd, const std::string& path) {
        UniversalSignatureVerifier::Code code;
        code.path = path;
        code.executable = path;
        Signature::Context context;
        context.deadline = budget_.deadline;
        code.slices = Signature::verifyFile(fd, context);
        return code;
    }

    UniversalSignatureVerifier::Code bundle(int fd, const std::string& path) {
        // Because the top level is depth 0, maximumNesting + 1 levels are allowed before
        // limitExceeded.
        if (depth_ > UniversalSignatureVerifier::maximumNesting) {
            throw UniversalThinningError(UniversalThinningErrorCode::limitExceeded);
        }
        UniversalSignatureVerifier::Code code;
        code.path = path;
        code.bundle = true;
        BundleLayout layout = layoutOf(fd, path);
        const int base = layout.base.get();

        // Info.plist is read and parsed before the executable, because its text must be placed in
        // the context that verifyFile receives.
        const auto infoFile = openBundleFile(base, layout.infoPlist);
        if (!infoFile) refuseBundle(kNotSigned);
        Signature::Context context;
        context.deadline = budget_.deadline;
        context.infoPlist = readWhole(infoFile->get(), UniversalSignatureVerifier::maximumInfoPlistBytes,
                                      "Info.plist is not a readable file");
        const auto info = PropertyList::parse(*context.infoPlist);
        const auto* infoDictionary = info ? info->dictionary() : nullptr;
        const auto executable = info ? info->stringForKey("CFBundleExecutable") : std::nullopt;
        // The executable name must be a single plain component. "App" passes, while "bin/App",
        // ".." or an empty name refuse the bundle.
        if (infoDictionary == nullptr || !executable || !plainRelativePath(*executable) ||
            executable->find('/') != std::string::npos) {
            refuseBundle("bundle format is ambiguous (could be app or framework)");
        }
        // Counts top-level Info.plist keys for describe's "Info.plist entries" line.
        code.infoEntries = infoDictionary->size();

        // A missing seal is not refused here, only after verifyFile, so that an executable which
        // binds none fails with kNotSigned. Other open errors propagate.
        const auto sealFile = openBelow(base, "_CodeSignature/CodeResources", O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (sealFile) {
            context.resources = readWhole(sealFile->get(), UniversalSignatureVerifier::maximumSealBytes, kSealInvalid);
        }
        // For example, "MacOS/App" in the application layout, giving code.executable
        // "/x/A.app/Contents/MacOS/App". In the other layouts it is just "App".
        const std::string executableRelative = layout.executableFolder + *executable;
        code.executable = layout.basePath + "/" + executableRelative;
        const auto executableFile = openBundleFile(base, executableRelative);
        if (!executableFile) refuseBundle("the main executable or Info.plist must be a regular file (no symlinks, etc.)");
        code.slices = Signature::verifyFile(executableFile->get(), context);
        // An executable that binds no seal leaves the bundle's resources unsealed.
        if (!context.resources) refuseBundle(kNotSigned);

        // A seal that does not parse leaves files null and is refused here, before `seal` is
        // dereferenced for rules2.
        const auto seal = PropertyList::parse(*context.resources);
        const PlistValue* files = seal ? seal->find("files2") : nullptr;
        const auto* entries = files ? files->dictionary() : nullptr;
        if (entries == nullptr) refuseBundle(kSealInvalid);
        code.sealedEntries = entries->size();
        std::set<std::string> nested;
        // Entries are checked in key order, and each one costs a budget tick and an entry count.
        for (const auto& [key, value] : *entries) {
            budget_.tick();
            budget_.count();
            if (!plainRelativePath(key)) refuseBundle(kSealInvalid);
            checkEntry(base, layout.basePath, key, value, nested, code);
        }

        // Without rules2 nothing is compiled and the added-file walk is skipped entirely.
        const PlistValue* rules = seal->find("rules2");
        const auto compiled = compiledRules(rules);
        code.sealRules = compiled.size();
        if (!compiled.empty()) {
            // Nested code, the executable and Info.plist are covered by other checks, so the walk
            // passes over them. A skipped directory is not descended.
            std::set<std::string> skipped = nested;
            skipped.insert(executableRelative);
            skipped.insert(layout.infoPlist);
            walkForAdded(base, "", compiled, *entries, skipped, 0);
        }
        return code;
    }

private:
    // A value is either an attribute dictionary or bare data, the legacy SHA-1 form. A cdhash
    // attribute takes precedence over symlink, and symlink over hash2/hash.
    void checkEntry(int base, const std::string& basePath, const std::string& key, const PlistValue& value,
                    std::set<std::string>& nested, UniversalSignatureVerifier::Code& code) {
        const PlistValue::Dictionary empty;
        const auto* attributes = value.dictionary() ? value.dictionary() : &empty;
        const auto attribute = [&](const char* name) -> const PlistValue* {
            const auto found = attributes->find(name);
            return found == attributes->end() ? nullptr : &found->second;
        };
        // Optional applies only when the attribute is boolean true. A missing optional entry is
        // then accepted silently.
        const bool optional = attribute("optional") && attribute("optional")->boolean() && *attribute("optional")->boolean();
        if (const PlistValue* cdhash = attribute("cdhash")) {
            // The key is recorded before validation. A refusal ends the whole verification, so the
            // set is not used afterwards.
            nested.insert(key);
            if (cdhash->data() == nullptr) refuseBundle(kSealInvalid);
            checkNested(base, basePath, key, cdhash->data()->bytes, optional, code);
            return;
        }
        if (const PlistValue* symlink = attribute("symlink")) {
            // O_PATH|O_NOFOLLOW examines the link itself. It must still be a link whose target
            // text equals the recorded string exactly.
            const auto object = openBelow(base, key, O_PATH | O_NOFOLLOW);
            if (!object) {
                if (optional) return;
                refuseResource("file missing", key);
            }
            if (symlink->string() == nullptr || !UniversalFileAccess::info(object->get()).isSymbolicLink() ||
                linkTargetOf(object->get()) != *symlink->string()) {
                refuseResource("file modified", key);
            }
            return;
        }
        const PlistValue* hash2 = attribute("hash2");
        // hash2 (SHA-256) wins over hash or bare data (SHA-1) when both are present.
        const PlistValue* hash = value.data() ? &value : attribute("hash");
        const PlistValue* chosen = hash2 ? hash2 : hash;
        if (chosen == nullptr || chosen->data() == nullptr) refuseBundle(kSealInvalid);
        const auto type = hash2 ? Signature::HashType::sha256 : Signature::HashType::sha1;
        std::optional<fsx::FD> file;
        try {
            // Any open error other than ENOENT, such as ELOOP for a link in place of a file,
            // counts as a modified resource.
            file = openBelow(base, key, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        } catch (const fsx::SystemError&) {
            refuseResource("file modified", key);
        }
        if (!file) {
            if (optional) return;
            refuseResource("file missing", key);
        }
        // A non-regular object is refused before hashing. O_NONBLOCK keeps opening a FIFO from
        // blocking.
        if (!UniversalFileAccess::info(file->get()).isRegular() || fileDigest(file->get(), type, budget_) != chosen->data()->bytes) {
            refuseResource("file modified", key);
        }
    }

    // The O_PATH probe decides between bundle and bare file. The object is then reopened with the
    // flags that kind needs. The inner verifier shares this budget at depth + 1.
    void checkNested(int base, const std::string& basePath, const std::string& key, const std::string& recorded,
                     bool optional, UniversalSignatureVerifier::Code& code) {
        const auto object = openBelow(base, key, O_PATH | O_NOFOLLOW);
        if (!object) {
            if (optional) return;
            refuseResource("file missing", key);
        }
        const auto status = UniversalFileAccess::info(object->get());
        BundleVerification inner(budget_, depth_ + 1);
        UniversalSignatureVerifier::Code nestedCode;
        try {
            if (status.isDirectory()) {
                const auto folder = openBelow(base, key, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
                if (!folder) refuseResource("file missing", key);
                nestedCode = inner.bundle(folder->get(), basePath + "/" + key);
            } else if (status.isRegular()) {
                const auto file = openBelow(base, key, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
                if (!file) refuseResource("file missing", key);
                nestedCode = inner.file(file->get(), basePath + "/" + key);
            } else {
                refuseResource("nested code is modified or invalid", key);
            }
        } catch (const UniversalCodeSignature::Failure& failure) {
            refuseBundle("nested code is modified or invalid (" + key + ": " + failure.detail() + ")");
        }
        // The nested code's displayed cdhash must equal the bytes recorded in the outer seal.
        if (nestedCode.displayed().cdhash() != recorded) refuseResource("nested code is modified or invalid", key);
        // Counts nested code transitively. A framework holding two helpers adds 3.
        code.nestedCode += 1 + nestedCode.nestedCode;
    }

    void walkForAdded(int folder, const std::string& prefix, const std::vector<SealRule>& rules,
                      const PlistValue::Dictionary& entries, const std::set<std::string>& skipped, int depth) {
        // All names are collected first, each costing an entry count, and then sorted, so checks
        // follow byte order rather than directory order.
        if (depth > kMaximumWalkDepth) throw UniversalThinningError(UniversalThinningErrorCode::limitExceeded);
        std::vector<std::string> names;
        fsx::listDirectory(folder, [&] { budget_.tick(); },
                           [&](std::string_view name) {
                               budget_.count();
                               names.emplace_back(name);
                           });
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            const std::string relative = prefix + name;
            // "_CodeSignature" is skipped only at the seal's top level. `skipped` is matched on
            // the full relative path.
            if ((depth == 0 && name == "_CodeSignature") || skipped.contains(relative)) continue;
            const auto status = fsx::statAt(folder, name);
            // Directories are never matched against rules themselves; they are only descended.
            if (status.isDirectory()) {
                const fsx::FD child = fsx::openDirectoryAt(folder, name, fsx::Access::read);
                walkForAdded(child.get(), relative + "/", rules, entries, skipped, depth + 1);
                continue;
            }
            const SealRule* rule = ruleFor(rules, relative);
            // A non-directory counts as added only when its best rule exists, is not omit, and has
            // no key in files2. Paths that no rule matches are ignored.
            if (rule != nullptr && !rule->omit && !entries.contains(relative)) refuseResource("file added", relative);
        }
    }

    VerifierBudget& budget_;
    int depth_;
};

// For example, two slices give "Mach-O universal (x86_64 arm64)", and a bundle whose executable
// path contains "/Contents/MacOS/" becomes "app bundle with Mach-O universal (...)".
std::string formatOf(const UniversalSignatureVerifier::Code& code) {
    std::string kind = code.slices.size() > 1 ? "Mach-O universal (" : "Mach-O thin (";
    for (std::size_t i = 0; i < code.slices.size(); ++i) {
        if (i > 0) kind += ' ';
        kind += Signature::architectureName(code.slices[i].cpu, code.slices[i].subtype);
    }
    kind += ')';
    if (!code.bundle) return kind;
    const bool application = code.executable.find("/Contents/MacOS/") != std::string::npos;
    return std::string(application ? "app bundle with " : "bundle with ") + kind;
}

// Lowercase hex without a prefix; 0x20400 gives "20400".
std::string hexWord(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return buffer;
}

}  // namespace

UniversalSignatureVerifier::Code UniversalSignatureVerifier::verify(int fd, const std::string& path,
                                                                    const Options& options) {
    // The budget lives for this one call. Every nested bundle and streamed read checks the same
    // deadline and entry count.
    VerifierBudget budget;
    budget.uptime = options.uptime ? options.uptime : [] { return systemUptime(); };
    budget.deadline = budget.uptime() + options.seconds;
    BundleVerification verification(budget, 0);
    const auto status = UniversalFileAccess::info(fd);
    // A directory is verified as a bundle and a regular file as bare code. Anything else is
    // refused as not signed.
    if (status.isDirectory()) return verification.bundle(fd, path);
    if (status.isRegular()) return verification.file(fd, path);
    refuseBundle(kNotSigned);
}

UniversalSignatureVerifier::Code UniversalSignatureVerifier::verifyPath(const std::string& path, const Options& options) {
    // Unlike signature(), this plain open follows links and may name a file. The FD closes the
    // descriptor on return or on throw.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("open");
    const fsx::FD opened(fd);
    return verify(opened.get(), path, options);
}

UniversalSignatureVerifier::Code UniversalSignatureVerifier::verify(int fd, const std::string& path) {
    return verify(fd, path, Options{});
}

UniversalSignatureVerifier::Code UniversalSignatureVerifier::verifyPath(const std::string& path) {
    return verifyPath(path, Options{});
}

std::string UniversalSignatureVerifier::identity(const Code& code) {
    const auto& slice = code.displayed();
    const auto& primary = slice.directories.front();
    // Produces lines such as "Identifier=...", "CDHash=<hex>", one "Authority=..." per authority,
    // and "TeamIdentifier=not set" when the first directory records no team.
    std::string text = "Identifier=" + primary.identifier + "\nCDHash=" + Signature::hex(slice.cdhash());
    for (const auto& authority : slice.authorities) text += "\nAuthority=" + authority;
    text += "\nTeamIdentifier=" + primary.team.value_or("not set");
    return text;
}

// The CodeDirectory and Hash type lines describe the strongest directory. Every directory is then
// listed with its digest cut to 20 bytes (40 hex digits) and in full.
std::vector<std::string> UniversalSignatureVerifier::describe(const Code& code) {
    const auto& slice = code.displayed();
    const auto& primary = slice.directories.front();
    const auto& strongest = slice.strongest();
    std::vector<std::string> lines{"Executable=" + code.executable, "Identifier=" + primary.identifier,
                                   "Format=" + formatOf(code)};
    std::string flags = "0x" + hexWord(strongest.flags);
    // Flag bit 0x2 is labelled "(adhoc)" after the hex value, e.g. "0x2(adhoc)".
    if ((strongest.flags & 0x2) != 0) flags += "(adhoc)";
    lines.push_back("CodeDirectory v=" + hexWord(strongest.version) + " size=" + std::to_string(strongest.length) +
                    " flags=" + flags + " hashes=" + std::to_string(strongest.codeSlots) + "+" +
                    std::to_string(strongest.specialSlots) + " location=embedded");
    lines.push_back("Hash type=" + Signature::hashName(strongest.hashType) +
                    " size=" + std::to_string(Signature::hashSize(strongest.hashType)));
    std::string choices;
    for (const auto& directory : slice.directories) {
        const std::string name = Signature::hashName(directory.hashType);
        lines.push_back("CandidateCDHash " + name + "=" + Signature::hex(directory.digest.substr(0, 20)));
        lines.push_back("CandidateCDHashFull " + name + "=" + Signature::hex(directory.digest));
        choices += (choices.empty() ? "" : ",") + name;
    }
    lines.push_back("Hash choices=" + choices);
    lines.push_back("CDHash=" + Signature::hex(slice.cdhash()));
    if (slice.adhoc()) {
        lines.emplace_back("Signature=adhoc");
    } else {
        lines.push_back("Signature size=" + std::to_string(slice.signatureBytes));
        for (const auto& authority : slice.authorities) lines.push_back("Authority=" + authority);
    }
    // Only bundles bind an Info.plist, so bare files report "not bound".
    lines.push_back(code.bundle ? "Info.plist entries=" + std::to_string(code.infoEntries) : "Info.plist=not bound");
    lines.push_back("TeamIdentifier=" + primary.team.value_or("not set"));
    if (code.bundle) {
        // Bundles report the rules2 count compiled in bundle() and the number of files2 keys.
        lines.push_back("Sealed Resources version=2 rules=" + std::to_string(code.sealRules) +
                        " files=" + std::to_string(code.sealedEntries));
    } else {
        lines.emplace_back("Sealed Resources=none");
    }
    lines.push_back(slice.requirementBytes > 0
                        ? "Internal requirements count=0 size=" + std::to_string(slice.requirementBytes)
                        : "Internal requirements=none");
    return lines;
}

std::string UniversalSignatureVerifier::signature(const std::string& bundlePath, const MacRoot& root) {
    // Opens through openDirectory, so the path must be absolute, contain no link, and name a
    // directory (with Mac root mapping applied). Only the identity text is returned.
    const UniversalFileAccess::FD bundle = UniversalFileAccess::openDirectory(bundlePath, root);
    return identity(verify(bundle.get(), bundlePath));
}

}  // namespace corvane
