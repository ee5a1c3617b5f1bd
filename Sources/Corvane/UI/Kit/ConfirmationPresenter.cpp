/*
 * Keeps the process-wide presenter slot and provides the standard message-box presenter. current()
 * returns whatever setCurrent installed, or else one shared message-box presenter. That presenter
 * builds its box with makeMessageBox and opens it without blocking. makeMessageBox maps each
 * button's role to a QMessageBox role, styles the box and every button, and picks the escape and
 * default buttons. It also wires the box so that, when finished, it runs the clicked button's
 * action, or the cancel action when no listed button was clicked.
 */
#include "Corvane/UI/Kit/ConfirmationPresenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"

namespace corvane::ui {

namespace {

QMessageBox::ButtonRole messageBoxRole(ConfirmationPresenter::Role role) {
    switch (role) {
        case ConfirmationPresenter::Role::destructive: return QMessageBox::DestructiveRole;
        case ConfirmationPresenter::Role::cancel: return QMessageBox::RejectRole;
        case ConfirmationPresenter::Role::normal: break;
    }
    // Normal buttons accept.
    return QMessageBox::AcceptRole;
}

QString colourText(const QColor& colour) { return colour.name(QColor::HexArgb); }

class MessageBoxPresenter final : public ConfirmationPresenter {
public:
    void present(QWidget* anchor, Request request) override {
        QMessageBox* box = makeMessageBox(anchor, request);
        // open() returns at once. The box deletes itself when closed (makeMessageBox sets
        // WA_DeleteOnClose), so the pointer is not kept.
        box->open();
    }
};

std::shared_ptr<ConfirmationPresenter>& currentSlot() {
    // Empty until setCurrent fills it. Because it is a shared_ptr, a presenter already handed out
    // by current() stays alive after being replaced.
    static std::shared_ptr<ConfirmationPresenter> slot;
    return slot;
}

}  // namespace

std::shared_ptr<ConfirmationPresenter> ConfirmationPresenter::standard() {
    // Made once, at first use, and the same object is shared by every caller.
    static const std::shared_ptr<ConfirmationPresenter> presenter = std::make_shared<MessageBoxPresenter>();
    return presenter;
}

std::shared_ptr<ConfirmationPresenter> ConfirmationPresenter::current() {
    return currentSlot() ? currentSlot() : standard();
}

void ConfirmationPresenter::setCurrent(std::shared_ptr<ConfirmationPresenter> presenter) {
    currentSlot() = std::move(presenter);
}

QMessageBox* ConfirmationPresenter::makeMessageBox(QWidget* anchor, const Request& request) {
    auto* box = new QMessageBox(anchor);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With no anchor there is no window to be modal to, so input to the whole application is
    // blocked instead.
    box->setWindowModality(anchor != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(request.title);
    box->setText(request.title);
    // Plain text, so a title containing markup characters is shown literally.
    box->setTextFormat(Qt::PlainText);
    if (!request.message.isEmpty()) box->setInformativeText(request.message);
    box->setFont(Fonts::system(12.5));
    box->setStyleSheet(QStringLiteral("QMessageBox { background: %1; }"
                                      "QMessageBox QLabel { color: %2; }"
                                      "QMessageBox QLabel#qt_msgbox_label { font-weight: 600; font-size: 14px; min-width: 380px; }"
                                      "QMessageBox QLabel#qt_msgbox_informativelabel { color: %3; min-width: 360px; }")
                           .arg(colourText(CorvaneTheme::raised()), colourText(CorvaneTheme::text()),
                                colourText(CorvaneTheme::muted())));
    // Each button carries its own sheet: a sheet on the box does not reach buttons made later.
    const auto buttonSheet = [](const QColor& fill, const QColor& text, const QColor& border) {
        return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 7px;"
                              " padding: 5px 14px; min-width: 72px; }"
                              "QPushButton:hover { border-color: %1; }"
                              "QPushButton:pressed { background: %3; }")
            .arg(colourText(text), colourText(fill), colourText(border));
    };
    // Shared with the finished handler, which outlives this function. It pairs each button with
    // its action, in request order.
    auto actions = std::make_shared<std::vector<std::pair<QAbstractButton*, std::function<void()>>>>();
    std::function<void()> cancelAction;
    QPushButton* cancelButton = nullptr;
    QPushButton* firstButton = nullptr;
    bool destructive = false;
    for (const auto& button : request.buttons) {
        QPushButton* added = box->addButton(button.title, messageBoxRole(button.role));
        added->setFont(Fonts::system(12.5, Fonts::medium));
        added->setCursor(Qt::PointingHandCursor);
        // Every button first gets the neutral sheet. The destructive buttons and a normal first
        // button replace it below.
        added->setStyleSheet(buttonSheet(CorvaneTheme::surface(), CorvaneTheme::text(), CorvaneTheme::white(0.1)));
        if (button.role == Role::destructive) {
            added->setObjectName(QStringLiteral("destructiveButton"));
            added->setStyleSheet(buttonSheet(CorvaneTheme::danger(0.9), CorvaneTheme::ink(), CorvaneTheme::danger()));
            destructive = true;
        }
        // A later cancel button replaces an earlier one as both the escape button and the cancel
        // action.
        if (button.role == Role::cancel) {
            cancelButton = added;
            cancelAction = button.action;
        } else if (firstButton == nullptr) {
            firstButton = added;
            if (button.role == Role::normal) {
                added->setObjectName(QStringLiteral("primaryButton"));
                added->setStyleSheet(buttonSheet(CorvaneTheme::mint(), CorvaneTheme::ink(), CorvaneTheme::mint()));
            }
        }
        actions->emplace_back(added, button.action);
    }
    if (cancelButton != nullptr) box->setEscapeButton(cancelButton);
    // A destructive action is never the default: Return cancels it.
    if (destructive && cancelButton != nullptr) {
        // Example: with Delete (destructive) and Cancel, Return presses Cancel; with Save and
        // Cancel, Return presses Save.
        box->setDefaultButton(cancelButton);
    } else if (firstButton != nullptr) {
        box->setDefaultButton(firstButton);
    }

    // The box is the connection's context, so the handler is removed together with the box.
    // Capturing the raw box pointer works because finished is emitted by the box itself.
    QObject::connect(box, &QMessageBox::finished, box, [box, actions, cancelAction](int) {
        QAbstractButton* clicked = box->clickedButton();
        for (const auto& [button, action] : *actions) {
            if (button == clicked) {
                if (action) action();
                // Only the first matching entry runs. An empty action just lets the dialog close.
                return;
            }
        }
        // Also runs when no cancel button was listed but a cancel action was empty, in which case
        // nothing happens.
        if (cancelAction) cancelAction();  // closed without a button
    });
    return box;
}

}  // namespace corvane::ui
