#pragma once
// Safari's local traces in its data folder: the visited sites of History.db, and the entry
// counts of the downloads list and the last session (property lists). Its cookies file is a
// binary format of its own that is never read: "Cookie", like "Archivio locale HTML5" and
// "Riempimento automatico", is a row marked as not read by Corvane, with why (never a zero that
// was read). Six rows. Reads only; never throws. Any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Privacy/BrowserPrivacyQueries.h"

namespace corvane {

class SafariPrivacyReader {
public:
    // The six rows, and History.db when it was left out.
    static BrowserPrivacyReading safariPrivacyItems(const BrowserPrivacyEnvironment& environment,
                                                    const std::string& root);

    // The entries of a property list: an array's elements, a dictionary's entries (at least 1);
    // 1 for any other value; nothing for bytes that are no property list.
    static std::optional<int> propertyListEntryCount(std::string_view bytes);

    static const char* const kHistoryQuery;
};

}  // namespace corvane
