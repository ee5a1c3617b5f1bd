#include "Corvane/UI/Shell/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace corvane::ui {

QString QtTranslations::translationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

std::unique_ptr<QTranslator> QtTranslations::install(const std::string& language, const QString& folder) {
    if (language.empty()) return nullptr;
    // Our language codes use "-" ("pt-BR"); Qt's catalogues are named with "_" ("qt_pt_BR").
    const QLocale locale(QString::fromStdString(language).replace(QLatin1Char('-'), QLatin1Char('_')));
    auto translator = std::make_unique<QTranslator>();
    // "qt_<language>" is the meta catalogue that pulls in qtbase and the other modules' files.
    const QString from = folder.isEmpty() ? translationsFolder() : folder;
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), from)) return nullptr;
    if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
    return translator;
}

}  // namespace corvane::ui
