// The English window is English throughout: every Italian text written in the application's
// sources has an entry in en.lproj, every pattern for filled-in texts has one, texts put together
// from pieces are covered by a pattern, and an English entry keeps the placeholders of its key.
//
// The sources are read as text: string literals (adjacent ones joined, escapes decoded) that read
// as Italian prose are the texts the code looks up, whether at the call or later from a table.
// Literals that only look Italian but are never shown are listed below with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Shared/StringsFile.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/StatusBeacon.h"

namespace corvane {
namespace {

const std::filesystem::path kSources = std::filesystem::path(CORVANE_SOURCE_DIR) / "Sources";
const std::filesystem::path kBundle = std::filesystem::path(CORVANE_SOURCE_DIR) / "Resources/Corvane_Corvane.bundle";

// Italian-looking literals that are never shown, so need no English entry.
const std::set<std::string, std::less<>> kNeverShown = {
    // Words looked for inside titles and category names to choose a symbol.
    "protezione", "memoria", "manutenzione", "panoramica", "archivio locale", "cookie", "query", "sessione",
    "riempimento",
    // A raw value of a stored record, and a path component of the help page's address.
    "launchAgent", "supporto",
    // Folder names inside an application bundle.
    "Contents", "Resources",
    // A language code compared with folder names, and a data folder's subfolder name.
    "da", "locale",
    // A stand-in tool's own error, in the words of the Mac's tool.
    "mdfind: unsupported query",
    // Foundation's own English description of an error without one.
    "The operation couldn’t be completed.",
    "The data couldn’t be read because it isn’t in the correct format.",
    // An architecture name, as the code-signing tool prints it.
    "arm64e",
    // A database's text encoding, as SQLite names it.
    "UTF-16le",
    // A System Management Controller key of the temperature tables.
    "Tp0E",
    // Names: the Qt style, font families, the maker, the localisation folder of base resources.
    "Fusion", "Inter", "Cantarell", "Noto Sans", "Roboto", "Ubuntu", "Plenhart", "Base",
};

struct Literal {
    std::string text;
    std::string where;  // "Sources/…/File.cpp:42"
};

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The string literals of one C++ source: adjacent literals joined as the compiler joins them,
// escapes decoded. Comments, character literals, raw strings and #include lines are skipped.
std::vector<Literal> sourceLiterals(const std::string& source, const std::string& file) {
    std::vector<Literal> literals;
    std::size_t i = 0;
    int line = 1;
    const std::size_t n = source.size();
    bool lineStart = true;
    std::optional<Literal> open;  // a literal that the next one may continue
    const auto close = [&] {
        if (open) literals.push_back(std::move(*open));
        open.reset();
    };
    while (i < n) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (lineStart && c == '#') {  // a preprocessor line: its "file" names are no texts
            close();
            while (i < n && source[i] != '\n') ++i;
            continue;
        }
        lineStart = false;
        if (source.compare(i, 2, "//") == 0) {
            while (i < n && source[i] != '\n') ++i;
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? n : end + 2;
            line += static_cast<int>(std::count(source.begin() + static_cast<long>(i), source.begin() + static_cast<long>(stop), '\n'));
            i = stop;
            continue;
        }
        if (c == 'R' && i + 1 < n && source[i + 1] == '"') {  // raw string: R"delim( … )delim"
            close();
            const std::size_t paren = source.find('(', i + 2);
            const std::string terminator = ")" + source.substr(i + 2, paren - i - 2) + "\"";
            const std::size_t end = source.find(terminator, paren);
            const std::size_t stop = end == std::string::npos ? n : end + terminator.size();
            line += static_cast<int>(std::count(source.begin() + static_cast<long>(i), source.begin() + static_cast<long>(stop), '\n'));
            i = stop;
            continue;
        }
        if (c == '\'') {
            close();
            ++i;
            while (i < n && source[i] != '\'') i += source[i] == '\\' ? 2 : 1;
            ++i;
            continue;
        }
        if (c == '"') {
            std::string text;
            ++i;
            while (i < n && source[i] != '"') {
                if (source[i] != '\\') {
                    text += source[i++];
                    continue;
                }
                const char e = i + 1 < n ? source[i + 1] : '\\';
                i += 2;
                switch (e) {
                    case 'n': text += '\n'; break;
                    case 't': text += '\t'; break;
                    case 'u':
                    case 'U': {
                        const std::size_t digits = e == 'u' ? 4 : 8;
                        appendUtf8(text, static_cast<char32_t>(std::stoul(source.substr(i, digits), nullptr, 16)));
                        i += digits;
                        break;
                    }
                    default: text += e;
                }
            }
            ++i;
            if (open) {
                open->text += text;
            } else {
                open = Literal{std::move(text), file + ":" + std::to_string(line)};
            }
            continue;
        }
        // An encoding prefix (u8"…") keeps a pending literal open; anything else ends it.
        if (!(std::isalnum(static_cast<unsigned char>(c)) && i + 1 < n && (source[i + 1] == '"' || source.compare(i, 3, "u8\"") == 0))) {
            close();
        }
        ++i;
    }
    close();
    return literals;
}

std::vector<Literal> applicationLiterals() {
    std::vector<Literal> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSources)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream source;
        source << in.rdbuf();
        auto found = sourceLiterals(source.str(), std::filesystem::relative(entry.path(), CORVANE_SOURCE_DIR).string());
        all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return all;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    std::string word;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte) || byte >= 0x80) {
            word += static_cast<char>(std::tolower(byte));
        } else if (!word.empty()) {
            result.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) result.push_back(std::move(word));
    return result;
}

// Prose, not a path, an identifier, a key, a format or a style sheet.
bool looksLikeProse(std::string_view text) {
    if (std::none_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
        return false;
    }
    if (text.find_first_of("/\\_%$<>=|") != std::string_view::npos || text.find("::") != std::string_view::npos) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {  // "app.fill", "io.corvane.app"
        if (text[i] == '.' && std::isalpha(static_cast<unsigned char>(text[i + 1]))) return false;
    }
    return !(text.front() == '-' || text.front() == '.');
}

// The words only the Italian side of the catalogue uses: the words of its keys that no English
// entry uses ("verifica", "espulsione", "mostra"). A literal with one of them is Italian even
// when none of the markers below is in it.
struct Vocabulary {
    std::set<std::string, std::less<>> italianOnly;

    static Vocabulary of(const StringsFile::Table& english, const std::vector<std::string>& patterns) {
        std::set<std::string, std::less<>> italian;
        std::set<std::string, std::less<>> englishWords;
        const auto collect = [](std::set<std::string, std::less<>>& into, std::string_view text) {
            for (std::string& word : words(text)) {
                if (word.size() >= 4) into.insert(std::move(word));
            }
        };
        for (const auto& [key, value] : english) {
            collect(italian, key);
            collect(englishWords, value);
        }
        for (const std::string& pattern : patterns) collect(italian, pattern);
        Vocabulary vocabulary;
        std::set_difference(italian.begin(), italian.end(), englishWords.begin(), englishWords.end(),
                            std::inserter(vocabulary.italianOnly, vocabulary.italianOnly.end()));
        return vocabulary;
    }
};

bool looksItalian(const Literal& literal, const Vocabulary& vocabulary) {
    const std::string_view text = literal.text;
    static const std::set<std::string, std::less<>> markers = {
        "di",   "da",    "del",  "della", "delle", "dei",  "degli",  "dello",   "il",     "lo",      "la",
        "le",   "gli",   "un",   "una",   "uno",   "non",  "per",    "con",     "nel",    "nella",   "nelle",
        "nei",  "sul",   "sulla", "che",  "sono",  "e",    "ed",     "alla",    "alle",   "al",      "ai",
        "dal",  "dalla", "dai",  "poi",   "tutto", "tutti", "nessun", "nessuna", "nessuno", "elementi",
        "elemento", "cartella", "rimuovi", "sposta", "apri", "scegli", "analizza", "misura", "attiva", "aggiorna"};
    for (const char* accented : {"’", "à", "è", "é", "ì", "ò", "ù", "È"}) {
        if (text.find(accented) != std::string_view::npos) return true;
    }
    if (text.find(" · ") != std::string_view::npos) return true;  // display names: "Codex · cache codice"
    for (const std::string& word : words(text)) {
        if (markers.count(word) != 0 || vocabulary.italianOnly.count(word) != 0) return true;
    }
    // A single capitalised word of the interface's own code ("Assistenza", "Installer").
    const bool oneWord = text.size() > 1 && std::isupper(static_cast<unsigned char>(text.front())) &&
                         std::all_of(text.begin() + 1, text.end(), [](char c) {
                             return std::islower(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
                         });
    return oneWord && literal.where.starts_with("Sources/Corvane/UI/");
}

// A piece that code puts after or before another text: it starts or ends with a space, or goes
// on from a name (": scansione in corso…").
bool isFragment(std::string_view text) {
    return !text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                             std::isspace(static_cast<unsigned char>(text.back())) || text.starts_with(": ") ||
                             text.starts_with(", "));
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\n") - first + 1));
}

// The placeholder indices a text fills: "{N}", or a plural block "{N, plural, …}".
std::set<std::string> placeholders(const std::string& text) {
    static const std::regex placeholder(R"(\{(\d+)[},])");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it) {
        found.insert((*it)[1].str());
    }
    return found;
}

struct Catalogue {
    StringsFile::Table english = StringsFile::readFile((kBundle / "en.lproj/Localizable.strings").string());
    std::vector<std::string> patterns = [] {
        std::ifstream in(kBundle / "LocalizationPatterns.json");
        return nlohmann::json::parse(in).get<std::vector<std::string>>();
    }();

    Vocabulary vocabulary = Vocabulary::of(english, patterns);

    bool hasEnglish(const std::string& key) const {
        const auto found = english.find(key);
        return found != english.end() && !found->second.empty();
    }
};

class LocalizationCoverage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        literals_ = new std::vector<Literal>(applicationLiterals());
        catalogue_ = new Catalogue();
    }
    static void TearDownTestSuite() {
        delete literals_;
        delete catalogue_;
    }

    static std::vector<Literal>* literals_;
    static Catalogue* catalogue_;
};

std::vector<Literal>* LocalizationCoverage::literals_ = nullptr;
Catalogue* LocalizationCoverage::catalogue_ = nullptr;

TEST_F(LocalizationCoverage, TheSourceReaderFindsTextsWhereTheCompilerDoes) {
    const std::string source =
        "#include \"Corvane/Shared/L10n.h\"\n"
        "// \"Nel commento\"\n"
        "const char* a = \"Primo \" \"pezzo\\u2026\"; /* \"no\" */ char q = '\"';\n"
        "auto r = R\"x(\"crudo\")x\"; auto b = u8\"Fine\";\n";
    const auto found = sourceLiterals(source, "f.cpp");
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].text, "Primo pezzo…");
    EXPECT_EQ(found[0].where, "f.cpp:3");
    EXPECT_EQ(found[1].text, "Fine");
    EXPECT_EQ(found[1].where, "f.cpp:4");
}

// Italian texts without any of the common words are still seen as Italian: by the words that
// only the Italian side of the catalogue uses. English texts and names are not.
TEST_F(LocalizationCoverage, ItalianTextsAreSeenWithoutTheCommonWords) {
    const struct {
        const char* text;
        bool italian;
    } cases[] = {
        {"Verifica utilizzo", true},
        {"Espulsione in corso…", true},
        {"Mostra altre app", true},
        {"Show more apps", false},
        {"Check usage", false},
        {"Safari", false},
        {"reviewConfirm", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looksItalian({c.text, "Sources/Corvane/Device/X.cpp:1"}, catalogue_->vocabulary), c.italian) << c.text;
    }
}

TEST_F(LocalizationCoverage, EveryItalianTextOfTheSourcesHasAnEnglishEntry) {
    std::map<std::string, std::string> missing;
    std::size_t checked = 0;
    for (const Literal& literal : *literals_) {
        const std::string& text = literal.text;
        if (isFragment(text) || !looksLikeProse(text) || !looksItalian(literal, catalogue_->vocabulary) || kNeverShown.count(text) != 0) continue;
        ++checked;
        if (!catalogue_->hasEnglish(text)) missing.emplace(text, literal.where);
    }
    EXPECT_GT(checked, 400U) << "the source reader no longer finds the application's texts";
    for (const auto& [text, where] : missing) ADD_FAILURE() << where << ": no English entry for \"" << text << "\"";
}

// A text put together in code ("Rimuovi " + n + " elementi") reaches the lookup filled in, and
// only a pattern translates it: each piece must belong to a pattern that has an English entry.
TEST_F(LocalizationCoverage, TextsPutTogetherFromPiecesAreCoveredByAPattern) {
    for (const Literal& literal : *literals_) {
        if (!isFragment(literal.text) || !looksLikeProse(literal.text) || !looksItalian(literal, catalogue_->vocabulary)) continue;
        const std::string piece = trimmed(literal.text);
        if (piece.empty() || kNeverShown.count(piece) != 0) continue;
        const bool covered = std::any_of(catalogue_->patterns.begin(), catalogue_->patterns.end(), [&](const std::string& p) {
            return p.find(piece) != std::string::npos && catalogue_->hasEnglish(p);
        });
        EXPECT_TRUE(covered) << literal.where << ": no translated pattern holds \"" << piece << "\"";
    }
}

TEST_F(LocalizationCoverage, EveryPatternHasAnEnglishEntryWithTheSamePlaceholders) {
    for (const std::string& pattern : catalogue_->patterns) {
        EXPECT_TRUE(catalogue_->hasEnglish(pattern)) << "pattern without an English entry: \"" << pattern << "\"";
    }
    for (const auto& [key, value] : catalogue_->english) {
        EXPECT_EQ(placeholders(key), placeholders(value)) << "\"" << key << "\" = \"" << value << "\"";
    }
}

// The titles of the status banner, one per outcome, as the English window shows them.
TEST_F(LocalizationCoverage, TheBannerTitlesAreEnglishInTheEnglishWindow) {
    for (const auto outcome : {StatusOutcome::working, StatusOutcome::notice, StatusOutcome::done, StatusOutcome::partial,
                               StatusOutcome::refused, StatusOutcome::failed, StatusOutcome::stopped,
                               StatusOutcome::cancelled}) {
        const std::string key = ui::StatusBeaconRules::titleKey(outcome);
        EXPECT_NE(L10n::tr(key, "en"), key);
    }
}

}  // namespace
}  // namespace corvane
