#pragma once
// Cutting a list into consecutive chunks (the scanner's `du` runs take at most 40 paths each).

#include <cstddef>
#include <vector>

namespace corvane {

// A size of 0 or less gives one chunk holding the whole list (also when it is empty); otherwise
// consecutive chunks of `size` in order, the last one shorter, and no chunk for an empty list.
template <typename T>
std::vector<std::vector<T>> chunked(const std::vector<T>& list, std::ptrdiff_t size) {
    if (size <= 0) return {list};
    std::vector<std::vector<T>> chunks;
    const auto step = static_cast<std::size_t>(size);
    for (std::size_t start = 0; start < list.size(); start += step) {
        const std::size_t end = start + step < list.size() ? start + step : list.size();
        chunks.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(start),
                            list.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return chunks;
}

}  // namespace corvane
