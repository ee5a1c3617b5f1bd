/*
 * Maps a standardized result of exactly "." to the empty string; every other result passes through
 * unchanged.
 */
#include "Corvane/Scanner/PathText.h"

namespace corvane {

std::string standardizedPath(std::string_view path) {
    std::string standardized = PathUtilities::standardizedPath(path);
    if (standardized == ".") standardized.clear();
    return standardized;
}

}  // namespace corvane
