#pragma once
// Whether the application may read the files that macOS guards behind Full Disk Access, found
// by opening the user's privacy database read-only. Stand-in on Linux: the same file inside the
// Mac root's home folder; on a Linux host it is absent, and the answer is `unknown`.

#include <string>
#include <string_view>

namespace corvane {

class FullDiskAccessStatus {
public:
    // `checking` is what a screen shows before detection ran; detect() gives one of the others.
    enum Value { checking, granted, denied, unknown };

    constexpr FullDiskAccessStatus(Value value = checking) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // Opens "<home>/Library/Application Support/com.apple.TCC/TCC.db" with O_RDONLY |
    // O_NOFOLLOW | O_CLOEXEC and closes it at once: granted when it opens, denied on EPERM or
    // EACCES, unknown otherwise. Never fails; any thread; reads nothing from the file.
    static FullDiskAccessStatus detect();  // the current user's home (MacRoot)
    static FullDiskAccessStatus detect(const std::string& home);

    static constexpr const char* kDatabasePath = "Library/Application Support/com.apple.TCC/TCC.db";

private:
    Value value_;
};

std::string_view toString(FullDiskAccessStatus status) noexcept;

}  // namespace corvane
