#pragma once
// The texts that speak of macOS as the system Corvane runs on, or send to the Finder, with the
// words they take where Corvane runs on a Linux host instead of in a Mac root: there the system
// is not macOS, and the desktop's file manager shows a file (UI/Shell/FileReveal.h). While
// L10n::hostWording() holds (MacRoot::setCurrent keeps it in step with where Corvane runs),
// every lookup of such a text takes its host wording, whichever road the text came by (a screen,
// a status message, an error, an activity record read again).
//
// Texts about the Mac's own features (its system caches, code signatures, the privacy
// database's grants, System Settings' login items, Spotlight, the "Apri con" database, Quick
// Look) keep their words: a host never shows them, or shows them as the Mac's. The catalogue's
// test holds every text that names macOS or the Finder to one of the two kinds. Pure; any thread.

#include <span>
#include <string_view>

namespace corvane {

struct HostWording {
    struct Text {
        std::string_view mac;   // the catalogue key as written in the code
        std::string_view host;  // the key looked up instead on a Linux host
    };
    static std::span<const Text> texts() noexcept;
    // The host wording of `key`, or `key` itself when it has none.
    static std::string_view key(std::string_view key) noexcept;
    // `key` as the texts word it here: its host wording while L10n::hostWording() holds. For a
    // text filled in before it is looked up (kept as its Italian source with its values in it),
    // which a lookup can no longer tell from the key it was made of.
    static std::string_view here(std::string_view key) noexcept;
};

}  // namespace corvane
