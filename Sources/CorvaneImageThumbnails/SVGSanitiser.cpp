#include "CorvaneImageThumbnails/SVGSanitiser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <expat.h>

// The document is read into a tree of the elements kept (in memory only for the ones written
// out), the style sheets' rules are applied to it here (matched under a count of their work) and
// written into each element as presentation attributes, the references are resolved against the
// ids kept, the drawing is walked once with every `use` and gradient reference followed
// (memoised, iteratively) to count what a renderer would visit, and the tree is written out with
// only allowlisted attributes in a canonical form: no style sheet, `style` or `class` is left for
// QtSvg, whose own matching runs while it loads, where no budget reaches.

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

// Presentation properties, as attributes and in style sheets. A font's family and variant are
// left out: each family named is a font match of its own while QtSvg lays a text out, and small
// capitals a second font; text is set in the renderer's one family.
constexpr std::array<std::string_view, 24> kSVGProperties{
    "fill",         "fill-opacity", "fill-rule",        "stroke",          "stroke-width",     "stroke-opacity",
    "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "opacity",   "color",            "display",
    "visibility",   "stop-color",   "stop-opacity",     "solid-color",     "solid-opacity",    "font-size",
    "font-style",   "font-weight",  "text-anchor",      "vector-effect",   "viewport-fill",    "viewport-fill-opacity"};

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

// The index of a presentation property in kSVGProperties, or -1.
int svgPropertyIndex(std::string_view name) {
    const auto* found = std::find(kSVGProperties.begin(), kSVGProperties.end(), name);
    return found == kSVGProperties.end() ? -1 : static_cast<int>(found - kSVGProperties.begin());
}

bool svgIsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

// An id as references name it: a letter, a digit or "_", then name characters, at most 256 in
// all. Ids of digits alone ("0", "3") are common in drawings exported by editors, and `url(#3)`
// finds them in browsers as in other renderers.
bool svgIsId(std::string_view id) {
    if (id.empty() || id.size() > 256) return false;
    const char first = id.front();
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || (first >= '0' && first <= '9') ||
          first == '_')) {
        return false;
    }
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

// A property's value as it is written out, or nothing when it cannot be handed to the renderer.
// Weights and styles come down to the two faces of each (a font of its own is a font match
// while the text is laid out): bold or normal, italic or normal.
std::optional<std::string> svgPropertyValue(std::string_view name, std::string_view value) {
    value = svgTrimmed(value);
    if (value.empty() || value.find_first_of("{}<@") != std::string_view::npos || !svgValueIsSafe(name, value)) {
        return std::nullopt;
    }
    const std::string lowered = svgLowered(value);
    if (name == "font-weight") {
        if (lowered == "inherit" || lowered == "normal" || lowered == "bold") return lowered;
        if (lowered == "bolder") return std::string("bold");
        if (lowered == "lighter") return std::string("normal");
        int weight = 0;
        const auto [at, error] = std::from_chars(lowered.data(), lowered.data() + lowered.size(), weight);
        if (error != std::errc() || at != lowered.data() + lowered.size() || weight < 1 || weight > 1000) {
            return std::nullopt;
        }
        return std::string(weight >= 600 ? "bold" : "normal");
    }
    if (name == "font-style") {
        if (lowered == "inherit" || lowered == "normal" || lowered == "italic") return lowered;
        if (lowered == "oblique") return std::string("italic");
        return std::nullopt;
    }
    return std::string(value);
}

struct SVGDeclaration {
    int property = -1;  // index in kSVGProperties
    bool important = false;
    std::string value;
};

// The declarations of a block or a `style` attribute: allowed properties with safe values, one
// each (the last of the most important ones, as the cascade picks), in the order first declared.
std::vector<SVGDeclaration> svgDeclarations(std::string_view text) {
    std::vector<SVGDeclaration> kept;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(';', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view declaration = text.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        const int property = svgPropertyIndex(svgLowered(svgTrimmed(declaration.substr(0, colon))));
        if (property < 0) continue;
        std::string_view raw = svgTrimmed(declaration.substr(colon + 1));
        bool important = false;
        if (const std::size_t bang = raw.rfind('!'); bang != std::string_view::npos) {
            if (svgLowered(svgTrimmed(raw.substr(bang + 1))) != "important") continue;
            important = true;
            raw = svgTrimmed(raw.substr(0, bang));
        }
        std::optional<std::string> value = svgPropertyValue(kSVGProperties[static_cast<std::size_t>(property)], raw);
        if (!value) continue;
        const auto same = std::find_if(kept.begin(), kept.end(),
                                       [&](const SVGDeclaration& d) { return d.property == property; });
        if (same == kept.end()) {
            kept.push_back({property, important, std::move(*value)});
        } else if (important || !same->important) {
            same->important = important;
            same->value = std::move(*value);
        }
    }
    return kept;
}

// One compound of a selector: an element name (empty for any), an id and classes.
struct SVGCompound {
    std::string element;
    std::string id;
    std::vector<std::string> classes;
};

// A selector of at most four compounds joined by descendant (' ') or child ('>') combinators, and
// the rule it selects for.
struct SVGSelector {
    std::vector<SVGCompound> compounds;
    std::vector<char> combinators;  // before each compound but the first
    std::vector<std::string> ancestorKeys;  // keys the compounds before the last need among ancestors
    std::uint32_t specificity = 0;
    std::size_t rule = 0;
};

constexpr std::size_t kSVGSelectorCompounds = 4;

bool svgIsIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 256) return false;
    const char first = name.front();
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_' || first == '-')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The keys an element is indexed and filtered by: its name, "#id" and ".class".
std::string svgElementKey(std::string_view name) { return std::string(name); }
std::string svgIdKey(std::string_view id) { return "#" + std::string(id); }
std::string svgClassKey(std::string_view name) { return "." + std::string(name); }

// "name", "name.a#b", ".a.b", "*", ...; nothing for an attribute, pseudo-class, escape or anything
// else this matcher does not know.
std::optional<SVGCompound> svgCompound(std::string_view text) {
    SVGCompound compound;
    std::size_t at = 0;
    const auto partEnd = [&](std::size_t from) {
        std::size_t end = from;
        while (end < text.size() && text[end] != '.' && text[end] != '#') ++end;
        return end;
    };
    if (!text.empty() && text.front() == '*') {
        at = 1;
    } else if (!text.empty() && text.front() != '.' && text.front() != '#') {
        at = partEnd(0);
        compound.element = std::string(text.substr(0, at));
        if (!svgIsIdentifier(compound.element)) return std::nullopt;
    }
    while (at < text.size()) {
        const char kind = text[at];
        if (kind != '.' && kind != '#') return std::nullopt;
        const std::size_t end = partEnd(at + 1);
        const std::string_view name = text.substr(at + 1, end - at - 1);
        if (!svgIsIdentifier(name)) return std::nullopt;
        if (kind == '#') {
            if (!compound.id.empty() && compound.id != name) return std::nullopt;  // matches nothing
            compound.id = std::string(name);
        } else {
            compound.classes.emplace_back(name);
        }
        at = end;
    }
    return compound;
}

// A selector as this matcher takes it, or nothing.
std::optional<SVGSelector> svgSelector(std::string_view text) {
    SVGSelector selector;
    char combinator = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (combinator == 0) combinator = ' ';
            ++at;
            continue;
        }
        if (c == '>') {
            if (selector.compounds.empty() || combinator == '>') return std::nullopt;
            combinator = '>';
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' && text[end] != '\n' &&
               text[end] != '>') {
            ++end;
        }
        std::optional<SVGCompound> compound = svgCompound(text.substr(at, end - at));
        if (!compound || selector.compounds.size() == kSVGSelectorCompounds) return std::nullopt;
        if (!selector.compounds.empty()) selector.combinators.push_back(combinator == 0 ? ' ' : combinator);
        selector.compounds.push_back(std::move(*compound));
        combinator = 0;
        at = end;
    }
    if (selector.compounds.empty() || combinator == '>') return std::nullopt;
    std::uint32_t ids = 0;
    std::uint32_t classes = 0;
    std::uint32_t elements = 0;
    for (std::size_t i = 0; i < selector.compounds.size(); ++i) {
        const SVGCompound& compound = selector.compounds[i];
        ids += compound.id.empty() ? 0 : 1;
        classes += static_cast<std::uint32_t>(compound.classes.size());
        elements += compound.element.empty() ? 0 : 1;
        if (i + 1 == selector.compounds.size()) continue;
        if (!compound.element.empty()) selector.ancestorKeys.push_back(svgElementKey(compound.element));
        if (!compound.id.empty()) selector.ancestorKeys.push_back(svgIdKey(compound.id));
        for (const auto& name : compound.classes) selector.ancestorKeys.push_back(svgClassKey(name));
    }
    selector.specificity = std::min(ids, 255u) << 16 | std::min(classes, 255u) << 8 | std::min(elements, 255u);
    return selector;
}

// A style sheet's rules: their declarations, and their selectors. A sheet that holds an at-rule
// or an escape (either could bring in what the rules do not show) is left out whole; a rule
// whose selectors this matcher does not know is left out.
struct SVGStyleRules {
    std::vector<std::vector<SVGDeclaration>> rules;
    std::vector<SVGSelector> selectors;
};

void svgReadStyleSheet(std::string_view css, SVGStyleRules& out) {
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
    if (plain.find_first_of("@\\<") != std::string::npos) return;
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
        std::vector<SVGSelector> selectors;
        bool known = true;
        for (std::size_t from = 0; from <= head.size() && known;) {
            std::size_t comma = head.find(',', from);
            if (comma == std::string_view::npos) comma = head.size();
            std::optional<SVGSelector> selector = svgSelector(svgTrimmed(head.substr(from, comma - from)));
            from = comma + 1;
            if (selector) {
                selectors.push_back(std::move(*selector));
            } else {
                known = false;
            }
        }
        std::vector<SVGDeclaration> declarations = svgDeclarations(body);
        if (!known || selectors.empty() || declarations.empty()) continue;
        const std::size_t rule = out.rules.size();
        out.rules.push_back(std::move(declarations));
        for (SVGSelector& selector : selectors) {
            selector.rule = rule;
            out.selectors.push_back(std::move(selector));
        }
    }
}

struct SVGNode {
    std::string_view name;    // as written out
    std::string_view source;  // as read: what selectors name
    SVGKind kind = SVGKind::other;
    int parent = -1;
    std::vector<std::pair<std::string, std::string>> attributes;  // qualified names as written out
    std::vector<SVGDeclaration> style;                            // its `style` attribute
    std::string id;                                               // as read, for selectors
    std::vector<std::string> classes;                             // its `class` attribute
    std::vector<std::pair<int, std::string>> children;  // an element (>= 0), or text (-1)
    std::string reference;  // "use" or a gradient: the id it names
    int target = -1;
    std::string css;  // a style element's text, as read
    std::uint64_t ownBytes = 0;
    std::uint64_t ownCharacters = 0;  // of text
};

struct SVGReading {
    XML_Parser parser = nullptr;
    const SVGSanitiserLimits* limits = nullptr;
    const SVGSanitiserGoOn* mayGoOn = nullptr;  // may be empty
    std::vector<SVGNode> nodes;
    std::vector<int> open;  // kept elements being read
    int skipped = 0;        // depth inside an element left out with its content
    std::unordered_map<std::string, int> ids;
    std::size_t textCharacters = 0;
    SVGStyleRules sheet;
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
            if (!svgIsId(value)) continue;
            node.id = std::string(value);
            if (reading.ids.emplace(node.id, index).second) node.attributes.emplace_back("id", value);
        } else if (name == "class") {
            // Read for the style sheets only: it is not written out.
            if (value.size() > 1024) continue;
            for (std::size_t at = 0; at < value.size();) {
                const std::size_t start = value.find_first_not_of(" \t\r\n", at);
                if (start == std::string_view::npos) break;
                std::size_t end = value.find_first_of(" \t\r\n", start);
                if (end == std::string_view::npos) end = value.size();
                const std::string_view one = value.substr(start, end - start);
                if (svgIsIdentifier(one) && std::find(node.classes.begin(), node.classes.end(), one) == node.classes.end()) {
                    node.classes.emplace_back(one);
                }
                at = end;
            }
        } else if (name == "style") {
            node.style = svgDeclarations(value);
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
        } else if (svgListed(kSVGProperties, name)) {
            if (auto kept = svgPropertyValue(name, value)) node.attributes.emplace_back(std::string(name), std::move(*kept));
        } else if (svgListed(kSVGGeometry, name) && svgValueIsSafe(name, value)) {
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
        node.source = "svg";
        node.kind = SVGKind::root;
    } else {
        const auto* known = std::find_if(kSVGElements.begin(), kSVGElements.end(),
                                         [name = name](const SVGKindOf& kind) { return kind.name == name; });
        if (!inSVG || known == kSVGElements.end()) {
            reading.skipped = 1;
            return;
        }
        // What a style sheet holds is text, not drawing.
        if (!reading.open.empty() &&
            reading.nodes[static_cast<std::size_t>(reading.open.back())].kind == SVGKind::style) {
            reading.skipped = 1;
            return;
        }
        node.name = known->written;
        node.source = known->name;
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
    if (reading.nodes.size() % 256 == 255 && *reading.mayGoOn && !(*reading.mayGoOn)()) {
        return reading.fail(SVGSanitising::stopped);
    }
    const int index = static_cast<int>(reading.nodes.size());
    if (node.kind != SVGKind::style) svgKeepAttributes(reading, node, index, attributes);
    if (node.kind == SVGKind::text) reading.hasText = true;
    if (!reading.open.empty()) {
        node.parent = reading.open.back();
        // A style element is read, not written: it is no child of what holds it.
        if (node.kind != SVGKind::style) reading.nodes[static_cast<std::size_t>(node.parent)].children.emplace_back(index, "");
    }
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
    svgReadStyleSheet(node.css, reading.sheet);
    node.css = std::string();
    if (reading.sheet.selectors.size() > reading.limits->selectors) return reading.fail(SVGSanitising::tooCostly);
}

void XMLCALL svgCharacters(void* data, const XML_Char* text, int length) {
    auto& reading = *static_cast<SVGReading*>(data);
    if (reading.failure != SVGSanitising::done || reading.skipped > 0 || reading.open.empty() || length <= 0) return;
    SVGNode& node = reading.nodes[static_cast<std::size_t>(reading.open.back())];
    const std::string_view piece(text, static_cast<std::size_t>(length));
    if (node.kind == SVGKind::style) {
        if (node.css.size() + piece.size() > reading.limits->inputBytes) return reading.fail(SVGSanitising::tooLarge);
        node.css.append(piece);
        return;
    }
    if (node.kind != SVGKind::text) return;  // white space between elements
    reading.textCharacters += piece.size();
    if (reading.textCharacters > reading.limits->textCharacters) return reading.fail(SVGSanitising::tooCostly);
    node.ownCharacters += piece.size();
    if (!node.children.empty() && node.children.back().first < 0) {
        node.children.back().second.append(piece);
    } else {
        node.children.emplace_back(-1, std::string(piece));
    }
}

// A document type that only names a public or system identifier declares nothing: nothing is
// fetched (no external entity is ever read) and the document reads as without it. One with an
// internal subset could declare entities or attribute defaults, and is refused.
void XMLCALL svgDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset) {
    if (hasInternalSubset != 0) static_cast<SVGReading*>(data)->fail(SVGSanitising::unreadable);
}

void XMLCALL svgEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    static_cast<SVGReading*>(data)->fail(SVGSanitising::unreadable);
}

struct SVGParserDeleter {
    void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};

std::uint64_t svgSaturatingAdd(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The style sheets applied to the tree: each element matched against the rules that could select
// it (indexed by the last compound's id, class or element name), the ancestors' names, ids and
// classes checked before a selector is walked, and every step counted against the limit. What
// wins each property (as CSS orders presentation attributes, rules by importance, specificity and
// order, and the `style` attribute) is written into the element as a presentation attribute.
class SVGCascade {
public:
    // `written` is what the elements' own attributes, names and text come to; each declaration
    // copied into an element adds to it, and the copying ends at `outputBytes`.
    SVGCascade(std::vector<SVGNode>& nodes, const SVGStyleRules& sheet, std::uint64_t limit, std::uint64_t written,
               std::uint64_t outputBytes, const SVGSanitiserGoOn& mayGoOn)
        : nodes_(nodes), sheet_(sheet), limit_(limit), written_(written), outputBytes_(outputBytes), mayGoOn_(mayGoOn) {
        for (std::size_t i = 0; i < sheet.selectors.size(); ++i) {
            const SVGCompound& subject = sheet.selectors[i].compounds.back();
            const int index = static_cast<int>(i);
            if (!subject.id.empty()) {
                index_[svgIdKey(subject.id)].push_back(index);
            } else if (!subject.classes.empty()) {
                index_[svgClassKey(subject.classes.front())].push_back(index);
            } else if (!subject.element.empty()) {
                index_[svgElementKey(subject.element)].push_back(index);
            } else {
                universal_.push_back(index);
            }
        }
    }

    // done; tooCostly when the matching's work or the bytes written went past their limits;
    // stopped when the caller's budget ended it.
    SVGSanitising apply() {
        struct Frame {
            int node;
            std::size_t next;
        };
        std::vector<Frame> stack{{0, 0}};
        enter(0);
        std::uint64_t entered = 1;
        while (!stack.empty() && within()) {
            Frame& frame = stack.back();
            const SVGNode& node = nodes_[static_cast<std::size_t>(frame.node)];
            while (frame.next < node.children.size() && node.children[frame.next].first < 0) ++frame.next;
            if (frame.next < node.children.size()) {
                const int child = node.children[frame.next++].first;
                if (++entered % 256 == 0 && mayGoOn_ && !mayGoOn_()) return SVGSanitising::stopped;
                enter(child);
                stack.push_back({child, 0});
                continue;
            }
            leave(frame.node);
            stack.pop_back();
        }
        return within() ? SVGSanitising::done : SVGSanitising::tooCostly;
    }

    // What the rebuilt document comes to so far (at most one value past the output's limit).
    std::uint64_t written() const { return written_; }

private:
    struct Winner {
        bool set = false;
        bool important = false;
        std::uint32_t specificity = 0;
        std::size_t order = 0;
        const std::string* value = nullptr;
    };

    static std::vector<std::string> keysOf(const SVGNode& node) {
        std::vector<std::string> keys{svgElementKey(node.source)};
        if (!node.id.empty()) keys.push_back(svgIdKey(node.id));
        for (const auto& name : node.classes) keys.push_back(svgClassKey(name));
        return keys;
    }

    bool compoundMatches(const SVGCompound& compound, const SVGNode& node) {
        ++work_;
        if (!compound.element.empty() && compound.element != node.source) return false;
        if (!compound.id.empty() && compound.id != node.id) return false;
        for (const auto& name : compound.classes) {
            work_ += node.classes.size();
            if (std::find(node.classes.begin(), node.classes.end(), name) == node.classes.end()) return false;
        }
        return true;
    }

    // Whether the compounds before `compound` match ancestors of `node` as the combinators say.
    bool ancestorsMatch(const SVGSelector& selector, std::size_t compound, int node) {
        if (compound == 0) return true;
        const char combinator = selector.combinators[compound - 1];
        for (int above = nodes_[static_cast<std::size_t>(node)].parent; above >= 0 && work_ <= limit_;
             above = nodes_[static_cast<std::size_t>(above)].parent) {
            if (compoundMatches(selector.compounds[compound - 1], nodes_[static_cast<std::size_t>(above)]) &&
                ancestorsMatch(selector, compound - 1, above)) {
                return true;
            }
            if (combinator == '>') return false;
        }
        return false;
    }

    void consider(int selectorIndex, int node, std::vector<Winner>& winners) {
        const SVGSelector& selector = sheet_.selectors[static_cast<std::size_t>(selectorIndex)];
        if (!compoundMatches(selector.compounds.back(), nodes_[static_cast<std::size_t>(node)])) return;
        for (const auto& key : selector.ancestorKeys) {
            ++work_;
            const auto found = ancestors_.find(key);
            if (found == ancestors_.end() || found->second == 0) return;
        }
        if (!ancestorsMatch(selector, selector.compounds.size() - 1, node)) return;
        for (const SVGDeclaration& declaration : sheet_.rules[selector.rule]) {
            ++work_;
            Winner& winner = winners[static_cast<std::size_t>(declaration.property)];
            const auto rank = std::tuple(declaration.important, selector.specificity, selector.rule);
            if (winner.set && std::tuple(winner.important, winner.specificity, winner.order) > rank) continue;
            winner = {true, declaration.important, selector.specificity, selector.rule, &declaration.value};
        }
    }

    void enter(int index) {
        SVGNode& node = nodes_[static_cast<std::size_t>(index)];
        std::vector<Winner> winners(kSVGProperties.size());
        if (!sheet_.selectors.empty()) {
            std::vector<int> candidates = universal_;
            const auto add = [&](const std::string& key) {
                ++work_;
                const auto found = index_.find(key);
                if (found != index_.end()) candidates.insert(candidates.end(), found->second.begin(), found->second.end());
            };
            add(svgElementKey(node.source));
            if (!node.id.empty()) add(svgIdKey(node.id));
            for (const auto& name : node.classes) add(svgClassKey(name));
            // In the sheets' order, so that equal ranks go to the later rule.
            std::sort(candidates.begin(), candidates.end());
            for (const int candidate : candidates) {
                if (!within()) return;
                consider(candidate, index, winners);
            }
        }
        // Presentation attributes, then the rules, the `style` attribute, important rules and
        // important declarations of the `style` attribute.
        for (const SVGDeclaration& declaration : node.style) {
            Winner& winner = winners[static_cast<std::size_t>(declaration.property)];
            if (winner.set && winner.important && !declaration.important) continue;
            winner = {true, declaration.important, 0, 0, &declaration.value};
        }
        for (std::size_t property = 0; property < winners.size(); ++property) {
            if (!winners[property].set) continue;
            const std::string_view name = kSVGProperties[property];
            const std::string& value = *winners[property].value;
            const auto present = std::find_if(node.attributes.begin(), node.attributes.end(),
                                              [&](const auto& attribute) { return attribute.first == name; });
            // Counted before it is copied: the copying stops at the limit, not after it.
            if (present != node.attributes.end()) {
                if (value.size() > present->second.size()) written_ += value.size() - present->second.size();
            } else {
                written_ = svgSaturatingAdd(written_, name.size() + value.size() + 4);
            }
            if (written_ > outputBytes_) return;
            if (present != node.attributes.end()) {
                present->second = value;
            } else {
                node.attributes.emplace_back(std::string(name), value);
            }
        }
        if (!sheet_.selectors.empty()) {
            for (auto& key : keysOf(node)) {
                ++work_;
                ++ancestors_[std::move(key)];
            }
        }
    }

    bool within() const { return work_ <= limit_ && written_ <= outputBytes_; }

    void leave(int index) {
        if (sheet_.selectors.empty()) return;
        for (const auto& key : keysOf(nodes_[static_cast<std::size_t>(index)])) --ancestors_[key];
    }

    std::vector<SVGNode>& nodes_;
    const SVGStyleRules& sheet_;
    std::uint64_t limit_;
    std::uint64_t work_ = 0;
    std::uint64_t written_;
    std::uint64_t outputBytes_;
    const SVGSanitiserGoOn& mayGoOn_;
    std::unordered_map<std::string, std::vector<int>> index_;
    std::vector<int> universal_;
    std::unordered_map<std::string, int> ancestors_;  // keys of the elements above the one entered
};

// What drawing from the root visits, every reference followed: nodes, bytes, text elements and
// characters, and depth; false when the references form a cycle.
struct SVGWalk {
    std::uint64_t visits = 0;
    std::uint64_t bytes = 0;
    std::uint64_t textElements = 0;
    std::uint64_t textCharacters = 0;
    int depth = 0;

    void add(const SVGWalk& below) {
        visits = svgSaturatingAdd(visits, below.visits);
        bytes = svgSaturatingAdd(bytes, below.bytes);
        textElements = svgSaturatingAdd(textElements, below.textElements);
        textCharacters = svgSaturatingAdd(textCharacters, below.textCharacters);
        depth = std::max(depth, below.depth + 1);
    }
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
        SVGWalk self{1, node.ownBytes + node.name.size(), node.kind == SVGKind::text ? 1u : 0u, node.ownCharacters, 1};
        for (const auto& child : node.children) {
            if (child.first >= 0) self.add(walked[static_cast<std::size_t>(child.first)]);
        }
        if (node.target >= 0) self.add(walked[static_cast<std::size_t>(node.target)]);
        walked[static_cast<std::size_t>(frame.node)] = self;
        state[static_cast<std::size_t>(frame.node)] = 2;
        stack.pop_back();
    }
    total = walked[0];
    return true;
}

// The work QtSvg's gradients do with their stops: each stop is put in place by a walk along the
// ones before it, for a gradient's own stops and again for those it takes from the one it names.
// False when a gradient has more stops than the limit or the work is beyond it.
bool svgStopsWithin(const std::vector<SVGNode>& nodes, const SVGSanitiserLimits& limits) {
    std::vector<std::uint64_t> own(nodes.size(), 0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].kind != SVGKind::gradient) continue;
        for (const auto& child : nodes[i].children) {
            if (child.first >= 0 && nodes[static_cast<std::size_t>(child.first)].kind == SVGKind::stop) ++own[i];
        }
        if (own[i] > limits.gradientStops) return false;
    }
    std::uint64_t work = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].kind != SVGKind::gradient) continue;
        // The stops the named gradient resolves to: its own, else those of the one it names (the
        // walk has refused a cycle, and each step of the chain is counted).
        std::uint64_t inherited = 0;
        int at = nodes[i].target;
        for (std::uint64_t steps = 0; at >= 0; ++steps) {
            if (steps > nodes.size()) return false;
            ++work;
            if (own[static_cast<std::size_t>(at)] > 0) {
                inherited = own[static_cast<std::size_t>(at)];
                break;
            }
            at = nodes[static_cast<std::size_t>(at)].target;
        }
        work = svgSaturatingAdd(work, own[i] * own[i] + inherited * inherited);
        if (work > limits.stopWork) return false;
    }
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
    out.push_back('<');
    out.append(node.name);
    if (node.kind == SVGKind::root) {
        out.append(" xmlns=\"").append(kSVGNamespace).append("\" xmlns:xlink=\"").append(kXLinkNamespace).append("\"");
    }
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

// What `node` comes to when written out: its attributes, text, name and reference.
std::uint64_t svgWrittenBytes(const SVGNode& node) {
    std::uint64_t bytes = node.ownCharacters + node.name.size() + node.reference.size() + 32;
    for (const auto& [name, value] : node.attributes) bytes += name.size() + value.size() + 4;
    return bytes;
}

}  // namespace

SVGSanitising sanitiseSVG(std::string_view input, SanitisedSVG& out, const SVGSanitiserLimits& limits,
                          const SVGSanitiserGoOn& mayGoOn) {
    out = {};
    if (input.size() > limits.inputBytes) return SVGSanitising::tooLarge;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, SVGParserDeleter> parser(
        XML_ParserCreateNS(nullptr, kSVGNameSeparator));
    if (!parser) return SVGSanitising::unreadable;
    SVGReading reading;
    reading.parser = parser.get();
    reading.limits = &limits;
    reading.mayGoOn = &mayGoOn;
    XML_SetUserData(parser.get(), &reading);
    XML_SetElementHandler(parser.get(), svgStart, svgEnd);
    XML_SetCharacterDataHandler(parser.get(), svgCharacters);
    XML_SetStartDoctypeDeclHandler(parser.get(), svgDoctype);
    XML_SetEntityDeclHandler(parser.get(), svgEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    const auto status = XML_Parse(parser.get(), input.data(), static_cast<int>(input.size()), XML_TRUE);
    out.svgRoot = !reading.nodes.empty();
    if (reading.failure != SVGSanitising::done) return reading.failure;
    if (status != XML_STATUS_OK || reading.nodes.empty() || !reading.rootSized) return SVGSanitising::unreadable;

    std::vector<SVGNode>& nodes = reading.nodes;
    const std::uint64_t matches = static_cast<std::uint64_t>(reading.sheet.selectors.size()) * nodes.size();
    if (matches > limits.selectorMatches) return SVGSanitising::tooCostly;
    if (mayGoOn && !mayGoOn()) return SVGSanitising::stopped;
    std::uint64_t unstyled = 0;
    for (const SVGNode& node : nodes) unstyled = svgSaturatingAdd(unstyled, svgWrittenBytes(node));
    SVGCascade cascade(nodes, reading.sheet, limits.styleWork, unstyled, limits.outputBytes, mayGoOn);
    const SVGSanitising styled = cascade.apply();
    out.bytesWritten = cascade.written();
    if (styled != SVGSanitising::done) return styled;
    if (mayGoOn && !mayGoOn()) return SVGSanitising::stopped;

    // Each distinct size is a font of its own (times the two weights and styles) while a text is
    // laid out.
    std::unordered_set<std::string> fontSizes;
    std::uint64_t written = 0;
    for (SVGNode& node : nodes) {
        node.ownBytes = node.ownCharacters;
        for (const auto& [name, value] : node.attributes) {
            node.ownBytes += name.size() + value.size() + 4;
            if (name == "font-size" && fontSizes.insert(value).second && fontSizes.size() > limits.fontSizes) {
                return SVGSanitising::tooCostly;
            }
        }
        written = svgSaturatingAdd(written, node.ownBytes + node.name.size() + node.reference.size() + 32);
    }
    if (written > limits.outputBytes) return SVGSanitising::tooCostly;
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
    SVGWalk walk;
    if (!svgWalk(nodes, walk)) return SVGSanitising::unreadable;
    if (walk.visits > limits.visits || walk.bytes > limits.visitedBytes || walk.depth > limits.depth ||
        walk.textElements > limits.textElements || walk.textCharacters > limits.textCharacters ||
        !svgStopsWithin(nodes, limits)) {
        return SVGSanitising::tooCostly;
    }
    out.document.reserve(static_cast<std::size_t>(written) + 128);
    svgWrite(nodes, 0, out.document);
    out.bytesWritten = written;
    out.hasText = reading.hasText;
    out.elements = nodes.size();
    out.visits = walk.visits;
    return SVGSanitising::done;
}

}  // namespace corvane
