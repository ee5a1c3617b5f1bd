#pragma once
// Icons of the desktop's icon theme, drawn in the window's own process: so only from folders the
// system owns. Qt's theme search covers the user's data folders (~/.local/share/icons, ~/.icons,
// every XDG data folder the environment names), where any program the user runs, or anyone who
// can write there, may leave a picture; their pictures would be decoded here, with no bound, and
// as root when the window runs as root. A folder is kept only when it and each folder above it is
// owned by root and writable by nobody else (a link only when root owns it and its target passes
// the same check); Qt's own resources (":/…") are kept. Main thread only.

#include <QIcon>
#include <QString>
#include <QStringList>

namespace corvane::ui::ThemeIcons {

// Whether the absolute folder `path` is the system's alone, as said above.
bool systemOwnedFolder(const QString& path);

// The entries of `paths` that Qt's resources or systemOwnedFolder keep, in their order.
QStringList systemOwnedFolders(const QStringList& paths);

// Narrows the theme's search and fallback paths to the folders the system owns (again whenever
// someone set them anew since). Once at start, before Qt's styles look up their own theme icons.
void confine();

// QIcon::fromTheme(name), after the theme's search and fallback paths were narrowed to the
// folders the system owns (again whenever someone set them anew).
QIcon fromTheme(const QString& name);

}  // namespace corvane::ui::ThemeIcons
