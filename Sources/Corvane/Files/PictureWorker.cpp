#include "Corvane/Files/PictureWorker.h"

// Each worker is a child process with one end of a socket pair on its descriptor 3; it is never
// reaped while the pool holds it, so its process id cannot name another process. A picture's
// conversation: the request with the descriptor attached, then poll() on the socket and on an
// event the stop sets, waking every kCheckInterval to read the worker's processor clock. Any
// answer is checked against the request before it is believed.

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/ProcStat.h"
#include "Corvane/Platform/ToolSpawn.h"
#include "Corvane/Shared/AppBundle.h"
#include "CorvanePictureWorker/PictureWorkerWire.h"

namespace corvane {

namespace {

namespace wire = pictureworker;

constexpr std::chrono::milliseconds kCheckInterval{20};
// How often a starting worker's processor time is read.
constexpr std::chrono::milliseconds kStartCheckInterval{100};
// A worker idle this long is replaced rather than used: it ends by itself after 60 s.
constexpr std::chrono::seconds kIdleReuse{45};
// After a caller's starts were given up on, its pictures are refused this long before another
// start is tried.
constexpr std::chrono::seconds kStartRetry{5};
// A call's failed starts in a row after which it tries again only when another start succeeded.
constexpr int kStartsInARow = 2;
// A worker that closed its socket is given this long to end before it is killed.
constexpr std::chrono::milliseconds kEndGrace{500};

using Clock = std::chrono::steady_clock;

// The processor time of every thread of `pid`, from the kernel's clock of that process or its
// stat line; nullopt when neither can be read.
std::optional<std::chrono::nanoseconds> processorTimeOf(pid_t pid, std::optional<clockid_t> clock) {
    if (clock) {
        timespec now{};
        if (::clock_gettime(*clock, &now) == 0) return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const fsx::FD file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::nullopt;
    std::array<char, 1024> text{};
    const ssize_t n = ::read(file.get(), text.data(), text.size() - 1);
    if (n <= 0) return std::nullopt;
    const auto fields = procstat::fields(std::string_view(text.data(), static_cast<std::size_t>(n)));
    if (!fields) return std::nullopt;
    const auto ticks = [](std::string_view field) {
        std::int64_t value = 0;
        for (const char c : field) {
            if (c < '0' || c > '9') return std::int64_t{0};
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (perSecond <= 0) return std::nullopt;
    const std::int64_t total = ticks((*fields)[procstat::kUserTime]) + ticks((*fields)[procstat::kSystemTime]);
    return std::chrono::nanoseconds(total * (1'000'000'000 / perSecond));
}

bool sendRequest(int socket, const wire::Request& request, int descriptor, int pixelFile) {
    iovec part{const_cast<wire::Request*>(&request), sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * 2);
    const int descriptors[2] = {descriptor, pixelFile};
    std::memcpy(CMSG_DATA(header), descriptors, sizeof descriptors);
    for (;;) {
        const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(sizeof request);  // a small first write is never split
    }
}

}  // namespace

struct PictureWorkerPool::Worker {
    pid_t pid = -1;
    fsx::FD socket;
    std::optional<clockid_t> clock;
    Clock::time_point idleSince = Clock::now();
    Trust trust;
    int pictures = 0;
    // The event a stop sets while this worker decodes, drained before its next picture.
    fsx::FD stopped;
    // The memory file this worker writes pixels into: its own, kept (and kept mapped here, and
    // by the worker) from picture to picture, so its pages are not faulted in anew for each one.
    // Sealed against shrinking: whatever the worker does, the mapping read here stays backed.
    fsx::FD pixelFile;
    std::size_t pixelFileBytes = 0;
    const std::uint32_t* pixels = nullptr;  // pixelFileBytes mapped for reading, or null

    // A memory file of at least `bytes`, mapped; false when none could be made.
    bool pixelMemory(std::size_t bytes) {
        if (pixels != nullptr && pixelFileBytes >= bytes) return true;
        if (!pixelFile) {
            pixelFile = fsx::FD(::memfd_create("corvane-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING));
            if (!pixelFile || ::fcntl(pixelFile.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
                pixelFile.reset();
                return false;
            }
        }
        unmapPixels();
        if (::ftruncate(pixelFile.get(), static_cast<off_t>(bytes)) != 0) return false;
        void* mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, pixelFile.get(), 0);
        if (mapped == MAP_FAILED) return false;
        pixels = static_cast<const std::uint32_t*>(mapped);
        pixelFileBytes = bytes;
        return true;
    }
    void unmapPixels() {
        if (pixels != nullptr) ::munmap(const_cast<std::uint32_t*>(pixels), pixelFileBytes);
        pixels = nullptr;
    }

    // Kills the worker (when still running) and reaps it.
    void end() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    // How the worker ended once its socket closed: its wait status, or nullopt when it had not
    // ended within kEndGrace (it is then killed).
    std::optional<int> reapAfterClose() {
        const Clock::time_point until = Clock::now() + kEndGrace;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                return status;
            }
            if (done < 0 && errno != EINTR) break;
            if (Clock::now() >= until) break;
            ::usleep(2000);
        }
        end();
        return std::nullopt;
    }
    ~Worker() {
        end();
        unmapPixels();
    }
};

PictureWorkerPool::PictureWorkerPool(PictureWorkerLimits limits, std::string executable)
    : limits_(limits), executable_(std::move(executable)) {
    limits_.workers = std::max(1, limits_.workers);
    limits_.lifetimeProcessorTime = std::max(limits_.lifetimeProcessorTime, std::chrono::seconds(1));
}

PictureWorkerPool::~PictureWorkerPool() = default;  // each idle worker is killed and reaped

std::optional<std::string> PictureWorkerPool::executableURL() {
    const auto usable = [](const std::string& candidate) {
        struct stat st {};
        return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
    };
    const std::string beside = AppBundle::executablesPath() + "/" + workerName;
    if (usable(beside)) return beside;
#ifdef CORVANE_BUILT_PICTURE_WORKER
    // Only for programs that are not the bundle's: the bundle's own never look outside it.
    if (!AppBundle::contentsPath() && usable(CORVANE_BUILT_PICTURE_WORKER)) return std::string(CORVANE_BUILT_PICTURE_WORKER);
#endif
    return std::nullopt;
}

PictureWorkerPool::Start PictureWorkerPool::start(std::unique_ptr<Worker>& worker, const std::stop_token& stop) {
    const std::optional<std::string> executable =
        executable_.empty() ? executableURL() : std::optional<std::string>(executable_);
    if (!executable) return Start::unrunnable;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return Start::failed;
    fsx::FD own(ends[0]);
    fsx::FD theirs(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), wire::kSocketDescriptor);
    // Nothing of the window's terminal or journal: a decoder writes nowhere but its socket.
    for (const int standard : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", standard == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int error = spawnTool(pid, *executable,
                                {"--memory-limit", std::to_string(limits_.memoryBytes), "--processor-limit",
                                 std::to_string(limits_.lifetimeProcessorTime.count())},
                                actions);
    posix_spawn_file_actions_destroy(&actions);
    // Only the worker holds its end from now on: should it end before its hello, the socket reads
    // as closed at once, not at the start limit.
    theirs.reset();
    // A program that is not there or cannot be run here is the system's, not a picture's; a
    // system short of processes or memory for a moment is a start that failed.
    if (error != 0) return error == EAGAIN || error == ENOMEM ? Start::failed : Start::unrunnable;
    worker = std::make_unique<Worker>();
    worker->pid = pid;
    worker->socket = std::move(own);
    clockid_t clock{};
    if (::clock_getcpuclockid(pid, &clock) == 0) worker->clock = clock;

    // The hello: the worker is confined and its decoders are loaded.
    const fsx::FD stopped(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const std::stop_callback onStop(stop, [&stopped] {
        const std::uint64_t one = 1;
        (void)!::write(stopped.get(), &one, sizeof one);
    });
    wire::Hello hello;
    std::size_t got = 0;
    // A start is slow, not stuck, while the worker works: the limit on the wall counts from its
    // last processor time (a busy machine slows a start many times over); that time has its own
    // bound, never a picture's.
    Clock::time_point workedAt = Clock::now();
    std::chrono::nanoseconds worked{0};
    while (got < sizeof hello) {
        if (const std::optional<std::chrono::nanoseconds> used = processorTimeOf(worker->pid, worker->clock);
            used && *used > worked) {
            worked = *used;
            workedAt = Clock::now();
        }
        if (worked > limits_.startProcessorTime) return Start::failed;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(workedAt + limits_.startTime - Clock::now());
        if (left.count() <= 0) return Start::failed;
        pollfd waits[2] = {{worker->socket.get(), POLLIN, 0}, {stopped.get(), POLLIN, 0}};
        const int ready = ::poll(waits, 2, static_cast<int>(std::min(left, kStartCheckInterval).count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Start::failed;
        if ((waits[1].revents & POLLIN) != 0 || stop.stop_requested()) return Start::stopped;
        if (waits[0].revents == 0) continue;
        const ssize_t n = ::read(worker->socket.get(), reinterpret_cast<char*>(&hello) + got, sizeof hello - got);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            // Ended before its hello: one that could not confine itself says so by its status.
            const std::optional<int> status = worker->reapAfterClose();
            const bool unconfinable = status && WIFEXITED(*status) && WEXITSTATUS(*status) == wire::kExitNoSandbox;
            return unconfinable ? Start::unconfinable : Start::failed;
        }
        if (n < 0) return Start::failed;
        got += static_cast<std::size_t>(n);
    }
    if (hello.magic != wire::kHelloMagic) return Start::failed;
    return Start::started;
}

std::unique_ptr<PictureWorkerPool::Worker> PictureWorkerPool::acquire(const Trust& trust, const std::stop_token& stop,
                                                                      ImageRefusal& refusal, bool& startFailed,
                                                                      StartStreak& streak) {
    refusal = ImageRefusal::none;
    startFailed = false;
    std::vector<std::unique_ptr<Worker>> stale;  // ended outside the lock
    std::unique_ptr<Worker> worker;
    bool mayStart = false;
    {
        std::unique_lock lock(mutex_);
        CallerStarts& starts = startsOf(trust.caller);
        for (;;) {
            // Workers idle too long are ended; one of this caller and owner is taken.
            for (auto it = idle_.begin(); it != idle_.end();) {
                if (Clock::now() - (*it)->idleSince >= kIdleReuse) {
                    stale.push_back(std::move(*it));
                    it = idle_.erase(it);
                    --alive_;
                } else {
                    ++it;
                }
            }
            const auto own = std::find_if(idle_.rbegin(), idle_.rend(), [&](const auto& w) { return w->trust == trust; });
            if (own != idle_.rend()) {
                worker = std::move(*own);
                idle_.erase(std::next(own).base());
                break;
            }
            if (starts.givenUpAt && Clock::now() - *starts.givenUpAt < kStartRetry) {
                refusal = ImageRefusal::noDecoder;
                break;
            }
            if (alive_ < limits_.workers) {
                ++alive_;
                mayStart = true;
                break;
            }
            if (!idle_.empty()) {
                // Every worker is alive: the one idle longest, another's, makes way for a fresh one.
                stale.push_back(std::move(idle_.front()));
                idle_.erase(idle_.begin());
                mayStart = true;
                break;
            }
            if (!freed_.wait(lock, stop, [this] { return !idle_.empty() || alive_ < limits_.workers; })) break;
        }
        if (mayStart) {
            if (streak.failed == 0) streak.succeededBefore = starts.succeeded;
            ++starts.starting;
        }
    }
    stale.clear();
    if (!mayStart) return worker;
    std::unique_ptr<Worker> started;
    const Start outcome = start(started, stop);
    {
        std::lock_guard lock(mutex_);
        CallerStarts& starts = startsOf(trust.caller);
        --starts.starting;
        if (outcome == Start::started) {
            started->trust = trust;
            ++starts.succeeded;
            starts.givenUpAt.reset();
        } else {
            --alive_;
            if (outcome == Start::unconfinable || outcome == Start::unrunnable) {
                // The system's: no other start can do better for a while.
                starts.givenUpAt = Clock::now();
                refusal = ImageRefusal::noDecoder;
            } else if (outcome == Start::failed) {
                // A worker that never said its hello is no decoder, whatever ended it; another
                // start may still do better.
                startFailed = true;
                ++streak.failed;
                refusal = ImageRefusal::noDecoder;
            }
        }
    }
    // Callers waiting for a slot, or for this start's outcome.
    freed_.notify_all();
    if (outcome != Start::started) started.reset();
    return started;
}

bool PictureWorkerPool::startAgainAfter(PictureCaller caller, StartStreak& streak, const std::stop_token& stop) {
    if (streak.failed < kStartsInARow) return true;
    std::unique_lock lock(mutex_);
    CallerStarts& starts = startsOf(caller);
    // Starts under way end with a hello or without one: a start that fails now and then is told
    // from one that always fails only by those.
    const bool ended = freed_.wait(lock, stop, [&] { return starts.succeeded > streak.succeededBefore || starts.starting == 0; });
    if (!ended) return false;
    if (starts.succeeded > streak.succeededBefore) {
        streak = StartStreak{0, starts.succeeded};
        return true;
    }
    starts.givenUpAt = Clock::now();
    return false;
}

bool PictureWorkerPool::nearLifetimeLimit(std::chrono::nanoseconds used) const {
    // One picture's allowance and half as much again: the allowance is checked every
    // kCheckInterval, and the kernel counts in ticks.
    const std::chrono::nanoseconds allowance = limits_.processorTime + limits_.processorTime / 2;
    return used + allowance >= std::chrono::nanoseconds(limits_.lifetimeProcessorTime);
}

void PictureWorkerPool::release(std::unique_ptr<Worker> worker) {
    if (!worker) {
        retire();
        return;
    }
    worker->idleSince = Clock::now();
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(worker));
    }
    freed_.notify_one();
}

void PictureWorkerPool::retire() {
    {
        std::lock_guard lock(mutex_);
        --alive_;
    }
    freed_.notify_one();
}

bool PictureWorkerPool::plausibleAnswer(std::int64_t width, std::int64_t height, std::int64_t pixelWidth,
                                        std::int64_t pixelHeight, int maximumPixelSize) {
    // No picture a decoder reads has sides beyond this (JPEG's and WebP's stop far below).
    constexpr std::int64_t kLargestStoredSide = std::int64_t{1} << 31;
    if (width < 1 || height < 1 || width > maximumPixelSize || height > maximumPixelSize) return false;
    if (pixelWidth < 1 || pixelHeight < 1 || pixelWidth > kLargestStoredSide || pixelHeight > kLargestStoredSide) {
        return false;
    }
    // Its orientation may have turned the stored picture a quarter.
    const std::int64_t storedLong = std::max(pixelWidth, pixelHeight);
    const std::int64_t storedShort = std::min(pixelWidth, pixelHeight);
    const std::int64_t longSide = std::max(width, height);
    const std::int64_t shortSide = std::min(width, height);
    if (longSide > storedLong || shortSide > storedShort) return false;  // enlarged
    // The shape kept: the short side is the long one's share, to two pixels (a reduced decode's
    // sides are rounded up, then the thumbnail's to the nearest).
    return std::abs(shortSide * storedLong - longSide * storedShort) <= 2 * storedLong;
}

namespace {

// The kernel's high-water mark of `pid`'s resident memory, in bytes; nullopt when unreadable.
std::optional<std::int64_t> peakResidentBytes(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    const fsx::FD file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::nullopt;
    std::array<char, 4096> text{};
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(file.get(), text.data() + got, text.size() - 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == text.size() - 1) break;
    }
    const std::string_view status(text.data(), got);
    constexpr std::string_view kField = "\nVmHWM:";
    const std::size_t at = status.find(kField);
    if (at == std::string_view::npos) return std::nullopt;
    std::int64_t kibibytes = 0;
    bool digits = false;
    for (std::size_t i = at + kField.size(); i < status.size() && status[i] != '\n'; ++i) {
        if (status[i] >= '0' && status[i] <= '9') {
            kibibytes = kibibytes * 10 + (status[i] - '0');
            digits = true;
        } else if (digits) {
            break;
        }
    }
    if (!digits) return std::nullopt;
    return kibibytes * 1024;
}

}  // namespace

ImageThumbnailReader::Decoding PictureWorkerPool::decode(int descriptor, int maximumPixelSize, std::stop_token stop,
                                                         PictureCaller caller) {
    std::vector<std::uint32_t> pixels;
    ImageThumbnailReader::Decoding decoding = decode(
        descriptor, maximumPixelSize, std::move(stop), caller,
        [&pixels](const ImageThumbnail& sizes, const std::uint32_t* from) {
            pixels.assign(from, from + std::size_t(sizes.width) * std::size_t(sizes.height));
            return true;
        });
    if (decoding.thumbnail) decoding.thumbnail->pixels = std::move(pixels);
    return decoding;
}

ImageThumbnailReader::Decoding PictureWorkerPool::decode(int descriptor, int maximumPixelSize, std::stop_token stop,
                                                         PictureCaller caller, const PixelTaker& take) {
    ImageThumbnailReader::Decoding decoding;
    if (descriptor < 0 || maximumPixelSize < 1 || stop.stop_requested()) return decoding;
    struct stat file {};
    if (::fstat(descriptor, &file) != 0) {
        decoding.refusal = ImageRefusal::failed;
        return decoding;
    }
    const Trust trust{caller, static_cast<unsigned>(file.st_uid)};
    // A worker idle since before the pool's check may still have ended (killed from outside): one
    // whose request cannot be sent is replaced once, and so is a worker that failed to start.
    // Workers retired for their whole-life processor time are replaced without counting.
    StartStreak streak;
    for (int attempt = 0; attempt < 2;) {
        ImageRefusal unavailable = ImageRefusal::none;
        bool startFailed = false;
        std::unique_ptr<Worker> worker = acquire(trust, stop, unavailable, startFailed, streak);
        if (!worker) {
            if (stop.stop_requested()) return decoding;
            if (startFailed && startAgainAfter(caller, streak, stop)) continue;
            decoding.refusal = stop.stop_requested() ? ImageRefusal::none : unavailable;
            return decoding;
        }
        wire::Request request;
        request.maximumPixelSize = static_cast<std::uint32_t>(maximumPixelSize);
        // The memory the worker writes the pixels into: this worker's alone, so nothing it
        // writes reaches another worker's picture.
        const std::uint64_t pixelBytes = wire::kPixelBytes(request.maximumPixelSize);
        if (!worker->stopped) worker->stopped = fsx::FD(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!worker->stopped || pixelBytes > SIZE_MAX || !worker->pixelMemory(static_cast<std::size_t>(pixelBytes))) {
            worker.reset();
            retire();
            decoding.refusal = stop.stop_requested() ? ImageRefusal::none : ImageRefusal::failed;
            return decoding;
        }
        // Whatever a worker sent after its last answer was said unasked: it is not believed again.
        char unasked = 0;
        const bool quiet = ::recv(worker->socket.get(), &unasked, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN;
        const std::optional<std::chrono::nanoseconds> startedAt = processorTimeOf(worker->pid, worker->clock);
        if (quiet && startedAt && worker->pictures > 0 && nearLifetimeLimit(*startedAt)) {
            // Another picture could meet the system's limit on this worker's life: a fresh one takes it.
            worker.reset();
            retire();
            continue;
        }
        if (!quiet || !startedAt || !sendRequest(worker->socket.get(), request, descriptor, worker->pixelFile.get())) {
            worker.reset();
            retire();
            ++attempt;
            continue;
        }

        const int stopped = worker->stopped.get();
        std::optional<std::stop_callback<std::function<void()>>> onStop;
        // Ends this picture's worker; the picture comes back with `refusal`.
        const auto fail = [&](ImageRefusal refusal) {
            onStop.reset();  // before the event it writes is closed with the worker
            worker.reset();
            retire();
            decoding.thumbnail.reset();
            decoding.refusal = stop.stop_requested() ? ImageRefusal::none : refusal;
            return decoding;
        };
        onStop.emplace(stop, std::function<void()>([stopped] {
            const std::uint64_t one = 1;
            (void)!::write(stopped, &one, sizeof one);
        }));

        wire::Reply reply;
        std::size_t headerGot = 0;
        bool keep = true;  // the worker may decode another picture
        // A worker is hung when it neither answers nor works: the clock on the wall counts from
        // its last processor time, so a picture slowed by a busy machine is not taken for a hang.
        Clock::time_point workedAt = Clock::now();
        std::chrono::nanoseconds workedUntil = *startedAt;
        for (;;) {
            pollfd waits[2] = {{worker->socket.get(), POLLIN, 0}, {stopped, POLLIN, 0}};
            const int ready = ::poll(waits, 2, static_cast<int>(kCheckInterval.count()));
            if (ready < 0 && errno != EINTR) return fail(ImageRefusal::failed);
            if ((waits[1].revents & POLLIN) != 0 || stop.stop_requested()) return fail(ImageRefusal::none);
            if (ready > 0 && waits[0].revents != 0) {
                const ssize_t n =
                    ::read(worker->socket.get(), reinterpret_cast<char*>(&reply) + headerGot, sizeof reply - headerGot);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // The worker ended without an answer: out of memory is its own word for it.
                    const std::optional<int> status = worker->reapAfterClose();
                    const bool outOfMemory =
                        status && WIFEXITED(*status) && WEXITSTATUS(*status) == wire::kExitOutOfMemory;
                    return fail(outOfMemory ? ImageRefusal::tooLarge : ImageRefusal::failed);
                }
                headerGot += static_cast<std::size_t>(n);
                if (headerGot < sizeof reply) continue;
                if (reply.magic != wire::kReplyMagic) return fail(ImageRefusal::failed);
                // Nothing may follow the answer: a worker that says more than it was asked is not
                // believed, now or later. One that closed after answering is not used again.
                char more = 0;
                const ssize_t after = ::recv(worker->socket.get(), &more, 1, MSG_PEEK | MSG_DONTWAIT);
                if (after > 0) return fail(ImageRefusal::failed);
                if (after == 0) keep = false;
                switch (reply.outcome) {
                    case wire::Outcome::decoded: break;
                    case wire::Outcome::notDecoded: decoding.refusal = ImageRefusal::none; break;
                    case wire::Outcome::tooLarge: decoding.refusal = ImageRefusal::tooLarge; break;
                    case wire::Outcome::tooCostly: decoding.refusal = ImageRefusal::tooCostly; break;
                    case wire::Outcome::unsupportedCoding: decoding.refusal = ImageRefusal::unsupportedCoding; break;
                    case wire::Outcome::damaged: decoding.refusal = ImageRefusal::damaged; break;
                    default: return fail(ImageRefusal::failed);
                }
                if (reply.outcome != wire::Outcome::decoded) break;
                if (!plausibleAnswer(reply.width, reply.height, reply.pixelWidth, reply.pixelHeight, maximumPixelSize)) {
                    return fail(ImageRefusal::failed);
                }
                ImageThumbnail sizes;
                sizes.width = static_cast<int>(reply.width);
                sizes.height = static_cast<int>(reply.height);
                sizes.pixelWidth = reply.pixelWidth;
                sizes.pixelHeight = reply.pixelHeight;
                // Within our own mapping of our own memory file, which cannot shrink: the sizes
                // are at most what was asked, and the file at least that long.
                if (std::size_t(sizes.width) * std::size_t(sizes.height) * sizeof(std::uint32_t) > worker->pixelFileBytes) {
                    return fail(ImageRefusal::failed);
                }
                if (!take(sizes, worker->pixels)) {
                    decoding.refusal = ImageRefusal::none;
                    break;
                }
                decoding.thumbnail = std::move(sizes);
                decoding.refusal = ImageRefusal::none;
                break;
            }
            const std::optional<std::chrono::nanoseconds> used = processorTimeOf(worker->pid, worker->clock);
            if (!used || *used - *startedAt > limits_.processorTime) return fail(ImageRefusal::tooCostly);
            if (*used > workedUntil) {
                workedUntil = *used;
                workedAt = Clock::now();
            } else if (Clock::now() - workedAt > limits_.wallTime) {
                return fail(ImageRefusal::failed);
            }
        }
        onStop.reset();
        // A stop that came as the answer did: the event is emptied for the worker's next picture.
        std::uint64_t drained = 0;
        (void)!::read(stopped, &drained, sizeof drained);
        // Reuse has its bounds: a number of pictures, and a peak of memory.
        ++worker->pictures;
        if (worker->pictures >= limits_.picturesPerWorker) keep = false;
        if (keep) {
            // Unreadable (a /proc hidden from us), the address-space limit alone bounds it.
            const std::optional<std::int64_t> peak = peakResidentBytes(worker->pid);
            keep = !peak || *peak <= limits_.peakMemoryBytes;
        }
        if (keep) {
            release(std::move(worker));
        } else {
            worker.reset();
            retire();
        }
        if (stop.stop_requested()) return {};  // the answer came, but too late to be wanted
        return decoding;
    }
    decoding.refusal = stop.stop_requested() ? ImageRefusal::none : ImageRefusal::failed;
    return decoding;
}

}  // namespace corvane
