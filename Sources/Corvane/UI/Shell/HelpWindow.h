#pragma once
// "Aiuto di Corvane": the user's help pages, shown in a window of their own in the window's
// language: what each section does, and what it does not do on this system. The pages are
// Markdown resources of the bundle (<language>.lproj/Help.md); the product's help page has no
// host here. Escape and Ctrl+W close the window; closing it leaves the application running.
// Main thread only.

#include <optional>
#include <string>

#include <QWidget>

class QTextBrowser;

namespace corvane::ui {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // The help pages of `language` in the resource bundle, else those of the development
    // localisation; nothing when the bundle has neither.
    static std::optional<std::string> bundledGuidePath(const std::string& language);

    // Shows `guide` (Markdown), titled in the current language.
    explicit HelpWindow(const QString& guide, QWidget* parent = nullptr);
    // Shows another guide (the language changed since the window was made).
    void setGuide(const QString& guide);

    QTextBrowser* text() const { return text_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTextBrowser* text_;
    bool placed_ = false;
};

}  // namespace corvane::ui
