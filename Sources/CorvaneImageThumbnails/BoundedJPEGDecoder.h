#pragma once
// A JPEG decoded on libjpeg(-turbo) under a budget of the work the decoder really does, counted
// as it does it: a source manager of ours feeds it from the file and counts the bytes, its
// progress monitor (called as each scan begins and for each row of blocks it reads) counts the
// scans begun, the blocks visited and the processor time spent, and checks the caller's stop.
// When any is spent, the decode is abandoned through the error manager's jump and refused;
// nothing is guessed from the markers, so a file ends within its budget whatever they say.
//
// The picture is decoded at the smallest of the decoder's scales (1/8, 1/4, 1/2, 1) that still
// gives `maximumPixelSize` on its longer side (three quarters of it at 1/8 for a progressive
// picture). At 1/8 each block's output is its DC coefficient alone: a progressive picture of the
// usual kinds (CMYK included) is then decoded by ProgressiveDCDecoder, which keeps one value a
// block; for any other, its AC scans are left out of what libjpeg reads. libjpeg keeps every
// coefficient of a progressive or multi-scan frame however small the output (two bytes a pixel
// a component): that buffer is bounded by kCoefficientLimitBytes, and the buffers held at once in
// the process by kCoefficientMemoryBytes: a decode waits for room (or the stop), never refused
// for it. The processor time allowed grows with the file's size (see JPEGDecodeBudget).
//
// Pure C++ and libjpeg, no Qt; thread-safe (each call has its own decoder).

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <vector>

namespace corvane {

struct JPEGDecodeBudget {
    // About a second of the decoder's work on a busy machine: an empty scan costs some 15 ns a
    // block, a data-carrying one more; a 50-megapixel progressive photo visits about 15 million.
    std::uint64_t blockVisits = 60'000'000;
    // Scans begun. Ordinary encoders write 1 to about 12 (jpeg_simple_progression 10, mozjpeg
    // about 12); each costs a pass over its blocks anyway.
    int scans = 500;
    // Processor time of the decoding thread: the backstop for whatever costs more per block
    // than counted. A progressive picture's coefficient buffer is first touched page by page:
    // 290 MiB for 50 megapixels in 4:4:4 costs most of a second on a busy virtual machine.
    std::chrono::nanoseconds processorTime = std::chrono::milliseconds(1500);
    // ... and this much more for each MiB of the file (four times as much when arithmetic-coded).
    // Decoding a photograph's data costs in proportion to it: a progressive one's scans some
    // 70-130 ms a MiB on a machine at load 20 (arithmetic-coded, 250), its buffer's first touch
    // besides. So an ordinary photo stays well inside its line however busy the machine, and
    // its outcome does not hang on the load, while a file that costs far more than its bytes
    // still ends near the base line.
    std::chrono::nanoseconds processorTimePerMebibyte = std::chrono::milliseconds(300);
    // Decodes over these many pixels are refused before they start.
    std::int64_t pixels = 250'000'000;
};

enum class JPEGDecodeEnd {
    decoded,
    stopped,     // the caller's stop came first
    tooCostly,   // the work budget was spent (scans, blocks or processor time)
    tooLarge,    // more pixels or coefficient memory than allowed, or more pixels than its bytes carry
    unreadable,  // not a JPEG the decoder reads (a fatal decoder error)
};

// What the decoder did, as its monitor counted it.
struct JPEGDecodeWork {
    int scans = 0;                   // scans begun (input_scan_number)
    int scansLeftOut = 0;            // AC scans not given to it (a progressive picture at 1/8)
    std::uint64_t blockVisits = 0;   // 8 x 8 blocks visited, reading scans and writing rows
    std::uint64_t bytesRead = 0;     // bytes the source manager fed it
    int warnings = 0;                // corrupt data it read past (libjpeg's warnings)
    bool fromDCOnly = false;         // decoded by ProgressiveDCDecoder, without the coefficient buffer
    std::chrono::nanoseconds processorTime{0};
};

struct JPEGDecoded {
    JPEGDecodeEnd end = JPEGDecodeEnd::unreadable;
    JPEGDecodeWork work;
    int storedWidth = 0;  // the frame's size
    int storedHeight = 0;
    int width = 0;  // the decoded (scaled) size; pixels empty unless decoded
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xFFRRGGBB, row by row
    int orientation = 1;                // EXIF orientation, 1 to 8
    std::vector<unsigned char> iccProfile;
};

class BoundedJPEGDecoder {
public:
    // A 50-megapixel progressive picture in 4:4:4 keeps about 290 MiB; 4:2:0, 145 MiB; 39
    // megapixels in CMYK, 300 MiB. Pictures ProgressiveDCDecoder reads at 1/8 need none of it.
    static constexpr std::uint64_t kCoefficientLimitBytes = std::uint64_t{300} << 20;
    // All decodes of the process together hold no more than one picture may.
    static constexpr std::uint64_t kCoefficientMemoryBytes = kCoefficientLimitBytes;
    // Above this (a 28-megapixel picture in 4:4:4, 56 in 4:2:0), a progressive picture is read at
    // 1/8 from its DC whenever that gives half the size asked for (a preview of 1200 pixels from
    // 600), so that a decode stays within about 200 MB.
    static constexpr std::uint64_t kSmallerScaleCoefficientBytes = std::uint64_t{160} << 20;
    // Above 16 megapixels, a file declaring more pixels a byte than this carries no picture:
    // even one colour needs a few bits per block (about 256 pixels a byte at most).
    static constexpr std::int64_t kDenseJPEGPixels = 16'000'000;
    static constexpr std::int64_t kMaximumPixelsPerByte = 2048;

    // Keeps up to `maximumBytes` (at most kCoefficientLimitBytes) of coefficient memory from one
    // decode to the next, resident, for a process that decodes picture after picture (the
    // picture worker); 0, the default, keeps none. Lent to one decode at a time; a decode
    // needing more replaces it, one needing it while another holds it maps its own.
    static void keepCoefficientMemory(std::uint64_t maximumBytes);
    // Zeroes now what the last decode wrote in the kept memory (else the next decode does, before
    // it starts): for the time between pictures.
    static void tidyKeptMemory();
    // Gives the kept memory back to the system (kept again at the next decode that needs it),
    // so that another format's decode has the room.
    static void releaseKeptMemory();

    // Whether the open file starts as a JPEG does (FF D8 FF); read with pread.
    static bool isJPEG(int descriptor);
    // The picture in `descriptor` (read with pread from its start; not closed).
    // `dcDecoder` may turn ProgressiveDCDecoder off, leaving every picture to libjpeg.
    enum class DCDecoder { whereItApplies, never };
    static JPEGDecoded decode(int descriptor, int maximumPixelSize, std::stop_token stop = {},
                              const JPEGDecodeBudget& budget = {}, DCDecoder dcDecoder = DCDecoder::whereItApplies);
};

}  // namespace corvane
