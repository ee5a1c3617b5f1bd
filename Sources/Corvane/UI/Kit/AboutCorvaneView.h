#pragma once
// The content of the "about" window: the brand mark, the name, the version from the bundle's
// Info.plist, the maker's line and signature, and links to the product site and to support.
// 400 points wide on ink. Main thread only.

#include <optional>
#include <string>

#include <QWidget>

namespace corvane {
class PlistValue;
}

namespace corvane::ui {

class AboutCorvaneView : public QWidget {
    Q_OBJECT
public:
    explicit AboutCorvaneView(QWidget* parent = nullptr);

    // "CFBundleShortVersionString" when it is a text, else "?"; then " (<CFBundleVersion>)" when
    // that is a text. `info` is the parsed Info.plist (absent when unreadable).
    static std::string versionText(const std::optional<PlistValue>& info);
    // The running bundle's version text.
    static std::string bundleVersionText();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvane::ui
