#pragma once
// Whether a top-level window may leave parts of itself transparent (rounded corners, a shadow
// margin). That needs a compositor: on an X server without one (Xvfb, many lightweight Linux
// desktops) the transparent pixels of a window show as an opaque black square, so windows such
// as the alert panel draw themselves opaque there. Main thread only.

#include <optional>

class QString;

namespace corvane::ui {

// True where transparent window pixels show what lies behind them: under Wayland and the
// offscreen and minimal platforms always, under X11 while a compositing manager owns the
// screen's _NET_WM_CM_S<n> selection; false on any other platform. Asked again at each call
// (a compositor can start or stop while the application runs).
bool windowsCanBeTranslucent();

// The rule on its own: the platform's name and, for X11, whether a compositor runs.
bool windowsCanBeTranslucent(const QString& platformName, bool compositorRuns);

// Tests: a fixed answer instead of the platform's (nullopt returns to the platform's).
void setWindowsCanBeTranslucentOverride(std::optional<bool> answer);

}  // namespace corvane::ui
