#include "CorvaneImageThumbnails/ProgressiveDCDecoder.h"

// What libjpeg would refuse (a malformed table, scan or frame, a marker it does not know) is
// refused here as unreadable; what it reads past with a warning (data that breaks off, a bad
// code, bytes before a marker, a restart out of turn) is read past here too, the way it reads
// past it, and counted. Damaged files must give libjpeg's picture, not merely a picture:
// - a Huffman code found at no length takes 17 bits, as libjpeg's search stops at its sentinel;
// - a restart marker out of turn is resolved as jpeg_resync_to_restart resolves it: one of the
//   next two stays unread and the MCUs up to it are left as they are (a chunk lost with its
//   marker leaves a blank, later chunks keep their place), an earlier one is passed over to the
//   next marker, any other is taken as the one expected;
// - past the end of the file libjpeg's source gives it FF D9 over and over: a table cut short is
//   read on through those bytes, accepted or refused as libjpeg does.

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <vector>

#include <unistd.h>

namespace corvane {

std::chrono::nanoseconds jpegThreadProcessorTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

namespace dconly {
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr int kMaximumComponentsInScan = 4;
constexpr int kMaximumBlocksInMCU = 10;
// As the libjpeg path counts them: a restart costs a marker read and a reset.
constexpr std::uint64_t kRestartBlocks = 4;

enum Marker : int {
    SOF0 = 0xC0, SOF2 = 0xC2, DHT = 0xC4, JPG = 0xC8, DAC = 0xCC, SOF15 = 0xCF,
    RST0 = 0xD0, RST7 = 0xD7, SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, DQT = 0xDB, DNL = 0xDC, DRI = 0xDD,
    APP0 = 0xE0, APP15 = 0xEF, COM = 0xFE, TEM = 0x01,
};

// Why a decode ends early; carried out of the nested loops as a value.
struct Ended {
    JPEGDecodeEnd end;
};

class Decoder {
public:
    Decoder(int descriptor, std::uint64_t fileSize, const ProgressiveDCDecoder::Frame& frame,
            const ProgressiveDCDecoder::Bounds& bounds, JPEGDecodeWork& work)
        : descriptor_(descriptor), fileSize_(fileSize), frame_(frame), bounds_(bounds), work_(work) {}

    JPEGDecodeEnd run(JPEGDecoded& out);

private:
    struct Component {
        int id = 0;
        int h = 1;
        int v = 1;
        int table = 0;                  // quantisation table number
        std::optional<int> quantiser;   // its DC entry, fixed at the component's first DC scan
        int widthInBlocks = 0;          // as a scan of it alone covers it
        int heightInBlocks = 0;
        int stride = 0;                 // the plane covers whole MCUs
        std::vector<std::int16_t> plane;
        int predictor = 0;
    };
    struct Huffman {
        bool defined = false;
        std::array<std::uint8_t, 17> counts{};
        std::array<std::uint8_t, 256> symbols{};
        // Derived when a scan uses it.
        std::array<int, 18> maxCode{};
        std::array<int, 17> offset{};
        std::array<std::uint16_t, 1 << 9> fast{};  // length << 8 | symbol; 0 for a longer code
    };

    // ---- Bytes ----
    std::optional<Ended> refill();
    // The next byte, or -1 at the end of the file (or an Ended the budget gave).
    int byte() {
        if (at_ == end_) {
            if (auto ended = refill()) {
                ended_ = ended;
                return -1;
            }
            if (at_ == end_) return -1;
        }
        return buffer_[at_++];
    }
    int word() {
        const int high = byte();
        const int low = byte();
        return high < 0 || low < 0 ? -1 : high << 8 | low;
    }
    // Inside a table: past the end of the file, the FF D9 that libjpeg's source repeats there.
    int segmentByte() {
        const int c = byte();
        if (c >= 0 || ended_) return c;
        return (pastEnd_++ & 1) == 0 ? 0xFF : EOI;
    }
    int segmentWord() {
        const int high = segmentByte();
        const int low = segmentByte();
        return high < 0 || low < 0 ? -1 : high << 8 | low;
    }
    bool skip(std::uint64_t count);
    // The marker code after entropy-coded data (from C0, not a restart), -1 at the end.
    int markerAfterData();
    // The next marker as libjpeg looks for it (counting what comes before it), -1 at the end.
    int nextMarker();

    // ---- Segments ----
    std::optional<JPEGDecodeEnd> readFrame();
    std::optional<JPEGDecodeEnd> readHuffmanTables();
    std::optional<JPEGDecodeEnd> readQuantisationTables();
    std::optional<JPEGDecodeEnd> readRestartInterval();
    std::optional<JPEGDecodeEnd> readArithmeticConditioning();
    std::optional<JPEGDecodeEnd> readScan();
    bool derive(Huffman& table);

    // ---- Entropy-coded data ----
    void fillBits();
    // Takes `count` bits out of the buffer; past where the data broke off they are zeros, and
    // the first time one is used it is counted as libjpeg warns of it.
    void consume(int count) {
        bitBuffer_ <<= count;
        bitCount_ -= count;
        if (dataBrokeOff_ && !zerosUsed_ && (realBits_ -= count) < 0) {
            zerosUsed_ = true;
            ++work_.warnings;
        }
    }
    unsigned bits(int count) {
        if (count == 0) return 0;
        if (bitCount_ < count) fillBits();
        const auto value = static_cast<unsigned>(bitBuffer_ >> (64 - count));
        consume(count);
        return value;
    }
    int decodeSymbol(const Huffman& table);
    void restart();
    std::optional<JPEGDecodeEnd> checkBudget();

    JPEGDecodeEnd output(JPEGDecoded& out);

    int descriptor_;
    std::uint64_t fileSize_;
    ProgressiveDCDecoder::Frame frame_;
    const ProgressiveDCDecoder::Bounds& bounds_;
    JPEGDecodeWork& work_;
    std::optional<Ended> ended_;

    std::vector<unsigned char> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t pastEnd_ = 0;  // bytes given past the end of the file

    bool frameRead_ = false;
    int maxH_ = 1;
    int maxV_ = 1;
    int mcusPerRow_ = 0;
    int mcuRows_ = 0;
    std::vector<Component> components_;
    std::array<Huffman, 4> dcTables_{};
    std::array<std::optional<int>, 4> quantisers_{};  // each table's DC entry
    unsigned restartInterval_ = 0;

    std::uint64_t bitBuffer_ = 0;  // left-aligned
    int bitCount_ = 0;
    int pendingMarker_ = -1;       // met inside entropy-coded data
    bool dataBrokeOff_ = false;    // zeros are read from there on
    int realBits_ = 0;             // bits of data still in the buffer when it broke off
    bool zerosUsed_ = false;
    int nextRestart_ = 0;
};

std::optional<Ended> Decoder::refill() {
    if (auto end = checkBudget()) return Ended{*end};
    at_ = end_ = 0;
    if (offset_ >= fileSize_) return std::nullopt;
    ssize_t got = -1;
    do {
        got = ::pread(descriptor_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    offset_ += static_cast<std::uint64_t>(got);
    work_.bytesRead += static_cast<std::uint64_t>(got);
    end_ = static_cast<std::size_t>(got);
    return std::nullopt;
}

std::optional<JPEGDecodeEnd> Decoder::checkBudget() {
    if (bounds_.stop.stop_requested()) return JPEGDecodeEnd::stopped;
    work_.processorTime = jpegThreadProcessorTime() - bounds_.startedAt;
    if (work_.processorTime > bounds_.budget.processorTime) return JPEGDecodeEnd::tooCostly;
    if (work_.blockVisits > bounds_.budget.blockVisits) return JPEGDecodeEnd::tooCostly;
    return std::nullopt;
}

bool Decoder::skip(std::uint64_t count) {
    while (count > 0) {
        if (at_ == end_ && byte() >= 0) --at_;  // refilled
        if (at_ == end_) return false;
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - at_));
        at_ += step;
        count -= step;
    }
    return true;
}

int Decoder::markerAfterData() {
    for (;;) {
        if (at_ == end_ && byte() >= 0) --at_;
        if (at_ == end_) return -1;
        const void* found = std::memchr(buffer_.data() + at_, 0xFF, end_ - at_);
        if (found == nullptr) {
            at_ = end_;
            continue;
        }
        at_ = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - buffer_.data()) + 1;
        int code = byte();
        while (code == 0xFF) code = byte();
        if (code < 0) return -1;
        // As the libjpeg road's filter ends the data it leaves out: at a marker from C0 other
        // than a restart.
        if (code < SOF0 || (code >= RST0 && code <= RST7)) continue;
        return code;
    }
}

int Decoder::nextMarker() {
    std::uint64_t discarded = 0;
    for (;;) {
        int c = byte();
        while (c >= 0 && c != 0xFF) {
            ++discarded;
            c = byte();
        }
        if (c < 0) return -1;
        do {
            c = byte();
        } while (c == 0xFF);
        if (c < 0) return -1;
        if (c != 0x00) {
            if (discarded > 0) ++work_.warnings;
            return c;
        }
        discarded += 2;  // a stuffed FF 00 outside data
    }
}

std::optional<JPEGDecodeEnd> Decoder::readFrame() {
    if (frameRead_) return JPEGDecodeEnd::unreadable;  // a second frame
    const int length = word();
    const int precision = byte();
    const int height = word();
    const int width = word();
    const int count = byte();
    if (count < 0 || length != count * 3 + 8 || precision != 8 || height != frame_.height || width != frame_.width ||
        count != frame_.components) {
        return JPEGDecodeEnd::unreadable;
    }
    components_.resize(static_cast<std::size_t>(count));
    for (Component& c : components_) {
        c.id = byte();
        const int factors = byte();
        c.table = byte();
        c.h = factors >> 4;
        c.v = factors & 15;
        // The table number is checked when a scan first needs it, as libjpeg checks it.
        if (c.table < 0 || factors < 0 || c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return JPEGDecodeEnd::unreadable;
        maxH_ = std::max(maxH_, c.h);
        maxV_ = std::max(maxV_, c.v);
    }
    // Each component's samples repeat over whole output pixels (libjpeg refuses other ratios).
    for (const Component& c : components_) {
        if (maxH_ % c.h != 0 || maxV_ % c.v != 0) return JPEGDecodeEnd::unreadable;
    }
    const auto up = [](std::int64_t value, std::int64_t by) { return (value + by - 1) / by; };
    mcusPerRow_ = static_cast<int>(up(width, 8 * maxH_));
    mcuRows_ = static_cast<int>(up(height, 8 * maxV_));
    try {
        for (Component& c : components_) {
            c.widthInBlocks = static_cast<int>(up(up(std::int64_t{width} * c.h, maxH_), 8));
            c.heightInBlocks = static_cast<int>(up(up(std::int64_t{height} * c.v, maxV_), 8));
            c.stride = mcusPerRow_ * c.h;
            c.plane.assign(static_cast<std::size_t>(c.stride) * static_cast<std::size_t>(mcuRows_ * c.v), 0);
        }
    } catch (const std::bad_alloc&) {
        return JPEGDecodeEnd::tooLarge;
    }
    frameRead_ = true;
    return std::nullopt;
}

std::optional<JPEGDecodeEnd> Decoder::readHuffmanTables() {
    int length = segmentWord() - 2;
    while (length > 16) {
        int index = segmentByte();
        if (index < 0) return JPEGDecodeEnd::unreadable;
        Huffman table;
        int count = 0;
        for (int l = 1; l <= 16; ++l) {
            const int n = segmentByte();
            if (n < 0) return JPEGDecodeEnd::unreadable;
            table.counts[static_cast<std::size_t>(l)] = static_cast<std::uint8_t>(n);
            count += n;
        }
        length -= 17;
        if (count > 256 || count > length) return JPEGDecodeEnd::unreadable;
        for (int i = 0; i < count; ++i) {
            const int symbol = segmentByte();
            if (symbol < 0) return JPEGDecodeEnd::unreadable;
            table.symbols[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(symbol);
        }
        length -= count;
        const bool ac = (index & 0x10) != 0;
        index &= ~0x10;
        if (index > 3) return JPEGDecodeEnd::unreadable;
        table.defined = true;
        if (!ac) dcTables_[static_cast<std::size_t>(index)] = table;
    }
    if (length != 0) return JPEGDecodeEnd::unreadable;
    return std::nullopt;
}

std::optional<JPEGDecodeEnd> Decoder::readQuantisationTables() {
    int length = segmentWord() - 2;
    while (length > 0) {
        const int n = segmentByte();
        if (n < 0) return JPEGDecodeEnd::unreadable;
        --length;
        const bool wide = (n >> 4) != 0;
        const int index = n & 15;
        if (index > 3) return JPEGDecodeEnd::unreadable;
        // libjpeg reads a table's 64 entries whatever the length says, and refuses a length
        // that does not end with a table.
        int first = 0;
        for (int i = 0; i < 64; ++i) {
            const int value = wide ? segmentWord() : segmentByte();
            if (value < 0) return JPEGDecodeEnd::unreadable;
            if (i == 0) first = value;
        }
        length -= wide ? 128 : 64;
        quantisers_[static_cast<std::size_t>(index)] = first;
    }
    if (length != 0) return JPEGDecodeEnd::unreadable;
    return std::nullopt;
}

std::optional<JPEGDecodeEnd> Decoder::readRestartInterval() {
    if (segmentWord() != 4) return JPEGDecodeEnd::unreadable;
    const int interval = segmentWord();
    if (interval < 0) return JPEGDecodeEnd::unreadable;
    restartInterval_ = static_cast<unsigned>(interval);
    return std::nullopt;
}

// Arithmetic coding conditions: of no use to a Huffman-coded frame, but a malformed segment
// ends libjpeg's decode.
std::optional<JPEGDecodeEnd> Decoder::readArithmeticConditioning() {
    int length = segmentWord() - 2;
    while (length > 0) {
        const int index = segmentByte();
        const int value = segmentByte();
        if (value < 0) return JPEGDecodeEnd::unreadable;
        length -= 2;
        // Sixteen tables of each kind, DC ones first; a DC table's lower bound above its upper.
        if (index >= 32 || (index < 16 && (value & 15) > value >> 4)) return JPEGDecodeEnd::unreadable;
    }
    if (length != 0) return JPEGDecodeEnd::unreadable;
    return std::nullopt;
}

bool Decoder::derive(Huffman& table) {
    if (!table.defined) return false;
    int symbolCount = 0;
    for (int l = 1; l <= 16; ++l) symbolCount += table.counts[static_cast<std::size_t>(l)];
    for (int i = 0; i < symbolCount; ++i) {
        if (table.symbols[static_cast<std::size_t>(i)] > 15) return false;  // a DC difference has at most 15 bits
    }
    table.fast.fill(0);
    int code = 0;
    int index = 0;
    for (int l = 1; l <= 16; ++l) {
        const int n = table.counts[static_cast<std::size_t>(l)];
        table.offset[static_cast<std::size_t>(l)] = index - code;
        for (int i = 0; i < n; ++i, ++code, ++index) {
            if (l <= 9) {
                const int shift = 9 - l;
                for (int fill = 0; fill < 1 << shift; ++fill) {
                    table.fast[static_cast<std::size_t>(code << shift | fill)] =
                        static_cast<std::uint16_t>(l << 8 | table.symbols[static_cast<std::size_t>(index)]);
                }
            }
        }
        table.maxCode[static_cast<std::size_t>(l)] = n > 0 ? code - 1 : -1;
        // No code of all ones, and no more codes than the length holds.
        if (code >= 1 << l) return false;
        code <<= 1;
    }
    table.maxCode[17] = INT_MAX;
    return true;
}

void Decoder::fillBits() {
    while (bitCount_ <= 56) {
        int value = 0;
        if (!dataBrokeOff_) {
            int c = byte();
            if (c == 0xFF) {
                do {
                    c = byte();
                } while (c == 0xFF);
                if (c == 0x00) {
                    c = 0xFF;
                } else {
                    pendingMarker_ = c;  // -1 at the end of the file
                    c = -1;
                }
            }
            if (c < 0) {
                dataBrokeOff_ = true;
                realBits_ = bitCount_;
            } else {
                value = c;
            }
        }
        bitBuffer_ |= static_cast<std::uint64_t>(value) << (56 - bitCount_);
        bitCount_ += 8;
    }
}

int Decoder::decodeSymbol(const Huffman& table) {
    if (bitCount_ < 16) fillBits();
    const std::uint16_t fast = table.fast[static_cast<std::size_t>(bitBuffer_ >> (64 - 9))];
    if (fast != 0) {
        consume(fast >> 8);
        return fast & 0xFF;
    }
    int code = 0;
    for (int l = 1; l <= 16; ++l) {
        code = code << 1 | static_cast<int>(bits(1));
        if (code <= table.maxCode[static_cast<std::size_t>(l)]) {
            return table.symbols[static_cast<std::size_t>(code + table.offset[static_cast<std::size_t>(l)]) & 0xFF];
        }
    }
    // No such code: libjpeg takes a 17th bit before it gives up, and reads a difference of zero.
    (void)bits(1);
    ++work_.warnings;
    return 0;
}

void Decoder::restart() {
    bitBuffer_ = 0;
    bitCount_ = 0;
    for (Component& c : components_) c.predictor = 0;
    const int expected = nextRestart_;
    nextRestart_ = (nextRestart_ + 1) & 7;
    // The marker should follow at once; libjpeg passes over anything before it with a warning.
    // The end of the file reads as its end mark.
    if (pendingMarker_ < 0 && !dataBrokeOff_) pendingMarker_ = nextMarker();
    int marker = pendingMarker_ < 0 ? EOI : pendingMarker_;
    if (marker == RST0 + expected) {
        pendingMarker_ = -1;
        dataBrokeOff_ = false;
        zerosUsed_ = false;
        return;
    }
    ++work_.warnings;
    const auto restartOf = [&](int ahead) { return RST0 + ((expected + ahead) & 7); };
    for (;;) {
        const bool restartMarker = marker >= RST0 && marker <= RST7;
        if (marker >= SOF0 && (!restartMarker || marker == restartOf(1) || marker == restartOf(2))) {
            // Another marker, or one of the next two restarts: left unread, so the MCUs up to it
            // read as an empty segment. Zeros already used stay used.
            pendingMarker_ = marker == EOI && pendingMarker_ < 0 ? -1 : marker;
            dataBrokeOff_ = true;
            realBits_ = 0;
            return;
        }
        if (marker < SOF0 || marker == restartOf(-1) || marker == restartOf(-2)) {
            // Not a marker libjpeg knows here, or an earlier restart: on to the next marker.
            pendingMarker_ = nextMarker();
            marker = pendingMarker_ < 0 ? EOI : pendingMarker_;
            if (pendingMarker_ < 0) dataBrokeOff_ = true;
            continue;
        }
        // The one expected, or one too far to tell: its data is read as the next chunk.
        pendingMarker_ = -1;
        dataBrokeOff_ = false;
        zerosUsed_ = false;
        return;
    }
}

std::optional<JPEGDecodeEnd> Decoder::readScan() {
    const int length = word();
    if (length < 2) return JPEGDecodeEnd::unreadable;
    // The header, read as the libjpeg path's filter reads it to tell AC scans (left out) apart.
    std::array<int, 64> header{};
    int read = 0;
    while (read < length - 2 && read < 64) {
        const int c = byte();
        if (c < 0) break;
        header[static_cast<std::size_t>(read++)] = c;
    }
    const int count = read > 0 ? header[0] : 0;
    const bool ac = length - 2 <= 64 && count >= 1 && 1 + 2 * count < read && header[static_cast<std::size_t>(1 + 2 * count)] > 0;
    if (ac) {
        ++work_.scansLeftOut;
        pendingMarker_ = markerAfterData();
        return std::nullopt;
    }
    if (!frameRead_ || count < 1 || count > kMaximumComponentsInScan || length != count * 2 + 6 || read != length - 2) {
        return JPEGDecodeEnd::unreadable;
    }
    std::array<Component*, kMaximumComponentsInScan> inScan{};
    std::array<int, kMaximumComponentsInScan> tables{};
    // libjpeg looks up the i-th component of a scan among the frame's components from the i-th
    // on (its free slots are counted by frame position): a scan naming them out of the frame's
    // order may be refused, and a frame naming one twice gives each its own.
    for (int i = 0; i < count; ++i) {
        const int id = header[static_cast<std::size_t>(1 + 2 * i)];
        const int searched = std::min<int>(static_cast<int>(components_.size()), kMaximumComponentsInScan);
        Component* found = nullptr;
        for (int ci = i; ci < searched && found == nullptr; ++ci) {
            if (components_[static_cast<std::size_t>(ci)].id == id) found = &components_[static_cast<std::size_t>(ci)];
        }
        if (found == nullptr) return JPEGDecodeEnd::unreadable;
        for (int j = 0; j < i; ++j) {
            if (inScan[static_cast<std::size_t>(j)] == found) return JPEGDecodeEnd::unreadable;
        }
        inScan[static_cast<std::size_t>(i)] = found;
        tables[static_cast<std::size_t>(i)] = header[static_cast<std::size_t>(2 + 2 * i)] >> 4;
    }
    const int start = header[static_cast<std::size_t>(1 + 2 * count)];
    const int stop = header[static_cast<std::size_t>(2 + 2 * count)];
    const int high = header[static_cast<std::size_t>(3 + 2 * count)] >> 4;
    const int low = header[static_cast<std::size_t>(3 + 2 * count)] & 15;
    if (start != 0 || stop != 0 || (high != 0 && low != high - 1) || low > 13) return JPEGDecodeEnd::unreadable;
    int blocksInMCU = 0;
    for (int i = 0; i < count; ++i) {
        const Component& c = *inScan[static_cast<std::size_t>(i)];
        blocksInMCU += count == 1 ? 1 : c.h * c.v;
    }
    if (blocksInMCU > kMaximumBlocksInMCU) return JPEGDecodeEnd::unreadable;

    ++work_.scans;
    if (work_.scans > bounds_.budget.scans) return JPEGDecodeEnd::tooCostly;
    std::array<Huffman*, kMaximumComponentsInScan> huffman{};
    for (int i = 0; i < count; ++i) {
        Component& c = *inScan[static_cast<std::size_t>(i)];
        // The table in force when the component's first scan begins is its table for good.
        if (!c.quantiser) {
            if (c.table > 3) return JPEGDecodeEnd::unreadable;
            c.quantiser = quantisers_[static_cast<std::size_t>(c.table)];
            if (!c.quantiser) return JPEGDecodeEnd::unreadable;
        }
        if (high == 0) {
            const int table = tables[static_cast<std::size_t>(i)];
            if (table > 3 || !derive(dcTables_[static_cast<std::size_t>(table)])) return JPEGDecodeEnd::unreadable;
            huffman[static_cast<std::size_t>(i)] = &dcTables_[static_cast<std::size_t>(table)];
        }
        c.predictor = 0;
    }

    bitBuffer_ = 0;
    bitCount_ = 0;
    pendingMarker_ = -1;
    dataBrokeOff_ = false;
    zerosUsed_ = false;
    nextRestart_ = 0;
    unsigned restartsToGo = restartInterval_;
    const int refinementBit = 1 << low;
    // One block: a first scan's difference, or a refinement's one bit.
    const auto block = [&](Component& c, const Huffman* table, int x, int y) -> bool {
        std::int16_t& coefficient = c.plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.stride) + static_cast<std::size_t>(x)];
        if (high != 0) {
            if (bits(1) != 0) coefficient = static_cast<std::int16_t>(coefficient | refinementBit);
            return true;
        }
        if (bitCount_ < 32) fillBits();
        const int size = decodeSymbol(*table);
        int difference = 0;
        if (size != 0) {
            const int value = static_cast<int>(bits(size));
            difference = value < 1 << (size - 1) ? value - (1 << size) + 1 : value;
        }
        if ((c.predictor >= 0 && difference > INT_MAX - c.predictor) || (c.predictor < 0 && difference < INT_MIN - c.predictor)) {
            return false;
        }
        c.predictor += difference;
        coefficient = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned>(c.predictor) << low));
        return true;
    };
    // Once zeros past the data's end were used, libjpeg leaves the MCUs up to the next restart as
    // they are (a refinement would not change them anyway).
    const auto leftAsItIs = [&] { return zerosUsed_; };
    const auto beforeMCU = [&] {
        if (restartInterval_ == 0) return;
        if (restartsToGo == 0) {
            restart();
            restartsToGo = restartInterval_;
        }
        --restartsToGo;
    };
    if (count == 1) {
        Component& c = *inScan[0];
        const std::uint64_t rowCost = static_cast<std::uint64_t>(c.widthInBlocks) +
                                      (restartInterval_ > 0 ? (c.widthInBlocks / restartInterval_ + 1) * kRestartBlocks : 0);
        for (int y = 0; y < c.heightInBlocks; ++y) {
            work_.blockVisits += rowCost;
            if (auto end = checkBudget()) return end;
            for (int x = 0; x < c.widthInBlocks; ++x) {
                beforeMCU();
                if (leftAsItIs() && high == 0) continue;
                if (!block(c, huffman[0], x, y)) return JPEGDecodeEnd::unreadable;
            }
            if (ended_) return ended_->end;
        }
    } else {
        const std::uint64_t rowCost = static_cast<std::uint64_t>(mcusPerRow_) * static_cast<std::uint64_t>(blocksInMCU) +
                                      (restartInterval_ > 0 ? (mcusPerRow_ / restartInterval_ + 1) * kRestartBlocks : 0);
        for (int my = 0; my < mcuRows_; ++my) {
            work_.blockVisits += rowCost;
            if (auto end = checkBudget()) return end;
            for (int mx = 0; mx < mcusPerRow_; ++mx) {
                beforeMCU();
                if (leftAsItIs() && high == 0) continue;
                for (int i = 0; i < count; ++i) {
                    Component& c = *inScan[static_cast<std::size_t>(i)];
                    for (int v = 0; v < c.v; ++v) {
                        for (int h = 0; h < c.h; ++h) {
                            if (!block(c, huffman[static_cast<std::size_t>(i)], mx * c.h + h, my * c.v + v)) {
                                return JPEGDecodeEnd::unreadable;
                            }
                        }
                    }
                }
            }
            if (ended_) return ended_->end;
        }
    }
    // What follows the data: its marker, unless one broke it off (or the file ended in it).
    if (pendingMarker_ < 0 && !dataBrokeOff_) pendingMarker_ = nextMarker();
    return std::nullopt;
}

JPEGDecodeEnd Decoder::run(JPEGDecoded& out) {
    try {
        buffer_.resize(kReadBlock);
    } catch (const std::bad_alloc&) {
        return JPEGDecodeEnd::tooLarge;
    }
    if (byte() != 0xFF || byte() != SOI) return JPEGDecodeEnd::unreadable;
    bool ended = false;
    while (!ended) {
        int marker = pendingMarker_;
        pendingMarker_ = -1;
        if (marker < 0) marker = nextMarker();
        if (ended_) return ended_->end;
        if (marker < 0) {
            ++work_.warnings;  // the file ends without its end mark: what came is shown
            break;
        }
        std::optional<JPEGDecodeEnd> refused;
        if (marker == SOF2) {
            refused = readFrame();
        } else if ((marker >= SOF0 && marker <= SOF15 && marker != DHT && marker != DAC) || marker == SOI) {
            refused = JPEGDecodeEnd::unreadable;  // another frame, or a second start
        } else if (marker == DHT) {
            refused = readHuffmanTables();
        } else if (marker == DQT) {
            refused = readQuantisationTables();
        } else if (marker == DRI) {
            refused = readRestartInterval();
        } else if (marker == SOS) {
            refused = readScan();
        } else if (marker == EOI) {
            ended = true;
        } else if ((marker >= RST0 && marker <= RST7) || marker == TEM) {
            // No length; libjpeg passes over them between scans.
        } else if (marker == DAC) {
            refused = readArithmeticConditioning();
        } else if (marker == DNL || (marker >= APP0 && marker <= APP15) || marker == COM) {
            const int length = word();
            if (length < 0) continue;
            if (length > 2) (void)skip(static_cast<std::uint64_t>(length - 2));
        } else {
            refused = JPEGDecodeEnd::unreadable;  // a marker libjpeg does not know
        }
        if (ended_) return ended_->end;
        if (refused) return *refused;
    }
    if (!frameRead_) return JPEGDecodeEnd::unreadable;
    return output(out);
}

// A block's sample at 1/8 from its DC, as libjpeg's inverse transform of the component's scale
// gives it. libjpeg multiplies by its table entry as a 16-bit signed value. Its 1x1 transform
// (and its C 2x2 and 4x4 ones) round the dequantised DC over 8 and look it up in a range table
// that wraps beyond +-512; its SIMD 2x2 and 4x4 ones multiply in 16 bits, shift in 32 (or 16),
// and saturate. Identical within the range of real pictures, they differ on damaged ones.
std::uint8_t sampleOf(std::int16_t coefficient, std::int16_t quantiser, int scale, ProgressiveDCDecoder::ReducedIDCT reduced) {
    const std::int32_t product = std::int32_t{coefficient} * quantiser;
    if (scale == 1 || reduced != ProgressiveDCDecoder::ReducedIDCT::saturates) {
        const std::int32_t value = (product + 4) >> 3;
        const int wrapped = static_cast<int>(((value & 1023) ^ 512) - 512);
        return static_cast<std::uint8_t>(std::clamp(wrapped + 128, 0, 255));
    }
    const auto product16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(product));
    std::int32_t value = 0;
    if (scale == 2) {
        const std::uint32_t shifted = (static_cast<std::uint32_t>(static_cast<std::int32_t>(product16)) << 17) + (1u << 19);
        value = static_cast<std::int32_t>(shifted) >> 20;
    } else {
        const auto columns = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(product16) << 2));
        value = (std::int32_t{columns} * (1 << 14) + (1 << 18)) >> 19;
    }
    return static_cast<std::uint8_t>(std::clamp(value, -128, 127) + 128);
}

JPEGDecodeEnd Decoder::output(JPEGDecoded& out) {
    const int width = (frame_.width + 7) / 8;
    const int height = (frame_.height + 7) / 8;
    std::uint64_t blocks = 0;
    for (const Component& c : components_) blocks += std::uint64_t(c.widthInBlocks) * static_cast<std::uint64_t>(c.heightInBlocks);
    work_.blockVisits += blocks;
    if (auto end = checkBudget()) return *end;
    std::vector<std::vector<std::uint8_t>> samples(components_.size());
    try {
        for (std::size_t i = 0; i < components_.size(); ++i) {
            const Component& c = components_[i];
            samples[i].resize(c.plane.size());
            const auto quantiser = static_cast<std::int16_t>(static_cast<std::uint16_t>(c.quantiser.value_or(1)));
            const int scale = ProgressiveDCDecoder::libjpegScale(maxH_, maxV_, c.h, c.v);
            std::transform(c.plane.begin(), c.plane.end(), samples[i].begin(),
                           [&](std::int16_t dc) { return sampleOf(dc, quantiser, scale, frame_.reducedIDCT); });
            components_[i].plane = {};
        }
        out.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
    } catch (const std::bad_alloc&) {
        return JPEGDecodeEnd::tooLarge;
    }
    out.width = width;
    out.height = height;
    // A component's block under output pixel (x, y): each output pixel is one block of the frame's
    // largest sampling, and a component sampled k times less covers k of them.
    const auto at = [&](std::size_t i, int x, int y) {
        const Component& c = components_[i];
        const int bx = x / (maxH_ / c.h);
        const int by = y / (maxV_ / c.v);
        return samples[i][static_cast<std::size_t>(by) * static_cast<std::size_t>(c.stride) + static_cast<std::size_t>(bx)];
    };
    // libjpeg's fixed-point YCbCr conversion, 16 fraction bits.
    constexpr int kScale = 16;
    constexpr std::int64_t kHalf = std::int64_t{1} << (kScale - 1);
    const auto fixed = [](double f) { return static_cast<std::int64_t>(f * (1 << kScale) + 0.5); };
    std::array<int, 256> crToR{}, cbToB{};
    std::array<std::int64_t, 256> crToG{}, cbToG{};
    for (int i = 0; i < 256; ++i) {
        const std::int64_t x = i - 128;
        crToR[static_cast<std::size_t>(i)] = static_cast<int>((fixed(1.40200) * x + kHalf) >> kScale);
        cbToB[static_cast<std::size_t>(i)] = static_cast<int>((fixed(1.77200) * x + kHalf) >> kScale);
        crToG[static_cast<std::size_t>(i)] = -fixed(0.71414) * x;
        cbToG[static_cast<std::size_t>(i)] = -fixed(0.34414) * x + kHalf;
    }
    const auto limit = [](int value) { return static_cast<std::uint32_t>(std::clamp(value, 0, 255)); };
    using Colour = ProgressiveDCDecoder::Colour;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            std::uint32_t r, g, b;
            if (frame_.colour == Colour::grey) {
                r = g = b = at(0, x, y);
            } else if (frame_.colour == Colour::rgb || frame_.colour == Colour::cmyk) {
                r = at(0, x, y);
                g = at(1, x, y);
                b = at(2, x, y);
            } else {
                const int luma = at(0, x, y);
                const std::size_t cb = at(1, x, y);
                const std::size_t cr = at(2, x, y);
                r = limit(luma + crToR[cr]);
                g = limit(luma + static_cast<int>((cbToG[cb] + crToG[cr]) >> kScale));
                b = limit(luma + cbToB[cb]);
            }
            if (frame_.colour == Colour::ycck) {
                // libjpeg makes CMYK of it: the colour inverted, K as stored.
                r = 255 - r;
                g = 255 - g;
                b = 255 - b;
            }
            if (frame_.colour == Colour::cmyk || frame_.colour == Colour::ycck) {
                // As the libjpeg road shows CMYK: Adobe's inverted inks, scaled by K.
                const std::uint32_t k = at(3, x, y);
                r = k * r / 255;
                g = k * g / 255;
                b = k * b / 255;
            }
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    return JPEGDecodeEnd::decoded;
}

}  // namespace
}  // namespace dconly

JPEGDecodeEnd ProgressiveDCDecoder::decode(int descriptor, std::uint64_t fileSize, const Frame& frame, const Bounds& bounds,
                                           JPEGDecodeWork& work, JPEGDecoded& out) {
    const bool layout = (frame.components == 1 && frame.colour == Colour::grey) ||
                        (frame.components == 3 && (frame.colour == Colour::ycc || frame.colour == Colour::rgb)) ||
                        (frame.components == 4 && (frame.colour == Colour::cmyk || frame.colour == Colour::ycck));
    if (!layout || frame.width < 1 || frame.height < 1) return JPEGDecodeEnd::unreadable;
    dconly::Decoder decoder(descriptor, fileSize, frame, bounds, work);
    const JPEGDecodeEnd end = decoder.run(out);
    work.processorTime = jpegThreadProcessorTime() - bounds.startedAt;
    if (end != JPEGDecodeEnd::decoded) {
        out.pixels.clear();
        out.width = out.height = 0;
    }
    return end;
}

}  // namespace corvane
