/*
 * Serves each trash entry's icon from a cache keyed by key(). On a hit, image() returns the stored
 * icon; on a miss, it counts a lookup, asks lookUp and stores the result, so each key is resolved
 * once per process. lookUp picks a MIME type by folder kind or by file extension, then tries the
 * theme's specific icon, then its generic one, then a muted symbol.
 */
#include "Corvane/UI/Toolbox/TrashTypeIconCache.h"

#include <QMimeDatabase>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/Kit/ThemeIcons.h"

namespace corvane::ui {

namespace {

// The extension of the last path component, as written: the part after its last dot.
QString nameExtension(const QString& name) {
    // section(-1) keeps only what follows the last slash, so a dot in a parent folder's name never
    // counts: "a.b/c" has no extension.
    const QString last = name.section(QLatin1Char('/'), -1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1);
}

}  // namespace

TrashTypeIconCache& TrashTypeIconCache::shared() {
    static TrashTypeIconCache cache;
    return cache;
}

QString TrashTypeIconCache::key(const QString& name, bool isDirectory) {
    const QString extension = nameExtension(name).toLower();
    // A folder "Tool.APP" keys as "application", while a folder named "x.pdf" keys as "directory",
    // not "pdf".
    if (isDirectory) return extension == QLatin1String("app") ? QStringLiteral("application") : QStringLiteral("directory");
    return extension;
}

QIcon TrashTypeIconCache::image(const QString& name, bool isDirectory) {
    const QString cacheKey = key(name, isDirectory);
    // A hit returns before lookups_ is incremented, so lookups() counts only misses.
    if (const auto found = images_.constFind(cacheKey); found != images_.constEnd()) return found.value();
    ++lookups_;
    QIcon icon = lookUp(cacheKey, name, isDirectory);
    images_.insert(cacheKey, icon);
    return icon;
}

QIcon TrashTypeIconCache::lookUp(const QString& cacheKey, const QString& name, bool isDirectory) const {
    const QMimeDatabase database;
    QMimeType type;
    QString fallback;
    if (isDirectory) {
        const bool application = cacheKey == QLatin1String("application");
        type = database.mimeTypeForName(application ? QStringLiteral("application/x-executable")
                                                    : QStringLiteral("inode/directory"));
        fallback = application ? QStringLiteral("app.fill") : QStringLiteral("folder.fill");
    } else {
        // By the extension alone: the file itself is in a Trash and is not opened for this.
        type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        // An unknown extension and the database's default type both end as
        // application/octet-stream, so they draw with one icon.
        if (!type.isValid() || type.isDefault()) type = database.mimeTypeForName(QStringLiteral("application/octet-stream"));
        fallback = QStringLiteral("doc");
    }
    QIcon icon = ThemeIcons::fromTheme(type.iconName());
    if (icon.isNull()) icon = ThemeIcons::fromTheme(type.genericIconName());
    // Reached only when the theme has neither the specific nor the generic icon name.
    if (icon.isNull()) icon = Symbols::icon(fallback, CorvaneTheme::muted());
    return icon;
}

}  // namespace corvane::ui
