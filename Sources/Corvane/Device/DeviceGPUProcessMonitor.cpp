// The graphics monitor and its DRM fdinfo reader (see the header).

#include "Corvane/Device/DeviceGPUProcessMonitor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include "Corvane/Device/ProcessStatus.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/LocalizedCollator.h"

namespace corvane {

namespace {

// Trims only space, tab, LF and CR from both ends and returns a view into the caller's buffer, so
// the result lives only as long as that text does.
std::string_view trimmedSpaces(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The registry-style description of one DRM client from its fdinfo text; nullopt when the file
// describes no DRM client. `key` receives the client's identity ("<pdev>/<client id>").
std::optional<PlistValue> drmClientEntry(std::string_view fdinfo, std::int32_t pid, const std::string& processName,
                                         std::string& key) {
    // Kept optional so that a missing "drm-client-id" line and an empty one are both rejected at
    // the end. When a key repeats, the later line wins.
    std::optional<std::string> clientID;
    std::string device;
    PlistValue::Array usage;
    std::size_t start = 0;
    // Walks the text line by line; a last line without a newline ends at the text's end, and
    // `start` passing the size stops the loop.
    while (start < fdinfo.size()) {
        std::size_t end = fdinfo.find('\n', start);
        if (end == std::string_view::npos) end = fdinfo.size();
        const std::string_view line = fdinfo.substr(start, end - start);
        start = end + 1;
        // Lines without a colon are skipped. The name is not trimmed, so a line with leading
        // spaces matches none of the keys.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmedSpaces(line.substr(colon + 1));
        if (name == "drm-client-id") {
            clientID = std::string(value);
        } else if (name == "drm-pdev") {
            device = std::string(value);
        } else if (name.starts_with("drm-engine-") && !name.starts_with("drm-engine-capacity-") &&
                   value.ends_with(" ns")) {
            // For "drm-engine-render: 123456 ns", the value "123456 ns" loses its three-character
            // suffix and leaves "123456".
            const std::string_view digits = trimmedSpaces(value.substr(0, value.size() - 3));
            std::int64_t nanoseconds = 0;
            const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), nanoseconds);
            // The whole digit run must parse as an int64. A negative figure is still stored here,
            // but `nanoseconds` drops it later. A figure too large for int64 fails here and is
            // skipped.
            if (error == std::errc() && at == digits.data() + digits.size() && !digits.empty()) {
                usage.push_back(PlistValue::Dictionary{{"accumulatedGPUTime", PlistValue(nanoseconds)}});
            }
        }
    }
    // Text without a client id is not a DRM client, so the caller gets no key.
    if (!clientID || clientID->empty()) return std::nullopt;
    // For example "0000:01:00.0/42". With no "drm-pdev" line the key is "/42".
    key = device + "/" + *clientID;
    // Built in the "pid <n>, <name>" form that processInfo parses back in readDRMClients.
    PlistValue::Dictionary entry{{"IOUserClientCreator", PlistValue("pid " + std::to_string(pid) + ", " + processName)}};
    // Without any engine line there is no AppUsage and no accumulatedGPUTime, so gpuTime yields
    // nullopt and readDRMClients drops the client.
    if (!usage.empty()) entry.emplace("AppUsage", PlistValue(std::move(usage)));
    return PlistValue(std::move(entry));
}

}  // namespace

std::vector<DeviceGPUCounterSample::Activity> DeviceGPUCounterSample::activity(const DeviceGPUCounterSample& since) const {
    const double elapsed = timestamp - since.timestamp;
    // A zero, negative or NaN interval gives no activity at all.
    if (!(elapsed > 0)) return {};
    struct ProcessActivity {
        std::optional<std::string> name;
        bool active = false;
        std::optional<double> total;
    };
    // Clients are merged per pid, and the ordered map returns the activities sorted by pid.
    std::map<std::int32_t, ProcessActivity> processes;
    for (const auto& [identity, client] : clients) {
        ProcessActivity& process = processes[client.pid];
        if (client.name) process.name = client.name;
        // A process counts as active when any of its clients has a nonzero total, even with no
        // earlier reading to compare.
        if (client.nanoseconds != 0) process.active = true;
        const auto before = since.clients.find(identity);
        // A client is compared only when the same identity had the same pid before and its counter
        // did not go back, as after a reset or reuse.
        if (before != since.clients.end() && before->second.pid == client.pid &&
            before->second.nanoseconds <= client.nanoseconds) {
            // Nanoseconds per second divided by 1e6 gives milliseconds per second. For example,
            // 500,000,000 ns over 4 s gives 125.
            process.total = process.total.value_or(0) +
                            static_cast<double>(client.nanoseconds - before->second.nanoseconds) / elapsed / 1e6;
        }
    }
    std::vector<Activity> activities;
    for (const auto& [pid, process] : processes) {
        // Processes whose clients all read zero are left out. `total` stays empty when no client
        // could be compared.
        if (process.active) activities.push_back({pid, process.name, process.total});
    }
    return activities;
}

DeviceGPUProcessMonitor::DeviceGPUProcessMonitor() : DeviceGPUProcessMonitor(Dependencies{}) {}

DeviceGPUProcessMonitor::DeviceGPUProcessMonitor(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      inspection_(dependencies_.inspection ? *dependencies_.inspection : DeviceProcessInspection::standard()) {
    // Empty dependencies are filled here, so sample() can call both functions without checking.
    if (!dependencies_.readClients) {
        dependencies_.readClients = [](std::stop_token stop) { return readDRMClients("/proc", std::move(stop)); };
    }
    if (!dependencies_.uptime) dependencies_.uptime = &systemUptime;
}

std::optional<std::pair<std::int32_t, std::optional<std::string>>> DeviceGPUProcessMonitor::processInfo(
    std::string_view creator) {
    // With no comma, the whole text is the pid part. For "pid 1234, Xorg" the result is (1234,
    // "Xorg").
    const std::size_t comma = creator.find(',');
    const std::string_view first = creator.substr(0, comma);
    if (!first.starts_with("pid ")) return std::nullopt;
    std::string_view number = trimmedSpaces(first.substr(4));
    // from_chars rejects a leading '+', so one is removed by hand.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), pid);
    // Trailing characters, overflow, zero and negative pids are all rejected.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || pid <= 0) return std::nullopt;
    std::optional<std::string> name;
    if (comma != std::string_view::npos) {
        // The name is everything after the first comma, trimmed, including any further commas.
        const std::string_view rest = trimmedSpaces(creator.substr(comma + 1));
        if (!rest.empty()) name = std::string(rest);
    }
    return std::make_pair(pid, name);
}

std::optional<std::uint64_t> DeviceGPUProcessMonitor::nanoseconds(const PlistValue* value) {
    if (value == nullptr) return std::nullopt;
    if (const std::int64_t* integer = value->integer()) {
        if (*integer < 0) return std::nullopt;
        return static_cast<std::uint64_t>(*integer);
    }
    if (const double* real = value->real()) {
        // Non-finite, negative and at-or-above 2^64 values are rejected, because the cast would be
        // undefined for them. A fraction is truncated.
        if (!std::isfinite(*real) || *real < 0 || *real >= 18446744073709551616.0) return std::nullopt;
        return static_cast<std::uint64_t>(*real);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> DeviceGPUProcessMonitor::gpuTime(const PlistValue& entry) {
    // AppUsage is summed only when it is an array whose items are all dictionaries and at least
    // one of them yields a time. Otherwise the entry's own accumulatedGPUTime is used.
    if (const PlistValue* appUsage = entry.find("AppUsage"); appUsage != nullptr && appUsage->array() != nullptr) {
        const auto& items = *appUsage->array();
        const bool allDictionaries =
            std::all_of(items.begin(), items.end(), [](const PlistValue& item) { return item.dictionary() != nullptr; });
        if (allDictionaries) {
            std::uint64_t sum = 0;
            bool contributed = false;
            bool overflowed = false;
            for (const PlistValue& item : items) {
                const std::optional<std::uint64_t> time = nanoseconds(item.find("accumulatedGPUTime"));
                if (!time) continue;
                contributed = true;
                // Engines of 100 and 250 ns give 350. An overflowing sum returns nullopt rather
                // than falling back.
                if (__builtin_add_overflow(sum, *time, &sum)) overflowed = true;
            }
            if (contributed) {
                if (overflowed) return std::nullopt;
                return sum;
            }
        }
    }
    return nanoseconds(entry.find("accumulatedGPUTime"));
}

DeviceGPUProcessMonitor::Clients DeviceGPUProcessMonitor::readDRMClients(const std::string& procFolder,
                                                                         std::stop_token stop) {
    Clients clients;
    const int proc = ::open(procFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An unreadable proc folder gives no clients, which sample() reports as unavailable.
    if (proc < 0) return clients;
    // A client reached through several descriptors is counted once, from the first descriptor
    // read.
    std::set<std::string> seen;
    for (const std::int32_t pid : ProcessStatus::processIdentifiers(proc)) {
        // Checked once per process, so a stop returns the clients gathered so far.
        if (stop.stop_requested()) break;
        const std::string prefix = std::to_string(pid);
        const int descriptors = ::openat(proc, (prefix + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptors < 0) continue;
        // On success the listing owns `descriptors`, and closedir releases it. Only on failure is
        // it closed here.
        DIR* listing = ::fdopendir(descriptors);
        if (listing == nullptr) {
            ::close(descriptors);
            continue;
        }
        std::optional<std::string> processName;
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.') continue;
            // One byte is kept back for the terminator. A longer link is cut, but its prefix still
            // decides the check.
            char target[256] = {};
            const ssize_t length = ::readlinkat(::dirfd(listing), entry->d_name, target, sizeof target - 1);
            if (length <= 0 || !std::string_view(target, static_cast<std::size_t>(length)).starts_with("/dev/dri/")) {
                continue;
            }
            const std::optional<std::string> fdinfo =
                ProcessStatus::readText(proc, prefix + "/fdinfo/" + entry->d_name, 16384);
            if (!fdinfo) continue;
            // The command name is read lazily, once per process and only when a DRM descriptor is
            // found. An unreadable one becomes an empty name.
            if (!processName) {
                processName = ProcessStatus::readText(proc, prefix + "/comm", 256).value_or("");
                while (!processName->empty() && processName->back() == '\n') processName->pop_back();
            }
            std::string key;
            const std::optional<PlistValue> description = drmClientEntry(*fdinfo, pid, *processName, key);
            if (!description || !seen.insert(key).second) continue;
            const PlistValue* creator = description->find("IOUserClientCreator");
            const auto info = creator != nullptr && creator->string() ? processInfo(*creator->string()) : std::nullopt;
            const std::optional<std::uint64_t> time = gpuTime(*description);
            // Clients whose creator or time cannot be read are dropped.
            if (!info || !time) continue;
            clients.emplace(key, DeviceGPUCounterSample::Client{info->first, info->second, *time});
        }
        ::closedir(listing);
    }
    ::close(proc);
    return clients;
}

DeviceGPUProcessMonitor::Reading DeviceGPUProcessMonitor::sample(std::stop_token stop) {
    // Serialises callers because previous_ is read and replaced.
    std::lock_guard guard(mutex_);
    DeviceGPUCounterSample current;
    current.timestamp = dependencies_.uptime();
    current.clients = dependencies_.readClients(stop);
    // No clients also clears the baseline, so the next reading with clients only measures again.
    if (current.clients.empty()) {
        previous_.reset();
        return {DeviceProcessReadingKind::unavailable, {}};
    }
    // Stores the new sample as the baseline and hands back the one it replaces.
    const std::optional<DeviceGPUCounterSample> old = std::exchange(previous_, current);
    // The first sample after a reset only sets the baseline.
    if (!old) return {DeviceProcessReadingKind::measuring, {}};

    Reading reading{DeviceProcessReadingKind::measured, {}};
    for (const DeviceGPUCounterSample::Activity& activity : current.activity(*old)) {
        if (activity.pid <= 0) continue;
        auto row = DeviceProcessIdentification::identified(activity.pid, std::nullopt, std::nullopt,
                                                           activity.millisecondsPerSecond, std::nullopt, activity.name,
                                                           inspection_);
        // Processes that `identified` declines are omitted.
        if (row) reading.rows.push_back(std::move(*row));
    }
    const LocalizedCollator& collator = LocalizedCollator::current(LocalizedCollator::Kind::standard);
    // Highest milliseconds per second first, rows without a figure last (as -1), then by collated
    // name, then by pid. The stable sort keeps ties in pid order.
    std::stable_sort(reading.rows.begin(), reading.rows.end(), [&](const DeviceProcessUsage& a, const DeviceProcessUsage& b) {
        const double left = a.gpuMillisecondsPerSecond.value_or(-1);
        const double right = b.gpuMillisecondsPerSecond.value_or(-1);
        if (left != right) return left > right;
        if (const int order = collator.compare(a.name, b.name); order != 0) return order < 0;
        return a.processIdentifier < b.processIdentifier;
    });
    return reading;
}

}  // namespace corvane
