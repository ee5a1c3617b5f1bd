#pragma once
// The controller's key store stand-in: a JSON file of SMC keys that tests and the demo Mac use
// in place of the "AppleSMC" service, answering the same structure calls (read key
// information, read bytes, write bytes) with the same types and encodings.
//
//   {"thermalState": "nominal",
//    "keys": {"FNum": {"type": "ui8 ", "bytes": "02"},
//             "F0Mx": {"type": "flt ", "value": 6000}, ...}}
//
// A key has a four-character name and type and 1 to 32 bytes, written as hexadecimal "bytes"
// or, for reading only, as a "value" encoded by its type ("flt ", "fpe2", "sp78", "ui8 ");
// saving writes both, and "bytes" wins. "thermalState" is optional.
//
// Every access opens the file without following links (inside a Mac root, none on the way from
// "/" either) and refuses anything but a regular file with one link. Readers take no lock:
// writers replace the file whole (a new file renamed over it, keeping its mode and owner), so a
// reader always gets one writer's complete text. Writers (the daemon, a test, another program
// resetting a fan) take turns through an flock on the lock file beside the store
// (AppleSMC.keystore.json.lock, mode 0600, the store owner's), which nobody but that owner and
// root can open: the store itself is readable by everyone, and a lock on it would be anyone's
// to hold. The lock is never waited for longer than lockWaitLimit: whoever holds it longer (the
// Mac root's owner may) makes the write fail with EWOULDBLOCK, and a connection that met such
// a lock fails its later calls at once. A store is written only when it belongs to the owner
// of its Mac root (inside one) or to the writing process's own user (a store on the host):
// root never rewrites a file the root's owner could not have written.
// Thread- and process-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "TemperatureSensors/SmcBackend.h"
#include "TemperatureSensors/ThermalState.h"

namespace corvane {

class SmcKeyStore {
public:
    struct Key {
        std::string type;   // four characters
        std::string bytes;  // 1 to 32 raw bytes
        std::uint8_t attributes = 0;

        bool operator==(const Key&) const = default;
    };

    struct Contents {
        std::map<std::string, Key> keys;
        std::optional<ThermalState> thermalState;

        bool operator==(const Contents&) const = default;
    };

    // Where the demo Mac and the daemon keep the store, as the Mac names it.
    static constexpr const char* macPath = "/private/var/db/AppleSMC.keystore.json";
    static constexpr std::size_t maximumFileBytes = 1u << 20;
    static constexpr std::chrono::milliseconds lockWaitLimit{250};
    // The writers' lock file: the store's path with this appended.
    static constexpr const char* lockSuffix = ".lock";

    explicit SmcKeyStore(std::string path) : path_(std::move(path)) {}
    // The store of a Mac root (a folder its user may write): reached beneath `root` with no link
    // on the way, as root must reach it.
    static SmcKeyStore insideRoot(const std::string& root) {
        SmcKeyStore store(root + macPath);
        store.root_ = root;
        return store;
    }
    const std::string& path() const noexcept { return path_; }
    std::string lockPath() const { return path_ + lockSuffix; }

    // Throws a POSIX error when the file cannot be read, or Error("Corvane.SmcKeyStore") when it
    // is no store.
    Contents read() const;
    // Replaces the file's contents (creating it, mode 0644, when missing).
    void write(const Contents& contents) const;
    // Reads, changes and writes back under one exclusive lock.
    void update(const std::function<void(Contents&)>& change) const;

    std::optional<Key> key(const std::string& name) const;
    void setKey(const std::string& name, Key key) const;
    // The key's value decoded by its type; not-a-number when absent or undecodable.
    double number(const std::string& name) const;

    // A connection that answers structure calls from this file.
    std::unique_ptr<SmcBackend> connect() const;
    SmcService service() const;
    // The thermal state it records (nominal when it records none or cannot be read).
    ThermalStateProvider thermalStateProvider() const;

    static Key floatKey(double value);
    static Key fpe2Key(double value);
    static Key sp78Key(double value);
    static Key ui8Key(std::uint8_t value);

    // JSON text of a store (what write() puts in the file); decoding throws as read().
    static std::string encode(const Contents& contents);
    static Contents decode(const std::string& text);

private:
    std::string path_;
    std::string root_;  // empty: path_ is opened as given
};

}  // namespace corvane
