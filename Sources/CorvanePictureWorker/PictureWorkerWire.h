#pragma once
// What the picture worker and the application say to each other over their one stream socket.
// The application sends a request (its bytes, with two descriptors attached as SCM_RIGHTS: the
// picture's open file, then a memory file of its own, kept for that worker, at least
// kPixelBytes(maximumPixelSize) long); the worker writes a decoded picture's width x height pixels (0xAARRGGBB, not
// premultiplied, row by row) at the start of the memory file and answers a reply header. One
// request at a time. The pixels go through memory rather than the socket: a socket's buffer
// would pass a preview in twenty turns of both processes, each a wait for a processor on a
// busy machine.
// When it is ready (sandboxed, decoders loaded) the worker first sends one hello.
//
// The worker is the side not trusted: the application checks every reply against its own
// request (sizes within what it asked, the pixel count the header implies) before believing it.
// Header only: the worker program and the engines' client share it, and nothing else of either.

#include <cstdint>

namespace corvane::pictureworker {

inline constexpr std::uint32_t kHelloMagic = 0x434f5057;    // "WPOC" on the wire
inline constexpr std::uint32_t kRequestMagic = 0x51525043;  // "CPRQ"
inline constexpr std::uint32_t kReplyMagic = 0x50525043;    // "CPRP"

// The descriptor the worker finds its socket on; every other descriptor is closed at its start.
inline constexpr int kSocketDescriptor = 3;

// Exit statuses of the worker that name why it ended (any other end is the decoder failing).
inline constexpr int kExitOutOfMemory = 86;  // an allocation failed at its memory limit
inline constexpr int kExitNoSandbox = 87;    // its limits or filter could not be set: it decodes nothing

// The bytes of the pixels of a picture of at most `maximumPixelSize` on its longer side.
inline constexpr std::uint64_t kPixelBytes(std::uint32_t maximumPixelSize) {
    return std::uint64_t{maximumPixelSize} * maximumPixelSize * 4;
}

struct Hello {
    std::uint32_t magic = kHelloMagic;
    std::uint32_t version = 1;
};

struct Request {
    std::uint32_t magic = kRequestMagic;
    std::uint32_t maximumPixelSize = 0;  // the longer side of the picture given back, at most
};

enum class Outcome : std::uint32_t {
    decoded = 0,    // the pixels are in the memory file
    notDecoded = 1, // no picture the decoders know, unreadable or empty: no reason to show
    tooLarge = 2,   // refused for its size or the memory decoding it would take
    tooCostly = 3,  // refused for the decoder's work on it
    unsupportedCoding = 4,  // a known kind of picture in a coding the decoders do not read
    damaged = 5,    // a known kind of picture, cut short or malformed
};

struct Reply {
    std::uint32_t magic = kReplyMagic;
    Outcome outcome = Outcome::notDecoded;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int64_t pixelWidth = 0;   // the full picture's size as stored in the file
    std::int64_t pixelHeight = 0;
};

}  // namespace corvane::pictureworker
