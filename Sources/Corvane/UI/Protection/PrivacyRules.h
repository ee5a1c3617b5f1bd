#pragma once
// The search and sort rules every list of the privacy hub follows: the query is the search text
// without white space and line breaks at either end; a row passes when one of its searched fields
// contains the query with letter case ignored and accents kept: both are compared in Unicode's
// NFKC case folding (so "STRASSE" finds "Straße", a precomposed letter its decomposed form, a
// full-width letter its plain one), as a collated search at secondary strength compares them;
// orders are stable sorts by the locale's case-insensitive collation (the shared
// LocalizedCollator, which ranks a whole list at once and compares plain ASCII without ICU),
// rows it holds equal keeping the report's order.
//
// Texts are the records' own UTF-8; plain ASCII on both sides is matched without converting
// anything. A Matcher and a Collation belong to the thread that made them (the main thread).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QLocale>
#include <QString>

namespace corvane {
class LocalizedCollator;
}

namespace corvane::ui::PrivacyRules {

// The search text as a query: trimmed of white space and line breaks at both ends.
QString query(const QString& search);
std::string query(const std::string& search);

// "Contains" for one query; an empty query matches everything.
class Matcher {
public:
    explicit Matcher(const QString& query);
    explicit Matcher(const std::string& query);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    bool isEmpty() const { return query_.isEmpty(); }
    bool matches(const QString& text) const;
    bool matches(std::string_view utf8) const;

private:
    struct Folded;

    QString query_;
    std::string asciiQuery_;  // lower-case, when the query is plain ASCII
    bool ascii_ = false;
    std::unique_ptr<Folded> folded_;  // the query in NFKC case folding
};

// The locale's case-insensitive order.
class Collation {
public:
    explicit Collation(const QLocale& locale = QLocale());
    // Negative, zero or positive.
    int compare(std::string_view a, std::string_view b) const;
    // Indices 0..n-1 of `texts` in stable ascending order.
    std::vector<std::size_t> stableOrder(const std::vector<std::string_view>& texts) const;
    // The same with a key before the text: a smaller `first` comes first, equal ones by text.
    std::vector<std::size_t> stableOrder(const std::vector<std::string_view>& texts,
                                         const std::vector<long long>& first) const;

private:
    const LocalizedCollator* collator_;
};

}  // namespace corvane::ui::PrivacyRules
