#include "CorvaneImageThumbnails/SVGSanitiser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <expat.h>

// The document is read into a tree of the elements kept (in memory only for the ones written
// out), the references are resolved against the ids kept, the drawing is walked once with every
// `use` and gradient reference followed (memoised, iteratively) to count what a renderer would
// visit, and the tree is written out with only allowlisted attributes in a canonical form.

namespace corvane {

namespace {

constexpr std::string_view kSVGNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXLinkNamespace = "http://www.w3.org/1999/xlink";
constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";
// expat puts it between a name's namespace and its local part; no XML name or URI holds it.
constexpr char kSVGNameSeparator = '\x01';

enum class SVGKind { root, group, use, shape, gradient, stop, text, style, other };

struct SVGKindOf {
    std::string_view name;
    std::string_view written;  // the name in the output
    SVGKind kind;
};

constexpr std::array<SVGKindOf, 22> kSVGElements{{
    {"g", "g", SVGKind::group},
    {"a", "g", SVGKind::group},  // a link draws as a group; where it points is left out
    {"defs", "defs", SVGKind::group},
    {"symbol", "symbol", SVGKind::group},
    {"switch", "switch", SVGKind::group},
    {"use", "use", SVGKind::use},
    {"path", "path", SVGKind::shape},
    {"rect", "rect", SVGKind::shape},
    {"circle", "circle", SVGKind::shape},
    {"ellipse", "ellipse", SVGKind::shape},
    {"line", "line", SVGKind::shape},
    {"polyline", "polyline", SVGKind::shape},
    {"polygon", "polygon", SVGKind::shape},
    {"linearGradient", "linearGradient", SVGKind::gradient},
    {"radialGradient", "radialGradient", SVGKind::gradient},
    {"stop", "stop", SVGKind::stop},
    {"solidColor", "solidColor", SVGKind::other},
    {"text", "text", SVGKind::text},
    {"tspan", "tspan", SVGKind::text},
    {"textArea", "textArea", SVGKind::text},
    {"tbreak", "tbreak", SVGKind::other},
    {"style", "style", SVGKind::style},
}};

// Presentation properties, as attributes and in style sheets.
constexpr std::array<std::string_view, 26> kSVGProperties{
    "fill",         "fill-opacity", "fill-rule",        "stroke",          "stroke-width",     "stroke-opacity",
    "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "opacity",   "color",            "display",
    "visibility",   "stop-color",   "stop-opacity",     "solid-color",     "solid-opacity",    "font-family",
    "font-size",    "font-style",   "font-weight",      "font-variant",    "text-anchor",      "vector-effect",
    "viewport-fill", "viewport-fill-opacity"};

// Geometry and structure, as attributes only.
constexpr std::array<std::string_view, 30> kSVGGeometry{
    "x",      "y",      "width",  "height", "rx",        "ry",      "cx",           "cy",
    "r",      "fx",     "fy",     "x1",     "y1",        "x2",      "y2",           "d",
    "points", "offset", "transform", "viewBox", "preserveAspectRatio", "version", "baseProfile",
    "gradientUnits", "gradientTransform", "spreadMethod", "requiredFeatures", "requiredExtensions",
    "systemLanguage", "requiredFormats"};

template <std::size_t N>
bool svgListed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool svgIsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

// An id as references name it: a letter or "_", then name characters, at most 256 in all.
bool svgIsId(std::string_view id) {
    if (id.empty() || id.size() > 256) return false;
    const char first = id.front();
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) return false;
    return std::all_of(id.begin(), id.end(), svgIsNameCharacter);
}

std::string svgLowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

std::string_view svgTrimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// "#id" (a reference inside the document), else nothing.
std::optional<std::string> svgReference(std::string_view value) {
    value = svgTrimmed(value);
    if (value.size() < 2 || value.front() != '#' || !svgIsId(value.substr(1))) return std::nullopt;
    return std::string(value.substr(1));
}

// "url(#id)" alone, quoted or not: paint from an element of the document.
bool svgIsLocalPaint(std::string_view value) {
    value = svgTrimmed(value);
    if (value.size() < 6 || svgLowered(value.substr(0, 4)) != "url(" || value.back() != ')') return false;
    std::string_view inner = svgTrimmed(value.substr(4, value.size() - 5));
    if (inner.size() >= 2 && (inner.front() == '\'' || inner.front() == '"') && inner.back() == inner.front()) {
        inner = inner.substr(1, inner.size() - 2);
    }
    return svgReference(inner).has_value();
}

// Whether a presentation or geometry value can be handed to the renderer: no escape, functions
// only of colours and transforms, and `url(...)` only as local paint of fill and stroke.
bool svgValueIsSafe(std::string_view name, std::string_view value) {
    const bool longData = name == "d" || name == "points";
    if (!longData && value.size() > 4096) return false;
    if (value.find('\\') != std::string_view::npos) return false;
    const std::string lowered = svgLowered(value);
    if (lowered.find("url(") != std::string::npos) return (name == "fill" || name == "stroke") && svgIsLocalPaint(value);
    constexpr std::array<std::string_view, 10> kFunctions{"rgb",    "rgba",  "hsl",    "hsla",  "matrix",
                                                          "translate", "scale", "rotate", "skewx", "skewy"};
    for (std::size_t open = lowered.find('('); open != std::string::npos; open = lowered.find('(', open + 1)) {
        std::size_t start = open;
        while (start > 0 && lowered[start - 1] >= 'a' && lowered[start - 1] <= 'z') --start;
        if (!svgListed(kFunctions, std::string_view(lowered).substr(start, open - start))) return false;
    }
    return true;
}

// A positive length with an optional unit ("12", "3.5mm", "100%"), at most a million.
std::optional<double> svgLength(std::string_view value, bool* percent = nullptr) {
    value = svgTrimmed(value);
    std::size_t unit = value.size();
    while (unit > 0 && ((value[unit - 1] >= 'a' && value[unit - 1] <= 'z') || value[unit - 1] == '%')) --unit;
    const std::string_view suffix = value.substr(unit);
    constexpr std::array<std::string_view, 10> kUnits{"", "px", "pt", "pc", "mm", "cm", "in", "em", "ex", "%"};
    if (!svgListed(kUnits, suffix)) return std::nullopt;
    double number = 0;
    const char* begin = value.data();
    const char* end = value.data() + unit;
    if (begin != end && *begin == '+') ++begin;
    const auto [at, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || at != end || !std::isfinite(number) || number <= 0 || number > 1e6) return std::nullopt;
    if (percent != nullptr) *percent = suffix == "%";
    return number;
}

// Four numbers of a view box, a positive width and height, none beyond a billion.
bool svgIsViewBox(std::string_view value) {
    double numbers[4] = {};
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < 4) {
        at = value.find_first_not_of(" \t\r\n,", at);
        if (at == std::string_view::npos) return false;
        std::size_t end = value.find_first_of(" \t\r\n,", at);
        if (end == std::string_view::npos) end = value.size();
        const char* begin = value.data() + at;
        if (*begin == '+') ++begin;
        const auto [stop, error] = std::from_chars(begin, value.data() + end, numbers[count]);
        if (error != std::errc() || stop != value.data() + end || !std::isfinite(numbers[count]) ||
            std::abs(numbers[count]) > 1e9) {
            return false;
        }
        ++count;
        at = end;
    }
    return value.find_first_not_of(" \t\r\n,", at) == std::string_view::npos && numbers[2] > 0 && numbers[3] > 0;
}

// Declarations of allowed properties with safe values, written back as "name:value;".
std::string svgDeclarations(std::string_view text) {
    std::string kept;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(';', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view declaration = text.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string property = svgLowered(svgTrimmed(declaration.substr(0, colon)));
        const std::string_view value = svgTrimmed(declaration.substr(colon + 1));
        if (value.empty() || !svgListed(kSVGProperties, property)) continue;
        if (value.find_first_of("{}<@") != std::string_view::npos || !svgValueIsSafe(property, value)) continue;
        kept.append(property).append(":").append(value).append(";");
    }
    return kept;
}

// A selector of at most four compounds of element names, classes, ids and "*", joined by
// descendant or child combinators: no attribute, pseudo-class or function.
bool svgIsSimpleSelector(std::string_view selector) {
    selector = svgTrimmed(selector);
    if (selector.empty()) return false;
    int compounds = 0;
    bool inCompound = false;
    for (const char c : selector) {
        const bool part = svgIsNameCharacter(c) || c == '#' || c == '*';
        if (c == ':') return false;  // a pseudo-class
        if (part) {
            if (!inCompound) ++compounds;
            inCompound = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>') {
            inCompound = false;
        } else {
            return false;
        }
    }
    return compounds <= 4;
}

// A style sheet rebuilt from its simple rules; empty when it holds an at-rule or an escape
// (either could bring in what the rules do not show). `selectors` counts the selectors kept.
std::string svgStyleSheet(std::string_view css, std::size_t& selectors) {
    std::string plain;
    plain.reserve(css.size());
    for (std::size_t at = 0; at < css.size();) {
        const std::size_t comment = css.find("/*", at);
        if (comment == std::string_view::npos) {
            plain.append(css.substr(at));
            break;
        }
        plain.append(css.substr(at, comment - at));
        const std::size_t close = css.find("*/", comment + 2);
        if (close == std::string_view::npos) break;
        at = close + 2;
    }
    if (plain.find_first_of("@\\<") != std::string::npos) return {};
    std::string kept;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = plain.find('{', at);
        if (open == std::string::npos) break;
        const std::size_t close = plain.find('}', open + 1);
        if (close == std::string::npos) break;
        const std::string_view head = std::string_view(plain).substr(at, open - at);
        const std::string_view body = std::string_view(plain).substr(open + 1, close - open - 1);
        at = close + 1;
        if (body.find('{') != std::string_view::npos) continue;
        std::string list;
        std::size_t count = 0;
        for (std::size_t from = 0; from <= head.size();) {
            std::size_t comma = head.find(',', from);
            if (comma == std::string_view::npos) comma = head.size();
            const std::string_view selector = svgTrimmed(head.substr(from, comma - from));
            from = comma + 1;
            if (!svgIsSimpleSelector(selector)) continue;
            if (!list.empty()) list.push_back(',');
            list.append(selector);
            ++count;
        }
        const std::string declarations = svgDeclarations(body);
        if (list.empty() || declarations.empty()) continue;
        kept.append(list).append("{").append(declarations).append("}\n");
        selectors += count;
    }
    return kept;
}

struct SVGNode {
    std::string_view name;  // as written out
    SVGKind kind = SVGKind::other;
    std::vector<std::pair<std::string, std::string>> attributes;  // qualified names as written out
    std::vector<std::pair<int, std::string>> children;  // an element (>= 0), or text (-1)
    std::string reference;  // "use" or a gradient: the id it names
    int target = -1;
    std::string css;  // a style element's text, as read
    std::uint64_t ownBytes = 0;
};

struct SVGReading {
    XML_Parser parser = nullptr;
    const SVGSanitiserLimits* limits = nullptr;
    std::vector<SVGNode> nodes;
    std::vector<int> open;  // kept elements being read
    int skipped = 0;        // depth inside an element left out with its content
    std::unordered_map<std::string, int> ids;
    std::size_t textCharacters = 0;
    std::size_t selectors = 0;
    bool hasText = false;
    bool rootSized = false;
    SVGSanitising failure = SVGSanitising::done;

    void fail(SVGSanitising why) {
        if (failure == SVGSanitising::done) failure = why;
        XML_StopParser(parser, XML_FALSE);
    }
};

// A name from expat: its namespace (empty for none) and its local part.
std::pair<std::string_view, std::string_view> svgSplitName(const XML_Char* name) {
    const std::string_view whole(name);
    const std::size_t separator = whole.find(kSVGNameSeparator);
    if (separator == std::string_view::npos) return {{}, whole};
    return {whole.substr(0, separator), whole.substr(separator + 1)};
}

void svgKeepAttributes(SVGReading& reading, SVGNode& node, int index, const XML_Char** attributes) {
    const bool root = node.kind == SVGKind::root;
    const bool referring = node.kind == SVGKind::use || node.kind == SVGKind::gradient;
    std::optional<double> width;
    std::optional<double> height;
    bool relative = false;
    bool viewBox = false;
    for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
        const auto [space, name] = svgSplitName(attribute[0]);
        const std::string_view value(attribute[1]);
        node.ownBytes += name.size() + value.size();
        if (space == kXLinkNamespace || (space.empty() && name == "href")) {
            if (name != "href" || !referring || !node.reference.empty()) continue;
            if (auto reference = svgReference(value)) node.reference = std::move(*reference);
            continue;
        }
        if (space == kXMLNamespace) {
            if (name == "space" && (value == "preserve" || value == "default")) {
                node.attributes.emplace_back("xml:space", value);
            }
            continue;
        }
        if (!space.empty()) continue;
        if (name == "id") {
            if (svgIsId(value) && reading.ids.emplace(std::string(value), index).second) {
                node.attributes.emplace_back("id", value);
            }
        } else if (name == "class") {
            const bool plain = value.size() <= 1024 && std::all_of(value.begin(), value.end(), [](char c) {
                                   return svgIsNameCharacter(c) || c == ' ' || c == '\t';
                               });
            if (plain) node.attributes.emplace_back("class", value);
        } else if (name == "style") {
            std::string declarations = svgDeclarations(value);
            if (!declarations.empty()) node.attributes.emplace_back("style", std::move(declarations));
        } else if (root && (name == "width" || name == "height")) {
            bool percent = false;
            const std::optional<double> length = svgLength(value, &percent);
            if (!length) continue;
            relative = relative || percent;
            (name == "width" ? width : height) = length;
            node.attributes.emplace_back(std::string(name), value);
        } else if (name == "viewBox") {
            if (!svgIsViewBox(value)) continue;
            viewBox = viewBox || root;
            node.attributes.emplace_back("viewBox", value);
        } else if (name == "stroke-dasharray" || name == "stroke-dashoffset") {
            continue;  // a pattern of tiny dashes is a stroke of millions of pieces
        } else if ((svgListed(kSVGProperties, name) || svgListed(kSVGGeometry, name)) && svgValueIsSafe(name, value)) {
            node.attributes.emplace_back(std::string(name), value);
        }
    }
    if (root) reading.rootSized = viewBox || (width && height && !relative);
}

void XMLCALL svgStart(void* data, const XML_Char* qualified, const XML_Char** attributes) {
    auto& reading = *static_cast<SVGReading*>(data);
    if (reading.failure != SVGSanitising::done) return;
    if (reading.skipped > 0) {
        ++reading.skipped;
        return;
    }
    const auto [space, name] = svgSplitName(qualified);
    const bool inSVG = space.empty() || space == kSVGNamespace;
    SVGNode node;
    if (reading.nodes.empty()) {
        if (!inSVG || name != "svg") return reading.fail(SVGSanitising::unreadable);
        node.name = "svg";
        node.kind = SVGKind::root;
    } else {
        const auto* known = std::find_if(kSVGElements.begin(), kSVGElements.end(),
                                         [name = name](const SVGKindOf& kind) { return kind.name == name; });
        if (!inSVG || known == kSVGElements.end()) {
            reading.skipped = 1;
            return;
        }
        node.name = known->written;
        node.kind = known->kind;
        if (node.kind == SVGKind::style) {
            for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
                if (std::string_view(attribute[0]) == "type" && svgLowered(attribute[1]) != "text/css") {
                    reading.skipped = 1;
                    return;
                }
            }
        }
    }
    if (reading.nodes.size() >= reading.limits->elements ||
        reading.open.size() >= static_cast<std::size_t>(reading.limits->depth)) {
        return reading.fail(SVGSanitising::tooCostly);
    }
    const int index = static_cast<int>(reading.nodes.size());
    if (node.kind != SVGKind::style) svgKeepAttributes(reading, node, index, attributes);
    if (node.kind == SVGKind::text) reading.hasText = true;
    if (!reading.open.empty()) reading.nodes[static_cast<std::size_t>(reading.open.back())].children.emplace_back(index, "");
    reading.nodes.push_back(std::move(node));
    reading.open.push_back(index);
}

void XMLCALL svgEnd(void* data, const XML_Char*) {
    auto& reading = *static_cast<SVGReading*>(data);
    if (reading.failure != SVGSanitising::done) return;
    if (reading.skipped > 0) {
        --reading.skipped;
        return;
    }
    if (reading.open.empty()) return;
    SVGNode& node = reading.nodes[static_cast<std::size_t>(reading.open.back())];
    reading.open.pop_back();
    if (node.kind != SVGKind::style) return;
    std::string sheet = svgStyleSheet(node.css, reading.selectors);
    node.css.clear();
    if (reading.selectors > reading.limits->selectors) return reading.fail(SVGSanitising::tooCostly);
    if (!sheet.empty()) {
        node.ownBytes += sheet.size();
        node.children.emplace_back(-1, std::move(sheet));
    }
}

void XMLCALL svgCharacters(void* data, const XML_Char* text, int length) {
    auto& reading = *static_cast<SVGReading*>(data);
    if (reading.failure != SVGSanitising::done || reading.skipped > 0 || reading.open.empty() || length <= 0) return;
    SVGNode& node = reading.nodes[static_cast<std::size_t>(reading.open.back())];
    const std::string_view piece(text, static_cast<std::size_t>(length));
    if (node.kind == SVGKind::style) {
        node.css.append(piece);
        return;
    }
    if (node.kind != SVGKind::text) return;  // white space between elements
    reading.textCharacters += piece.size();
    if (reading.textCharacters > reading.limits->textCharacters) return reading.fail(SVGSanitising::tooCostly);
    node.ownBytes += piece.size();
    if (!node.children.empty() && node.children.back().first < 0) {
        node.children.back().second.append(piece);
    } else {
        node.children.emplace_back(-1, std::string(piece));
    }
}

void XMLCALL svgDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<SVGReading*>(data)->fail(SVGSanitising::unreadable);
}

void XMLCALL svgEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    static_cast<SVGReading*>(data)->fail(SVGSanitising::unreadable);
}

struct SVGParserDeleter {
    void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};

std::uint64_t svgSaturatingAdd(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// What drawing from the root visits, every reference followed: nodes, bytes and depth; false
// when the references form a cycle.
struct SVGWalk {
    std::uint64_t visits = 0;
    std::uint64_t bytes = 0;
    int depth = 0;
};

bool svgWalk(const std::vector<SVGNode>& nodes, SVGWalk& total) {
    std::vector<SVGWalk> walked(nodes.size());
    std::vector<char> state(nodes.size(), 0);  // 0 not yet, 1 on the way, 2 done
    struct Frame {
        int node;
        std::size_t next;  // children first, then the reference
    };
    std::vector<Frame> stack{{0, 0}};
    state[0] = 1;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const SVGNode& node = nodes[static_cast<std::size_t>(frame.node)];
        int edge = -1;
        while (frame.next <= node.children.size() && edge < 0) {
            if (frame.next < node.children.size()) {
                edge = node.children[frame.next].first;
            } else {
                edge = node.target;
            }
            ++frame.next;
        }
        if (edge >= 0) {
            const auto at = static_cast<std::size_t>(edge);
            if (state[at] == 1) return false;
            if (state[at] == 0) {
                state[at] = 1;
                stack.push_back({edge, 0});
            }
            continue;
        }
        SVGWalk self{1, node.ownBytes + node.name.size(), 1};
        for (const auto& child : node.children) {
            if (child.first < 0) continue;
            const SVGWalk& below = walked[static_cast<std::size_t>(child.first)];
            self.visits = svgSaturatingAdd(self.visits, below.visits);
            self.bytes = svgSaturatingAdd(self.bytes, below.bytes);
            self.depth = std::max(self.depth, below.depth + 1);
        }
        if (node.target >= 0) {
            const SVGWalk& below = walked[static_cast<std::size_t>(node.target)];
            self.visits = svgSaturatingAdd(self.visits, below.visits);
            self.bytes = svgSaturatingAdd(self.bytes, below.bytes);
            self.depth = std::max(self.depth, below.depth + 1);
        }
        walked[static_cast<std::size_t>(frame.node)] = self;
        state[static_cast<std::size_t>(frame.node)] = 2;
        stack.pop_back();
    }
    total = walked[0];
    return true;
}

void svgEscaped(std::string& out, std::string_view text, bool attribute) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += attribute ? "&quot;" : "\""; break;
            case '\t': out += attribute ? "&#9;" : "\t"; break;
            case '\n': out += attribute ? "&#10;" : "\n"; break;
            case '\r': out += "&#13;"; break;
            default: out.push_back(c);
        }
    }
}

void svgWrite(const std::vector<SVGNode>& nodes, std::size_t index, std::string& out) {
    const SVGNode& node = nodes[index];
    if (node.kind == SVGKind::style && node.children.empty()) return;  // nothing of its sheet was kept
    out.push_back('<');
    out.append(node.name);
    if (node.kind == SVGKind::root) {
        out.append(" xmlns=\"").append(kSVGNamespace).append("\" xmlns:xlink=\"").append(kXLinkNamespace).append("\"");
    }
    if (node.kind == SVGKind::style) out.append(" type=\"text/css\"");
    for (const auto& [name, value] : node.attributes) {
        out.append(" ").append(name).append("=\"");
        svgEscaped(out, value, true);
        out.push_back('"');
    }
    if (node.target >= 0) out.append(" xlink:href=\"#").append(node.reference).append("\"");
    if (node.children.empty()) {
        out.append("/>");
        return;
    }
    out.push_back('>');
    for (const auto& [child, text] : node.children) {
        if (child >= 0) {
            svgWrite(nodes, static_cast<std::size_t>(child), out);
        } else {
            svgEscaped(out, text, false);
        }
    }
    out.append("</").append(node.name).append(">");
}

}  // namespace

SVGSanitising sanitiseSVG(std::string_view input, SanitisedSVG& out, const SVGSanitiserLimits& limits) {
    out = {};
    if (input.size() > limits.inputBytes) return SVGSanitising::tooLarge;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, SVGParserDeleter> parser(
        XML_ParserCreateNS(nullptr, kSVGNameSeparator));
    if (!parser) return SVGSanitising::unreadable;
    SVGReading reading;
    reading.parser = parser.get();
    reading.limits = &limits;
    XML_SetUserData(parser.get(), &reading);
    XML_SetElementHandler(parser.get(), svgStart, svgEnd);
    XML_SetCharacterDataHandler(parser.get(), svgCharacters);
    XML_SetStartDoctypeDeclHandler(parser.get(), svgDoctype);
    XML_SetEntityDeclHandler(parser.get(), svgEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    const auto status = XML_Parse(parser.get(), input.data(), static_cast<int>(input.size()), XML_TRUE);
    if (reading.failure != SVGSanitising::done) return reading.failure;
    if (status != XML_STATUS_OK || reading.nodes.empty() || !reading.rootSized) return SVGSanitising::unreadable;

    std::vector<SVGNode>& nodes = reading.nodes;
    for (SVGNode& node : nodes) {
        if (node.reference.empty()) continue;
        const auto found = reading.ids.find(node.reference);
        if (found == reading.ids.end()) continue;
        // A gradient inherits only from a gradient; anything else it names is dropped.
        if (node.kind == SVGKind::gradient && nodes[static_cast<std::size_t>(found->second)].kind != SVGKind::gradient) {
            continue;
        }
        node.target = found->second;
    }
    const std::uint64_t matches = static_cast<std::uint64_t>(reading.selectors) * nodes.size();
    if (matches > limits.selectorMatches) return SVGSanitising::tooCostly;
    SVGWalk walk;
    if (!svgWalk(nodes, walk)) return SVGSanitising::unreadable;
    if (walk.visits > limits.visits || walk.bytes > limits.visitedBytes || walk.depth > limits.depth) {
        return SVGSanitising::tooCostly;
    }
    out.document.reserve(input.size() / 2 + 128);
    svgWrite(nodes, 0, out.document);
    out.hasText = reading.hasText;
    out.elements = nodes.size();
    out.visits = walk.visits;
    return SVGSanitising::done;
}

}  // namespace corvane
