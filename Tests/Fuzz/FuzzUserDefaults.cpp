// The user defaults file on any bytes: it lives in the user's folder, so anything may be in it.
// A file that does not parse reads as empty; one that does answers every kind of question
// without throwing, and a value set is read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Platform/UserDefaults.h"

namespace {

const std::string& folder() {
    static const std::string path = [] {
        char name[] = "/tmp/corvane-fuzz-defaults-XXXXXX";
        if (::mkdtemp(name) == nullptr) std::abort();
        return std::string(name);
    }();
    // The run's folder goes with it (registered after the path is made, so it runs before the
    // path is destroyed).
    static const bool removedAtExit = [] {
        std::atexit([] {
            for (const char* file : {"/defaults.json", "/defaults.json.corrupt"}) ::unlink((folder() + file).c_str());
            ::rmdir(folder().c_str());
        });
        return true;
    }();
    (void)removedAtExit;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = folder() + "/defaults.json";
    ::unlink((path + ".corrupt").c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!written) return 0;
    corvane::UserDefaults defaults(path);
    for (const char* key : {"activityLog", "helperEnabled", "language", ""}) {
        (void)defaults.value(key);
        (void)defaults.string(key);
        (void)defaults.boolean(key);
    }
    if (!defaults.set("fuzz", "value") || defaults.string("fuzz") != "value") std::abort();
    return 0;
}
