// The dashboard's texts as tables: headlines, the protection row, the advice and its edges, every
// tile with complete and with missing readings, the battery, network and accessory texts, the
// metric formatters in Italian and English, and the uptime. The tests run on the host, so a text
// about the system speaks of it, not of macOS.
#include <gtest/gtest.h>

#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

#include <cerrno>
#include <cmath>
#include <limits>

#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceMetricKind.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceMetricText.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusPresenter.h"
#include "DeviceStatusScreen/DeviceSnapshots.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace deviceStatusPresenterTests {

using testing::bareSnapshot;
using testing::healthySnapshot;

// Looks a tile up by kind rather than by index, so a check does not depend on the tile order. A
// kind that is absent throws, and gtest reports the uncaught exception as a failure of the test.
const DeviceTilePresentation& tile(const DeviceDashboardPresentation& presentation, DeviceMetricKind kind) {
    for (const auto& tile : presentation.tiles) {
        if (tile.kind == kind) return tile;
    }
    throw std::logic_error("no tile");
}

// Every kind's raw name parses back to that kind. Parsing is case-sensitive, so "CPU" is rejected,
// and an empty name gives no kind.
TEST(DeviceMetricKinds, RawValuesTitlesAndAccents) {
    for (const DeviceMetricKind kind : kAllDeviceMetricKinds) {
        EXPECT_EQ(deviceMetricKindFromString(toString(kind)), kind);
    }
    EXPECT_EQ(deviceMetricKindFromString("cpu"), DeviceMetricKind::cpu);
    EXPECT_EQ(deviceMetricKindFromString("CPU"), std::nullopt);
    EXPECT_EQ(deviceMetricKindFromString(""), std::nullopt);
    EXPECT_EQ(title(DeviceMetricKind::devices), "Dispositivi connessi");
    // Accents pair up: storage and fans mint, memory and graphics violet, processor and network
    // ice. Battery and devices each have a colour of their own.
    EXPECT_EQ(accent(DeviceMetricKind::storage), corvane::CorvaneTheme::mint);
    EXPECT_EQ(accent(DeviceMetricKind::fan), corvane::CorvaneTheme::mint);
    EXPECT_EQ(accent(DeviceMetricKind::memory), corvane::CorvaneTheme::violet);
    EXPECT_EQ(accent(DeviceMetricKind::gpu), corvane::CorvaneTheme::violet);
    EXPECT_EQ(accent(DeviceMetricKind::cpu), corvane::CorvaneTheme::ice);
    EXPECT_EQ(accent(DeviceMetricKind::network), corvane::CorvaneTheme::ice);
    EXPECT_EQ(accent(DeviceMetricKind::battery), corvane::CorvaneTheme::amber);
    EXPECT_EQ(accent(DeviceMetricKind::devices), corvane::CorvaneTheme::coral);
    // A width above one only proves that each kind has a drawn image, not which one.
    for (const DeviceMetricKind kind : kAllDeviceMetricKinds) {
        EXPECT_GT(image(kind).width(), 1) << toString(kind);
    }
}

TEST(DeviceMetricTexts, NumbersRoundHalvesAwayFromZeroInTheLanguage) {
    struct Case {
        double value;
        const char* italian;
        const char* english;
    };
    const Case cases[] = {
        {72.4, "72", "72"},     {72.6, "73", "73"},     {72.5, "73", "73"}, {70.5, "71", "71"},
        {0, "0", "0"},          {-0.5, "-1", "-1"},     {1234.5, "1.235", "1,235"},
        {std::nan(""), "—", "—"}, {std::numeric_limits<double>::infinity(), "—", "—"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DeviceMetricText::integer(c.value, "it"), c.italian);
        EXPECT_EQ(DeviceMetricText::integer(c.value, "en"), c.english);
    }
}

TEST(DeviceMetricTexts, FanSpeedAndMode) {
    DeviceFanStatus fans;
    // No status at all is "Non disponibile", while a status with no readings is "Nessuna ventola".
    EXPECT_EQ(DeviceMetricText::fanSpeed(std::nullopt, "it"), "Non disponibile");
    EXPECT_EQ(DeviceMetricText::fanSpeed(fans, "it"), "Nessuna ventola");
    fans.readings = {{0, 1200, std::nullopt, std::nullopt, 0}, {1, 1850, std::nullopt, std::nullopt, 0}};
    // With readings of 1200 and 1850 the text takes the highest, grouped by language.
    EXPECT_EQ(DeviceMetricText::fanSpeed(fans, "it"), "1.850 RPM");
    EXPECT_EQ(DeviceMetricText::fanSpeed(fans, "en"), "1,850 RPM");
    // A NaN placed first must be skipped rather than taken as the running maximum, or every later
    // comparison with it would fail.
    fans.readings.insert(fans.readings.begin(), {2, std::nan(""), std::nullopt, std::nullopt, 0});
    EXPECT_EQ(DeviceMetricText::fanSpeed(fans, "it"), "1.850 RPM");  // a NaN first reading does not stick
    fans.readings = {{0, std::nan(""), std::nullopt, std::nullopt, 0}};
    // When no reading is a number, the text falls back to "Non disponibile", as for a missing
    // status.
    EXPECT_EQ(DeviceMetricText::fanSpeed(fans, "it"), "Non disponibile");
    fans.readings = {{0, 1200, std::nullopt, std::nullopt, 0}, {1, 1850, std::nullopt, std::nullopt, 0}};

    struct Case {
        const char* name;
        std::vector<std::optional<std::int32_t>> modes;
        DeviceFanMode selected;
        const char* text;
    };
    // Modes 0 and 3 both count as automatic, and any fan in mode 1 makes the whole set "Manuale".
    // Mode 2, a fan without a mode, or no readings at all give the generic "Velocità ventole". A
    // cool or maximum selection wins over whatever the fans report.
    const Case cases[] = {
        {"one manual fan among automatic ones", {0, 1}, DeviceFanMode::automatic, "Manuale"},
        {"all automatic", {0, 3}, DeviceFanMode::automatic, "Auto"},
        {"another mode", {0, 2}, DeviceFanMode::automatic, "Velocità ventole"},
        {"a fan without mode", {0, std::nullopt}, DeviceFanMode::automatic, "Velocità ventole"},
        {"no readings", {}, DeviceFanMode::automatic, "Velocità ventole"},
        {"cool, whatever the fans report", {1, 1}, DeviceFanMode::cool, "Fresco"},
        {"maximum", {0}, DeviceFanMode::maximum, "Max"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFanStatus status;
        std::int32_t id = 0;
        // Identifiers count up from 0 and every fan turns at 1000, so only the mode differs
        // between cases.
        for (const auto& mode : c.modes) status.readings.push_back({id++, 1000, std::nullopt, std::nullopt, mode});
        EXPECT_EQ(DeviceMetricText::fanMode(status, c.selected), c.text);
    }
    // With no fan status the selected automatic mode has nothing to confirm, so the generic title
    // is shown.
    EXPECT_EQ(DeviceMetricText::fanMode(std::nullopt, DeviceFanMode::automatic), "Velocità ventole");
}

TEST(DeviceMetricTexts, Watts) {
    struct Case {
        std::optional<double> value;
        bool precise;
        const char* italian;
        const char* english;
    };
    const double nan = std::nan("");
    const double infinity = std::numeric_limits<double>::infinity();
    // Missing, NaN and infinite values are "Non disponibile" in both languages. The precise form
    // shows two decimals and words a magnitude under 0.01 as "< 0,01 W" with a non-breaking space;
    // the coarse form rounds 0.004 to "0 W". The sign is dropped, so -4.5 is "4,5 W". A whole
    // number loses its decimals ("12 W"), and thousands are grouped by language.
    const Case cases[] = {
        {std::nullopt, false, "Non disponibile", "Non disponibile"},
        {nan, true, "Non disponibile", "Non disponibile"},
        {-infinity, false, "Non disponibile", "Non disponibile"},
        {0.004, true, "<\u00A00,01 W", "<\u00A00.01 W"},
        {-0.005, true, "<\u00A00,01 W", "<\u00A00.01 W"},
        {0.004, false, "0 W", "0 W"},
        {0, true, "0 W", "0 W"},
        {-4.5, true, "4,5 W", "4.5 W"},
        {12.0, true, "12 W", "12 W"},
        {7.46, false, "7,5 W", "7.5 W"},
        {7.455, true, "7,46 W", "7.46 W"},
        {1234.56, false, "1.234,6 W", "1,234.6 W"},
    };
    for (const auto& c : cases) {
        // A missing value has no number to print, so the trace names it "none".
        SCOPED_TRACE(c.value ? std::to_string(*c.value) : std::string("none"));
        EXPECT_EQ(DeviceMetricText::watts(c.value, c.precise, "it"), c.italian);
        EXPECT_EQ(DeviceMetricText::watts(c.value, c.precise, "en"), c.english);
    }
}

// Gatekeeper on, an XProtect version and a clean check of 142 apps give the good level. The title
// wraps the computer name, the subtitle joins the model and chip names, and the model identifier
// is the hardware's second field. updatedAt is checked only by its prefix because capturedAt is
// the current clock.
TEST(DeviceStatusDashboard, TitleBarAndVerdictOfAHealthyMac) {
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    const auto snapshot = healthySnapshot();
    const auto shown = DeviceStatusPresenter::present(snapshot, DeviceIntegrityCheck{142, 0}, DeviceFanMode::automatic, "it");
    EXPECT_EQ(shown.level, DeviceHealthLevel::good);
    EXPECT_EQ(shown.title, "Stato di Mac di Anna");
    EXPECT_EQ(shown.subtitle, "MacBook Pro con Apple M3 Pro");
    EXPECT_TRUE(shown.updatedAt.starts_with("Aggiornato alle ")) << shown.updatedAt;
    EXPECT_EQ(shown.modelIdentifier, "Mac15,6");
    EXPECT_EQ(shown.headline, "Il Mac sta bene");
    EXPECT_EQ(shown.sentence, "Protezione, spazio e memoria non mostrano problemi.");
    EXPECT_EQ(shown.protection.detail, "Gatekeeper è attivo. XProtect 5290. 142 app controllate.");
    EXPECT_TRUE(shown.protection.isProtected);
    EXPECT_EQ(shown.advice.title, "Non c’è nulla di urgente");
    EXPECT_EQ(shown.advice.destination, AppSection::overview);
}

// The dashboard's sentence gives no all-clear on protection over a check of no application, nor,
// on a host without Apple's protections, before any check: in either language.
TEST(NothingWhereNothingWasRead, TheDeviceSentenceOverNoApplicationOrNoCheck) {
    // Only the first case gives the full all-clear; the others keep space and memory fine but say
    // why protection is not judged.
    const struct Case {
        const char* what;
        bool macProtections;
        std::optional<DeviceIntegrityCheck> integrity;
        const char* language;
        const char* sentence;
    } cases[] = {
        {"a Mac, 142 apps checked", true, DeviceIntegrityCheck{142, 0}, "it", "Protezione, spazio e memoria non mostrano problemi."},
        {"a Mac, no app checked", true, DeviceIntegrityCheck{0, 0}, "it",
         "Spazio e memoria non mostrano problemi; nessuna app è stata controllata."},
        {"a host, no app checked", false, DeviceIntegrityCheck{0, 0}, "en",
         "Storage and memory show no problems; no app was checked."},
        {"a host, never checked", false, std::nullopt, "it",
         "Spazio e memoria non mostrano problemi; l’integrità non è ancora stata controllata."},
        {"a host, never checked", false, std::nullopt, "en",
         "Storage and memory show no problems; integrity has not been checked yet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.language);
        auto snapshot = healthySnapshot();
        // Switches the snapshot between Mac wording and host wording while the rest of it stays
        // healthy.
        snapshot.protection.hasMacProtections = c.macProtections;
        const auto shown = DeviceStatusPresenter::present(snapshot, c.integrity, DeviceFanMode::automatic, c.language);
        EXPECT_EQ(shown.sentence, c.sentence);
    }
}

// Texts that look like catalogue keys or placeholders pass through verbatim: the "{1}" in the name
// is not replaced by the model. "Rete" stays Italian inside the English subtitle. So values are
// not looked up in the catalogue, and text already filled in is not scanned again.
TEST(DeviceStatusDashboard, ValuesAreNeverCatalogueKeysAndFillInOnePass) {
    auto snapshot = healthySnapshot();
    snapshot.computerName = "Memoria {1}";
    snapshot.hardware = {"{1}", "Archiviazione", "Rete"};
    const auto shown = DeviceStatusPresenter::present(snapshot, std::nullopt, DeviceFanMode::automatic, "en");
    EXPECT_EQ(shown.title, "Status of Memoria {1}");
    EXPECT_EQ(shown.subtitle, "{1} with Rete");
    EXPECT_EQ(shown.modelIdentifier, "Archiviazione");
}

// A model and chip the scanner could not read are empty in the snapshot and worded in the
// window's language, never in the language of the reading. The model's name falls back to what the
// computer is: a Mac inside a Mac root, on a Linux host just a computer.
TEST(DeviceStatusDashboard, AnIdentityNotReadIsWordedInTheWindowsLanguage) {
    auto snapshot = healthySnapshot();
    // Sets a fallback identity here, and again inside the loop under each case's root, because the
    // fallback is read while that root is in place.
    snapshot.hardware = DiskScanner::fallbackHardwareIdentity();
    testing::TempDir mac("corvane-identity-mac");
    const struct {
        bool inMacRoot;
        const char* language;
        const char* subtitle;
        const char* model;
    } cases[] = {
        {false, "it", "Computer con Chip non disponibile", "Modello non disponibile"},
        {false, "en", "Computer with Chip not available", "Model not available"},
        {true, "it", "Mac con Chip non disponibile", "Modello non disponibile"},
        {true, "en", "Mac with Chip not available", "Model not available"},
    };
    for (const auto& c : cases) {
        // The Mac root lives only for one iteration: the optional is emplaced for Mac cases and
        // destroyed at the end of the loop body, so the next case starts outside it.
        std::optional<testing::ScopedMacRoot> root;
        if (c.inMacRoot) root.emplace(mac.path());
        snapshot.hardware = DiskScanner::fallbackHardwareIdentity();
        const auto shown = DeviceStatusPresenter::present(snapshot, std::nullopt, DeviceFanMode::automatic, c.language);
        EXPECT_EQ(shown.subtitle, c.subtitle) << c.language;
        EXPECT_EQ(shown.modelIdentifier, c.model) << c.language;
    }
}

// Integrity is left unset; with Mac wording the healthy case still gives the full sentence. A
// missing XProtect version lowers the level to watch, and Gatekeeper off lowers it to attention.
TEST(DeviceStatusDashboard, HeadlinesBySnapshotLevel) {
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    struct Case {
        const char* name;
        std::function<void(DeviceStatusSnapshot&)> change;
        const char* headline;
        const char* sentence;
    };
    const Case cases[] = {
        {"healthy", [](auto&) {}, "Il Mac sta bene", "Protezione, spazio e memoria non mostrano problemi."},
        {"no XProtect version", [](auto& s) { s.protection.xProtectVersion.reset(); }, "C’è qualcosa da controllare",
         "Uno o più valori meritano un controllo."},
        {"Gatekeeper off", [](auto& s) { s.protection.gatekeeperEnabled = false; }, "Il Mac richiede attenzione",
         "Controlla le segnalazioni prima di continuare."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = healthySnapshot();
        c.change(snapshot);
        const auto shown = DeviceStatusPresenter::present(snapshot, std::nullopt, DeviceFanMode::automatic, "it");
        EXPECT_EQ(shown.headline, c.headline);
        EXPECT_EQ(shown.sentence, c.sentence);
    }
}

// Calls the row builder directly, without a snapshot, so each case varies only the protections and
// the check.
TEST(DeviceStatusDashboard, ProtectionRow) {
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    struct Case {
        DeviceProtectionStatus status;
        std::optional<DeviceIntegrityCheck> inspected;
        bool isProtected;
        const char* headline;
        const char* detail;
    };
    const Case cases[] = {
        {{true, "5290"}, DeviceIntegrityCheck{142, 0}, true, "Protezione Mac attiva",
         "Gatekeeper è attivo. XProtect 5290. 142 app controllate."},
        {{true, std::nullopt}, std::nullopt, false, "Protezione da controllare",
         "Gatekeeper è attivo. XProtect non è disponibile."},
        {{false, "5290"}, DeviceIntegrityCheck{0, 0}, false, "Protezione da controllare",
         "Gatekeeper è disattivato. XProtect 5290. 0 app controllate."},
        // A Linux host has neither protection: nothing to judge by them, whatever they read.
        {{false, std::nullopt, false}, DeviceIntegrityCheck{12, 0}, true, "Nessun problema di integrità",
         "Gatekeeper e XProtect non fanno parte di questo sistema. 12 app controllate."},
        {{false, std::nullopt, false}, DeviceIntegrityCheck{12, 2}, true, "Integrità da controllare",
         "Gatekeeper e XProtect non fanno parte di questo sistema. 12 app controllate. 2 segnalazioni aperte."},
        // Places the check could not read: nothing found there is no all-clear.
        {{false, std::nullopt, false}, DeviceIntegrityCheck{12, 0, true, 1}, true, "Integrità controllata in parte",
         "Gatekeeper e XProtect non fanno parte di questo sistema. 12 app controllate. Posizioni non lette: 1."},
        {{true, "5290"}, DeviceIntegrityCheck{142, 0, true, 2}, true, "Protezione Mac attiva",
         "Gatekeeper è attivo. XProtect 5290. 142 app controllate. Posizioni non lette: 2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        const auto row = DeviceStatusPresenter::protection(c.status, c.inspected, "it");
        EXPECT_EQ(row.isProtected, c.isProtected);
        EXPECT_EQ(row.headline, c.headline);
        EXPECT_EQ(row.detail, c.detail);
        // The row may be protected and still not clear: open findings or unread places turn the
        // shield to the exclamation mark and amber. The last case shows this, keeping "Protezione
        // Mac attiva" with two places unread.
        const bool clear =
            c.isProtected && !(c.inspected && (c.inspected->openFindings > 0 || c.inspected->unreadPlaces > 0));
        EXPECT_EQ(row.symbol, clear ? "checkmark.shield.fill" : "exclamationmark.shield.fill");
        EXPECT_EQ(row.symbolColor, clear ? corvane::CorvaneTheme::mint : corvane::CorvaneTheme::amber);
    }
}

// On a Linux host the verdict, the headline and the advice leave Gatekeeper and XProtect out, and
// the texts speak of the computer: a host that could never turn them on is never told to.
TEST(DeviceStatusDashboard, AHostIsNotJudgedByProtectionsItCannotHave) {
    // With no Mac protections, Gatekeeper off and no XProtect version lower nothing: the
    // snapshot's own level stays good.
    auto snapshot = healthySnapshot();
    snapshot.protection = DeviceProtectionStatus{false, std::nullopt, false};
    EXPECT_EQ(snapshot.healthLevel(), DeviceHealthLevel::good);
    const auto shown = DeviceStatusPresenter::present(snapshot, DeviceIntegrityCheck{12, 0}, DeviceFanMode::automatic, "it");
    EXPECT_EQ(shown.level, DeviceHealthLevel::good);
    EXPECT_EQ(shown.headline, "Il computer sta bene");
    // On this host the advice must not ask to turn Gatekeeper on.
    EXPECT_NE(shown.advice.title, "Gatekeeper non risulta attivo");
    const auto english = DeviceStatusPresenter::present(snapshot, std::nullopt, DeviceFanMode::automatic, "en");
    EXPECT_EQ(english.headline, "Your computer is doing well");
    EXPECT_EQ(english.protection.detail, "Gatekeeper and XProtect are not part of this system.");
    // With no check at all the row does not claim integrity is fine; it says the check has not
    // run.
    EXPECT_EQ(english.protection.headline, "Integrity not checked yet") << "nothing found where nothing was looked at";
}

// The advice walks its rules in order and takes the first that holds. Gatekeeper off comes first,
// even with 5 % free. Next, free space under 14 % sends to cleanup: 13,999 of 100,000 is 13.999 %.
// Exactly 14 % is not low. Then a report gives "nothing urgent", and no report asks for the first
// check. A disk of zero capacity counts as not low.
TEST(DeviceStatusDashboard, AdviceTakesTheFirstRuleThatHolds) {
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    struct Case {
        const char* name;
        bool gatekeeper;
        std::int64_t total;
        std::int64_t available;
        bool report;
        const char* title;
        AppSection destination;
    };
    const Case cases[] = {
        {"Gatekeeper off and 5 % free", false, 1000, 50, true, "Gatekeeper non risulta attivo", AppSection::protection},
        {"just under 14 % free", true, 100'000, 13'999, true, "Lo spazio libero sta diventando limitato",
         AppSection::cleanup},
        {"exactly 14 % free, a report", true, 100, 14, true, "Non c’è nulla di urgente", AppSection::overview},
        {"exactly 14 % free, no report", true, 100, 14, false, "Fai il primo controllo di integrità",
         AppSection::protection},
        {"no capacity", true, 0, 0, false, "Fai il primo controllo di integrità", AppSection::protection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = healthySnapshot();
        snapshot.protection.gatekeeperEnabled = c.gatekeeper;
        snapshot.disk = {"Macintosh HD", c.total, c.available};
        const auto advice = DeviceStatusPresenter::advice(
            snapshot, c.report ? std::optional<DeviceIntegrityCheck>(DeviceIntegrityCheck{142, 0}) : std::nullopt, "it");
        EXPECT_EQ(advice.title, c.title);
        EXPECT_EQ(advice.destination, c.destination);
    }
    // Gatekeeper off and 5 % free together still raise the headline to attention, even over a
    // clean check of three apps.
    auto attention = healthySnapshot();
    attention.protection.gatekeeperEnabled = false;
    attention.disk = {"Macintosh HD", 1000, 50};
    EXPECT_EQ(DeviceStatusPresenter::present(attention, DeviceIntegrityCheck{3, 0}, DeviceFanMode::automatic, "it").headline,
              "Il Mac richiede attenzione");
}

// What the latest integrity check left decides whether the dashboard may give an all-clear:
// findings still open raise the level to `watch`, turn the protection row and name themselves in
// an advice ahead of "Non c’è nulla di urgente"; once they are removed the snapshot's own rules
// stand again.
TEST(DeviceStatusDashboard, VerdictProtectionAndAdviceFollowTheIntegrityCheck) {
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    enum class Check { none, clean, open, oneOpen, removed };
    // Builds the report that each check state leaves. No check gives no report. A clean report has
    // no findings, oneOpen one finding, and open and removed four findings, all critical.
    const auto reportOf = [](Check check) -> std::optional<ProtectionReport> {
        if (check == Check::none) return std::nullopt;
        ProtectionReport report;
        report.inspectedApplications = 142;
        // The nested conditional gives 1 for oneOpen, 0 for clean, and 4 for open and removed.
        const std::size_t count = check == Check::oneOpen ? 1 : check == Check::clean ? 0 : 4;
        for (std::size_t index = 0; index < count; ++index) {
            report.findings.push_back({"/Users/anna/Library/LaunchAgents/agent" + std::to_string(index) + ".plist",
                                       "Comando persistente sospetto · agent", "", ProtectionLevel::critical});
        }
        // The model drops what it moved to the Trash from the report it holds.
        if (check == Check::removed) std::erase_if(report.findings, [](const SecurityFinding&) { return true; });
        return report;
    };
    // Expected texts below: Gatekeeper off overrides the findings in the level and the advice.
    // Removed findings read like a clean check, and only low space comes before open findings.
    struct Case {
        Check check;
        bool gatekeeper;
        double freeShare;
        const char* language;
        DeviceHealthLevel level;
        const char* headline;
        const char* protection;
        const char* detail;
        const char* advice;
        AppSection destination;
    };
    const Case cases[] = {
        {Check::none, true, 0.4, "it", DeviceHealthLevel::good, "Il Mac sta bene", "Protezione Mac attiva",
         "Gatekeeper è attivo. XProtect 5290.", "Fai il primo controllo di integrità", AppSection::protection},
        {Check::clean, true, 0.4, "it", DeviceHealthLevel::good, "Il Mac sta bene", "Protezione Mac attiva",
         "Gatekeeper è attivo. XProtect 5290. 142 app controllate.", "Non c’è nulla di urgente", AppSection::overview},
        {Check::open, true, 0.4, "it", DeviceHealthLevel::watch, "C’è qualcosa da controllare",
         "Protezione da controllare", "Gatekeeper è attivo. XProtect 5290. 142 app controllate. 4 segnalazioni aperte.",
         "4 elementi richiedono attenzione", AppSection::protection},
        {Check::oneOpen, true, 0.4, "it", DeviceHealthLevel::watch, "C’è qualcosa da controllare",
         "Protezione da controllare", "Gatekeeper è attivo. XProtect 5290. 142 app controllate. 1 segnalazione aperta.",
         "1 elemento richiede attenzione", AppSection::protection},
        {Check::removed, true, 0.4, "it", DeviceHealthLevel::good, "Il Mac sta bene", "Protezione Mac attiva",
         "Gatekeeper è attivo. XProtect 5290. 142 app controllate.", "Non c’è nulla di urgente", AppSection::overview},
        {Check::none, false, 0.4, "it", DeviceHealthLevel::attention, "Il Mac richiede attenzione",
         "Protezione da controllare", "Gatekeeper è disattivato. XProtect 5290.", "Gatekeeper non risulta attivo",
         AppSection::protection},
        {Check::clean, false, 0.4, "it", DeviceHealthLevel::attention, "Il Mac richiede attenzione",
         "Protezione da controllare", "Gatekeeper è disattivato. XProtect 5290. 142 app controllate.",
         "Gatekeeper non risulta attivo", AppSection::protection},
        {Check::open, false, 0.4, "it", DeviceHealthLevel::attention, "Il Mac richiede attenzione",
         "Protezione da controllare",
         "Gatekeeper è disattivato. XProtect 5290. 142 app controllate. 4 segnalazioni aperte.",
         "Gatekeeper non risulta attivo", AppSection::protection},
        {Check::removed, false, 0.4, "it", DeviceHealthLevel::attention, "Il Mac richiede attenzione",
         "Protezione da controllare", "Gatekeeper è disattivato. XProtect 5290. 142 app controllate.",
         "Gatekeeper non risulta attivo", AppSection::protection},
        // Low space still comes before the findings.
        {Check::open, true, 0.1, "it", DeviceHealthLevel::watch, "C’è qualcosa da controllare",
         "Protezione da controllare", "Gatekeeper è attivo. XProtect 5290. 142 app controllate. 4 segnalazioni aperte.",
         "Lo spazio libero sta diventando limitato", AppSection::cleanup},
        {Check::open, true, 0.4, "en", DeviceHealthLevel::watch, "Something needs a look", "Protection to check",
         "Gatekeeper is on. XProtect 5290. 142 apps checked. 4 open findings.", "4 items need attention",
         AppSection::protection},
        {Check::removed, true, 0.4, "en", DeviceHealthLevel::good, "Your Mac is doing well", "Mac protection active",
         "Gatekeeper is on. XProtect 5290. 142 apps checked.", "Nothing is urgent", AppSection::overview},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.detail) + (c.gatekeeper ? "" : " (Gatekeeper off)") + " / " + c.advice);
        auto snapshot = healthySnapshot();
        snapshot.protection.gatekeeperEnabled = c.gatekeeper;
        // Sets free space as a share of the one-terabyte total: 0.4 gives 400 GB, and 0.1 gives
        // 100 GB, which is 10 % and below the 14 % line.
        snapshot.disk.available = static_cast<std::int64_t>(static_cast<double>(snapshot.disk.total) * c.freeShare);
        // False here means the check did not run over a partial list of applications, so only the
        // findings decide.
        const auto integrity = DeviceStatusPresenter::integrity(reportOf(c.check), false);
        const auto shown = DeviceStatusPresenter::present(snapshot, integrity, DeviceFanMode::automatic, c.language);
        EXPECT_EQ(shown.level, c.level);
        EXPECT_EQ(shown.headline, c.headline);
        // Compares with the presenter's own sentence for the expected level, which ties the
        // sentence to the level rather than to a literal.
        EXPECT_EQ(shown.sentence, DeviceStatusPresenter::sentence(c.level, c.language));
        EXPECT_EQ(shown.protection.headline, c.protection);
        EXPECT_EQ(shown.protection.detail, c.detail);
        // Clear exactly when the row's headline is the active-protection one, in either language.
        const bool clear = std::string(c.protection) == "Protezione Mac attiva" || std::string(c.protection) == "Mac protection active";
        EXPECT_EQ(shown.protection.symbol, clear ? "checkmark.shield.fill" : "exclamationmark.shield.fill");
        EXPECT_EQ(shown.protection.symbolColor, clear ? corvane::CorvaneTheme::mint : corvane::CorvaneTheme::amber);
        EXPECT_EQ(shown.advice.title, c.advice);
        EXPECT_EQ(shown.advice.destination, c.destination);
    }
}

// After a restart the model holds no report, only the counts the last check left. Open findings
// then give no all-clear either: the level, the row and an advice to run the check again, never a
// "first" one. A report of this session always wins over the kept counts.
TEST(DeviceStatusDashboard, AfterARestartTheLastChecksOpenFindingsGiveNoAllClear) {
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    struct Case {
        const char* name;
        bool report;  // this session's report, clean
        std::optional<DeviceIntegrityCheck> earlier;
        const char* language;
        DeviceHealthLevel level;
        const char* headline;
        const char* protection;
        const char* detail;
        const char* advice;
        const char* adviceDetail;
        AppSection destination;
    };
    const Case cases[] = {
        {"five open", false, DeviceIntegrityCheck{142, 5}, "it", DeviceHealthLevel::watch, "C’è qualcosa da controllare",
         "Protezione da controllare", "Gatekeeper è attivo. XProtect 5290. Ultimo controllo: 142 app, 5 segnalazioni aperte.",
         "Ripeti il controllo di integrità",
         "L’ultimo controllo ha lasciato 5 segnalazioni aperte: ripetilo per rivederle.", AppSection::protection},
        {"one open", false, DeviceIntegrityCheck{1, 1}, "it", DeviceHealthLevel::watch, "C’è qualcosa da controllare",
         "Protezione da controllare", "Gatekeeper è attivo. XProtect 5290. Ultimo controllo: 1 app, 1 segnalazione aperta.",
         "Ripeti il controllo di integrità",
         "L’ultimo controllo ha lasciato 1 segnalazione aperta: ripetilo per rivederla.", AppSection::protection},
        {"five open, English", false, DeviceIntegrityCheck{142, 5}, "en", DeviceHealthLevel::watch,
         "Something needs a look", "Protection to check", "Gatekeeper is on. XProtect 5290. Last check: 142 apps, 5 open findings.",
         "Run the integrity check again", "The last check left 5 open findings: run it again to review them.",
         AppSection::protection},
        {"clean", false, DeviceIntegrityCheck{142, 0}, "it", DeviceHealthLevel::good, "Il Mac sta bene",
         "Protezione Mac attiva", "Gatekeeper è attivo. XProtect 5290. Ultimo controllo: 142 app, nessuna segnalazione.",
         "Non c’è nulla di urgente", "Panoramica riunisce spazio, applicazioni e avvio in un solo controllo.",
         AppSection::overview},
        {"this session's clean report", true, DeviceIntegrityCheck{142, 5}, "it", DeviceHealthLevel::good,
         "Il Mac sta bene", "Protezione Mac attiva", "Gatekeeper è attivo. XProtect 5290. 7 app controllate.",
         "Non c’è nulla di urgente", "Panoramica riunisce spazio, applicazioni e avvio in un solo controllo.",
         AppSection::overview},
        {"never checked", false, std::nullopt, "it", DeviceHealthLevel::good, "Il Mac sta bene", "Protezione Mac attiva",
         "Gatekeeper è attivo. XProtect 5290.", "Fai il primo controllo di integrità",
         "Corvane controllerà le firme delle app e i processi che partono da soli.", AppSection::protection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This session's report, when present, has 7 apps and no findings, so a detail of 7 apps
        // shows that it beat the kept counts of 142 apps and 5 findings.
        std::optional<ProtectionReport> report;
        if (c.report) {
            report.emplace();
            report->inspectedApplications = 7;
        }
        // The third argument carries the counts kept from the last check; the report in the first
        // argument wins over them.
        const auto integrity = DeviceStatusPresenter::integrity(report, false, c.earlier);
        const auto shown = DeviceStatusPresenter::present(healthySnapshot(), integrity, DeviceFanMode::automatic, c.language);
        EXPECT_EQ(shown.level, c.level);
        EXPECT_EQ(shown.headline, c.headline);
        EXPECT_EQ(shown.sentence, DeviceStatusPresenter::sentence(c.level, c.language));
        EXPECT_EQ(shown.protection.headline, c.protection);
        EXPECT_EQ(shown.protection.detail, c.detail);
        EXPECT_EQ(shown.advice.title, c.advice);
        EXPECT_EQ(shown.advice.detail, c.adviceDetail);
        EXPECT_EQ(shown.advice.destination, c.destination);
    }
}

// A reading that failed leaves the older snapshot on screen: the title bar says the figures are
// of its time and why the new reading gave none; before any snapshot, the waiting screen says
// the reading failed instead of "Sto leggendo".
TEST(DeviceStatusDashboard, AFailedReadingMarksTheOlderFiguresWithTheirTime) {
    const testing::ScopedMacWording macWording;  // worded as on a Mac
    auto snapshot = healthySnapshot();
    // A fixed capture time from epoch seconds, with the failure four minutes after it, keeps the
    // two times apart and the same on every run.
    snapshot.capturedAt = dateFromSeconds1970(1'773'481'260);
    const Date failedAt = snapshot.capturedAt + std::chrono::minutes(4);
    // The expected times are built with the same formatter the presenter uses, so the test does
    // not depend on the host's time zone or clock format.
    const std::string taken = L10n::time(snapshot.capturedAt, "it");
    const std::string failed = L10n::time(failedAt, "it");
    struct Case {
        const char* name;
        std::optional<DeviceReadingProblem> problem;
        std::string updatedAt;
        std::string waitingTitle;
        std::string waitingDetail;
    };
    const Case cases[] = {
        {"read", std::nullopt, "Aggiornato alle " + taken, "Sto leggendo lo stato del Mac",
         "I dati appariranno qui appena macOS li rende disponibili."},
        {"failed", DeviceReadingProblem{StatusOutcome::failed, "Troppi file aperti", failedAt},
         "Dati delle " + taken + ": lettura delle " + failed + " non riuscita (Troppi file aperti)",
         "Lettura dello stato non riuscita", "Motivo: Troppi file aperti"},
        {"stopped", DeviceReadingProblem{StatusOutcome::stopped, "", failedAt},
         "Dati delle " + taken + ": la lettura delle " + failed + " è stata interrotta", "Lettura dello stato interrotta",
         "La lettura è stata fermata prima di dare dati."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sixth argument is the problem of the latest reading; figuresAreOlder is true exactly
        // when there is one.
        const auto shown = DeviceStatusPresenter::present(snapshot, DeviceIntegrityCheck{142, 0}, DeviceFanMode::automatic,
                                                          "it", std::nullopt, c.problem);
        EXPECT_EQ(shown.updatedAt, c.updatedAt);
        EXPECT_EQ(shown.figuresAreOlder, c.problem.has_value());
        // A stopped reading has no reason text and gets wording of its own, with no "Motivo" line.
        const auto [title, detail] = DeviceStatusPresenter::waitingTexts(c.problem, "it");
        EXPECT_EQ(title, c.waitingTitle);
        EXPECT_EQ(detail, c.waitingDetail);
    }
}

// A check of this session that left places unread, or went over a partial list of
// applications: the sentence, the protection row and the advice say it is incomplete; none
// gives the all-clear over what was not read.
TEST(DeviceStatusDashboard, AnIncompleteCheckIsNoAllClear) {
    // Either an unread place or a partial application list makes the check incomplete, and then
    // the sentence, the amber row and the advice all say so.
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    const struct Case {
        const char* name;
        std::vector<UnreadStartupFolder> unreadPlaces;
        bool overPartialApplications;
        bool complete;
    } cases[] = {
        {"everything read", {}, false, true},
        {"a place unread", {{"/Library/LaunchDaemons", EACCES}}, false, false},
        {"a partial list of applications", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectionReport report;
        report.inspectedApplications = 12;
        // One folder that could not be read, with its error number, is enough to mark the check
        // incomplete.
        report.unreadPersistencePlaces = c.unreadPlaces;
        // The second argument marks a check that ran over a partial list of applications.
        const auto integrity = DeviceStatusPresenter::integrity(report, c.overPartialApplications);
        ASSERT_TRUE(integrity);
        EXPECT_EQ(integrity->complete, c.complete);
        const auto shown = DeviceStatusPresenter::present(healthySnapshot(), integrity, DeviceFanMode::automatic, "it");
        if (c.complete) {
            EXPECT_EQ(shown.sentence, "Protezione, spazio e memoria non mostrano problemi.");
            EXPECT_EQ(shown.protection.symbolColor, corvane::CorvaneTheme::mint);
            EXPECT_EQ(shown.advice.title, "Non c’è nulla di urgente");
        } else {
            EXPECT_EQ(shown.sentence, "Spazio e memoria non mostrano problemi; il controllo di integrità non è completo.");
            EXPECT_EQ(shown.protection.symbolColor, corvane::CorvaneTheme::amber);
            EXPECT_EQ(shown.advice.title, "Controllo di integrità non completo");
            EXPECT_EQ(shown.advice.destination, AppSection::protection);
        }
        if (!c.unreadPlaces.empty()) {
            // The protection detail counts the places it could not read.
            EXPECT_NE(shown.protection.detail.find("Posizioni non lette: 1."), std::string::npos) << shown.protection.detail;
        }
    }
}

// The tiles come in a fixed order: processor, graphics, memory, fans, battery, storage, network
// and devices. Progress is the reading as a fraction: 23.4 % gives 0.234, and 400 GB free of 1 TB
// gives 0.4. Fans, network and devices have no bar.
TEST(DeviceStatusDashboard, TilesOfAHealthyMac) {
    const auto shown = DeviceStatusPresenter::present(healthySnapshot(), DeviceIntegrityCheck{142, 0}, DeviceFanMode::automatic, "it");
    struct Expected {
        DeviceMetricKind kind;
        const char* title;
        const char* value;
        const char* detail;
        std::optional<double> progress;
    };
    const Expected expected[] = {
        {DeviceMetricKind::cpu, "CPU", "23%", "49 °C", 0.234},
        {DeviceMetricKind::gpu, "GPU", "12%", "44 °C", 0.12},
        {DeviceMetricKind::memory, "Memoria", "31%", "Uso normale", 0.31},
        {DeviceMetricKind::fan, "Ventole", "1.850 RPM", "Auto", std::nullopt},
        {DeviceMetricKind::battery, "Batteria", "87%", "18,8 W · Carica", 0.87},
        {DeviceMetricKind::storage, "Macintosh HD", "400 GB", "liberi su 1 TB", 0.4},
        {DeviceMetricKind::network, "Casa", "↓ 1,3 MB/s   ↑ 40 KB/s", "WPA2 Personale", std::nullopt},
        {DeviceMetricKind::devices, "Dispositivi", "2", "AirPods Pro di Anna", std::nullopt},
    };
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const auto& want = expected[index];
        // Taken by index, so a change in the order of the tiles fails here.
        const auto& got = shown.tiles[index];
        SCOPED_TRACE(toString(want.kind));
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.title, want.title);
        EXPECT_EQ(got.value, want.value);
        EXPECT_EQ(got.detail, want.detail);
        ASSERT_EQ(got.progress.has_value(), want.progress.has_value());
        if (want.progress) {
            EXPECT_NEAR(*got.progress, *want.progress, 1e-9);
        }
    }
    // The hint uses the kind's full title, "Dispositivi connessi", not the tile's shorter title.
    EXPECT_EQ(tile(shown, DeviceMetricKind::devices).accessibilityHint,
              "Apre informazioni e azioni per Dispositivi connessi");
}

TEST(DeviceStatusDashboard, TilesWithMissingReadingsKeepTheirPlaces) {
    auto snapshot = bareSnapshot();
    // A zero-capacity disk shows "0 KB" of "0 KB", and its tile gets no progress instead of
    // dividing by zero.
    snapshot.disk = {"Macintosh HD", 0, 0};
    const auto shown = DeviceStatusPresenter::present(snapshot, std::nullopt, DeviceFanMode::automatic, "it");
    struct Expected {
        DeviceMetricKind kind;
        const char* title;
        const char* value;
        const char* detail;
    };
    const Expected expected[] = {
        {DeviceMetricKind::cpu, "CPU", "Non disponibile", "Temperatura non disponibile"},
        {DeviceMetricKind::gpu, "GPU", "Non disponibile", "Temperatura non disponibile"},
        {DeviceMetricKind::memory, "Memoria", "Non disponibile", "Dato non disponibile"},
        {DeviceMetricKind::fan, "Ventole", "Non disponibile", "Velocità ventole"},
        {DeviceMetricKind::battery, "Batteria", "Non presente", "Non presente"},
        {DeviceMetricKind::storage, "Macintosh HD", "0 KB", "liberi su 0 KB"},
        {DeviceMetricKind::network, "Rete", "Non connesso", "Nessuna connessione attiva"},
        {DeviceMetricKind::devices, "Dispositivi", "Nessuno", "Nessun accessorio Bluetooth"},
    };
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        SCOPED_TRACE(toString(expected[index].kind));
        EXPECT_EQ(shown.tiles[index].title, expected[index].title);
        EXPECT_EQ(shown.tiles[index].value, expected[index].value);
        EXPECT_EQ(shown.tiles[index].detail, expected[index].detail);
        // No tile of the bare snapshot has a bar, so missing readings are never drawn as an empty
        // one.
        EXPECT_FALSE(shown.tiles[index].progress.has_value());
    }

    // Accessories not read are not "none".
    snapshot.connectedPeripheralsUnread = LocalizedText::of("Il bus di sistema non è raggiungibile.");
    const auto unread = DeviceStatusPresenter::tiles(snapshot, DeviceFanMode::automatic, "it");
    EXPECT_EQ(unread[7].value, "Non letti");
    EXPECT_EQ(unread[7].detail, "Accessori Bluetooth non letti");

    // Network counters not read are not "not connected", in either language.
    snapshot.networkUnread = LocalizedText::of("I dati dell’interfaccia {0} non sono validi.", {LocalizedValue::verbatim("eth0")});
    const struct {
        const char* language;
        const char* title;
        const char* value;
        const char* detail;
    } networkCases[] = {
        {"it", "Rete", "Non letta", "Lettura della rete non riuscita"},
        {"en", "Network", "Not read", "Network reading failed"},
    };
    for (const auto& c : networkCases) {
        SCOPED_TRACE(c.language);
        const auto notRead = DeviceStatusPresenter::tiles(snapshot, DeviceFanMode::automatic, c.language);
        EXPECT_EQ(notRead[6].title, c.title);
        EXPECT_EQ(notRead[6].value, c.value);
        EXPECT_EQ(notRead[6].detail, c.detail);
    }
}

TEST(DeviceStatusDashboard, MemoryDetailAndProcessorBeyondAHundred) {
    // Pressure bands: below 55 is normal use, 55 to 74 means the system is containing use, and 75
    // and above asks to close the heaviest apps.
    const std::pair<int, const char*> pressures[] = {
        {54, "Uso normale"}, {55, "Il sistema sta contenendo l’uso"}, {74, "Il sistema sta contenendo l’uso"},
        {75, "Chiudi le app più pesanti"}};
    for (const auto& [pressure, detail] : pressures) {
        auto snapshot = healthySnapshot();
        snapshot.memory->pressurePercentage = pressure;
        const auto tiles = DeviceStatusPresenter::tiles(snapshot, DeviceFanMode::automatic, "it");
        EXPECT_EQ(tiles[2].detail, detail) << pressure;
    }
    auto busy = healthySnapshot();
    busy.cpuUsagePercentage = 103.4;
    // The cool selection makes the fan tile's detail "Fresco", whatever the fans report.
    const auto tiles = DeviceStatusPresenter::tiles(busy, DeviceFanMode::cool, "it");
    EXPECT_EQ(tiles[0].value, "103%");
    EXPECT_NEAR(*tiles[0].progress, 1.034, 1e-9);  // the tile clamps it
    EXPECT_EQ(tiles[3].detail, "Fresco");
}

TEST(DeviceStatusDashboard, BatteryOverview) {
    struct Case {
        const char* name;
        std::function<void(DeviceBatteryStatus&)> change;
        const char* text;
        const char* english;  // charging is no upload, discharging no download
    };
    // Clears both power flags and all three watt readings, so each case sets only what it checks.
    const auto none = [](DeviceBatteryStatus& b) {
        b.isCharging = false;
        b.isOnExternalPower = false;
        b.batteryWatts.reset();
        b.systemWatts.reset();
        b.adapterRatedWatts.reset();
    };
    const Case cases[] = {
        {"charging with power flowing in", [](auto&) {}, "18,8 W · Carica", "18.8 W · Charging"},
        {"charging reported at 0 W, on external power", [](auto& b) { b.batteryWatts = 0; }, "12,3 W · Sistema", "12.3 W · System"},
        {"discharging", [&](auto& b) { none(b); b.batteryWatts = -7.46; }, "7,5 W · Scarica", "7.5 W · Discharging"},
        {"only the adapter's rating", [&](auto& b) { none(b); b.isOnExternalPower = true; b.adapterRatedWatts = 96; },
         "96 W nominali", "96 W rated"},
        {"charging without readings", [&](auto& b) { none(b); b.isCharging = true; b.isOnExternalPower = true; },
         "In carica", "Charging"},
        {"on battery without readings", [&](auto& b) { none(b); }, "In uso", "In use"},
        {"on external power, not charging, no readings", [&](auto& b) { none(b); b.isOnExternalPower = true; },
         "Alimentatore collegato", "Power adapter connected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the full snapshot's battery for each case, so one case's change never reaches the
        // next.
        auto battery = *healthySnapshot().battery;
        c.change(battery);
        EXPECT_EQ(DeviceStatusPresenter::batteryOverview(battery, "it"), c.text);
        EXPECT_EQ(DeviceStatusPresenter::batteryOverview(battery, "en"), c.english);
    }
    // A missing battery reads "Non presente", the same text the bare snapshot's tile shows.
    EXPECT_EQ(DeviceStatusPresenter::batteryOverview(std::nullopt, "it"), "Non presente");
}

TEST(DeviceStatusDashboard, NetworkAndAccessories) {
    auto network = *healthySnapshot().network;
    // No network at all is "Non connesso".
    EXPECT_EQ(DeviceStatusPresenter::networkRate(std::nullopt, "it"), "Non connesso");
    EXPECT_EQ(DeviceStatusPresenter::networkRate(network, "en"), "↓ 1.3 MB/s   ↑ 40 KB/s");
    network.uploadBytesPerSecond.reset();
    // A missing upload rate shows that the measurement is still running, not a zero.
    EXPECT_EQ(DeviceStatusPresenter::networkRate(network, "it"), "Misurazione in corso");

    // A wired network has no Wi-Fi security label: it is connected all the same.
    auto wired = healthySnapshot();
    wired.network->displayName.clear();
    wired.network->detail.clear();
    wired.network->securityDescription.reset();
    const auto tiles = DeviceStatusPresenter::tiles(wired, DeviceFanMode::automatic, "en");
    EXPECT_EQ(tiles[6].title, "Wired network");
    EXPECT_EQ(tiles[6].detail, "Active connection");
    EXPECT_EQ(tiles[6].value, "↓ 1.3 MB/s   ↑ 40 KB/s");

    const std::vector<DeviceConnectedPeripheral> peripherals = {{"1", "Cuffie", std::nullopt, std::nullopt, std::nullopt},
                                                                {"2", "Mouse", 50, std::nullopt, std::nullopt}};
    // No accessories give the "none" text. Otherwise the summary names the first accessory and
    // adds its battery only when it has one: "Mouse, batteria 50%".
    EXPECT_EQ(DeviceStatusPresenter::peripheralSummary({}, "it"), "Nessun accessorio Bluetooth");
    EXPECT_EQ(DeviceStatusPresenter::peripheralSummary(peripherals, "it"), "Cuffie");
    EXPECT_EQ(DeviceStatusPresenter::peripheralSummary({peripherals[1]}, "it"), "Mouse, batteria 50%");
}

// At most two units, the largest first. 93,784 s gives 1 day and 2 h, dropping 3 min. 86,700 s
// gives "1 giorno", since the hour is zero and minutes are past two units. Zero is "0 min", and
// negative or NaN input gives a dash.
TEST(DeviceStatusDashboard, UptimeInAtMostTwoUnits) {
    struct Case {
        double seconds;
        const char* italian;
        const char* english;
    };
    const Case cases[] = {
        {93'784, "1 giorno e 2 h", "1 day, 2 hr"},
        {3'000, "50 min", "50 min"},
        {86'400 + 300, "1 giorno", "1 day"},
        {0, "0 min", "0 min"},
        {-1, "—", "—"},
        {std::nan(""), "—", "—"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(DeviceStatusPresenter::duration(c.seconds, "it"), c.italian);
        EXPECT_EQ(DeviceStatusPresenter::duration(c.seconds, "en"), c.english);
    }
}

}  // namespace deviceStatusPresenterTests
}  // namespace
}  // namespace corvane::ui
