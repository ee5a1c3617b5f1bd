// The shared empty-state card: the section's mascot or the symbol disc, and the looked-up texts.
#include <gtest/gtest.h>

#include <QLabel>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/EmptyModule.h"

namespace corvane::ui {
namespace {

// English texts for the scope of a test; the program has no language preference otherwise.
struct EnglishTexts {
    EnglishTexts() { L10n::setPreferredLanguagesOverride({"en"}); }
    ~EnglishTexts() { L10n::clearPreferredLanguagesOverride(); }
};

TEST(EmptyModule, ASectionShowsItsMascotOtherwiseTheSymbolDisc) {
    EnglishTexts english;
    EmptyModule card(EmptyModule::Content{AppSection::clutter, QStringLiteral("doc.on.doc.fill"), QStringLiteral("Cartella vuota"),
                      QStringLiteral("Accesso incompleto"), CorvaneTheme::coral()});
    card.resize(600, 400);
    card.show();
    EXPECT_FALSE(card.showsSymbol());
    auto* mascot = card.findChild<CorvaneSectionMascotView*>();
    ASSERT_NE(mascot, nullptr);
    EXPECT_TRUE(mascot->isVisible());
    EXPECT_EQ(mascot->section(), AppSection::clutter);
    EXPECT_EQ(card.shownTitle(), QStringLiteral("Empty folder"));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("emptyModuleDetail"))->text(), QStringLiteral("Incomplete access"));

    card.setContent(EmptyModule::Content{std::nullopt, QStringLiteral("folder"), QStringLiteral("Cartella vuota"), QString(),
                     CorvaneTheme::violet()});
    EXPECT_TRUE(card.showsSymbol());
    EXPECT_FALSE(mascot->isVisible()) << "no section: the symbol disc instead";
    EXPECT_FALSE(card.findChild<QLabel*>(QStringLiteral("emptyModuleDetail"))->isVisible()) << "an empty detail is left out";
    // Centred in the space it is given.
    const QLabel* title = card.findChild<QLabel*>(QStringLiteral("emptyModuleTitle"));
    EXPECT_NEAR(title->geometry().center().x(), card.width() / 2, 2);
}

}  // namespace
}  // namespace corvane::ui
