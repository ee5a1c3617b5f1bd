// Screen-cleaning mode offscreen: one black window per display, the explanation on the first
// only, every key swallowed, Escape ends the mode on a later turn and calls onStop once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/ScreenCleaningMode.h"
#include "Corvane/UI/Kit/SymbolView.h"

namespace corvane::ui {
namespace {

// Two displays side by side, the first the application's own screen.
struct TwoDisplays {
    // Sets the language to Italian so the labels match the Italian texts checked below, and hands
    // the shared controller a display list of two rectangles, both reporting the primary screen,
    // so two windows can be checked on a machine with a single display.
    TwoDisplays() {
        L10n::setPreferredLanguagesOverride({"it"});
        QScreen* screen = QGuiApplication::primaryScreen();
        ScreenCleaningController::shared().setDisplayList([screen] {
            return std::vector<ScreenCleaningController::Display>{{screen, QRect(0, 0, 1440, 900)},
                                                                  {screen, QRect(1440, 0, 1280, 800)}};
        });
    }
    // Stops the mode before taking the display list and the language away, so even a test that
    // ends early on a failed ASSERT leaves the shared controller off for the next test.
    ~TwoDisplays() {
        ScreenCleaningController::shared().stop();
        ScreenCleaningController::shared().setDisplayList({});
        L10n::clearPreferredLanguagesOverride();
    }
};

// Only Key_A carries the text "a", so a line edit that received it would insert a character; other
// keys go out with empty text. sendEvent delivers at once, without passing through the event
// queue.
void sendKey(QWidget* target, int key) {
    const QString text = key == Qt::Key_A ? QStringLiteral("a") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

TEST(ScreenCleaningMode, OneBlackWindowPerDisplayAndTheTextsOnTheFirst) {
    TwoDisplays displays;
    ScreenCleaningController& controller = ScreenCleaningController::shared();
    controller.start([] {});
    const auto windows = controller.windows();
    // ASSERT rather than EXPECT, because the lines below index windows[0] and windows[1].
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->geometry(), QRect(0, 0, 1440, 900));
    EXPECT_EQ(windows[1]->geometry(), QRect(1440, 0, 1280, 800));
    for (const ScreenCleaningOverlay* window : windows) {
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    }
    EXPECT_TRUE(windows[0]->isPrimary());
    EXPECT_FALSE(windows[1]->isPrimary());
    EXPECT_TRUE(windows[1]->findChildren<QLabel*>().isEmpty()) << "only the first display explains";

    const QList<QLabel*> labels = windows[0]->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Schermo pronto per la pulizia"));
    EXPECT_EQ(labels[1]->text(), QStringLiteral("Tastiera e clic restano intercettati da Corvane. Premi Esc per terminare."));
    ASSERT_NE(windows[0]->findChild<SymbolView*>(), nullptr);
    EXPECT_EQ(windows[0]->findChild<SymbolView*>()->symbol(), QStringLiteral("sparkles"));
    for (const QLabel* label : labels) {
        // Each label must lie inside the window, and its preferred width must fit the width it was
        // given, so the text is neither clipped nor squeezed.
        EXPECT_TRUE(windows[0]->rect().contains(label->geometry())) << label->text().toStdString();
        EXPECT_LE(label->sizeHint().width(), label->width()) << "the text fits on its line";
    }
    // The picture is black where there is no text.
    const QImage picture = windows[1]->grab().toImage();
    // The second window has no labels, so its centre pixel must be plain black.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::black));
}

TEST(ScreenCleaningMode, KeysAreSwallowedAndEscapeStopsOnce) {
    TwoDisplays displays;
    QLineEdit field;
    field.show();
    int stops = 0;
    ScreenCleaningController& controller = ScreenCleaningController::shared();
    controller.start([&] { ++stops; });
    controller.start([&] { stops += 100; });  // ignored while on: the first closure stays
    EXPECT_EQ(controller.windows().size(), 2u);

    // The key is sent straight to an ordinary field, not to an overlay, so an empty field shows
    // that the mode swallows keys for the whole application.
    sendKey(&field, Qt::Key_A);
    EXPECT_TRUE(field.text().isEmpty()) << "no key reaches a window while the mode is on";
    sendKey(controller.windows()[0], Qt::Key_Escape);
    EXPECT_TRUE(controller.isActive()) << "Escape stops on a later turn, not inside the handler";
    // A second Escape queues a second stop. The single processEvents() below runs the first one,
    // which turns the mode off and calls onStop.
    sendKey(controller.windows()[0], Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.isActive());
    EXPECT_EQ(stops, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(stops, 1) << "the second queued stop finds the mode off";

    sendKey(&field, Qt::Key_A);
    EXPECT_EQ(field.text(), QStringLiteral("a")) << "keys reach windows again";
    // stop() on a mode that is already off must not call onStop again, so the count stays at 1.
    controller.stop();
    EXPECT_EQ(stops, 1);
}

}  // namespace
}  // namespace corvane::ui
