#pragma once
// The part of GNU find's expression language that personal discovery speaks, compiled once and
// evaluated per entry exactly as /usr/bin/find evaluates it, so that a run can be answered in
// this process (PersonalFindWalk) with find's own output.
//
// Understood: "(" ")" "!" "-not" "-a" "-and" "-o" "-or" (juxtaposition is "and"), the tests
// -name, -iname, -path (fnmatch without FNM_PATHNAME or FNM_PERIOD, case folded for -iname),
// -type with one letter, -size [+-]N with the unit "c", -true, -false, the actions -prune and
// -print0, and the options -mindepth and -maxdepth. Anything else, or an expression without an
// action (find would add -print), does not compile: the caller runs the real find.
//
// Patterns match as find's fnmatch does in the locale find would run in (the environment's):
// ASCII names against patterns of literals and "*" are matched here, everything else (other
// bytes, "?" and brackets, a locale that folds ASCII letters its own way) through fnmatch
// itself in that locale.
//
// A compiled expression is immutable and may be evaluated from any number of threads.

#include <array>
#include <climits>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One entry as the expression sees it; the walk answers lazily.
class PersonalFindCandidate {
public:
    virtual ~PersonalFindCandidate() = default;
    // The base name find's -name tests (for a start point, its last component).
    virtual const std::string& name() = 0;
    // The path as find prints it.
    virtual const std::string& path() = 0;
    // find's type letter ('f', 'd', 'l', 'b', 'c', 'p', 's'), 0 when it cannot be known.
    virtual char type() = 0;
    // The status size; nullopt when the status cannot be read (find reports an error).
    virtual std::optional<std::int64_t> size() = 0;
    // -print0 of this entry.
    virtual void print0() = 0;
};

// A name or path that patterns are matched against, with what matching needs of it worked out
// once, however many patterns test it. Refers to the text; lives no longer than it.
class PersonalFindText {
public:
    explicit PersonalFindText(const std::string& text) : text_(text) {}
    const std::string& text() const noexcept { return text_; }
    bool isASCII() const;
    std::string_view folded() const;  // ASCII letters in lower case

private:
    const std::string& text_;
    mutable signed char ascii_ = -1;
    mutable bool foldedMade_ = false;
    mutable std::array<char, 128> shortFolded_;
    mutable std::string longFolded_;
};

class PersonalFindPattern {
public:
    enum class Form { literal, stars, general };

    PersonalFindPattern(std::string pattern, bool foldCase);
    bool matches(const PersonalFindText& text) const;
    bool matches(const std::string& text) const { return matches(PersonalFindText(text)); }

    Form form() const noexcept { return form_; }
    bool foldsCase() const noexcept { return foldCase_; }
    // Literal text between the stars (folded when the pattern folds case): one piece for a
    // literal, two for "A*B", and so on.
    const std::vector<std::string>& pieces() const noexcept { return pieces_; }

private:
    std::string pattern_;
    bool foldCase_ = false;
    Form form_ = Form::general;
    std::vector<std::string> pieces_;
};

class PersonalFindExpression {
public:
    // `arguments`: everything after the start path. nullopt when find would need to run.
    static std::optional<PersonalFindExpression> compile(const std::vector<std::string>& arguments);

    int minimumDepth() const noexcept { return minimumDepth_; }
    int maximumDepth() const noexcept { return maximumDepth_; }

    // Evaluates the expression for one entry (find's actions go to the candidate); true when
    // -prune was reached, so that a folder is not entered.
    bool evaluate(PersonalFindCandidate& candidate) const;

private:
    struct Node {
        enum class Kind { all, any, negation, name, iname, path, type, size, prune, print0, truth, falsity, alternatives };
        Kind kind = Kind::truth;
        int left = -1;
        int right = -1;
        int pattern = -1;  // name, iname, path: the pattern; alternatives: the index
        char type = 0;
        char comparison = 0;  // '+', '-' or '='
        std::int64_t bytes = 0;
    };
    class Parser;
    class Alternatives;
    struct Texts;
    bool evaluate(int node, PersonalFindCandidate& candidate, Texts& texts, bool& pruned) const;
    // Turns each chain of "-o" joining only name and path tests into one indexed test.
    void indexAlternatives(int node);
    void collectAlternatives(int node, std::vector<int>& tests) const;

    std::vector<Node> nodes_;
    std::vector<PersonalFindPattern> patterns_;
    std::vector<std::shared_ptr<const Alternatives>> alternatives_;
    int root_ = -1;
    int minimumDepth_ = 0;
    int maximumDepth_ = INT_MAX;
};

}  // namespace corvane
