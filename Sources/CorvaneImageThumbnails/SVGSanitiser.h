#pragma once
// An SVG document rebuilt from what can be drawn without reading anything else, so that the
// renderer is given these bytes and only these: no picture, font, style sheet or entity from
// outside, and no `data:` address either (Qt decodes those with its own unbounded readers).
//
// The input is read with expat (a document type declaration refuses it, so no entity is
// declared or expanded) and a new document is written from an allowlist: the shapes, groups,
// `use`, gradients and text, with their geometry and presentation attributes. Every other
// element goes with its content (`image`, `foreignObject`, fonts, scripts, animations, patterns,
// masks, filters, metadata, other namespaces). A reference survives only as `#id` to an element
// of the document (`use` and gradients), paint as `url(#id)`; dash patterns are left out.
//
// The renderer is given no style sheet: QtSvg matches one while it loads the document, before
// anything reaches the drawing's budget. The sheets' simple rules (element names, classes, ids,
// `*`, descendant and child combinators; no at-rule, no escape) and the `style` attributes are
// applied here, under a count of the matching's steps, and written into each element as its
// presentation attributes; `style`, `class` and the sheets are not written out. Text has no font
// family (each one is a font match while QtSvg lays a text out, before its first glyph is drawn):
// the renderer sets it in its one family; weights and styles come down to bold or not, italic
// or not, and the distinct sizes are limited. The rules are copied into the elements under a
// count of the bytes they add, so one rule over every element ends at the output's limit, not
// after it has been copied everywhere.
//
// The work the renderer will do is bounded before it starts: the input's size, the elements
// written, their nesting, the selectors times the elements and the matching's steps, the bytes
// written, the nodes, bytes, text elements and characters a drawing visits with every `use`
// followed (an exponential fan-out of `use` is a few hundred bytes; each text is laid out again
// at each visit), and a gradient's stops (QtSvg puts each in place by a walk along the others);
// a cycle of references is refused. The root must say its size (a view box, or a width and a
// height), so the renderer never walks the drawing to measure it.
//
// Pure C++ on expat, no Qt; thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

struct SVGSanitiserLimits {
    std::size_t inputBytes = std::size_t{4} << 20;
    std::uint64_t outputBytes = std::uint64_t{8} << 20;  // the rules' declarations written out
    std::size_t elements = 40'000;
    int depth = 64;  // elements in elements, and `use` within `use` when drawn
    std::size_t selectors = 2'000;
    std::uint64_t selectorMatches = 2'000'000;  // selectors x elements
    std::uint64_t styleWork = 8'000'000;        // steps of matching the rules
    std::uint64_t visits = 100'000;             // nodes a drawing goes through
    std::uint64_t visitedBytes = 64'000'000;    // their attributes' and text's bytes
    std::uint64_t textElements = 10'000;        // text elements a drawing lays out
    std::uint64_t textCharacters = 10'000;      // their characters
    std::size_t fontSizes = 16;                 // distinct font sizes
    std::uint64_t gradientStops = 1'024;        // of one gradient
    std::uint64_t stopWork = 16'000'000;        // stops times stops, over the gradients
};

enum class SVGSanitising {
    done,
    unreadable,  // not XML, not an SVG root, a document type, no size, or references in a cycle
    tooLarge,    // more bytes than the limit
    tooCostly,   // more elements, nesting, text, style work, bytes written, stops or visits than the limits
    stopped,     // the caller's budget said to end (its stop, or its processor time spent)
};

struct SanitisedSVG {
    std::string document;  // UTF-8 XML, written anew
    bool hasText = false;  // text elements with characters: drawing needs fonts
    bool svgRoot = false;  // the root is an SVG element (set whatever the outcome)
    std::size_t elements = 0;
    std::uint64_t visits = 0;
    // The bytes the document came to as it was rebuilt, counted as the style rules were copied
    // into the elements: where a refusal for the output's size came, at most one value past it.
    std::uint64_t bytesWritten = 0;
};

// Asked now and then while the sanitiser works (every few hundred elements read or styled):
// false ends the work soon, as SVGSanitising::stopped. Called on the sanitising thread only.
using SVGSanitiserGoOn = std::function<bool()>;

SVGSanitising sanitiseSVG(std::string_view input, SanitisedSVG& out, const SVGSanitiserLimits& limits = {},
                          const SVGSanitiserGoOn& mayGoOn = {});

}  // namespace corvane
