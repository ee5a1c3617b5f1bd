#pragma once
// The keys that close a secondary window (the about window, a sheet): Escape and Ctrl+W (Cmd+W
// on a Mac keyboard), whichever of its widgets has the focus. A dialog already takes Escape as
// its cancel, so it needs only the second. Main thread only.

class QWidget;

namespace corvane::ui {

// Binds Ctrl+W, and Escape unless `escapeIsTaken`, to `window`'s close() (a dialog's close() is
// its cancel).
void closeWithWindowKeys(QWidget* window, bool escapeIsTaken = false);

}  // namespace corvane::ui
