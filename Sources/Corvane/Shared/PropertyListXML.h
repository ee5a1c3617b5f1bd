#pragma once
// Our own reader of XML property lists, linear in the size of the text. libplist's XML reader
// looks every dictionary key up among the keys before it, so a dictionary of many keys took time
// growing with their square; this reader builds the same tree in one pass.
//
// It reads only the plain form Apple's and libplist's writers produce (an optional declaration,
// comments and document type, then <plist> holding one value), and gives the very value libplist
// gives for it, duplicate keys included (the last value under a key is kept). Anything else — an
// unusual entity or number form, CDATA, a dictionary libplist would refuse or repair — is not
// read: nullopt, and the caller asks libplist, which knows its own quirks (PropertyList::parse
// does so only while the list's keys stay few enough for libplist to read them quickly).
// Pure; thread-safe.

#include <cstddef>
#include <optional>
#include <string_view>

#include "Corvane/Shared/PropertyList.h"

namespace corvane::PropertyListXML {

// `text` is UTF-8 without NUL characters, as PropertyList::parse passes it after decoding.
// nullopt: not in the plain form (or holding text that is not UTF-8); ask libplist.
std::optional<PlistValue> read(std::string_view text);

// How many "<key" the text holds: an upper bound on the keys of its dictionaries.
std::size_t keyElementCount(std::string_view text) noexcept;

}  // namespace corvane::PropertyListXML
