#pragma once
// The product's and the maker's web addresses, and the support mailbox. The values are
// placeholders on our own domains, kept here as the one setting. Only http and https addresses
// are ever opened in the browser (mailto only for the support mailbox). Thread-safe (constants).

#include <string>

#include <QUrl>

namespace corvane::ui {

struct CompanyBrand {
    static constexpr const char* makerName = "Plenhart";

    // The product web site's root, ending with "/".
    static const QUrl& productWebsiteURL();
    // The maker's site: the root for Italian ("it", "it_IT", "it-CH" …), else the root + "en".
    static QUrl websiteURL(const std::string& localeIdentifier);
    // The product site in a language: root + language code.
    static QUrl productPageURL(const std::string& language);
    // The help page: root + language code + "supporto".
    static QUrl helpURL(const std::string& language);
    // "mailto:" address of the support mailbox.
    static const QUrl& supportMailURL();

    // The language code of a locale identifier ("it_IT" → "it"); empty when it names none.
    static std::string languageCode(const std::string& localeIdentifier);

    // True for http and https addresses with a host: the only ones opened in the browser.
    static bool isOpenableWebAddress(const QUrl& url);
    // Opens a web address (http/https only) or the support mailbox; false when refused or when
    // the desktop could not open it.
    static bool open(const QUrl& url);
};

}  // namespace corvane::ui
