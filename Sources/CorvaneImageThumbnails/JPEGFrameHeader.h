#pragma once
// The frame of a JPEG as its markers declare it: size, components and their sampling, whether
// its scans are progressive, whether its first scan holds every component, and for a frame in
// several scans how many scans follow and how many blocks they cover. A decoder keeps the whole
// image's DCT coefficients in memory when the frame comes in several scans (progressive, or
// components spread over scans), whatever size it is asked to output: 64 two-byte coefficients
// for each 8 x 8 block of each component. It then reads every scan before it outputs anything,
// and goes over each block of a scan's components once per scan, even for a scan with no data:
// its time grows with the scans times their blocks. The thumbnail reader refuses a file beyond
// its limits on either, from these markers, before decoding it.
//
// Pure; any thread. Reading is bounded: at most kMaximumSegments markers are walked before the
// first scan, each skipped by its length, so padding of any size costs one read per segment;
// after it, a multi-scan frame's markers are walked to the end in one pass over the bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace corvane {

struct JPEGFrameHeader {
    static constexpr int kMaximumSegments = 4096;
    static constexpr int kMaximumComponents = 10;  // as decoders allow

    struct Component {
        int identifier = 0;  // as scans select it
        int horizontal = 1;  // sampling factors, 1 to 4
        int vertical = 1;
    };

    std::uint32_t width = 0;
    std::uint32_t height = 0;  // 0: declared later by a DNL marker, which decoders refuse
    int componentCount = 0;
    Component components[kMaximumComponents];  // the first componentCount
    bool progressive = false;           // SOF2, SOF6, SOF10 or SOF14
    int firstScanComponents = 0;        // 0 when no scan header was reached
    // The scans read (for a single-scan frame only the first, which is all a decoder reads
    // before output) and the blocks of their components summed over them, as a decoder visits
    // them: a scan of one component covers its blocks, an interleaved scan whole MCUs.
    int scanCount = 0;
    std::uint64_t scanBlocks = 0;

    // Whether a decoder buffers the whole image's coefficients: progressive, or a first scan
    // that leaves out some of the frame's components.
    bool isMultiScan() const noexcept;
    // The bytes of that whole-image buffer (each component's blocks, rounded up to whole
    // MCUs as decoders allocate them, 128 bytes a block); 0 for a frame decoded row by row.
    std::uint64_t coefficientBytes() const noexcept;
    // The 8 x 8 blocks of component `index`, rounded up to whole MCUs when `wholeMCUs`.
    std::uint64_t componentBlocks(int index, bool wholeMCUs) const noexcept;

    // Reads `size` bytes at `offset` into `buffer`, returning how many it read (fewer at the end).
    using Reader = std::function<std::size_t(std::uint64_t offset, unsigned char* buffer, std::size_t size)>;
    // The frame of the JPEG that `read` gives from offset 0; nullopt when it starts with no JPEG
    // mark, its markers are malformed or end before a frame header, or a frame header is
    // malformed (then the decoder refuses the file too). What is malformed after the first scan
    // ends the walk there, with the scans read so far: a decoder stops at the same place.
    static std::optional<JPEGFrameHeader> read(const Reader& read);
    static std::optional<JPEGFrameHeader> parse(std::string_view bytes);
    // From an open file, read with pread from its start (its offset is left as it was).
    static std::optional<JPEGFrameHeader> readFile(int descriptor);
};

}  // namespace corvane
