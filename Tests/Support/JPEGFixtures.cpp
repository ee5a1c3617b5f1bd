/*
 * Encodes synthetic test JPEGs with libjpeg from a procedural picture, and builds or edits JPEG
 * byte streams by hand. encodedJPEG points libjpeg's error handler at a longjmp back into
 * encodeInto. encodeInto sets the colour space, sampling, coding and an optional scan script, then
 * writes the picture row by row from pictureRow, with cameraDetail adding texture and noise when
 * asked. Encoder holds libjpeg's state, the memory destination's buffer and the scan script, so
 * they outlive a jump and are released by one destructor. flatDCOnlyJPEG writes a whole file by
 * hand, and withHiddenScans inserts an optional segment and data-less scans before an existing end
 * marker.
 */
#include "Support/JPEGFixtures.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace corvane::testing {

namespace {

// created tells the destructor whether jpeg_create_compress was reached. output is the buffer
// jpeg_mem_dest allocates and grows, released with free.
struct Encoder {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    bool created = false;
    std::vector<jpeg_scan_info> script;  // here, not in the frame a jump leaves

    ~Encoder() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(output);
    }
};

// error_exit must not return to libjpeg. This one jumps back to encodeInto's setjmp, finding the
// Encoder through client_data, which encodedJPEG sets.
void failed(j_common_ptr common) { std::longjmp(static_cast<Encoder*>(common->client_data)->jump, 1); }
// Discards libjpeg's warnings and messages instead of printing them.
void quiet(j_common_ptr) {}

// Xor-shifts and multiplications, so nearby inputs give unrelated outputs; it depends only on x,
// so the same seed always yields the same picture.
std::uint32_t hashed(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// What a camera adds to a scene: texture down to a few pixels (foliage and grass over the lower
// part, a woven band across it) and each channel's own sensor noise (about 5 levels, as at
// ISO 400-800), so that the entropy-coded data weighs what a photograph's does.
void cameraDetail(const JPEGEncoding& e, std::uint32_t seed, int x, int y, int (&rgb)[3]) {
    // One value from -32 to 31 per corner of a 4 x 4 cell, taken from the low 6 bits of a hash of
    // the seed and the corner's coordinates.
    const auto lattice = [&](int i, int j) {
        return static_cast<int>(hashed(seed ^ (static_cast<std::uint32_t>(i) * 73856093U) ^ (static_cast<std::uint32_t>(j) * 19349663U)) & 63) - 32;
    };
    const int i = x >> 2;
    const int j = y >> 2;
    const int fx = x & 3;
    const int fy = y & 3;
    // Bilinear interpolation: the weights (4 - fx, fx) across and (4 - fy, fy) down total 16,
    // which the division removes. At fx = fy = 0, leaves equals lattice(i, j).
    const int top = lattice(i, j) * (4 - fx) + lattice(i + 1, j) * fx;
    const int bottom = lattice(i, j + 1) * (4 - fx) + lattice(i + 1, j + 1) * fx;
    const int leaves = (top * (4 - fy) + bottom * fy) / 16;  // -32 .. 31
    // The lower part starts below two fifths of the height (rows 401 on for a height of 1000);
    // above it the texture is a third as strong.
    const bool lower = y * 5 > e.height * 2;
    int texture = lower ? leaves : leaves / 3;
    // The band covers columns strictly between a tenth and three tenths of the width, for example
    // 101 to 299 for a width of 1000.
    const bool band = x * 10 > e.width && x * 10 < e.width * 3;
    if (band) texture += static_cast<int>(18 * std::sin(x * 1.7) * std::sin(y * 1.9));
    const std::uint32_t h = hashed(seed ^ static_cast<std::uint32_t>(y * 65599 + x) ^ 0x9E3779B9U);
    for (int c = 0; c < 3; ++c) {
        // Each channel takes two 4-bit draws from its own byte of h, and a third from bits 24 + 2c
        // upward, so the third draws of neighbouring channels share bits. The sum of 0 to 45, less
        // 22, scaled by 2/3, gives noise from -14 to 15.
        const std::uint32_t n = h >> (c * 8);
        // Three uniform draws of 0-15 summed: near-normal, about 7.5 levels wide, scaled to 5.
        const int noise = ((static_cast<int>(n & 15) + static_cast<int>((n >> 4) & 15) + static_cast<int>((h >> (24 + c * 2)) & 15)) - 22) * 2 / 3;
        rgb[c] = std::clamp(rgb[c] + texture + noise, 0, 255);
    }
}

// Row `y` of the picture, RGB or grey: a diagonal gradient, a few discs and bars of their own
// colour, and a grain of a few levels, like a photograph's texture.
void pictureRow(const JPEGEncoding& e, int y, std::vector<unsigned char>& row, int components) {
    const std::uint32_t seed = static_cast<std::uint32_t>(e.seed) * 2654435761U;
    for (int x = 0; x < e.width; ++x) {
        int rgb[3];
        // A flat picture is mid grey everywhere, with no discs, bars, texture or grain.
        if (e.flat) {
            rgb[0] = rgb[1] = rgb[2] = 128;
        } else {
            const double u = static_cast<double>(x) / e.width;
            const double v = static_cast<double>(y) / e.height;
            rgb[0] = static_cast<int>(60 + 120 * u + 40 * std::sin(9 * v + e.seed));
            rgb[1] = static_cast<int>(70 + 100 * v + 30 * std::cos(7 * u));
            rgb[2] = static_cast<int>(90 + 80 * (1 - u) * v);
            for (int disc = 0; disc < 5; ++disc) {
                const std::uint32_t h = hashed(seed + static_cast<std::uint32_t>(disc));
                // Each disc's centre comes from the two halves of one hash, as fractions of width
                // and height. The radius is 0.05 to 0.15 of the width, and dy is rescaled to width
                // units so discs are round in pixels; a later disc overwrites an earlier one where
                // they overlap.
                const double cx = (h & 0xFFFF) / 65535.0;
                const double cy = (h >> 16) / 65535.0;
                const double r = 0.05 + 0.1 * ((hashed(h) & 0xFF) / 255.0);
                const double dx = u - cx;
                const double dy = (v - cy) * e.height / e.width;
                if (dx * dx + dy * dy < r * r) {
                    rgb[0] = static_cast<int>(hashed(h + 1) & 0xFF);
                    rgb[1] = static_cast<int>(hashed(h + 2) & 0xFF);
                    rgb[2] = static_cast<int>(hashed(h + 3) & 0xFF);
                }
            }
            // Columns are grouped into strips width / 23 wide (at least 1), and every seventh
            // strip from the fourth has its green halved. A width of 230 gives columns 30-39,
            // 100-109, 170-179 and so on.
            if ((x / std::max(1, e.width / 23)) % 7 == 3) rgb[1] = rgb[1] / 2;
            if (e.camera) {
                cameraDetail(e, seed, x, y, rgb);
            } else {
                // A grain from -8 to 8 (the hash modulo 17, less 8), the same for all three
                // channels.
                const int grain = static_cast<int>(hashed(seed ^ static_cast<std::uint32_t>(y * 65599 + x)) % 17) - 8;
                for (int& c : rgb) c = std::clamp(c + grain, 0, 255);
            }
        }
        if (components == 1) {
            // The weights 54, 183 and 18 add up to 255, so white (255, 255, 255) maps to 255.
            row[static_cast<std::size_t>(x)] = static_cast<unsigned char>((54 * rgb[0] + 183 * rgb[1] + 18 * rgb[2]) / 255);
        } else if (components == 4) {
            // Inverted inks: the colour as it is, and a little black where the picture is dark.
            for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x) * 4 + c] = static_cast<unsigned char>(rgb[c]);
            // The fourth channel is 255 less how far the brightest channel falls below 96: a
            // brightest channel of 40 gives 199, and one of 96 or more gives 255.
            row[static_cast<std::size_t>(x) * 4 + 3] = static_cast<unsigned char>(255 - std::max(0, 96 - std::max({rgb[0], rgb[1], rgb[2]})));
        } else {
            for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x) * 3 + c] = static_cast<unsigned char>(rgb[c]);
        }
    }
}

bool encodeInto(Encoder& encoder, const JPEGEncoding& e, std::vector<unsigned char>& row) {
    jpeg_compress_struct* cinfo = &encoder.cinfo;
    // setjmp returns non-zero when failed() jumps back after a libjpeg error. created is set just
    // before creation, so after any later jump the destructor calls jpeg_destroy_compress.
    if (setjmp(encoder.jump) != 0) return false;
    encoder.created = true;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &encoder.output, &encoder.outputSize);
    const bool grey = e.sampling == JPEGSampling::grey;
    const bool inks = e.cmyk || e.ycck;
    cinfo->image_width = static_cast<JDIMENSION>(e.width);
    cinfo->image_height = static_cast<JDIMENSION>(e.height);
    // Ink pictures take four input components, grey ones one and the rest three; pictureRow writes
    // the row in the matching layout.
    cinfo->input_components = inks ? 4 : grey ? 1 : 3;
    cinfo->in_color_space = inks ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults chooses the file's colour space and components from in_color_space, so it
    // must follow it, and every override below must come after it.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, e.quality, TRUE);
    if (inks) jpeg_set_colorspace(cinfo, e.ycck ? JCS_YCCK : JCS_CMYK);
    if (!grey || inks) {
        // Stores the three components as RGB rather than converting them to YCbCr.
        if (e.rgb) jpeg_set_colorspace(cinfo, JCS_RGB);
        // Only the first component's factors vary; the others stay 1 x 1. 4:1:1 is 4 x 1, 4:4:4 is
        // 1 x 1, 4:4:0 is 1 x 2, 4:2:0 is 2 x 2, and 4:2:2 (or grey sampling with inks) is 2 x 1.
        const int horizontal = e.sampling == JPEGSampling::yuv411   ? 4
                               : e.sampling == JPEGSampling::yuv444 || e.sampling == JPEGSampling::yuv440 ? 1
                                                                                                         : 2;
        const int vertical = e.sampling == JPEGSampling::yuv420 || e.sampling == JPEGSampling::yuv440 ? 2 : 1;
        cinfo->comp_info[0].h_samp_factor = horizontal;
        cinfo->comp_info[0].v_samp_factor = vertical;
        for (int c = 1; c < 3; ++c) cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
        if (inks) {
            // The fourth component is sampled like the first.
            cinfo->comp_info[3].h_samp_factor = horizontal;
            cinfo->comp_info[3].v_samp_factor = vertical;
        }
    }
    cinfo->arith_code = e.arithmetic ? TRUE : FALSE;
    // The number of MCUs between restart markers, where 0 means none.
    cinfo->restart_interval = e.restartInterval;
    // Held by the Encoder, so the scan_info pointer stays valid until compression ends.
    std::vector<jpeg_scan_info>& script = encoder.script;
    if (e.progressive && !e.scans.empty()) {
        for (const JPEGScan& scan : e.scans) {
            jpeg_scan_info info{};
            info.comps_in_scan = static_cast<int>(scan.components.size());
            // At most MAX_COMPS_IN_SCAN indices are copied, while comps_in_scan still takes the
            // full count given.
            for (std::size_t i = 0; i < scan.components.size() && i < MAX_COMPS_IN_SCAN; ++i) info.component_index[i] = scan.components[i];
            info.Ss = scan.start;
            info.Se = scan.end;
            info.Ah = scan.high;
            info.Al = scan.low;
            script.push_back(info);
        }
        cinfo->scan_info = script.data();
        cinfo->num_scans = static_cast<int>(script.size());
    } else if (e.progressive) {
        // Without a script, libjpeg's standard progressive sequence is used.
        jpeg_simple_progression(cinfo);
    }
    jpeg_start_compress(cinfo, TRUE);
    for (int y = 0; y < e.height; ++y) {
        // A flat picture's rows are all alike: made once.
        if (!e.flat || y == 0) pictureRow(e, y, row, cinfo->input_components);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    // Finishing flushes the memory destination, which then sets output and outputSize.
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

const char* samplingName(JPEGSampling sampling) {
    switch (sampling) {
        case JPEGSampling::yuv420: return "4:2:0";
        case JPEGSampling::yuv422: return "4:2:2";
        case JPEGSampling::yuv444: return "4:4:4";
        case JPEGSampling::grey: return "grey";
        case JPEGSampling::yuv411: return "4:1:1";
        case JPEGSampling::yuv440: return "4:4:0";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "?";
}

std::string encodedJPEG(const JPEGEncoding& encoding) {
    // A zero or negative dimension returns an empty string before libjpeg is touched.
    if (encoding.width < 1 || encoding.height < 1) return {};
    // Four bytes per pixel fits the widest layout pictureRow writes.
    std::vector<unsigned char> row(static_cast<std::size_t>(encoding.width) * 4);
    Encoder encoder;
    // The error manager is installed before any libjpeg call, so errors jump back to encodeInto
    // instead of ending the process.
    encoder.cinfo.err = jpeg_std_error(&encoder.errors);
    encoder.errors.error_exit = failed;
    encoder.errors.output_message = quiet;
    encoder.cinfo.client_data = &encoder;
    // A failed encode, or no buffer, gives an empty string; either way the Encoder's destructor
    // frees libjpeg's state and the buffer.
    if (!encodeInto(encoder, encoding, row) || encoder.output == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(encoder.output), encoder.outputSize);
}

// Builds by hand a progressive JPEG whose only scan covers DC alone, with one quantisation table,
// one Huffman table and one frame component per channel, each sampled 1 x 1, followed by all-zero
// scan data of one bit per 8 x 8 block.
std::string flatDCOnlyJPEG(int width, int height, int components) {
    const auto u16 = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
    std::string jpeg("\xFF\xD8", 2);
    // A four-component file gets an Adobe segment first.
    if (components == 4) jpeg += std::string("\xFF\xEE\x00\x0E" "Adobe" "\x00\x64\x00\x00\x00\x00\x00", 16);
    jpeg += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    // The frame length is 8 + 3 per component (17 for three); dimensions are written as 16 bits,
    // so values above 65535 keep only their low bits.
    jpeg += std::string("\xFF\xC2", 2) + u16(8 + 3 * components) + "\x08" + u16(height) + u16(width) + static_cast<char>(components);
    for (int c = 1; c <= components; ++c) jpeg += std::string{static_cast<char>(c), '\x11', '\x00'};
    jpeg += std::string("\xFF\xC4\x00\x14\x00\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
    jpeg += std::string("\xFF\xDA", 2) + u16(6 + 2 * components) + static_cast<char>(components);
    for (int c = 1; c <= components; ++c) jpeg += std::string{static_cast<char>(c), '\x00'};
    jpeg += std::string("\x00\x00\x00", 3);
    // Blocks per axis are rounded up. 100 x 50 with 3 components gives 13 * 7 * 3 = 273 blocks,
    // and so 35 bytes of scan data.
    const std::uint64_t blocks = std::uint64_t((width + 7) / 8) * static_cast<std::uint64_t>((height + 7) / 8) *
                                 static_cast<std::uint64_t>(components);
    jpeg += std::string(static_cast<std::size_t>((blocks + 7) / 8), '\0');
    jpeg += "\xFF\xD9";
    return jpeg;
}

std::string withHiddenScans(std::string jpeg, int marker, int segmentLength, int emptyScans) {
    // rfind takes the last end marker; a string without one gives an empty result.
    const std::size_t end = jpeg.rfind("\xFF\xD9");
    if (end == std::string::npos) return {};
    std::string inserted;
    // Marker 0 inserts no segment. Otherwise the marker's two bytes and a 16-bit length are
    // followed by length - 2 filler bytes, because the length counts its own two bytes; for
    // example, 0xFE with length 10 adds 8 'x' bytes.
    if (marker != 0) {
        inserted += {'\xFF', static_cast<char>(marker), static_cast<char>(segmentLength >> 8),
                     static_cast<char>(segmentLength & 0xFF)};
        if (segmentLength > 2) inserted += std::string(static_cast<std::size_t>(segmentLength - 2), 'x');
    }
    // SOS, length 8, component 1 with tables 0/0, AC 1-63, no approximation, no data.
    const std::string scan("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00", 10);
    // A negative emptyScans counts as none.
    inserted.reserve(inserted.size() + scan.size() * static_cast<std::size_t>(std::max(emptyScans, 0)));
    for (int i = 0; i < emptyScans; ++i) inserted += scan;
    jpeg.insert(end, inserted);
    return jpeg;
}

}  // namespace corvane::testing
