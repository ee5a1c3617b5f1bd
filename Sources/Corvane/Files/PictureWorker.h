#pragma once
// The application's side of the picture worker: every picture from outside (the similar-image
// scan's thumbnails, the review boards' previews, application and space-map icons) is decoded
// in a CorvanePictureWorker process, never in the window's own.
//
// A pool keeps up to `workers` long-lived workers, each decoding one picture at a time: a call
// takes an idle one (or starts one, or waits for one), hands it the open descriptor over its
// socket and waits on the calling thread for the answer, checking meanwhile:
// - the worker's processor time since the picture was handed, read from the kernel's own count
//   for that process (never the decoder's word), against `processorTime`: past it the worker is
//   killed and the picture is refused as too costly;
// - the time waited since the worker last used the processor, against `wallTime`: a worker that
//   neither answers nor works is hung; it is killed and the decoder is taken to have failed (a
//   picture that works slowly on a busy machine is bounded by its processor time alone);
// - the caller's stop: the worker is killed at once and the call returns nothing, no reason.
// The worker's memory is bounded by the system (its address space, memoryBytes); one that runs
// out ends, and its picture is refused as too large. A worker that crashes, ends or answers what
// was not asked is the decoder failing (ImageRefusal::failed). A worker killed or dead is
// replaced by a fresh one for the next picture. A worker idle for a while ends by itself; it is
// replaced before its end, never handed a picture as it ends.
//
// A picture is refused only for what it costs itself. The system also bounds a worker's processor
// time over its whole life (lifetimeProcessorTime, so a worker nobody watches still ends): a
// worker whose time used so far leaves less than one picture's allowance and a half is retired
// before it is handed another picture, never ended by that limit within a picture. A worker that
// dies before it is ready is seen at once (its socket reads as closed: the pool keeps no copy of
// the worker's end). A worker's start is its own, never a picture's: it has its own bounds
// (startProcessorTime, startTime), and a picture is charged only from when it is handed over.
// A worker that never said its hello, however it ended, is no decoder (ImageRefusal::noDecoder),
// never a picture's failing. A call whose start failed tries again; after two of its own in a
// row it tries again as long as another start of its caller succeeded meanwhile (a worker that
// fails now and then), and otherwise gives up: that caller's pictures are then refused at once,
// for kStartRetry, before a start is tried again. A worker that says it cannot be confined on
// this system, or whose program is missing or cannot be run here, gives up at once. Each caller
// counts its own starts: a preview is not refused for the scan's.
//
// Reuse has bounds of its own: a worker decodes at most `picturesPerWorker` pictures, and one
// whose peak memory passed `peakMemoryBytes` is ended after its picture (a decoder's leak or a
// heap grown by one huge picture is not kept). A worker serves one caller and the files of one
// owner only: a worker that one file took over (a decoder's memory fault) never answers for
// another caller's pictures or another owner's files.
//
// Every answer is checked against the request before it is believed: the sizes within what was
// asked, the thumbnail the stored picture scaled (never enlarged, its shape kept), and nothing
// sent beyond the answer. A worker that says what cannot be is ended and its picture refused as
// the decoder failing. The pixels come through a memory file of the pool's own, sealed against
// shrinking and kept mapped on both sides, so no picture faults its pages in anew.
//
// Thread-safe: call decode() from any number of background threads at once (never the GUI
// thread: a call waits for a process). The pool owns its workers; destroying it kills them, and
// it must outlive every call.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Files/ImageThumbnailReader.h"

namespace corvane {

struct PictureWorkerLimits {
    // The worker's whole address space: Qt and its plug-ins take about a tenth; a 24 MP photo
    // decodes at a reduced scale, a 16 MP WebP or a 12 MP 16-bit PNG in full needs 64-100 MiB.
    static constexpr std::int64_t kMemoryBytes = std::int64_t{768} << 20;
    std::int64_t memoryBytes = kMemoryBytes;
    // Processor time of one picture from when it is handed over, every thread of the worker
    // counted: above the decoders' own budgets (16 s for Qt's readers, a large JPEG's allowance),
    // so this is the last line, not the usual one.
    std::chrono::milliseconds processorTime{24000};
    // Time a worker may go without using the processor during a picture before it is taken to
    // hang (a busy machine leaves a working one without a turn only for moments).
    std::chrono::milliseconds wallTime{30000};
    // Time a new worker may go without using the processor before it is ready (load Qt, its
    // decoders, and confine itself).
    std::chrono::milliseconds startTime{15000};
    // Processor time of a new worker until it is ready, every thread counted: a few tenths of a
    // second, a few times that on a busy machine. Never counted against a picture.
    std::chrono::milliseconds startProcessorTime{10000};
    // The worker's processor time over its whole life, every thread counted: the system's limit
    // (whole seconds, at least one). Workers are retired well before it (see the top).
    std::chrono::seconds lifetimeProcessorTime{300};
    int workers = 4;
    // A worker is ended after this many pictures, or after a picture that took its resident
    // memory past peakMemoryBytes (its high-water mark, from the kernel).
    int picturesPerWorker = 1000;
    std::int64_t peakMemoryBytes = std::int64_t{320} << 20;
};

// Who asks the window's or the scan's pool for a picture: each has workers of its own.
enum class PictureCaller : std::uint8_t { scan, preview, applicationIcon, spaceMapIcon, listIcon };

class PictureWorkerPool {
public:
    static constexpr const char* workerName = "CorvanePictureWorker";

    // `executable` empty: executableURL(), looked up at each start.
    explicit PictureWorkerPool(PictureWorkerLimits limits = {}, std::string executable = {});
    ~PictureWorkerPool();
    PictureWorkerPool(const PictureWorkerPool&) = delete;
    PictureWorkerPool& operator=(const PictureWorkerPool&) = delete;

    // The picture in the open regular file `descriptor` (not closed), at most `maximumPixelSize`
    // on its longer side, as ImageThumbnailReader::decode says, with ImageRefusal::failed when
    // the worker failed on it or answered what cannot be, and ImageRefusal::noDecoder when no
    // worker could be started for it. Blocks the calling thread.
    ImageThumbnailReader::Decoding decode(int descriptor, int maximumPixelSize, std::stop_token stop,
                                          PictureCaller caller = PictureCaller::scan);

    // The same decode with the pixels handed to `take` instead of copied into the thumbnail: it
    // gets the checked sizes (`pixels` empty) and width x height pixels (0xAARRGGBB, row by
    // row), read from the worker's memory, on the calling thread, before the call returns. When
    // `take` returns false the picture is not wanted: no thumbnail, no reason.
    using PixelTaker = std::function<bool(const ImageThumbnail& sizes, const std::uint32_t* pixels)>;
    ImageThumbnailReader::Decoding decode(int descriptor, int maximumPixelSize, std::stop_token stop,
                                          PictureCaller caller, const PixelTaker& take);

    // Whether a worker's answer can be true: `width` x `height` the picture of `pixelWidth` x
    // `pixelHeight` (stored, before its orientation) scaled to at most `maximumPixelSize` on its
    // longer side, never enlarged, its shape kept to two pixels.
    static bool plausibleAnswer(std::int64_t width, std::int64_t height, std::int64_t pixelWidth,
                                std::int64_t pixelHeight, int maximumPixelSize);

    const PictureWorkerLimits& limits() const { return limits_; }

    // "CorvanePictureWorker" beside the running program (the bundle's Contents/MacOS); for a
    // program outside a bundle (tests, benchmarks), the one the build laid out.
    static std::optional<std::string> executableURL();

private:
    struct Worker;
    // The callers and owner a worker may serve.
    struct Trust {
        PictureCaller caller = PictureCaller::scan;
        unsigned owner = 0;
        bool operator==(const Trust&) const = default;
    };
    // How a start ended: `unconfinable` when the worker said it cannot be confined here,
    // `unrunnable` when its program is missing or cannot be run here.
    enum class Start { started, failed, unconfinable, unrunnable, stopped };
    Start start(std::unique_ptr<Worker>& worker, const std::stop_token& stop);
    // One call's starts that failed in a row, and its caller's successful starts before them.
    struct StartStreak {
        int failed = 0;
        std::uint64_t succeededBefore = 0;
    };
    // An idle worker of `trust`, or a fresh one; null when none could be had, with `refusal` the
    // picture's refusal (none after a stop) and `startFailed` true when a start was tried and
    // failed for what another start may not meet (counted in `streak`).
    std::unique_ptr<Worker> acquire(const Trust& trust, const std::stop_token& stop, ImageRefusal& refusal,
                                    bool& startFailed, StartStreak& streak);
    // After a call's second failed start in a row: whether to try again (another start of its
    // caller succeeded since its streak began; waits for those still starting). Otherwise that
    // caller's pictures are refused for kStartRetry.
    bool startAgainAfter(PictureCaller caller, StartStreak& streak, const std::stop_token& stop);
    // Whether `worker` has too little of its whole-life processor time left for another picture.
    bool nearLifetimeLimit(std::chrono::nanoseconds used) const;
    void release(std::unique_ptr<Worker> worker);  // back to the idle ones, or ended when null
    void retire();                                 // one fewer worker alive

    PictureWorkerLimits limits_;
    std::string executable_;
    std::mutex mutex_;
    std::condition_variable_any freed_;
    std::vector<std::unique_ptr<Worker>> idle_;  // under mutex_
    int alive_ = 0;                              // started or starting, idle or busy; under mutex_
    // Each caller's starts, under mutex_.
    struct CallerStarts {
        int starting = 0;             // starts under way
        std::uint64_t succeeded = 0;  // starts that ended with a hello
        // When starts were given up on: the caller's pictures are refused until kStartRetry has passed.
        std::optional<std::chrono::steady_clock::time_point> givenUpAt;
    };
    static constexpr std::size_t kCallers = 5;
    CallerStarts& startsOf(PictureCaller caller) { return starts_[static_cast<std::size_t>(caller) % kCallers]; }
    std::array<CallerStarts, kCallers> starts_;
};

// The scan's reader of pictures: its pool's decode.
class PictureWorkerReader final : public ImageThumbnailReader {
public:
    explicit PictureWorkerReader(std::shared_ptr<PictureWorkerPool> pool) : pool_(std::move(pool)) {}
    std::optional<ImageThumbnail> thumbnail(int descriptor, int maximumPixelSize, std::stop_token stop) const override {
        return decode(descriptor, maximumPixelSize, std::move(stop)).thumbnail;
    }
    Decoding decode(int descriptor, int maximumPixelSize, std::stop_token stop) const override {
        return pool_->decode(descriptor, maximumPixelSize, std::move(stop));
    }

private:
    std::shared_ptr<PictureWorkerPool> pool_;
};

}  // namespace corvane
