#pragma once
// The daemon's lines about refused peers. A flood of refused connections must neither fill the
// log nor hide why someone else was refused: the first refusal of each user id in every second
// is written, the user's others in that second are counted and named in the user's next line
// ("(and 12 more refusals of this user)"). Thread-safe.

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

    // Default clock: steady_clock::now.
    explicit HelperRefusalLog(Sink sink, std::function<Clock::time_point()> now = {});

    void refused(const HelperPeer& peer, const std::string& reason);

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
