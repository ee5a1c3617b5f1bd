#pragma once
// Qt's own texts (the folder chooser, standard dialog buttons, context menus of text fields) in
// the application's language: the "qt_<language>" catalogue of Qt's translations folder,
// installed for as long as the returned translator lives. Main thread only, after QApplication.

#include <memory>
#include <string>

#include <QString>

class QTranslator;

namespace corvane::ui {

struct QtTranslations {
    // The folder Qt's catalogues are read from: QLibraryInfo's translations path.
    static QString translationsFolder();
    // Installs the catalogue for `language` ("it", "en", "pt-BR" …) from `folder` (empty: the
    // translations folder); null when there is none for it (Qt's built-in English remains).
    static std::unique_ptr<QTranslator> install(const std::string& language, const QString& folder = {});
};

}  // namespace corvane::ui
