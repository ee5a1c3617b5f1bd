#pragma once
// The helper's wire format on its Unix-domain stream socket. One connection carries many
// calls, possibly overlapping; each request and each reply is one frame:
//
//   offset  size  field
//   0       4     dataLength   unsigned, big-endian: byte count of the data
//   4       4     callID       unsigned, big-endian: chosen by the client, echoed by the reply
//   8       1     flags        bit 0: the frame carries data (clear for requests of operations
//                              without an argument, set on every reply); other bits zero
//   9       1     nameLength   1 to 32
//   10      n     name         the operation's name ("cleanCaches"), echoed by the reply
//   10+n    ...   data         the request JSON or the PrivilegedReply envelope JSON
//
// A reader never allocates from the announced length before checking it against its limit: a
// frame whose data exceeds the limit is read through in small pieces, discarded, and handed
// over marked `oversized`, so the stream stays usable and the receiver can answer that one
// call. A header that breaks the rules above, or an end of stream inside a frame, is a
// framing error after which the connection cannot be trusted and must be closed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Corvane/Shared/Error.h"

namespace corvane {

struct PrivilegedFrame {
    std::uint32_t callID = 0;
    std::string operation;
    bool hasData = false;
    // Empty when `oversized`.
    std::string data;
    // The length the sender announced.
    std::uint64_t dataLength = 0;
    // The data was longer than the reader's limit and was discarded unread.
    bool oversized = false;

    bool operator==(const PrivilegedFrame&) const = default;
};

inline constexpr std::size_t kPrivilegedFrameHeaderBytes = 10;
inline constexpr std::size_t kPrivilegedFrameMaximumNameBytes = 32;

// A frame that breaks the format, or a stream that ends inside a frame.
class PrivilegedFramingError : public Error {
public:
    explicit PrivilegedFramingError(std::string description);
    CORVANE_ERROR_BOILERPLATE(PrivilegedFramingError)
};

// The bytes of one frame. Throws PrivilegedFramingError for a name outside 1-32 bytes or data
// over 4 GiB.
std::string encodePrivilegedFrame(std::uint32_t callID, std::string_view operation,
                                  const std::optional<std::string_view>& data);

// Reads frames from one stream descriptor (blocking or not: it waits with poll). Owned by the
// one thread that reads the descriptor. Shutting the socket down wakes a waiting read.
class PrivilegedFrameReader {
public:
    explicit PrivilegedFrameReader(int fd) : fd_(fd) {}

    // The next frame; nullopt at a clean end of stream between frames. Data longer than
    // `maximumDataBytes` is discarded (see above). Throws PrivilegedFramingError, or a POSIX
    // error when reading fails.
    std::optional<PrivilegedFrame> next(std::size_t maximumDataBytes);

private:
    // Ensures `count` buffered bytes; false at end of stream.
    bool fill(std::size_t count);
    void consume(std::size_t count);

    int fd_;
    std::string buffer_;
    std::size_t start_ = 0;
};

// Writes all of `bytes` to a stream socket (no SIGPIPE), waiting with poll while the socket is
// full, until `deadline` or until `stop` is requested. Returns the number of bytes written:
// all of them, or fewer when the deadline passed or stop was requested first. Throws a POSIX
// error when the socket fails.
std::size_t writePrivilegedBytes(int fd, std::string_view bytes,
                                 std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                                 std::stop_token stop = {});

}  // namespace corvane
