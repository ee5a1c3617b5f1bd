// Feeds arbitrary du output and error text through the GNU adapter and the measurement parser.
// The input is split at the first two NUL bytes into: requested paths (newline-separated),
// standard output, standard error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Scanner/DiskUsageMeasurementParser.h"
#include "Corvane/Scanner/GNUDiskUsageErrorAdapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    const std::size_t second = first == std::string_view::npos ? std::string_view::npos : input.find('\0', first + 1);
    const std::string_view pathText = input.substr(0, first);
    const std::string_view output =
        first == std::string_view::npos ? std::string_view{} : input.substr(first + 1, second - first - 1);
    const std::string_view error = second == std::string_view::npos ? std::string_view{} : input.substr(second + 1);

    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start <= pathText.size() && paths.size() < 64) {
        const std::size_t end = pathText.find('\n', start);
        paths.emplace_back(pathText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::string adapted = corvane::GNUDiskUsageErrorAdapter::adapt(error);
    const auto parsed = corvane::DiskUsageMeasurementParser::parse(paths, output, adapted, size % 3 == 0 ? 0 : 1);
    // One entry per distinct requested path, never more.
    if (parsed.size() > paths.size()) __builtin_trap();
    return 0;
}
