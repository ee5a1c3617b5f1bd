// The keyboard in the main window and its secondary windows: the arrows move within the sidebar
// and Tab leaves it after one stop; the control that has the focus shows a ring (its own or the
// shared one); Escape and Ctrl+W close the about window and the sheets, Ctrl+W an alert.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QTest>

#include "Corvane/UI/Kit/FocusRing.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/SecondaryWindow.h"
#include "Corvane/UI/Shell/AboutWindow.h"
#include "Corvane/UI/Shell/AlertPanel.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Shell/ShellTestSupport.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace keyboardTests {

using corvane::testing::settle;
using corvane::testing::ShellHarness;
using corvane::testing::waitUntil;

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { CorvaneApplication::applyAppearance(); }

    RootView& makeRoot(AppSection section) {
        harness.model().setSection(section);
        root = std::make_unique<RootView>(harness.model(), harness.rootEnvironment());
        root->resize(1080, 720);
        root->show();
        root->activateWindow();
        settle();
        return *root;
    }

    ShellHarness harness;
    std::unique_ptr<RootView> root;
};

bool insideSidebar(const QWidget* widget, const SidebarView* sidebar) {
    return widget != nullptr && (widget == sidebar || sidebar->isAncestorOf(widget));
}

TEST_F(KeyboardTest, ArrowsMoveWithinTheSidebarAndTabLeavesItAtOnce) {
    RootView& view = makeRoot(AppSection::cleanup);
    SidebarView* sidebar = view.sidebar();
    SidebarRow* cleanup = sidebar->row(AppSection::cleanup);
    // The focus a window gives its first row shows no ring; the keyboard's does.
    cleanup->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(waitUntil([&] { return cleanup->hasFocus(); }));
    EXPECT_FALSE(cleanup->showsFocus());
    cleanup->clearFocus();
    cleanup->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return cleanup->hasFocus(); }));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(harness.model().section(), AppSection::protection);
    EXPECT_EQ(QApplication::focusWidget(), sidebar->row(AppSection::protection));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(harness.model().section(), AppSection::overview);
    EXPECT_EQ(QApplication::focusWidget(), sidebar->row(AppSection::overview));
    // Another section chosen elsewhere takes the focus with it: no other row keeps its ring.
    harness.model().setSection(AppSection::cleanup);
    EXPECT_EQ(QApplication::focusWidget(), sidebar->row(AppSection::cleanup));
    EXPECT_TRUE(sidebar->row(AppSection::cleanup)->showsFocus()) << "brought by the keyboard: the ring follows";
    harness.model().setSection(AppSection::overview);

    // One Tab and the focus is in the section's screen, not on the next of eleven rows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_FALSE(insideSidebar(QApplication::focusWidget(), sidebar))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    // Back with Shift+Tab, on the selected row.
    for (int step = 0; step < 40 && !insideSidebar(QApplication::focusWidget(), sidebar); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    }
    EXPECT_EQ(QApplication::focusWidget(), sidebar->row(AppSection::overview));
}

// A mouse click on a row chooses its section and hands that row the focus (without a ring), so
// that the first arrow goes on from it, whatever held the focus before the click.
TEST_F(KeyboardTest, AfterAClickOnARowTheArrowsGoOnFromIt) {
    struct Case {
        AppSection clicked;
        Qt::Key key;
        AppSection reached;
    };
    const Case cases[] = {
        {AppSection::spaceMap, Qt::Key_Up, AppSection::clutter},
        {AppSection::overview, Qt::Key_Down, AppSection::cleanup},
        {AppSection::cloudCleanup, Qt::Key_Down, AppSection::toolbox},
        {AppSection::deviceStatus, Qt::Key_Up, AppSection::deviceStatus},
    };
    RootView& view = makeRoot(AppSection::spaceMap);
    SidebarView* sidebar = view.sidebar();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.clicked));
        // The focus starts in the screen, on one of its buttons.
        QAbstractButton* inScreen = nullptr;
        for (QAbstractButton* button : view.sectionSwitch()->currentScreen()->findChildren<QAbstractButton*>()) {
            if (inScreen == nullptr && button->isVisible() && button->isEnabled() && (button->focusPolicy() & Qt::TabFocus)) {
                inScreen = button;
            }
        }
        ASSERT_NE(inScreen, nullptr);
        inScreen->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return inScreen->hasFocus(); }));

        QTest::mouseClick(sidebar->row(c.clicked), Qt::LeftButton);
        settle();
        EXPECT_EQ(harness.model().section(), c.clicked);
        EXPECT_EQ(QApplication::focusWidget(), sidebar->row(c.clicked));
        EXPECT_FALSE(sidebar->row(c.clicked)->showsFocus()) << "a click shows no ring";

        QTest::keyClick(QApplication::focusWidget(), c.key);
        settle();
        EXPECT_EQ(harness.model().section(), c.reached);
        EXPECT_EQ(QApplication::focusWidget(), sidebar->row(c.reached))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    }
}

// An operation's overlay takes the focus while it covers the window; when it goes, the focus goes
// back where it was, with its ring: the arrows go on in the sidebar after Applications has read
// its list, whether the sidebar was reached by the keyboard or by a click.
TEST_F(KeyboardTest, TheArrowsGoOnInTheSidebarAfterApplicationsHasReadItsList) {
    struct Case {
        const char* language;
        QSize size;
        bool byKeyboard;  // else a click on the row above Applications
    };
    const Case cases[] = {
        {"it", {1080, 720}, true},
        {"en", {1320, 860}, true},
        {"it", {1080, 720}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.byKeyboard ? " keyboard" : " click"));
        const corvane::testing::ScopedLanguage language(c.language);
        ShellHarness fresh;
        fresh.model().setSection(AppSection::performance);
        RootView view(fresh.model(), fresh.rootEnvironment());
        view.resize(c.size);
        view.show();
        view.activateWindow();
        settle();
        SidebarView* sidebar = view.sidebar();
        SidebarRow* performance = sidebar->row(AppSection::performance);
        if (c.byKeyboard) {
            performance->setFocus(Qt::TabFocusReason);
        } else {
            QTest::mouseClick(performance, Qt::LeftButton);
        }
        ASSERT_TRUE(waitUntil([&] { return performance->hasFocus(); }));

        // Down reaches Applications, which reads its list under the overlay.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(fresh.model().section(), AppSection::applications);
        ASSERT_TRUE(waitUntil([&] { return !fresh.model().isWorking() && view.overlay() == nullptr; }, 10));
        settle();
        SidebarRow* applications = sidebar->row(AppSection::applications);
        ASSERT_EQ(QApplication::focusWidget(), applications)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
        EXPECT_TRUE(applications->showsFocus()) << "the arrow brought it: its ring shows again";

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        settle();
        EXPECT_EQ(fresh.model().section(), AppSection::clutter);
        EXPECT_EQ(QApplication::focusWidget(), sidebar->row(AppSection::clutter));
        EXPECT_TRUE(sidebar->row(AppSection::clutter)->showsFocus());
    }
}

// In a sheet Return presses the button that has the focus, and nothing else: not the dialog's
// default button while a list or a text field holds the focus.
TEST_F(KeyboardTest, InASheetReturnPressesOnlyTheFocusedButton) {
    QDialog sheet;
    pressFocusedButtonOnReturn(&sheet);
    auto* layout = new QVBoxLayout(&sheet);
    auto* list = new QListView(&sheet);
    auto* model = new QStringListModel(QStringList{QStringLiteral("Documenti"), QStringLiteral("Film")}, list);
    list->setModel(model);
    list->setCurrentIndex(model->index(0));
    auto* field = new QLineEdit(&sheet);
    auto* cancel = new QPushButton(QStringLiteral("Annulla"), &sheet);
    auto* action = new QPushButton(QStringLiteral("Sposta nel Cestino"), &sheet);
    action->setDefault(true);
    for (QWidget* widget : std::initializer_list<QWidget*>{list, field, cancel, action}) layout->addWidget(widget);
    int cancels = 0;
    int actions = 0;
    QObject::connect(cancel, &QAbstractButton::clicked, &sheet, [&cancels] { ++cancels; });
    QObject::connect(action, &QAbstractButton::clicked, &sheet, [&actions] { ++actions; });
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return sheet.isActiveWindow(); }));
    const struct {
        const char* name;
        QWidget* focused;
        int cancels;
        int actions;
    } cases[] = {
        {"the list", list, 0, 0},
        {"the text field", field, 0, 0},
        {"Annulla", cancel, 1, 0},
        {"the action", action, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cancels = actions = 0;
        c.focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return c.focused->hasFocus(); }));
        QTest::keyClick(c.focused, Qt::Key_Return);
        QTest::keyClick(c.focused, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(cancels, 2 * c.cancels);
        EXPECT_EQ(actions, 2 * c.actions);
        EXPECT_TRUE(sheet.isVisible());
    }
}

TEST_F(KeyboardTest, TheFocusedControlShowsARing) {
    RootView& view = makeRoot(AppSection::spaceMap);
    auto* button = view.findChild<PlainButton*>(QStringLiteral("homeButton"));
    ASSERT_NE(button, nullptr);
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); }));
    settle();
    const FocusRing* ring = FocusRing::around(button);
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_TRUE(ring->geometry().contains(button->geometry()));
    EXPECT_EQ(ring->parentWidget(), button->parentWidget());
    // It follows the focus away, and hides with its control.
    view.sidebar()->row(AppSection::spaceMap)->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(FocusRing::around(button), nullptr);
    button->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_NE(FocusRing::around(button), nullptr);
    button->hide();
    settle();
    EXPECT_EQ(FocusRing::around(button), nullptr);
}

TEST_F(KeyboardTest, EscapeAndTheCloseKeyCloseTheAboutWindowAndAnAlert) {
    for (const auto& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        AboutWindow about;
        about.show();
        about.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return about.isActiveWindow(); }));
        QTest::keySequence(&about, keys);
        EXPECT_FALSE(about.isVisible());
    }
    std::vector<int> answers;
    AlertPanelPresenter().present(nullptr,
                                  {"Spostare gli elementi selezionati nel Cestino?", "",
                                   {{"Sposta nel Cestino", AlertButton::Role::destructive}, {"Annulla", AlertButton::Role::cancel}}},
                                  [&answers](int index) { answers.push_back(index); });
    QWidget* panel = QApplication::activeModalWidget();
    ASSERT_NE(panel, nullptr);
    QTest::keyClick(panel->focusWidget() != nullptr ? panel->focusWidget() : panel, Qt::Key_W, Qt::ControlModifier);
    settle();
    EXPECT_EQ(answers, std::vector<int>{1}) << "Ctrl+W cancels, as Escape does";
}

}  // namespace keyboardTests
}  // namespace
}  // namespace corvane::ui
