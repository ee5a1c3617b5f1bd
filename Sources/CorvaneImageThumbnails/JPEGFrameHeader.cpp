#include "CorvaneImageThumbnails/JPEGFrameHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>
#include <unistd.h>

namespace corvane {

namespace {

// The bytes of the file in order, read a block at a time; a skip past the block drops it.
class JPEGByteStream {
public:
    explicit JPEGByteStream(const JPEGFrameHeader::Reader& read) : read_(read) {}

    std::optional<unsigned char> next() {
        if (at_ == block_.size() && !refill()) return std::nullopt;
        return block_[at_++];
    }
    // Consumes bytes up to and including the next FF; false at the end. Entropy-coded data is
    // passed over a block at a time.
    bool skipPastFF() {
        for (;;) {
            if (at_ < block_.size()) {
                const void* found = std::memchr(block_.data() + at_, 0xFF, block_.size() - at_);
                if (found != nullptr) {
                    at_ = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - block_.data()) + 1;
                    return true;
                }
                at_ = block_.size();
            }
            if (!refill()) return false;
        }
    }
    std::optional<unsigned> nextWord() {
        const auto high = next();
        const auto low = next();
        if (!high || !low) return std::nullopt;
        return (unsigned{*high} << 8) | *low;
    }
    void skip(std::uint64_t count) {
        const std::uint64_t left = block_.size() - at_;
        if (count <= left) {
            at_ += static_cast<std::size_t>(count);
            return;
        }
        offset_ += count - left;
        block_.clear();
        at_ = 0;
    }

private:
    bool refill() {
        block_.resize(kBlock);
        const std::size_t got = read_(offset_, block_.data(), kBlock);
        block_.resize(std::min(got, kBlock));
        at_ = 0;
        offset_ += block_.size();
        return !block_.empty();
    }

    static constexpr std::size_t kBlock = 16384;
    const JPEGFrameHeader::Reader& read_;
    std::vector<unsigned char> block_;
    std::size_t at_ = 0;
    std::uint64_t offset_ = 0;  // of the byte after the block
};

bool isFrameMarker(unsigned marker) {
    // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// As decoders find the next marker: bytes before an FF are skipped, fill FFs too, and FF 00 is
// no marker.
std::optional<unsigned> nextMarker(JPEGByteStream& stream) {
    for (;;) {
        if (!stream.skipPastFF()) return std::nullopt;
        auto byte = stream.next();
        while (byte && *byte == 0xFF) byte = stream.next();
        if (!byte) return std::nullopt;
        if (*byte != 0) return *byte;
    }
}

bool hasNoLength(unsigned marker) { return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01; }  // RSTn, TEM

// The blocks a decoder visits for the scan whose header of `length` bytes follows in `stream`
// (the header is consumed); nullopt when the header is cut short or shorter than its selectors.
std::optional<std::uint64_t> blocksOfScan(JPEGByteStream& stream, unsigned length, const JPEGFrameHeader& frame,
                                        int& components) {
    const auto count = stream.next();
    if (!count) return std::nullopt;
    components = *count;
    if (length < 3u + 2u * *count) return std::nullopt;
    std::uint64_t blocks = 0;
    for (int i = 0; i < *count; ++i) {
        const auto selector = stream.next();
        const auto tables = stream.next();
        if (!selector || !tables) return std::nullopt;
        for (int c = 0; c < std::min(frame.componentCount, JPEGFrameHeader::kMaximumComponents); ++c) {
            if (frame.components[c].identifier == *selector) {
                blocks += frame.componentBlocks(c, *count > 1);
                break;
            }
        }
    }
    stream.skip(length - 3u - 2u * *count);  // spectral selection and approximation
    return blocks;
}

// The scans after the first, each header read and its entropy-coded data passed over to the
// next marker, up to the end mark or the end of the bytes; what a decoder would stop at ends
// the walk too.
void readLaterScans(JPEGByteStream& stream, JPEGFrameHeader& frame) {
    constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
    for (;;) {
        const auto marker = nextMarker(stream);
        if (!marker || *marker == 0xD9 || *marker == 0xD8 || isFrameMarker(*marker)) return;
        if (hasNoLength(*marker)) continue;
        const auto length = stream.nextWord();
        if (!length || *length < 2) return;
        if (*marker != 0xDA) {
            stream.skip(*length - 2);
            continue;
        }
        int components = 0;
        const auto blocks = blocksOfScan(stream, *length, frame, components);
        if (!blocks) return;
        ++frame.scanCount;
        frame.scanBlocks = *blocks > kAll - frame.scanBlocks ? kAll : frame.scanBlocks + *blocks;
    }
}

}  // namespace

bool JPEGFrameHeader::isMultiScan() const noexcept {
    return progressive || (firstScanComponents > 0 && firstScanComponents < componentCount);
}

std::uint64_t JPEGFrameHeader::componentBlocks(int index, bool wholeMCUs) const noexcept {
    const int count = std::min(componentCount, kMaximumComponents);
    if (index < 0 || index >= count) return 0;
    int maxH = 1;
    int maxV = 1;
    for (int i = 0; i < count; ++i) {
        maxH = std::max(maxH, components[i].horizontal);
        maxV = std::max(maxV, components[i].vertical);
    }
    const auto roundedUp = [](std::uint64_t value, std::uint64_t multiple) {
        return (value + multiple - 1) / multiple * multiple;
    };
    const Component& c = components[index];
    const std::uint64_t columns = (std::uint64_t{width} * c.horizontal + 8u * maxH - 1) / (8u * maxH);
    const std::uint64_t rows = (std::uint64_t{height} * c.vertical + 8u * maxV - 1) / (8u * maxV);
    if (!wholeMCUs) return columns * rows;
    return roundedUp(columns, c.horizontal) * roundedUp(rows, c.vertical);
}

std::uint64_t JPEGFrameHeader::coefficientBytes() const noexcept {
    const int count = std::min(componentCount, kMaximumComponents);
    if (!isMultiScan() || count < 1) return 0;
    std::uint64_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += componentBlocks(i, true) * 64 * 2;
    return bytes;
}

std::optional<JPEGFrameHeader> JPEGFrameHeader::read(const Reader& read) {
    JPEGByteStream stream(read);
    if (stream.next() != 0xFF || stream.next() != 0xD8) return std::nullopt;
    std::optional<JPEGFrameHeader> frame;
    for (int segment = 0; segment < kMaximumSegments; ++segment) {
        const auto marker = nextMarker(stream);
        if (!marker || *marker == 0xD8) return std::nullopt;
        if (*marker == 0xD9) return frame;  // the end, before any scan
        if (hasNoLength(*marker)) continue;
        const auto length = stream.nextWord();
        if (!length || *length < 2) return std::nullopt;
        if (isFrameMarker(*marker)) {
            if (frame) return std::nullopt;  // a second frame: decoders refuse the file
            JPEGFrameHeader header;
            const auto precision = stream.next();
            const auto height = stream.nextWord();
            const auto width = stream.nextWord();
            const auto count = stream.next();
            if (!precision || !height || !width || !count || *count < 1 || *count > JPEGFrameHeader::kMaximumComponents ||
                *length != 8u + 3u * *count) {
                return std::nullopt;
            }
            header.height = *height;
            header.width = *width;
            header.componentCount = *count;
            header.progressive = *marker == 0xC2 || *marker == 0xC6 || *marker == 0xCA || *marker == 0xCE;
            for (int i = 0; i < header.componentCount; ++i) {
                const auto identifier = stream.next();
                const auto sampling = stream.next();
                const auto table = stream.next();
                if (!identifier || !sampling || !table) return std::nullopt;
                const int horizontal = *sampling >> 4;
                const int vertical = *sampling & 0x0F;
                if (horizontal < 1 || horizontal > 4 || vertical < 1 || vertical > 4) return std::nullopt;
                header.components[i] = {*identifier, horizontal, vertical};
            }
            frame = header;
            continue;
        }
        if (*marker == 0xDA) {
            if (!frame) return std::nullopt;
            int components = -1;
            const auto blocks = blocksOfScan(stream, *length, *frame, components);
            if (components < 0) return std::nullopt;
            frame->firstScanComponents = components;
            frame->scanCount = 1;
            frame->scanBlocks = blocks.value_or(0);
            // A header cut short ends the file for the decoder too.
            if (blocks && frame->isMultiScan()) readLaterScans(stream, *frame);
            return frame;
        }
        stream.skip(*length - 2);
    }
    return std::nullopt;  // more segments before a scan than any picture has
}

std::optional<JPEGFrameHeader> JPEGFrameHeader::parse(std::string_view bytes) {
    return read([bytes](std::uint64_t offset, unsigned char* buffer, std::size_t size) -> std::size_t {
        if (offset >= bytes.size()) return 0;
        const std::size_t count = std::min<std::uint64_t>(size, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, count);
        return count;
    });
}

std::optional<JPEGFrameHeader> JPEGFrameHeader::readFile(int descriptor) {
    return read([descriptor](std::uint64_t offset, unsigned char* buffer, std::size_t size) -> std::size_t {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(descriptor, buffer + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    });
}

}  // namespace corvane
