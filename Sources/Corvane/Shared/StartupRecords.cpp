/*
 * Derives display names and ids of startup records, converts login-item sources to and from their
 * raw names, and finds a login item's bundle identifier. fileNameWithoutExtension is what
 * StartupItem::name falls back on, and bundleIdentifier reads from disk.
 */
#include "Corvane/Shared/StartupRecords.h"

#include <array>

#include "Corvane/Shared/PropertyList.h"

namespace corvane {

namespace {

// One raw name per LoginItem::Source enumerator, in declaration order.
constexpr std::array<std::string_view, 2> kSourceNames{"backgroundTaskManagement", "sharedFileList"};

bool endsWith(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string fileNameWithoutExtension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Trailing slashes are already gone, so "/a/b.plist/" still gives "b". A bare "/" keeps its
    // slash and gives "".
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // rfind takes only the last dot: "archive.tar.gz" gives "archive.tar".
    const auto dot = name.rfind('.');
    // A leading dot alone names a hidden file and is no extension.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

std::string StartupItem::name() const {
    if (presentationName) return *presentationName;
    if (!label.empty()) return label;
    return fileNameWithoutExtension(path);
}

std::string_view toString(LoginItem::Source source) noexcept { return rawValues::rawValue(kSourceNames, source); }

std::optional<LoginItem::Source> loginItemSourceFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<LoginItem::Source>(kSourceNames, raw);
}

std::string LoginItem::id() const { return identifier + "|" + path; }

std::optional<std::string> LoginItem::bundleIdentifier() const {
    if (!endsWith(path, ".app")) return std::nullopt;
    // A bundle keeps its Info.plist in Contents/, or at its top level in the flat layout.
    for (const char* relative : {"/Contents/Info.plist", "/Info.plist"}) {
        // Each property list read is capped at 4 MiB (4 << 20 bytes).
        const auto plist = PropertyList::readFile(path + relative, 4u << 20);
        if (!plist) continue;
        // The first layout that reads decides, even when it lacks the key; the flat layout is
        // tried only if Contents/Info.plist cannot be read.
        return plist->stringForKey("CFBundleIdentifier");
    }
    return std::nullopt;
}

}  // namespace corvane
