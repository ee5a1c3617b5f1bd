#pragma once
// Shared set-ups of the startup, login, recent-item, Wi-Fi and integrity tests: a temporary Mac
// root with the running user's home, keyed archives written by Python's plistlib (real UIDs),
// and a command runner that answers from a table and records every call.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Platform/CommandRunner.h"
#include "Support/ScopedMacRoot.h"
#include "Support/SignedTestApplication.h"
#include "Support/TempDir.h"

namespace corvane::testing {

// A folder laid out as a Mac's disk (Users/<user> with Library), current for the scope.
class TemporaryMac {
public:
    TemporaryMac();
    const std::string& root() const noexcept { return root_; }
    const std::string& home() const noexcept { return home_; }
    // The host path of a Mac path ("/Library/x", "~/y").
    std::string host(const std::string& macPath) const;
    // Writes a file (parents made) at a Mac path; returns its host path.
    std::string write(const std::string& macPath, const std::string& contents, int mode = 0644) const;

private:
    TempDir folder_{"corvane-startup"};
    std::string root_;
    std::string home_;
    ScopedMacRoot scoped_;
};

// Tests/Support/shared_file_list.py: writes a keyed archive ("sfl2" or "btm") of `items` (its
// JSON item list) at `path`.
void writeSharedFileList(const std::string& path, const std::string& kind, const nlohmann::json& items);
// Where a Mac root keeps the printout of its background-task records, and its remembered Wi-Fi
// networks (our sfltool and networksetup read them there).
inline constexpr const char* kBackgroundRecordsPath = "/private/var/db/com.apple.backgroundtaskmanagement/dumpbtm.txt";
inline constexpr const char* kAirportPreferencesPath =
    "/Library/Preferences/SystemConfiguration/com.apple.airport.preferences.plist";
// A Mac's airport preferences (binary) remembering the Wi-Fi networks `names` in that order.
std::string airportPreferences(const std::vector<std::string>& names);

// The bookmark data the script writes for a path or a URL.
std::string bookmarkData(const nlohmann::json& item);

// A runner that records each call and answers through `answer` (status 0 and no output when
// empty). Thread-safe.
class RecordingRunner {
public:
    struct Call {
        std::string executable;
        std::vector<std::string> arguments;
        double timeout = 0;
    };
    using Answer = std::function<CommandResult(const Call&)>;

    explicit RecordingRunner(Answer answer = {}) : answer_(std::move(answer)) {}
    CommandRunnerFunction function();
    std::vector<Call> calls() const;

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    Answer answer_;
};

}  // namespace corvane::testing
