// The main window's content on a real model: the banner only while idle with a message, its
// dismissal, the overlay exactly while working with its fallbacks, the operation sounds and the
// sound preference, and the backdrop's tint.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPushButton>
#include <QWindow>
#include <QTest>
#include <nlohmann/json.hpp>

#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionBackdrop.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/StatusBeacon.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/ScanOverlay.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Corvane/UI/Toolbox/ToolboxView.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Shell/ShellTestSupport.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootViewTests {

using corvane::testing::settle;
using corvane::testing::ShellHarness;
using corvane::testing::waitUntil;

class RootViewTest : public ::testing::Test {
protected:
    RootView& makeRoot() {
        root = std::make_unique<RootView>(harness.model(), harness.rootEnvironment());
        root->resize(1240, 790);
        root->show();
        return *root;
    }
    // The smallest window, with a status message that stays up for `lifetime`.
    RootView& makeSmallRoot(std::chrono::milliseconds lifetime) {
        RootView::Environment environment = harness.rootEnvironment();
        environment.bannerLifetime = lifetime;
        root = std::make_unique<RootView>(harness.model(), environment);
        root->resize(1080, 720);
        root->show();
        return *root;
    }

    ShellHarness harness;
    std::unique_ptr<RootView> root;
};

TEST_F(RootViewTest, BannerShowsTheLastMessageOnlyWhileIdleAndDismissClearsBoth) {
    AppModel& model = harness.model();
    RootView& view = makeRoot();
    EXPECT_EQ(view.banner(), nullptr);

    AppModelTesting::setStatusMessage(model, "Scansione completa: 12 elementi.");
    ASSERT_NE(view.banner(), nullptr);
    EXPECT_EQ(view.banner()->message(), QStringLiteral("Scansione completa: 12 elementi."));
    EXPECT_EQ(view.banner()->outcome(), StatusOutcome::done);

    // Work hides it; the banner is back with the newest message when the work ends.
    harness.startLongScan();
    EXPECT_EQ(view.banner(), nullptr);
    ASSERT_NE(view.overlay(), nullptr);
    model.stopScan();
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
    ASSERT_NE(view.banner(), nullptr);
    EXPECT_EQ(view.banner()->message(), QStringLiteral("Scansione interrotta. Puoi avviarla di nuovo quando vuoi."));
    EXPECT_EQ(view.banner()->outcome(), StatusOutcome::stopped);
    EXPECT_TRUE(model.scanWasStopped());

    QTest::mouseClick(view.banner()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(model.statusMessage().has_value());
    EXPECT_FALSE(model.scanWasStopped());
    EXPECT_EQ(view.banner(), nullptr);

    // An empty text is still a message.
    AppModelTesting::setStatusMessage(model, std::string());
    EXPECT_NE(view.banner(), nullptr);
}

// The status message never stays for good: it goes after its time (a new message starts the time
// again; one that needs attention stays longer), and at the next click or key press in the
// window outside the banner, never at one on the banner itself. It lies under the screen, which
// gives up its strip, so it covers nothing of it.
TEST_F(RootViewTest, TheBannerGoesByItselfOrAtTheNextActionAndCoversNothing) {
    AppModel& model = harness.model();
    RootView::Environment environment = harness.rootEnvironment();
    // Long enough that a busy machine still sees the banner in place before it goes.
    environment.bannerLifetime = std::chrono::milliseconds(2'000);
    environment.attentionBannerLifetime = std::chrono::milliseconds(4'000);
    root = std::make_unique<RootView>(model, environment);
    root->resize(1080, 720);
    root->show();
    RootView& view = *root;
    SectionSwitch* screen = view.sectionSwitch();

    QElapsedTimer clock;
    clock.start();
    AppModelTesting::setStatusMessage(model, "Mappa completata: 12 elementi.");
    ASSERT_NE(view.banner(), nullptr);
    QWidget* column = screen->parentWidget();
    const auto bannerRect = [&] { return QRect(view.banner()->mapTo(column, QPoint(0, 0)), view.banner()->size()); };
    // In place once it has slid in from the bottom edge: under the screen, 12 points above the edge.
    ASSERT_TRUE(waitUntil([&] { return view.banner() != nullptr && bannerRect().bottom() == column->height() - 12 - 1; }, 5));
    EXPECT_FALSE(bannerRect().intersects(screen->geometry())) << "the banner lies under the screen";
    ASSERT_TRUE(waitUntil([&] { return !model.statusMessage().has_value(); }, 10));
    EXPECT_GE(clock.elapsed(), 1'900);
    EXPECT_EQ(view.banner(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->height() == column->height(); }, 5)) << "the screen takes its strip back";

    // A failure stays longer than a plain message.
    AppModelTesting::setStatusMessage(model, "Operazione interrotta: impossibile leggere la cartella.",
                                      StatusOutcome::failed);
    ASSERT_NE(view.banner(), nullptr);
    ASSERT_EQ(view.banner()->outcome(), StatusOutcome::failed);
    QElapsedTimer attention;
    attention.start();
    ASSERT_TRUE(waitUntil([&] { return !model.statusMessage().has_value(); }, 10));
    EXPECT_GE(attention.elapsed(), 3'800);

    // The next action: a click on the banner itself keeps it, a click in the screen dismisses it.
    environment.bannerLifetime = std::chrono::minutes(5);
    root = std::make_unique<RootView>(model, environment);
    root->resize(1080, 720);
    root->show();
    AppModelTesting::setStatusMessage(model, "Mappa completata: 12 elementi.");
    QTest::qWait(350);
    ASSERT_NE(root->banner(), nullptr);
    QTest::mouseClick(root->banner(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(model.statusMessage().has_value());
    QTest::mouseClick(root->sectionSwitch(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_FALSE(model.statusMessage().has_value());
    AppModelTesting::setStatusMessage(model, "Mappa completata: 13 elementi.");
    QTest::qWait(350);
    QTest::keyClick(root->sectionSwitch(), Qt::Key_Down);
    EXPECT_FALSE(model.statusMessage().has_value());
}

// A refusal says what the user must do to go on: the banner shows the whole of it (here the
// helper's, as a user who is not the administrator meets it, with a project path that has a
// space), in both languages and under every font the application may pick, and it stays until
// the user closes it: no time limit, and a click elsewhere in the window leaves it.
TEST_F(RootViewTest, ARefusalIsShownWholeAndStaysUntilClosed) {
    AppModel& model = harness.model();
    const PrivilegedTools::Refused refused(
        "/home/anna/Progetti/Corvane prova/build/Corvane.app/Contents/Helpers/CorvaneServiceManager",
        PrivilegedTools::Failure::insecure);
    for (const char* language : {"it", "en"}) {
        SCOPED_TRACE(language);
        const corvane::testing::ScopedLanguage scoped(language);
        const std::string text = L10n::format("Helper amministrativo non disponibile: {0}",
                                              AppErrorText::message(refused, L10n::language()));
        const QString shown = QString::fromStdString(L10n::tr(text));
        ASSERT_TRUE(shown.contains(language == std::string("it") ? QStringLiteral("da chi non è l’amministratore")
                                                                 : QStringLiteral("administrator")))
            << shown.toStdString();
        corvane::testing::forEachFontFamily([&](const std::string&) {
            makeSmallRoot(std::chrono::milliseconds(2'000));
            AppModelTesting::setStatusMessage(model, text, StatusOutcome::refused);
            settle();
            StatusBeacon* banner = root->banner();
            ASSERT_NE(banner, nullptr);
            EXPECT_EQ(banner->outcome(), StatusOutcome::refused);
            // In place once it has slid in from the bottom edge, 12 points above it.
            QWidget* column = root->sectionSwitch()->parentWidget();
            ASSERT_TRUE(waitUntil([&] {
                return banner->mapTo(column, QPoint(0, banner->height() - 1)).y() == column->height() - 12 - 1;
            }, 5));
            // Every word laid out, inside the banner, and no ellipsis: a long path may wrap anywhere,
            // so the words are compared without the spaces the lines put between them.
            // (The beacon paints through its shadow effect, which the text recorder does not see:
            // its lines as it lays them out for its own width are what it paints.)
            const QString drawn = banner->displayedLines().join(QLatin1Char(' '));
            EXPECT_GE(banner->height(), banner->heightForWidth(banner->width())) << "every line has room";
            EXPECT_TRUE(QString(drawn).remove(QLatin1Char(' ')).contains(QString(shown).remove(QLatin1Char(' '))))
                << drawn.toStdString();
            EXPECT_FALSE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
            EXPECT_TRUE(corvane::testing::cutTexts(*banner).empty());
            const QRect inWindow(banner->mapTo(root.get(), QPoint(0, 0)), banner->size());
            EXPECT_TRUE(root->rect().contains(inWindow)) << "the whole banner lies in the window";

            EXPECT_EQ(root->bannerTimeLeft(), std::nullopt) << "no time limit";
            QTest::qWait(350);  // past the click that may be on its way as a message appears
            QTest::mouseClick(root->sectionSwitch(), Qt::LeftButton, {}, QPoint(200, 200));
            QTest::keyClick(root->sectionSwitch(), Qt::Key_Down);
            EXPECT_EQ(model.statusMessage(), std::optional<std::string>(text)) << "a click elsewhere leaves it";
            ASSERT_NE(root->banner(), nullptr);
            root->banner()->closeButton()->click();
            EXPECT_FALSE(model.statusMessage().has_value());
            root.reset();
        });
        // A failure as long stays its reading time, longer than the attention time.
        RootView::Environment environment = harness.rootEnvironment();
        environment.attentionBannerLifetime = std::chrono::milliseconds(4'000);
        root = std::make_unique<RootView>(model, environment);
        root->show();
        AppModelTesting::setStatusMessage(model, text, StatusOutcome::failed);
        ASSERT_TRUE(root->bannerTimeLeft().has_value());
        EXPECT_GT(*root->bannerTimeLeft(), std::chrono::milliseconds(10'000)) << shown.size() << " characters";
        model.dismissStatusMessage();
        root.reset();
    }
}

// A banner stays up by itself as long as its text takes to read, never less than its kind's
// time: a long failure outlasts the attention time, a short note keeps the plain one.
TEST(RootViewPresenterTests, ABannerStaysAsLongAsItsTextTakesToRead) {
    using std::chrono::milliseconds;
    const milliseconds plain(8'000), attention(20'000);
    const std::string shortText = "Pulizia completata.";
    const std::string longText(400, 'a');
    const std::string accented = "è";  // one character, two bytes
    EXPECT_EQ(bannerReadingTime(accented), bannerReadingTime("e"));
    EXPECT_GT(bannerReadingTime(longText), bannerReadingTime(shortText));
    EXPECT_GE(bannerReadingTime(longText), milliseconds(400 * 50)) << "at most 20 characters a second";
    struct Case {
        const char* name;
        const std::string* text;
        StatusOutcome outcome;
        std::optional<milliseconds> lifetime;
    };
    const Case cases[] = {
        {"a short note", &shortText, StatusOutcome::done, plain},
        {"a short failure", &shortText, StatusOutcome::failed, attention},
        {"a long note", &longText, StatusOutcome::done, bannerReadingTime(longText)},
        {"a long partial result", &longText, StatusOutcome::partial, bannerReadingTime(longText)},
        {"a refusal", &shortText, StatusOutcome::refused, std::nullopt},
        {"a long refusal", &longText, StatusOutcome::refused, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bannerLifetime(*c.text, c.outcome, plain, attention), c.lifetime) << c.name;
    }
    for (const StatusOutcome outcome : {StatusOutcome::partial, StatusOutcome::refused, StatusOutcome::failed}) {
        EXPECT_FALSE(bannerYieldsToNextAction(outcome)) << toString(outcome);
    }
    EXPECT_TRUE(bannerYieldsToNextAction(StatusOutcome::done));
}

// A page that keeps a button on its bottom edge, as the screens keep their footers: the button
// moves whenever the screen's height changes.
class BottomButtonKeeper final : public QObject {
public:
    explicit BottomButtonKeeper(QWidget* screen) : QObject(screen), screen_(screen), button_(new QPushButton(screen)) {
        button_->setText(QStringLiteral("Sposta nel Cestino"));
        button_->resize(160, 36);
        screen->installEventFilter(this);
        place();
        button_->show();
        button_->raise();
        QObject::connect(button_, &QAbstractButton::clicked, button_, [this] { ++clicks; });
    }
    QPushButton* button() const { return button_; }
    int clicks = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == screen_ && event->type() == QEvent::Resize) place();
        return false;
    }

private:
    void place() { button_->move(40, screen_->height() - button_->height() - 10); }
    QWidget* screen_;
    QPushButton* button_;
};

// The click that dismisses the banner (and any click while the banner comes or goes) acts on what
// was under the pointer when it was pressed: the page keeps its geometry from the press to the
// release, however long the button is held, and while the pointer then rests on the button; it
// takes the height the banner leaves it once the pointer has left the page.
TEST_F(RootViewTest, AClickActsOnWhatWasUnderThePointerWhenItWasPressed) {
    AppModel& model = harness.model();
    makeSmallRoot(std::chrono::minutes(5));
    SectionSwitch* screen = root->sectionSwitch();
    QWidget* column = screen->parentWidget();
    BottomButtonKeeper keeper(screen);
    struct Case {
        const char* name;
        bool bannerUpAtPress;  // else it comes up while the button is held
    };
    for (const Case c : {Case{"the press that dismisses the banner", true}, Case{"a banner that comes while held", false}}) {
        SCOPED_TRACE(c.name);
        if (c.bannerUpAtPress) {
            AppModelTesting::setStatusMessage(model, "Operazione completata: 3 elementi spostati nel Cestino.");
            ASSERT_TRUE(waitUntil([&] { return screen->height() < column->height(); }, 5));
            QTest::qWait(350);  // the banner takes clicks once it has settled
        }
        const QRect before = screen->geometry();
        const QPoint pressed = keeper.button()->mapTo(root.get(), keeper.button()->rect().center());
        ASSERT_EQ(root->childAt(pressed), keeper.button());
        // Through the window, as the platform delivers a press: to the control under the pointer.
        QWindow* window = root->windowHandle();
        ASSERT_NE(window, nullptr);
        QTest::mousePress(window, Qt::LeftButton, {}, pressed);
        ASSERT_TRUE(keeper.button()->isDown());
        if (c.bannerUpAtPress) {
            EXPECT_FALSE(model.statusMessage().has_value()) << "the press dismisses the message";
        } else {
            AppModelTesting::setStatusMessage(model, "Operazione completata: 3 elementi spostati nel Cestino.");
        }
        QTest::qWait(500);  // longer than the banner's slide
        EXPECT_EQ(screen->geometry(), before) << "the page moved under the held button";
        QTest::mouseRelease(window, Qt::LeftButton, {}, pressed);
        EXPECT_EQ(keeper.clicks, 1) << "the click reached the button it was pressed on";
        keeper.clicks = 0;
        QTest::qWait(100);
        EXPECT_EQ(screen->geometry(), before) << "the page moved under the pointer resting after the click";
        // Once the pointer has left the page, the page takes the height the banner leaves it.
        QTest::mouseMove(window, root->sidebar()->mapTo(root.get(), root->sidebar()->rect().center()));
        ASSERT_TRUE(waitUntil(
            [&] { return c.bannerUpAtPress ? screen->height() == column->height() : screen->height() < column->height(); }, 5));
        model.dismissStatusMessage();
        ASSERT_TRUE(waitUntil([&] { return screen->height() == column->height(); }, 5));
    }
}

// A banner that comes or goes by itself moves nothing under a resting pointer: the page keeps its
// geometry (the coming banner lies over its bottom edge meanwhile), and the control under the
// pointer is still there and takes the click; the page takes its new height once the pointer has
// left the page for the sidebar.
TEST_F(RootViewTest, TheBannerLeavingByItsTimerUnderARestingPointerMovesNothing) {
    AppModel& model = harness.model();
    struct Case {
        const char* name;
        bool leaves;  // else it comes
    };
    for (const Case c : {Case{"the banner leaves by its timer", true}, Case{"a banner comes", false}}) {
        SCOPED_TRACE(c.name);
        // Long enough that a busy machine has the pointer resting before the banner's time is up.
        makeSmallRoot(c.leaves ? std::chrono::milliseconds(2'000) : std::chrono::milliseconds(std::chrono::minutes(5)));
        SectionSwitch* screen = root->sectionSwitch();
        QWidget* column = screen->parentWidget();
        BottomButtonKeeper keeper(screen);
        QWindow* window = root->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint aside = root->sidebar()->mapTo(root.get(), root->sidebar()->rect().center());
        QTest::mouseMove(window, aside);
        if (c.leaves) {
            AppModelTesting::setStatusMessage(model, "Operazione completata: 3 elementi spostati nel Cestino.");
            ASSERT_TRUE(waitUntil([&] { return screen->height() < column->height(); }, 5));
        }
        const QRect before = screen->geometry();
        const QPoint resting = keeper.button()->mapTo(root.get(), keeper.button()->rect().center());
        ASSERT_EQ(root->childAt(resting), keeper.button());
        QTest::mouseMove(window, resting);
        if (c.leaves) {
            ASSERT_TRUE(model.statusMessage().has_value()) << "the pointer came to rest while the banner was up";
            ASSERT_TRUE(waitUntil([&] { return !model.statusMessage().has_value(); }, 10)) << "its time is up";
        } else {
            AppModelTesting::setStatusMessage(model, "Operazione completata: 3 elementi spostati nel Cestino.");
            ASSERT_NE(root->banner(), nullptr);
        }
        QTest::qWait(500);  // longer than the banner's slide
        EXPECT_EQ(screen->geometry(), before) << "the page moved under the resting pointer";
        if (c.leaves) {
            EXPECT_EQ(root->childAt(resting), keeper.button());
            QTest::mouseClick(window, Qt::LeftButton, {}, resting);
            EXPECT_EQ(keeper.clicks, 1) << "the click reached the button the pointer rested on";
        }
        QTest::mouseMove(window, aside);
        ASSERT_TRUE(waitUntil(
            [&] { return c.leaves ? screen->height() == column->height() : screen->height() < column->height(); }, 5))
            << "the page takes its new height once the pointer has left it";
        model.dismissStatusMessage();
        ASSERT_TRUE(waitUntil([&] { return screen->height() == column->height(); }, 5));
    }
}

// The text-drawing widgets of `screen` that its frames cut (a text in a scrolled list may be
// scrolled out of sight, which is no cut).
QStringList textsCutByTheirFrames(QWidget* screen, QWidget* window) {
    QStringList cut;
    for (QWidget* widget : screen->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->size().isEmpty()) continue;
        bool scrolled = false;
        for (const QWidget* parent = widget->parentWidget(); parent != nullptr && parent != window; parent = parent->parentWidget()) {
            if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()); area && area->viewport() == parent) {
                scrolled = true;
            }
        }
        const QRect full(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (scrolled || corvane::testing::visibleRect(widget, window) == full) continue;
        for (const auto& text : corvane::testing::drawnTexts(*widget)) {
            if (!text.text.trimmed().isEmpty()) cut << text.text;
        }
    }
    return cut;
}

// The banner takes its strip from the screen, and what the screen then shows stays whole: no
// heading or hero text is cut by its frame, in any section, at the default and the smallest
// window, in Italian and English, under a banner of three lines.
TEST_F(RootViewTest, TheScreenTheBannerSqueezesCutsNoText) {
    AppModel& model = harness.model();
    for (const char* language : {"it", "en"}) {
        SCOPED_TRACE(language);
        const corvane::testing::ScopedLanguage scoped(language);
        // The same message for every section keeps its first time: it must outlast the whole
        // walk however slowly a loaded machine makes it.
        RootView::Environment environment = harness.rootEnvironment();
        environment.bannerLifetime = environment.attentionBannerLifetime = std::chrono::minutes(10);
        root = std::make_unique<RootView>(model, environment);
        root->show();
        for (const QSize size : {QSize(1240, 790), QSize(1080, 720)}) {
            root->resize(size);
            for (const AppSection section : kAllAppSections) {
                model.setSection(section);
                if (auto* tools = qobject_cast<ToolboxView*>(root->sectionSwitch()->currentScreen())) {
                    tools->run(ToolKind::trash);
                    // The banner waits for the tool's reading; a loaded machine may not have ended it yet.
                    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
                }
                AppModelTesting::setStatusMessage(
                    model, "Helper amministrativo non disponibile: L’operazione ha superato il tempo disponibile. Attiva "
                           "di nuovo l’helper dalle impostazioni e ripeti la lettura dei dati di sistema del Mac.");
                settle();
                ASSERT_NE(root->banner(), nullptr);
                const QStringList cut = textsCutByTheirFrames(root->sectionSwitch(), root.get());
                EXPECT_TRUE(cut.isEmpty()) << size.width() << " x " << size.height() << ", " << toString(section) << ": "
                                           << cut.join(QStringLiteral(" | ")).toStdString();
            }
        }
        model.dismissStatusMessage();
    }
}

TEST_F(RootViewTest, OverlayExistsExactlyWhileWorkingAndIsNewForEveryOperation) {
    // The applications screen reads the applications when shown; its placeholder page keeps the
    // model idle, so only this test's own changes make it work.
    const ScopedSectionScreen placeholder(AppSection::applications, {});
    AppModel& model = harness.model();
    model.setSection(AppSection::applications);
    RootView& view = makeRoot();
    EXPECT_EQ(view.overlay(), nullptr);

    // Working with no operation named and no message: the section's operation, the default text.
    AppModelTesting::setIsWorking(model, true);
    ScanOverlay* overlay = view.overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->presentation().headline, "Leggo le applicazioni");
    EXPECT_EQ(overlay->presentation().message, "Corvane sta leggendo il disco…");
    EXPECT_FALSE(overlay->presentation().showsStop) << "no scan runs: nothing to stop";
    EXPECT_EQ(overlay->geometry(), view.rect());

    // Inputs follow the model without a new overlay.
    AppModelTesting::setWorkOperation(model, WorkOperation::modifying());
    AppModelTesting::setWorkProgress(model, 0.4567);
    EXPECT_EQ(view.overlay(), overlay);
    EXPECT_EQ(overlay->presentation().headline, "Completo l’operazione");
    EXPECT_EQ(overlay->presentation().progressText, "45%");

    AppModelTesting::setIsWorking(model, false);
    EXPECT_EQ(view.overlay(), nullptr);
    QPointer<ScanOverlay> finished(overlay);
    ASSERT_TRUE(waitUntil([&] { return finished.isNull(); }, 3)) << "the finished overlay fades out and goes";

    // Section fallbacks of the table, and a fresh clock for every operation.
    for (const auto& [section, headline] : std::vector<std::pair<AppSection, std::string>>{
             {AppSection::clutter, "Leggo il disco"}, {AppSection::cloudCleanup, "Misuro lo spazio"}}) {
        model.setSection(section);
        AppModelTesting::setWorkProgress(model, std::nullopt);
        AppModelTesting::setIsWorking(model, true);
        ASSERT_NE(view.overlay(), nullptr);
        EXPECT_EQ(view.overlay()->presentation().headline, headline);
        EXPECT_EQ(view.overlay()->presentation().elapsedText, "0 s");
        harness.monotonic += 7.5;
        AppModelTesting::setWorkProgress(model, 0.1);  // any change redraws the texts
        EXPECT_EQ(view.overlay()->presentation().elapsedText, "7 s");
        AppModelTesting::setIsWorking(model, false);
    }
}

TEST_F(RootViewTest, SoundsPlayOncePerTransitionAndFollowThePreference) {
    RootView& view = makeRoot();
    EXPECT_TRUE(view.scanSoundsEnabled()) << "on by default";
    EXPECT_TRUE(harness.sounds.empty()) << "nothing plays when the window appears";

    harness.startLongScan();
    ASSERT_EQ(harness.sounds, std::vector<OperationSound>{OperationSound::opening});
    harness.finishScan();
    EXPECT_EQ(harness.sounds, (std::vector<OperationSound>{OperationSound::opening, OperationSound::completion}));

    // The overlay's toggle, switched off during an operation, silences its completion and is stored.
    harness.sounds.clear();
    harness.startLongScan();
    ASSERT_NE(view.overlay(), nullptr);
    EXPECT_EQ(view.overlay()->presentation().kindLine, "Analisi locale");
    QTest::mouseClick(view.overlay()->soundButton(), Qt::LeftButton);
    EXPECT_FALSE(view.overlay()->soundEnabled());
    EXPECT_EQ(view.overlay()->soundButton()->text(), QStringLiteral("Suono spento"));
    EXPECT_EQ(harness.defaults->value(kScanSoundsKey), nlohmann::json(false));
    harness.finishScan();
    EXPECT_EQ(harness.sounds, std::vector<OperationSound>{OperationSound::opening});

    // Off: neither sound. The next overlay starts with the stored preference.
    harness.sounds.clear();
    harness.startLongScan();
    ASSERT_NE(view.overlay(), nullptr);
    EXPECT_FALSE(view.overlay()->soundEnabled());
    EXPECT_EQ(view.overlay()->soundButton()->text(), QStringLiteral("Suono spento"));
    harness.finishScan();
    EXPECT_TRUE(harness.sounds.empty());
}

TEST_F(RootViewTest, TheBackdropTakesTheSectionsAccent) {
    AppModel& model = harness.model();
    MotionSettings::instance().setReduceMotion(true);
    RootView& view = makeRoot();
    EXPECT_EQ(view.backdrop()->accent(), CorvaneTheme::accent(AppSection::overview));
    model.setSection(AppSection::clutter);
    EXPECT_EQ(view.backdrop()->accent(), CorvaneTheme::accent(AppSection::clutter));
    MotionSettings::instance().setReduceMotion(false);
    model.setSection(AppSection::spaceMap);
    EXPECT_TRUE(waitUntil([&] { return view.backdrop()->accent() == CorvaneTheme::accent(AppSection::spaceMap); }, 3));
}

// The rail is dark ink under its rows, whatever the application's palette: a light fill there
// leaves the muted row titles unreadable.
TEST_F(RootViewTest, TheSidebarRailStaysDarkBetweenAndBelowItsRows) {
    RootView& view = makeRoot();
    settle();
    const QImage image = view.grab().toImage();
    const SidebarRow* last = view.sidebar()->row(AppSection::activity);
    const QPoint below = last->mapTo(&view, QPoint(last->width() / 2, last->height() + 24));
    const QPoint between = last->mapTo(&view, QPoint(last->width() - 4, -2));
    for (const QPoint& point : {below, between}) {
        ASSERT_TRUE(image.rect().contains(point));
        EXPECT_LT(QColor(image.pixel(point)).lightnessF(), 0.25) << point.x() << "," << point.y();
    }
}

}  // namespace rootViewTests
}  // namespace
}  // namespace corvane::ui
