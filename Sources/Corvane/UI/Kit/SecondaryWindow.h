#pragma once
// What every secondary window (the about window, the help, a sheet) shares. Main thread only.

class QWidget;

namespace corvane::ui {

// The keys that close it: Ctrl+W (Cmd+W on a Mac keyboard) and, unless `escapeIsTaken` (a
// dialog takes Escape as its cancel already), Escape, whichever of its widgets has the focus;
// both call `window`'s close() (a dialog's close() is its cancel).
void closeWithWindowKeys(QWidget* window, bool escapeIsTaken = false);

// Puts `window` in the middle of its screen (the primary one when it has none yet).
void centreOnItsScreen(QWidget* window);

}  // namespace corvane::ui
