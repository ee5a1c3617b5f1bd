#pragma once
// The file-type icons of the trash tool's entries: one icon per key, looked up once and kept for
// the application's life. The key of a folder is "application" for an ".app" bundle and
// "directory" otherwise; the key of a file is its extension in lower case ("" without one), so
// Report.PDF and a.pdf share one icon. A file's icon is its content type's (the shared MIME
// database by extension, the plain data type when it knows none) from the desktop's icon theme,
// else a symbol of our own. Main thread only.

#include <QHash>
#include <QIcon>
#include <QString>

namespace corvane::ui {

class TrashTypeIconCache {
public:
    static TrashTypeIconCache& shared();

    static QString key(const QString& name, bool isDirectory);
    QIcon image(const QString& name, bool isDirectory);
    // How many keys were looked up (not served from the cache) so far.
    int lookups() const { return lookups_; }
    int size() const { return static_cast<int>(images_.size()); }

private:
    QIcon lookUp(const QString& key, const QString& name, bool isDirectory) const;

    QHash<QString, QIcon> images_;
    int lookups_ = 0;
};

}  // namespace corvane::ui
