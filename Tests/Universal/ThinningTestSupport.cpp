/*
 * Builds fixtures for the thinning engine tests: a rig that lays out a Mac root in a temporary
 * folder, and free helpers that build and read universal files. The rig's constructor creates the
 * folders and holds a ScopedMacRoot before engine() reads MacRoot::current(), so an engine should
 * be made while its rig lives. engine() passes operations as they stand at that call, so hooks
 * must be set before it. expectedThin parses the fat header by hand to give the bytes that a
 * thinned file should hold.
 */
#include "Universal/ThinningTestSupport.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Universal/UniversalTestSupport.h"

namespace corvane::testing {

namespace {

// Reads four bytes as a big-endian word, the byte order of fat headers; each byte passes through
// uint8_t, so a byte above 0x7F does not sign-extend into the high bits.
std::uint32_t bigWord(const std::string& bytes, std::size_t at) {
    return (std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8) | static_cast<std::uint8_t>(bytes[at + 3]);
}

// Appends the low `bytes` bytes of value, most significant first; for example, 0x0102 with bytes 4
// appends 00 00 01 02.
void appendBig(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

ThinningRig::ThinningRig(bool realSignatures) : uid_(static_cast<std::uint32_t>(::geteuid())) {
    // The real path is taken so that root_ holds no symbolic links.
    root_ = *PathUtilities::realPath(folder_.path()) + "/mac";
    std::filesystem::create_directories(applications());
    std::filesystem::create_directories(home() + "/Applications");
    std::filesystem::create_directories(root_ + "/private/var/db");
    macRoot_ = std::make_unique<ScopedMacRoot>(root_);
    // The fake services report no app as running, and they give this rig's home for every uid.
    operations.isRunning = [](const std::string&) { return false; };
    operations.homeDirectory = [this](std::uint32_t) { return std::optional<std::string>(home()); };
    if (!realSignatures) {
        // The lambda captures the shared_ptr, so a test that changes *identity later changes what
        // the signature check returns.
        operations.verifySignature = [identity = identity](const std::string&) { return *identity; };
    }
}

UniversalThinningEngine ThinningRig::engine() const {
    return UniversalThinningEngine({applications()}, uid_, stateDirectory(), operations, MacRoot::current());
}

std::string ThinningRig::makeApp(const std::string& name, const std::string& main,
                                 const std::map<std::string, std::string>& extras) const {
    const std::string app = makeUniversalApp(applications() + "/" + name, main);
    // Extras are written with mode 0755, so each one is an executable beside the main one.
    for (const auto& [relative, bytes] : extras) writeBinaryFile(app + "/Contents/" + relative, bytes, 0755);
    return app;
}

std::vector<std::string> ThinningRig::stages() const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload, a state directory that does not exist yet gives an empty list
    // instead of throwing; the names come in directory order, which is unsorted.
    for (const auto& entry : std::filesystem::directory_iterator(stateDirectory(), error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::string smallFat(const std::vector<SliceShape>& slices) {
    std::vector<FatEntry> entries;
    // The header is 8 bytes plus a 20-byte entry for each slice, and each slice starts at the next
    // multiple of 16 (align 4 means 2^4). For example, two 100-byte slices give a 48-byte header,
    // then offsets 48 and 160.
    std::uint64_t next = 8 + 20 * slices.size();
    for (const auto& slice : slices) {
        next = (next + 15) / 16 * 16;
        entries.push_back({slice.cpu, slice.subtype, next, slice.size, 4});
        next += slice.size;
    }
    return fatFile(entries);
}

std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Strips the folder and the slash after it, so the folder must be given without a trailing
        // slash.
        const std::string relative = entry.path().string().substr(folder.size() + 1);
        // The link check comes first because is_regular_file follows links, so a link is recorded
        // by its target and not by its contents.
        if (entry.is_symlink()) {
            files[relative] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            files[relative] = readFile(entry.path().string());
        }
    }
    return files;
}

std::string expectedThin(const std::string& fat, std::uint32_t keptCpu) {
    // The 64-bit form has 32-byte entries with an 8-byte offset and size; the 32-bit form has
    // 20-byte entries with 4-byte ones, and field reads whichever applies.
    const bool wide = bigWord(fat, 0) == 0xCAFEBABF;
    const std::uint32_t count = bigWord(fat, 4);
    struct Kept {
        std::uint32_t cpu, subtype, align;
        std::uint64_t offset, size;
    };
    std::vector<Kept> kept;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 8 + (wide ? 32 : 20) * i;
        const auto field = [&](std::size_t offset, bool eight) {
            return eight ? (std::uint64_t{bigWord(fat, at + offset)} << 32) | bigWord(fat, at + offset + 4)
                         : std::uint64_t{bigWord(fat, at + offset)};
        };
        Kept slice{bigWord(fat, at), bigWord(fat, at + 4), bigWord(fat, at + (wide ? 24 : 16)), field(8, wide),
                   field(wide ? 16 : 12, wide)};
        if (slice.cpu == keptCpu) kept.push_back(slice);
    }
    // A single kept slice is returned as raw bytes with no fat header; with none kept, only an
    // 8-byte header with a count of zero comes back.
    if (kept.size() == 1) return fat.substr(kept[0].offset, kept[0].size);
    std::string header;
    appendBig(header, 0xCAFEBABF, 4);
    appendBig(header, kept.size(), 4);
    std::string body;
    // Slices go after a header of 8 bytes plus 32 bytes per slice, each rounded up to 2^align; two
    // 100-byte slices with align 4 start at 80 and 192.
    std::uint64_t next = 8 + 32 * kept.size();
    std::vector<std::uint64_t> offsets;
    for (const auto& slice : kept) {
        const std::uint64_t alignment = std::uint64_t{1} << slice.align;
        next = (next + alignment - 1) / alignment * alignment;
        offsets.push_back(next);
        next += slice.size;
    }
    // Zero-filled, so the alignment gaps between slices hold zero bytes.
    std::string out(next, '\0');
    for (std::size_t i = 0; i < kept.size(); ++i) {
        appendBig(header, kept[i].cpu, 4);
        appendBig(header, kept[i].subtype, 4);
        appendBig(header, offsets[i], 8);
        appendBig(header, kept[i].size, 8);
        appendBig(header, kept[i].align, 4);
        // Four zero bytes pad each 64-bit entry to its 32 bytes.
        appendBig(header, 0, 4);
        out.replace(offsets[i], kept[i].size, fat.substr(kept[i].offset, kept[i].size));
    }
    // The header goes over the start of the buffer, which the first offset always leaves free.
    out.replace(0, header.size(), header);
    return out;
}

}  // namespace corvane::testing
