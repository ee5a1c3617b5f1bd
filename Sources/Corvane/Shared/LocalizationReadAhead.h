#pragma once
// Start-up: the current language's catalogue read on a thread of its own while the window is
// being built (see L10n).

namespace corvane {

// Reads the current language's catalogue and readies the pattern matcher (ICU's regular
// expressions build shared tables on their first use), so that the first lookups need not.
// Lookups made meanwhile on other threads wait for the same reading, never repeat it.
void readLocalizationAhead();

}  // namespace corvane
