/*
 * Reads the host's XBEL recently-used list with a streaming expat parser, and rewrites it without
 * chosen bookmark elements. The parse handlers share one XBELReading. xbelStart records each
 * bookmark below the root that is not inside another bookmark, with its href and start offset.
 * xbelText gathers the text of that bookmark's direct title child, and xbelEnd stores the title
 * and the element's end offset; a doctype stops the parse. RecentItemsXBELList reads the file,
 * keeps one category's bookmarks and numbers them from their hrefs. snapshot caches that read in
 * last_, and remove cuts matching elements from the cached bytes, replaces the file, then drops
 * the cache.
 */
#include "Corvane/Privacy/RecentItemsXBEL.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expat.h>
#include <memory>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/ParsedURL.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

// State of one parse, handed to every handler as user data; depth counts open elements, so the
// root element is at depth 1.
struct XBELReading {
    XML_Parser parser = nullptr;
    std::vector<RecentItemsXBEL::Bookmark> bookmarks;
    int depth = 0;
    int bookmarkDepth = 0;  // depth of the open bookmark element; 0 when none is open
    bool inTitle = false;
    std::string title;
    // The open bookmark's start tag as a byte offset and length, kept so xbelEnd can end an empty
    // element there.
    std::size_t startBegin = 0;
    std::size_t startLength = 0;
    bool failed = false;

    // XML_StopParser with XML_FALSE cannot be resumed, so XML_Parse returns an error and read
    // gives nullopt; `failed` is checked as well.
    void fail() {
        failed = true;
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL xbelStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& reading = *static_cast<XBELReading*>(data);
    ++reading.depth;
    // Only inside the root element: a bookmark that is the root is no entry of a list, and cutting
    // it out would leave no document.
    if (reading.bookmarkDepth == 0 && reading.depth > 1 && std::strcmp(name, "bookmark") == 0) {
        // Past the limit the whole document is refused, never truncated.
        if (reading.bookmarks.size() >= RecentItemsXBEL::maximumBookmarks) return reading.fail();
        RecentItemsXBEL::Bookmark bookmark;
        bool hasHref = false;
        // expat passes attributes as alternating name and value pointers ending in a null pointer.
        for (int i = 0; attributes[i] != nullptr; i += 2) {
            if (std::strcmp(attributes[i], "href") == 0) {
                bookmark.href = attributes[i + 1];
                hasHref = true;
            }
        }
        // A bookmark without href, or with one longer than maximumTextBytes, refuses the whole
        // document.
        if (!hasHref || bookmark.href.size() > RecentItemsXBEL::maximumTextBytes) return reading.fail();
        // The document is parsed in one call, so these are offsets into it: a start tag at byte
        // 120 gives begin 120.
        reading.startBegin = static_cast<std::size_t>(XML_GetCurrentByteIndex(reading.parser));
        reading.startLength = static_cast<std::size_t>(XML_GetCurrentByteCount(reading.parser));
        bookmark.begin = reading.startBegin;
        reading.bookmarks.push_back(std::move(bookmark));
        // Marks this bookmark open, so nested bookmarks are not taken and its title is looked for
        // exactly one level below.
        reading.bookmarkDepth = reading.depth;
        return;
    }
    // A title deeper inside the bookmark is ignored; a second direct title clears the text, so the
    // last one wins.
    if (reading.bookmarkDepth != 0 && reading.depth == reading.bookmarkDepth + 1 && std::strcmp(name, "title") == 0) {
        reading.inTitle = true;
        reading.title.clear();
    }
}

void XMLCALL xbelEnd(void* data, const XML_Char* name) {
    auto& reading = *static_cast<XBELReading*>(data);
    // inTitle is only set while a bookmark is open, so back() is that bookmark.
    if (reading.inTitle && std::strcmp(name, "title") == 0) {
        reading.inTitle = false;
        reading.bookmarks.back().title = reading.title;
    } else if (reading.bookmarkDepth == reading.depth && std::strcmp(name, "bookmark") == 0) {
        const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(reading.parser));
        // An empty element ends within its start tag, which reports no bytes of its own here.
        reading.bookmarks.back().end = count > 0
                                           ? static_cast<std::size_t>(XML_GetCurrentByteIndex(reading.parser)) + count
                                           : reading.startBegin + reading.startLength;
        reading.bookmarkDepth = 0;
    }
    // Decremented only after the checks, so bookmarkDepth == depth matches the element being
    // closed.
    --reading.depth;
}

// Text can arrive in several pieces, so it is appended and the limit is checked on the running
// total.
void XMLCALL xbelText(void* data, const XML_Char* text, int length) {
    auto& reading = *static_cast<XBELReading*>(data);
    if (!reading.inTitle) return;
    reading.title.append(text, static_cast<std::size_t>(length));
    if (reading.title.size() > RecentItemsXBEL::maximumTextBytes) reading.fail();
}

// Called at the start of any DOCTYPE, so the parse stops before any entity declaration is taken
// in.
void XMLCALL xbelDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<XBELReading*>(data)->fail();
}

// Frees the parser when its unique_ptr leaves scope, on every return path of read.
struct ParserDeleter {
    void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};

// Only spaces and tabs; a newline ends the search for the element's line.
bool isLineSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::vector<RecentItemsXBEL::Bookmark>> RecentItemsXBEL::read(std::string_view document) {
    // Size and UTF-8 are checked before any parsing, and the parser is created for UTF-8.
    if (document.size() > SharedFileListFile::maximumBytes || !isValidUTF8(document)) return std::nullopt;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser) return std::nullopt;
    XBELReading reading;
    reading.parser = parser.get();
    XML_SetUserData(parser.get(), &reading);
    XML_SetElementHandler(parser.get(), xbelStart, xbelEnd);
    XML_SetCharacterDataHandler(parser.get(), xbelText);
    XML_SetStartDoctypeDeclHandler(parser.get(), xbelDoctype);
    const auto status = XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE);
    if (status != XML_STATUS_OK || reading.failed) return std::nullopt;
    for (const auto& bookmark : reading.bookmarks) {
        // Every range must be non-empty and inside the document before without may cut with it.
        if (bookmark.end <= bookmark.begin || bookmark.end > document.size()) return std::nullopt;
    }
    return reading.bookmarks;
}

// Example: in "x\n  <bookmark/>\ny" the element is [4,15); begin moves back over two spaces to 2,
// after the '\n' at 1. A '\n' follows at 15, so the cut is [2,16) and the result is "x\ny".
std::string RecentItemsXBEL::without(std::string_view document, const std::vector<Bookmark>& removed) {
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    for (const auto& bookmark : removed) {
        std::size_t begin = bookmark.begin;
        std::size_t end = std::min(bookmark.end, document.size());
        // A range that is empty, or lies past the document once end is clamped, cuts nothing.
        if (begin >= end) continue;
        // Alone on its line: the line goes with it.
        std::size_t lineBegin = begin;
        while (lineBegin > 0 && isLineSpace(document[lineBegin - 1])) --lineBegin;
        std::size_t lineEnd = end;
        while (lineEnd < document.size() && (isLineSpace(document[lineEnd]) || document[lineEnd] == '\r')) ++lineEnd;
        // The line goes only when it starts the document or follows '\n' and ends in '\n'. A last
        // line without a newline loses just the element, keeping its indentation.
        if ((lineBegin == 0 || document[lineBegin - 1] == '\n') && lineEnd < document.size() && document[lineEnd] == '\n') {
            begin = lineBegin;
            end = lineEnd + 1;
        }
        cuts.emplace_back(begin, end);
    }
    // Sorted by begin; `at` moves to the furthest end seen, so overlapping or repeated cuts never
    // copy a byte twice.
    std::sort(cuts.begin(), cuts.end());
    std::string out;
    out.reserve(document.size());
    std::size_t at = 0;
    for (const auto& [begin, end] : cuts) {
        if (begin > at) out.append(document.substr(at, begin - at));
        at = std::max(at, end);
    }
    if (at < document.size()) out.append(document.substr(at));
    return out;
}

RecentItemsXBELList::RecentItemsXBELList(std::string path, RecentItemCategory category, MacRoot root)
    : path_(std::move(path)), category_(category), root_(std::move(root)) {}

// A file that exists but does not parse is reported as malformed at path_.
std::optional<RecentItemsXBELList::Read> RecentItemsXBELList::read(std::optional<PrivacyReadGap>& unread) const {
    auto outcome = SharedFileListFile::readOutcome(path_, root_);
    unread = RecentItems::fileGap(outcome.failure, path_);
    if (!outcome.contents) return std::nullopt;
    auto& contents = outcome.contents;
    auto bookmarks = RecentItemsXBEL::read(contents->bytes);
    if (!bookmarks) {
        unread = PrivacyReadGap{PrivacyReadProblem::malformed, path_, {}};
        return std::nullopt;
    }
    Read result{std::move(*contents), {}, {}};
    std::vector<std::string> identities;
    for (auto& bookmark : *bookmarks) {
        const auto url = ParsedURL::parse(bookmark.href);
        const bool isFile = url && url->isFileURL();
        // Documents keep only file URLs, and servers keep everything else, including hrefs that do
        // not parse.
        if (isFile != (category_ == RecentItemCategory::documents)) continue;
        identities.push_back(bookmark.href);
        result.bookmarks.push_back(std::move(bookmark));
    }
    // Numbered from the kept hrefs in order, so numbers[i] belongs to bookmarks[i].
    result.numbers = RecentItems::itemNumbers(identities);
    return result;
}

// Each call replaces last_, so a later remove matches IDs against the numbering this snapshot
// showed.
RecentItemListSnapshot RecentItemsXBELList::snapshot() {
    std::optional<PrivacyReadGap> unread;
    last_ = read(unread);
    if (unread) return {std::nullopt, std::move(*unread)};
    if (!last_) return {std::vector<RecentItemListItem>{}, {}};  // no list written yet: nothing listed
    std::vector<RecentItemListItem> items;
    for (std::size_t i = 0; i < last_->bookmarks.size(); ++i) {
        const auto& bookmark = last_->bookmarks[i];
        RecentItemListItem item;
        item.itemID = last_->numbers[i];
        item.displayName = bookmark.title.value_or("");
        const auto url = ParsedURL::parse(bookmark.href);
        if (url && url->isFileURL()) {
            // A file URL resolves only when its decoded path can be stat'ed under the root; a
            // SystemError leaves resolvedURL unset.
            try {
                (void)inroot::statPath(root_, root_.path(url->decodedPath()));
                item.resolvedURL = bookmark.href;
            } catch (const fsx::SystemError&) {
            }
        } else if (url && url->scheme) {
            item.resolvedURL = bookmark.href;
        }
        items.push_back(std::move(item));
    }
    return {std::move(items), {}};
}

int RecentItemsXBELList::remove(const std::set<std::uint32_t>& itemIDs) {
    std::optional<PrivacyReadGap> unread;
    // With no cached snapshot the list is read now, and a read that yields no list returns ENOENT.
    if (!last_ && !(last_ = read(unread))) return ENOENT;
    std::vector<RecentItemsXBEL::Bookmark> removed;
    for (std::size_t i = 0; i < last_->bookmarks.size(); ++i) {
        if (itemIDs.contains(last_->numbers[i])) removed.push_back(last_->bookmarks[i]);
    }
    // IDs that match nothing leave the file untouched.
    if (removed.empty()) return 0;
    try {
        // The new bytes are the cached contents with the elements cut out, and replace is given
        // those contents as read. On failure its errno is returned and last_ is kept.
        SharedFileListFile::replace(path_, last_->contents, RecentItemsXBEL::without(last_->contents.bytes, removed),
                                    root_);
    } catch (const fsx::SystemError& error) {
        return error.errnoValue();
    }
    // After a write the cache is dropped, so the next remove reads and numbers the file again.
    last_.reset();
    return 0;
}

}  // namespace corvane
