// Feeds arbitrary texts and file contents to the search a browser removal runs over the files of
// a database once it is done: whether any removed text stays in them. The file is read in pieces,
// so a text may lie across two. Input: one byte for the piece size, one for the number of texts,
// each text as a length byte and its bytes, then the file. Checks that the answer, for a small
// piece size and for one piece larger than the file, is what a plain search of the file gives.
// (The default piece, a mebibyte, would spend each run on clearing its buffer.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "FuzzMemoryFile.h"

namespace {

std::optional<bool> searched(std::string_view file, const std::vector<std::string>& texts, std::size_t piece) {
    const int fd = corvane::fuzz::memoryFile(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    if (fd < 0) return std::nullopt;
    const auto found = corvane::BrowserPrivacyDeletion::holdsAnyText(fd, texts, piece);
    ::close(fd);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() < 2) return 0;
    const std::size_t piece = static_cast<unsigned char>(input[0]) % 64 + 1;
    const std::size_t count = static_cast<unsigned char>(input[1]) % 8;
    input.remove_prefix(2);
    std::vector<std::string> texts;
    while (texts.size() < count && !input.empty()) {
        const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
        texts.emplace_back(input.substr(1, length));
        input.remove_prefix(1 + length);
    }
    const bool held = std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return !text.empty() && input.find(text) != std::string_view::npos;
    });
    for (const std::size_t each : {piece, input.size() + 1}) {
        const auto found = searched(input, texts, each);
        if (found && *found != held) __builtin_trap();
    }
    return 0;
}
