// Reading the update feed. Data flow: the fetched bytes -> splitSignedFeed (when a signature is
// required) -> parse of the signed part only -> newestUpdate against the running build number.
// Qt's XML stream reader does the tokenising; a DTD is refused before the root element, so no
// entity of the feed's own making is ever expanded.
#include "Corvane/UI/Shell/Appcast.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include "Corvane/UI/Shell/UpdateFeedError.h"

namespace corvane {

namespace {

// Only ASCII space, tab, LF and CR count; other Unicode whitespace is kept.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string trimmedText(const QString& text) { return std::string(trimmed(text.toStdString())); }

// Every syntax or structural failure in parse ends here with the single unreadableFeed kind.
[[noreturn]] void unreadable() { throw UpdateFeedError(UpdateFeedError::Kind::unreadableFeed); }

bool isOurs(const QXmlStreamReader& xml) { return xml.namespaceUri() == QLatin1String(Appcast::namespaceURI); }
// Requires no namespace at all, so a prefixed title or enclosure falls through to the skip branch.
bool isPlain(const QXmlStreamReader& xml, const char* name) {
    return xml.namespaceUri().isEmpty() && xml.name() == QLatin1String(name);
}

std::string ourAttribute(const QXmlStreamAttributes& attributes, const char* name) {
    return trimmedText(attributes.value(QLatin1String(Appcast::namespaceURI), QLatin1String(name)).toString());
}

// Surrounding whitespace is allowed: " 1024 " gives 1024, while "-5" or "abc" gives nullopt
// instead of failing the item.
std::optional<std::int64_t> parseLength(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Consumes the children of one item up to its end tag, so the caller's loop resumes after the
// item.
AppcastItem readItem(QXmlStreamReader& xml) {
    AppcastItem item;
    std::string enclosureVersion;
    std::string enclosureShortVersion;
    while (xml.readNextStartElement()) {
        if (isOurs(xml) && xml.name() == QLatin1String("version")) {
            item.version = trimmedText(xml.readElementText());
        } else if (isOurs(xml) && xml.name() == QLatin1String("shortVersionString")) {
            item.shortVersionString = trimmedText(xml.readElementText());
        } else if (isPlain(xml, "title")) {
            item.title = trimmedText(xml.readElementText());
        } else if (isPlain(xml, "enclosure")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            item.enclosureURL = trimmedText(attributes.value(QLatin1String("url")).toString());
            item.enclosureLength = parseLength(attributes.value(QLatin1String("length")).toString());
            item.enclosureType = trimmedText(attributes.value(QLatin1String("type")).toString());
            item.edSignature = ourAttribute(attributes, "edSignature");
            enclosureVersion = ourAttribute(attributes, "version");
            enclosureShortVersion = ourAttribute(attributes, "shortVersionString");
            // Any children of the enclosure are ignored.
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    // The item's own version element wins, and the enclosure attribute fills in only when that
    // element is absent or blank: <version>12</version> with enclosure version="11" gives "12".
    if (item.version.empty()) item.version = enclosureVersion;
    if (item.shortVersionString.empty()) item.shortVersionString = enclosureShortVersion;
    return item;
}

struct VersionToken {
    bool number = true;
    std::string_view text;  // digits without leading zeros, or the text run
};

bool isSeparator(char c) { return c == '.' || c == '-' || c == '_' || c == '+' || c == ' '; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits the text into runs of digits and runs of other characters, and drops the separators. For
// example, "1.10b2" gives 1, 10, "b", 2.
std::vector<VersionToken> tokenize(std::string_view version) {
    std::vector<VersionToken> tokens;
    std::size_t i = 0;
    while (i < version.size()) {
        if (isSeparator(version[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        const bool number = isDigit(version[i]);
        while (j < version.size() && !isSeparator(version[j]) && isDigit(version[j]) == number) ++j;
        std::string_view text = version.substr(i, j - i);
        if (number) {
            while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
        }
        tokens.push_back({number, text});
        i = j;
    }
    return tokens;
}

}  // namespace

// Uses the last comment opener, so only a comment at the very end can carry the signature. Both
// returned views point into `feed`, which must outlive them.
std::optional<Appcast::SignedFeed> Appcast::splitSignedFeed(std::string_view feed) {
    const std::size_t open = feed.rfind("<!--");
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view rest = feed.substr(open + 4);
    const std::size_t close = rest.find("-->");
    if (close == std::string_view::npos) return std::nullopt;
    if (!trimmed(rest.substr(close + 3)).empty()) return std::nullopt;
    std::string_view inner = trimmed(rest.substr(0, close));
    const std::string_view marker = signatureMarker;
    if (!inner.starts_with(marker)) return std::nullopt;
    // The signature must be one non-empty word with no whitespace inside it.
    const std::string_view signature = trimmed(inner.substr(marker.size()));
    if (signature.empty()) return std::nullopt;
    for (char c : signature) {
        if (isSpace(c)) return std::nullopt;
    }
    return SignedFeed{feed.substr(0, open), signature};
}

std::vector<AppcastItem> Appcast::parse(std::string_view document) {
    // fromRawData does not copy the bytes, so the reader works directly on `document`.
    const QByteArray bytes = QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size()));
    QXmlStreamReader xml(bytes);

    // Prolog: up to the root element; a DTD is refused outright.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // An entity reference met before the root element is refused as well.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) unreadable();
        if (token == QXmlStreamReader::StartElement) break;
    }
    // The root must be an rss element without a namespace; a reader error in the prolog also
    // fails.
    if (xml.hasError() || !xml.isStartElement() || !isPlain(xml, "rss")) unreadable();

    std::vector<AppcastItem> items;
    // Items are looked for only as direct children of a channel under rss; an item anywhere else
    // is skipped unread.
    while (xml.readNextStartElement()) {
        if (!isPlain(xml, "channel")) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (!isPlain(xml, "item")) {
                xml.skipCurrentElement();
                continue;
            }
            AppcastItem item = readItem(xml);
            // An item with no version from either source is dropped silently rather than failing
            // the feed.
            if (!item.version.empty()) items.push_back(std::move(item));
        }
    }
    // The rest of the document must be well-formed too.
    while (!xml.atEnd()) xml.readNext();
    // Also catches errors met while reading the items, because readNextStartElement stops at the
    // first error without throwing.
    if (xml.hasError()) unreadable();
    return items;
}

// Compares the versions token by token, and a missing token counts as the number 0, so "1.0"
// equals "1". A number outranks text in the same place, so "2.0" ranks above "2.0b1", whose third
// token is the text "b".
std::strong_ordering Appcast::compareVersions(std::string_view left, std::string_view right) {
    const std::vector<VersionToken> a = tokenize(left);
    const std::vector<VersionToken> b = tokenize(right);
    const VersionToken zero{true, "0"};
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const VersionToken& x = i < a.size() ? a[i] : zero;
        const VersionToken& y = i < b.size() ? b[i] : zero;
        if (x.number != y.number) return x.number ? std::strong_ordering::greater : std::strong_ordering::less;
        // Comparing lengths first keeps numeric order for numbers without leading zeros: "10"
        // beats "9" although "1" < "9" bytewise.
        if (x.number && x.text.size() != y.text.size()) return x.text.size() <=> y.text.size();
        if (const auto order = x.text <=> y.text; order != 0) return order;
    }
    return std::strong_ordering::equal;
}

std::optional<AppcastItem> Appcast::newestUpdate(const std::vector<AppcastItem>& items,
                                                 std::string_view currentVersion) {
    const AppcastItem* newest = nullptr;
    for (const AppcastItem& item : items) {
        // Requires strictly greater, so among equal versions the first one listed is kept.
        if (newest == nullptr || compareVersions(item.version, newest->version) > 0) newest = &item;
    }
    // Returns nullopt for an empty list, or when the newest item is not strictly above the running
    // version.
    if (newest == nullptr || compareVersions(newest->version, currentVersion) <= 0) return std::nullopt;
    return *newest;
}

}  // namespace corvane
