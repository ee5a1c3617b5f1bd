/*
 * Creates, parses and prints version 4 UUIDs held as sixteen raw bytes. random takes its bytes
 * from the first source that delivers: the kernel, then OpenSSL, then std::random_device. It then
 * stamps the version and variant bits. parse and string convert between the bytes and the
 * 8-4-4-4-12 hex text.
 */
#include "Corvane/Shared/UUID.h"

#include <sys/random.h>

#include <openssl/rand.h>
#include <random>
#include <stdexcept>

namespace corvane {

UUID UUID::random() {
    UUID uuid;
    // The kernel's generator first: the models make their first identifiers while the window is
    // being built, and OpenSSL's generator sets itself up (a few milliseconds) at its first use.
    const ssize_t read = ::getrandom(uuid.bytes.data(), uuid.bytes.size(), GRND_NONBLOCK);
    // A short or failed kernel read falls through to RAND_bytes, which rewrites all sixteen bytes;
    // only if that also fails does random_device fill them.
    if (read != static_cast<ssize_t>(uuid.bytes.size()) &&
        RAND_bytes(uuid.bytes.data(), static_cast<int>(uuid.bytes.size())) != 1) {
        std::random_device device;
        for (auto& b : uuid.bytes) b = static_cast<std::uint8_t>(device());
    }
    // Sets version nibble 4 and variant bits 10, e.g. byte 6 of 0xA7 becomes 0x47 and byte 8 of
    // 0xFF becomes 0xBF.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UUID uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        // Hyphens sit at text positions 8, 13, 18 and 23. Every other pair of characters is one
        // byte, so the 32 digits fill exactly the sixteen bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string UUID::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

std::string newUUIDString() { return UUID::random().string(); }

bool isUUIDString(std::string_view text) { return UUID::parse(text).has_value(); }

}  // namespace corvane
