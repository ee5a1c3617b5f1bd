// libFuzzer target: any bytes must parse into a table or end in a StringsFileError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Shared/StringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)corvane::StringsFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const corvane::StringsFileError&) {
    }
    return 0;
}
