/*
 * Shows a file in the desktop's file manager by an asynchronous ShowItems call on the session bus,
 * falling back to opening the file's folder when there is no bus or the call fails. A revealer
 * installed through setFileRevealer replaces this whole path.
 */
#include "Corvane/UI/Shell/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace corvane::ui {

namespace {

// A function-local static holds the installed revealer; it is empty until setFileRevealer gives it
// one, so the bus path is the default.
std::function<bool(const std::string&)>& installedRevealer() {
    static std::function<bool(const std::string&)> revealer;
    return revealer;
}

void openContainingFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace

bool revealInFileManager(const std::string& path) {
    // An installed revealer runs before the path checks, so it also receives empty and relative
    // paths.
    if (const auto revealer = installedRevealer()) return revealer(path);
    const QString file = QString::fromStdString(path);
    if (file.isEmpty() || QDir::isRelativePath(file)) return false;

    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus no file manager can be asked, so the folder is opened at once and the
    // reveal counts as started.
    if (!bus.isConnected()) {
        openContainingFolder(file);
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; here that is one fully encoded URI and
    // an empty id.
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    // The call times out after 3000 ms. The watcher has no parent and deletes itself once
    // finished.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, file] {
        // A failed reply, including a timeout, opens the containing folder instead.
        if (watcher->isError()) openContainingFolder(file);
        watcher->deleteLater();
    });
    // True as soon as the call is sent, before its outcome is known.
    return true;
}

void setFileRevealer(std::function<bool(const std::string&)> revealer) { installedRevealer() = std::move(revealer); }

}  // namespace corvane::ui
