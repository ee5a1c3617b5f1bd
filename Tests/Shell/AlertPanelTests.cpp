// The application's alert panel: which button each key reaches, every way of answering through
// the default presenter (answered once, with the right index), the buttons' look by role, the
// placement over the parent window, and pictures of a destructive and an informational alert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/WindowTranslucency.h"
#include "Corvane/UI/Shell/AlertPanel.h"
#include "Corvane/UI/Shell/ConfirmationPresenter.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Shell/ShellTestSupport.h"
#include "Support/DrawnText.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace alertPanelTests {

using corvane::testing::expectNoCutText;
using corvane::testing::screenshotPath;
using corvane::testing::settle;
using Role = AlertButton::Role;

// The index the presenter reports when the panel goes away without any button being chosen. The
// close-window case and the Escape-without-cancel case expect it.
constexpr int kDismissed = ConfirmationPresenter::dismissedIndex;

// Every request has the same title and message, so the cases below differ only in their buttons.
AlertRequest request(std::vector<AlertButton> buttons) {
    return {"Spostare gli elementi selezionati nel Cestino?",
            "Potrai recuperarli dal Cestino finché non lo svuoti.", std::move(buttons)};
}

// The destructive action comes first and cancel second, so the expected default is 0 and the
// expected cancel is 1.
const std::vector<AlertButton> kRemoval{{"Sposta nel Cestino", Role::destructive}, {"Annulla", Role::cancel}};
const std::vector<AlertButton> kConfirm{{"Continua", Role::normal}, {"Annulla", Role::cancel}};
// A lone cancel-role button: the key-button table expects it to be both the default and the cancel
// button ({0, 0}).
const std::vector<AlertButton> kNotice{{"OK", Role::cancel}};

// The panel the default presenter put on screen, if any.
AlertPanel* shownPanel() {
    // Tests that go through the presenter find the panel by scanning the top-level widgets. Only a
    // visible AlertPanel counts, so a panel that was closed but still exists is not found.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<AlertPanel*>(widget); panel != nullptr && panel->isVisible()) return panel;
    }
    return nullptr;
}

class AlertPanelTest : public ::testing::Test {
protected:
    // The application's appearance is applied before each test builds a panel, so button looks and
    // pictures come from it.
    void SetUp() override { CorvaneApplication::applyAppearance(); }
    // Closes every panel still visible, then processes pending events so that no panel carries
    // over into the next test.
    void TearDown() override {
        while (AlertPanel* left = shownPanel()) left->close();
        settle();
    }
};

// A deletion for good listed first: the cases below expect Annulla, at index 1, to be both the
// default and the cancel button.
const std::vector<AlertButton> kDeleteForGood{{"Rimuovi", Role::deletesForGood}, {"Annulla", Role::cancel}};

// Each expected pair reads {default, cancel}, with -1 where there is none. For example, cancel
// listed first gives {1, 0}.
TEST(AlertKeyButtons, TheDefaultAndCancelFollowTheRoles) {
    struct Case {
        const char* name;
        std::vector<AlertButton> buttons;
        AlertKeyButtons expected;
    };
    const std::vector<Case> cases{
        {"a move to the Trash: the action is the default", kRemoval, {0, 1}},
        {"a deletion for good opens with Annulla as the default", kDeleteForGood, {1, 1}},
        {"confirmation: the action", kConfirm, {0, 1}},
        {"cancel listed first", {{"Annulla", Role::cancel}, {"Continua", Role::normal}}, {1, 0}},
        {"a lone acknowledgement is default and cancel at once", kNotice, {0, 0}},
        {"a deletion for good without cancel: the harmless button",
         {{"Elimina", Role::deletesForGood}, {"Continua", Role::normal}},
         {1, -1}},
        {"a lone deletion for good has no default", {{"Elimina", Role::deletesForGood}}, {-1, -1}},
        {"no buttons", {}, {-1, -1}},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(alertKeyButtons(request(entry.buttons)), entry.expected) << entry.name;
    }
}

// Every way out of the panel reports exactly once, with the index of the request's button.
TEST_F(AlertPanelTest, EveryAnswerReachesTheCompletionOnce) {
    // Each action is one way to leave the panel; closeWindow leaves without pressing any button.
    enum class Action { clickFirst, clickSecond, returnKey, escapeKey, spaceOnFocus, tabThenReturn, tabThenSpace, closeWindow };
    struct Case {
        const char* name;
        std::vector<AlertButton> buttons;
        Action action;
        int expected;
    };
    const std::vector<Case> cases{
        {"click the action", kRemoval, Action::clickFirst, 0},
        {"click cancel", kRemoval, Action::clickSecond, 1},
        {"Return presses the focused default", kRemoval, Action::returnKey, 0},
        {"Escape chooses cancel", kRemoval, Action::escapeKey, 1},
        {"Space presses the focused default", kRemoval, Action::spaceOnFocus, 0},
        {"Tab to cancel, then Return presses cancel, never the action", kRemoval, Action::tabThenReturn, 1},
        {"Tab to cancel, then Space presses cancel", kRemoval, Action::tabThenSpace, 1},
        {"a deletion for good: Return keeps everything", kDeleteForGood, Action::returnKey, 1},
        {"a deletion for good: Space keeps everything", kDeleteForGood, Action::spaceOnFocus, 1},
        {"a deletion for good: Tab to the deletion, then Return deletes", kDeleteForGood, Action::tabThenReturn, 0},
        {"a deletion for good: Escape cancels", kDeleteForGood, Action::escapeKey, 1},
        {"Space presses the focused action of a harmless request", kConfirm, Action::spaceOnFocus, 0},
        {"closing the window is no answer", kConfirm, Action::closeWindow, kDismissed},
        {"Escape on a lone acknowledgement chooses it", kNotice, Action::escapeKey, 0},
        {"Escape without a cancel button dismisses",
         {{"Continua", Role::normal}, {"Elimina", Role::destructive}},
         Action::escapeKey,
         kDismissed},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The completion's calls collect here, so a vector of exactly one index proves it reported
        // once.
        std::vector<int> answers;
        // With a null parent, the panel is expected to be application-modal. With a widget parent,
        // the modality test below expects window-modal instead.
        AlertPanelPresenter().present(nullptr, request(entry.buttons), [&answers](int index) { answers.push_back(index); });
        AlertPanel* panel = shownPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowModality(), Qt::ApplicationModal);
        std::vector<int> signalled;
        // Connected after the panel is shown, so this records only the answers that follow the
        // test's own action.
        QObject::connect(panel, &AlertPanel::answered, [&signalled](int index) { signalled.push_back(index); });
        // Falls back to the panel itself when nothing inside it has focus, so key clicks still
        // reach the panel.
        const auto focused = [panel]() -> QWidget* { return panel->focusWidget() != nullptr ? panel->focusWidget() : panel; };
        switch (entry.action) {
            case Action::clickFirst:
                QTest::mouseClick(panel->button(0), Qt::LeftButton);
                break;
            case Action::clickSecond:
                QTest::mouseClick(panel->button(1), Qt::LeftButton);
                break;
            case Action::returnKey:
                QTest::keyClick(focused(), Qt::Key_Return);
                break;
            case Action::escapeKey:
                QTest::keyClick(focused(), Qt::Key_Escape);
                break;
            case Action::spaceOnFocus:
                // Space presses only a focused button, so a missing focus widget ends the case
                // here instead of sending the key nowhere.
                ASSERT_NE(panel->focusWidget(), nullptr);
                QTest::keyClick(panel->focusWidget(), Qt::Key_Space);
                break;
            case Action::tabThenReturn:
            case Action::tabThenSpace:
                QTest::keyClick(focused(), Qt::Key_Tab);
                // After one Tab, the button Return would press must be the one now focused. For
                // kRemoval, focus moves from 0 to 1 and the return index must follow; for
                // kDeleteForGood, it moves from 1 to 0. On failure, the message prints the focused
                // class and the index.
                EXPECT_EQ(panel->focusWidget(), panel->button(panel->returnIndex())) << (panel->focusWidget() ? panel->focusWidget()->metaObject()->className() : "none") << " " << panel->returnIndex();
                QTest::keyClick(focused(), entry.action == Action::tabThenReturn ? Qt::Key_Return : Qt::Key_Space);
                break;
            case Action::closeWindow:
                panel->close();
                break;
        }
        // A second way out after the answer must not report again.
        if (shownPanel() == panel) panel->close();
        QTest::keyClick(panel, Qt::Key_Escape);
        // The signal is checked before events are processed, while the completion is checked only
        // after settle. This way a completion delivered through the event loop is counted too.
        EXPECT_EQ(signalled, std::vector<int>{entry.expected});
        settle();
        EXPECT_EQ(answers, std::vector<int>{entry.expected});
        // Once answered, no panel may be left visible.
        EXPECT_EQ(shownPanel(), nullptr);
    }
}

TEST_F(AlertPanelTest, ButtonsTakeTheKitLookOfTheirRole) {
    struct Case {
        const char* name;
        std::vector<AlertButton> buttons;
        int primary;
        PrimaryButton::Tone tone;
    };
    const std::vector<Case> cases{
        {"removal in the danger tone", kRemoval, 0, PrimaryButton::Tone::danger},
        {"a deletion for good: Annulla is the primary button", kDeleteForGood, 1, PrimaryButton::Tone::standard},
        {"confirmation in the standard tone", kConfirm, 0, PrimaryButton::Tone::standard},
        {"acknowledgement is the primary button", kNotice, 0, PrimaryButton::Tone::standard},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Built directly rather than through the presenter, so the panel can be inspected and
        // closed in place.
        AlertPanel panel(request(entry.buttons));
        panel.present();
        settle();
        // Each button must carry its request title. The primary index must be a PrimaryButton with
        // the expected tone; every other button must be a PlainButton.
        for (int index = 0; index < static_cast<int>(entry.buttons.size()); ++index) {
            QAbstractButton* shown = panel.button(index);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->text().toStdString(), entry.buttons[static_cast<std::size_t>(index)].title);
            auto* primary = qobject_cast<PrimaryButton*>(shown);
            if (index == entry.primary) {
                ASSERT_NE(primary, nullptr);
                EXPECT_EQ(primary->tone(), entry.tone);
                // The default action sits at the trailing edge of the row.
                for (int other = 0; other < static_cast<int>(entry.buttons.size()); ++other) {
                    if (other != index) {
                        // Each other button lies left of the primary one. In a deletion for good,
                        // this puts Annulla (index 1) right of Rimuovi.
                        EXPECT_LT(panel.button(other)->x(), shown->x());
                    }
                }
            } else {
                EXPECT_EQ(primary, nullptr);
                EXPECT_NE(qobject_cast<PlainButton*>(shown), nullptr);
            }
        }
        // Asking for the index one past the last button gives null.
        EXPECT_EQ(panel.button(static_cast<int>(entry.buttons.size())), nullptr);
        panel.close();
    }
}

TEST_F(AlertPanelTest, MarkupInTheTextsIsShownAsWritten) {
    // Both texts hold markup. The expected list has exactly two entries, so the panel must have
    // exactly two labels, title before message, both shown as plain text with the tags intact.
    AlertPanel panel({"<b>Elimina</b> «/tmp/<i>x</i>»", "<a href=\"x\">/Users/me/<dir></a>", kConfirm});
    panel.present();
    settle();
    std::vector<std::string> texts;
    for (const QLabel* label : panel.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts.push_back(label->text().toStdString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"<b>Elimina</b> «/tmp/<i>x</i>»", "<a href=\"x\">/Users/me/<dir></a>"}));
    panel.close();
}

TEST_F(AlertPanelTest, SitsWindowModalInTheMiddleOfItsParentWindow) {
    QWidget window;
    // The window is placed at a fixed position and size, so the panel's centre can be compared
    // with the window's.
    window.setGeometry(140, 90, 1080, 720);
    window.show();
    settle();
    std::vector<int> answers;
    // The parent may be any widget inside the window.
    auto* inner = new QWidget(&window);
    inner->setGeometry(10, 10, 50, 50);
    AlertPanelPresenter().present(inner, request(kRemoval), [&answers](int index) { answers.push_back(index); });
    AlertPanel* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    const QPoint offset = panel->frameGeometry().center() - window.frameGeometry().center();
    // Up to two pixels of combined horizontal and vertical offset are allowed between the two
    // centres.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    QTest::keyClick(panel, Qt::Key_Escape);
    settle();
    // Escape gives 1, the index of Annulla in kRemoval.
    EXPECT_EQ(answers, std::vector<int>{1});
}

TEST(WindowTranslucency, OnlyACompositedPlatformShowsWhatLiesBehindAWindow) {
    struct Case {
        const char* platform;
        bool compositorRuns;
        bool translucent;
    };
    const Case cases[] = {
        {"xcb", true, true},         {"xcb", false, false},          {"wayland", false, true},
        {"wayland-egl", false, true}, {"offscreen", false, true},     {"minimal", false, true},
        {"vnc", false, false},       {"linuxfb", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowsCanBeTranslucent(QString::fromLatin1(c.platform), c.compositorRuns), c.translucent)
            << c.platform << (c.compositorRuns ? " with" : " without") << " a compositor";
    }
}

// Where no compositor runs, the panel has no transparent margin: drawn over nothing, every pixel
// of it is the panel's own, its corners included (a transparent one would show black there).
TEST_F(AlertPanelTest, WithoutACompositorThePanelIsOpaqueToItsCorners) {
    for (const bool translucent : {true, false}) {
        SCOPED_TRACE(translucent ? "composited" : "no compositor");
        // The override is set only while the panel is presented and is cleared right after, so
        // later panels go back to the platform's own answer.
        setWindowsCanBeTranslucentOverride(translucent);
        AlertPanel panel(request(kRemoval));
        panel.present();
        settle();
        setWindowsCanBeTranslucentOverride(std::nullopt);
        EXPECT_EQ(panel.isTranslucent(), translucent);
        EXPECT_EQ(panel.testAttribute(Qt::WA_TranslucentBackground), translucent);
        QImage picture(panel.size(), QImage::Format_ARGB32);
        // Starts fully transparent, so any pixel the panel does not paint keeps alpha 0.
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            // Only DrawChildren is passed, without DrawWindowBackground. An opaque result must
            // therefore come from the panel's own painting.
            panel.render(&painter, {}, {}, QWidget::DrawChildren);
        }
        const QPoint corners[] = {{0, 0}, {picture.width() - 1, 0}, {0, picture.height() - 1},
                                  {picture.width() - 1, picture.height() - 1}};
        for (const QPoint& corner : corners) {
            const QColor shown = picture.pixelColor(corner);
            if (translucent) {
                // In the composited case, the corners fall inside the shadow's margin and stay
                // nearly transparent.
                EXPECT_LT(shown.alpha(), 40) << "the shadow's margin lets the window show through";
            } else {
                EXPECT_EQ(shown.alpha(), 255) << corner.x() << "," << corner.y();
                // The lightness bound separates the panel's colour from black.
                EXPECT_GT(shown.lightness(), 12) << "the panel's own colour, not black";
            }
        }
        if (!translucent) {
            int transparent = 0;
            for (int y = 0; y < picture.height(); ++y) {
                // Counts every pixel below full alpha across the whole picture, not just the
                // corners.
                for (int x = 0; x < picture.width(); ++x) transparent += picture.pixelColor(x, y).alpha() < 255 ? 1 : 0;
            }
            EXPECT_EQ(transparent, 0) << "pixels left transparent";
            // Still one panel that answers its keys.
            EXPECT_EQ(panel.focusWidget(), panel.button(0));
        }
        panel.close();
    }
}

// Pictures on the app's deep background, as the panel appears over the window.
TEST_F(AlertPanelTest, Screenshots) {
    struct Case {
        const char* file;
        AlertRequest shown;
    };
    const std::vector<Case> cases{
        {"alert-removal.png", request(kRemoval)},
        {"alert-notice.png",
         {"Impossibile completare l’operazione",
          "Corvane non ha potuto leggere la cartella «/Library/Caches/com.example.Reader». Controlla i "
          "permessi e riprova.",
          kNotice}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.file);
        AlertPanel panel(entry.shown);
        panel.present();
        settle();
        for (const int scale : {1, 2}) {
            // At scale 2, the image has twice the panel's pixel size and a device pixel ratio of
            // 2, so the panel is drawn at double resolution. The fill gives the deep background
            // the panel is checked against.
            QImage picture(panel.size() * scale, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(scale);
            picture.fill(CorvaneTheme::deep());
            {
                QPainter painter(&picture);
                panel.render(&painter, {}, {}, QWidget::DrawChildren);
            }
            QString name = QString::fromLatin1(entry.file);
            if (scale == 2) name.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
            EXPECT_TRUE(picture.save(screenshotPath(name)));
            // The text check runs once for each saved picture, under that picture's name.
            expectNoCutText(panel, name);
        }
        panel.close();
    }
}

}  // namespace alertPanelTests
}  // namespace
}  // namespace corvane::ui
