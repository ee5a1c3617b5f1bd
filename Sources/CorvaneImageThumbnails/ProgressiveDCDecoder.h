#pragma once
// A progressive JPEG at 1/8 of its size from its DC coefficients alone: the picture libjpeg gives
// at that scale once the AC scans are left out, pixel for pixel, but with one value a block a
// component kept instead of libjpeg's 64 (its whole-frame coefficient buffer is 290 MiB for 50
// megapixels in 4:4:4; this is under 5 MiB). At 1/8 each block's output is its DC coefficient,
// dequantised, and chroma is repeated over the blocks it covers, as libjpeg does at that scale.
//
// Only Huffman-coded, 8-bit progressive frames of one (grey), three (YCbCr or RGB) or four (CMYK
// or YCCK, shown as the libjpeg road shows them) components whose first scan is a DC one come
// here: BoundedJPEGDecoder has read the header with libjpeg and gives the frame as libjpeg saw
// it; the file is read again from its start and must declare the same frame. The work is bounded
// as libjpeg's is: DC scans begun, blocks visited, the thread's processor time and the caller's
// stop, checked at every row of blocks and every 64 KiB read; AC scans are passed over unread as
// the bytes go by. Entropy-coded data that breaks off or is corrupt is read as libjpeg reads it
// (see the .cpp), to its picture, and counted as a warning. No exceptions, no jumps; thread-safe.

#include <chrono>
#include <cstdint>
#include <stop_token>

#include "CorvaneImageThumbnails/BoundedJPEGDecoder.h"

namespace corvane {

// The processor time the calling thread has used.
std::chrono::nanoseconds jpegThreadProcessorTime();

class ProgressiveDCDecoder {
public:
    enum class Colour { grey, ycc, rgb, cmyk, ycck };
    // How the libjpeg in this process transforms a block at 2x2 and 4x4 (a component sampled
    // at half or a quarter of the largest both ways is decoded at that size when the picture is
    // at 1/8): with its C code, whose range table wraps, or its SIMD code, which saturates.
    // They differ only on values no real picture has; BoundedJPEGDecoder asks the library.
    enum class ReducedIDCT { unknown, wraps, saturates };
    // The frame as libjpeg read it from the header.
    struct Frame {
        int width = 0;
        int height = 0;
        int components = 0;  // 1 (grey), 3 or 4
        Colour colour = Colour::ycc;
        ReducedIDCT reducedIDCT = ReducedIDCT::wraps;
    };
    // The size libjpeg transforms a component's blocks at when the picture is read at 1/8: 1,
    // or 2 or 4 when it is sampled that many times less than the largest both ways.
    static constexpr int libjpegScale(int maxH, int maxV, int h, int v) {
        int scale = 1;
        while (scale < 8 && maxH % (h * scale * 2) == 0 && maxV % (v * scale * 2) == 0) scale *= 2;
        return scale;
    }
    struct Bounds {
        std::stop_token stop;
        JPEGDecodeBudget budget;
        std::chrono::nanoseconds startedAt{0};  // jpegThreadProcessorTime() when the decode began
    };

    // Decodes `descriptor` (pread from its start; `fileSize` bytes) into out.pixels, out.width and
    // out.height (ceil of a eighth of the frame's sides); adds its counts to `work`.
    static JPEGDecodeEnd decode(int descriptor, std::uint64_t fileSize, const Frame& frame, const Bounds& bounds,
                                JPEGDecodeWork& work, JPEGDecoded& out);
};

}  // namespace corvane
