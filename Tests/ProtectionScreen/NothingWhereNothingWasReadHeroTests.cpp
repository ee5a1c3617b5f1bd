// The integrity summary's verdicts decided from the findings and from how much was read together:
// a check over a partial list of applications, with places of persistence left unread, or of no
// application at all gives no green all-clear in the hero nor in the empty findings.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "Corvane/Privacy/IntegrityChecks.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusPresenter.h"
#include "Corvane/UI/Protection/ProtectionPresenter.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace nothingWhereNothingWasReadHeroTests {

TEST(NothingWhereNothingWasRead, TheIntegrityHeroOverAPartialReadingOrNoApplicationIsNoAllClear) {
    const testing::ScopedLanguage italian("it");
    const UnreadStartupFolder place{"/Library/LaunchDaemons", EACCES};
    const struct Case {
        const char* what;
        bool macProtections;  // false: a Linux host, with neither Gatekeeper nor XProtect
        std::size_t applications;
        bool overPartialApplications;
        bool placeUnread;
        const char* heroTitle;
        ProtectionTint heroAccent;
        const char* emptyTitle;
        ProtectionTint emptyTint;
    } cases[] = {
        {"a whole reading", true, 3, false, false, "Nessun problema urgente", ProtectionTint::mint,
         "Nessun intervento richiesto", ProtectionTint::mint},
        {"a partial list", true, 3, true, false, "Controllo non completo", ProtectionTint::amber,
         "Elenco delle app letto in parte", ProtectionTint::amber},
        {"a partial list on a host", false, 3, true, false, "Controllo non completo", ProtectionTint::amber,
         "Elenco delle app letto in parte", ProtectionTint::amber},
        {"a partial list that gave no application", false, 0, true, false, "Controllo non completo",
         ProtectionTint::amber, "Elenco delle app letto in parte", ProtectionTint::amber},
        {"a partial list and a place unread", true, 3, true, true, "Controllo non completo", ProtectionTint::amber,
         "Elementi in background non letti per intero", ProtectionTint::amber},
        {"no application checked on a host", false, 0, false, false, "Nessuna app controllata", ProtectionTint::muted,
         "Nessuna app controllata", ProtectionTint::muted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProtectionReport report =
            IntegrityChecks::report({true, "5287", c.macProtections}, {}, {}, c.applications, 1.5,
                                    c.placeUnread ? std::vector<UnreadStartupFolder>{place} : std::vector<UnreadStartupFolder>{});
        const ProtectionSummary::Hero hero = ProtectionSummary::hero(report, false, c.overPartialApplications);
        EXPECT_EQ(hero.title.toStdString(), c.heroTitle);
        EXPECT_EQ(hero.accent, c.heroAccent);

        ProtectionModelView view;
        view.report = &report;
        view.reportOverPartialApplications = c.overPartialApplications;
        const ProtectionSummary::Findings findings = ProtectionSummary::findings(view, report);
        ASSERT_TRUE(findings.empty);
        EXPECT_EQ(findings.emptyTitle.toStdString(), c.emptyTitle);
        EXPECT_EQ(findings.emptyTint, c.emptyTint);
        // The green shield is the all-clear's alone.
        EXPECT_EQ(findings.emptySymbol == QStringLiteral("checkmark.shield.fill"), c.emptyTint == ProtectionTint::mint);
        EXPECT_EQ(ProtectionSummary::completionState(view)->toStdString(),
                  c.overPartialApplications || c.placeUnread ? "Controllo non completo" : "Controllo completato");

        // Stato del Mac on a host follows the same report: no all-clear where Integrità gives none.
        if (!c.macProtections) {
            DeviceProtectionStatus host;
            host.hasMacProtections = false;
            const auto row = DeviceStatusPresenter::protection(
                host, DeviceStatusPresenter::integrity(report, c.overPartialApplications), "it");
            EXPECT_EQ(row.headline, c.overPartialApplications ? "Integrità controllata in parte" : "Nessuna app controllata");
        }
    }
}

// The hero's green tick says Gatekeeper and XProtect were read as on: where they are not part of
// the system (a Linux host) it says so, without a tick, whatever was checked; a protection off or
// not read is one to check, and places left unread make the check incomplete.
TEST(NothingWhereNothingWasRead, TheHerosProtectionTickFollowsTheProtectionsRead) {
    const testing::ScopedLanguage italian("it");
    const UnreadStartupFolder place{"/Library/LaunchDaemons", EACCES};
    const struct Case {
        const char* what;
        bool macProtections;  // false: a Linux host; true: a Mac, worded as on a Mac
        bool gatekeeperOn;
        std::optional<std::string> xprotect;
        std::size_t applications;
        bool placeUnread;
        const char* text;
        ProtectionTint tint;
    } cases[] = {
        {"a host after no application", false, true, "5287", 0, false,
         "Gatekeeper e XProtect non fanno parte di questo sistema", ProtectionTint::muted},
        {"a host after three applications", false, true, "5287", 3, false,
         "Gatekeeper e XProtect non fanno parte di questo sistema", ProtectionTint::muted},
        {"a host with a place unread", false, true, "5287", 3, true,
         "Controllo non completo: alcuni elementi in background non sono stati letti", ProtectionTint::amber},
        {"a Mac with both on", true, true, "5287", 3, false, "Le protezioni di macOS risultano attive",
         ProtectionTint::mint},
        {"a Mac with Gatekeeper off", true, false, "5287", 3, false, "Una protezione di macOS va controllata",
         ProtectionTint::amber},
        {"a Mac whose XProtect version was not read", true, true, std::nullopt, 3, false,
         "Una protezione di macOS va controllata", ProtectionTint::amber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<testing::ScopedMacWording> macWording;
        if (c.macProtections) macWording.emplace();
        const ProtectionReport report =
            IntegrityChecks::report({c.gatekeeperOn, c.xprotect, c.macProtections}, {}, {}, c.applications, 1.5,
                                    c.placeUnread ? std::vector<UnreadStartupFolder>{place} : std::vector<UnreadStartupFolder>{});
        const ProtectionSummary::Hero hero = ProtectionSummary::hero(report, false, false);
        EXPECT_EQ(hero.protectionsText.toStdString(), c.text);
        EXPECT_EQ(hero.protectionsTint, c.tint);
        // The green tick is the protections' all-clear alone.
        EXPECT_EQ(hero.protectionsSymbol == QStringLiteral("checkmark.shield.fill"), c.tint == ProtectionTint::mint);
    }
}

// The signatures' row on the summary gives its all-clear only over a whole list of applications:
// over a partial one it says the check is not complete, in either language.
TEST(NothingWhereNothingWasRead, TheSignaturesRowOverAPartialListIsNoAllClear) {
    const struct Case {
        const char* language;
        bool overPartialApplications;
        const char* value;
        ProtectionTint tint;
    } cases[] = {
        {"it", false, "Tutto regolare", ProtectionTint::mint},
        {"it", true, "Non completo", ProtectionTint::amber},
        {"en", true, "Not complete", ProtectionTint::amber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.overPartialApplications ? " partial" : " whole"));
        const testing::ScopedLanguage language(c.language);
        const ProtectionReport report = IntegrityChecks::report({true, "5287", true}, {}, {}, 3, 1.5, {});
        ProtectionModelView view;
        view.report = &report;
        view.reportOverPartialApplications = c.overPartialApplications;
        const auto links = ProtectionSummary::auditLinks(view, report);
        EXPECT_EQ(links[0].value.toStdString(), c.value);
        EXPECT_EQ(links[0].accent, c.tint);
    }
}

}  // namespace nothingWhereNothingWasReadHeroTests
}  // namespace
}  // namespace corvane::ui
