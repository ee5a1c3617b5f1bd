#pragma once
// The user defaults store: a JSON object in one file, rewritten atomically on every change.
// On a Mac root it lives in the Mac home's Library/Preferences; on the host in
// ~/.config/Corvane/. Values are JSON (data values are base64 text, as the caller chooses).
// Thread-safe; a file that cannot be read or parsed reads as empty (and is kept aside as
// "<file>.corrupt" before the next write replaces it).

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

class UserDefaults {
public:
    explicit UserDefaults(std::string filePath);
    ~UserDefaults();

    // The store of the current Mac root (created on first use; re-created when the root changes).
    static std::shared_ptr<UserDefaults> standard();
    // Default location for the current Mac root.
    static std::string standardFilePath();

    const std::string& filePath() const noexcept { return filePath_; }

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

    std::string filePath_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    // Held apart so that the many files including this header need not compile the JSON library.
    std::unique_ptr<nlohmann::json> values_;
};

}  // namespace corvane
