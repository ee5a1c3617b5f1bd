// CorvanePictureWorker: decodes the pictures the application hands it, one at a time, inside the
// limits the system keeps (see PictureWorkerSandbox.h), and gives back their pixels or why not.
//
//   CorvanePictureWorker --memory-limit BYTES [--processor-limit SECONDS]   (its socket on descriptor 3)
//
// The application measures its processor time per picture and kills it at a limit, a stop or a
// hang; whatever happens to one picture here ends at most this process. It opens nothing: every
// picture comes as an open descriptor. Before the filter is installed, one tiny picture of each
// format is decoded from memory, so every decoder and plug-in it needs is loaded while it may be;
// the faces a drawing's text is set in are opened and kept; and Qt's shared pool makes its few
// threads for good. After the filter no thread or process can be made: the threads it has are
// all it ever has. Its standard descriptors are /dev/null, whoever started it: a decoder writes
// nowhere but the socket.
//
// Built twice: the worker shipped in the bundle, and a build for the tests only
// (CORVANE_PICTURE_WORKER_FAULTS) that also obeys fault markers in a file's first bytes, so the
// tests can make it crash, allocate without end, spin, hang or try to open a file, and whose start
// can be made to cost processor time (see spendStartWork).

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <latch>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string_view>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>

#include "Corvane/Files/ImageThumbnailReader.h"
#include "CorvaneImageThumbnails/BoundedJPEGDecoder.h"
#include "CorvaneImageThumbnails/BoundedSVGRenderer.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "CorvanePictureWorker/PictureWorkerSandbox.h"
#include "CorvanePictureWorker/PictureWorkerWire.h"

#if defined(CORVANE_PICTURE_WORKER_FAULTS)
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#endif

// Whether an allocation failed during the current picture: at the address-space limit the C
// library's allocator returns nothing, and Qt's readers then end without saying why. Every
// allocation of the process goes through these, which only watch the C library's own.
namespace {
std::atomic<bool> allocationFailed{false};
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);

void* malloc(std::size_t size) noexcept {
    void* result = __libc_malloc(size);
    if (result == nullptr && size != 0) allocationFailed.store(true, std::memory_order_relaxed);
    return result;
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    void* result = __libc_calloc(count, size);
    if (result == nullptr && count != 0 && size != 0) allocationFailed.store(true, std::memory_order_relaxed);
    return result;
}
void* realloc(void* pointer, std::size_t size) noexcept {
    void* result = __libc_realloc(pointer, size);
    if (result == nullptr && size != 0) allocationFailed.store(true, std::memory_order_relaxed);
    return result;
}
}

namespace corvane::pictureworker {
namespace {

constexpr std::uint32_t kLargestSide = 16384;
// Idle this long, the worker ends; the application starts another when it needs one.
constexpr int kIdleSeconds = 60;
// Threads of Qt's shared pool (a reader may hand it a conversion): made at the start and kept, as
// no thread can be made once the filter holds.
constexpr int kPoolThreads = 2;

[[noreturn]] void end(int status) { ::_exit(status); }

bool sendAll(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::send(kSocketDescriptor, bytes, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The next request and its two descriptors; false at the end of the conversation (the
// application closed the socket, went quiet for kIdleSeconds, or broke the protocol).
bool receive(Request& request, int& descriptor, int& pixelFile) {
    descriptor = -1;
    pixelFile = -1;
    std::size_t done = 0;
    auto* bytes = reinterpret_cast<char*>(&request);
    while (done < sizeof request) {
        iovec part{bytes + done, sizeof request - done};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(kSocketDescriptor, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int handed = -1;
                std::memcpy(&handed, CMSG_DATA(header) + i * sizeof(int), sizeof handed);
                if (descriptor < 0) {
                    descriptor = handed;
                } else if (pixelFile < 0) {
                    pixelFile = handed;
                } else {
                    ::close(handed);
                }
            }
        }
        if ((message.msg_flags & MSG_CTRUNC) != 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return request.magic == kRequestMagic && descriptor >= 0 && pixelFile >= 0 && request.maximumPixelSize >= 1 &&
           request.maximumPixelSize <= kLargestSide;
}

// The memory file's mapping, kept from picture to picture while the application hands the same
// file: a new mapping is faulted in page by page at each picture, and its end stops every
// processor this worker ran on, which on a virtual machine costs more than a small decode.
struct PixelMapping {
    void* address = MAP_FAILED;
    std::size_t bytes = 0;
    dev_t device = 0;
    ino_t inode = 0;
};
PixelMapping pixelMapping;

// `bytes` of the memory file, mapped for writing; null when it is shorter or cannot be mapped.
void* pixelMemory(int pixelFile, std::size_t bytes) {
    struct stat status {};
    if (::fstat(pixelFile, &status) != 0 || static_cast<std::uint64_t>(status.st_size) < bytes) return nullptr;
    PixelMapping& kept = pixelMapping;
    if (kept.address != MAP_FAILED && kept.device == status.st_dev && kept.inode == status.st_ino && kept.bytes >= bytes) {
        return kept.address;
    }
    if (kept.address != MAP_FAILED) ::munmap(kept.address, kept.bytes);
    kept = {};
    // Its pages made at once, not one fault at a time.
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, pixelFile, 0);
    if (mapped == MAP_FAILED) return nullptr;
    kept = {mapped, bytes, status.st_dev, status.st_ino};
    return mapped;
}

// Answers `header`, a decoded picture's pixels first written to the memory file (written through
// a mapping: the limit on written files holds for write() to any file, a memory file's too).
bool reply(Reply header, const std::vector<std::uint32_t>* pixels, int pixelFile) {
    if (pixels != nullptr && !pixels->empty()) {
        const std::size_t bytes = pixels->size() * sizeof(std::uint32_t);
        void* mapped = pixelMemory(pixelFile, bytes);
        if (mapped == nullptr) {
            header = Reply{};
            header.outcome = Outcome::tooLarge;
        } else {
            std::memcpy(mapped, pixels->data(), bytes);
        }
    }
    return sendAll(&header, sizeof header);
}

// A decode that ended without a picture after an allocation failed ran out of memory, whatever
// the decoder made of it (a reader whose image could not be made says the data is bad).
Outcome outcomeOf(ImageRefusal refusal) {
    const bool outOfMemory = allocationFailed.load(std::memory_order_relaxed);
    switch (refusal) {
        case ImageRefusal::tooLarge: return Outcome::tooLarge;
        case ImageRefusal::tooCostly: return Outcome::tooCostly;
        case ImageRefusal::unsupportedCoding: return Outcome::unsupportedCoding;
        case ImageRefusal::damaged: return outOfMemory ? Outcome::tooLarge : Outcome::damaged;
        default: return outOfMemory ? Outcome::tooLarge : Outcome::notDecoded;
    }
}

#if defined(CORVANE_PICTURE_WORKER_FAULTS)
// A file that starts with "corvane-picture-worker-fault:<what>" makes this build misbehave as
// asked. The probe answers a 4 x 1 picture: the error of opening a file, the error of making a
// socket (0 when either worked), the worker's process id, and a bit for each of the standard
// descriptors 0, 1 and 2 that is /dev/null. "spawn" tries to start a thread, fork and clone a
// process, and answers a 3 x 1 picture of their errors (0 when one worked). "print" writes to
// its standard output and error every way a decoder might, and answers a 1 x 1 picture.
// "unallocated" fails to allocate a picture beyond the memory limit and ends as damaged.
// "work:<milliseconds>" spends that much processor time, then answers a 1 x 1 picture.
std::vector<void*> fault_kept;

std::uint32_t isDevNull(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3) ? 1 : 0;
}

// The error of each way of making a thread or a process; a child that was made ends at once.
std::vector<std::uint32_t> spawnErrors() {
    std::uint32_t threadError = 0;
    try {
        std::thread([] {}).join();
    } catch (const std::system_error& error) {
        threadError = static_cast<std::uint32_t>(error.code().value());
    }
    errno = 0;
    const pid_t forked = ::fork();
    if (forked == 0) ::_exit(0);
    const auto forkError = static_cast<std::uint32_t>(forked < 0 ? errno : 0);
    errno = 0;
    const long cloned = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (cloned == 0) ::_exit(0);
    const auto cloneError = static_cast<std::uint32_t>(cloned < 0 ? errno : 0);
    return {threadError, forkError, cloneError};
}

bool obeyFault(int descriptor, Reply& header, std::vector<std::uint32_t>& pixels) {
    constexpr std::string_view kMarker = "corvane-picture-worker-fault:";
    char head[64] = {};
    const ssize_t n = ::pread(descriptor, head, sizeof head - 1, 0);
    if (n <= 0) return false;
    const std::string_view text(head, static_cast<std::size_t>(n));
    if (text.substr(0, kMarker.size()) != kMarker) return false;
    const std::string_view what = text.substr(kMarker.size(), text.find('\n') - kMarker.size());
    if (what == "abort") std::abort();
    if (what == "allocate") {
        for (;;) fault_kept.push_back(new char[std::size_t{64} << 20]);
    }
    if (what == "spin") {
        volatile std::uint64_t turns = 0;
        for (;;) turns = turns + 1;
    }
    if (what == "hang") {
        for (;;) ::pause();
    }
    if (what == "exit") end(0);
    if (what.substr(0, 5) == "work:") {
        // A good picture that costs this many milliseconds of processor time, then a 1 x 1 picture.
        std::uint64_t milliseconds = 0;
        (void)std::from_chars(what.data() + 5, what.data() + what.size(), milliseconds);
        const auto spent = [] {
            timespec now{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1'000'000;
        };
        const std::uint64_t until = spent() + milliseconds;
        volatile std::uint64_t turns = 0;
        while (spent() < until) turns = turns + 1;
        pixels = {0xff204080u};
        header.outcome = Outcome::decoded;
        header.width = 1;
        header.height = 1;
        header.pixelWidth = 1;
        header.pixelHeight = 1;
        return true;
    }
    if (what == "unallocated") {
        // A reader whose picture could not be allocated, and which takes that for bad data.
        void* volatile picture = std::malloc(std::size_t{1} << 40);  // kept: the call is the point
        std::free(picture);
        header.outcome = outcomeOf(ImageRefusal::damaged);
        return true;
    }
    if (what == "garbage") {
        header.magic = kReplyMagic;
        header.outcome = Outcome::decoded;
        header.width = 1u << 20;
        header.height = 1u << 20;
        return true;
    }
    if (what == "lie-stored-size") {
        // A picture within the size asked for, said to come from a stored picture smaller than itself.
        pixels.assign(64 * 48, 0xff336699u);
        header.outcome = Outcome::decoded;
        header.width = 64;
        header.height = 48;
        header.pixelWidth = 8;
        header.pixelHeight = 6;
        return true;
    }
    if (what == "lie-shape") {
        // A square said to come from a wide panorama.
        pixels.assign(64 * 64, 0xff336699u);
        header.outcome = Outcome::decoded;
        header.width = 64;
        header.height = 64;
        header.pixelWidth = 4000;
        header.pixelHeight = 1000;
        return true;
    }
    if (what == "say-more") {
        // An answer and, in the same write, a second one nobody asked for.
        const Reply twice[2];
        sendAll(twice, sizeof twice);
        return true;
    }
    if (what == "spawn") {
        pixels = spawnErrors();
        header.outcome = Outcome::decoded;
        header.width = 3;
        header.height = 1;
        header.pixelWidth = 3;
        header.pixelHeight = 1;
        return true;
    }
    if (what == "print") {
        (void)!::write(1, "out\n", 4);
        (void)!::write(2, "error\n", 6);
        std::fprintf(stdout, "stdout\n");
        std::fflush(stdout);
        std::fprintf(stderr, "stderr\n");
        qWarning("a warning");
        pixels = {0xff000000u};
        header.outcome = Outcome::decoded;
        header.width = 1;
        header.height = 1;
        header.pixelWidth = 1;
        header.pixelHeight = 1;
        return true;
    }
    if (what != "probe") return false;
    errno = 0;
    const int opened = ::openat(AT_FDCWD, "/proc/self/status", O_RDONLY | O_CLOEXEC);
    const int openError = opened < 0 ? errno : 0;
    errno = 0;
    const int socketMade = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int socketError = socketMade < 0 ? errno : 0;
    pixels = {static_cast<std::uint32_t>(openError), static_cast<std::uint32_t>(socketError),
              static_cast<std::uint32_t>(::getpid()), isDevNull(0) | isDevNull(1) << 1 | isDevNull(2) << 2};
    header.outcome = Outcome::decoded;
    header.width = 4;
    header.height = 1;
    header.pixelWidth = 4;
    header.pixelHeight = 1;
    return true;
}
#endif

#if defined(CORVANE_PICTURE_WORKER_FAULTS)
// CORVANE_PICTURE_WORKER_START_WORK=<milliseconds> in its environment makes this build's start
// cost that much more processor time before its hello, as a start on a busy machine does.
void spendStartWork() {
    const char* asked = std::getenv("CORVANE_PICTURE_WORKER_START_WORK");
    if (asked == nullptr) return;
    std::uint64_t milliseconds = 0;
    (void)std::from_chars(asked, asked + std::strlen(asked), milliseconds);
    const auto spent = [] {
        timespec now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1'000'000;
    };
    const std::uint64_t until = spent() + milliseconds;
    volatile std::uint64_t turns = 0;
    while (spent() < until) turns = turns + 1;
}
#endif

// One tiny picture of each format, decoded from memory through the same reader, so that the
// plug-ins, codecs and lazily made tables they use exist before the filter forbids loading them.
void loadDecoders(const QtImageThumbnailReader& reader) {
    // Large enough that Qt converts and scales it on its thread pool, which then exists.
    QImage sample(640, 480, QImage::Format_ARGB32);
    sample.fill(Qt::transparent);
    {
        QPainter painter(&sample);
        painter.fillRect(40, 40, 300, 200, QColor(30, 140, 250, 200));
        painter.fillRect(200, 100, 240, 180, QColor(240, 90, 20));
    }
    std::vector<QByteArray> pictures;
    for (const char* format : {"png", "jpeg", "bmp", "webp", "tiff"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (writer.canWrite() && writer.write(sample)) pictures.push_back(bytes);
    }
    static const unsigned char gif[] = {
        'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
        0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    pictures.emplace_back(reinterpret_cast<const char*>(gif), static_cast<qsizetype>(sizeof gif));
    pictures.emplace_back(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"32\" viewBox=\"0 0 48 32\">"
        "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#fff\"/><stop offset=\"1\" "
        "stop-color=\"#036\"/></linearGradient></defs><rect width=\"48\" height=\"32\" fill=\"url(#g)\"/>"
        "<circle cx=\"24\" cy=\"16\" r=\"9\" fill=\"#f80\" stroke=\"#000\" opacity=\"0.7\"/>"
        "<path d=\"M2 30 C10 2 38 2 46 30\" fill=\"none\" stroke=\"#0a0\" stroke-width=\"2\"/></svg>");
    for (const QByteArray& bytes : pictures) {
        const int file = ::memfd_create("picture", MFD_CLOEXEC);
        if (file < 0) continue;
        if (::write(file, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size()) {
            (void)reader.decode(file, 16, {});
            (void)reader.decode(file, 64, {});
        }
        ::close(file);
    }
}

// Standard input, output and error on /dev/null, whatever they were: nothing a decoder prints
// reaches a terminal, a journal or a file.
bool silenceStandardDescriptors() {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return false;
    bool done = true;
    for (const int standard : {0, 1, 2}) {
        if (null != standard && ::dup2(null, standard) != standard) done = false;
    }
    if (null > 2) ::close(null);
    return done;
}

// Qt's shared pool with its threads made now, all at once, and never ended (nor more of them made).
void makePoolThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(kPoolThreads);
    std::latch together(kPoolThreads);
    std::latch done(kPoolThreads);
    for (int i = 0; i < kPoolThreads; ++i) {
        pool->start([&together, &done] {
            together.arrive_and_wait();  // each holds its thread until all are made
            done.count_down();
        });
    }
    done.wait();
}

// A thread that ends the worker once the application's end of the socket is gone (it ended,
// crashed or was killed) while a decoder is stuck in a call that takes no processor time (a read
// from a file system that never answers): neither the processor limit nor the idle end would
// reach it then. Not the parent-death signal: it follows the thread that started the worker,
// and the application starts workers from threads of pools that end when idle.
void watchForTheApplicationsEnd() {
    std::thread([] {
        for (;;) {
            pollfd socket{kSocketDescriptor, POLLRDHUP, 0};
            const int ready = ::poll(&socket, 1, -1);
            if (ready < 0 && errno == EINTR) continue;
            // Hung up, or no socket at all: nobody will read an answer.
            if (ready != 0) ::_exit(0);
        }
    }).detach();
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || rest != text.data() + text.size()) return std::nullopt;
    return value;
}

struct Limits {
    std::uint64_t memoryBytes = 0;
    std::uint64_t processorSeconds = 300;
};

// "--memory-limit BYTES", then optionally "--processor-limit SECONDS" (its life's processor time).
std::optional<Limits> limits(int argc, char** argv) {
    if ((argc != 3 && argc != 5) || std::string_view(argv[1]) != "--memory-limit") return std::nullopt;
    Limits parsed;
    const std::optional<std::uint64_t> bytes = number(argv[2]);
    if (!bytes || *bytes < (std::uint64_t{64} << 20)) return std::nullopt;
    parsed.memoryBytes = *bytes;
    if (argc == 5) {
        const std::optional<std::uint64_t> seconds = number(argv[4]);
        if (std::string_view(argv[3]) != "--processor-limit" || !seconds || *seconds < 1) return std::nullopt;
        parsed.processorSeconds = *seconds;
    }
    return parsed;
}

}  // namespace
}  // namespace corvane::pictureworker

int main(int argc, char** argv) {
    using namespace corvane;
    using namespace corvane::pictureworker;
    const std::optional<Limits> limit = limits(argc, argv);
    if (!limit) end(2);
    if (!silenceStandardDescriptors() || !closeInheritedDescriptors() || !dropIdentity() ||
        !limitResources(limit->memoryBytes, limit->processorSeconds) || !forbidNewPrivileges()) {
        end(kExitNoSandbox);
    }
    // An allocation that fails ends the picture, and this worker, as too large to decode.
    std::set_new_handler([] { end(kExitOutOfMemory); });
    // One allocation arena for every thread: each further one reserves 64 MiB of the address
    // space the limit counts.
    ::mallopt(M_ARENA_MAX, 1);
    // A decode's buffers (up to tens of MiB) are kept for the next picture rather than given
    // back and faulted in again, page by page, at every picture: a tenth of a preview's time on
    // a busy machine. What stays is bounded by the address-space limit like the rest.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // A progressive JPEG's coefficients (up to 144 MiB for a 24-megapixel 4:4:4 preview) in memory
    // kept from picture to picture: fresh pages are zeroed by the kernel at first touch, which on a
    // virtual machine costs more than decoding into them. Larger ones map their own, as before;
    // the address-space limit counts it like the rest, and another format's decode has it back.
    BoundedJPEGDecoder::keepCoefficientMemory(BoundedJPEGDecoder::kSmallerScaleCoefficientBytes);
    // Qt's warnings about a picture (a font asked for with no GUI application, a bad chunk) are
    // written by the worker's decoders for every bad file: nobody reads them.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Qt's own event dispatcher for the threads it starts (its image conversions and scaling run
    // on a pool), not GLib's, which reads settings of its own.
    ::setenv("QT_NO_GLIB", "1", 1);
    const timeval idle{kIdleSeconds, 0};
    if (::setsockopt(kSocketDescriptor, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle) != 0) end(kExitNoSandbox);

    // A GUI application object on the offscreen platform: the fonts a drawing's text is set in
    // exist only with one. Its faces are opened and kept now; no font file can be opened later.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QPA_OFFSCREEN_NO_GLX", "1", 1);  // no display is ever reached, not even for OpenGL
    static int applicationArgc = 1;
    static char applicationName[] = "CorvanePictureWorker";
    static char* applicationArgv[] = {applicationName, nullptr};
    static const QGuiApplication* const application = new QGuiApplication(applicationArgc, applicationArgv);
    (void)application;
    BoundedSVGRenderer::loadTextFaces();
    makePoolThreads();
    // The address-space limit bounds every decode here, and its failures are seen; Qt's own
    // limit would refuse below it, and say nothing of why.
    QtImageThumbnailReader::setQtAllocationLimit(0);
    const QtImageThumbnailReader reader;
    loadDecoders(reader);
    watchForTheApplicationsEnd();
#if defined(CORVANE_PICTURE_WORKER_FAULTS)
    spendStartWork();
#endif
    if (!forbidWritingFiles() || !installSystemCallFilter()) end(kExitNoSandbox);
    const Hello hello;
    if (!sendAll(&hello, sizeof hello)) end(0);

    for (;;) {
        Request request;
        int descriptor = -1;
        int pixelFile = -1;
        if (!receive(request, descriptor, pixelFile)) end(0);
        allocationFailed.store(false, std::memory_order_relaxed);
        Reply header;
        std::vector<std::uint32_t> pixels;
#if defined(CORVANE_PICTURE_WORKER_FAULTS)
        if (obeyFault(descriptor, header, pixels)) {
            ::close(descriptor);
            const bool sent = reply(header, &pixels, pixelFile);
            ::close(pixelFile);
            if (!sent) end(0);
            continue;
        }
#endif
        ImageThumbnailReader::Decoding decoding = reader.decode(descriptor, static_cast<int>(request.maximumPixelSize), {});
        ::close(descriptor);
        if (decoding.thumbnail) {
            ImageThumbnail& thumbnail = *decoding.thumbnail;
            header.outcome = Outcome::decoded;
            header.width = static_cast<std::uint32_t>(thumbnail.width);
            header.height = static_cast<std::uint32_t>(thumbnail.height);
            header.pixelWidth = thumbnail.pixelWidth;
            header.pixelHeight = thumbnail.pixelHeight;
            if (!reply(header, &thumbnail.pixels, pixelFile)) end(0);
        } else {
            header.outcome = outcomeOf(decoding.refusal);
            if (!reply(header, nullptr, pixelFile)) end(0);
        }
        ::close(pixelFile);
        // Answered: the kept coefficients are zeroed now, while the application takes the pixels.
        BoundedJPEGDecoder::tidyKeptMemory();
    }
}
