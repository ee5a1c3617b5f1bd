#pragma once
// The daemon's lines about refused peers. A flood of refused connections must neither fill the
// log nor hide why someone else was refused: the first refusal of each user id in every second
// is written, the user's others in that second are counted and named in the user's next line
// ("(and 12 more refusals of this user)"). A reason is the peer's to shape (it may name the
// peer's executable): every byte that is not printable ASCII is written as \xNN (a backslash as
// \\), so a line can neither break nor steer a terminal, and a reason is cut after
// maximumReasonBytes of that text. Thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "CorvanePrivilegedHelper/HelperPeerCheck.h"

namespace corvane {

class HelperRefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    // Receives one line, without its end of line.
    using Sink = std::function<void(const std::string& line)>;

    static constexpr std::size_t maximumReasonBytes = 400;

    // Default clock: steady_clock::now.
    explicit HelperRefusalLog(Sink sink, std::function<Clock::time_point()> now = {});

    void refused(const HelperPeer& peer, const std::string& reason);
    // `text` escaped as above, cut after `limit` bytes of escaped text (never inside an escape),
    // with the number of bytes of `text` left out.
    static std::string escaped(const std::string& text, std::size_t limit);

private:
    struct UserLines {
        Clock::time_point lastLine;
        std::size_t unreported = 0;
    };

    Sink sink_;
    std::function<Clock::time_point()> now_;
    std::mutex mutex_;  // guards users_ and keeps the lines whole and in order
    std::map<std::uint32_t, UserLines> users_;
};

}  // namespace corvane
