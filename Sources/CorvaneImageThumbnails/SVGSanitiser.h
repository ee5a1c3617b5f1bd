#pragma once
// An SVG document rebuilt from what can be drawn without reading anything else, so that the
// renderer is given these bytes and only these: no picture, font, style sheet or entity from
// outside, and no `data:` address either (Qt decodes those with its own unbounded readers).
//
// The input is read with expat (a document type declaration refuses it, so no entity is
// declared or expanded) and a new document is written from an allowlist: the shapes, groups,
// `use`, gradients, text and `style`, with their geometry and presentation attributes. Every
// other element goes with its content (`image`, `foreignObject`, fonts, scripts, animations,
// patterns, masks, filters, metadata, other namespaces). A reference survives only as `#id` to
// an element of the document (`use` and gradients), paint as `url(#id)`; dash patterns are left
// out. Style sheets keep only simple selectors and the allowed properties, with no at-rule and
// no escape.
//
// The work the renderer will do is bounded before it starts: the input's size, the elements
// written, their nesting, the characters of text, the selectors times the elements (Qt matches
// each rule against each element), and the nodes and bytes a drawing visits with every `use`
// followed (an exponential fan-out of `use` is a few hundred bytes); a cycle of references is
// refused. The root must say its size (a view box, or a width and a height), so the renderer
// never walks the drawing to measure it.
//
// Pure C++ on expat, no Qt; thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

struct SVGSanitiserLimits {
    std::size_t inputBytes = std::size_t{4} << 20;
    std::size_t elements = 40'000;
    int depth = 64;  // elements in elements, and `use` within `use` when drawn
    std::size_t textCharacters = 100'000;
    std::size_t selectors = 2'000;
    std::uint64_t selectorMatches = 2'000'000;  // selectors x elements
    std::uint64_t visits = 100'000;             // nodes a drawing goes through
    std::uint64_t visitedBytes = 64'000'000;    // their attributes' and text's bytes
};

enum class SVGSanitising {
    done,
    unreadable,  // not XML, not an SVG root, a document type, no size, or references in a cycle
    tooLarge,    // more bytes than the limit
    tooCostly,   // more elements, nesting, text, selectors or visits than the limits
};

struct SanitisedSVG {
    std::string document;  // UTF-8 XML, written anew
    bool hasText = false;  // text elements with characters: drawing needs fonts
    std::size_t elements = 0;
    std::uint64_t visits = 0;
};

SVGSanitising sanitiseSVG(std::string_view input, SanitisedSVG& out, const SVGSanitiserLimits& limits = {});

}  // namespace corvane
