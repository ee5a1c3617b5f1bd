#include "Corvane/UI/Shell/ConfirmationPresenter.h"

#include <memory>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace corvane::ui {

namespace {

ConfirmationPresenter* installed = nullptr;

QMessageBox::ButtonRole roleOf(AlertButton::Role role) {
    switch (role) {
        case AlertButton::Role::cancel:
            return QMessageBox::RejectRole;
        case AlertButton::Role::destructive:
            return QMessageBox::DestructiveRole;
        case AlertButton::Role::normal:
            return QMessageBox::AcceptRole;
    }
    return QMessageBox::AcceptRole;
}

}  // namespace

ConfirmationPresenter& ConfirmationPresenter::current() {
    static MessageBoxPresenter standard;
    return installed != nullptr ? *installed : standard;
}

void ConfirmationPresenter::setCurrent(ConfirmationPresenter* presenter) { installed = presenter; }

void MessageBoxPresenter::present(QWidget* parent, const AlertRequest& request, Completion completion) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QString::fromStdString(request.title));
    box->setText(QString::fromStdString(request.title));
    box->setInformativeText(QString::fromStdString(request.message));
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);

    std::vector<QAbstractButton*> buttons;
    for (const AlertButton& button : request.buttons) {
        QPushButton* made = box->addButton(QString::fromStdString(button.title), roleOf(button.role));
        buttons.push_back(made);
        if (button.role == AlertButton::Role::cancel) box->setEscapeButton(made);
    }
    if (!buttons.empty()) box->setDefaultButton(static_cast<QPushButton*>(buttons.back()));

    // finished() comes once, whether a button was chosen or the box was closed otherwise.
    auto done = std::make_shared<Completion>(std::move(completion));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done] {
        int index = dismissedIndex;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (box->clickedButton() == buttons[i]) index = static_cast<int>(i);
        }
        if (*done) {
            const Completion call = std::move(*done);
            *done = nullptr;
            call(index);
        }
    });
    box->open();
}

}  // namespace corvane::ui
