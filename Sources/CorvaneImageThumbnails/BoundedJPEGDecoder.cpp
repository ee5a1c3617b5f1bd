#include "CorvaneImageThumbnails/BoundedJPEGDecoder.h"
#include "CorvaneImageThumbnails/ProgressiveDCDecoder.h"

// libjpeg is C and reports fatal errors through its error manager, which must not return: ours
// jumps back to the setjmp in runDecode. Everything with a destructor lives in the Session, made
// before that frame and destroyed after it; between the setjmp and any jump only plain values
// and calls that have returned are in the frames skipped, so no destructor is lost.

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <iterator>
#include <new>
#include <vector>
#include <ctime>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

namespace corvane {

namespace {

// The coefficient buffers held across the process. A decode that needs one waits, in the order
// they asked, until its buffer fits beside those held; it is never refused for what others
// hold, so a picture is decoded or refused alike whatever else runs.
class CoefficientAdmission {
public:
    // False when the stop came first.
    bool acquire(std::uint64_t bytes, const std::stop_token& stop) {
        Waiter me{bytes};
        std::unique_lock lock(mutex_);
        enqueue(me);
        const bool admitted = changed_.wait(lock, stop, [&] {
            return first_ == &me && held_ + bytes <= BoundedJPEGDecoder::kCoefficientMemoryBytes;
        });
        dequeue(me);
        if (admitted) held_ += bytes;
        changed_.notify_all();
        return admitted;
    }
    void release(std::uint64_t bytes) {
        {
            const std::lock_guard lock(mutex_);
            held_ -= bytes;
        }
        changed_.notify_all();
    }

private:
    // The waiters live on their own stacks, linked in the order they came: nothing to allocate.
    struct Waiter {
        std::uint64_t bytes;
        Waiter* previous = nullptr;
        Waiter* next = nullptr;
    };
    void enqueue(Waiter& w) {
        w.previous = last_;
        (last_ != nullptr ? last_->next : first_) = &w;
        last_ = &w;
    }
    void dequeue(Waiter& w) {
        (w.previous != nullptr ? w.previous->next : first_) = w.next;
        (w.next != nullptr ? w.next->previous : last_) = w.previous;
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    Waiter* first_ = nullptr;
    Waiter* last_ = nullptr;
    std::uint64_t held_ = 0;
};

CoefficientAdmission& coefficientAdmission() {
    static CoefficientAdmission admission;
    return admission;
}

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kMaximumICCBytes = 4u << 20;
// A restart costs the decoder a marker read and a reset of its state: counted as blocks.
constexpr std::uint64_t kRestartBlocks = 4;
// Arithmetic decoding costs several times Huffman decoding a block.
constexpr std::uint64_t kArithmeticFactor = 4;

std::chrono::nanoseconds threadProcessorTime() { return jpegThreadProcessorTime(); }

constexpr std::size_t kHugePage = 2u << 20;

// Coefficient memory kept from one decode to the next (see BoundedJPEGDecoder::keepCoefficientMemory):
// one mapping in huge pages, lent to one decode at a time and zeroed again after it. Fresh pages
// cost the kernel's zeroing at first touch, and on a virtual machine the host's own faults
// besides; pages kept stay resident, and a memset of them is several times cheaper.
class KeptCoefficientMemory {
public:
    void setLimit(std::size_t bytes) {
        const std::lock_guard lock(mutex_);
        limit_ = bytes;
        if (!busy_ && capacity_ > limit_) unmap();
    }
    // At least `bytes` of zeroes, aligned to a huge page; null when nothing is kept, another
    // decode holds it, `bytes` is above the limit or the mapping cannot be made.
    unsigned char* take(std::size_t bytes) {
        const std::lock_guard lock(mutex_);
        if (busy_ || bytes == 0) return nullptr;
        if (bytes > limit_) {
            // A decode this large maps its own: the room is its.
            unmap();
            return nullptr;
        }
        if (capacity_ < bytes) {
            // The old mapping goes first: never both at once under the address-space limit.
            unmap();
            const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
            void* mapped = ::mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (mapped == MAP_FAILED) return nullptr;
            mapping_ = mapped;
            mappedBytes_ = rounded + kHugePage;
            start_ = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(mapped) + kHugePage - 1) &
                                                      ~(kHugePage - 1));
            capacity_ = rounded;
            (void)::madvise(start_, capacity_, MADV_HUGEPAGE);
        }
        zeroLocked();
        busy_ = true;
        return start_;
    }
    // The decode that took it is done with its first `used` bytes.
    void giveBack(std::size_t used) {
        const std::lock_guard lock(mutex_);
        dirty_ = std::max(dirty_, std::min(used, capacity_));
        busy_ = false;
        if (capacity_ > limit_) unmap();
    }
    // Zeroes what the last decode wrote, unless a decode holds it.
    void tidy() {
        const std::lock_guard lock(mutex_);
        if (!busy_) zeroLocked();
    }
    void release() {
        const std::lock_guard lock(mutex_);
        if (!busy_) unmap();
    }

private:
    void zeroLocked() {
        if (dirty_ > 0) std::memset(start_, 0, dirty_);
        dirty_ = 0;
    }
    void unmap() {
        if (mapping_ != nullptr) ::munmap(mapping_, mappedBytes_);
        mapping_ = nullptr;
        mappedBytes_ = 0;
        start_ = nullptr;
        capacity_ = 0;
        dirty_ = 0;
    }

    std::mutex mutex_;
    std::size_t limit_ = 0;
    bool busy_ = false;
    void* mapping_ = nullptr;
    std::size_t mappedBytes_ = 0;
    unsigned char* start_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t dirty_ = 0;  // bytes from start_ written since last zeroed
};

KeptCoefficientMemory& keptCoefficientMemory() {
    static KeptCoefficientMemory kept;
    return kept;
}

// A component's whole-image coefficient buffer, in place of libjpeg's own: a part of the kept
// memory, or else one anonymous mapping of its own, zero as mapped and asked for in huge pages,
// so that first touching 100-300 MiB of coefficients costs a few hundred page faults instead of
// tens of thousands.
struct CoefficientArray {
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    void* mapping = MAP_FAILED;  // its own mapping, if any
    std::size_t mappedBytes = 0;
    bool ready = false;
    std::vector<JBLOCKROW> rowPointers;

    ~CoefficientArray() {
        if (mapping != MAP_FAILED) ::munmap(mapping, mappedBytes);
    }
};

enum class FilterState { betweenMarkers, inSegment, atScanHeader, keptData, droppingData };

struct Session {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    bool created = false;
    std::uint64_t admittedBytes = 0;  // of coefficient buffers, given back when done
    bool headerRead = false;
    bool writingRows = false;

    int descriptor = -1;
    std::uint64_t fileSize = 0;
    std::uint64_t offset = 0;  // of the next byte to read
    std::vector<unsigned char> raw;  // as read, raw[rawAt, rawEnd) not yet filtered
    std::size_t rawAt = 0;
    std::size_t rawEnd = 0;
    bool rawEnded = false;
    bool ended = false;            // the decoder was given the end mark
    std::vector<unsigned char> buffer;  // as the decoder reads it
    FilterState filter = FilterState::betweenMarkers;
    std::size_t segmentLeft = 0;
    bool dropACScans = false;
    bool dcDecoder = true;
    int scansLeftOut = 0;
    const unsigned char endMark[2] = {0xFF, JPEG_EOI};

    std::stop_token stop;
    JPEGDecodeBudget budget;
    JPEGDecodeWork work;
    std::chrono::nanoseconds startedAt{0};
    JPEGDecodeEnd abandonedAs = JPEGDecodeEnd::unreadable;

    std::vector<unsigned char> segment;
    std::vector<unsigned char> exif;
    std::vector<std::vector<unsigned char>> iccChunks;  // by sequence number - 1
    std::size_t iccBytes = 0;
    std::vector<unsigned char> cmykRow;
    std::vector<std::unique_ptr<CoefficientArray>> coefficientArrays;
    std::size_t keptBytesUsed = 0;  // of the kept coefficient memory, when this decode took it
    void (*libraryRealize)(j_common_ptr) = nullptr;

    ~Session() {
        if (created) jpeg_destroy_decompress(&cinfo);
        coefficientArrays.clear();
        if (keptBytesUsed > 0) keptCoefficientMemory().giveBack(keptBytesUsed);
        if (admittedBytes > 0) coefficientAdmission().release(admittedBytes);
    }
};

Session& sessionOf(j_common_ptr common) { return *static_cast<Session*>(common->client_data); }
Session& sessionOf(j_decompress_ptr cinfo) { return *static_cast<Session*>(cinfo->client_data); }

[[noreturn]] void abandon(Session& s, JPEGDecodeEnd end) {
    s.abandonedAs = end;
    std::longjmp(s.jump, 1);
}

// Stop and processor time, at every call of the monitor and every read of the source.
void checkBudget(Session& s) {
    if (s.stop.stop_requested()) abandon(s, JPEGDecodeEnd::stopped);
    s.work.processorTime = threadProcessorTime() - s.startedAt;
    if (s.work.processorTime > s.budget.processorTime) abandon(s, JPEGDecodeEnd::tooCostly);
    if (s.work.blockVisits > s.budget.blockVisits) abandon(s, JPEGDecodeEnd::tooCostly);
}

void errorExit(j_common_ptr common) {
    Session& s = sessionOf(common);
    const int code = common->err->msg_code;
    const bool memory = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE || code == JERR_IMAGE_TOO_BIG ||
                        code == JERR_WIDTH_OVERFLOW;
    abandon(s, memory ? JPEGDecodeEnd::tooLarge : JPEGDecodeEnd::unreadable);
}
// Warnings (corrupt data, level -1) are counted; traces are not. The decoder goes on either way.
void emitMessage(j_common_ptr common, int level) {
    if (level < 0) ++sessionOf(common).work.warnings;
}
void outputMessage(j_common_ptr) {}

// ---- Source: the file through pread, a block at a time ----
//
// The bytes pass a small filter on their way: it follows the markers as libjpeg does (a
// segment's length, 0 and 1 read as none; entropy-coded data up to a marker from C0 other than a
// restart) and, when the output needs only each block's DC coefficient (a progressive picture
// decoded at 1/8), leaves out the scans of AC coefficients with their data.
// It only takes work away: the decoder reads what remains under its own monitor. Each scan's
// header is decided when the decoder asks for it, so the decision made after the header is
// read applies to every later scan.

int rawByte(Session& s) {
    if (s.rawAt == s.rawEnd) {
        if (s.rawEnded) return -1;
        ssize_t got = -1;
        if (s.offset < s.fileSize) {
            do {
                got = ::pread(s.descriptor, s.raw.data(), s.raw.size(), static_cast<off_t>(s.offset));
            } while (got < 0 && errno == EINTR);
        }
        if (got <= 0) {
            s.rawEnded = true;
            return -1;
        }
        s.offset += static_cast<std::uint64_t>(got);
        s.work.bytesRead += static_cast<std::uint64_t>(got);
        s.rawAt = 0;
        s.rawEnd = static_cast<std::size_t>(got);
    }
    return s.raw[s.rawAt++];
}

// Fills s.buffer with the filtered bytes; returns how many (0 at the end of the file).
std::size_t filteredBytes(Session& s) {
    std::size_t n = 0;
    const std::size_t room = s.buffer.size() - 8;  // a marker's few bytes always fit
    const auto put = [&](int byte) { s.buffer[n++] = static_cast<unsigned char>(byte); };
    while (n < room) {
        if (s.rawAt == s.rawEnd && rawByte(s) >= 0) --s.rawAt;  // refilled
        if (s.rawAt == s.rawEnd) break;                         // the end of the file
        if (s.filter == FilterState::inSegment) {
            const std::size_t count = std::min({s.segmentLeft, s.rawEnd - s.rawAt, room - n});
            std::memcpy(s.buffer.data() + n, s.raw.data() + s.rawAt, count);
            n += count;
            s.rawAt += count;
            s.segmentLeft -= count;
            if (s.segmentLeft == 0) s.filter = FilterState::betweenMarkers;
            continue;
        }
        if (s.filter == FilterState::atScanHeader) {
            // "FF DA" was read: the header decides whether the scan and its data are kept.
            if (n > 0) break;  // asked for again once the decoder has read what came before
            const int high = rawByte(s);
            const int low = high < 0 ? -1 : rawByte(s);
            if (low < 0) {
                // Cut short: the decoder gets what there is, and refuses it as libjpeg does.
                put(0xFF);
                put(0xDA);
                if (high >= 0) put(high);
                break;
            }
            const int length = high << 8 | low;
            int header[64];
            int read = 0;
            while (read < length - 2 && read < 64) {
                const int byte = rawByte(s);
                if (byte < 0) break;
                header[read++] = byte;
            }
            const int components = read > 0 ? header[0] : 0;
            const bool acScan = length - 2 <= 64 && components >= 1 && 1 + 2 * components < read && header[1 + 2 * components] > 0;
            if (s.dropACScans && acScan) {
                ++s.scansLeftOut;
                s.filter = FilterState::droppingData;
                continue;
            }
            put(0xFF);
            put(0xDA);
            put(high);
            put(low);
            s.filter = FilterState::keptData;
            for (int i = 0; i < read; ++i) {
                if (n == s.buffer.size()) break;  // not reached: a kept header is at most 64 bytes
                s.buffer[n++] = static_cast<unsigned char>(header[i]);
            }
            if (length - 2 > 64) {
                s.filter = FilterState::inSegment;
                s.segmentLeft = static_cast<std::size_t>(length - 2 - read);
            }
            continue;
        }
        // Between markers or in entropy-coded data: up to the next FF at once.
        const unsigned char* from = s.raw.data() + s.rawAt;
        const std::size_t span = std::min(s.rawEnd - s.rawAt, room - n);
        const void* found = std::memchr(from, 0xFF, span);
        const std::size_t plain = found == nullptr ? span : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - from);
        if (s.filter != FilterState::droppingData) {
            std::memcpy(s.buffer.data() + n, from, plain);
            n += plain;
        }
        s.rawAt += plain;
        if (found == nullptr) continue;
        ++s.rawAt;  // the FF
        int marker = rawByte(s);
        while (marker == 0xFF) marker = rawByte(s);  // fill bytes
        if (marker < 0) break;
        // In entropy-coded data only a marker from C0 on is where libjpeg next reads a segment:
        // a stuffed byte, a restart, or a marker below C0 (which it passes over looking for a
        // restart, or refuses) leaves the data running.
        const bool inData = s.filter == FilterState::keptData || s.filter == FilterState::droppingData;
        if (inData && (marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD7))) {
            if (s.filter == FilterState::keptData) {
                put(0xFF);
                put(marker);
            }
            continue;
        }
        s.filter = FilterState::betweenMarkers;
        if (marker == 0xDA) {
            s.filter = FilterState::atScanHeader;
            continue;
        }
        put(0xFF);
        put(marker);
        // Markers without a length: SOI, EOI, TEM, RSTn (and FF 00 outside data, which the
        // decoder passes over as stray bytes).
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue;
        }
        const int high = rawByte(s);
        const int low = high < 0 ? -1 : rawByte(s);
        if (high >= 0) put(high);
        if (low < 0) break;
        put(low);
        const int length = high << 8 | low;
        if (length > 2) {
            s.filter = FilterState::inSegment;
            s.segmentLeft = static_cast<std::size_t>(length - 2);
        }
    }
    return n;
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    Session& s = sessionOf(cinfo);
    checkBudget(s);
    const std::size_t got = filteredBytes(s);
    if (got == 0) {
        // As libjpeg's own sources: an end mark, so a cut-short file ends as one.
        s.ended = true;
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s.source.next_input_byte = s.endMark;
        s.source.bytes_in_buffer = 2;
        return TRUE;
    }
    s.source.next_input_byte = s.buffer.data();
    s.source.bytes_in_buffer = got;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    Session& s = sessionOf(cinfo);
    auto wanted = static_cast<std::size_t>(std::max(count, 0L));
    while (wanted > s.source.bytes_in_buffer && !s.ended) {
        wanted -= s.source.bytes_in_buffer;
        s.source.bytes_in_buffer = 0;
        (void)fillInputBuffer(cinfo);
    }
    wanted = std::min(wanted, s.source.bytes_in_buffer);
    s.source.next_input_byte += wanted;
    s.source.bytes_in_buffer -= wanted;
}

int nextByte(j_decompress_ptr cinfo) {
    jpeg_source_mgr* source = cinfo->src;
    if (source->bytes_in_buffer == 0) (void)source->fill_input_buffer(cinfo);  // never suspends
    --source->bytes_in_buffer;
    return *source->next_input_byte++;
}

// Room for a segment of `length` bytes in the session; false when memory is not had.
bool segmentRoom(Session& s, std::size_t length) {
    try {
        s.segment.resize(length);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Keeps the segment just read when it is the Exif block or a chunk of the ICC profile.
void keepSegment(Session& s, bool exif) {
    try {
        const std::vector<unsigned char>& bytes = s.segment;
        if (exif && bytes.size() > 6 && std::memcmp(bytes.data(), "Exif\0\0", 6) == 0) {
            s.exif = bytes;
        } else if (!exif && bytes.size() > 14 && std::memcmp(bytes.data(), "ICC_PROFILE\0", 12) == 0 && bytes[12] >= 1 &&
                   bytes[12] <= bytes[13]) {
            if (s.iccChunks.size() < bytes[13]) s.iccChunks.resize(bytes[13]);
            std::vector<unsigned char>& chunk = s.iccChunks[bytes[12] - 1u];
            if (chunk.empty()) {
                chunk.assign(bytes.begin() + 14, bytes.end());
                s.iccBytes += chunk.size();
            }
        }
    } catch (const std::bad_alloc&) {
        // Without its metadata the picture still decodes.
    }
}

// APP1 (Exif) and APP2 (ICC profile) before the first scan are kept, within bounds; every other
// such segment, and all after the first scan, are passed over as libjpeg passes over the rest.
// Reading may jump out (budget, stop): the bytes go into the session, never into a local.
boolean readAppSegment(j_decompress_ptr cinfo) {
    Session& s = sessionOf(cinfo);
    const int high = nextByte(cinfo);
    const long length = (static_cast<long>(high) << 8 | nextByte(cinfo)) - 2;
    if (length <= 0) return TRUE;
    const bool exif = cinfo->unread_marker == JPEG_APP0 + 1 && s.exif.empty();
    const bool icc = cinfo->unread_marker == JPEG_APP0 + 2 && s.iccBytes + static_cast<std::size_t>(length) <= kMaximumICCBytes;
    if (s.headerRead || (!exif && !icc) || !segmentRoom(s, static_cast<std::size_t>(length))) {
        skipInputData(cinfo, length);
        return TRUE;
    }
    for (std::size_t i = 0; i < s.segment.size(); ++i) s.segment[i] = static_cast<unsigned char>(nextByte(cinfo));
    keepSegment(s, exif);
    return TRUE;
}

// ---- Coefficient buffers (see CoefficientArray) ----

jvirt_barray_ptr requestBlockArray(j_common_ptr common, int, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                                   JDIMENSION) {
    Session& s = sessionOf(common);
    CoefficientArray* array = nullptr;
    try {
        s.coefficientArrays.push_back(std::make_unique<CoefficientArray>());
        array = s.coefficientArrays.back().get();
    } catch (const std::bad_alloc&) {
        abandon(s, JPEGDecodeEnd::tooLarge);
    }
    array->blocksPerRow = blocksPerRow;
    array->rows = rows;
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

std::size_t arrayBytes(const CoefficientArray& array) {
    return std::size_t{array.blocksPerRow} * array.rows * sizeof(JBLOCK);
}

// The array's rows at `place` (zeroed, from the kept memory), or else in a mapping of its own.
bool mapArray(CoefficientArray& array, unsigned char* place) {
    const std::size_t bytes = arrayBytes(array);
    if (bytes == 0) return false;
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(place);
    if (place == nullptr) {
        array.mappedBytes = bytes + kHugePage;
        array.mapping =
            ::mmap(nullptr, array.mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (array.mapping == MAP_FAILED) return false;
        start = (reinterpret_cast<std::uintptr_t>(array.mapping) + kHugePage - 1) & ~(kHugePage - 1);
        (void)::madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
    }
    try {
        array.rowPointers.resize(array.rows);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (JDIMENSION row = 0; row < array.rows; ++row) {
        array.rowPointers[row] = reinterpret_cast<JBLOCKROW>(start) + std::size_t{row} * array.blocksPerRow;
    }
    array.ready = true;
    return true;
}

void realizeArrays(j_common_ptr common) {
    Session& s = sessionOf(common);
    s.libraryRealize(common);  // libjpeg's own sample arrays, if any
    std::uint64_t bytes = 0;
    for (const auto& array : s.coefficientArrays) bytes += arrayBytes(*array);
    // No more than was admitted, whatever libjpeg asks for.
    if (bytes > BoundedJPEGDecoder::kCoefficientLimitBytes || bytes > s.admittedBytes) abandon(s, JPEGDecodeEnd::tooLarge);
    // Every array of this decode from the kept memory, one after another, or each in its own mapping.
    unsigned char* kept = nullptr;
    if (bytes > 0 && s.keptBytesUsed == 0) {
        kept = keptCoefficientMemory().take(static_cast<std::size_t>(bytes));
        if (kept != nullptr) s.keptBytesUsed = static_cast<std::size_t>(bytes);
    }
    for (const auto& array : s.coefficientArrays) {
        if (array->ready) continue;
        if (!mapArray(*array, kept)) abandon(s, JPEGDecodeEnd::tooLarge);
        if (kept != nullptr) kept += arrayBytes(*array);
    }
}

JBLOCKARRAY accessBlockArray(j_common_ptr common, jvirt_barray_ptr pointer, JDIMENSION startRow, JDIMENSION rowCount,
                             boolean) {
    auto* array = reinterpret_cast<CoefficientArray*>(pointer);
    if (!array->ready || startRow > array->rows || rowCount > array->rows - startRow) {
        abandon(sessionOf(common), JPEGDecodeEnd::unreadable);
    }
    return array->rowPointers.data() + startRow;
}

// ---- Progress: scans begun and blocks visited while the scans are read ----

// The blocks of one row of the current scan (what the decoder reads between two calls of the
// monitor), with its restarts and arithmetic coding counted at their cost in blocks.
std::uint64_t scanRowBlocks(j_decompress_ptr cinfo) {
    if (cinfo->comps_in_scan < 1 || cinfo->cur_comp_info[0] == nullptr) return 0;
    std::uint64_t mcus = 0;
    std::uint64_t blocks = 0;
    if (cinfo->comps_in_scan == 1) {
        const jpeg_component_info* c = cinfo->cur_comp_info[0];
        mcus = std::uint64_t{c->width_in_blocks} * static_cast<std::uint64_t>(std::max(c->v_samp_factor, 1));
        blocks = mcus;
    } else {
        mcus = cinfo->MCUs_per_row;
        blocks = mcus * static_cast<std::uint64_t>(std::max(cinfo->blocks_in_MCU, 1));
    }
    if (cinfo->arith_code) blocks *= kArithmeticFactor;
    if (cinfo->restart_interval > 0) blocks += (mcus / cinfo->restart_interval + 1) * kRestartBlocks;
    return blocks;
}

void monitor(j_common_ptr common) {
    Session& s = sessionOf(common);
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    s.work.scans = std::max(s.work.scans, cinfo->input_scan_number);
    if (s.work.scans > s.budget.scans) abandon(s, JPEGDecodeEnd::tooCostly);
    // While the scans are absorbed the monitor is called before each row of blocks (and before
    // the markers between scans); rows written out are counted by the caller of the reads.
    if (!s.writingRows) s.work.blockVisits += scanRowBlocks(cinfo);
    checkBudget(s);
}

// The EXIF orientation (1 to 8) in an APP1 segment starting "Exif\0\0"; 1 when absent.
int exifOrientation(const std::vector<unsigned char>& app1) {
    if (app1.size() < 6 + 8) return 1;
    const unsigned char* tiff = app1.data() + 6;
    const std::size_t size = app1.size() - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    const auto u16 = [&](std::size_t at) -> unsigned {
        return little ? unsigned{tiff[at]} | unsigned{tiff[at + 1]} << 8 : unsigned{tiff[at]} << 8 | tiff[at + 1];
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t{u16(at)} | std::uint32_t{u16(at + 2)} << 16
                      : std::uint32_t{u16(at)} << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return 1;
    const std::uint32_t ifd = u32(4);
    if (ifd > size - 2 || ifd < 8) return 1;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + std::size_t{i} * 12;
        if (at + 12 > size) return 1;
        if (u16(at) == 0x0112) {
            const unsigned value = u16(at + 8);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

// Allocations of the output; false when memory is not had.
bool prepareOutput(Session& s, JPEGDecoded& out) {
    try {
        out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0xFF000000u);
        if (s.cinfo.out_color_space == JCS_CMYK) s.cmykRow.resize(static_cast<std::size_t>(out.width) * 4);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::uint64_t coefficientBytes(const jpeg_decompress_struct& cinfo) {
    std::uint64_t bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& c = cinfo.comp_info[i];
        const auto roundedUp = [](std::uint64_t value, int multiple) {
            const auto m = static_cast<std::uint64_t>(std::max(multiple, 1));
            return (value + m - 1) / m * m;
        };
        bytes += roundedUp(c.width_in_blocks, c.h_samp_factor) * roundedUp(c.height_in_blocks, c.v_samp_factor) *
                 sizeof(JBLOCK);
    }
    return bytes;
}

// ---- How this process's libjpeg transforms blocks at 2x2 and 4x4 ----
//
// Asked once, with two tiny progressive pictures of one DC scan: a 4:2:0 one, whose chroma is
// transformed at 2x2 at 1/8, and one whose luma is sampled 4x4, whose chroma is transformed at
// 4x4. Each chroma block holds a DC of 2047 under a table entry of 3: 768 after the transform,
// which the C code's range table wraps to 0 and the SIMD code saturates to 255.

struct ProbeErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

void probeFailed(j_common_ptr common) { std::longjmp(static_cast<ProbeErrors*>(common->client_data)->jump, 1); }

// A progressive picture of one DC scan of `scanned` (components by frame index), every block's
// difference +2047 (one code, of one bit, for category 11; table entries all 3).
std::vector<unsigned char> probePicture(int side, int lumaSampling, const std::vector<int>& scanned) {
    std::vector<unsigned char> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    jpeg.insert(jpeg.end(), 64, 3);
    const auto high = static_cast<unsigned char>(side >> 8);
    const auto low = static_cast<unsigned char>(side & 0xFF);
    const auto luma = static_cast<unsigned char>(lumaSampling << 4 | lumaSampling);
    const unsigned char frame[] = {0xFF, 0xC2, 0x00, 0x11, 0x08, high, low, high, low, 0x03, 1, luma, 0, 2, 0x11, 0, 3, 0x11, 0};
    jpeg.insert(jpeg.end(), std::begin(frame), std::end(frame));
    const unsigned char table[] = {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11};
    static_assert(sizeof table == 4 + 1 + 16 + 1);
    jpeg.insert(jpeg.end(), std::begin(table), std::end(table));
    const auto count = static_cast<unsigned char>(scanned.size());
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, static_cast<unsigned char>(6 + 2 * count), count});
    int blocks = 0;
    for (const int component : scanned) {
        jpeg.insert(jpeg.end(), {static_cast<unsigned char>(component + 1), 0x00});
        blocks += component == 0 ? lumaSampling * lumaSampling : 1;
    }
    if (scanned.size() == 1) blocks = 1;
    jpeg.insert(jpeg.end(), {0, 0, 0});
    // Each block: the code 0, then eleven ones.
    std::uint32_t bits = 0;
    int held = 0;
    const auto put = [&](int value, int length) {
        bits = bits << length | static_cast<std::uint32_t>(value);
        held += length;
        while (held >= 8) {
            held -= 8;
            const auto byte = static_cast<unsigned char>(bits >> held);
            jpeg.push_back(byte);
            if (byte == 0xFF) jpeg.push_back(0x00);
        }
    };
    for (int i = 0; i < blocks; ++i) {
        put(0, 1);
        put(0x7FF, 11);
    }
    if (held > 0) put((1 << (8 - held)) - 1, 8 - held);  // padded with ones
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// The Cb sample at the top left of `jpeg` decoded at 1/8, or -1.
int probedSample(const std::vector<unsigned char>& jpeg) {
    jpeg_decompress_struct cinfo{};
    ProbeErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = probeFailed;
    errors.manager.output_message = [](j_common_ptr) {};
    cinfo.client_data = &errors;
    unsigned char row[64 * 3] = {};
    volatile int sample = -1;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
            cinfo.scale_num = 1;
            cinfo.scale_denom = 8;
            cinfo.out_color_space = JCS_YCbCr;
            (void)jpeg_start_decompress(&cinfo);
            JSAMPROW rows[1] = {row};
            if (cinfo.output_width <= 64 && jpeg_read_scanlines(&cinfo, rows, 1) == 1) sample = row[1];
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return sample;
}

ProgressiveDCDecoder::ReducedIDCT libjpegReducedIDCT() {
    static const ProgressiveDCDecoder::ReducedIDCT reduced = [] {
        const int half = probedSample(probePicture(16, 2, {0, 1, 2}));
        const int quarter = probedSample(probePicture(32, 4, {1}));
        if (half == 0 && quarter == 0) return ProgressiveDCDecoder::ReducedIDCT::wraps;
        if (half == 255 && quarter == 255) return ProgressiveDCDecoder::ReducedIDCT::saturates;
        return ProgressiveDCDecoder::ReducedIDCT::unknown;
    }();
    return reduced;
}

// The processor time a file's size adds to the line, `times` over (see JPEGDecodeBudget).
std::chrono::nanoseconds processorTimeFor(std::uint64_t fileSize, const JPEGDecodeBudget& budget, std::uint64_t times) {
    const double allowance = static_cast<double>(fileSize) / (1 << 20) *
                             static_cast<double>(budget.processorTimePerMebibyte.count()) * static_cast<double>(times);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::clamp(allowance, 0.0, 1e15)));
}

// The decode itself; see the note at the top on what may live in this frame.
JPEGDecodeEnd runDecode(Session& s, int maximumPixelSize, JPEGDecoded& out) {
    j_decompress_ptr cinfo = &s.cinfo;
    if (setjmp(s.jump) != 0) return s.abandonedAs;

    s.created = true;
    jpeg_create_decompress(cinfo);
    cinfo->src = &s.source;
    cinfo->mem->max_memory_to_use = static_cast<long>(BoundedJPEGDecoder::kCoefficientLimitBytes + (16u << 20));
    s.libraryRealize = cinfo->mem->realize_virt_arrays;
    cinfo->mem->request_virt_barray = requestBlockArray;
    cinfo->mem->realize_virt_arrays = realizeArrays;
    cinfo->mem->access_virt_barray = accessBlockArray;
    jpeg_set_marker_processor(cinfo, JPEG_APP0 + 1, readAppSegment);
    jpeg_set_marker_processor(cinfo, JPEG_APP0 + 2, readAppSegment);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return JPEGDecodeEnd::unreadable;
    s.headerRead = true;
    cinfo->progress = &s.progress;

    out.storedWidth = static_cast<int>(cinfo->image_width);
    out.storedHeight = static_cast<int>(cinfo->image_height);
    const std::int64_t pixels = std::int64_t{out.storedWidth} * out.storedHeight;
    if (pixels < 1) return JPEGDecodeEnd::unreadable;
    if (pixels > s.budget.pixels) return JPEGDecodeEnd::tooLarge;
    if (pixels > BoundedJPEGDecoder::kDenseJPEGPixels &&
        pixels / std::max<std::int64_t>(static_cast<std::int64_t>(s.fileSize), 1) > BoundedJPEGDecoder::kMaximumPixelsPerByte) {
        return JPEGDecodeEnd::tooLarge;
    }
    if (cinfo->arith_code) s.budget.processorTime += processorTimeFor(s.fileSize, s.budget, kArithmeticFactor - 1);
    const bool multiScan = jpeg_has_multiple_scans(cinfo);
    const std::uint64_t coefficients = multiScan ? coefficientBytes(*cinfo) : 0;

    // The smallest scale whose longer side still reaches the size asked for; for a progressive
    // picture, three quarters of it at 1/8, where its AC scans (most of its cost) can be left out,
    // and half of it when the larger scale would need libjpeg's buffer of more than
    // kSmallerScaleCoefficientBytes.
    const int longer = std::max(out.storedWidth, out.storedHeight);
    const auto reaches = [&](int denominator) {
        const int side = (longer + denominator - 1) / denominator;
        if (denominator != 8 || !cinfo->progressive_mode) return side >= maximumPixelSize;
        return coefficients > BoundedJPEGDecoder::kSmallerScaleCoefficientBytes ? side * 2 >= maximumPixelSize
                                                                                : side * 4 >= maximumPixelSize * 3;
    };
    int denominator = 8;
    while (denominator > 1 && !reaches(denominator)) denominator /= 2;
    cinfo->scale_num = 1;
    cinfo->scale_denom = static_cast<unsigned>(denominator);
    if (denominator == 8 && cinfo->progressive_mode && !cinfo->arith_code && cinfo->data_precision == 8 && s.dcDecoder) {
        using Colour = ProgressiveDCDecoder::Colour;
        const J_COLOR_SPACE space = cinfo->jpeg_color_space;
        const auto colour = space == JCS_GRAYSCALE ? Colour::grey
                            : space == JCS_RGB     ? Colour::rgb
                            : space == JCS_CMYK    ? Colour::cmyk
                            : space == JCS_YCCK    ? Colour::ycck
                                                   : Colour::ycc;
        const bool layout = (cinfo->num_components == 1 && space == JCS_GRAYSCALE) ||
                            (cinfo->num_components == 3 && (space == JCS_YCbCr || space == JCS_RGB)) ||
                            (cinfo->num_components == 4 && (space == JCS_CMYK || space == JCS_YCCK));
        // A component transformed at 2x2 or 4x4 is read the way this libjpeg reads it, once known.
        const ProgressiveDCDecoder::ReducedIDCT reduced = libjpegReducedIDCT();
        bool reducedKnown = true;
        for (int i = 0; i < cinfo->num_components; ++i) {
            const jpeg_component_info& c = cinfo->comp_info[i];
            const int scale = ProgressiveDCDecoder::libjpegScale(cinfo->max_h_samp_factor, cinfo->max_v_samp_factor,
                                                                 c.h_samp_factor, c.v_samp_factor);
            if (scale != 1 && reduced == ProgressiveDCDecoder::ReducedIDCT::unknown) reducedKnown = false;
        }
        // libjpeg has read the first scan's header before any is left out: a first scan that is
        // not a DC scan is the library's to take or refuse.
        if (layout && reducedKnown && cinfo->Ss == 0) {
            s.work.fromDCOnly = true;
            const ProgressiveDCDecoder::Frame frame{out.storedWidth, out.storedHeight, cinfo->num_components, colour, reduced};
            const ProgressiveDCDecoder::Bounds bounds{s.stop, s.budget, s.startedAt};
            const JPEGDecodeEnd end = ProgressiveDCDecoder::decode(s.descriptor, s.fileSize, frame, bounds, s.work, out);
            if (end == JPEGDecodeEnd::decoded) out.orientation = exifOrientation(s.exif);
            return end;
        }
    }
    if (coefficients > BoundedJPEGDecoder::kCoefficientLimitBytes) return JPEGDecodeEnd::tooLarge;
    if (denominator == 8 && cinfo->progressive_mode) {
        // At 1/8 a block's output is its DC coefficient alone: the AC scans are left out.
        s.dropACScans = true;
        cinfo->do_block_smoothing = FALSE;
    }
    cinfo->out_color_space =
        cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK ? JCS_CMYK : JCS_EXT_BGRA;

    if (coefficients > 0) {
        if (!coefficientAdmission().acquire(coefficients, s.stop)) return JPEGDecodeEnd::stopped;
        s.admittedBytes = coefficients;
    }
    (void)jpeg_start_decompress(cinfo);  // reads every scan of a multi-scan picture, under the monitor
    out.width = static_cast<int>(cinfo->output_width);
    out.height = static_cast<int>(cinfo->output_height);
    if (out.width < 1 || out.height < 1) return JPEGDecodeEnd::unreadable;
    if (!prepareOutput(s, out)) return JPEGDecodeEnd::tooLarge;

    // Writing the rows visits every block once more (and reads a single-scan picture's data).
    std::uint64_t blocks = 0;
    for (int i = 0; i < cinfo->num_components; ++i) {
        blocks += std::uint64_t{cinfo->comp_info[i].width_in_blocks} * cinfo->comp_info[i].height_in_blocks;
    }
    if (cinfo->arith_code && !multiScan) blocks *= kArithmeticFactor;
    if (cinfo->restart_interval > 0 && !multiScan) blocks += blocks / cinfo->restart_interval * kRestartBlocks;
    const std::uint64_t visitedBefore = s.work.blockVisits;
    s.writingRows = true;
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        JSAMPROW row = cinfo->out_color_space == JCS_CMYK
                           ? s.cmykRow.data()
                           : reinterpret_cast<JSAMPROW>(out.pixels.data() + std::size_t{y} * static_cast<std::size_t>(out.width));
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return JPEGDecodeEnd::unreadable;
        if (cinfo->out_color_space == JCS_CMYK) {
            // Adobe's inverted CMYK, as nearly every CMYK JPEG is written.
            std::uint32_t* target = out.pixels.data() + std::size_t{y} * static_cast<std::size_t>(out.width);
            for (int x = 0; x < out.width; ++x) {
                const unsigned char* p = s.cmykRow.data() + std::size_t(x) * 4;
                const unsigned k = p[3];
                target[x] = 0xFF000000u | (k * p[0] / 255) << 16 | (k * p[1] / 255) << 8 | (k * p[2] / 255);
            }
        }
        s.work.blockVisits = visitedBefore + blocks * cinfo->output_scanline / cinfo->output_height;
        if (s.work.blockVisits > s.budget.blockVisits) return JPEGDecodeEnd::tooCostly;
    }
    s.work.processorTime = threadProcessorTime() - s.startedAt;
    if (s.stop.stop_requested()) return JPEGDecodeEnd::stopped;
    out.orientation = exifOrientation(s.exif);
    return JPEGDecodeEnd::decoded;
}

}  // namespace

void BoundedJPEGDecoder::keepCoefficientMemory(std::uint64_t maximumBytes) {
    keptCoefficientMemory().setLimit(static_cast<std::size_t>(std::min(maximumBytes, kCoefficientLimitBytes)));
}

void BoundedJPEGDecoder::tidyKeptMemory() { keptCoefficientMemory().tidy(); }

void BoundedJPEGDecoder::releaseKeptMemory() { keptCoefficientMemory().release(); }

bool BoundedJPEGDecoder::isJPEG(int descriptor) {
    unsigned char start[3] = {};
    ssize_t got = -1;
    do {
        got = ::pread(descriptor, start, sizeof start, 0);
    } while (got < 0 && errno == EINTR);
    return got == 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

JPEGDecoded BoundedJPEGDecoder::decode(int descriptor, int maximumPixelSize, std::stop_token stop,
                                       const JPEGDecodeBudget& budget, DCDecoder dcDecoder) {
    JPEGDecoded out;
    struct stat status {};
    if (descriptor < 0 || maximumPixelSize < 1 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return out;
    }
    // libjpeg takes the start mark only as the file's first two bytes; the filter, which passes
    // over fill bytes before any marker, must not find one later.
    unsigned char start[2] = {};
    ssize_t got = -1;
    do {
        got = ::pread(descriptor, start, sizeof start, 0);
    } while (got < 0 && errno == EINTR);
    if (got != 2 || start[0] != 0xFF || start[1] != 0xD8) return out;
    Session s;
    s.descriptor = descriptor;
    s.fileSize = static_cast<std::uint64_t>(status.st_size);
    s.stop = std::move(stop);
    s.budget = budget;
    s.budget.processorTime += processorTimeFor(s.fileSize, budget, 1);
    s.dcDecoder = dcDecoder == DCDecoder::whereItApplies;
    s.startedAt = threadProcessorTime();
    try {
        s.buffer.resize(kReadBlock);
        s.raw.resize(kReadBlock);
    } catch (const std::bad_alloc&) {
        return out;
    }
    s.cinfo.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = errorExit;
    s.errors.emit_message = emitMessage;
    s.errors.output_message = outputMessage;
    s.cinfo.client_data = &s;
    s.source.init_source = initSource;
    s.source.fill_input_buffer = fillInputBuffer;
    s.source.skip_input_data = skipInputData;
    s.source.resync_to_restart = jpeg_resync_to_restart;
    s.source.term_source = termSource;
    s.progress.progress_monitor = monitor;

    out.end = runDecode(s, maximumPixelSize, out);
    out.work = s.work;
    out.work.scansLeftOut += s.scansLeftOut;
    if (out.end != JPEGDecodeEnd::decoded) {
        out.pixels.clear();
        out.pixels.shrink_to_fit();
        out.width = 0;
        out.height = 0;
        return out;
    }
    // The ICC profile, when every chunk of it came.
    const bool whole = !s.iccChunks.empty() &&
                       std::all_of(s.iccChunks.begin(), s.iccChunks.end(), [](const auto& chunk) { return !chunk.empty(); });
    if (whole) {
        for (const auto& chunk : s.iccChunks) out.iccProfile.insert(out.iccProfile.end(), chunk.begin(), chunk.end());
    }
    return out;
}

}  // namespace corvane
