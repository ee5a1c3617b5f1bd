#pragma once
// "Aiuto di Corvane": the user's guide of this build, shown in a window of its own. It is the
// part of the README that speaks to users (what works, and what runs through a stand-in on
// this system), which the build lays next to the bundle's resources; the product's help page
// has no host here. Escape and Ctrl+W close it; closing it leaves the application running.
// Main thread only.

#include <optional>
#include <string>

#include <QWidget>

class QTextBrowser;

namespace corvane::ui {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // The README the application bundle carries (Contents/Resources/README.md), when there is one.
    static std::optional<std::string> bundledGuidePath();
    // The user's sections of a README in Markdown, from "## What Corvane does" up to the heading
    // after "## What it does not do"; nothing when the README has neither.
    static std::optional<QString> userGuide(const QString& readme);

    // Shows `guide` (Markdown).
    explicit HelpWindow(const QString& guide, QWidget* parent = nullptr);

    QTextBrowser* text() const { return text_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTextBrowser* text_;
    bool placed_ = false;
};

}  // namespace corvane::ui
