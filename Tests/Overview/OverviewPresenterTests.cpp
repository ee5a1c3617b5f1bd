// The overview screen's signals, button and core texts as tables of the model's state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/UI/Overview/OverviewPresenter.h"
#include "Support/ModelHarness.h"

namespace corvane::ui {
namespace {
namespace overviewPresenterTests {

// Each case fills only the fields it names and leaves the rest of the model view at its defaults.
// The cases show a value stays a placeholder until it has been read. Zero applications with
// nothing else set still show "Da misurare". Zero findings show "0". Startup items show "0" even
// in an empty model.
TEST(OverviewPresenter, SignalValuesFollowWhatTheModelHasRead) {
    struct Case {
        const char* name;
        OverviewModelView model;
        // The order is the order of the rows signalRows returns; the English checks below rely on
        // it, taking index 1 for applications and index 2 for findings.
        std::vector<std::string> values;  // space, applications, findings, startup items
    };
    // A selected size counts only once a report exists: 5'000'000 bytes without hasCleanupReport
    // still reads "Da misurare". With a report and zero bytes, the row shows ByteText::format(0).
    const std::vector<Case> cases = {
        {"nothing read yet", {}, {"Da misurare", "Da misurare", "Da controllare", "0"}},
        {"a selection but no report", {.hasCleanupReport = false, .selectedCleanupKnownBytes = 5'000'000},
         {"Da misurare", "Da misurare", "Da controllare", "0"}},
        {"a report with nothing selected", {.hasCleanupReport = true, .selectedCleanupKnownBytes = 0},
         {ByteText::format(0), "Da misurare", "Da controllare", "0"}},
        {"a report with a measured selection", {.hasCleanupReport = true, .selectedCleanupKnownBytes = 1'500'000'000},
         {ByteText::format(1'500'000'000), "Da misurare", "Da controllare", "0"}},
        {"an empty application list", {.applications = 0}, {"Da misurare", "Da misurare", "Da controllare", "0"}},
        {"applications", {.applications = 1'234}, {"Da misurare", "1234", "Da controllare", "0"}},
        {"a report without findings", {.findings = 0}, {"Da misurare", "Da misurare", "0", "0"}},
        {"findings", {.findings = 3}, {"Da misurare", "Da misurare", "3", "0"}},
        {"startup items", {.startupItems = 12}, {"Da misurare", "Da misurare", "Da controllare", "12"}},
        {"startup items read in part",
         {.startupItems = 12, .startupPartlyRead = true},
         {"Da misurare", "Da misurare", "Da controllare", "12, letti in parte"}},
        // A count of what was read is never a bare figure when places were left out: a bare "0"
        // would read as an all-clear.
        {"no findings among places read in part", {.findings = 0, .findingsPartlyRead = true},
         {"Da misurare", "Da misurare", "0 tra quelli letti", "0"}},
        {"findings among places read in part", {.findings = 2, .findingsPartlyRead = true},
         {"Da misurare", "Da misurare", "2 tra quelli letti", "0"}},
        {"applications read in part", {.applications = 7, .applicationsPartlyRead = true},
         {"Da misurare", "7 app, lette in parte", "Da controllare", "0"}},
        {"no application among folders read in part", {.applications = 0, .applicationsPartlyRead = true},
         {"Da misurare", "0 app, lette in parte", "Da controllare", "0"}},
        {"a measured selection with places not read",
         {.hasCleanupReport = true, .selectedCleanupKnownBytes = 0, .cleanupPartlyMeasured = true},
         {ByteText::format(0) + ", misura parziale", "Da misurare", "Da controllare", "0"}},
        {"no startup item among folders read in part", {.startupItems = 0, .startupPartlyRead = true},
         {"Da misurare", "Da misurare", "Da controllare", "0, letti in parte"}},
    };
    for (const Case& c : cases) {
        // Only each row's value is compared here; the next test checks the symbols, titles, tints
        // and dividers.
        const auto rows = OverviewPresenter::signalRows(c.model);
        std::vector<std::string> values;
        for (const auto& row : rows) values.push_back(row.value);
        // Streaming the case name labels any failure with the case that produced it.
        EXPECT_EQ(values, c.values) << c.name;
    }
    // Text lookup stays in English until this scope ends, so every check from here on sees the
    // English catalogue.
    testing::ScopedLanguage english("en");
    EXPECT_EQ(OverviewPresenter::signalRows({.findings = 0, .findingsPartlyRead = true})[2].value, "0 among those read");
    EXPECT_EQ(OverviewPresenter::signalRows({.applications = 1, .applicationsPartlyRead = true})[1].value,
              "1 app, partly read");
}

TEST(OverviewPresenter, SignalsKeepTheirSymbolsTitlesTintsAndDividers) {
    // An empty model view gives the placeholder value in every row.
    const auto rows = OverviewPresenter::signalRows({});
    // The last boolean is false only for the startup row, the last of the four. Two tints come
    // from CorvaneTheme and two are literal RGB values.
    const std::vector<OverviewSignal> expected = {
        {"arrow.down.to.line", "Spazio recuperabile", "Da misurare", CorvaneTheme::mint, true},
        {"app.dashed", "App censite", "Da misurare", RGBColor{0.48, 0.68, 1.0}, true},
        {"waveform.path.ecg.rectangle", "Elementi da verificare", "Da controllare", RGBColor{0.43, 0.83, 0.79}, true},
        {"switch.2", "Processi di avvio", "0", CorvaneTheme::amber, false},
    };
    // Copying the rows into a vector lets the comparison work whatever container signalRows
    // returns.
    EXPECT_EQ(std::vector<OverviewSignal>(rows.begin(), rows.end()), expected);
}

TEST(OverviewPresenter, TheButtonRunsTheAnalysisOnlyWhenNothingElseRuns) {
    struct Case {
        bool isWorking;
        bool helperIsChanging;
        OverviewButton button;
    };
    // The button is enabled only when both flags are false. Its title and symbol follow isWorking
    // alone, so a helper change keeps "Avvia l’analisi" and "arrow.right" but disables the button.
    const std::vector<Case> cases = {
        {false, false, {"Avvia l’analisi", "arrow.right", true}},
        {true, false, {"Analisi in corso", "waveform", false}},
        {false, true, {"Avvia l’analisi", "arrow.right", false}},
        {true, true, {"Analisi in corso", "waveform", false}},
    };
    for (const Case& c : cases) {
        // Streaming both flags names the failing case.
        EXPECT_EQ(OverviewPresenter::button(c.isWorking, c.helperIsChanging), c.button)
            << c.isWorking << " " << c.helperIsChanging;
    }
}

TEST(OverviewPresenter, TheCoreShowsTheFreeSpaceOnceTheVolumeIsRead) {
    // A snapshot with 1 byte in total and 1 available is treated as not yet read: known is false,
    // and the available text and the accessibility label stay empty.
    const OverviewCoreText placeholder = OverviewPresenter::core(DiskSnapshot{"Macintosh HD", 1, 1});
    EXPECT_FALSE(placeholder.known);
    EXPECT_EQ(placeholder.available, "");
    EXPECT_EQ(placeholder.accessibilityLabel, "") << "no free space is read out before the volume is read";
    const OverviewCoreText read = OverviewPresenter::core(DiskSnapshot{"Macintosh HD", 1'000'000'000'000, 250'000'000'000});
    EXPECT_TRUE(read.known);
    // 250'000'000'000 bytes give "250 GB", so the byte text uses powers of ten; 1'500'000 bytes
    // likewise give "1.5 MB" below.
    EXPECT_EQ(read.available, "250 GB");
    EXPECT_EQ(read.volume, "Macintosh HD");
    // The Italian label puts the available size first, then "disponibili su" and the volume name.
    EXPECT_EQ(read.accessibilityLabel, "250 GB disponibili su Macintosh HD");
    testing::ScopedLanguage english("en");
    // The English label reads "available of" and writes the size with a decimal point.
    EXPECT_EQ(OverviewPresenter::core(DiskSnapshot{"Dati", 2'000'000, 1'500'000}).accessibilityLabel,
              "1.5 MB available of Dati");
    // A volume's name is the user's, even when it reads like a word of the catalogue.
    EXPECT_EQ(OverviewPresenter::core(DiskSnapshot{"Rete", 2'000'000, 1'500'000}).volume, "Rete");
}

}  // namespace overviewPresenterTests
}  // namespace
}  // namespace corvane::ui
