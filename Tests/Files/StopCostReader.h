#pragma once
// A reader around another that shows what a stop costs the decodes, in processor time rather
// than on the clock: the stop is requested when the `stopAtBegin`th decode that `stopsAt` picks
// begins (so it reaches decodes in flight and one that has only just begun, whatever the
// machine's speed), and each decode in flight then has its own thread's processor time counted
// from the stop to its return. A decode that neither the stop nor its own budget reaches goes on
// for seconds to minutes of processor time on any machine; one that either reaches ends within
// a fraction of a second of it, however loaded the machine is.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <stop_token>
#include <string>
#include <unistd.h>

#include "Corvane/Files/ImageThumbnailReader.h"

namespace corvane::testing {

class StopCostReader final : public ImageThumbnailReader {
public:
    StopCostReader(std::shared_ptr<const ImageThumbnailReader> inner, std::stop_source stop, int stopAtBegin,
                   std::function<bool(const std::string& path)> stopsAt = {})
        : inner_(std::move(inner)), stop_(std::move(stop)), stopAtBegin_(stopAtBegin), stopsAt_(std::move(stopsAt)) {}

    std::optional<ImageThumbnail> thumbnail(int descriptor, int maximumPixelSize, std::stop_token stop) const override {
        return decode(descriptor, maximumPixelSize, std::move(stop)).thumbnail;
    }

    Decoding decode(int descriptor, int maximumPixelSize, std::stop_token stop) const override {
        clockid_t clock{};
        if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0) clock = CLOCK_THREAD_CPUTIME_ID;
        std::atomic<std::int64_t> atStop{-1};
        Decoding decoding;
        {
            // Runs in the thread that requests the stop (at once here when it already was), and
            // reads this decode's thread clock there.
            const std::stop_callback onStop(stop, [&] { atStop = nanoseconds(clock); });
            if (atStop >= 0) ++begunAfterStop;
            if (!stopsAt_ || stopsAt_(pathOf(descriptor))) {
                if (++picked_ == stopAtBegin_) {
                    stoppedHere = true;
                    stop_.request_stop();
                }
            }
            decoding = inner_->decode(descriptor, maximumPixelSize, stop);
            const std::int64_t stoppedAt = atStop;
            if (stoppedAt >= 0) {
                const std::int64_t spent = nanoseconds(clock) - stoppedAt;
                std::lock_guard lock(mutex_);
                mostAfterStop_ = std::max(mostAfterStop_, spent);
                ++endedAfterStop_;
            }
        }
        return decoding;
    }

    // The most processor time one decode spent after the stop.
    std::chrono::nanoseconds mostAfterStop() const {
        std::lock_guard lock(mutex_);
        return std::chrono::nanoseconds(mostAfterStop_);
    }
    // Decodes that were running, or had just begun, when the stop came.
    int endedAfterStop() const {
        std::lock_guard lock(mutex_);
        return endedAfterStop_;
    }

    // Decodes begun with the stop already requested (the one that requested it is not among them).
    mutable std::atomic<int> begunAfterStop = 0;
    // Whether the decode that was to request the stop came.
    mutable std::atomic<bool> stoppedHere = false;

private:
    static std::int64_t nanoseconds(clockid_t clock) {
        timespec now{};
        ::clock_gettime(clock, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    static std::string pathOf(int descriptor) {
        char path[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
        return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
    }

    std::shared_ptr<const ImageThumbnailReader> inner_;
    mutable std::stop_source stop_;
    const int stopAtBegin_;
    const std::function<bool(const std::string&)> stopsAt_;
    mutable std::atomic<int> picked_ = 0;
    mutable std::mutex mutex_;
    mutable std::int64_t mostAfterStop_ = 0;
    mutable int endedAfterStop_ = 0;
};

}  // namespace corvane::testing
