// The journals that recovery reads back after a crash, on any bytes: thinning journals (intent,
// transaction, committed) and the Trash emptying's transaction and leaf journals. A malformed
// journal must be refused with an error; one that decodes must encode back to a journal that
// decodes to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "Corvane/Scanner/TrashEmptyingResult.h"
#include "Corvane/Shared/Error.h"
#include "CorvaneUniversalCore/UniversalThinningJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using namespace corvane;
    try {
        const auto journal = UniversalThinningJournal::decode(text);
        if (UniversalThinningJournal::decode(journal.encoded()) != journal) std::abort();
    } catch (const Error&) {
    }
    try {
        const auto journal = decodeTransactionJournal(text);
        if (decodeTransactionJournal(encodeJournal(journal)) != journal) std::abort();
    } catch (const std::exception&) {
    }
    try {
        const auto journal = decodeLeafJournal(text);
        if (decodeLeafJournal(encodeJournal(journal)) != journal) std::abort();
    } catch (const std::exception&) {
    }
    return 0;
}
