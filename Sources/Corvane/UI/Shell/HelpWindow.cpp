/*
 * Finds the bundled Markdown help for a language and shows it in a top-level window themed with
 * the application's colours. The text browser is created with the window. setGuide can replace its
 * content and title later. The window is centred on its screen only the first time it is shown.
 */
#include "Corvane/UI/Shell/HelpWindow.h"

#include <filesystem>
#include <string>
#include <vector>

#include <QTextBrowser>
#include <QVBoxLayout>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/SecondaryWindow.h"

namespace corvane::ui {

// Candidates are tried in order: the requested language, then the development localisation. For
// example, "fr" checks <resources>/fr.lproj/Help.md before the development language's file.
std::optional<std::string> HelpWindow::bundledGuidePath(const std::string& language) {
    std::vector<std::string> languages{language};
    if (const std::optional<std::string> development = L10n::developmentLocalization()) languages.push_back(*development);
    for (const std::string& each : languages) {
        const std::string path = AppBundle::resourceBundlePath() + "/" + each + ".lproj/Help.md";
        std::error_code error;
        // The error_code overload makes an unreadable path count as missing rather than throwing.
        if (std::filesystem::is_regular_file(path, error)) return path;
    }
    return std::nullopt;
}

// Qt::Window keeps it a separate top-level window even when it has a parent.
HelpWindow::HelpWindow(const QString& guide, QWidget* parent) : QWidget(parent, Qt::Window), text_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QString::fromStdString(L10n::tr("Aiuto di Corvane")));
    // One palette gives the window and the browser's base the ink colour, text the theme's text
    // colour and links ice. The browser gets the same palette at 338.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, CorvaneTheme::ink());
    palette.setColor(QPalette::Base, CorvaneTheme::ink());
    palette.setColor(QPalette::Text, CorvaneTheme::text());
    palette.setColor(QPalette::Link, CorvaneTheme::ice());
    setPalette(palette);
    setAutoFillBackground(true);
    resize(720, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    text_->setObjectName(QStringLiteral("helpText"));
    text_->setFrameShape(QFrame::NoFrame);
    text_->setOpenLinks(false);  // nothing here leaves the window
    text_->setFont(Fonts::system(13));
    // A 28-pixel margin inside the document, since the layout has no margins of its own.
    text_->document()->setDocumentMargin(28);
    text_->setPalette(palette);
    setGuide(guide);
    layout->addWidget(text_);
    closeWithWindowKeys(this);
}

void HelpWindow::setGuide(const QString& guide) {
    // The title is looked up again so a guide changed after a language switch also gets a
    // retranslated window title.
    setWindowTitle(QString::fromStdString(L10n::tr("Aiuto di Corvane")));
    text_->setMarkdown(guide);
}

void HelpWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centred only on the first show; later shows keep wherever the user moved the window.
    if (placed_) return;
    placed_ = true;
    centreOnItsScreen(this);
}

}  // namespace corvane::ui
