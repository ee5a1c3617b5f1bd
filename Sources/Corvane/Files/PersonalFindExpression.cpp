// Parsing follows find's grammar: "!" binds tightest, then "and" (written or implied), then "-o";
// options (-mindepth, -maxdepth) are true wherever they stand. Evaluation short-circuits as
// find does, so a status is read only where find reads one.
//
// Matching: find calls fnmatch(3) in the locale of its environment. That locale is opened once
// here; where it folds ASCII letters as ASCII does and is UTF-8 or single-byte, an ASCII text
// against a pattern of literals and "*" has only one answer, computed without fnmatch. Any other
// text or pattern goes to fnmatch in that locale, so names with other bytes (accents, invalid
// UTF-8, letters that fold to ASCII such as U+0130) match exactly as find matches them.

#include "Corvane/Files/PersonalFindExpression.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <clocale>
#include <cstring>
#include <fnmatch.h>
#include <langinfo.h>
#include <locale.h>
#include <unordered_set>
#include <wctype.h>

namespace corvane {

namespace {

// The locale find would run in, and whether ASCII can be matched without fnmatch in it.
struct FindMatchingLocale {
    locale_t locale = nullptr;
    bool asciiFastPath = false;

    FindMatchingLocale() {
        locale = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
        if (locale == nullptr) locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (locale == nullptr) return;
        const char* codeset = ::nl_langinfo_l(CODESET, locale);
        const locale_t previous = ::uselocale(locale);
        const bool singleByte = MB_CUR_MAX == 1;
        ::uselocale(previous);
        bool asciiFolding = true;
        for (int c = 0; c < 128 && asciiFolding; ++c) {
            const int lower = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
            asciiFolding = ::towlower_l(static_cast<wint_t>(c), locale) == static_cast<wint_t>(lower) &&
                           ::tolower_l(c, locale) == lower;
        }
        asciiFastPath = asciiFolding && (singleByte || (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0));
    }

    static const FindMatchingLocale& shared() {
        static const FindMatchingLocale matching;
        return matching;
    }

    bool fnmatch(const std::string& pattern, const std::string& text, bool foldCase) const {
        const locale_t previous = locale != nullptr ? ::uselocale(locale) : nullptr;
        const int result = ::fnmatch(pattern.c_str(), text.c_str(), foldCase ? FNM_CASEFOLD : 0);
        if (previous != nullptr) ::uselocale(previous);
        return result == 0;
    }
};

char asciiLowerForFind(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isASCIIText(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the stars pattern `pieces` ("A*B*…*Z") matches `text`: A at the start, Z at the end, the
// middle pieces in order between them, each at its first place (which never loses a match).
bool starsMatch(std::string_view text, const std::vector<std::string>& pieces) noexcept {
    const std::string& first = pieces.front();
    const std::string& last = pieces.back();
    if (first.size() + last.size() > text.size()) return false;
    if (!text.starts_with(first) || !text.ends_with(last)) return false;
    const std::string_view middle = text.substr(first.size(), text.size() - first.size() - last.size());
    std::size_t at = 0;
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        at = middle.find(pieces[i], at);
        if (at == std::string_view::npos) return false;
        at += pieces[i].size();
    }
    return true;
}

}  // namespace

bool PersonalFindText::isASCII() const {
    if (ascii_ < 0) ascii_ = isASCIIText(text_) ? 1 : 0;
    return ascii_ == 1;
}

std::string_view PersonalFindText::folded() const {
    if (!foldedMade_) {
        // A name fits the buffer at hand; a longer text takes a string of its own.
        char* target = shortFolded_.data();
        if (text_.size() > shortFolded_.size()) {
            longFolded_.resize(text_.size());
            target = longFolded_.data();
        }
        std::transform(text_.begin(), text_.end(), target, asciiLowerForFind);
        foldedMade_ = true;
    }
    return text_.size() <= shortFolded_.size() ? std::string_view(shortFolded_.data(), text_.size())
                                               : std::string_view(longFolded_);
}

PersonalFindPattern::PersonalFindPattern(std::string pattern, bool foldCase)
    : pattern_(std::move(pattern)), foldCase_(foldCase) {
    if (!isASCIIText(pattern_)) return;
    // Literals and "*" only; a backslash quotes the next character.
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < pattern_.size(); ++i) {
        const char c = pattern_[i];
        if (c == '?' || c == '[') return;
        if (c == '*') {
            pieces.emplace_back();
            continue;
        }
        if (c == '\\') {
            if (++i == pattern_.size()) return;
            pieces.back().push_back(foldCase_ ? asciiLowerForFind(pattern_[i]) : pattern_[i]);
            continue;
        }
        pieces.back().push_back(foldCase_ ? asciiLowerForFind(c) : c);
    }
    form_ = pieces.size() == 1 ? Form::literal : Form::stars;
    pieces_ = std::move(pieces);
}

bool PersonalFindPattern::matches(const PersonalFindText& text) const {
    const FindMatchingLocale& matching = FindMatchingLocale::shared();
    if (form_ == Form::general || !matching.asciiFastPath) return matching.fnmatch(pattern_, text.text(), foldCase_);
    if (form_ == Form::literal && !foldCase_) {
        // Different bytes never match a literal; equal ones do when fnmatch reads them as characters.
        if (text.text() != pieces_.front()) return false;
        return text.isASCII() || matching.fnmatch(pattern_, text.text(), false);
    }
    if (!text.isASCII()) return matching.fnmatch(pattern_, text.text(), foldCase_);
    const std::string_view view = foldCase_ ? text.folded() : std::string_view(text.text());
    if (form_ == Form::literal) return view == pieces_.front();
    return starsMatch(view, pieces_);
}

// Tests joined by "-o" that only look at the name or the path: true when one of them matches.
// They have no effect but their answer, so they may be tried in any order. For ASCII text in a
// locale where ASCII matching is exact, literals are looked up in a hash set (when one has the
// text's length), "S*" and "*S" followed in a tree of their letters from the text's start or end,
// and "*S*" searched only where the text holds their first two letters; other patterns, and
// other text, are tried one by one.
class PersonalFindExpression::Alternatives {
public:
    Alternatives(const std::vector<PersonalFindPattern>& patterns, const std::vector<Node>& nodes,
                 const std::vector<int>& tests) {
        for (const int test : tests) {
            const Node& node = nodes[static_cast<std::size_t>(test)];
            const PersonalFindPattern& pattern = patterns[static_cast<std::size_t>(node.pattern)];
            Group& group = groups_[(node.kind == Node::Kind::path ? 2 : 0) + (pattern.foldsCase() ? 1 : 0)];
            group.patterns.push_back(node.pattern);
            const auto& pieces = pattern.pieces();
            const bool stars = pattern.form() == PersonalFindPattern::Form::stars;
            if (pattern.form() == PersonalFindPattern::Form::literal) {
                group.exact.insert(pieces.front());
                if (group.exactLengths.size() <= pieces.front().size()) group.exactLengths.resize(pieces.front().size() + 1);
                group.exactLengths[pieces.front().size()] = true;
            } else if (stars && pieces.size() == 2 && pieces.front().empty()) {
                group.suffixes.insert(pieces.back(), true);
            } else if (stars && pieces.size() == 2 && pieces.back().empty()) {
                group.prefixes.insert(pieces.front(), false);
            } else if (stars && pieces.size() == 3 && pieces.front().empty() && pieces.back().empty()) {
                group.inner.insert(pieces[1]);
            } else {
                group.others.push_back(node.pattern);
            }
        }
    }

    bool matches(const std::vector<PersonalFindPattern>& patterns, PersonalFindCandidate& candidate,
                 Texts& texts) const;

private:
    struct TransparentHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    using TextSet = std::unordered_set<std::string, TransparentHash, std::equal_to<>>;

    // Texts as a tree of their letters, read from the start or from the end: whether a text
    // starts (ends) with one of them is one step per letter of the longest that fits.
    class AffixTree {
    public:
        void insert(std::string_view affix, bool fromEnd) {
            fromEnd_ = fromEnd;
            std::size_t node = 0;
            for (std::size_t i = 0; i < affix.size(); ++i) {
                const char c = fromEnd ? affix[affix.size() - 1 - i] : affix[i];
                const std::size_t at = nodes_[node].letters.find(c);
                if (at != std::string::npos) {
                    node = nodes_[node].next[at];
                    continue;
                }
                nodes_[node].letters.push_back(c);
                nodes_[node].next.push_back(nodes_.size());
                node = nodes_.size();
                nodes_.emplace_back();
            }
            nodes_[node].complete = true;
            empty_ = false;
        }
        bool matches(std::string_view text) const {
            if (empty_) return false;
            std::size_t node = 0;
            for (std::size_t i = 0;; ++i) {
                if (nodes_[node].complete) return true;
                if (i == text.size()) return false;
                const char c = fromEnd_ ? text[text.size() - 1 - i] : text[i];
                const std::size_t at = nodes_[node].letters.find(c);
                if (at == std::string::npos) return false;
                node = nodes_[node].next[at];
            }
        }

    private:
        struct TreeNode {
            std::string letters;
            std::vector<std::size_t> next;
            bool complete = false;
        };
        std::vector<TreeNode> nodes_{1};
        bool fromEnd_ = false;
        bool empty_ = true;
    };

    // Texts searched inside another: only from where it holds a text's first two letters.
    class InnerSearch {
    public:
        void insert(const std::string& piece) {
            if (piece.size() < 2) {
                short_.push_back(piece);
                return;
            }
            firstPairs_.set(pairAt(piece, 0));
            pieces_.push_back(piece);
        }
        bool matches(std::string_view text) const {
            for (const auto& piece : short_) {
                if (text.find(piece) != std::string_view::npos) return true;
            }
            if (pieces_.empty()) return false;
            for (std::size_t i = 0; i + 1 < text.size(); ++i) {
                if (!firstPairs_.test(pairAt(text, i))) continue;
                const std::string_view rest = text.substr(i);
                for (const auto& piece : pieces_) {
                    if (rest.starts_with(piece)) return true;
                }
            }
            return false;
        }

    private:
        static std::size_t pairAt(std::string_view text, std::size_t at) noexcept {
            return static_cast<std::size_t>(static_cast<unsigned char>(text[at])) << 8 |
                   static_cast<unsigned char>(text[at + 1]);
        }
        std::vector<std::string> short_;
        std::vector<std::string> pieces_;
        std::bitset<65536> firstPairs_;
    };

    struct Group {
        std::vector<int> patterns;  // every one, for text matched one by one
        TextSet exact;
        std::vector<bool> exactLengths;  // whether a literal has that length
        AffixTree suffixes;
        AffixTree prefixes;
        InnerSearch inner;
        std::vector<int> others;

        bool matches(const std::vector<PersonalFindPattern>& all, const PersonalFindText& text, bool folds) const {
            const auto one = [&](int pattern) { return all[static_cast<std::size_t>(pattern)].matches(text); };
            if (!FindMatchingLocale::shared().asciiFastPath || !text.isASCII()) {
                return std::any_of(patterns.begin(), patterns.end(), one);
            }
            const std::string_view view = folds ? text.folded() : std::string_view(text.text());
            if (view.size() < exactLengths.size() && exactLengths[view.size()] && exact.find(view) != exact.end())
                return true;
            if (suffixes.matches(view) || prefixes.matches(view) || inner.matches(view)) return true;
            return std::any_of(others.begin(), others.end(), one);
        }
    };
    // Names case-sensitive, names folded, paths case-sensitive, paths folded.
    std::array<Group, 4> groups_;
};

// The name and path of the entry being evaluated, made once per evaluation.
struct PersonalFindExpression::Texts {
    std::optional<PersonalFindText> name;
    std::optional<PersonalFindText> path;
    const PersonalFindText& nameOf(PersonalFindCandidate& candidate) {
        if (!name) name.emplace(candidate.name());
        return *name;
    }
    const PersonalFindText& pathOf(PersonalFindCandidate& candidate) {
        if (!path) path.emplace(candidate.path());
        return *path;
    }
};

bool PersonalFindExpression::Alternatives::matches(const std::vector<PersonalFindPattern>& patterns,
                                                    PersonalFindCandidate& candidate, Texts& texts) const {
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (groups_[i].patterns.empty()) continue;
        const PersonalFindText& text = i < 2 ? texts.nameOf(candidate) : texts.pathOf(candidate);
        if (groups_[i].matches(patterns, text, i % 2 == 1)) return true;
    }
    return false;
}

class PersonalFindExpression::Parser {
public:
    Parser(const std::vector<std::string>& arguments, PersonalFindExpression& expression)
        : arguments_(arguments), expression_(expression) {}

    bool parse() {
        if (arguments_.empty()) return false;
        const int root = disjunction();
        if (root < 0 || next_ != arguments_.size() || !printing_) return false;
        expression_.root_ = root;
        return true;
    }

private:
    int add(Node node) {
        expression_.nodes_.push_back(node);
        return static_cast<int>(expression_.nodes_.size() - 1);
    }
    int join(Node::Kind kind, int left, int right) {
        Node node;
        node.kind = kind;
        node.left = left;
        node.right = right;
        return add(node);
    }
    bool atEnd() const { return next_ >= arguments_.size(); }
    const std::string& peek() const { return arguments_[next_]; }

    int disjunction() {
        int left = conjunction();
        while (left >= 0 && !atEnd() && (peek() == "-o" || peek() == "-or")) {
            ++next_;
            const int right = conjunction();
            if (right < 0) return -1;
            left = join(Node::Kind::any, left, right);
        }
        return left;
    }

    int conjunction() {
        int left = negation();
        while (left >= 0 && !atEnd() && peek() != "-o" && peek() != "-or" && peek() != ")") {
            if (peek() == "-a" || peek() == "-and") ++next_;
            const int right = negation();
            if (right < 0) return -1;
            left = join(Node::Kind::all, left, right);
        }
        return left;
    }

    int negation() {
        if (atEnd()) return -1;
        if (peek() == "!" || peek() == "-not") {
            ++next_;
            const int operand = negation();
            return operand < 0 ? -1 : join(Node::Kind::negation, operand, -1);
        }
        return primary();
    }

    std::optional<std::string> operand() {
        if (atEnd()) return std::nullopt;
        return arguments_[next_++];
    }

    static std::optional<std::int64_t> decimal(std::string_view text) {
        std::int64_t value = 0;
        if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return value;
    }

    int primary() {
        const std::string word = arguments_[next_++];
        Node node;
        if (word == "(") {
            const int inner = disjunction();
            if (inner < 0 || atEnd() || peek() != ")") return -1;
            ++next_;
            return inner;
        }
        if (word == "-name" || word == "-iname" || word == "-path") {
            const auto pattern = operand();
            if (!pattern) return -1;
            node.kind = word == "-name" ? Node::Kind::name : word == "-iname" ? Node::Kind::iname : Node::Kind::path;
            expression_.patterns_.emplace_back(*pattern, node.kind == Node::Kind::iname);
            node.pattern = static_cast<int>(expression_.patterns_.size() - 1);
            return add(node);
        }
        if (word == "-type") {
            const auto letter = operand();
            if (!letter || letter->size() != 1 || std::string_view("fdlbcps").find(letter->front()) == std::string_view::npos)
                return -1;
            node.kind = Node::Kind::type;
            node.type = letter->front();
            return add(node);
        }
        if (word == "-size") {
            const auto size = operand();
            if (!size || size->size() < 2 || size->back() != 'c') return -1;
            std::string_view digits(*size);
            digits.remove_suffix(1);
            node.comparison = '=';
            if (digits.front() == '+' || digits.front() == '-') {
                node.comparison = digits.front();
                digits.remove_prefix(1);
            }
            const auto bytes = decimal(digits);
            if (!bytes) return -1;
            node.kind = Node::Kind::size;
            node.bytes = *bytes;
            return add(node);
        }
        if (word == "-mindepth" || word == "-maxdepth") {
            const auto depth = operand();
            const auto value = depth ? decimal(*depth) : std::nullopt;
            if (!value || *value > INT_MAX) return -1;
            (word == "-mindepth" ? expression_.minimumDepth_ : expression_.maximumDepth_) = static_cast<int>(*value);
            node.kind = Node::Kind::truth;
            return add(node);
        }
        if (word == "-prune" || word == "-print0" || word == "-true" || word == "-false") {
            node.kind = word == "-prune"    ? Node::Kind::prune
                        : word == "-print0" ? Node::Kind::print0
                        : word == "-true"   ? Node::Kind::truth
                                            : Node::Kind::falsity;
            if (node.kind == Node::Kind::print0) printing_ = true;
            return add(node);
        }
        return -1;
    }

    const std::vector<std::string>& arguments_;
    PersonalFindExpression& expression_;
    std::size_t next_ = 0;
    bool printing_ = false;
};

std::optional<PersonalFindExpression> PersonalFindExpression::compile(const std::vector<std::string>& arguments) {
    PersonalFindExpression expression;
    Parser parser(arguments, expression);
    if (!parser.parse()) return std::nullopt;
    expression.indexAlternatives(expression.root_);
    return expression;
}

void PersonalFindExpression::collectAlternatives(int index, std::vector<int>& tests) const {
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    if (node.kind == Node::Kind::any) {
        collectAlternatives(node.left, tests);
        collectAlternatives(node.right, tests);
    } else if (node.kind == Node::Kind::name || node.kind == Node::Kind::iname || node.kind == Node::Kind::path) {
        tests.push_back(index);
    } else {
        tests.push_back(-1);  // anything else keeps the chain as it is
    }
}

void PersonalFindExpression::indexAlternatives(int index) {
    if (index < 0) return;
    Node& node = nodes_[static_cast<std::size_t>(index)];
    if (node.kind == Node::Kind::any) {
        std::vector<int> tests;
        collectAlternatives(index, tests);
        if (std::find(tests.begin(), tests.end(), -1) == tests.end()) {
            alternatives_.push_back(std::make_shared<const Alternatives>(patterns_, nodes_, tests));
            node.kind = Node::Kind::alternatives;
            node.pattern = static_cast<int>(alternatives_.size() - 1);
            return;
        }
    }
    if (node.kind == Node::Kind::all || node.kind == Node::Kind::any || node.kind == Node::Kind::negation) {
        const int left = node.left;
        const int right = node.right;
        indexAlternatives(left);
        indexAlternatives(right);
    }
}

bool PersonalFindExpression::evaluate(PersonalFindCandidate& candidate) const {
    bool pruned = false;
    Texts texts;
    evaluate(root_, candidate, texts, pruned);
    return pruned;
}

bool PersonalFindExpression::evaluate(int index, PersonalFindCandidate& candidate, Texts& texts, bool& pruned) const {
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    switch (node.kind) {
        case Node::Kind::all:
            return evaluate(node.left, candidate, texts, pruned) && evaluate(node.right, candidate, texts, pruned);
        case Node::Kind::any:
            return evaluate(node.left, candidate, texts, pruned) || evaluate(node.right, candidate, texts, pruned);
        case Node::Kind::negation:
            return !evaluate(node.left, candidate, texts, pruned);
        case Node::Kind::name:
        case Node::Kind::iname:
            return patterns_[static_cast<std::size_t>(node.pattern)].matches(texts.nameOf(candidate));
        case Node::Kind::path:
            return patterns_[static_cast<std::size_t>(node.pattern)].matches(texts.pathOf(candidate));
        case Node::Kind::alternatives:
            return alternatives_[static_cast<std::size_t>(node.pattern)]->matches(patterns_, candidate, texts);
        case Node::Kind::type:
            return candidate.type() == node.type;
        case Node::Kind::size: {
            const auto size = candidate.size();
            if (!size) return false;
            if (node.comparison == '+') return *size > node.bytes;
            if (node.comparison == '-') return *size < node.bytes;
            return *size == node.bytes;
        }
        case Node::Kind::prune:
            pruned = true;
            return true;
        case Node::Kind::print0:
            candidate.print0();
            return true;
        case Node::Kind::truth:
            return true;
        case Node::Kind::falsity:
            return false;
    }
    return false;
}

}  // namespace corvane
