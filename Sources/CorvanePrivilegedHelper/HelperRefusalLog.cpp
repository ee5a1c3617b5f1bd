/*
 * Builds each refusal line under one mutex, so lines stay whole and in order. refused looks up the
 * user's entry: a refusal within a second of that user's last line is only counted; otherwise the
 * line is written with the escaped reason and any counted refusals, and the user's entry restarts
 * at zero. When a new user arrives and 1024 are remembered, quiet users are dropped first.
 */
#include "CorvanePrivilegedHelper/HelperRefusalLog.h"

namespace corvane {

namespace {

// Users whose last line is older than a second and who have nothing unreported are forgotten
// once this many are remembered.
constexpr std::size_t kRememberedUsers = 1024;

}  // namespace

std::string HelperRefusalLog::escaped(const std::string& text, std::size_t limit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t used = 0;
    for (; used < text.size(); ++used) {
        const auto byte = static_cast<unsigned char>(text[used]);
        char piece[4];
        std::size_t length = 1;
        if (byte == '\\') {
            piece[0] = piece[1] = '\\';
            length = 2;
        } else if (byte < 0x20 || byte >= 0x7F) {
            piece[0] = '\\';
            piece[1] = 'x';
            piece[2] = kHex[byte >> 4];
            piece[3] = kHex[byte & 0xF];
            length = 4;
        } else {
            piece[0] = static_cast<char>(byte);
        }
        // Checked before appending, so an escape is never split: with limit 5 and text "a", 0x01,
        // "b", out reaches "a\x01" (5 bytes), then "b" would make 6 and the loop stops.
        if (out.size() + length > limit) break;
        out.append(piece, length);
    }
    // Counts bytes of the original text, not escaped bytes; in that example this adds "... (1 more
    // bytes)", so the result may run past `limit`.
    if (used < text.size()) out += "... (" + std::to_string(text.size() - used) + " more bytes)";
    return out;
}

HelperRefusalLog::HelperRefusalLog(Sink sink, std::function<Clock::time_point()> now)
    : sink_(std::move(sink)), now_(std::move(now)) {
    if (!now_) now_ = [] { return Clock::now(); };
}

void HelperRefusalLog::refused(const HelperPeer& peer, const std::string& reason) {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    const auto second = std::chrono::seconds(1);
    auto found = users_.find(peer.uid);
    // Within the second, the refusal is only counted and reported with the user's next written
    // line.
    if (found != users_.end() && now - found->second.lastLine < second) {
        ++found->second.unreported;
        return;
    }
    if (found == users_.end()) {
        // Pruning runs only when a new user must be added to a full map; users with unreported
        // refusals stay, so their count is still named later.
        if (users_.size() >= kRememberedUsers) {
            std::erase_if(users_, [&](const auto& entry) {
                return entry.second.unreported == 0 && now - entry.second.lastLine >= second;
            });
        }
        found = users_.emplace(peer.uid, UserLines{}).first;
    }
    std::string line = "CorvanePrivilegedHelper: refused process " + std::to_string(peer.pid) + " of user " +
                       std::to_string(peer.uid) + ": " + escaped(reason, maximumReasonBytes);
    if (found->second.unreported > 0) {
        line += " (and " + std::to_string(found->second.unreported) + " more refusals of this user)";
    }
    // Starts the user's one-second window at this line and clears the count just reported.
    found->second = UserLines{now, 0};
    if (sink_) sink_(line);
}

}  // namespace corvane
