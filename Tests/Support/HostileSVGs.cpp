/*
 * Builds the hostile SVG fixtures from a JPEG bomb made by the JPEG fixtures, base64 data
 * addresses and SVG text that lays image references over a red square, and writes each SVG beside
 * the FIFO and bomb file it names. FIFOReleaser's background thread keeps opening a FIFO for
 * writing until its destructor sets the finished flag under the mutex, wakes the thread and joins
 * it.
 */
#include "Support/HostileSVGs.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/ImageScenes.h"
#include "Support/JPEGFixtures.h"

namespace corvane::testing {

namespace {

// An ASSERT failure returns only from this helper, so the caller goes on writing the remaining
// files.
void writeHostileFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    ASSERT_TRUE(out.good()) << path;
}

}  // namespace

std::string jpegBomb() {
    JPEGEncoding encoding{1500, 1500, JPEGSampling::grey, true};
    encoding.flat = true;
    return withHiddenScans(encodedJPEG(encoding), 0xFE, 0, 20000);
}

std::string base64DataAddress(std::string_view mime, std::string_view bytes) {
    const QByteArray encoded =
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    return "data:" + std::string(mime) + ";base64," + encoded.toStdString();
}

std::string svgNaming(const std::vector<std::string>& addresses, std::size_t size) {
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200\" "
        "height=\"200\" viewBox=\"0 0 200 200\">\n"
        "<rect x=\"50\" y=\"50\" width=\"100\" height=\"100\" fill=\"#ff0000\"/>\n";
    for (const std::string& address : addresses) {
        svg += "<image x=\"0\" y=\"0\" width=\"200\" height=\"200\" xlink:href=\"" + address + "\"/>\n";
    }
    const std::string end = "</svg>\n";
    // The padding comment adds its x's plus ten characters of markup. For example, 700 bytes of
    // markup and a size of 1000 give 291 x's and a 1001-byte file. When the markup comes within 9
    // bytes of `size`, or exceeds it, no comment is added.
    const std::size_t padding = svg.size() + end.size() + 9 < size ? size - svg.size() - end.size() - 9 : 0;
    if (padding > 0) svg += "<!-- " + std::string(padding, 'x') + " -->\n";
    return svg + end;
}

std::vector<HostileSVG> writeHostileSVGs(const std::string& folder, std::size_t size) {
    const std::string bomb = folder + "/bomb.dat";
    writeHostileFile(bomb, jpegBomb());
    const std::string pipe = folder + "/pipe";
    // mkfifo fails on an existing entry at that path; EXPECT records the failure and the SVGs are
    // still written.
    EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
    std::vector<std::string> descriptors;
    for (int fd = 0; fd < 64; ++fd) descriptors.push_back("/proc/self/fd/" + std::to_string(fd));
    // A 3000 x 3000 interlaced PNG, a few bytes of zlib data that decode in full to millions of
    // pixels.
    const QByteArray png = blackPNG(3000, 3000);

    const std::vector<HostileSVG> svgs{
        {"an image naming the file itself", folder + "/self.svg"},
        {"two files naming each other (one)", folder + "/pair one.svg"},
        {"two files naming each other (two)", folder + "/pair two.svg"},
        {"the process's own descriptors", folder + "/descriptors.svg"},
        {"a FIFO", folder + "/fifo.svg"},
        {"a data: JPEG bomb", folder + "/inline bomb.svg"},
        {"a JPEG bomb in a file", folder + "/named bomb.svg"},
        {"a large data: PNG", folder + "/inline png.svg"},
    };
    writeHostileFile(svgs[0].path, svgNaming({svgs[0].path}, size));
    // The pair files name each other, so following either one leads back to the first.
    writeHostileFile(svgs[1].path, svgNaming({svgs[2].path}, size));
    writeHostileFile(svgs[2].path, svgNaming({svgs[1].path}, size));
    writeHostileFile(svgs[3].path, svgNaming(descriptors, size));
    writeHostileFile(svgs[4].path, svgNaming({pipe}, size));
    // The inline bomb is a fresh jpegBomb() carried as base64, not a reference to bomb.dat.
    writeHostileFile(svgs[5].path, svgNaming({base64DataAddress("image/jpeg", jpegBomb())}, size));
    writeHostileFile(svgs[6].path, svgNaming({bomb}, size));
    writeHostileFile(svgs[7].path,
                     svgNaming({base64DataAddress("image/png", std::string_view(png.constData(), png.size()))}, size));
    return svgs;
}

FIFOReleaser::FIFOReleaser(std::string path)
    : thread_([this, path = std::move(path)] {
          std::unique_lock lock(mutex_);
          // The thread holds the mutex except while wait_for sleeps, so finished_ can change only
          // between attempts. The predicate form returns true as soon as finished_ is set, which
          // ends the loop, and false after each 3-second timeout, which leads to one open.
          while (!done_.wait_for(lock, std::chrono::seconds(3), [this] { return finished_; })) {
              // O_NONBLOCK makes the open fail at once when no reader has the FIFO open. With a
              // reader stuck in its own open, it succeeds, and closing it straight away gives that
              // reader end of file.
              const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) {
                  // Atomic, so released() can read it from the test thread without taking the
                  // mutex.
                  ++released_;
                  ::close(fd);
              }
          }
      }) {}

// finished_ is set under the mutex before the notify, so the thread either sees it before sleeping
// or is woken by the notify; join then waits at most for an open already under way.
FIFOReleaser::~FIFOReleaser() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    thread_.join();
}

}  // namespace corvane::testing
