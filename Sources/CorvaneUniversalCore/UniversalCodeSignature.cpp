// Code signature verification of Mach-O files. Every number read from the file is checked
// against the bytes it must lie in before it is used; every failure names the rule as the
// platform's tool would. Page hashes are computed from 1 MiB reads, each page hashed once per
// CodeDirectory.
#include "CorvaneUniversalCore/UniversalCodeSignature.h"

#include <algorithm>
#include <map>
#include <memory>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <set>

#include "Corvane/Shared/Date.h"
#include "CorvaneUniversalCore/UniversalBinarySlices.h"
#include "CorvaneUniversalCore/UniversalByteFields.h"
#include "CorvaneUniversalCore/UniversalFileAccess.h"

namespace corvane {

namespace {

// Constants for the 64-bit and 32-bit Mach-O header magics, the segment load commands and the
// code-signature load command, all read little-endian from the slice.
constexpr std::uint32_t kMachMagic64 = 0xFEEDFACF;
constexpr std::uint32_t kMachMagic = 0xFEEDFACE;
constexpr std::uint32_t kLoadSegment = 0x1;
constexpr std::uint32_t kLoadSegment64 = 0x19;
constexpr std::uint32_t kLoadCodeSignature = 0x1D;

// Constants for the signature's blob magics, its slot numbers and the CodeDirectory ad-hoc flag;
// all of these are read big-endian. The alternate CodeDirectories sit in slots kSlotAlternate up
// to kSlotAlternate + kAlternateCount - 1.
constexpr std::uint32_t kSuperBlobMagic = 0xFADE0CC0;
constexpr std::uint32_t kCodeDirectoryMagic = 0xFADE0C02;
constexpr std::uint32_t kRequirementsMagic = 0xFADE0C01;
constexpr std::uint32_t kBlobWrapperMagic = 0xFADE0B01;
constexpr std::uint32_t kSlotCodeDirectory = 0;
constexpr std::uint32_t kSlotAlternate = 0x1000;
constexpr std::uint32_t kAlternateCount = 5;
constexpr std::uint32_t kSlotSignature = 0x10000;
constexpr std::uint32_t kSpecialInfoPlist = 1;
constexpr std::uint32_t kSpecialResources = 3;
constexpr std::uint32_t kFlagAdhoc = 0x2;

// Page hashing reads the signed code in chunks of this many bytes, so memory stays bounded however
// large codeLimit is. Each chunk feeds every CodeDirectory's running page hash before the next
// chunk is read.
constexpr std::int64_t kSignatureReadBytes = 1048576;

// Failure texts shared by many checks: a broken signature structure or hash, a header layout that
// fails strict validation, and a slice that carries no signature at all.
constexpr const char* kModified = "invalid signature (code or signature have been modified)";
constexpr const char* kStrict = "main executable failed strict validation";
constexpr const char* kUnsigned = "code object is not signed at all";

// Every signature failure in this file goes through here. It throws a Failure, which is a
// UniversalThinningError with code signatureInvalid that carries the detail text.
[[noreturn]] void refuseSignature(const std::string& detail) { throw UniversalCodeSignature::Failure(detail); }

// Reads a 32-bit word and turns any word readWord cannot return into a Failure with the caller's
// detail. The parsers can therefore chain reads without checking each one.
std::uint32_t wordAt(std::string_view bytes, std::uint64_t offset, bool bigEndian, const char* detail) {
    const auto value = universalbytes::readWord(bytes, offset, bigEndian);
    if (!value) refuseSignature(detail);
    return *value;
}

// Same as wordAt for a field of `width` bytes; the code here uses widths 1, 4 and 8.
std::uint64_t fieldAt(std::string_view bytes, std::uint64_t offset, std::size_t width, bool bigEndian,
                      const char* detail) {
    const auto value = universalbytes::readField(bytes, offset, width, bigEndian);
    if (!value) refuseSignature(detail);
    return *value;
}

// sha256Truncated uses the SHA-256 engine. The truncation happens in hash(), and in verifyPages by
// comparing only the stored hash length.
const EVP_MD* digestOf(UniversalCodeSignature::HashType type) {
    switch (type) {
        case UniversalCodeSignature::HashType::sha1: return EVP_sha1();
        case UniversalCodeSignature::HashType::sha256:
        case UniversalCodeSignature::HashType::sha256Truncated: return EVP_sha256();
        case UniversalCodeSignature::HashType::sha384: return EVP_sha384();
    }
    // This is reached only by a HashType value outside the four enumerators.
    return EVP_sha256();
}

// A NUL-terminated text at `offset` inside `blob`, or a failure.
std::string terminatedText(std::string_view blob, std::uint64_t offset) {
    // An offset at or past the end, or text with no NUL before the end, counts as a modified
    // signature. For example, in the blob "ab\0cd", offset 0 gives "ab" and offset 3 fails.
    if (offset >= blob.size()) refuseSignature(kModified);
    const std::size_t end = blob.find('\0', static_cast<std::size_t>(offset));
    if (end == std::string_view::npos) refuseSignature(kModified);
    return std::string(blob.substr(static_cast<std::size_t>(offset), end - static_cast<std::size_t>(offset)));
}

// One parsed CodeDirectory together with a view into the signature bytes, so the stored hashes are
// read in place. The view is only valid while the signature string read in verifySlice is alive.
struct ParsedDirectory {
    UniversalCodeSignature::CodeDirectory directory;
    std::string_view blob;
    std::uint64_t hashOffset = 0;
    std::size_t hashSize = 0;

    std::string_view slotHash(std::int64_t slot) const {
        // Special slot n is n hashes before the code hashes; code slot i is at i.
        const std::int64_t at = static_cast<std::int64_t>(hashOffset) + slot * static_cast<std::int64_t>(hashSize);
        // Example: with hashOffset 200 and hashSize 32, special slot 2 (slot -2) is at 136 and
        // code slot 3 is at 296. parseDirectory has already checked that every slot in range lies
        // inside the blob.
        return blob.substr(static_cast<std::size_t>(at), hashSize);
    }
};

// Checks one CodeDirectory against its own bytes and against the slice's signature offset, then
// records its fields and its digest. The digest of the whole blob is what the CMS signature covers
// for the first directory, and cdhash uses it too.
ParsedDirectory parseDirectory(std::string_view blob, std::uint32_t signatureOffset) {
    ParsedDirectory parsed;
    parsed.blob = blob;
    auto& cd = parsed.directory;
    cd.length = static_cast<std::uint32_t>(blob.size());
    cd.version = wordAt(blob, 8, true, kModified);
    // Only versions 0x20001 through 0x2FFFF are accepted.
    if (cd.version < 0x20001 || cd.version >= 0x30000) refuseSignature("unsupported code directory version");
    cd.flags = wordAt(blob, 12, true, kModified);
    parsed.hashOffset = wordAt(blob, 16, true, kModified);
    const std::uint32_t identOffset = wordAt(blob, 20, true, kModified);
    cd.specialSlots = wordAt(blob, 24, true, kModified);
    cd.codeSlots = wordAt(blob, 28, true, kModified);
    cd.codeLimit = wordAt(blob, 32, true, kModified);
    // Bytes 36, 37 and 39 are single-byte fields: hash size, hash type and page shift. The hash
    // size must match the hash type exactly, for example 32 for sha256 and 20 for sha256Truncated.
    const auto hashSize = static_cast<std::size_t>(fieldAt(blob, 36, 1, true, kModified));
    const auto hashType = static_cast<std::uint8_t>(fieldAt(blob, 37, 1, true, kModified));
    cd.pageShift = static_cast<std::uint8_t>(fieldAt(blob, 39, 1, true, kModified));
    if (hashType < 1 || hashType > 4) refuseSignature("unsupported hash type");
    cd.hashType = static_cast<UniversalCodeSignature::HashType>(hashType);
    if (hashSize != UniversalCodeSignature::hashSize(cd.hashType)) refuseSignature(kModified);
    parsed.hashSize = hashSize;
    // A page shift of 0 means the whole code limit is a single page. Otherwise the page must be
    // between 1 KiB (shift 10) and 64 KiB (shift 16).
    if (cd.pageShift != 0 && (cd.pageShift < 10 || cd.pageShift > 16)) refuseSignature("unsupported page size");

    // The fixed header grows with the version, and each newer version adds fields after the older
    // ones. For example, version 0x20400 makes headerEnd 88, so the blob must be at least 88 bytes
    // long and the identifier must start at or after 88.
    std::uint64_t headerEnd = 44;
    if (cd.version >= 0x20100) {
        if (fieldAt(blob, 44, 4, true, kModified) != 0) refuseSignature("scattered code is not supported");
        headerEnd = 48;
    }
    if (cd.version >= 0x20200) {
        const std::uint32_t teamOffset = wordAt(blob, 48, true, kModified);
        if (teamOffset != 0) cd.team = terminatedText(blob, teamOffset);
        headerEnd = 52;
    }
    if (cd.version >= 0x20300) {
        // Only versions from 0x20300 carry a 64-bit code limit at 56. It must be zero, because the
        // 32-bit codeLimit is the only one checked against the slice.
        if (fieldAt(blob, 56, 8, true, kModified) != 0) refuseSignature("64-bit code limits are not supported");
        headerEnd = 64;
    }
    if (cd.version >= 0x20400) headerEnd = 88;
    if (cd.version >= 0x20500) headerEnd = 96;
    if (cd.version >= 0x20600) headerEnd = 112;
    if (blob.size() < headerEnd) refuseSignature(kModified);
    cd.identifier = terminatedText(blob, identOffset);
    if (identOffset < headerEnd) refuseSignature(kModified);

    if (cd.specialSlots > UniversalCodeSignature::maximumSpecialSlots) refuseSignature(kModified);
    const std::uint64_t specialBytes = std::uint64_t{cd.specialSlots} * hashSize;
    const std::uint64_t codeBytes = std::uint64_t{cd.codeSlots} * hashSize;
    // Special-slot hashes lie just before hashOffset, so headerEnd plus the special bytes must fit
    // below it. The code hashes must end inside the blob. Example: 7 special slots of 32 bytes and
    // headerEnd 88 require hashOffset to be at least 312.
    if (parsed.hashOffset < headerEnd + specialBytes || parsed.hashOffset + codeBytes > blob.size()) {
        refuseSignature(kModified);
    }
    // The signed code must end exactly where the signature starts, so every byte before the
    // signature is covered by page hashes. It also means every directory in a slice shares one
    // codeLimit.
    if (cd.codeLimit != signatureOffset) refuseSignature(kStrict);
    const std::uint64_t page = cd.pageShift == 0 ? 0 : (std::uint64_t{1} << cd.pageShift);
    // Example: codeLimit 10000 with pageShift 12 (4096-byte pages) needs (10000 + 4095) / 4096 = 3
    // slots. With pageShift 0, any nonzero codeLimit needs exactly 1 slot.
    const std::uint64_t expectedSlots = page == 0 ? (cd.codeLimit > 0 ? 1 : 0) : (cd.codeLimit + page - 1) / page;
    if (cd.codeSlots != expectedSlots) refuseSignature(kModified);
    // A truncated-SHA-256 directory gets the full 32-byte SHA-256 digest here, not 20 bytes,
    // because hash() truncates only for sha256Truncated. cdhash later keeps the first 20 bytes.
    cd.digest = UniversalCodeSignature::hash(
        cd.hashType == UniversalCodeSignature::HashType::sha256Truncated ? UniversalCodeSignature::HashType::sha256
                                                                          : cd.hashType,
        blob);
    return parsed;
}

// Subject common name of a certificate (its one-line subject when it has none).
std::string certificateName(X509* certificate) {
    // The first commonName entry is used and converted to UTF-8. If there is none, or the
    // conversion fails, the result is the one-line rendering of the subject, which
    // X509_NAME_oneline cuts to fit the 512-byte buffer.
    X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) {
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, data);
        if (length >= 0) {
            std::string name(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
            OPENSSL_free(utf8);
            return name;
        }
    }
    char buffer[512];
    X509_NAME_oneline(subject, buffer, sizeof buffer);
    return buffer;
}

// The first organizationalUnit entry of the subject, or nothing when it is absent or cannot be
// converted to UTF-8.
std::optional<std::string> organizationalUnit(X509* certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1);
    if (index < 0) return std::nullopt;
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0) return std::nullopt;
    std::string unit(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return unit;
}

// Deleters that let unique_ptr free the OpenSSL objects on every path, including the throws from
// refuseSignature.
struct CmsDeleter {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct CertificatesDeleter {
    void operator()(STACK_OF(X509) * certificates) const { sk_X509_pop_free(certificates, X509_free); }
};

// Verifies the CMS signature over the first CodeDirectory with the signer certificate it
// carries (no chain of trust) and names the certificates from the signer up its issuers.
std::vector<std::string> verifiedAuthorities(std::string_view cms, std::string_view codeDirectory,
                                             const std::optional<std::string>& team) {
    // d2i advances a copy of the pointer, so `cms` itself is left unchanged. Anything that does
    // not parse as SignedData is refused.
    const auto* cursor = reinterpret_cast<const unsigned char*>(cms.data());
    std::unique_ptr<CMS_ContentInfo, CmsDeleter> content(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(cms.size())));
    if (!content || OBJ_obj2nid(CMS_get0_type(content.get())) != NID_pkcs7_signed) refuseSignature(kModified);
    std::unique_ptr<BIO, BioDeleter> detached(BIO_new_mem_buf(codeDirectory.data(), static_cast<int>(codeDirectory.size())));
    // The first CodeDirectory's bytes are the detached content that the CMS signature must cover.
    // CMS_NO_SIGNER_CERT_VERIFY checks the signature without building a chain of trust, and
    // CMS_BINARY hashes the bytes exactly as given.
    if (!detached ||
        CMS_verify(content.get(), nullptr, nullptr, detached.get(), nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
        refuseSignature(kModified);
    }
    // CMS_get0_signers lends its certificates in a stack of its own: only the stack is freed.
    STACK_OF(X509)* signers = CMS_get0_signers(content.get());
    X509* leaf = signers != nullptr && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
    sk_X509_free(signers);
    if (leaf == nullptr) refuseSignature(kModified);
    // A team mismatch is refused only when the directory names a team and the leaf certificate has
    // an organizational unit. If either one is missing, this check is skipped.
    if (team) {
        if (const auto unit = organizationalUnit(leaf); unit && *unit != *team) refuseSignature("team identifier mismatch");
    }
    std::unique_ptr<STACK_OF(X509), CertificatesDeleter> certificates(CMS_get1_certs(content.get()));
    std::vector<std::string> names{certificateName(leaf)};
    X509* current = leaf;
    // Walks from the leaf toward its root for at most 10 steps. Each step looks for an embedded
    // certificate whose subject equals the current issuer. The walk stops at a self-issued
    // certificate or when no issuer is found, so the list always starts with the leaf.
    for (int depth = 0; depth < 10 && certificates; ++depth) {
        if (X509_NAME_cmp(X509_get_subject_name(current), X509_get_issuer_name(current)) == 0) break;
        X509* issuer = nullptr;
        for (int i = 0; i < sk_X509_num(certificates.get()); ++i) {
            X509* candidate = sk_X509_value(certificates.get(), i);
            if (X509_NAME_cmp(X509_get_subject_name(candidate), X509_get_issuer_name(current)) == 0) {
                issuer = candidate;
                break;
            }
        }
        if (issuer == nullptr) break;
        names.push_back(certificateName(issuer));
        current = issuer;
    }
    return names;
}

// The CPU type and subtype from the Mach-O header, plus the offset and size of the code signature
// relative to the start of the slice.
struct MachImage {
    std::uint32_t cpu = 0;
    std::uint32_t subtype = 0;
    std::uint32_t signatureOffset = 0;
    std::uint32_t signatureSize = 0;
};

// The Mach-O header and load commands of one slice, checked strictly around the signature.
MachImage readImage(int fd, std::uint64_t offset, std::uint64_t size) {
    // 28 bytes is the smaller, 32-bit header; a slice shorter than that cannot be a signed Mach-O.
    if (size < 28) refuseSignature(kUnsigned);
    const std::string head = UniversalFileAccess::read(fd, offset, static_cast<std::int64_t>(std::min<std::uint64_t>(size, 32)));
    const std::uint32_t magic = wordAt(head, 0, false, kUnsigned);
    if (magic != kMachMagic64 && magic != kMachMagic) refuseSignature(kUnsigned);
    // A 64-bit magic in a slice of 28 to 31 bytes fails strict validation rather than counting as
    // unsigned.
    const bool wide = magic == kMachMagic64;
    const std::uint64_t headerSize = wide ? 32 : 28;
    if (size < headerSize) refuseSignature(kStrict);
    MachImage image;
    image.cpu = wordAt(head, 4, false, kStrict);
    image.subtype = wordAt(head, 8, false, kStrict);
    const std::uint32_t count = wordAt(head, 16, false, kStrict);
    const std::uint32_t commandBytes = wordAt(head, 20, false, kStrict);
    // The load-command area is bounded by the library limit and must fit in the slice after the
    // header. Only that many bytes are read.
    if (commandBytes > UniversalCodeSignature::maximumLoadCommandBytes || headerSize + commandBytes > size) {
        refuseSignature(kStrict);
    }
    const std::string commands = UniversalFileAccess::read(fd, offset + headerSize, commandBytes);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> signature;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> linkedit;
    std::uint64_t lastSegmentEnd = 0;
    std::uint64_t at = 0;
    // `count` comes from the header, but each command must be at least 8 bytes long and end inside
    // the read area. A count that overstates the commands therefore fails in wordAt instead of
    // reading past the area.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t command = wordAt(commands, at, false, kStrict);
        const std::uint32_t commandSize = wordAt(commands, at + 4, false, kStrict);
        if (commandSize < 8 || at + commandSize > commands.size()) refuseSignature(kStrict);
        const std::string_view body = std::string_view(commands).substr(static_cast<std::size_t>(at), commandSize);
        if (command == kLoadCodeSignature) {
            // A second signature command, or one too short to hold its offset and size, is
            // refused.
            if (signature || commandSize < 16) refuseSignature(kStrict);
            signature = std::pair{wordAt(body, 8, false, kStrict), wordAt(body, 12, false, kStrict)};
        } else if (command == kLoadSegment64 || command == kLoadSegment) {
            const bool segment64 = command == kLoadSegment64;
            // The segment name is up to 16 bytes, cut at the first NUL. The offset and size fields
            // are 8 bytes wide in 64-bit segments and 4 bytes wide in 32-bit ones.
            std::string name(body.substr(8, std::min<std::size_t>(16, body.size() - 8)));
            name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
            const std::uint64_t fileOffset = fieldAt(body, segment64 ? 40 : 32, segment64 ? 8 : 4, false, kStrict);
            const std::uint64_t fileSize = fieldAt(body, segment64 ? 48 : 36, segment64 ? 8 : 4, false, kStrict);
            // Written as a subtraction so that offset plus size cannot overflow. Every segment
            // must lie inside the slice.
            if (fileOffset > size || fileSize > size - fileOffset) refuseSignature(kStrict);
            if (fileSize > 0) lastSegmentEnd = std::max(lastSegmentEnd, fileOffset + fileSize);
            // If several segments are named __LINKEDIT, the last one read is used.
            if (name == "__LINKEDIT") linkedit = std::pair{fileOffset, fileSize};
        }
        at += commandSize;
    }
    // A slice with no signature command, or one of size 0, counts as unsigned.
    if (!signature || signature->second == 0) refuseSignature(kUnsigned);
    image.signatureOffset = signature->first;
    image.signatureSize = signature->second;
    const std::uint64_t signatureEnd = std::uint64_t{image.signatureOffset} + image.signatureSize;
    // The signature is the last thing in the slice, inside __LINKEDIT, which ends the slice.
    if (image.signatureOffset < headerSize + commandBytes || image.signatureOffset % 16 != 0 || signatureEnd != size ||
        image.signatureSize < 12 || image.signatureSize > UniversalCodeSignature::maximumSignatureBytes || !linkedit ||
        linkedit->first > image.signatureOffset || linkedit->first + linkedit->second != signatureEnd ||
        lastSegmentEnd != signatureEnd) {
        refuseSignature(kStrict);
    }
    return image;
}

// Hashes every code page once per CodeDirectory and compares it with the stored hash.
void verifyPages(int fd, std::uint64_t sliceOffset, const std::vector<ParsedDirectory>& directories, double deadline) {
    // Taking codeLimit from the first directory works for all of them, because parseDirectory
    // required every codeLimit to equal the signature offset.
    const std::uint32_t codeLimit = directories.front().directory.codeLimit;
    // One cursor per CodeDirectory, each with its own page size, running digest, current slot and
    // the number of bytes already in the current page. This lets one read of the file feed every
    // directory.
    struct PageCursor {
        const ParsedDirectory* directory;
        std::uint64_t page;
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
        std::uint64_t slot = 0;
        std::uint64_t filled = 0;
    };
    std::vector<PageCursor> cursors;
    for (const auto& parsed : directories) {
        const std::uint64_t page = parsed.directory.pageShift == 0 ? codeLimit : (std::uint64_t{1} << parsed.directory.pageShift);
        cursors.push_back(PageCursor{&parsed, page});
        if (!cursors.back().context || EVP_DigestInit_ex(cursors.back().context.get(), digestOf(parsed.directory.hashType), nullptr) != 1) {
            refuseSignature("hash unavailable");
        }
    }
    // Compares only the stored length of the digest, which is how a truncated SHA-256 matches its
    // 20 stored bytes. The digest is then reset for the next page.
    const auto finishPage = [](PageCursor& cursor) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(cursor.context.get(), digest, &length);
        const std::string_view stored = cursor.directory->slotHash(static_cast<std::int64_t>(cursor.slot));
        if (length < stored.size() || std::string_view(reinterpret_cast<const char*>(digest), stored.size()) != stored) {
            refuseSignature(kModified);
        }
        ++cursor.slot;
        cursor.filled = 0;
        EVP_DigestInit_ex(cursor.context.get(), digestOf(cursor.directory->directory.hashType), nullptr);
    };
    // Example: codeLimit 10000 is one chunk. With 4096-byte pages it completes two pages, and the
    // remaining 1808 bytes stay open until the loop below.
    for (std::uint64_t at = 0; at < codeLimit;) {
        // The deadline is checked once per chunk against systemUptime. Running past it throws
        // limitExceeded instead of a signature failure.
        if (systemUptime() >= deadline) throw UniversalThinningError(UniversalThinningErrorCode::limitExceeded);
        const std::uint64_t length = std::min<std::uint64_t>(kSignatureReadBytes, codeLimit - at);
        const std::string chunk = UniversalFileAccess::read(fd, sliceOffset + at, static_cast<std::int64_t>(length));
        for (auto& cursor : cursors) {
            std::size_t used = 0;
            while (used < chunk.size()) {
                // Feeds the chunk into the current page and finishes that page whenever it fills.
                // A page can therefore span two chunks, and one chunk can complete many pages.
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(cursor.page - cursor.filled, chunk.size() - used));
                EVP_DigestUpdate(cursor.context.get(), chunk.data() + used, take);
                used += take;
                cursor.filled += take;
                if (cursor.filled == cursor.page) finishPage(cursor);
            }
        }
        at += length;
    }
    for (auto& cursor : cursors) {
        // A partly filled last page is hashed as it stands. The number of pages hashed must then
        // equal codeSlots exactly.
        if (cursor.filled > 0) finishPage(cursor);
        if (cursor.slot != cursor.directory->directory.codeSlots) refuseSignature(kModified);
    }
}

// Checks one slice in a fixed order: the header layout, the blob index, the CodeDirectories, the
// special slots, the requirements blob, the page hashes and finally the CMS signature. The first
// failure throws.
UniversalCodeSignature::Slice verifySlice(int fd, std::uint64_t offset, std::uint64_t size,
                                          const UniversalCodeSignature::Context& context) {
    const MachImage image = readImage(fd, offset, size);
    const std::string signature = UniversalFileAccess::read(fd, offset + image.signatureOffset, image.signatureSize);
    if (wordAt(signature, 0, true, kModified) != kSuperBlobMagic) refuseSignature(kModified);
    const std::uint32_t length = wordAt(signature, 4, true, kModified);
    const std::uint32_t count = wordAt(signature, 8, true, kModified);
    // The superblob needs a 12-byte header followed by 8 bytes of index per blob, all inside its
    // stated length. Example: 3 blobs take an index up to byte 36, so no blob may start before 36.
    if (length < 12 || length > signature.size() || count > UniversalCodeSignature::maximumBlobs ||
        12 + std::uint64_t{count} * 8 > length) {
        refuseSignature(kModified);
    }
    const std::string_view super = std::string_view(signature).substr(0, length);
    std::map<std::uint32_t, std::string_view> blobs;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t slot = wordAt(super, 12 + 8 * i, true, kModified);
        const std::uint32_t blobOffset = wordAt(super, 16 + 8 * i, true, kModified);
        // The blob's own length is read at its offset + 4. The blob must then fit inside the
        // superblob, be at least 8 bytes long, and use a slot number that has not appeared before.
        const std::uint32_t blobLength = wordAt(super, blobOffset + 4, true, kModified);
        if (blobOffset < 12 + std::uint64_t{count} * 8 || blobLength < 8 || std::uint64_t{blobOffset} + blobLength > length ||
            !blobs.emplace(slot, super.substr(blobOffset, blobLength)).second) {
            refuseSignature(kModified);
        }
    }

    std::vector<ParsedDirectory> directories;
    std::set<UniversalCodeSignature::HashType> types;
    // Tries the primary slot, then each alternate slot in order, so the primary directory, when
    // present, is always first. Two directories with the same hash type are refused.
    for (std::uint32_t slot : {kSlotCodeDirectory, kSlotAlternate, kSlotAlternate + 1, kSlotAlternate + 2,
                               kSlotAlternate + 3, kSlotAlternate + kAlternateCount - 1}) {
        const auto found = blobs.find(slot);
        if (found == blobs.end()) continue;
        if (wordAt(found->second, 0, true, kModified) != kCodeDirectoryMagic) refuseSignature(kModified);
        directories.push_back(parseDirectory(found->second, image.signatureOffset));
        if (!types.insert(directories.back().directory.hashType).second) refuseSignature(kModified);
    }
    // Alternate directories without a primary one count as unsigned.
    if (directories.empty() || !blobs.contains(kSlotCodeDirectory)) refuseSignature(kUnsigned);
    const auto& first = directories.front().directory;
    for (const auto& parsed : directories) {
        // All directories must describe the same code: the same identifier, team and flags as the
        // primary.
        if (parsed.directory.identifier != first.identifier || parsed.directory.team != first.team ||
            parsed.directory.flags != first.flags) {
            refuseSignature(kModified);
        }
    }

    // Special slots: each binds Info.plist, the resource seal or the blob of its number, and
    // each of those that exists must be bound.
    const auto boundContent = [&](std::uint32_t slot) -> std::optional<std::string_view> {
        // Slots 1 and 3 are bound to the Info.plist and resource bytes the caller supplies. Any
        // other slot is bound to the blob stored under the same slot number, for example slot 2 to
        // the requirements blob.
        if (slot == kSpecialInfoPlist) return context.infoPlist ? std::optional<std::string_view>(*context.infoPlist) : std::nullopt;
        if (slot == kSpecialResources) return context.resources ? std::optional<std::string_view>(*context.resources) : std::nullopt;
        const auto blob = blobs.find(slot);
        if (blob == blobs.end()) return std::nullopt;
        return blob->second;
    };
    for (const auto& parsed : directories) {
        const auto& cd = parsed.directory;
        for (std::uint32_t slot = 1; slot <= cd.specialSlots; ++slot) {
            // Negative indexes read special slots, which lie before hashOffset. An all-zero hash
            // means nothing is bound in that slot.
            const std::string_view stored = parsed.slotHash(-static_cast<std::int64_t>(slot));
            const bool empty = std::all_of(stored.begin(), stored.end(), [](char byte) { return byte == 0; });
            const auto content = boundContent(slot);
            if (!content) {
                // If there is no content, a nonzero hash is refused, except in slots 4 and 6,
                // where it is tolerated.
                if (!empty && slot != 4 && slot != 6) refuseSignature(slot == kSpecialResources ? "code has no resources but signature indicates they must be present" : kModified);
                continue;
            }
            // If there is content, it must be bound: a zero hash or a different hash is refused,
            // with a message specific to the Info.plist or resources slot.
            if (empty || UniversalCodeSignature::hash(cd.hashType, *content) != stored) {
                refuseSignature(slot == kSpecialInfoPlist ? "Info.plist modified or not bound"
                                : slot == kSpecialResources ? "a sealed resource is missing or invalid"
                                                            : kModified);
            }
        }
        // Slots beyond specialSlots, up to 7, are not covered by this directory, so any content
        // that exists for them is refused as unbound.
        for (std::uint32_t slot = cd.specialSlots + 1; slot <= 7; ++slot) {
            if (boundContent(slot)) {
                refuseSignature(slot == kSpecialInfoPlist ? "Info.plist not bound"
                                : slot == kSpecialResources ? "resource envelope is obsolete (not bound)"
                                                            : kModified);
            }
        }
    }
    // The blob in slot 2, if any, must carry the requirements magic. Only its size is kept later.
    if (const auto requirements = blobs.find(2);
        requirements != blobs.end() && wordAt(requirements->second, 0, true, kModified) != kRequirementsMagic) {
        refuseSignature(kModified);
    }

    // Page hashing comes after every structural check, so a malformed signature is refused before
    // the whole code is read.
    verifyPages(fd, offset, directories, context.deadline);

    UniversalCodeSignature::Slice slice;
    slice.cpu = image.cpu;
    slice.subtype = image.subtype;
    slice.offset = offset;
    slice.size = size;
    for (const auto& parsed : directories) slice.directories.push_back(parsed.directory);
    if (const auto requirements = blobs.find(2); requirements != blobs.end()) {
        slice.requirementBytes = static_cast<std::uint32_t>(requirements->second.size());
    }
    const auto wrapper = blobs.find(kSlotSignature);
    // The CMS data is the wrapper minus its 8-byte header. It is empty when the wrapper is absent
    // or holds only its header. In that case the directory must carry the ad-hoc flag, and the
    // slice has no authorities.
    const std::string_view cms = wrapper == blobs.end() ? std::string_view() : wrapper->second.substr(8);
    if (wrapper != blobs.end() && wordAt(wrapper->second, 0, true, kModified) != kBlobWrapperMagic) refuseSignature(kModified);
    if (cms.empty()) {
        if ((first.flags & kFlagAdhoc) == 0) refuseSignature(kModified);
    } else {
        // The CMS signature is checked only against the primary directory's bytes. The alternate
        // directories are tied to it through the shared identifier, team and flags, and through
        // their own page hashes.
        slice.authorities = verifiedAuthorities(cms, directories.front().blob, first.team);
        slice.signatureBytes = cms.size();
    }
    return slice;
}

}  // namespace

UniversalCodeSignature::Failure::Failure(std::string detail)
    : UniversalThinningError(UniversalThinningErrorCode::signatureInvalid), detail_(std::move(detail)) {}

const UniversalCodeSignature::CodeDirectory& UniversalCodeSignature::Slice::strongest() const {
    // Ranks directories by the integer value of hashType, as parseDirectory stores it (1 to 4).
    // Those values rank 1, 3, 2 and 4, so value 4 is strongest and value 3 ranks below value 2. If
    // ranks are equal, max_element keeps the first directory.
    static constexpr int kRank[] = {0, 1, 3, 2, 4};
    return *std::max_element(directories.begin(), directories.end(), [](const auto& a, const auto& b) {
        return kRank[static_cast<int>(a.hashType)] < kRank[static_cast<int>(b.hashType)];
    });
}

// The first 20 bytes of the strongest directory's digest. The slice must have at least one
// directory, which verifySlice ensures.
std::string UniversalCodeSignature::Slice::cdhash() const { return strongest().digest.substr(0, 20); }

std::vector<UniversalCodeSignature::Slice> UniversalCodeSignature::verifyFile(int fd, const Context& context) {
    const auto status = UniversalFileAccess::info(fd);
    if (!status.isRegular()) refuseSignature(kUnsigned);
    // Files over the size limit throw limitExceeded before any bytes are read.
    if (status.size > maximumFileBytes) throw UniversalThinningError(UniversalThinningErrorCode::limitExceeded);
    const auto size = static_cast<std::uint64_t>(status.size);
    const std::string head = UniversalFileAccess::read(fd, 0, static_cast<std::int64_t>(std::min<std::uint64_t>(size, UniversalBinarySlices::maximumHeaderLength)));
    // The magic is read big-endian here only to decide between a universal layout and a thin file.
    // A thin file is checked as one slice covering the whole file.
    const auto magic = universalbytes::readWord(head, 0, true);
    if (!magic) refuseSignature(kUnsigned);
    std::vector<Slice> slices;
    if (!universalbytes::fatLayout(*magic)) {
        slices.push_back(verifySlice(fd, 0, size, context));
        return slices;
    }
    // The universal header must pass the slice assessment before its entries are used.
    if (UniversalBinarySlices::assess(head, UniversalBinarySlices::Architecture::arm64(), size).isInvalid()) {
        refuseSignature("invalid universal header");
    }
    const auto entries = universalbytes::fatEntries(head, 128);
    if (!entries) refuseSignature("invalid universal header");
    for (const auto& entry : *entries) {
        Slice slice = verifySlice(fd, entry.offset, entry.size, context);
        // Each slice's own header must report the CPU type and subtype that its universal entry
        // claims.
        if (slice.cpu != entry.cpu || slice.subtype != entry.subtype) refuseSignature("invalid universal header");
        slices.push_back(std::move(slice));
    }
    return slices;
}

std::size_t UniversalCodeSignature::displaySlice(const std::vector<Slice>& slices) noexcept {
    const auto& native = UniversalBinarySlices::Architecture::arm64();
    for (std::size_t i = 0; i < slices.size(); ++i) {
        // Returns the index of the first arm64 slice whose subtype has no bits set in its low 24
        // bits. If there is none, including when `slices` is empty, it returns 0, so the caller
        // must check that the index is in range.
        if (slices[i].cpu == native.cpuType && (slices[i].subtype & 0x00FFFFFFu) == 0) return i;
    }
    return 0;
}

std::string UniversalCodeSignature::hashName(HashType type) {
    switch (type) {
        case HashType::sha1: return "sha1";
        case HashType::sha256: return "sha256";
        case HashType::sha256Truncated: return "sha256-truncated";
        case HashType::sha384: return "sha384";
    }
    return "unknown";
}

std::size_t UniversalCodeSignature::hashSize(HashType type) noexcept {
    switch (type) {
        case HashType::sha1: return 20;
        case HashType::sha256: return 32;
        case HashType::sha256Truncated: return 20;
        case HashType::sha384: return 48;
    }
    return 0;
}

std::string UniversalCodeSignature::hash(HashType type, std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, digestOf(type), nullptr) != 1) {
        refuseSignature("hash unavailable");
    }
    // The digest is cut to the type's size. This only changes sha256Truncated, which keeps the
    // first 20 of SHA-256's 32 bytes.
    return std::string(reinterpret_cast<const char*>(digest), std::min<std::size_t>(length, hashSize(type)));
}

// Two lowercase hex digits per byte, high nibble first; for example the bytes 0x0A 0xFF become
// "0aff".
std::string UniversalCodeSignature::hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        text += kDigits[(static_cast<unsigned char>(byte) >> 4) & 0xF];
        text += kDigits[static_cast<unsigned char>(byte) & 0xF];
    }
    return text;
}

std::string UniversalCodeSignature::architectureName(std::uint32_t cpu, std::uint32_t subtype) {
    // The high byte of the subtype is masked off before it is compared. A CPU type with no name
    // here is printed as its decimal number.
    const std::uint32_t plain = subtype & 0x00FFFFFFu;
    switch (cpu) {
        case 0x0100000C: return plain == 2 ? "arm64e" : "arm64";
        case 0x01000007: return plain == 8 ? "x86_64h" : "x86_64";
        case 0x00000007: return "i386";
        case 0x0000000C: return "arm";
        case 0x0200000C: return "arm64_32";
        default: return "cputype " + std::to_string(cpu);
    }
}

}  // namespace corvane
