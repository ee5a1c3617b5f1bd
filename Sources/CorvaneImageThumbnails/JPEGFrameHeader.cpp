#include "CorvaneImageThumbnails/JPEGFrameHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <unistd.h>

namespace corvane {

namespace {

// The bytes of the file in order, read a block at a time; a skip past the block drops it.
class JPEGByteStream {
public:
    explicit JPEGByteStream(const JPEGFrameHeader::Reader& read) : read_(read) {}

    std::optional<unsigned char> next() {
        if (at_ == block_.size()) {
            block_.resize(kBlock);
            const std::size_t got = read_(offset_, block_.data(), kBlock);
            block_.resize(std::min(got, kBlock));
            at_ = 0;
            if (block_.empty()) return std::nullopt;
            offset_ += block_.size();
        }
        return block_[at_++];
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
    static constexpr std::size_t kBlock = 4096;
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
        auto byte = stream.next();
        while (byte && *byte != 0xFF) byte = stream.next();
        while (byte && *byte == 0xFF) byte = stream.next();
        if (!byte) return std::nullopt;
        if (*byte != 0) return *byte;
    }
}

}  // namespace

bool JPEGFrameHeader::isMultiScan() const noexcept {
    return progressive || (firstScanComponents > 0 && firstScanComponents < componentCount);
}

std::uint64_t JPEGFrameHeader::coefficientBytes() const noexcept {
    const int count = std::min(componentCount, kMaximumComponents);
    if (!isMultiScan() || count < 1) return 0;
    int maxH = 1;
    int maxV = 1;
    for (int i = 0; i < count; ++i) {
        maxH = std::max(maxH, components[i].horizontal);
        maxV = std::max(maxV, components[i].vertical);
    }
    const auto roundedUp = [](std::uint64_t value, std::uint64_t multiple) {
        return (value + multiple - 1) / multiple * multiple;
    };
    std::uint64_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        const Component& c = components[i];
        const std::uint64_t columns = (std::uint64_t{width} * c.horizontal + 8u * maxH - 1) / (8u * maxH);
        const std::uint64_t rows = (std::uint64_t{height} * c.vertical + 8u * maxV - 1) / (8u * maxV);
        bytes += roundedUp(columns, c.horizontal) * roundedUp(rows, c.vertical) * 64 * 2;
    }
    return bytes;
}

std::optional<JPEGFrameHeader> JPEGFrameHeader::read(const Reader& read) {
    JPEGByteStream stream(read);
    if (stream.next() != 0xFF || stream.next() != 0xD8) return std::nullopt;
    std::optional<JPEGFrameHeader> frame;
    for (int segment = 0; segment < kMaximumSegments; ++segment) {
        const auto marker = nextMarker(stream);
        if (!marker || *marker == 0xD8) return std::nullopt;
        if (*marker == 0xD9) return frame;                            // the end, before any scan
        if ((*marker >= 0xD0 && *marker <= 0xD7) || *marker == 0x01) continue;  // no length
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
                header.components[i] = {horizontal, vertical};
            }
            frame = header;
            continue;
        }
        if (*marker == 0xDA) {
            const auto count = stream.next();
            if (!frame || !count) return std::nullopt;
            frame->firstScanComponents = *count;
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
