#pragma once
// JPEG files made with libjpeg's compressor, for the decoder's tests and benchmark: photo-like
// pictures (gradients, shapes, fine grain; or a camera's texture and noise) in each chroma layout
// or in CMYK, baseline or progressive (jpeg_simple_progression), arithmetic-coded or with restart
// markers; and the files that cost a decoder far more than their bytes (empty scans hidden
// behind a malformed segment). Encoded a row at a time, so a 50-megapixel picture needs no
// full-size buffer. Deterministic for a seed.

#include <string>
#include <vector>

namespace corvane::testing {

enum class JPEGSampling { yuv420, yuv422, yuv444, grey, yuv411, yuv440 };
const char* samplingName(JPEGSampling sampling);

// One scan of a progressive file: components by index in the frame, spectral band, approximation.
struct JPEGScan {
    std::vector<int> components;
    int start = 0;
    int end = 0;
    int high = 0;
    int low = 0;
};

struct JPEGEncoding {
    int width = 640;
    int height = 480;
    JPEGSampling sampling = JPEGSampling::yuv420;
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartInterval = 0;  // in MCUs; 1 puts a restart marker after every MCU
    int quality = 90;
    bool flat = false;  // one grey level instead of a picture: a small file of any size
    bool camera = false;  // a camera's texture and sensor noise over the picture, in place of its light grain
    bool rgb = false;   // colour stored as RGB (an Adobe marker) instead of YCbCr
    // Four components, as prepress writes them: Adobe's inverted CMYK, stored as such or as YCCK
    // (colour as YCbCr, K as it is; K sampled as the first component).
    bool cmyk = false;
    bool ycck = false;
    std::vector<JPEGScan> scans;  // a progressive file's own scans instead of the usual ones
    int seed = 1;
};

// The encoded file; empty when the encoder failed.
std::string encodedJPEG(const JPEGEncoding& encoding);

// A progressive file of DC alone, every difference zero (a one-code table, one bit a block): a
// flat picture of any size in a few hundred kilobytes. `components` is 1 (grey), 3 (YCbCr) or 4
// (CMYK, with Adobe's marker).
std::string flatDCOnlyJPEG(int width, int height, int components = 3);

// `jpeg` (progressive, or of one component a scan) with `emptyScans` scans without data of its
// first component's AC coefficients put before its end mark, behind a segment `marker` (0xFE COM,
// 0xE0-0xEF APPn, 0xDC DNL) whose length field says `segmentLength` (0 and 1 are malformed: a
// decoder reads the segment as empty and goes on). No segment when `marker` is 0.
std::string withHiddenScans(std::string jpeg, int marker, int segmentLength, int emptyScans);

}  // namespace corvane::testing
