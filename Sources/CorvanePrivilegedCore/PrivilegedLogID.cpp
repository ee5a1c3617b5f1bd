/*
 * Maps each log key to its Mac path and whether it is a folder, through a catalogue built once in
 * a function-local static and shared afterwards. Values are made only from keys found in that
 * catalogue: fromRawValue checks, and catalogueOrder and allCases copy its keys. So entry()
 * lookups for an existing value find their key. JSON coding writes the raw key as a string and
 * reads it back through fromRawValue, so an unknown key fails the whole message.
 */
#include "CorvanePrivilegedCore/PrivilegedLogID.h"

#include <algorithm>
#include <unordered_map>

#include "Corvane/Platform/MacRoot.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

namespace {

// What one key stands for: the location as the Mac names it, and whether it is a folder rather
// than a single file.
struct CatalogueEntry {
    std::string path;
    bool directory = false;
};

// The map answers lookups; `order` keeps the insertion sequence, which an unordered_map does not
// keep.
struct Catalogue {
    std::unordered_map<std::string, CatalogueEntry> entries;
    std::vector<std::string> order;  // building order

    void add(std::string key, std::string path, bool directory) {
        // The key is copied into `order` before it is moved into the map; the other order would
        // push an emptied string.
        order.push_back(key);
        entries.emplace(std::move(key), CatalogueEntry{std::move(path), directory});
    }
};

const Catalogue& catalogue() {
    static const Catalogue built = [] {
        Catalogue c;
        c.add("diagnosticMessages", "/var/log/DiagnosticMessages", true);
        c.add("diagnosticReports", "/Library/Logs/DiagnosticReports", true);
        c.add("microsoft", "/Library/Logs/Microsoft", true);
        c.add("asl", "/var/log/asl", true);
        c.add("cups", "/var/log/cups", true);
        c.add("install", "/var/log/install.log", false);
        c.add("wifi", "/var/log/wifi.log", false);
        c.add("system", "/var/log/system.log", false);
        c.add("fsckApfs", "/var/log/fsck_apfs.log", false);
        c.add("fsckHfs", "/var/log/fsck_hfs.log", false);
        // Three keys per number, 300 in all after the ten fixed ones; for example n = 7 adds
        // "wifiArchive7gz" for "/var/log/wifi.log.7.gz".
        for (int n = 0; n <= 99; ++n) {
            const std::string number = std::to_string(n);
            c.add("wifiArchive" + number + "plain", "/var/log/wifi.log." + number, false);
            c.add("wifiArchive" + number + "gz", "/var/log/wifi.log." + number + ".gz", false);
            c.add("wifiArchive" + number + "bz2", "/var/log/wifi.log." + number + ".bz2", false);
        }
        return c;
    }();
    return built;
}

// at() throws std::out_of_range for a key not in the catalogue; the values built in this file all
// carry catalogue keys.
const CatalogueEntry& entry(const std::string& key) { return catalogue().entries.at(key); }

}  // namespace

std::optional<PrivilegedLogID> PrivilegedLogID::fromRawValue(std::string_view rawValue) {
    const std::string key(rawValue);
    if (catalogue().entries.count(key) == 0) return std::nullopt;
    return PrivilegedLogID(key);
}

PrivilegedLogID PrivilegedLogID::known(std::string_view rawValue) { return *fromRawValue(rawValue); }

const std::string& PrivilegedLogID::macPath() const { return entry(rawValue_).path; }

// The Mac path is resolved through MacRoot::current() on each call, so the result follows the
// current Mac root.
std::string PrivilegedLogID::path() const { return MacRoot::current().path(macPath()); }

bool PrivilegedLogID::isDirectory() const { return entry(rawValue_).directory; }

// "Archive" occurs in all 300 archive keys and in no fixed key, so this holds for those 300 plus
// the two fsck logs.
bool PrivilegedLogID::removesArchives() const {
    return rawValue_.find("Archive") != std::string::npos || rawValue_ == "fsckApfs" || rawValue_ == "fsckHfs";
}

// Byte-wise string order, not numeric: "wifiArchive10gz" sorts before "wifiArchive1bz2" because
// '0' < 'b'.
std::vector<PrivilegedLogID> PrivilegedLogID::allCases() {
    std::vector<PrivilegedLogID> all = catalogueOrder();
    std::sort(all.begin(), all.end(),
              [](const PrivilegedLogID& a, const PrivilegedLogID& b) { return a.rawValue_ < b.rawValue_; });
    return all;
}

std::vector<PrivilegedLogID> PrivilegedLogID::catalogueOrder() {
    std::vector<PrivilegedLogID> all;
    all.reserve(catalogue().order.size());
    for (const auto& key : catalogue().order) all.push_back(PrivilegedLogID(key));
    return all;
}

PrivilegedLogID PrivilegedLogID::diagnosticMessages() { return known("diagnosticMessages"); }
PrivilegedLogID PrivilegedLogID::diagnosticReports() { return known("diagnosticReports"); }
PrivilegedLogID PrivilegedLogID::microsoft() { return known("microsoft"); }
PrivilegedLogID PrivilegedLogID::asl() { return known("asl"); }
PrivilegedLogID PrivilegedLogID::cups() { return known("cups"); }
PrivilegedLogID PrivilegedLogID::install() { return known("install"); }
PrivilegedLogID PrivilegedLogID::wifi() { return known("wifi"); }
PrivilegedLogID PrivilegedLogID::system() { return known("system"); }

PrivilegedJSON PrivilegedCoding<PrivilegedLogID>::encode(const PrivilegedLogID& id) { return id.rawValue(); }

// A non-string is a decoding error, but an unknown string is an invalidRequest operation error.
PrivilegedLogID PrivilegedCoding<PrivilegedLogID>::decode(const PrivilegedJSON& json) {
    if (!json.is_string()) throw PrivilegedDecodingError("typeMismatch: log identifier is not a string");
    if (auto id = PrivilegedLogID::fromRawValue(json.get_ref<const std::string&>())) return *id;
    throw PrivilegedOperationError(PrivilegedOperationErrorCode::invalidRequest);
}

}  // namespace corvane
