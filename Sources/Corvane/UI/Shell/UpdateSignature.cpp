/*
 * Strict base64 is done by hand in both directions, and Ed25519 is checked in one shot through
 * OpenSSL's EVP interface. decodeBase64 reads four-character groups, and each gives three bytes
 * less one per trailing '='. encodeBase64 is its inverse and always pads. verifyEd25519 rejects
 * wrong sizes before touching OpenSSL, and frees every OpenSSL object through unique_ptr deleters
 * on each return.
 */
#include "Corvane/UI/Shell/UpdateSignature.h"

#include <array>
#include <memory>

#include <openssl/evp.h>

namespace corvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns the index of c in kAlphabet, or -1 for anything outside it, including '=' and
// whitespace.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> UpdateSignature::decodeBase64(std::string_view text) {
    // This rejects unpadded text: "QQ" fails. Empty text passes and decodes to an empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // At most two trailing '=' are counted; in "====" the first two fall through to sextet and
    // fail.
    if (!text.empty() && text.back() == '=') {
        ++padding;
        if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::array<int, 4> values{};
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // '=' only as the final one or two characters.
            if (c == '=' && last && j >= 4 - padding) {
                values[j] = 0;
                continue;
            }
            values[j] = sextet(c);
            if (values[j] < 0) return std::nullopt;
        }
        // Four 6-bit values are packed into 24 bits. For example, "QUJD" gives 16, 20, 9, 3, which
        // is 0x414243, the bytes "ABC".
        const unsigned group = (static_cast<unsigned>(values[0]) << 18) | (static_cast<unsigned>(values[1]) << 12) |
                               (static_cast<unsigned>(values[2]) << 6) | static_cast<unsigned>(values[3]);
        bytes.push_back(static_cast<char>((group >> 16) & 0xFF));
        // One '=' leaves two bytes and two leave one byte. For example, "QQ==" gives 16, 16, which
        // is 0x410000, the single byte "A".
        if (!(last && padding >= 2)) bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (!(last && padding >= 1)) bytes.push_back(static_cast<char>(group & 0xFF));
    }
    return bytes;
}

std::string UpdateSignature::encodeBase64(std::string_view bytes) {
    std::string text;
    // The text has four characters per started group of three bytes, so 4 bytes become 8
    // characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // n is 1 to 3. Missing bytes count as zero, and their characters become '='.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned group = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
        if (n > 1) group |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (n > 2) group |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
        text.push_back(kAlphabet[(group >> 18) & 63]);
        text.push_back(kAlphabet[(group >> 12) & 63]);
        text.push_back(n > 1 ? kAlphabet[(group >> 6) & 63] : '=');
        text.push_back(n > 2 ? kAlphabet[group & 63] : '=');
    }
    return text;
}

bool UpdateSignature::verifyEd25519(std::string_view publicKey, std::string_view message,
                                    std::string_view signature) {
    // Sizes are checked first, so OpenSSL never sees a key or signature of the wrong length. A
    // mismatch gives false rather than an exception.
    if (publicKey.size() != publicKeyBytes || signature.size() != signatureBytes) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()),
        &EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context) return false;
    // The null digest is required for Ed25519, which verifies the whole message in one
    // EVP_DigestVerify call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means valid; 0 for a bad signature and negative values for errors both give false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace corvane
