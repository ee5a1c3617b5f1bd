#pragma once
// Real processes for the sheets' quit tests, and the memory sheet over a snapshot that lists them.
// Header-only: each test program of this folder that drives a quit includes it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "Corvane/Device/DeviceProcessIdentification.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/ProcessHandle.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/UI/DeviceStatus/Blocks/ProcessUsageList.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "DeviceStatusScreen/DeviceSnapshots.h"
#include "Support/EventLoop.h"
#include "Support/ModelHarness.h"
#include "Support/TempDir.h"

namespace corvane::testing {

// A child sleeping for a minute: by default a copy of sleep named `copyName` ("napper") outside
// the system's tool folders, else the program given as it is (/usr/bin/sleep: a system tool).
// With `ignoresQuit` it starts with SIGTERM blocked: a request to quit stays unanswered. Killed
// and reaped at the end when still there.
class Napper {
public:
    explicit Napper(bool ignoresQuit, std::optional<std::string> program = std::nullopt,
                    const std::string& copyName = "napper")
        : dir_("corvane-sheet-child") {
        if (program) {
            path_ = *program;
        } else {
            path_ = std::filesystem::canonical(dir_.path()).string() + "/" + copyName;
            std::filesystem::copy_file("/bin/sleep", path_);
            std::filesystem::permissions(path_, std::filesystem::perms(0755));
        }
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        if (ignoresQuit) {
            sigset_t mask;
            sigemptyset(&mask);
            sigaddset(&mask, SIGTERM);
            ::posix_spawnattr_setsigmask(&attributes, &mask);
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        }
        std::string seconds = "60";
        char* argv[] = {path_.data(), seconds.data(), nullptr};
        if (::posix_spawn(&pid_, path_.c_str(), nullptr, &attributes, argv, environ) != 0) pid_ = -1;
        ::posix_spawnattr_destroy(&attributes);
    }
    ~Napper() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Napper(const Napper&) = delete;
    Napper& operator=(const Napper&) = delete;

    // The row once the process runs its own executable (none when it never did), made by hand
    // as a sampling identifies it.
    std::optional<DeviceProcessUsage> row() const {
        const auto identity = runningIdentity();
        if (!identity) return std::nullopt;
        auto made = processRow(pid_, name(), 900'000'000, 3);
        made.executablePath = path_;
        made.startTime = identity->startTicks;
        made.ownedByCurrentUser = true;
        return made;
    }
    // The row as the memory and processor lists have it: the line ps prints, identified from
    // the process itself.
    std::optional<DeviceProcessUsage> listedRow() const {
        const auto identity = runningIdentity();
        if (!identity) return std::nullopt;
        // ps prints the executable link.
        const std::string line = std::to_string(pid_) + " 900000 3.0 " + *identity->executable + "\n";
        const auto rows = DiskScanner::processUsage({0, line, ""});
        if (rows.size() != 1) return std::nullopt;
        return DeviceProcessIdentification::identifiedListedRow(rows.front(), DeviceProcessInspection::standard());
    }
    pid_t pid() const { return pid_; }
    const std::string& path() const { return path_; }
    std::string name() const { return std::filesystem::path(path_).filename().string(); }
    bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    // Waits for the process to end; its wait status.
    int reap() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) reaped_ = true;
        return status;
    }
    // The signals sent to it and not yet taken (a blocked SIGTERM stays here).
    bool hasPendingTerminate() const {
        std::string status;
        try {
            status = readFile("/proc/" + std::to_string(pid_) + "/status");
        } catch (...) {
            return false;
        }
        for (const char* key : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
            const auto at = status.find(key);
            if (at == std::string::npos) continue;
            const unsigned long long mask = std::stoull(status.substr(at + std::string(key).size(), 16), nullptr, 16);
            if ((mask >> (SIGTERM - 1)) & 1ULL) return true;
        }
        return false;
    }

private:
    std::optional<ProcessHandle::Identity> runningIdentity() const {
        if (pid_ <= 0) return std::nullopt;
        std::optional<ProcessHandle::Identity> identity;
        const bool running = waitUntil([&] {
            const auto handle = ProcessHandle::open(pid_);
            identity = handle ? handle->identity() : std::nullopt;
            return identity && identity->executable && identity->executable->ends_with("/" + name());
        });
        if (!running) return std::nullopt;
        return identity;
    }

    TempDir dir_;
    std::string path_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// The memory sheet on the model over a snapshot whose memory list holds `rows` first.
struct MemorySheetRig {
    explicit MemorySheetRig(std::vector<DeviceProcessUsage> rows, const std::function<void(ModelHarness&)>& prepare = {}) {
        DeviceStatusSnapshot snapshot = healthySnapshot();
        snapshot.memory->topConsumers.insert(snapshot.memory->topConsumers.begin(), rows.begin(), rows.end());
        harness.scanner->device = snapshot;
        if (prepare) prepare(harness);
        AppModel& model = harness.make();
        model.refreshDeviceStatus();
        made = waitUntil([&] { return model.deviceStatus().has_value() && !model.isRefreshingDeviceStatus(); });
    }
    // Opens the sheet over a window of the default size; its process list.
    ui::ProcessUsageList* open() {
        window.resize(1240, 790);
        window.show();
        sheet = std::make_unique<ui::DeviceMetricDetailView>(*harness.model, ui::DeviceMetricKind::memory, &window);
        sheet->open();
        sheet->refreshNow();
        spinLoop();
        return sheet->findChild<ui::ProcessUsageList*>();
    }
    ModelHarness harness;
    bool made = false;
    QWidget window;
    std::unique_ptr<ui::DeviceMetricDetailView> sheet;
};

}  // namespace corvane::testing
