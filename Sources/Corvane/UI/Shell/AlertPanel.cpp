#include "Corvane/UI/Shell/AlertPanel.h"

#include <algorithm>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/FocusRing.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/WindowTranslucency.h"

namespace corvane::ui {

namespace {

constexpr int kPanelWidth = 420;
constexpr int kPadding = 24;
constexpr int kButtonHeight = 40;
constexpr qreal kButtonRadius = 10;
constexpr qreal kShadowRadius = 20;
constexpr qreal kShadowDrop = 8;

QLabel* alertLabel(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText);  // titles and paths are shown as given, never as markup
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setFixedWidth(kPanelWidth - 2 * kPadding);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

}  // namespace

AlertKeyButtons alertKeyButtons(const AlertRequest& request) {
    AlertKeyButtons keys;
    int firstNormal = -1;
    int firstDestructive = -1;
    bool deletesForGood = false;
    for (int index = 0; index < static_cast<int>(request.buttons.size()); ++index) {
        switch (request.buttons[static_cast<std::size_t>(index)].role) {
            case AlertButton::Role::cancel:
                if (keys.cancelIndex < 0) keys.cancelIndex = index;
                break;
            case AlertButton::Role::normal:
                if (firstNormal < 0) firstNormal = index;
                break;
            case AlertButton::Role::deletesForGood:
                deletesForGood = true;
                [[fallthrough]];
            case AlertButton::Role::destructive:
                if (firstDestructive < 0) firstDestructive = index;
                break;
        }
    }
    if (deletesForGood) {
        // What cannot be taken back is never one key away: the safe button is the default.
        keys.defaultIndex = keys.cancelIndex >= 0 ? keys.cancelIndex : firstNormal;
    } else if (firstDestructive >= 0) {
        keys.defaultIndex = firstDestructive;
    } else {
        keys.defaultIndex = firstNormal >= 0 ? firstNormal : (request.buttons.empty() ? -1 : 0);
    }
    return keys;
}

AlertPanel::AlertPanel(const AlertRequest& request, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      keys_(alertKeyButtons(request)),
      translucent_(windowsCanBeTranslucent()) {
    // Without a compositor the shadow's margin would show as a black square: the panel is
    // then its own opaque rectangle.
    setAttribute(Qt::WA_TranslucentBackground, translucent_);
    setWindowTitle(QString::fromStdString(request.title));
    setAccessibleName(windowTitle());
    setAccessibleDescription(QString::fromStdString(request.message));
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    const int edge = outerMargin() + kPadding;
    layout->setContentsMargins(edge, edge - 2, edge, edge);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    layout->addWidget(alertLabel(request.title, Fonts::system(15, Fonts::semibold), CorvaneTheme::text(), this));
    if (!request.message.empty()) {
        layout->addSpacing(7);
        layout->addWidget(alertLabel(request.message, Fonts::system(12.5), CorvaneTheme::muted(), this));
    }
    layout->addSpacing(22);

    // Left to right: the other buttons in request order, then the default one at the trailing edge.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    buttons_.assign(request.buttons.size(), nullptr);
    for (int index = 0; index < static_cast<int>(request.buttons.size()); ++index) {
        const AlertButton& given = request.buttons[static_cast<std::size_t>(index)];
        const QString title = QString::fromStdString(given.title);
        const AlertButton::Role role = given.role;
        const bool removes = role == AlertButton::Role::destructive || role == AlertButton::Role::deletesForGood;
        QAbstractButton* made = nullptr;
        if (index == keys_.defaultIndex) {
            auto* primary = new PrimaryButton(QString(), QString(), this);
            primary->setTitleText(title);
            if (removes) primary->setTone(PrimaryButton::Tone::danger);
            made = primary;
        } else {
            // A button that removes things but is not the default says so in the danger colour.
            auto* plain = new PlainButton(title, QString(), Fonts::system(13, Fonts::medium),
                                          removes ? CorvaneTheme::danger() : CorvaneTheme::text(), this);
            plain->setFill(PlainButton::Fill::rounded, CorvaneTheme::white(0.08), kButtonRadius);
            plain->setPadding(QMargins(17, 0, 17, 0));
            plain->setContentAlignment(Qt::AlignCenter);
            plain->setMinimumContentHeight(kButtonHeight);
            plain->setCursor(Qt::PointingHandCursor);
            plain->setAccessibleName(title);
            made = plain;
            row->addWidget(plain, 0, Qt::AlignVCenter);
        }
        made->setFocusPolicy(Qt::StrongFocus);
        made->setProperty(FocusRing::kDrawsOwnFocus, true);
        made->installEventFilter(this);  // the panel draws the focus ring
        buttons_[static_cast<std::size_t>(index)] = made;
        connect(made, &QAbstractButton::clicked, this, [this, index] { choose(index); });
    }
    if (keys_.defaultIndex >= 0) row->addWidget(buttons_[static_cast<std::size_t>(keys_.defaultIndex)], 0, Qt::AlignVCenter);
    layout->addLayout(row);

    // Tab runs through the buttons in the order they are shown.
    QWidget* previous = nullptr;
    for (int position = 0; position < row->count(); ++position) {
        QWidget* widget = row->itemAt(position)->widget();
        if (widget == nullptr) continue;
        if (previous != nullptr) setTabOrder(previous, widget);
        previous = widget;
    }
}

QAbstractButton* AlertPanel::button(int index) const {
    if (index < 0 || index >= static_cast<int>(buttons_.size())) return nullptr;
    return buttons_[static_cast<std::size_t>(index)];
}

void AlertPanel::present() {
    adjustSize();
    placeOverParent();
    show();
    activateWindow();
    if (QAbstractButton* focused = button(keys_.defaultIndex)) focused->setFocus(Qt::ActiveWindowFocusReason);
}

int AlertPanel::returnIndex() const {
    // The window's focus widget, also while another window is active: it is the button that
    // shows the focus when the panel comes back.
    const QWidget* focused = focusWidget();
    for (int index = 0; index < static_cast<int>(buttons_.size()); ++index) {
        if (focused != nullptr && buttons_[static_cast<std::size_t>(index)] == focused) return index;
    }
    return keys_.defaultIndex;
}

void AlertPanel::placeOverParent() {
    QRect over;
    if (QWidget* owner = parentWidget(); owner != nullptr && owner->window()->isVisible()) {
        over = owner->window()->frameGeometry();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
        over = screen->availableGeometry();
    }
    if (over.isValid()) move(over.center() - rect().center());
}

void AlertPanel::choose(int index) {
    if (reported_) return;
    chosen_ = index;
    done(QDialog::Accepted);
}

void AlertPanel::done(int result) {
    QDialog::done(result);
    if (reported_) return;
    reported_ = true;
    emit answered(chosen_);
}

void AlertPanel::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        // The button that shows the focus, never another (Space reaches here when the focus is
        // on no button).
        if (const int index = returnIndex(); index >= 0) choose(index);
        event->accept();
        return;
    }
    // Escape, and Ctrl+W (Cmd+W on a Mac keyboard) as for every secondary window: the cancel
    // button, else a plain close.
    if ((modifiers == Qt::NoModifier && key == Qt::Key_Escape) || (modifiers == Qt::ControlModifier && key == Qt::Key_W)) {
        if (keys_.cancelIndex >= 0) {
            choose(keys_.cancelIndex);
        } else {
            reject();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool AlertPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
    return QDialog::eventFilter(watched, event);
}

void AlertPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int margin = outerMargin();
    const QRectF panel = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    QLinearGradient fill(panel.topLeft(), panel.bottomLeft());
    fill.setColorAt(0, CorvaneTheme::raised());
    fill.setColorAt(1, CorvaneTheme::surface());
    painter.setBrush(Qt::NoBrush);
    if (translucent_) {
        const QPainterPath shape = painting::continuousRoundedRect(panel, cornerRadius);
        painting::drawShadow(painter, shape, CorvaneTheme::black(0.55), kShadowRadius, {0, kShadowDrop});
        painter.fillPath(shape, fill);
        painter.setPen(QPen(CorvaneTheme::white(0.1), 1));
        painter.drawPath(painting::continuousRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));
    } else {
        // Every pixel opaque: square corners, and the outline that sets the panel off the window.
        painter.fillRect(panel, fill);
        painter.setPen(QPen(CorvaneTheme::white(0.16), 1));
        painter.drawRect(panel.adjusted(0.5, 0.5, -0.5, -0.5));
    }

    // One ring, around the button that Return and Space press.
    // (A focused primary button draws its own.)
    if (QAbstractButton* shown = button(returnIndex());
        shown != nullptr && !(shown->hasFocus() && qobject_cast<PrimaryButton*>(shown) != nullptr)) {
        const QRectF ring = QRectF(shown->geometry()).adjusted(-2.5, -2.5, 2.5, 2.5);
        painter.setPen(QPen(CorvaneTheme::ice(0.9), 2));
        painter.drawPath(painting::continuousRoundedRect(ring, kButtonRadius + 2.5));
    }
}

}  // namespace corvane::ui
