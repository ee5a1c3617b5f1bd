/*
 * Wraps an OpenSSL digest context for SHA-256. The constructor creates and initialises a context,
 * update feeds it bytes, finish writes the 32-byte digest, and clone copies the context mid-stream
 * into a new hasher. The context lives in State, owned through a unique pointer, so a move hands
 * it over and destruction frees it once.
 */
#include "Corvane/Shared/SHA256.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace corvane {

namespace {

// The provider's SHA-256 fetched once: handing the library's legacy method to each new context
// makes it look the implementation up again, under a lock every hashing thread shares.
const EVP_MD* sha256Method() {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    // A function-local static, so the fetch runs once, thread-safely, on first use; if it fails,
    // the built-in method below is used instead.
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (fetched != nullptr) return fetched;
#endif
    return EVP_sha256();
}

}  // namespace

// Owns the context; copying is deleted so that one context is never freed twice.
struct SHA256::State {
    EVP_MD_CTX* context = nullptr;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (context) EVP_MD_CTX_free(context);
    }
};

SHA256::SHA256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    // A failed allocation or a failed init throws, and the State's destructor frees any context
    // already made.
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, sha256Method(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 unavailable");
    }
}

// Adopts a state that already holds a context, for clone.
SHA256::SHA256(std::unique_ptr<State> state) : state_(std::move(state)) {}

SHA256 SHA256::clone() const {
    auto state = std::make_unique<State>();
    state->context = EVP_MD_CTX_new();
    // Copies the context's progress, so both hashers go on from the same point.
    if (state->context == nullptr || EVP_MD_CTX_copy_ex(state->context, state_->context) != 1) {
        throw std::runtime_error("SHA-256 unavailable");
    }
    return SHA256(std::move(state));
}

SHA256::SHA256(SHA256&&) noexcept = default;
SHA256& SHA256::operator=(SHA256&&) noexcept = default;
SHA256::~SHA256() = default;

void SHA256::update(const void* data, std::size_t size) {
    // An empty piece changes nothing, so the call is skipped.
    if (size == 0) return;
    EVP_DigestUpdate(state_->context, data, size);
}

SHA256Digest SHA256::finish() {
    SHA256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest.data(), &length);
    return digest;
}

SHA256Digest SHA256::hash(std::string_view data) {
    SHA256 hasher;
    hasher.update(data);
    return hasher.finish();
}

std::string SHA256::hex(const SHA256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (auto b : digest) {
        // High nibble first: byte 0xA5 becomes "a5".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

}  // namespace corvane
