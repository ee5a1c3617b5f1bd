// Feeds an arbitrary desktop file to the reader the login items' listing uses: streamed from an
// open file in small chunks (a line across chunks, a comment passed over as it streams) and then
// listed from a user's and a machine's autostart folder of a private Mac root.
// Input: one byte for the chunk size, then the file. Checks that the streamed reading, in small
// chunks and in the default ones, is the whole-text parse (refused alike, the same first group,
// the same value for every key the file writes, nothing the filter did not ask for), and that
// the listing never hides the file: written in both folders, a file the parse refuses is listed
// from both as unreadable, any other at most once, as the user's; a listed command has a program;
// the machine's copy alone comes back from the records printed for the login items as listed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/LoginItems.h"
#include "Corvane/Privacy/XdgAutostart.h"
#include "FuzzMemoryFile.h"

namespace {

using corvane::DesktopEntry;

// The keys the file writes: what stands before "=" on each line, spaces trimmed.
std::vector<std::string> writtenKeys(std::string_view text) {
    std::vector<std::string> keys;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        line = line.substr(0, equals);
        const auto first = line.find_first_not_of(" \t\n\v\f\r");
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\n\v\f\r") + 1 - first);
        keys.emplace_back(line);
        if (keys.size() >= 64) break;
    }
    return keys;
}

std::optional<DesktopEntry> streamed(std::string_view text, const DesktopEntry::Wanted& wanted, std::size_t chunk) {
    const int fd = corvane::fuzz::memoryFile(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (fd < 0) __builtin_trap();
    bool tooLarge = true;
    auto entry = chunk == 0 ? DesktopEntry::read(fd, wanted, tooLarge) : DesktopEntry::read(fd, wanted, tooLarge, chunk);
    ::close(fd);
    // Far below the bound: never too large.
    if (tooLarge) __builtin_trap();
    return entry;
}

void checkStreamed(std::string_view text, std::size_t chunk) {
    const auto whole = DesktopEntry::parse(text);
    const auto keys = writtenKeys(text);
    const DesktopEntry::Wanted everything = [](std::string_view) { return true; };
    // Every other key the file writes, as a filter that keeps only some would.
    const DesktopEntry::Wanted some = [&](std::string_view key) {
        for (std::size_t at = 0; at < keys.size(); at += 2) {
            if (keys[at] == key) return true;
        }
        return false;
    };
    for (const std::size_t each : {chunk, std::size_t{0}}) {
        for (const bool filtered : {false, true}) {
            const auto entry = streamed(text, filtered ? some : everything, each);
            if (entry.has_value() != whole.has_value()) __builtin_trap();
            if (!entry) continue;
            if (entry->firstGroup() != whole->firstGroup()) __builtin_trap();
            for (const auto& key : keys) {
                const auto value = entry->raw(key);
                if (filtered && !some(key)) {
                    if (value) __builtin_trap();
                } else if (value != whole->raw(key)) {
                    __builtin_trap();
                }
            }
        }
    }
}

// A private Mac root made once for the run, with the two autostart folders; nullopt when it
// cannot be made (the listing is then not tried).
struct Folders {
    std::string user;
    std::string machine;
    corvane::MacRoot root;
};

const std::optional<Folders>& folders() {
    static const std::optional<Folders> made = []() -> std::optional<Folders> {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "corvane-fuzz-autostart-XXXXXX").string();
        if (error || ::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
        // Gone when the run ends.
        static const std::string removed = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        Folders made{pattern + "/home/me/.config/autostart", pattern + "/etc/xdg/autostart", {}};
        std::filesystem::create_directories(made.user, error);
        if (!error) std::filesystem::create_directories(made.machine, error);
        if (error) return std::nullopt;
        made.root = corvane::MacRoot(pattern);
        return made;
    }();
    return made;
}

bool written(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == text.size();
}

void checkListing(std::string_view text) {
    const auto& made = folders();
    if (!made) return;
    const std::string name = "fuzzed.desktop";
    if (!written(made->user + "/" + name, text) || !written(made->machine + "/" + name, text)) return;
    corvane::XdgAutostartContext context;
    context.root = made->root;
    context.userFolder = made->user;
    context.machineFolders = {made->machine};
    context.desktops = {"GNOME"};
    context.searchPath = {"/usr/bin"};
    context.locale = "it_IT@euro";
    const auto reading = corvane::XdgAutostart::read(context);
    if (!reading.unreadFolders.empty()) __builtin_trap();
    const auto whole = DesktopEntry::parse(text);
    // A file that cannot be read overrides nothing (what it says is not known): both copies are
    // listed, the user's first. One that is read is listed at most once, as the user's.
    if (whole ? reading.entries.size() > 1 : reading.entries.size() != 2) __builtin_trap();
    for (std::size_t at = 0; at < reading.entries.size(); ++at) {
        const auto& entry = reading.entries[at];
        if (entry.fileName != name || entry.usersOwn != (at == 0) || entry.name.empty()) __builtin_trap();
        if (entry.readable != whole.has_value() || entry.tooLargeToRead) __builtin_trap();
        if (!entry.arguments.empty() && entry.arguments.front().empty()) __builtin_trap();
        if (entry.readable && entry.arguments.empty() && whole->raw("Exec")) __builtin_trap();
    }
    // The machine's copy alone, as the login items read it back from the records printed for them.
    context.userFolder = made->user + "-absent";
    const auto machine = corvane::XdgAutostart::read(context);
    const auto items = corvane::LoginItems::loginItems(corvane::XdgAutostart::backgroundRecords(context));
    if (machine.entries.size() > 1 || items.size() != machine.entries.size()) __builtin_trap();
    for (std::size_t at = 0; at < items.size(); ++at) {
        const auto& entry = machine.entries[at];
        if (entry.usersOwn || items[at].path != entry.path || items[at].isEnabled != entry.switchedOn) __builtin_trap();
        if (items[at].developer != entry.note()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = data[0] % 16 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    checkStreamed(text, chunk);
    checkListing(text);
    return 0;
}
