// The section switch and the sidebar on a real model: a row click sets the section and builds a
// fresh screen in its default state; the old screen is deleted only after the click handler that
// changed the section has returned; the highlight follows whoever sets the section.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionPlaceholderPage.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Shell/ShellTestSupport.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace sectionSwitchTests {

using corvane::testing::settle;
using corvane::testing::ShellHarness;

// A screen with state of its own (a counter the user can change) and a shortcut to another
// section, which it follows from inside its own click handler.
class CountingScreen : public QWidget {
public:
    static inline int made = 0;

    CountingScreen(AppModel& model, AppSection target, QWidget* parent) : QWidget(parent), model_(model) {
        ++made;
        auto* layout = new QVBoxLayout(this);
        increment = new QPushButton(QStringLiteral("+1"), this);
        shortcut = new QPushButton(QStringLiteral("vai"), this);
        layout->addWidget(increment);
        layout->addWidget(shortcut);
        connect(increment, &QPushButton::clicked, this, [this] { ++count; });
        connect(shortcut, &QPushButton::clicked, this, [this, target] {
            QPointer<CountingScreen> self(this);
            model_.setSection(target);
            // Still alive here: the switch must not delete the screen inside its own handler.
            survivedHandler = !self.isNull() && self->isHidden();
            if (self) self->count = -1;  // touches its own state after the switch
            handlerReturned = true;
        });
    }

    QPushButton* increment;
    QPushButton* shortcut;
    int count = 0;
    static inline bool survivedHandler = false;
    static inline bool handlerReturned = false;

private:
    AppModel& model_;
};

class SectionSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountingScreen::made = 0;
        CountingScreen::survivedHandler = false;
        CountingScreen::handlerReturned = false;
    }

    ShellHarness harness;
    ScopedSectionScreen cleanup{AppSection::cleanup, [](AppModel& model, QWidget* parent) {
                                    return new CountingScreen(model, AppSection::overview, parent);
                                }};
};

TEST_F(SectionSwitchTest, ASidebarClickBuildsAFreshScreenAndDeletesTheOldOneLater) {
    ScopedSectionScreen placeholder(AppSection::overview, {});  // whatever screen this program links
    AppModel& model = harness.model();
    RootView root(model, harness.rootEnvironment());
    root.resize(1240, 790);
    root.show();
    SectionSwitch* slot = root.sectionSwitch();
    ASSERT_EQ(model.section(), AppSection::overview);
    auto* overview = qobject_cast<SectionPlaceholderPage*>(slot->currentScreen());
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->titleText(), QStringLiteral("Panoramica"));

    QSignalSpy replaced(slot, &SectionSwitch::screenReplaced);
    QTest::mouseClick(root.sidebar()->row(AppSection::cleanup), Qt::LeftButton);
    EXPECT_EQ(model.section(), AppSection::cleanup);
    ASSERT_EQ(replaced.count(), 1);
    auto* first = dynamic_cast<CountingScreen*>(slot->currentScreen());
    ASSERT_NE(first, nullptr);
    QPointer<QWidget> oldOverview(overview);
    settle();
    EXPECT_TRUE(oldOverview.isNull()) << "the previous screen is deleted";

    // The user changes the screen's state; coming back later starts from the default again.
    QTest::mouseClick(first->increment, Qt::LeftButton);
    QTest::mouseClick(first->increment, Qt::LeftButton);
    EXPECT_EQ(first->count, 2);
    QTest::mouseClick(root.sidebar()->row(AppSection::protection), Qt::LeftButton);
    QTest::mouseClick(root.sidebar()->row(AppSection::cleanup), Qt::LeftButton);
    auto* second = dynamic_cast<CountingScreen*>(slot->currentScreen());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->count, 0);
    EXPECT_EQ(CountingScreen::made, 2);

    // The selected row again: same section, same screen.
    QTest::mouseClick(root.sidebar()->row(AppSection::cleanup), Qt::LeftButton);
    EXPECT_EQ(slot->currentScreen(), second);
    EXPECT_EQ(replaced.count(), 3);
}

TEST_F(SectionSwitchTest, AScreenMaySwitchTheSectionFromItsOwnClickHandler) {
    AppModel& model = harness.model();
    model.setSection(AppSection::cleanup);
    RootView root(model, harness.rootEnvironment());
    root.resize(1240, 790);
    root.show();
    auto* screen = dynamic_cast<CountingScreen*>(root.sectionSwitch()->currentScreen());
    ASSERT_NE(screen, nullptr);
    QPointer<CountingScreen> old(screen);

    QTest::mouseClick(screen->shortcut, Qt::LeftButton);
    EXPECT_TRUE(CountingScreen::handlerReturned);
    EXPECT_TRUE(CountingScreen::survivedHandler);
    EXPECT_EQ(model.section(), AppSection::overview);
    EXPECT_NE(root.sectionSwitch()->currentScreen(), screen);
    settle();
    EXPECT_TRUE(old.isNull()) << "deleted once its handler has returned";
}

TEST_F(SectionSwitchTest, SectionsWithoutAScreenShowTheirTitle) {
    AppModel& model = harness.model();
    SectionSwitch slot(model);
    for (AppSection section : {AppSection::deviceStatus, AppSection::spaceMap, AppSection::activity}) {
        ScopedSectionScreen none(section, {});  // whatever screens this program links
        model.setSection(section);
        auto* page = qobject_cast<SectionPlaceholderPage*>(slot.currentScreen());
        ASSERT_NE(page, nullptr) << toString(section);
        EXPECT_EQ(page->section(), section);
        EXPECT_EQ(page->titleText().toStdString(), title(section));
    }
}

TEST_F(SectionSwitchTest, SidebarGroupsRowsAndTheOneHighlight) {
    AppModel& model = harness.model();
    SidebarView sidebar(model);
    sidebar.resize(224, 790);
    sidebar.show();
    settle();

    EXPECT_EQ(sidebar.groupTitles(), (QStringList{"Controlla", "Gestisci", "Esplora", "Altri strumenti"}));
    std::vector<AppSection> order;
    for (const SidebarGroup& group : sidebarGroups()) order.insert(order.end(), group.sections.begin(), group.sections.end());
    EXPECT_EQ(order, std::vector<AppSection>(kAllAppSections.begin(), kAllAppSections.end()))
        << "every section once, in the groups' order";

    // Whoever writes the section, exactly its row is selected and the highlight lands on it.
    MotionSettings::instance().setReduceMotion(true);  // the highlight jumps
    for (AppSection section : {AppSection::toolbox, AppSection::overview, AppSection::cloudCleanup}) {
        model.setSection(section);
        int selected = 0;
        for (AppSection other : kAllAppSections) selected += sidebar.row(other)->isSelected() ? 1 : 0;
        EXPECT_EQ(selected, 1);
        EXPECT_TRUE(sidebar.row(section)->isSelected());
        EXPECT_EQ(sidebar.highlight()->geometry(), sidebar.row(section)->geometry()) << toString(section);
        EXPECT_EQ(sidebar.row(section)->accessibleName().toStdString(), title(section));
    }
    MotionSettings::instance().setReduceMotion(false);

    // With motion, the highlight glides and arrives.
    model.setSection(AppSection::activity);
    EXPECT_NE(sidebar.highlight()->geometry(), sidebar.row(AppSection::activity)->geometry());
    EXPECT_TRUE(corvane::testing::waitUntil(
        [&] { return sidebar.highlight()->geometry() == sidebar.row(AppSection::activity)->geometry(); }, 3));
}

TEST_F(SectionSwitchTest, ARowClickWhileWorkingStillChangesTheSection) {
    AppModel& model = harness.model();
    SidebarView sidebar(model);
    sidebar.resize(224, 790);
    sidebar.show();
    harness.startLongScan();
    ASSERT_TRUE(model.isWorking());
    QTest::mouseClick(sidebar.row(AppSection::applications), Qt::LeftButton);
    EXPECT_EQ(model.section(), AppSection::applications);
    EXPECT_TRUE(model.isScanning()) << "no other operation starts";
    harness.finishScan();
}

}  // namespace sectionSwitchTests
}  // namespace
}  // namespace corvane::ui
