#pragma once
// The 80-byte structure exchanged with the System Management Controller's user client
// (method selector 2, structure in and structure out), its commands and its four-character
// codes. Plain data in the machine's byte order, laid out exactly as the controller expects.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

struct SMCKeyData {
    std::uint32_t key = 0;              // four ASCII characters, the first in the top byte
    std::uint8_t version[6] = {};       // major, minor, build, reserved, release (2); zero
    std::uint8_t padding0[2] = {};
    std::uint8_t powerLimitData[16] = {};
    std::uint32_t dataSize = 0;         // data bytes of the key
    std::uint32_t dataType = 0;         // four ASCII characters ("flt ", "fpe2")
    std::uint8_t dataAttributes = 0;
    std::uint8_t padding1[3] = {};
    std::uint8_t result = 0;            // 0 on success
    std::uint8_t status = 0;
    std::uint8_t command = 0;           // kSMCReadBytes, kSMCWriteBytes, kSMCReadKeyInfo
    std::uint8_t padding2 = 0;
    std::uint32_t data32 = 0;           // zero
    std::uint8_t bytes[32] = {};        // the key's data
};

static_assert(sizeof(SMCKeyData) == 80);
static_assert(offsetof(SMCKeyData, dataSize) == 28);
static_assert(offsetof(SMCKeyData, dataType) == 32);
static_assert(offsetof(SMCKeyData, dataAttributes) == 36);
static_assert(offsetof(SMCKeyData, result) == 40);
static_assert(offsetof(SMCKeyData, command) == 42);
static_assert(offsetof(SMCKeyData, data32) == 44);
static_assert(offsetof(SMCKeyData, bytes) == 48);

inline constexpr std::uint32_t kSMCUserClientSelector = 2;
inline constexpr std::uint8_t kSMCReadBytes = 5;
inline constexpr std::uint8_t kSMCWriteBytes = 6;
inline constexpr std::uint8_t kSMCReadKeyInfo = 9;
inline constexpr std::size_t kSMCMaximumDataBytes = 32;

// Result codes the controller answers with (0 is success).
inline constexpr std::uint8_t kSMCResultKeyNotFound = 0x84;
inline constexpr std::uint8_t kSMCResultBadArgument = 0x89;

// "FNum" -> 0x464E756D. Shorter texts are padded with spaces; only four characters count.
std::uint32_t smcFourCharacterCode(std::string_view text) noexcept;
// 0x464E756D -> "FNum".
std::string smcFourCharacterText(std::uint32_t code);

// The controller's side of one structure call, for the stand-in controllers: false (nothing
// written) unless the selector is kSMCUserClientSelector and both structures are whole;
// otherwise `handle` gets the request and an answer carrying its key, returns the result code,
// and the answer is written to `output`. An exception from `handle` leaves `output` untouched.
bool answerSmcStructCall(std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
                         std::size_t* outputSize,
                         const std::function<std::uint8_t(const SMCKeyData& request, SMCKeyData& answer)>& handle);

}  // namespace corvane
