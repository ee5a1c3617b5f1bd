#pragma once
// The search and sort rules every list of the privacy hub follows: the query is the search text
// without white space and line breaks at either end; a row passes when one of its searched fields
// contains the query by the user's locale, letter case ignored and accents kept (ICU's collated
// search at secondary strength); orders are stable sorts by the locale's case-insensitive
// collation, rows it holds equal keep the report's order. Sorting compares QCollatorSortKeys
// made once per row, so a sort of n rows collates n texts, not n log n pairs.
//
// A Matcher and a Collation belong to the thread that made them (main thread in the screens).

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <QCollator>
#include <QLocale>
#include <QString>

namespace corvane::ui::PrivacyRules {

// The search text as a query: trimmed of white space and line breaks at both ends.
QString query(const QString& search);

// "Contains" for one query; an empty query matches everything.
class Matcher {
public:
    explicit Matcher(const QString& query, const QLocale& locale = QLocale());
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    bool isEmpty() const { return query_.isEmpty(); }
    bool matches(const QString& text) const;

private:
    struct Search;
    QString query_;
    QString folded_;     // the query case-folded (the fast path)
    bool asciiQuery_ = true;
    mutable std::unique_ptr<Search> search_;  // ICU's collated search, made on first need
    QLocale locale_;
};

// The locale's case-insensitive order.
class Collation {
public:
    explicit Collation(const QLocale& locale = QLocale());
    // Negative, zero or positive.
    int compare(const QString& a, const QString& b) const { return collator_.compare(a, b); }
    // Indices 0..n-1 of `texts` in stable ascending order.
    std::vector<std::size_t> stableOrder(const std::vector<QString>& texts) const;
    // The same with a key before the text: a smaller `first` comes first, equal ones by text.
    std::vector<std::size_t> stableOrder(const std::vector<QString>& texts, const std::vector<long long>& first) const;

private:
    QCollator collator_;
};

}  // namespace corvane::ui::PrivacyRules
