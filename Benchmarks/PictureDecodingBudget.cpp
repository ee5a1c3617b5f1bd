// The heaviest photo-like pictures the thumbnail reader decodes in full, each within its limits,
// decoded on this thread as the picture worker's reader decodes them: the processor time each
// takes (what the reader's budget counts: the decoding thread's own), against the budget, with
// the machine's load. Run it quiet and on a busy machine (busy loops pinned to the cores it runs
// on) to see what the budget must hold.
//
// Each picture is made once, as a camera or a scanner's software would write it: a textured
// scene enlarged, with each channel's sensor noise, so that the compressed data is as hard to
// inflate as a real photo's. Kinds: a 16-bit RGBA PNG and a 16-bit RGB PNG at the largest size
// the full decode allows (20.9 MP), at 40 MP an 8-bit RGB PNG and a BMP, and an LZW TIFF of 24 MP. Then, in rounds, each is decoded to the scan's 256 pixels.
//
// Usage: BenchmarkPictureDecodingBudget [rounds, default 3]

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace {

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double load() {
    double one = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &one) != 1) one = 0;
        std::fclose(file);
    }
    return one;
}

// A photo: the scene enlarged to `width` x `height` in `format`, each channel with noise of
// about `noise` levels of 255 (a camera's at a middling sensitivity).
QImage photo(int seed, int width, int height, QImage::Format format, int noise) {
    const QImage scene = corvane::testing::texturedScene(seed, {1200, 800});
    QImage image = scene.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(format);
    std::mt19937 random(static_cast<unsigned>(seed));
    std::normal_distribution<float> grain(0.0f, static_cast<float>(noise));
    const bool deep = format == QImage::Format_RGBA64 || format == QImage::Format_RGBX64;
    for (int y = 0; y < height; ++y) {
        if (deep) {
            auto* row = reinterpret_cast<QRgba64*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const auto shifted = [&](quint16 value) {
                    return static_cast<quint16>(std::clamp(static_cast<int>(value) + static_cast<int>(grain(random) * 257), 0, 65535));
                };
                row[x] = QRgba64::fromRgba64(shifted(row[x].red()), shifted(row[x].green()), shifted(row[x].blue()),
                                             row[x].alpha());
            }
        } else {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const auto shifted = [&](int value) { return std::clamp(value + static_cast<int>(grain(random)), 0, 255); };
                row[x] = qRgba(shifted(qRed(row[x])), shifted(qGreen(row[x])), shifted(qBlue(row[x])), qAlpha(row[x]));
            }
        }
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setCompression(1);  // TIFF: LZW
    if (!writer.write(image)) return {};
    return bytes;
}

struct Picture {
    std::string label;
    std::string path;
    std::vector<double> thread, process;
    int refused = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = std::max(1, argc > 1 ? std::atoi(argv[1]) : 3);
    corvane::testing::TempDir dir;
    std::vector<Picture> pictures;
    const auto add = [&](const std::string& label, const QByteArray& bytes) {
        const std::string path = dir.path() + "/" + std::to_string(pictures.size());
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        pictures.push_back({label + " (" + std::to_string(bytes.size() >> 20) + " MiB)", path, {}, {}, 0});
    };
    std::printf("making the pictures ...\n");
    // 5600 x 3733 x 8 bytes: just under the full decode's 160 MiB.
    add("16-bit RGBA PNG 5600x3733", encoded(photo(1, 5600, 3733, QImage::Format_RGBA64, 3), "png"));
    add("16-bit RGB PNG 5600x3733", encoded(photo(2, 5600, 3733, QImage::Format_RGBX64, 3), "png"));
    add("LZW TIFF 6000x4000", encoded(photo(3, 6000, 4000, QImage::Format_RGB32, 3), "tiff"));  // within the 96 MiB read whole
    add("BMP 7744x5163", encoded(photo(4, 7744, 5163, QImage::Format_RGB32, 3), "bmp"));
    add("8-bit RGB PNG 7744x5163", encoded(photo(5, 7744, 5163, QImage::Format_RGB32, 3), "png"));

    const corvane::QtImageThumbnailReader reader;
    const double budget = std::chrono::duration<double>(corvane::QtImageThumbnailReader::kReaderProcessorTime).count();
    double loadSeen = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Picture& picture : pictures) {
            const int file = ::open(picture.path.c_str(), O_RDONLY | O_CLOEXEC);
            if (file < 0) return 1;
            const double thread = threadSeconds();
            const double process = processSeconds();
            const auto got = reader.decode(file, 256, {});
            picture.thread.push_back(threadSeconds() - thread);
            picture.process.push_back(processSeconds() - process);
            if (!got.thumbnail) ++picture.refused;
            ::close(file);
            loadSeen = std::max(loadSeen, load());
        }
    }
    std::printf("budget %.1f s of the decoding thread's processor time; load average (1 min) up to %.1f on %ld processors\n",
                budget, loadSeen, ::sysconf(_SC_NPROCESSORS_ONLN));
    for (Picture& picture : pictures) {
        std::sort(picture.thread.begin(), picture.thread.end());
        std::sort(picture.process.begin(), picture.process.end());
        std::printf("%-40s thread %.2f s median, %.2f s most (%.0f%% of the budget); process %.2f s most; refused %d of %d\n",
                    picture.label.c_str(), picture.thread[picture.thread.size() / 2], picture.thread.back(),
                    100.0 * picture.thread.back() / budget, picture.process.back(), picture.refused, rounds);
    }
    return 0;
}
