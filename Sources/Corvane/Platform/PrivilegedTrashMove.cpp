// The anchored move as root (see the header).

#include "Corvane/Platform/PrivilegedTrashMove.h"

#include <charconv>
#include <cerrno>
#include <set>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Shared/TextLines.h"

namespace corvane::PrivilegedTrashMove {

namespace {

// Reads the whole of `text` as one decimal Number: nullopt for empty text, for any character left
// over after the digits, or for a value that does not fit Number. So "12x" fails, and "-1" fails
// for an unsigned type, since from_chars takes no minus sign there.
template <typename Number>
std::optional<Number> parsedNumber(std::string_view text) {
    Number value{};
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at every separator and keeps empty fields: "1::3" gives three parts with an empty middle
// one, and text without a separator gives one part. The callers' checks on the part count
// therefore also catch a missing or extra separator.
std::vector<std::string_view> splitFields(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// A field of the tool's answer: '%', control bytes and DEL as "%XX", so no name can end a field
// or a line of its own.
std::string escapedField(std::string_view text) {
    // Upper-case digits only, because unescapedField reads no others. A tab (0x09) becomes "%09",
    // a newline "%0A" and '%' itself "%25"; bytes from 0x80 up pass through unchanged.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '%') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// The inverse of escapedField, and strict about it: a raw control byte or DEL, a '%' without two
// following digits, or a lower-case digit ("%0a") makes the whole field unreadable. Such a field
// was not written by escapedField.
std::optional<std::string> unescapedField(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two characters after it: "%41" (size 3, i 0) passes, while "%4" (size 2)
        // gives 2 >= 2 and is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Only the form is checked: not empty, begins with '/', and no NUL byte anywhere. Components such
// as ".." are not looked at.
bool isAbsoluteHostPath(const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

}  // namespace

// Strings go through shellQuoted; numbers need no quoting. The identities are joined by colons,
// the folder's as device:inode:birth and the item's as device:inode:birth:type:owner, so device 5,
// inode 42 and birth 0 give "--folder-identity 5:42:0". The eight options written here are the
// eight that parse demands.
std::string argumentsText(const Request& request) {
    const auto q = [](const std::string& text) { return AdministratorPrompt::shellQuoted(text); };
    const RemovalAnchor& a = request.anchor;
    std::string text;
    if (request.checkOnly) text += "--check ";
    text += "--trash " + q(request.trash) + " --owner " + std::to_string(request.owner) + " --tag " +
            std::to_string(request.tag) + " --folder " + q(a.folder) + " --folder-identity " +
            std::to_string(a.folderDevice) + ":" + std::to_string(a.folderInode) + ":" + std::to_string(a.folderBirth) +
            " --name " + q(a.name) + " --identity " + std::to_string(a.device) + ":" + std::to_string(a.inode) + ":" +
            std::to_string(a.birth) + ":" + std::to_string(a.type) + ":" + std::to_string(a.owner) + " --original " +
            q(request.originalPath);
    return text;
}

// An empty macRoot stands for the host and becomes "/". An optional leading "--check" is followed
// by flag and value pairs in any order. Only the flag positions must begin with "--", so a value
// may itself start with "--".
std::optional<Request> parse(const std::vector<std::string>& arguments, const std::string& macRoot) {
    Request request;
    request.macRoot = macRoot.empty() ? "/" : macRoot;
    std::size_t i = 0;
    if (i < arguments.size() && arguments[i] == "--check") {
        request.checkOnly = true;
        ++i;
    }
    std::map<std::string, std::string> options;
    for (; i + 1 < arguments.size(); i += 2) {
        // A flag given twice fails emplace, so the request is refused instead of one value
        // silently winning.
        if (!arguments[i].starts_with("--") || !options.emplace(arguments[i], arguments[i + 1]).second) return std::nullopt;
    }
    // A word left without a partner leaves i one short of the size. With exactly eight distinct
    // flags required, any unknown flag means one of the eight known ones is absent, and the null
    // checks below catch it.
    if (i != arguments.size() || options.size() != 8) return std::nullopt;
    const auto value = [&](const char* key) -> const std::string* {
        const auto found = options.find(key);
        return found == options.end() ? nullptr : &found->second;
    };
    const std::string* trash = value("--trash");
    const std::string* owner = value("--owner");
    const std::string* tag = value("--tag");
    const std::string* folder = value("--folder");
    const std::string* folderIdentity = value("--folder-identity");
    const std::string* name = value("--name");
    const std::string* identity = value("--identity");
    const std::string* original = value("--original");
    if (!trash || !owner || !tag || !folder || !folderIdentity || !name || !identity || !original) return std::nullopt;
    // The Mac root must also be absolute; "/" for the host passes.
    if (!isAbsoluteHostPath(*trash) || !isAbsoluteHostPath(*folder) || !isAbsoluteHostPath(*original) || !isAbsoluteHostPath(request.macRoot)) {
        return std::nullopt;
    }
    const auto ownerNumber = parsedNumber<std::uint32_t>(*owner);
    const auto tagNumber = parsedNumber<int>(*tag);
    const auto folderParts = splitFields(*folderIdentity, ':');
    const auto itemParts = splitFields(*identity, ':');
    // The folder identity must have exactly 3 parts and the item identity exactly 5, as
    // argumentsText writes them.
    if (!ownerNumber || !tagNumber || folderParts.size() != 3 || itemParts.size() != 5) return std::nullopt;
    const auto folderDevice = parsedNumber<std::uint64_t>(folderParts[0]);
    const auto folderInode = parsedNumber<std::uint64_t>(folderParts[1]);
    // Birth times are signed and may be negative; devices, inodes, type and owner are unsigned and
    // refuse a minus sign.
    const auto folderBirth = parsedNumber<std::int64_t>(folderParts[2]);
    const auto device = parsedNumber<std::uint64_t>(itemParts[0]);
    const auto inode = parsedNumber<std::uint64_t>(itemParts[1]);
    const auto birth = parsedNumber<std::int64_t>(itemParts[2]);
    const auto type = parsedNumber<std::uint32_t>(itemParts[3]);
    const auto itemOwner = parsedNumber<std::uint32_t>(itemParts[4]);
    if (!folderDevice || !folderInode || !folderBirth || !device || !inode || !birth || !type || !itemOwner) {
        return std::nullopt;
    }
    request.trash = *trash;
    request.owner = *ownerNumber;
    request.tag = *tagNumber;
    request.originalPath = *original;
    request.anchor = RemovalAnchor{*folder, *folderDevice, *folderInode, *folderBirth, *name,
                                   *device, *inode,        *birth,       *type,        *itemOwner};
    return request;
}

// Every line starts with the tag and a tab, so a script that moves several items can tell their
// answers apart. A Mac root of "/" is given to MacRoot as an empty string, the host. `failed`
// prints the errno line and still returns 0, so the script passes that line on.
int run(const Request& request, std::string& out, std::string& err) {
    const std::string tag = std::to_string(request.tag) + "\t";
    const MacRoot root(request.macRoot == "/" ? std::string() : request.macRoot);
    const auto failed = [&](int errorNumber, const std::string& reason) {
        out += tag + "failed\t" + std::to_string(errorNumber) + "\n";
        err += "corvane-trash-move: " + reason + "\n";
        return 0;
    };
    try {
        // reopen gives an opening when the item is still the reviewed one (0) and nullopt when its
        // name is absent (kFailedStatus). A difference throws ChangedError, which the first catch
        // turns into kChangedStatus. With MissingFolder::changed, a missing folder counts as a
        // change.
        if (request.checkOnly) {
            return RemovalAnchors::reopen(root, request.anchor, RemovalAnchors::MissingFolder::changed) ? 0
                                                                                                       : kFailedStatus;
        }
        // Only into the owner's own Trash of that Mac root (its folders that owner's alone).
        const TrashFolder trash = TrashFolder(TrashFolder::Layout::macOS, request.trash, root).ownedBy(request.owner);
        // "gone" only for a name proven absent from its proven folder: a folder missing for a
        // moment, or a Trash that cannot be reached, is a refusal.
        const std::optional<std::string> destination = RemovalAnchors::moveIntoTrash(
            trash, root, request.anchor, request.originalPath, RemovalAnchors::MissingFolder::changed);
        // nullopt from moveIntoTrash means the name was absent from its proven folder. The
        // destination is escaped so that a tab or newline in a name cannot add a field or a line.
        out += destination ? tag + "moved\t" + escapedField(*destination) + "\n" : tag + "gone\n";
        return 0;
    } catch (const RemovalAnchors::ChangedError& error) {
        err += "corvane-trash-move: " + error.description() + "\n";
        if (request.checkOnly) return kChangedStatus;
        // The change goes out as its enum number; outcomes() accepts it back only from 0 up to
        // ownerChanged's value.
        out += tag + "changed\t" + std::to_string(static_cast<int>(error.change())) + "\n";
        return 0;
    } catch (const fsx::SystemError& error) {
        if (request.checkOnly) return kFailedStatus;
        return failed(error.errnoValue(), error.description());
    } catch (const Error& error) {
        if (request.checkOnly) return kFailedStatus;
        // The Trash is not the owner's own folder, or the item may not go there.
        return failed(EACCES, error.description());
    }
}

// A changed item gets a ChangedError for its change. A failed one gets a SystemError carrying its
// errno, with 0 read as EIO. Moved and gone items have no reason, so the pointer is empty.
std::shared_ptr<const Error> Outcome::reason() const {
    switch (kind) {
        case Kind::changed: return std::make_shared<const RemovalAnchors::ChangedError>(change);
        case Kind::failed: return std::make_shared<const fsx::SystemError>(errorNumber == 0 ? EIO : errorNumber, "renameat2");
        case Kind::moved:
        case Kind::gone: break;
    }
    return {};
}

// Reads the script's lines, split at tabs, into outcomes keyed by tag. A line counts only with 2
// or 3 fields, a numeric tag and one of the four words with its own field count.
// "7\tmoved\t/Users/a/.Trash/x%09y" gives tag 7 moved to a name holding a tab. Any other line is
// skipped, not treated as an error.
std::map<int, Outcome> outcomes(std::string_view output) {
    std::map<int, Outcome> result;
    std::set<int> repeated;
    for (std::string_view line : nonEmptyLines(output)) {
        const std::vector<std::string_view> parts = splitFields(line, '\t');
        if (parts.size() < 2 || parts.size() > 3) continue;
        const auto tag = parsedNumber<int>(parts[0]);
        if (!tag) continue;
        Outcome outcome;
        if (parts[1] == "moved" && parts.size() == 3) {
            std::optional<std::string> destination = unescapedField(parts[2]);
            // A destination that does not unescape, or is not absolute, drops the whole line; the
            // tag then has no outcome.
            if (!destination || !isAbsoluteHostPath(*destination)) continue;
            outcome.kind = Outcome::Kind::moved;
            outcome.destination = std::move(*destination);
        } else if (parts[1] == "gone" && parts.size() == 2) {
            outcome.kind = Outcome::Kind::gone;
        } else if (parts[1] == "changed" && parts.size() == 3) {
            const auto change = parsedNumber<int>(parts[2]);
            if (!change || *change < 0 || *change > static_cast<int>(RemovalAnchors::Change::ownerChanged)) continue;
            outcome.kind = Outcome::Kind::changed;
            outcome.change = static_cast<RemovalAnchors::Change>(*change);
        } else if (parts[1] == "failed" && parts.size() == 3) {
            outcome.kind = Outcome::Kind::failed;
            // A failed line keeps its tag even when its errno is unreadable, reporting EIO, so the
            // item is still known to have failed.
            outcome.errorNumber = parsedNumber<int>(parts[2]).value_or(EIO);
        } else {
            continue;
        }
        // The tool answers once per item: a second answer for a tag was not written by it, and
        // neither answer is believed.
        if (!result.emplace(*tag, std::move(outcome)).second) repeated.insert(*tag);
    }
    // Erased only after every line is read, so the first answer of a repeated tag goes too, as
    // would any third.
    for (const int tag : repeated) result.erase(tag);
    return result;
}

}  // namespace corvane::PrivilegedTrashMove
