// Code inventory assessment. Phase 1 judges the root and the main binary and fixes the kept
// architecture; phase 2 turns the manifests' non-optional entries into sealed paths; phase 3
// runs the fourteen candidate rules in order (the first that fires records and moves on) and
// measures what passes; phase 4 derives the status. Records keep the order they were made in.
#include "CorvaneUniversalCore/UniversalCodeInventory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <unordered_set>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/RawValueTable.h"
#include "CorvaneUniversalCore/UniversalBinarySlices.h"
#include "CorvaneUniversalCore/UniversalBundleExecutables.h"
#include "CorvaneUniversalCore/UniversalByteFields.h"

namespace corvane {

namespace {

using Inventory = UniversalCodeInventory;

// Each of the four tables lists its enum's names in the header's declaration order, and each has
// exactly as many entries as the enum has enumerators; toString hands the value and table to
// rawValues::rawValue.
constexpr std::array<std::string_view, 3> kInventoryContextNames{"appleSilicon", "intel", "unknown"};
constexpr std::array<std::string_view, 8> kExclusionNames{
    "localizationDirectory", "filenameExtension", "knownNonExecutable", "nonRegularOrNonExecutable",
    "symbolicLink",          "resourceSealed",    "duplicatePath",      "nonPlistManifest"};
constexpr std::array<std::string_view, 13> kInventoryIssueNames{
    "invalidRoot",        "outsideRoot",   "missingMetadata",          "dataless",
    "unavailableBinary",  "invalidMainBinary", "unsupportedMainArchitecture", "manifestUnavailable",
    "manifestTooLarge",   "unsafeManifestEntry", "invalidBinary",      "incompatibleArchitecture",
    "estimateOverflow"};
constexpr std::array<std::string_view, 3> kInventoryStatusNames{"measured", "incomplete", "applicationRejected"};

// Compared with Architecture::cpuType when a universal file's kept slice is chosen in
// selectArchitecture.
constexpr std::uint32_t kCpuArm64 = 0x0100000Cu;
constexpr std::uint32_t kCpuX86_64 = 0x01000007u;
// A uint64 slice size above this cannot be cast to int64 without changing sign, so phase 3 turns
// such a size into estimateOverflow before casting.
constexpr std::uint64_t kLargestByteCount = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Lowercases each byte through std::tolower so the root's extension is matched in any case, e.g.
// "Tool.APP" passes the "app" test.
std::string inventoryLowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The platform's boolValue of a text: leading spaces, an optional sign and zeros, then "Y", "y",
// "T", "t" or a digit 1–9.
bool textIsTrue(std::string_view text) {
    // Trace: "  +007" skips two spaces, the sign and two zeros, then sees '7' and is true; "-1" is
    // true because the sign is only skipped; "no" is false; only space, tab and newline count as
    // leading blanks.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // Nothing but blanks, a sign and zeros is false, e.g. "", "0" or "-000".
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// An "optional" value that is true as a number, or else as a string.
bool optionalFlag(const PlistValue& attributes) {
    // With no "optional" key the entry is required, so the caller seals it.
    const PlistValue* optional = attributes.find("optional");
    if (optional == nullptr) return false;
    // The kinds are tried in this order; a real compares with zero, so 0.5 is true and 0.0 is
    // false.
    if (const auto* b = optional->boolean()) return *b;
    if (const auto* i = optional->integer()) return *i != 0;
    if (const auto* r = optional->real()) return *r != 0;
    // A string is judged the text way, e.g. "YES", "true" and "1" are true, "0" and "no" are
    // false.
    if (const auto* s = optional->string()) return textIsTrue(*s);
    return false;
}

// Unsafe means empty, absolute, holding a NUL, or having a component that is exactly "..":
// "a/../b" is unsafe, while "a..b", "..x" and "a//b" pass, since only a whole ".." segment counts.
bool unsafeManifestKey(std::string_view key) {
    if (key.empty() || key.front() == '/' || key.find('\0') != std::string_view::npos) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = key.find('/', start);
        // When no further slash is found, the remainder of the key is the last segment checked.
        if (key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// Some folder between the root and the file (not the file itself) is a ".lproj" folder.
bool insideLocalizationFolder(const std::string& path, const std::string& root) {
    // Drops the root's characters and any slashes after them, leaving the path relative to the
    // root, so a root that itself ends in ".lproj" never counts.
    std::string_view rest = std::string_view(path).substr(root.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = rest.find('/', start);
        // The last segment has no slash after it and is never tested, so a file named "x.lproj" is
        // not inside a localization folder; "Contents/Resources/en.lproj/tool" returns true at
        // "en.lproj".
        if (end == std::string_view::npos) return false;
        if (PathUtilities::pathExtension(rest.substr(start, end - start)) == "lproj") return true;
        start = end + 1;
    }
}

// Seals each required key of one files or files2 dictionary, resolved against base; an unsafe key,
// or one resolving outside root or base, becomes an unsafeManifestEntry charged to the manifest's
// path rather than to the key.
void sealManifestEntries(const PlistValue& entries, const std::string& manifestPath, const std::string& base,
                         const std::string& root, Inventory::SealedResources& sealed) {
    const auto* dictionary = entries.dictionary();
    // A section that is not a dictionary adds neither paths nor records.
    if (dictionary == nullptr) return;
    for (const auto& [key, attributes] : *dictionary) {
        if (unsafeManifestKey(key)) {
            sealed.issues.push_back({manifestPath, Inventory::IssueReason::unsafeManifestEntry});
            continue;
        }
        // Only a dictionary value can carry "optional"; any other value, such as plain data, is
        // always sealed.
        if (attributes.dictionary() != nullptr && optionalFlag(attributes)) continue;
        // Standardized so it can equal the standardized candidate paths in phase 3's
        // resourceSealed test.
        std::string resource = PathUtilities::standardizedPath(PathUtilities::appendingPathComponent(base, key));
        // Both tests must hold: e.g. a key "../../x" with base "/A.app/Contents" leaves base and
        // is refused even if the result were still under the root.
        if (Inventory::contained(resource, root) && Inventory::contained(resource, base)) {
            sealed.paths.insert(std::move(resource));
        } else {
            sealed.issues.push_back({manifestPath, Inventory::IssueReason::unsafeManifestEntry});
        }
    }
}

}  // namespace

std::string_view toString(UniversalCodeInventory::ExecutionContext context) noexcept {
    return rawValues::rawValue(kInventoryContextNames, context);
}
std::string_view toString(UniversalCodeInventory::ExclusionReason reason) noexcept {
    return rawValues::rawValue(kExclusionNames, reason);
}
std::string_view toString(UniversalCodeInventory::IssueReason reason) noexcept {
    return rawValues::rawValue(kInventoryIssueNames, reason);
}
std::string_view toString(UniversalCodeInventory::Status status) noexcept {
    return rawValues::rawValue(kInventoryStatusNames, status);
}

bool UniversalCodeInventory::contained(std::string_view url, std::string_view root) {
    return UniversalBundleExecutables::isContained(url, root);
}

std::optional<UniversalCodeInventory::Parsed> UniversalCodeInventory::parse(const Binary& binary) {
    // Without both a header and a file size there is nothing to judge.
    if (!binary.header || !binary.fileSize) return std::nullopt;
    // At most maximumHeaderLength bytes are looked at, so a universal file's whole slice table has
    // to fit inside that prefix.
    const std::string_view prefix =
        std::string_view(*binary.header).substr(0, std::min(binary.header->size(), UniversalBinarySlices::maximumHeaderLength));
    // The magic is read once in one fixed order; the thin table lists its values both ways round,
    // and each entry says in which order the later words are read.
    const auto magic = universalbytes::readWord(prefix, 0, true);
    if (!magic) return std::nullopt;

    struct ThinLayout {
        std::uint32_t magic;
        std::size_t headerSize;
        bool bigEndian;
    };
    // Each thin layout pairs a magic with the header length that both the prefix and the file must
    // reach and the byte order of the cpu and subtype words at offsets 4 and 8.
    static constexpr std::array<ThinLayout, 4> kThin{{{0xCFFAEDFEu, 32, false},
                                                      {0xCEFAEDFEu, 28, false},
                                                      {0xFEEDFACFu, 32, true},
                                                      {0xFEEDFACEu, 28, true}}};
    for (const auto& layout : kThin) {
        if (*magic != layout.magic) continue;
        // A thin file shorter than its header is refused, not counted.
        if (prefix.size() < layout.headerSize || *binary.fileSize < layout.headerSize) return std::nullopt;
        const auto cpu = universalbytes::readWord(prefix, 4, layout.bigEndian);
        const auto subtype = universalbytes::readWord(prefix, 8, layout.bigEndian);
        if (!cpu || !subtype) return std::nullopt;
        // A thin file is one slice whose size is the whole file.
        return Parsed{false, {{{*cpu, *subtype}, *binary.fileSize}}};
    }

    // Universal headers must also pass UniversalBinarySlices' strict assessment; only its
    // isInvalid outcome is used here.
    if (UniversalBinarySlices::assess(prefix, UniversalBinarySlices::Architecture::arm64(), binary.fileSize).isInvalid()) {
        return std::nullopt;
    }
    // fatLayout gives the entry size and byte order for the magic; no layout means the file
    // matches neither kind.
    const auto layout = universalbytes::fatLayout(*magic);
    if (!layout) return std::nullopt;
    const auto count = universalbytes::readWord(prefix, 4, layout->bigEndian);
    // A universal header with zero slices is refused.
    if (!count || *count == 0) return std::nullopt;
    Parsed parsed{true, {}};
    parsed.slices.reserve(*count);
    // Entry i starts at 8 + i × entrySize; with 32-byte entries the size is a 64-bit field at
    // offset 16, e.g. slice 2 starts at 72 with its size read at 88; otherwise it is a 32-bit
    // field at offset 12.
    const bool wide = layout->entrySize == 32;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t at = 8 + std::uint64_t{i} * layout->entrySize;
        const auto cpu = universalbytes::readWord(prefix, at, layout->bigEndian);
        const auto subtype = universalbytes::readWord(prefix, at + 4, layout->bigEndian);
        const auto size = universalbytes::readField(prefix, wide ? at + 16 : at + 12, wide ? 8 : 4, layout->bigEndian);
        // Any entry reaching past the prefix refuses the whole file, not just that slice.
        if (!cpu || !subtype || !size || prefix.size() < at + layout->entrySize) return std::nullopt;
        parsed.slices.push_back({{*cpu, *subtype}, *size});
    }
    return parsed;
}

std::optional<UniversalCodeInventory::Architecture> UniversalCodeInventory::selectArchitecture(
    const Parsed& parsed, ExecutionContext context) {
    if (!parsed.isUniversal) {
        // An empty thin list yields nothing; parse itself always gives a thin file one slice.
        if (parsed.slices.empty()) return std::nullopt;
        return parsed.slices.front().architecture;
    }
    // First match in header order; the cpu type is compared raw, the subtype without its
    // capability bits.
    const auto first = [&](std::uint32_t cpu, std::uint32_t subtype) -> std::optional<Architecture> {
        for (const auto& slice : parsed.slices) {
            if (slice.architecture.cpuType == cpu && slice.architecture.maskedSubtype() == subtype) {
                return slice.architecture;
            }
        }
        return std::nullopt;
    };
    switch (context) {
        // An unknown context keeps nothing of a universal file, though a thin file still had its
        // one architecture returned above.
        case ExecutionContext::unknown: return std::nullopt;
        // Subtype 3 is the plain x86_64 subtype named in the header comment.
        case ExecutionContext::intel: return first(kCpuX86_64, 3);
        case ExecutionContext::appleSilicon: {
            // Apple silicon falls back to x86_64 when no plain arm64 slice exists.
            if (auto arm = first(kCpuArm64, 0)) return arm;
            return first(kCpuX86_64, 3);
        }
    }
    // Reached only for a context value outside the three enumerators.
    return std::nullopt;
}

UniversalCodeInventory::SealedResources UniversalCodeInventory::sealedResources(
    const std::string& root, const std::vector<CodeResourceManifest>& manifests) {
    // Each manifest either yields one record or feeds its entries into the seal; the checks run in
    // order: location and name, dataless, unread, too large, unparseable.
    SealedResources sealed;
    const std::string rootPath = PathUtilities::standardizedPath(root);
    for (const auto& manifest : manifests) {
        const std::string path = PathUtilities::standardizedPath(manifest.url);
        // The manifest must be named CodeResources and lie inside the root by both its path and
        // its resolved path.
        if (!contained(path, rootPath) || !contained(manifest.resolvedURL, rootPath) ||
            PathUtilities::lastPathComponent(path) != "CodeResources") {
            sealed.issues.push_back({path, IssueReason::outsideRoot});
            continue;
        }
        if (manifest.isDataless) {
            sealed.issues.push_back({path, IssueReason::dataless});
            continue;
        }
        if (!manifest.data) {
            sealed.issues.push_back({path, IssueReason::manifestUnavailable});
            continue;
        }
        // Exactly maximumManifestBytes is still accepted; one byte more is manifestTooLarge.
        if (static_cast<std::int64_t>(manifest.data->size()) > maximumManifestBytes) {
            sealed.issues.push_back({path, IssueReason::manifestTooLarge});
            continue;
        }
        const auto plist = PropertyList::parse(*manifest.data);
        if (!plist || plist->dictionary() == nullptr) {
            // An unparseable manifest is an exclusion, not an issue, so on its own it does not
            // make the assessment incomplete.
            sealed.exclusions.push_back({path, ExclusionReason::nonPlistManifest});
            continue;
        }
        // Two levels up from the manifest: "/A.app/Contents/_CodeSignature/CodeResources" gives
        // base "/A.app/Contents", against which keys resolve and inside which they must stay.
        const std::string base = PathUtilities::deletingLastPathComponent(PathUtilities::deletingLastPathComponent(path));
        // Both sections are read; a key found in both is sealed once, since paths is a set.
        for (const char* key : {"files", "files2"}) {
            if (const PlistValue* entries = plist->find(key)) sealManifestEntries(*entries, path, base, rootPath, sealed);
        }
    }
    return sealed;
}

UniversalCodeInventory::Assessment UniversalCodeInventory::assess(const std::string& root, const Binary& mainBinary,
                                                                  const std::vector<Candidate>& candidates,
                                                                  const std::vector<CodeResourceManifest>& manifests,
                                                                  ExecutionContext executionContext) {
    // The manifests are only looked at once the root and the main binary pass.
    const bool absolute = !root.empty() && root.front() == '/';
    // With a relative root or no manifests one pass is enough: the root check fails anyway, or
    // there is nothing to parse.
    if (!absolute || manifests.empty()) return assessSealed(root, mainBinary, candidates, SealedResources{}, executionContext);
    // A pass with no candidates and no seal runs phase 1 alone; if it keeps no architecture, its
    // invalidRoot, unavailableBinary, invalidMainBinary or unsupportedMainArchitecture record is
    // returned and the manifests are never parsed.
    Assessment early = assessSealed(root, mainBinary, {}, SealedResources{}, executionContext);
    if (!early.selectedArchitecture) return early;
    return assessSealed(root, mainBinary, candidates, sealedResources(root, manifests), executionContext);
}

UniversalCodeInventory::Assessment UniversalCodeInventory::assessSealed(const std::string& root, const Binary& mainBinary,
                                                                  const std::vector<Candidate>& candidates,
                                                                  const SealedResources& sealed,
                                                                  ExecutionContext executionContext) {
    Assessment result;
    const bool absolute = !root.empty() && root.front() == '/';
    // A relative root is kept as given so the invalidRoot record names what the caller passed.
    const std::string rootPath = absolute ? PathUtilities::standardizedPath(root) : root;

    // Phase 1: the root and the main binary.
    if (!absolute || rootPath == "/" || inventoryLowercased(PathUtilities::pathExtension(rootPath)) != "app") {
        result.issues.push_back({rootPath, IssueReason::invalidRoot});
        return result;
    }
    // A main binary never read is an issue (incomplete); one that was read but does not parse is a
    // rejection below.
    if (!mainBinary.header || !mainBinary.fileSize) {
        result.issues.push_back({rootPath, IssueReason::unavailableBinary});
        return result;
    }
    const auto main = parse(mainBinary);
    if (!main) {
        // Status is set here because these early returns skip phase 4; the other phase 1 returns
        // keep the default incomplete.
        result.status = Status::applicationRejected;
        result.rejections.push_back({rootPath, IssueReason::invalidMainBinary});
        return result;
    }
    const auto selected = selectArchitecture(*main, executionContext);
    if (!selected) {
        result.issues.push_back({rootPath, IssueReason::unsupportedMainArchitecture});
        return result;
    }
    result.selectedArchitecture = selected;

    // Phase 2: the manifests' records (made by `sealedResources`).
    result.issues = sealed.issues;
    result.exclusions = sealed.exclusions;

    // Phase 3: the candidates.
    std::unordered_set<std::string> seen;
    std::int64_t total = 0;
    for (const auto& candidate : candidates) {
        const std::string path = PathUtilities::standardizedPath(candidate.url);
        // Every record is filed under the standardized path, not the URL as given.
        const auto issue = [&](IssueReason reason) { result.issues.push_back({path, reason}); };
        const auto exclude = [&](ExclusionReason reason) { result.exclusions.push_back({path, reason}); };
        const auto reject = [&](IssueReason reason) { result.rejections.push_back({path, reason}); };
        const std::string name = PathUtilities::lastPathComponent(path);

        if (!contained(path, rootPath) || !contained(candidate.resolvedURL, rootPath)) {
            issue(IssueReason::outsideRoot);
            continue;
        }
        if (!candidate.metadataAvailable) {
            issue(IssueReason::missingMetadata);
            continue;
        }
        if (candidate.isDataless) {
            issue(IssueReason::dataless);
            continue;
        }
        if (insideLocalizationFolder(path, rootPath)) {
            exclude(ExclusionReason::localizationDirectory);
            continue;
        }
        // Any extension excludes, e.g. "helper.dylib" or "run.sh"; only extensionless names go on
        // to the file-type tests.
        if (!PathUtilities::pathExtension(name).empty()) {
            exclude(ExclusionReason::filenameExtension);
            continue;
        }
        if (name == ".DS_Store" || name == "PkgInfo" || name == "CodeResources") {
            exclude(ExclusionReason::knownNonExecutable);
            continue;
        }
        if (candidate.isSymbolicLink) {
            exclude(ExclusionReason::symbolicLink);
            continue;
        }
        if (!candidate.isRegularFile || !candidate.isExecutable) {
            exclude(ExclusionReason::nonRegularOrNonExecutable);
            continue;
        }
        // The first occurrence of a standardized path goes on; each later one is a duplicatePath
        // exclusion.
        if (!seen.insert(path).second) {
            exclude(ExclusionReason::duplicatePath);
            continue;
        }
        // A file named in the seal is excluded even when it is an executable regular file.
        if (sealed.paths.contains(path)) {
            exclude(ExclusionReason::resourceSealed);
            continue;
        }
        // A candidate without a header is an issue, not a rejection; the reader supplies headers
        // in a later pass.
        if (!candidate.binary.header || !candidate.binary.fileSize) {
            issue(IssueReason::unavailableBinary);
            continue;
        }
        const auto parsed = parse(candidate.binary);
        if (!parsed) {
            reject(IssueReason::invalidBinary);
            continue;
        }
        // A slice whose subtype differs from the kept one only in its capability bits still counts
        // as the kept architecture.
        const bool hasKept = std::any_of(parsed->slices.begin(), parsed->slices.end(),
                                         [&](const Slice& slice) { return slice.architecture.matches(*selected); });
        if (!hasKept) {
            reject(IssueReason::incompatibleArchitecture);
            continue;
        }
        // A thin file that passes contributes 0 bytes.
        std::int64_t bytes = 0;
        if (parsed->isUniversal) {
            for (const auto& slice : parsed->slices) {
                // Every slice of the kept cpu type is skipped, whatever its subtype: x86_64 of 100
                // bytes plus two arm64 slices, keeping arm64, gives 100.
                if (slice.architecture.cpuType == selected->cpuType) continue;
                std::int64_t sum = 0;
                if (slice.size > kLargestByteCount ||
                    __builtin_add_overflow(bytes, static_cast<std::int64_t>(slice.size), &sum)) {
                    reject(IssueReason::estimateOverflow);
                    break;
                }
                bytes = sum;
            }
        }
        std::int64_t newTotal = 0;
        // An overflowing grand total rejects this file and leaves total as it was.
        if (__builtin_add_overflow(total, bytes, &newTotal)) {
            reject(IssueReason::estimateOverflow);
            continue;
        }
        result.files.push_back({path, bytes});
        total = newTotal;
    }

    // Phase 4.
    result.assessedBytesBeforeRejection = total;
    // A rejection outranks an issue; only measured copies the total, e.g. one rejection plus three
    // issues gives applicationRejected with logicalAlternativeSliceBytes left at 0.
    if (!result.rejections.empty()) {
        result.status = Status::applicationRejected;
    } else if (!result.issues.empty()) {
        result.status = Status::incomplete;
    } else {
        result.status = Status::measured;
        result.logicalAlternativeSliceBytes = total;
    }
    return result;
}

}  // namespace corvane
