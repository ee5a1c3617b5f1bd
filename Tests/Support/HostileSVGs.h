#pragma once
// SVG files that name or carry other pictures, as a stranger's file in Downloads may: an `image`
// naming the file itself, two files naming each other, the process's own descriptors
// (/proc/self/fd/N, one of them the reader's), a FIFO, a JPEG that costs a decoder seconds
// (inline as a `data:` address, and as a file) and a large PNG inline. Each draws a red square
// on a 200 x 200 canvas with its pictures laid over all of it, so a red middle shows that none
// of them was drawn; a comment pads it to the size the similar-image search looks at.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::testing {

// The progressive picture of one grey level with 20,000 empty scans hidden behind a COM segment
// of length 0 that the JPEG decoder's tests make: Qt's own reader takes seconds over it.
std::string jpegBomb();

// `bytes` as a `data:` address of `mime`, in base64.
std::string base64DataAddress(std::string_view mime, std::string_view bytes);

// The red square with one `image` (xlink:href) per address laid over the whole canvas, padded
// with a comment to at least `size` bytes.
std::string svgNaming(const std::vector<std::string>& addresses, std::size_t size = 0);

struct HostileSVG {
    std::string name;  // what it does, for the test's trace
    std::string path;
};

// Writes the table's SVG files into `folder` (an existing folder), with what they name beside
// them (the JPEG as "bomb.dat" and the FIFO "pipe", neither of them a picture by its name), and
// returns the SVG files in the table's order.
std::vector<HostileSVG> writeHostileSVGs(const std::string& folder, std::size_t size = 110'000);

// Until destroyed, opens the FIFO `path` for writing every few seconds, so that a reader stuck
// opening it gets an empty file instead of waiting for good, and counts the times a reader had it
// open (an open for writing that does not wait succeeds only then): a regression fails on that
// count, whatever the machine's speed, rather than hangs the test.
class FIFOReleaser {
public:
    explicit FIFOReleaser(std::string path);
    ~FIFOReleaser();
    FIFOReleaser(const FIFOReleaser&) = delete;
    FIFOReleaser& operator=(const FIFOReleaser&) = delete;

    int released() const { return released_.load(); }

private:
    std::atomic<int> released_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace corvane::testing
