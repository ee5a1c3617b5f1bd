/*
 * Builds the product's and the maker's web addresses from fixed roots. The maker's root, or its
 * English path, is chosen by the language of a locale. Only the support mail address, or http and
 * https addresses with a host, are passed to the desktop to open.
 */
#include "Corvane/UI/Kit/CompanyBrand.h"

#include <cstdlib>

#include <QDesktopServices>

#include <unicode/locid.h>

namespace corvane::ui {

namespace {

QUrl checkedConstant(const char* text) {
    QUrl url(QString::fromLatin1(text), QUrl::StrictMode);
    // Each constant is parsed once, at its first use, because every caller keeps the result in a
    // function-local static.
    if (!url.isValid()) std::abort();  // a constant that does not parse is a programming error
    return url;
}

QUrl appendingPathComponent(QUrl url, const QString& component) {
    QString path = url.path();
    // The separator is added only when it is missing: a root ending in "/" plus "en" gives
    // ".../en", not ".../" + "/en".
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}

}  // namespace

const QUrl& CompanyBrand::productWebsiteURL() {
    static const QUrl url = checkedConstant("https://corvane.example/");
    return url;
}

const QUrl& CompanyBrand::supportMailURL() {
    static const QUrl url = checkedConstant("mailto:supporto@plenhart.example");
    return url;
}

std::string CompanyBrand::languageCode(const std::string& localeIdentifier) {
    if (localeIdentifier.empty()) return {};
    // ICU canonicalises forms such as "it_IT" to a locale whose language is "it". An identifier it
    // cannot use gives a bogus locale, and so an empty code.
    const icu::Locale locale = icu::Locale::createCanonical(localeIdentifier.c_str());
    if (locale.isBogus()) return {};
    return locale.getLanguage();
}

QUrl CompanyBrand::websiteURL(const std::string& localeIdentifier) {
    static const QUrl root = checkedConstant("https://plenhart.example/");
    // Any other language gets the English path, and so does an empty or unparsable identifier.
    if (languageCode(localeIdentifier) == "it") return root;
    return appendingPathComponent(root, QStringLiteral("en"));
}

QUrl CompanyBrand::productPageURL(const std::string& language) {
    return appendingPathComponent(productWebsiteURL(), QString::fromStdString(language));
}

QUrl CompanyBrand::helpURL(const std::string& language) {
    return appendingPathComponent(productPageURL(language), QStringLiteral("supporto"));
}

bool CompanyBrand::isOpenableWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

bool CompanyBrand::open(const QUrl& url) {
    // The whole address is compared, so any other mailto address falls through to the web check
    // and is refused.
    if (url == supportMailURL()) return QDesktopServices::openUrl(url);
    if (!isOpenableWebAddress(url)) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace corvane::ui
