#pragma once
// How a file a privacy reading left out, or read without its log, is told to the user: its name
// and the reason, kept as catalogue keys and values so that a status or an activity line reads
// right in the language it is shown in later. The screens and the model share these words.
// Pure; any thread.

#include "Corvane/Shared/LocalizedText.h"
#include "Corvane/Shared/PrivacyRecords.h"

namespace corvane::BrowserUnreadText {

// A name found on the disk (a profile's name as the browser keeps it, a folder's or a file's
// name) as one line of text: every control character, line or paragraph separator and
// direction mark or override a space, spaces run together, none leading or trailing, and at
// most kShownNameLimit characters (an ellipsis ends a longer one); the folder's name `fallback`
// when nothing is left. Such a name can neither add a line to a status nor turn the words
// after it around.
inline constexpr std::size_t kShownNameLimit = 80;
std::string shownName(std::string_view name, std::string_view fallback = {});

// The reason alone, as a catalogue key ("il sistema non ne consente la lettura"); a lack of room
// without its figures, a lookup that could not tell without its errno.
const char* reasonKey(BrowserReadProblem problem);
// The reason with its figures where it has them (the room free and needed).
LocalizedText reason(const BrowserUnreadFile& file);
// "<name>: non letto, perché <reason>." or, read without its log, "<name>: letto senza le
// ultime modifiche, perché <reason>."; the name is the path's last component.
LocalizedText text(const BrowserUnreadFile& file);

// Why Corvane does not read a category: one sentence, a catalogue key.
const char* notReadKey(BrowserNotReadReason reason);

// Why Corvane did not read a profile: a clause, a catalogue key.
const char* notReadKey(BrowserProfileNotReadReason reason);
// "Profilo «<name>» (<folder>): non letto da Corvane, perché <reason>." (the folder only when its
// name differs from the one shown).
LocalizedText text(const BrowserProfileNotRead& profile);
// The names of the profiles, as one list value.
LocalizedValue names(const std::vector<BrowserProfileNotRead>& profiles);
// After a removal: "Ripulito il profilo <names> di <browser>; non toccati, perché non letti da
// Corvane: <names>." Empty when nothing was left.
LocalizedText removalText(const std::string& browserName, const std::vector<std::string>& cleaned,
                          const std::vector<BrowserProfileNotRead>& left);

}  // namespace corvane::BrowserUnreadText
