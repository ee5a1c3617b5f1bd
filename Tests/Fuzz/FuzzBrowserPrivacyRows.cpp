// Feeds arbitrary text as sqlite3's output to the four readers of it: the grouped rows of the
// browser queries, the permission rows of TCC.db, the count of a deletion and (as its standard
// error) the result codes of the lines that failed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Corvane/Privacy/PrivacyPermissions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    // At most one row per line.
    const auto lines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) + 1;
    if (corvane::BrowserPrivacyQueries::groupedRows(output).size() > lines) __builtin_trap();
    if (corvane::PrivacyPermissions::permissionRows(output).size() > lines) __builtin_trap();
    (void)corvane::BrowserPrivacyDeletion::statementCount(output);
    if (corvane::BrowserPrivacyDeletion::sqliteResultCodes(output).size() > lines) __builtin_trap();
    return 0;
}
