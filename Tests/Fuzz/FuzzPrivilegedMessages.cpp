// Feeds arbitrary bytes to the helper protocol's readers: the frame reader (through a socket
// pair) and every reply and request decoder, as the daemon and the client receive them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedFanCommand.h"
#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"
#include "CorvanePrivilegedCore/PrivilegedReply.h"

namespace {

// Each reply reader gets the raw bytes; a corvane::Error thrown for malformed input is caught and
// dropped, so only crashes, hangs, sanitizer reports or other exception types surface as findings.
template <class T>
void readReply(std::string_view bytes) {
    try {
        (void)corvane::PrivilegedReply<T>::read(bytes);
    } catch (const corvane::Error&) {
    }
}

// Request decoders are driven the same way, as the daemon receives requests, with corvane::Error
// caught.
template <class T>
void decodeRequest(std::string_view bytes) {
    try {
        (void)corvane::decodePrivileged<T>(bytes);
    } catch (const corvane::Error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace corvane;
    // The same bytes go to every reader and decoder in turn, so one input exercises each reply and
    // request format.
    readReply<PrivilegedHelperStatus>(bytes);
    readReply<std::vector<PrivilegedCacheRecord>>(bytes);
    readReply<std::vector<PrivilegedLogOutcome>>(bytes);
    readReply<std::vector<PrivilegedApplicationRecord>>(bytes);
    readReply<std::vector<PrivilegedApplicationOutcome>>(bytes);
    readReply<std::vector<PrivilegedLogRecord>>(bytes);
    readReply<std::vector<PrivilegedRecovery>>(bytes);
    readReply<bool>(bytes);
    decodeRequest<PrivilegedCleanupRequest>(bytes);
    decodeRequest<PrivilegedLogRequest>(bytes);
    decodeRequest<PrivilegedApplicationRequest>(bytes);
    decodeRequest<PrivilegedApplicationPreparation>(bytes);
    decodeRequest<PrivilegedFanCommand>(bytes);

    int fds[2];
    // Inputs over 65536 bytes skip the socket step. Closing the write end before reading lets the
    // frame reader reach end of stream rather than wait for more bytes.
    if (size <= 65536 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
        writePrivilegedBytes(fds[1], bytes);
        ::close(fds[1]);
        PrivilegedFrameReader reader(fds[0]);
        try {
            // Frames are pulled until next yields a false value or throws, passing 1024 on each
            // call.
            while (reader.next(1024)) {
            }
        } catch (const Error&) {
        }
        ::close(fds[0]);
    }
    return 0;
}
