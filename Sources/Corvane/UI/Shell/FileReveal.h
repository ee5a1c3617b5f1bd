#pragma once
// "Mostra nel Finder" on the desktop: shows a file selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus, the path passed as a file URI,
// never through a shell); when no file manager answers, the folder that holds the file is opened
// instead. The call is asynchronous and its outcome is not reported, as the platform's reveal.
// Main thread only.

#include <functional>
#include <string>

namespace corvane::ui {

// Starts the reveal of `path` (an absolute path); false when the path is empty or relative.
bool revealInFileManager(const std::string& path);

// Replaces the reveal (empty restores it). Tests only.
void setFileRevealer(std::function<bool(const std::string& path)> revealer);

}  // namespace corvane::ui
