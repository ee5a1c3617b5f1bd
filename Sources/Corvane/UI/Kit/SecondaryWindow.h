#pragma once
// What every secondary window (the about window, the help, a sheet) shares. Main thread only.

class QWidget;

namespace corvane::ui {

// The keys that close it: Ctrl+W (Cmd+W on a Mac keyboard) and, unless `escapeIsTaken` (a
// dialog takes Escape as its cancel already), Escape, whichever of its widgets has the focus;
// both call `window`'s close() (a dialog's close() is its cancel).
void closeWithWindowKeys(QWidget* window, bool escapeIsTaken = false);

// Return and Enter press the button that has the focus, and nothing else: with the focus on a
// list, a text or no control at all, they do nothing (no default button answers for them). A
// control that takes Return itself (a list that opens its row) still gets it first.
void pressFocusedButtonOnReturn(QWidget* window);

// Puts `window` in the middle of its screen (the primary one when it has none yet).
void centreOnItsScreen(QWidget* window);

}  // namespace corvane::ui
