/*
 * Builds the folder-choosing request and either hands it to an installed panel or runs a modal
 * QFileDialog configured from it. chooseFolder makes the request, picks the panel, and turns an
 * empty answer into nothing.
 */
#include "Corvane/UI/Shell/FolderPicker.h"

#include <QFileDialog>
#include <QStringList>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/L10n.h"

namespace corvane::ui {

namespace {

// Empty until setFolderPanel installs a panel, so chooseFolder falls back to runFileDialog.
FolderPanel& installedPanel() {
    static FolderPanel panel;
    return panel;
}

std::optional<std::string> runFileDialog(const FolderPanelRequest& request, QWidget* parent) {
    QFileDialog dialog(parent);
    configureFolderDialog(dialog, request);
    // The dialog always opens at the home folder that MacRoot::current() reports.
    dialog.setDirectory(QString::fromStdString(MacRoot::current().home()));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // A dialog accepted with no selection, or with an empty first entry, counts as a cancel.
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front().toStdString();
}

}  // namespace

// Only the prompt is set; the struct defaults make it a request for one existing folder with no
// files and no new folders.
FolderPanelRequest folderPanelRequest() {
    FolderPanelRequest request;
    request.prompt = L10n::tr("Analizza");
    return request;
}

void configureFolderDialog(QFileDialog& dialog, const FolderPanelRequest& request) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Directory mode picks one folder; there is no multi-folder mode to exclude.
    dialog.setFileMode(request.canChooseDirectories && !request.canChooseFiles ? QFileDialog::Directory
                                                                               : QFileDialog::ExistingFile);
    QFileDialog::Options options = dialog.options();
    // With the default request (files off, directories on, creation off) this gives Directory mode
    // with ShowDirsOnly and ReadOnly both set.
    options.setFlag(QFileDialog::ShowDirsOnly, !request.canChooseFiles);
    options.setFlag(QFileDialog::ReadOnly, !request.canCreateDirectories);  // no "New Folder"
    dialog.setOptions(options);
    // The prompt replaces the accept button's label, so it must already be translated.
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
}

std::optional<std::string> chooseFolder(QWidget* parent) {
    const FolderPanelRequest request = folderPanelRequest();
    const FolderPanel panel = installedPanel();  // a copy: the panel may replace itself
    std::optional<std::string> chosen = panel ? panel(request, parent) : runFileDialog(request, parent);
    // An empty path from either panel counts as a cancel, so callers never get an empty string.
    if (chosen && chosen->empty()) return std::nullopt;
    return chosen;
}

void setFolderPanel(FolderPanel panel) { installedPanel() = std::move(panel); }

}  // namespace corvane::ui
