/*
 * Builds the about window: the about view alone on an ink background, held at its content's size,
 * closed by the usual window keys, and centred on its screen the first time it is shown.
 */
#include "Corvane/UI/Shell/AboutWindow.h"

#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/AboutCorvaneView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/SecondaryWindow.h"

namespace corvane::ui {

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Window), content_(new AboutCorvaneView(this)) {
    setObjectName(QString::fromLatin1(identifier));
    setWindowTitle(QString::fromStdString(L10n::tr("Informazioni su Corvane")));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, CorvaneTheme::ink());
    setPalette(palette);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // resizable only to its content
    closeWithWindowKeys(this);
}

void AboutWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show centres the window; later shows leave it wherever it was.
    if (placed_) return;
    placed_ = true;
    centreOnItsScreen(this);
}

}  // namespace corvane::ui
