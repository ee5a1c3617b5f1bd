#pragma once
// chooseFolder(): the application's one folder picker, used before a scan of a folder the user
// chooses. It shows a modal panel that picks exactly one existing folder (no files, no new
// folders) with the confirm button "Analizza", and returns its path, or nothing when the user
// cancels or chooses nothing. It blocks in the panel's modal loop; tests install a panel of
// their own and never block. Main thread only.

#include <functional>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace corvane::ui {

struct FolderPanelRequest {
    std::string prompt;  // the confirm button's title, looked up
    bool canChooseFiles = false;
    bool canChooseDirectories = true;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    bool operator==(const FolderPanelRequest&) const = default;
};

// Shows a panel for a request and returns the chosen folder, or nothing.
using FolderPanel = std::function<std::optional<std::string>(const FolderPanelRequest&, QWidget* parent)>;

// The chosen folder's path, or nothing. `parent` centres the panel over a window.
std::optional<std::string> chooseFolder(QWidget* parent = nullptr);

// The request chooseFolder() makes.
FolderPanelRequest folderPanelRequest();
// Applies a request to a file dialog (directories only, one at a time, read-only, the prompt).
void configureFolderDialog(QFileDialog& dialog, const FolderPanelRequest& request);

// The panel in use: a QFileDialog unless one is installed (empty restores it). Tests only.
void setFolderPanel(FolderPanel panel);

}  // namespace corvane::ui
