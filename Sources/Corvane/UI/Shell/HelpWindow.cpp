#include "Corvane/UI/Shell/HelpWindow.h"

#include <filesystem>

#include <QTextBrowser>
#include <QVBoxLayout>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/SecondaryWindow.h"

namespace corvane::ui {

namespace {

constexpr const char* kFirstUserSection = "## What Corvane does";
constexpr const char* kLastUserSection = "## What it does not do";

}  // namespace

std::optional<std::string> HelpWindow::bundledGuidePath() {
    const std::optional<std::string> contents = AppBundle::contentsPath();
    if (!contents) return std::nullopt;
    const std::string path = *contents + "/Resources/README.md";
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

std::optional<QString> HelpWindow::userGuide(const QString& readme) {
    const qsizetype start = readme.indexOf(QLatin1String(kFirstUserSection));
    const qsizetype last = readme.indexOf(QLatin1String(kLastUserSection));
    if (start < 0 || last < start) return std::nullopt;
    // Up to the next second-level heading after the last user section, or the end.
    const qsizetype end = readme.indexOf(QStringLiteral("\n## "), last + 1);
    return readme.mid(start, end < 0 ? -1 : end - start).trimmed();
}

HelpWindow::HelpWindow(const QString& guide, QWidget* parent) : QWidget(parent, Qt::Window), text_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QString::fromStdString(L10n::tr("Aiuto di Corvane")));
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
    text_->document()->setDocumentMargin(28);
    text_->setMarkdown(guide);
    text_->setPalette(palette);
    layout->addWidget(text_);
    closeWithWindowKeys(this);
}

void HelpWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_) return;
    placed_ = true;
    centreOnItsScreen(this);
}

}  // namespace corvane::ui
