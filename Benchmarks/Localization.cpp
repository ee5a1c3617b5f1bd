// Lookup cost of the localisation store with 500 patterns: exact hits, misses (every pattern
// is ruled out), texts with filled-in values (one pattern match plus the lookups of the
// captured values) and the source language (which always goes through the patterns). Prints
// nanoseconds per lookup and the ratio to a bare hash-table lookup.
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvane/Shared/LocalizationStore.h"

namespace {

using corvane::LocalizationStore;
using Clock = std::chrono::steady_clock;

// Sizes of the test: 500 pattern sources, 2,000 exact sentences, and one million timed lookups for
// each row of the table.
constexpr int kPatterns = 500;
constexpr int kExactEntries = 2000;
constexpr int kLookups = 1'000'000;

const std::vector<std::string> kWords{"cache", "log", "file", "cartella", "disco", "app", "volume",
                                      "rete", "ventola", "batteria", "cestino", "istantanea", "servizio"};

// Cycles through the 13 words and appends the index, so every word is distinct; for example, i =
// 14 gives "log14" and i = 3 gives "cartella3".
std::string word(int i) { return kWords[static_cast<std::size_t>(i) % kWords.size()] + std::to_string(i); }

// Pattern sources of the shapes the app uses: a value in front, in the middle, two values.
std::string patternSource(int i) {
    // The shape is picked by i % 4, so the 500 sources hold 125 of each shape; for example, i = 5
    // is case 1, "Impossibile leggere log5: {0}".
    switch (i % 4) {
        case 0: return "{0} " + word(i) + " selezionati";
        case 1: return "Impossibile leggere " + word(i) + ": {0}";
        case 2: return "Spostare {0} " + word(i) + " nel Cestino?";
        default: return "{0} " + word(i) + " · {1} recuperabili";
    }
}

// Builds the same text as patternSource(i) with `value` in place of the placeholders; for example,
// i = 2 and value = 7 give "Spostare 7 file2 nel Cestino?". In the last shape, the second
// placeholder takes "<value> MB".
std::string filledIn(int i, int value) {
    switch (i % 4) {
        case 0: return std::to_string(value) + " " + word(i) + " selezionati";
        case 1: return "Impossibile leggere " + word(i) + ": /Users/anna/Library/" + std::to_string(value);
        case 2: return "Spostare " + std::to_string(value) + " " + word(i) + " nel Cestino?";
        default: return std::to_string(value) + " " + word(i) + " · " + std::to_string(value) + " MB recuperabili";
    }
}

// Walks the keys round-robin, so a list shorter than `lookups` is repeated, and returns the mean
// wall time of one call in nanoseconds.
template <typename Lookup>
double nanosecondsPerLookup(const std::vector<std::string>& keys, int lookups, Lookup lookup) {
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < lookups; ++i) sink += lookup(keys[static_cast<std::size_t>(i) % keys.size()]).size();
    const auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (sink == 0) std::puts("");  // keeps the loop from being optimised away
    return elapsed / lookups;
}

}  // namespace

int main() {
    std::unordered_map<std::string, std::string> translations;
    std::vector<std::string> sources;
    for (int i = 0; i < kPatterns; ++i) {
        sources.push_back(patternSource(i));
        translations.emplace(sources.back(), "EN " + sources.back());
    }
    std::vector<std::string> exactKeys;
    for (int i = 0; i < kExactEntries; ++i) {
        exactKeys.push_back("Frase esatta numero " + std::to_string(i) + " del catalogo");
        translations.emplace(exactKeys.back(), "Exact sentence " + std::to_string(i));
    }
    std::vector<std::string> missKeys;
    for (int i = 0; i < 1000; ++i) missKeys.push_back("Testo sconosciuto " + std::to_string(i) + " senza traduzione");
    std::vector<std::string> patternKeys;
    // i % kPatterns maps the 1,000 texts onto the 500 patterns twice with different values; for
    // example, i = 503 fills pattern 3 as "503 cartella3 · 503 MB recuperabili".
    for (int i = 0; i < 1000; ++i) patternKeys.push_back(filledIn(i % kPatterns, i));

    const auto buildStart = Clock::now();
    // Both stores get the same table and pattern sources and differ only in the first argument;
    // the reported build time covers the two together.
    const LocalizationStore english(false, translations, sources);
    const LocalizationStore italian(true, translations, sources);
    const double buildMs = std::chrono::duration<double, std::milli>(Clock::now() - buildStart).count();

    // Every exact key was added to `translations`, so find never returns end() here.
    const double baseline =
        nanosecondsPerLookup(exactKeys, kLookups, [&](const std::string& key) -> const std::string& {
            return translations.find(key)->second;
        });
    // Holds references only; the stores and key vectors live until main returns.
    struct Row {
        const char* name;
        const LocalizationStore& store;
        const std::vector<std::string>& keys;
    };
    const std::vector<Row> rows{
        {"exact hit (en)", english, exactKeys},
        {"miss (en)", english, missKeys},
        {"filled-in text, pattern hit (en)", english, patternKeys},
        {"source language, miss (it)", italian, missKeys},
        {"source language, pattern hit (it)", italian, patternKeys},
    };
    // The pattern count is the one the store reports after building, printed beside kPatterns.
    std::printf("Localisation store: %d patterns (%zu built per store), %d exact entries; two stores built in %.1f ms\n",
                kPatterns, english.patterns().size(), kExactEntries, buildMs);
    std::printf("%-36s %14s %16s\n", "lookup", "ns per lookup", "x hash lookup");
    std::printf("%-36s %14.1f %16.1f\n", "bare hash table", baseline, 1.0);
    for (const auto& row : rows) {
        // Each row is divided by the bare hash-table time, so 1.0 means as fast as a plain find.
        const double ns = nanosecondsPerLookup(row.keys, kLookups,
                                               [&](const std::string& key) { return row.store.localized(key); });
        std::printf("%-36s %14.1f %16.1f\n", row.name, ns, ns / baseline);
    }
    return 0;
}
