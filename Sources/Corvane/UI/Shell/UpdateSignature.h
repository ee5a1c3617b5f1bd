#pragma once
// The two checks behind a signed update feed: strict base64 (the form the public key and the
// signatures travel in) and Ed25519 verification through OpenSSL. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct UpdateSignature {
    static constexpr std::size_t publicKeyBytes = 32;
    static constexpr std::size_t signatureBytes = 64;

    // Standard base64 without options: the standard alphabet, padding to a multiple of four
    // characters, no whitespace or line breaks. nullopt when the text is not of that form.
    static std::optional<std::string> decodeBase64(std::string_view text);
    static std::string encodeBase64(std::string_view bytes);

    // True only when `signature` (64 bytes) is a valid Ed25519 signature of `message` under
    // `publicKey` (32 raw bytes). Any malformed input gives false.
    static bool verifyEd25519(std::string_view publicKey, std::string_view message,
                              std::string_view signature);
};

}  // namespace corvane
