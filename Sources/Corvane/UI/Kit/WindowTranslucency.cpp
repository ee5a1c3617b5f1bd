#include "Corvane/UI/Kit/WindowTranslucency.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QString>

#include <xcb/xcb.h>

namespace corvane::ui {

namespace {

std::optional<bool>& translucencyOverride() {
    static std::optional<bool> answer;
    return answer;
}

// Whether a compositing manager owns the first screen's _NET_WM_CM_S0 selection (the EWMH
// convention every X11 compositor follows).
bool x11CompositorRuns() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return false;
    const std::string name = "_NET_WM_CM_S0";
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;  // never interned: nobody owns it
    const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(connection, atom->atom);
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace

bool windowsCanBeTranslucent(const QString& platformName, bool compositorRuns) {
    if (platformName == QLatin1String("xcb")) return compositorRuns;
    // Wayland composites every surface; the offscreen and minimal platforms keep each window's
    // pixels, alpha included, in an image.
    return platformName.startsWith(QLatin1String("wayland")) || platformName == QLatin1String("offscreen") ||
           platformName == QLatin1String("minimal");
}

bool windowsCanBeTranslucent() {
    if (const std::optional<bool>& fixed = translucencyOverride()) return *fixed;
    const QString platform = QGuiApplication::platformName();
    return windowsCanBeTranslucent(platform, platform == QLatin1String("xcb") && x11CompositorRuns());
}

void setWindowsCanBeTranslucentOverride(std::optional<bool> answer) { translucencyOverride() = answer; }

}  // namespace corvane::ui
