// Every text of the shell fits the space it is drawn in, in Italian and in English, under every
// font family the application may pick: the scan overlay's headline and lines for every operation, the
// main window's sidebar, screens and status banner at the default and the smallest window, and
// the information window. A text that reaches past its widget is cut off on screen.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Cleanup/CleanupPresenter.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Shell/AboutWindow.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/ScanOverlay.h"
#include "Shell/ShellTestSupport.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Support/WindowFit.h"

namespace corvane::ui {
namespace {

using corvane::testing::cutTexts;
using corvane::testing::expectNoCutText;
using corvane::testing::settle;
using corvane::testing::ShellHarness;

const QSize kDefaultWindow(1240, 790);
const QSize kSmallestWindow(1080, 720);

// A language and a font family the application may pick.
class TextFit : public corvane::testing::LanguageAndFontFamilyTest {
protected:
    void SetUp() override {
        CorvaneApplication::applyAppearance();
        LanguageAndFontFamilyTest::SetUp();
    }
};

// The measure itself: a label narrower than its text is cut, a wide enough one is not, and a
// painted text is found as well as a label's.
TEST(TextFitMeasure, FindsTextsThatReachPastTheirWidget) {
    QWidget window;
    window.resize(400, 200);
    auto* narrow = new QLabel(QStringLiteral("Completo l’operazione"), &window);
    narrow->setFont(Fonts::system(40, Fonts::semibold, -1.25));
    narrow->setGeometry(0, 0, 260, 60);
    auto* wide = new QLabel(QStringLiteral("Stop"), &window);
    wide->setGeometry(0, 100, 200, 30);
    window.show();
    settle();
    const auto cut = cutTexts(window);
    ASSERT_EQ(cut.size(), 1U);
    EXPECT_EQ(cut.front().text, QStringLiteral("Completo l’operazione"));
    EXPECT_GT(cut.front().rect.right(), 300);
    narrow->setWordWrap(true);  // as the overlay's headline: a second line instead
    narrow->setFixedHeight(narrow->heightForWidth(260));
    expectNoCutText(window, QStringLiteral("wrapped"));
}

// A text changed on the loop's last turn has its layout still queued: the measure takes the
// screen as laid out, not the label at the size of its former text.
TEST(TextFitMeasure, MeasuresATextChangedOnTheLastTurnAsLaidOut) {
    QWidget window;
    window.resize(600, 100);
    auto* row = new QHBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Stop"), &window);
    row->addWidget(label);
    row->addStretch();
    window.show();
    settle();
    const int before = label->width();
    label->setText(QStringLiteral("Completo l’operazione in corso"));
    EXPECT_EQ(label->width(), before) << "the layout runs later";
    expectNoCutText(window, QStringLiteral("changed"));
    EXPECT_GT(label->width(), before);
}

// The crowding measure: a button under another and a button cut by its frame are found; a button
// scrolled out of a list's sight and a button inside another control are not.
TEST(TextFitMeasure, FindsControlsOverOthersOrCutByTheirFrame) {
    QWidget window;
    window.resize(400, 300);
    auto* under = new QPushButton(QStringLiteral("Avvia il controllo"), &window);
    under->setObjectName(QStringLiteral("under"));
    under->setGeometry(10, 10, 160, 30);
    auto* over = new QPushButton(QStringLiteral("by"), &window);
    over->setObjectName(QStringLiteral("over"));
    over->setGeometry(120, 20, 60, 30);
    auto* frame = new QWidget(&window);
    frame->setGeometry(10, 80, 100, 40);
    auto* cut = new QPushButton(QStringLiteral("Sposta"), frame);
    cut->setObjectName(QStringLiteral("cut"));
    cut->setGeometry(40, 0, 100, 30);
    auto* scroll = new QScrollArea(&window);
    scroll->setGeometry(200, 140, 150, 100);
    auto* content = new QWidget;
    content->resize(150, 400);
    auto* below = new QPushButton(QStringLiteral("Ultima riga"), content);
    below->setObjectName(QStringLiteral("scrolledAway"));
    below->setGeometry(0, 350, 100, 30);
    scroll->setWidget(content);
    window.show();
    settle();
    const QStringList crowded = corvane::testing::crowdedControls(window);
    EXPECT_TRUE(crowded.contains(QStringLiteral("QPushButton under over QPushButton over")) ||
                crowded.contains(QStringLiteral("QPushButton over over QPushButton under")))
        << crowded.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(crowded.contains(QStringLiteral("QPushButton cut is cut"))) << crowded.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(crowded.size(), 2) << crowded.join(QStringLiteral("; ")).toStdString();
    over->move(200, 20);
    cut->move(0, 0);
    EXPECT_TRUE(corvane::testing::crowdedControls(window).isEmpty());
}

// A line drawn in two fonts (a glyph the family lacks comes from another) is one text; runs on
// other baselines or apart stay apart.
TEST(TextFitMeasure, JoinsTheRunsOfOneLine) {
    using corvane::testing::DrawnText;
    const std::vector<DrawnText> runs{
        {QStringLiteral("≥"), QRectF(10, 0, 8, 14), std::nullopt, 11},
        {QStringLiteral(" 58 MB"), QRectF(18, 1, 40, 12), std::nullopt, 11},
        {QStringLiteral("Cache"), QRectF(10, 20, 40, 12), std::nullopt, 31},
        {QStringLiteral("Safari"), QRectF(70, 20, 40, 12), std::nullopt, 31},
    };
    const std::vector<DrawnText> lines = corvane::testing::joinedRuns(runs);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0].text, QStringLiteral("≥ 58 MB"));
    EXPECT_EQ(lines[0].rect, QRectF(10, 0, 48, 14));
    EXPECT_EQ(lines[1].text, QStringLiteral("Cache"));
    EXPECT_EQ(lines[2].text, QStringLiteral("Safari"));
}

// The headline of every operation ("Completo l’operazione" is the widest), the kind, progress
// and reassurance lines and the buttons, while running and while stopping.
TEST_P(TextFit, TheScanOverlayForEveryOperation) {
    std::vector<WorkOperation> operations = {WorkOperation::readingDisk(), WorkOperation::readingApplications(),
                                             WorkOperation::checkingSystem(), WorkOperation::measuringStorage(),
                                             WorkOperation::modifying()};
    for (const MaintenanceTaskID task : kAllMaintenanceTaskIDs) operations.push_back(WorkOperation::maintenance(task));
    SCOPED_TRACE(Fonts::family().toStdString());
    for (const QSize size : {kDefaultWindow, kSmallestWindow}) {
        for (const WorkOperation& operation : operations) {
            for (const bool stopping : {false, true}) {
                OverlayInputs inputs;
                inputs.section = AppSection::cleanup;
                inputs.operation = operation;
                inputs.message = "Misuro le cache dell’utente e i log delle applicazioni…";
                inputs.canStop = true;
                inputs.isStopping = stopping;
                ScanOverlay overlay(inputs, true);
                overlay.resize(size);
                overlay.show();
                settle();
                expectNoCutText(overlay, QStringLiteral("%1 x %2, %3")
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(QString::fromStdString(overlay.presentation().headline)));
            }
        }
    }
}

// The main window's content in every section, with a banner of the longest kind up.
TEST_P(TextFit, TheMainWindowInEverySection) {
    ShellHarness harness;
    AppModel& model = harness.model();
    RootView root(model, harness.rootEnvironment());
    root.show();
    AppModelTesting::setStatusMessage(
        model, "Helper amministrativo non disponibile: L’operazione ha superato il tempo disponibile. Attiva di nuovo "
               "l’helper dalle impostazioni e ripeti la lettura.");
    for (const QSize size : {kDefaultWindow, kSmallestWindow}) {
        root.resize(size);
        for (const AppSection section : kAllAppSections) {
            model.setSection(section);
            AppModelTesting::setStatusMessage(model, "Analisi completata: 1.284 elementi, 18,4 GB recuperabili.");
            settle();
            const QString where = QStringLiteral("%1 x %2, %3")
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(QString::fromUtf8(toString(section).data()));
            expectNoCutText(root, where);
            // The cleanup intro's areas under a banner: whole, none elided or squeezed.
            if (section == AppSection::cleanup) {
                QStringList areas;
                for (const CleanupArea area : kAllCleanupAreas) {
                    areas << QString::fromStdString(CleanupPresenter::areaTitle(area))
                          << QString::fromStdString(CleanupPresenter::areaDetail(area));
                }
                corvane::testing::expectShownWhole(root, areas, where);
            }
        }
    }
}

TEST_P(TextFit, TheInformationWindow) {
    AppBundle::setContentsPathOverride(CORVANE_APP_CONTENTS);
    AboutWindow about;
    about.show();
    settle();
    AppBundle::setContentsPathOverride("");
    expectNoCutText(about, QStringLiteral("about"));
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndFonts, TextFit, corvane::testing::languagesAndFontFamilies(),
                         corvane::testing::languageAndFontFamilyName);

}  // namespace
}  // namespace corvane::ui
