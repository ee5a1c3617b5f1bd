#pragma once
// How a file a privacy reading left out, or read without its log, is told to the user: its name
// and the reason, kept as catalogue keys and values so that a status or an activity line reads
// right in the language it is shown in later. The screens and the model share these words.
// Pure; any thread.

#include "Corvane/Shared/LocalizedText.h"
#include "Corvane/Shared/PrivacyRecords.h"

namespace corvane::BrowserUnreadText {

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

}  // namespace corvane::BrowserUnreadText
