#pragma once
// A system log location the helper may measure and clean, named by a key of a fixed catalogue
// of 310 entries: five folders, five files and the Wi-Fi log's numbered archives 0-99 (plain,
// ".gz", ".bz2"). Every way of making a value checks the key, so path() and isDirectory()
// always have an answer. The catalogue is built once on first use (thread-safe), then shared.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedJSON.h"

namespace corvane {

class PrivilegedLogID {
public:
    // A value when `rawValue` is a catalogue key (exact case), else nullopt.
    static std::optional<PrivilegedLogID> fromRawValue(std::string_view rawValue);

    const std::string& rawValue() const noexcept { return rawValue_; }
    // The location as the Mac names it ("/var/log/wifi.log.0").
    const std::string& macPath() const;
    // That location on this host, through the current MacRoot.
    std::string path() const;
    bool isDirectory() const;
    // True for the Wi-Fi archives and the two file-system check logs.
    bool removesArchives() const;

    // Every key, sorted by plain code-point comparison ("asl" first).
    static std::vector<PrivilegedLogID> allCases();
    // The catalogue in its building order: folders, files, then archives by number and suffix.
    static std::vector<PrivilegedLogID> catalogueOrder();

    static PrivilegedLogID diagnosticMessages();
    static PrivilegedLogID diagnosticReports();
    static PrivilegedLogID microsoft();
    static PrivilegedLogID asl();
    static PrivilegedLogID cups();
    static PrivilegedLogID install();
    static PrivilegedLogID wifi();
    static PrivilegedLogID system();

    // The most log records in a scan reply and the most selections in a request.
    static constexpr std::size_t maximumRecords = 128;

    bool operator==(const PrivilegedLogID&) const = default;
    auto operator<=>(const PrivilegedLogID&) const = default;

private:
    explicit PrivilegedLogID(std::string rawValue) : rawValue_(std::move(rawValue)) {}
    static PrivilegedLogID known(std::string_view rawValue);

    std::string rawValue_;
};

// In JSON a log is its raw value as a string. Decoding a string that is not a catalogue key
// throws PrivilegedOperationError(invalidRequest), so the whole message fails.
template <>
struct PrivilegedCoding<PrivilegedLogID> {
    static PrivilegedJSON encode(const PrivilegedLogID& id);
    static PrivilegedLogID decode(const PrivilegedJSON& json);
};

}  // namespace corvane

template <>
struct std::hash<corvane::PrivilegedLogID> {
    std::size_t operator()(const corvane::PrivilegedLogID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue());
    }
};
