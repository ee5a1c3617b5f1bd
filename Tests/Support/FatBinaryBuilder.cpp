/*
 * Builds Mach-O byte images as strings. fatHeader writes the magic, the count and the entry table.
 * thinMachO makes one slice. fatFile places a slice at each entry's offset behind the header.
 * universalBinary derives aligned offsets for fatFile. writeBinaryFile puts any of these on disk.
 */
#include "Support/FatBinaryBuilder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace corvane::testing {

namespace {

// Writes the low `width` bytes of value, most significant first unless littleEndian. For
// 0x01020304 at width 4: 01 02 03 04 big-endian, 04 03 02 01 little-endian. Any bits above `width`
// bytes are dropped.
void appendField(std::string& out, std::uint64_t value, std::size_t width, bool littleEndian) {
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t shift = 8 * (littleEndian ? i : width - 1 - i);
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

}  // namespace

std::string fatHeader(const std::vector<FatEntry>& entries, const FatLayoutOptions& options) {
    std::string out;
    const bool little = options.swapped;
    appendField(out, options.wide ? 0xCAFEBABFu : 0xCAFEBABEu, 4, little);
    // An explicit count lets the header claim more or fewer architectures than the entries
    // written.
    appendField(out, options.count.value_or(static_cast<std::uint32_t>(entries.size())), 4, little);
    for (const auto& entry : entries) {
        appendField(out, entry.cpu, 4, little);
        appendField(out, entry.subtype, 4, little);
        // Wide entries take 32 bytes (4+4+8+8+4+4); narrow ones take 20 (five 4-byte fields).
        if (options.wide) {
            appendField(out, entry.offset, 8, little);
            appendField(out, entry.size, 8, little);
            appendField(out, entry.align, 4, little);
            appendField(out, entry.reserved, 4, little);
        } else {
            appendField(out, entry.offset, 4, little);
            appendField(out, entry.size, 4, little);
            appendField(out, entry.align, 4, little);
        }
    }
    return out;
}

std::string thinMachO(std::uint32_t cpu, std::uint32_t subtype, std::size_t size) {
    std::string out;
    appendField(out, 0xFEEDFACFu, 4, true);  // MH_MAGIC_64 stored little-endian: CF FA ED FE
    appendField(out, cpu, 4, true);
    appendField(out, subtype, 4, true);
    appendField(out, 2, 4, true);  // MH_EXECUTE
    // The 16 bytes written so far are zero-padded to a 32-byte header, so a size below 32 still
    // yields 32 bytes.
    out.resize(32, '\0');
    // The filler depends on the absolute byte index, cycling through 23 letters starting at 'A'.
    for (std::size_t i = out.size(); i < size; ++i) out.push_back(static_cast<char>('A' + i % 23));
    return out;
}

std::string fatFile(const std::vector<FatEntry>& entries, const FatLayoutOptions& options) {
    std::string out = fatHeader(entries, options);
    for (const auto& entry : entries) {
        // Zeros cover any gap up to the slice's end. An entry whose offset falls inside the header
        // or an earlier slice overwrites those bytes, so later entries win.
        const auto end = static_cast<std::size_t>(entry.offset + entry.size);
        if (out.size() < end) out.resize(end, '\0');
        const std::string slice = thinMachO(entry.cpu, entry.subtype, static_cast<std::size_t>(entry.size));
        out.replace(static_cast<std::size_t>(entry.offset), slice.size(), slice);
    }
    return out;
}

std::string universalBinary(const std::vector<SliceShape>& slices) {
    std::vector<FatEntry> entries;
    // The first slice starts at 16384 (2^14, matching align 14). Each slice advances the offset by
    // its size rounded up to 16384: sizes 4096 and 20000 give offsets 16384 and 32768.
    std::uint64_t offset = 16384;
    for (const auto& slice : slices) {
        entries.push_back({slice.cpu, slice.subtype, offset, slice.size, 14, 0});
        offset += (slice.size + 16383) / 16384 * 16384;
    }
    return fatFile(entries);
}

std::string writeBinaryFile(const std::string& path, const std::string& bytes, int mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << bytes;
    out.close();
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
    return path;
}

}  // namespace corvane::testing
