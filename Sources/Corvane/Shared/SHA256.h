#pragma once
// SHA-256 (OpenSSL), one-shot and incremental.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

using SHA256Digest = std::array<std::uint8_t, 32>;

class SHA256 {
public:
    SHA256();
    ~SHA256();
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;
    SHA256(SHA256&&) noexcept;
    SHA256& operator=(SHA256&&) noexcept;

    void update(const void* data, std::size_t size);
    void update(std::string_view text) { update(text.data(), text.size()); }
    // Finishes the digest; the object must not be updated afterwards.
    SHA256Digest finish();
    // A hasher that has seen what this one has seen so far, and goes on independently.
    SHA256 clone() const;

    static SHA256Digest hash(std::string_view data);
    // Lower-case hexadecimal of a digest.
    static std::string hex(const SHA256Digest& digest);
    static std::string hexHash(std::string_view data) { return hex(hash(data)); }

private:
    struct State;
    explicit SHA256(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace corvane
