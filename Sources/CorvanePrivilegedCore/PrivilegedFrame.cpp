/*
 * Builds and parses the frame layout the header describes. encodePrivilegedFrame writes header,
 * name and data into one string. PrivilegedFrameReader keeps the bytes read from its descriptor in
 * buffer_, with start_ marking the first unconsumed byte; next() takes the header, the name and
 * then the data through fill() and consume(), and leaves any bytes of a following frame buffered.
 * writePrivilegedBytes sends such a string with non-blocking sends, polling between partial
 * writes.
 */
#include "CorvanePrivilegedCore/PrivilegedFrame.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

// Bytes asked of each read() call, and the largest piece of frame data taken per loop step.
constexpr std::size_t kReadChunk = 16384;
constexpr std::uint8_t kHasData = 0x01;

// Most significant byte first: 0x00000102 becomes the bytes 00 00 01 02.
void putBigEndian32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 24) & 0xFF));
    out.push_back(static_cast<char>((value >> 16) & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

std::uint32_t bigEndian32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

}  // namespace

PrivilegedFramingError::PrivilegedFramingError(std::string description)
    : Error("Corvane.PrivilegedFrame", 1, std::move(description)) {}

std::string encodePrivilegedFrame(std::uint32_t callID, std::string_view operation,
                                  const std::optional<std::string_view>& data) {
    // The name length must fit the one-byte field, and the reader rejects 0 or more than 32, so
    // both ends are checked before writing.
    if (operation.empty() || operation.size() > kPrivilegedFrameMaximumNameBytes) {
        throw PrivilegedFramingError("operation name of " + std::to_string(operation.size()) + " bytes");
    }
    const std::size_t dataLength = data ? data->size() : 0;
    // The length field holds 32 bits.
    if (dataLength > std::numeric_limits<std::uint32_t>::max()) {
        throw PrivilegedFramingError("data of " + std::to_string(dataLength) + " bytes");
    }
    std::string frame;
    frame.reserve(kPrivilegedFrameHeaderBytes + operation.size() + dataLength);
    putBigEndian32(frame, static_cast<std::uint32_t>(dataLength));
    putBigEndian32(frame, callID);
    // A present but empty argument still sets the flag, so the reader can tell it from no
    // argument.
    frame.push_back(static_cast<char>(data ? kHasData : 0));
    frame.push_back(static_cast<char>(operation.size()));
    frame.append(operation);
    if (data) frame.append(*data);
    return frame;
}

// Reads until at least `count` bytes lie past start_. Before each read the buffer is emptied when
// everything is consumed, or its consumed prefix erased once it reaches a chunk, so it does not
// keep growing over a long connection. Returns false at end of stream even when some bytes are
// buffered; the caller decides whether that end is clean.
bool PrivilegedFrameReader::fill(std::size_t count) {
    while (buffer_.size() - start_ < count) {
        if (start_ > 0 && start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        } else if (start_ >= kReadChunk) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        char chunk[kReadChunk];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // A non-blocking descriptor has nothing yet: wait in poll with no timeout until it is
        // readable, then retry the read; EINTR from poll just loops.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd descriptor{fd_, POLLIN, 0};
            if (::poll(&descriptor, 1, -1) < 0 && errno != EINTR) throw Error::posix(errno);
            continue;
        }
        throw Error::posix(errno);
    }
    return true;
}

void PrivilegedFrameReader::consume(std::size_t count) { start_ += count; }

std::optional<PrivilegedFrame> PrivilegedFrameReader::next(std::size_t maximumDataBytes) {
    // Only an end of stream before the first byte of a frame is clean; once one byte has arrived,
    // a short header is a framing error.
    if (!fill(1)) return std::nullopt;
    if (!fill(kPrivilegedFrameHeaderBytes)) throw PrivilegedFramingError("stream ended inside a frame header");
    // Points into buffer_, which the next fill() may append to or compact, so every header field
    // is read before the name is filled.
    const char* header = buffer_.data() + start_;
    PrivilegedFrame frame;
    frame.dataLength = bigEndian32(header);
    frame.callID = bigEndian32(header + 4);
    const auto flags = static_cast<std::uint8_t>(header[8]);
    const auto nameLength = static_cast<std::size_t>(static_cast<std::uint8_t>(header[9]));
    // Any bit other than bit 0 is rejected.
    if ((flags & ~kHasData) != 0) throw PrivilegedFramingError("unknown frame flags");
    if (nameLength == 0 || nameLength > kPrivilegedFrameMaximumNameBytes) {
        throw PrivilegedFramingError("operation name of " + std::to_string(nameLength) + " bytes");
    }
    frame.hasData = (flags & kHasData) != 0;
    // Without the flag the length must be 0; with it a length of 0 is still allowed.
    if (!frame.hasData && frame.dataLength != 0) throw PrivilegedFramingError("data in a frame without data");
    consume(kPrivilegedFrameHeaderBytes);

    if (!fill(nameLength)) throw PrivilegedFramingError("stream ended inside a frame name");
    frame.operation.assign(buffer_, start_, nameLength);
    consume(nameLength);

    std::uint64_t remaining = frame.dataLength;
    // The limit is checked before reserving, so a large announced length never allocates. Example:
    // with a 65536 limit and dataLength 70000, the loop still reads all 70000 bytes in pieces of
    // at most 16384 and keeps none.
    frame.oversized = frame.dataLength > maximumDataBytes;
    if (!frame.oversized) frame.data.reserve(static_cast<std::size_t>(frame.dataLength));
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kReadChunk));
        // fill(1) reads only when nothing is buffered, and the step takes just what is already
        // there, up to `want`, so it never waits for more bytes than the frame still owes.
        if (!fill(1)) throw PrivilegedFramingError("stream ended inside frame data");
        const std::size_t take = std::min(want, buffer_.size() - start_);
        if (!frame.oversized) frame.data.append(buffer_, start_, take);
        consume(take);
        remaining -= take;
    }
    return frame;
}

std::size_t writePrivilegedBytes(int fd, std::string_view bytes,
                                 std::optional<std::chrono::steady_clock::time_point> deadline,
                                 std::stop_token stop) {
    using namespace std::chrono;
    std::size_t written = 0;
    while (written < bytes.size()) {
        if (stop.stop_requested()) return written;
        // MSG_DONTWAIT makes each send non-blocking even on a blocking socket, so waiting happens
        // only in poll, where stop and the deadline are checked; MSG_NOSIGNAL turns a closed peer
        // into an EPIPE error thrown below instead of a signal.
        const ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A send that returns 0 falls through to waiting, the same as EAGAIN.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw Error::posix(errno);
        // Full: wait for room, in short slices so a stop request is seen promptly.
        int waitMilliseconds = 50;
        if (deadline) {
            // The time left is rounded down to milliseconds, so less than 1 ms left counts as
            // passed. Example: 30 ms left polls for 30 ms instead of 50.
            const auto left = duration_cast<milliseconds>(*deadline - steady_clock::now()).count();
            if (left <= 0) return written;
            waitMilliseconds = static_cast<int>(std::min<long long>(left, waitMilliseconds));
        }
        pollfd descriptor{fd, POLLOUT, 0};
        // Poll's result is not inspected: ready or timed out, the loop retries send and checks
        // stop and the deadline again.
        if (::poll(&descriptor, 1, waitMilliseconds) < 0 && errno != EINTR) throw Error::posix(errno);
    }
    return written;
}

}  // namespace corvane
