#pragma once
// Small text rules shared by the startup, login, recent-item, Wi-Fi and integrity engines: the
// platform's "white space and newlines" trimming, Unicode lower-casing and the stable 32-bit
// numbers given to list items. Pure; any thread. (What became of an administrator prompt is
// AdministratorPrompt's Outcome, never read from these texts.)

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::startupText {

// trimmedWhitespaceAndNewlines (TextLines.h) as a text of its own.
std::string trimmed(std::string_view text);
// Lower-cased by Unicode's rules (root locale); malformed UTF-8 is lower-cased byte by byte in ASCII.
std::string lowercased(std::string_view text);
bool contains(std::string_view text, std::string_view part) noexcept;

// A tool ToolPaths resolved is there to run (the stand-ins are chosen when it is not).
bool isExecutable(const std::string& path) noexcept;

// FNV-1a of the bytes: the stable number an item of a list gets from its own identity.
std::uint32_t stableNumber(std::string_view identity) noexcept;

}  // namespace corvane::startupText
