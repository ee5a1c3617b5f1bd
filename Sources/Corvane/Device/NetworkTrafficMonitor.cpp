// The traffic monitor (see the header for the reading's flow and the sharing rules).

#include "Corvane/Device/NetworkTrafficMonitor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Device/ProcessStatus.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

// Shared state of one in-flight reading. The caller that starts it fills `snapshot` or `error`
// under `mutex`, sets `done` and notifies `finished`. Joining callers and `stop` wait on
// `finished` until `done` is true.
struct NetworkTrafficMonitor::Reading {
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Starts at 1 for the caller that created the reading. `sample` adds one for each caller that
    // joins while it is active.
    int callers = 1;  // guarded by the monitor's mutex
    // Once `done` is set, exactly one of `snapshot` and `error` holds a value: `error` on
    // cancellation, `snapshot` otherwise.
    std::optional<NetworkTrafficSnapshot> snapshot;
    std::shared_ptr<const Error> error;
};

namespace {

// True only for a non-empty path that begins with '/' and has no embedded NUL. For example,
// "bin/x" gives false.
bool isAbsolutePathWithoutNul(std::string_view path) { return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos; }

bool trafficStartsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (const std::string_view prefix : prefixes) {
        if (text.starts_with(prefix)) return true;
    }
    return false;
}

// Info.plist files carrying the dataless flag are treated as unreadable and fall back to the
// bundle's file name instead of being read.
bool isDatalessInfoPlist(std::uint32_t flags) { return (flags & MacFileFlag::SF_DATALESS) != 0; }

// Builds the cache key from device, inode, size and both parts of the modification time, for
// example "1:42:812:5:0". A replaced or edited Info.plist gets a new key and misses the cache.
std::string infoPlistIdentityKey(const struct stat& status) {
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" + std::to_string(status.st_size) +
           ":" + std::to_string(status.st_mtim.tv_sec) + ":" + std::to_string(status.st_mtim.tv_nsec);
}

// Exactly `size` bytes of `fd`; nullopt on an error or an early end.
std::optional<std::string> trafficReadExactly(int fd, std::size_t size) {
    // A zero `size` returns an empty string without calling read. EINTR is retried. End of file
    // before `size` bytes, or any other error, gives nullopt.
    std::string bytes(size, '\0');
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t count = ::read(fd, bytes.data() + filled, size - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(count);
    }
    return bytes;
}

}  // namespace

NetworkTrafficMonitor::NetworkTrafficMonitor() : NetworkTrafficMonitor(Dependencies{}) {}

NetworkTrafficMonitor::NetworkTrafficMonitor(CollectOperation collect)
    : NetworkTrafficMonitor(Dependencies{std::move(collect), nullptr, {}, {}}) {}

// Each empty dependency is replaced by the real one: `runNettop`, a fresh process reader,
// `standardRunningApplications` and the system clock.
NetworkTrafficMonitor::NetworkTrafficMonitor(Dependencies dependencies)
    : collect_(dependencies.collect ? std::move(dependencies.collect) : CollectOperation(&NetworkTrafficMonitor::runNettop)),
      reader_(dependencies.reader ? std::move(dependencies.reader) : std::make_shared<const NetworkTrafficProcessReader>()),
      runningApplications_(dependencies.runningApplications ? std::move(dependencies.runningApplications)
                                                            : RunningApplications(&standardRunningApplications)),
      now_(dependencies.now ? std::move(dependencies.now) : std::function<Date()>([] { return std::chrono::system_clock::now(); })) {}

// `stop` cancels any in-flight reading and waits for it to finish before the members go away.
NetworkTrafficMonitor::~NetworkTrafficMonitor() { stop(); }

// Built once and shared. "-d" asks for per-interval values, matching the `Mode::delta` that
// `collect` passes to the parser. "-J" limits the columns to the two byte counters the parser
// reads.
const std::vector<std::string>& NetworkTrafficMonitor::nettopArguments() {
    static const std::vector<std::string> arguments{"-n", "-P", "-d", "-x", "-L", "2", "-s", "1",
                                                    "-J", "bytes_in,bytes_out", "-t", "external"};
    return arguments;
}

NetworkTrafficCommandResult NetworkTrafficMonitor::runNettop(std::stop_token stop) {
    // Our stand-in, told the Mac root while one is looked at.
    const ToolPaths::Located tool = ToolPaths::locate(kToolPath);
    // The located tool's own leading arguments come before the nettop arguments. The stop token is
    // passed on to the runner, so cancelling a reading reaches the child process.
    std::vector<std::string> arguments = tool.leadingArguments;
    arguments.insert(arguments.end(), nettopArguments().begin(), nettopArguments().end());
    return NetworkTrafficProcessRunner::run(tool.path, arguments, kToolTimeout, kToolOutputCap, {}, std::move(stop));
}

// Maps each PID under /proc to the outermost .app bundle of its executable. If /proc cannot be
// opened, the map is empty. PIDs whose link cannot be read, or whose path holds no bundle, are
// left out.
std::map<std::int32_t, std::string> NetworkTrafficMonitor::standardRunningApplications() {
    std::map<std::int32_t, std::string> applications;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return applications;
    for (const std::int32_t pid : ProcessStatus::processIdentifiers(proc)) {
        char buffer[NetworkTrafficProcessReader::kMaximumPathBytes] = {};
        // Reading at most `sizeof buffer - 1` bytes keeps a trailing NUL. `strnlen` below also
        // cuts the path at any embedded NUL.
        const ssize_t length = ::readlinkat(proc, (std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
        if (length < 1) continue;
        std::string path = repairedUTF8(std::string_view(buffer, ::strnlen(buffer, static_cast<std::size_t>(length))));
        // A demo Mac's agent runs as the Mac's program it stands for, not as our bundle.
        if (auto standing = NetworkTrafficProcessReader::demoAgentExecutable(proc, pid, path)) path = std::move(*standing);
        if (auto bundle = outermostApplication(path)) applications.emplace(pid, std::move(*bundle));
    }
    ::close(proc);
    return applications;
}

// Returns the path up to the first component ending in ".app", compared case-insensitively by
// OR-ing 0x20 into each letter. For example, "/Applications/Editor.app/Contents/MacOS/Editor"
// gives "/Applications/Editor.app". Repeated slashes collapse, so "//a//B.APP/x" gives "/a/B.APP".
// "/usr/bin/curl" gives nullopt.
std::optional<std::string> NetworkTrafficMonitor::outermostApplication(std::string_view path) {
    if (!isAbsolutePathWithoutNul(path)) return std::nullopt;
    std::string bundle;
    std::size_t index = 0;
    while (index < path.size()) {
        const std::size_t end = std::min(path.find('/', index), path.size());
        const std::string_view component = path.substr(index, end - index);
        index = end + 1;
        if (component.empty()) continue;
        bundle += "/";
        bundle += component;
        if (component.size() >= 4) {
            const std::string_view suffix = component.substr(component.size() - 4);
            if (suffix[0] == '.' && (suffix[1] | 0x20) == 'a' && (suffix[2] | 0x20) == 'p' && (suffix[3] | 0x20) == 'p') {
                return bundle;
            }
        }
    }
    return std::nullopt;
}

NetworkTrafficApplicationIdentity NetworkTrafficMonitor::attribute(
    std::int32_t pid, const std::map<std::int32_t, NetworkTrafficProcessIdentity>& identitiesAfter,
    const std::map<std::int32_t, std::string>& runningApplications, const NetworkTrafficCSVParser::Sample& latest,
    const std::function<std::string(const std::string&)>& applicationName,
    const std::function<std::string(const std::string&)>& macPath) {
    // Walks from `pid` up the parent chain. It stops after `kMaximumAttributionSteps` distinct
    // PIDs or on a repeated PID, so a parent cycle ends the walk. At each step a bundle from the
    // executable path wins over the running-applications entry.
    std::optional<std::string> bundle;
    if (pid >= 1) {
        std::set<std::int32_t> visited;
        std::int32_t current = pid;
        while (static_cast<int>(visited.size()) < kMaximumAttributionSteps && !visited.contains(current)) {
            visited.insert(current);
            const auto identity = identitiesAfter.find(current);
            if (identity != identitiesAfter.end() && identity->second.executablePath) {
                if (auto found = outermostApplication(*identity->second.executablePath)) {
                    bundle = std::move(found);
                    break;
                }
            }
            if (const auto running = runningApplications.find(current); running != runningApplications.end()) {
                // A running-applications value with no .app component is used whole as the bundle.
                bundle = outermostApplication(running->second).value_or(running->second);
                break;
            }
            // With no identities at all, only the starting PID is checked against the running
            // applications.
            if (identitiesAfter.empty()) break;
            if (identity == identitiesAfter.end() || identity->second.parentPID <= 0) break;
            current = identity->second.parentPID;
        }
    }
    // An attributed process is identified by "app:" plus the bundle path and named through
    // `applicationName`. PIDs below 1 skip the walk and always get a loose identity.
    if (bundle) return {"app:" + *bundle, applicationName(*bundle), *bundle, false};

    const auto identity = identitiesAfter.find(pid);
    const std::optional<std::string> token =
        identity != identitiesAfter.end() ? identity->second.startToken : std::optional<std::string>{};
    const auto counter = latest.find(pid);
    NetworkTrafficApplicationIdentity loose;
    loose.id = NetworkTrafficCSVParser::looseProcessID(pid, token);
    // The name is the parser's cleaned process name from the latest sample, or the PID's digits
    // when the sample lacks it.
    loose.name = counter != latest.end() ? counter->second.name : std::to_string(pid);
    if (pid == 1) {
        loose.isSystemProcess = true;
    } else if (identity != identitiesAfter.end() && identity->second.executablePath) {
        const std::string& path = *identity->second.executablePath;
        // The system-prefix test runs on the path as `macPath` shows it, or on the raw path when
        // no mapping is given. PID 1 is always a system process.
        loose.isSystemProcess = trafficStartsWithAny(macPath ? macPath(path) : path, {"/System/", "/usr/", "/bin/", "/sbin/"});
    }
    return loose;
}

// Reads CFBundleDisplayName, then CFBundleName, from the bundle's Info.plist. The fallback is the
// last path component without its extension, e.g. "Editor" for "/Applications/Editor.app". Any
// failure returns the fallback without caching it.
std::string NetworkTrafficMonitor::applicationName(const std::string& bundlePath) {
    const std::string fallback = PathUtilities::deletingPathExtension(PathUtilities::lastPathComponent(bundlePath));
    const std::string infoPath = bundlePath + "/Contents/Info.plist";
    struct stat status {};
    // `lstat` rejects symlinks, non-regular files, empty files and files over
    // `kMaximumInfoPlistBytes`. These checks run before the cache lookup, so the key always
    // reflects the current file.
    if (::lstat(infoPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 1 ||
        static_cast<std::uint64_t>(status.st_size) > kMaximumInfoPlistBytes) {
        return fallback;
    }
    if (isDatalessInfoPlist(FileFlags::read(infoPath).value_or(0))) return fallback;
    const std::string key = infoPlistIdentityKey(status);
    {
        std::lock_guard guard(namesMutex_);
        if (const auto cached = bundleNames_.find(bundlePath); cached != bundleNames_.end() && cached->second.identity == key) {
            return cached->second.name;
        }
    }
    const int fd = ::open(infoPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fallback;
    struct stat opened {};
    // The opened descriptor must match the `lstat` result by device, inode and size, and must not
    // be dataless. A file swapped between the two calls therefore gives the fallback.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino ||
        opened.st_size != status.st_size || isDatalessInfoPlist(FileFlags::readDescriptor(fd).value_or(0))) {
        ::close(fd);
        return fallback;
    }
    const std::optional<std::string> bytes = trafficReadExactly(fd, static_cast<std::size_t>(status.st_size));
    ::close(fd);
    if (!bytes) return fallback;
    const std::optional<PlistValue> plist = PropertyList::parse(*bytes);
    if (!plist || plist->dictionary() == nullptr) return fallback;
    std::string name = fallback;
    for (const char* candidate : {"CFBundleDisplayName", "CFBundleName"}) {
        const std::optional<std::string> value = plist->stringForKey(candidate);
        // A candidate counts only if it is a non-empty string of at most `kMaximumNameBytes`.
        // Otherwise the next key, or the fallback, is used.
        if (value && !value->empty() && value->size() <= kMaximumNameBytes) {
            name = *value;
            break;
        }
    }
    std::lock_guard guard(namesMutex_);
    bundleNames_[bundlePath] = CachedName{key, name};
    // Past `kMaximumCachedNames` the whole cache is cleared, including the entry just added. Later
    // calls read the files again.
    if (bundleNames_.size() > kMaximumCachedNames) bundleNames_.clear();
    return name;
}

std::size_t NetworkTrafficMonitor::cachedNameCount() const {
    std::lock_guard guard(namesMutex_);
    return bundleNames_.size();
}

std::uint64_t NetworkTrafficMonitor::generation() const {
    std::lock_guard guard(mutex_);
    return generation_;
}

int NetworkTrafficMonitor::waitingCallers() const {
    std::lock_guard guard(mutex_);
    return active_ ? active_->callers : 0;
}

bool NetworkTrafficMonitor::isReading() const {
    std::lock_guard guard(mutex_);
    return active_ != nullptr;
}

NetworkTrafficSnapshot NetworkTrafficMonitor::unavailableSnapshot(std::string diagnostic, Date now) {
    NetworkTrafficSnapshot snapshot;
    snapshot.capturedAt = now;
    snapshot.state = NetworkTrafficState::unavailable;
    snapshot.diagnostic = std::move(diagnostic);
    return snapshot;
}

NetworkTrafficSnapshot NetworkTrafficMonitor::await(const std::shared_ptr<Reading>& reading, std::stop_token stop) {
    {
        // Cancelling any one waiting caller requests a stop of the shared reading, so it ends for
        // every caller. The callback is removed before the result is raised or returned.
        std::stop_callback cancelShared(stop, [reading] { reading->stop.request_stop(); });
        std::unique_lock lock(reading->mutex);
        reading->finished.wait(lock, [&] { return reading->done; });
    }
    if (reading->error) reading->error->raise();
    return *reading->snapshot;
}

// The first caller creates the reading and runs `collect`; callers arriving while it is active
// join it. `startedIn` records the generation so a `stop` that runs in between can be detected.
NetworkTrafficSnapshot NetworkTrafficMonitor::sample(std::stop_token stop) {
    std::shared_ptr<Reading> reading;
    bool starts = false;
    std::uint64_t startedIn = 0;
    {
        std::lock_guard guard(mutex_);
        if (active_) {
            reading = active_;
            ++reading->callers;
        } else {
            reading = std::make_shared<Reading>();
            active_ = reading;
            startedIn = generation_;
            starts = true;
        }
    }
    if (!starts) return await(reading, stop);

    // This caller runs the reading; others join it through `await`.
    {
        std::stop_callback cancelShared(stop, [reading] { reading->stop.request_stop(); });
        std::optional<NetworkTrafficSnapshot> snapshot;
        std::shared_ptr<const Error> error;
        try {
            // `collect` gets the reading's own stop token, not the caller's. Joiners'
            // cancellations reach it through their callbacks.
            snapshot = collect(reading->stop.get_token());
        } catch (const CancellationError&) {
            error = std::make_shared<CancellationError>();
        } catch (...) {
            // Any failure other than cancellation becomes an unavailable snapshot, so joiners see
            // a value rather than an exception.
            snapshot = unavailableSnapshot("unavailable", now_());
        }
        {
            std::lock_guard lock(reading->mutex);
            reading->snapshot = std::move(snapshot);
            reading->error = std::move(error);
            reading->done = true;
        }
        reading->finished.notify_all();
    }
    {
        std::lock_guard guard(mutex_);
        // If `stop` ran since this reading began, `generation_` has moved on and `stop` clears
        // `active_` itself. A newer reading started after that `stop` is never cleared here.
        if (generation_ == startedIn && active_ == reading) active_.reset();
    }
    if (reading->error) reading->error->raise();
    return *reading->snapshot;
}

void NetworkTrafficMonitor::stop() {
    std::shared_ptr<Reading> reading;
    std::uint64_t mine = 0;
    {
        std::lock_guard guard(mutex_);
        // Bumping the generation marks this stop. A concurrent `sample` starter then leaves
        // `active_` alone.
        mine = ++generation_;
        reading = active_;
    }
    if (reading) {
        reading->stop.request_stop();
        std::unique_lock lock(reading->mutex);
        reading->finished.wait(lock, [&] { return reading->done; });
    }
    {
        std::lock_guard guard(mutex_);
        // A later `stop` bumped the generation while this one waited. That later call resets
        // `active_` and clears the names, so this one returns early.
        if (generation_ != mine) return;
        active_.reset();
    }
    std::lock_guard guard(namesMutex_);
    bundleNames_.clear();
}

NetworkTrafficSnapshot NetworkTrafficMonitor::collect(std::stop_token stop) {
    // Cancellation is checked before the process table is read and again after the command. A stop
    // requested during the run discards any output.
    if (stop.stop_requested()) throw CancellationError();
    // The table read before the run lets the parser check that each PID still belongs to the same
    // process after the run.
    const std::map<std::int32_t, NetworkTrafficProcessIdentity> before = reader_->snapshot();
    NetworkTrafficCommandResult result;
    try {
        result = collect_(stop);
    } catch (const NetworkTrafficCommandError& error) {
        // A command error's raw value becomes the diagnostic. Cancellation errors are rethrown as
        // `CancellationError`. Everything else is reported as "unavailable".
        return unavailableSnapshot(std::string(error.rawValue()), now_());
    } catch (const Error& error) {
        if (isCancellation(error)) throw CancellationError();
        return unavailableSnapshot("unavailable", now_());
    } catch (...) {
        return unavailableSnapshot("unavailable", now_());
    }
    if (stop.stop_requested()) throw CancellationError();
    // Any non-zero exit is reported as "notPermitted", whatever the output holds.
    if (result.exitCode != 0) return unavailableSnapshot("notPermitted", now_());

    const NetworkTrafficCSVParser::Parsed parsed = NetworkTrafficCSVParser::parse(result.output);
    // The static empty sample keeps `latest` valid when nothing was parsed. Then no PIDs are
    // looked up and no attributions are made.
    static const NetworkTrafficCSVParser::Sample kNoSample;
    const NetworkTrafficCSVParser::Sample& latest = parsed.samples.empty() ? kNoSample : parsed.samples.back();
    std::set<std::int32_t> pids;
    for (const auto& entry : latest) pids.insert(entry.first);
    // Identities after the run are read only for PIDs in the latest sample.
    const std::map<std::int32_t, NetworkTrafficProcessIdentity> after = reader_->identities(pids);
    const std::map<std::int32_t, std::string> running = runningApplications_();
    std::map<std::int32_t, NetworkTrafficApplicationIdentity> attributions;
    const auto name = [this](const std::string& bundle) { return applicationName(bundle); };
    // The Mac root is fetched once per reading, so every attribution uses the same root. The
    // lambda holds a reference to `root` that is valid only during this call.
    const MacRoot root = MacRoot::current();
    const auto macPath = [&root](const std::string& path) { return root.shownPath(path); };
    for (const std::int32_t pid : pids) attributions.emplace(pid, attribute(pid, after, running, latest, name, macPath));
    // `kSampleInterval` is the duration given to the parser for turning per-interval bytes into
    // rates.
    return NetworkTrafficCSVParser::snapshot(parsed, NetworkTrafficCSVParser::Mode::delta, kSampleInterval, before,
                                             after, attributions, now_());
}

}  // namespace corvane
