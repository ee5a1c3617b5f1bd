#pragma once
// The user defaults store: a JSON object in one file, rewritten atomically on every change.
// On a Mac root it lives in the Mac home's Library/Preferences; on the host in
// $XDG_CONFIG_HOME/Corvane/ ($HOME/.config/Corvane/ when that is unset). Values are JSON (data
// values are base64 text, as the caller chooses).
//
// The file is one of Corvane's own (OwnFiles.h): its folder is reached with no link, read
// without following one, and replaced by a new file renamed over it in that folder. A file that
// is not the user's own readable JSON object reads as empty and is set aside beside it, renamed
// to "<file>.corrupt" (or "<file>.corrupt-2" … when an earlier copy has that name), before
// anything replaces it; one that cannot be moved is left as it is and
// nothing is written over it. Where no folder of ours can be had (a link on the way, a folder
// others can change), values live in memory only and set() reports false. How the file was read
// is kept as data (reading()), so that what reads as empty is never taken for "never stored".
// Thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Platform/OwnFiles.h"

namespace corvane {

// How the store's file was read when the store was first used.
struct UserDefaultsReading {
    enum class Outcome {
        read,         // the file was read (an empty file reads as no values)
        absent,       // there is no file, or no folder yet: nothing was ever stored
        setAside,     // the file could not be read: moved to keptPath, the store starts empty
        leftInPlace,  // the file could not be read nor moved: kept as it is, nothing written over it
        unreachable,  // its folder could not be reached: values live in memory only
    };
    enum class Problem {
        none,
        notRegularFile,  // a link, a folder, a FIFO or a device has the file's name
        notOwnFile,      // another user's file, or one with several links
        tooLarge,        // longer than maximumFileBytes
        notJSON,
        notObject,   // JSON, but not an object of values
        readFailed,  // the system refused the reading (error says why when known)
        folderNotReachable,
    };
    Outcome outcome = Outcome::read;
    Problem problem = Problem::none;
    int error = 0;         // the system's error number, when one was given
    std::string keptPath;  // setAside: the host path of the kept copy
    std::uint64_t size = 0;  // the file's size when it was too large

    // Values were stored that this store does not hold.
    bool lostValues() const noexcept {
        return outcome == Outcome::setAside || outcome == Outcome::leftInPlace || outcome == Outcome::unreachable;
    }
    bool operator==(const UserDefaultsReading&) const = default;
};

class UserDefaults {
public:
    // The file at this host path: its folder is the place named (OwnPlace::named).
    explicit UserDefaults(std::string filePath);
    // The file `fileName` in the folder `place`.
    UserDefaults(OwnPlace place, std::string fileName);
    ~UserDefaults();

    // The largest file read; a longer one is set aside like any unreadable one.
    static constexpr std::size_t maximumFileBytes = 16 * 1024 * 1024;

    // The store of the current Mac root (created on first use; re-created when the root changes).
    static std::shared_ptr<UserDefaults> standard();
    // Default location for the current Mac root.
    static std::string standardFilePath();

    const std::string& filePath() const noexcept { return filePath_; }
    // How the file was read (read now when the store was not used yet).
    UserDefaultsReading reading() const;

    std::optional<nlohmann::json> value(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    // Missing or not a boolean: false.
    bool boolean(const std::string& key) const;
    // Returns false when the file could not be written (the value is kept in memory).
    bool set(const std::string& key, nlohmann::json value);
    bool remove(const std::string& key);

private:
    void loadLocked() const;
    bool saveLocked() const;

    OwnPlace place_;
    std::string fileName_;
    std::string filePath_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable UserDefaultsReading reading_;
    // Held apart so that the many files including this header need not compile the JSON library.
    std::unique_ptr<nlohmann::json> values_;
};

}  // namespace corvane
