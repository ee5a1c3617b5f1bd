// The detail sheet's sections as tables: which figure goes into which block, the thresholds that
// choose a headline or a colour, the texts of missing readings, and the routing of the kinds.
// The tests run on the host, so a text about the system speaks of it, not of macOS.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficText.h"
#include "Corvane/UI/DeviceStatus/DeviceDetailPresenter.h"
#include "Corvane/UI/DeviceStatus/DeviceExternalVolumesView.h"
#include "DeviceStatusScreen/DeviceSnapshots.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace deviceDetailPresenterTests {

using Theme = corvane::CorvaneTheme;
using testing::bareSnapshot;
using testing::healthySnapshot;

// Checks how DeviceDetailPresenter::section turns a device status snapshot and the sheet's input
// into the blocks of each metric's detail sheet. The checks mostly use Italian text, with English
// cases where the window's language matters. Each test builds a Sheet around a fixture snapshot,
// changes snapshot fields or input flags in place, and asks for one DeviceMetricKind's section. It
// then picks blocks out by variant type with all or first, or picks a stat card out by its title
// with card. Table-driven cases name their row with SCOPED_TRACE, so a failure points at the case
// and not only at the assertion. A few tests also reach the helpers around the presenter: the
// traffic totals and tiles of DeviceStatusPresenter, the volumes' empty notice, peripheral rows,
// the GPU time text, and the gauge's clamp and arc.
struct Sheet {
    // The pointer is set in the body, after snapshot is built. Tests can then edit sheet.snapshot
    // freely before calling section, and the presenter reads those edits through input.
    explicit Sheet(DeviceStatusSnapshot value = healthySnapshot()) : snapshot(std::move(value)) {
        input.snapshot = &snapshot;
    }
    // Each call builds the blocks afresh from the current snapshot and input, so a test may change
    // a field and call again on the same Sheet.
    std::vector<DetailBlock> section(DeviceMetricKind kind) const { return DeviceDetailPresenter::section(kind, input); }

    // Declared before input, so it exists by the time the constructor stores its address.
    DeviceStatusSnapshot snapshot;
    DetailInput input;
};

// Copies every block holding the Block alternative, in sheet order; an empty result means the
// section has no such block, which some tests assert directly.
template <class Block>
std::vector<Block> all(const std::vector<DetailBlock>& blocks) {
    std::vector<Block> found;
    for (const auto& block : blocks) {
        if (const auto* typed = std::get_if<Block>(&block)) found.push_back(*typed);
    }
    return found;
}

// Throws rather than reading front() of an empty vector; GoogleTest reports an exception escaping
// a test body as a failure of that test.
template <class Block>
Block first(const std::vector<DetailBlock>& blocks) {
    const auto found = all<Block>(blocks);
    if (found.empty()) throw std::logic_error("no such block");
    return found.front();
}

// Searches every card band in order and takes the first card with this exact title. A title in the
// other language is not found.
const StatCardContent& card(const std::vector<DetailBlock>& blocks, const std::string& title) {
    // The result is copied into this static, so each call overwrites what the previous call
    // returned. Callers either compare at once or copy the card into a local, as the trash and
    // battery tests do.
    static StatCardContent kept;
    for (const auto& band : all<DetailCardsBlock>(blocks)) {
        for (const auto& c : band.cards) {
            if (c.title == title) return kept = c;
        }
    }
    // A missing title throws. The battery test relies on this, through EXPECT_THROW, to prove that
    // the power adapter card is absent.
    throw std::logic_error("no card " + title);
}

// The gauge's value is the free share, available divided by total. Exactly 0.14 still counts as
// enough space, so the low-space headline starts strictly below 14 %.
TEST(DeviceDetailSections, StorageCallsSpaceLowBelowFourteenPercent) {
    struct Case {
        const char* name;
        std::int64_t total;
        std::int64_t available;
        double share;
        const char* headline;
        const char* freeDetail;
        const char* used;
    };
    // "no capacity" gives share 0 and the low-space texts, with no division by zero reaching the
    // result. "more free than the capacity" leaves the share at 2, unclamped, while the used
    // figure stops at 0 KB instead of turning negative.
    const Case cases[] = {
        {"plenty", 1'000'000'000, 400'000'000, 0.4, "Hai spazio per continuare a lavorare", "Spazio sufficiente",
         "600 MB"},
        {"exactly 14 %", 1'000'000'000, 140'000'000, 0.14, "Hai spazio per continuare a lavorare", "Spazio sufficiente",
         "860 MB"},
        {"under 14 %", 1'000'000'000, 139'000'000, 0.139, "Lo spazio libero sta finendo", "Conviene liberare spazio",
         "861 MB"},
        {"no capacity", 0, 0, 0, "Lo spazio libero sta finendo", "Conviene liberare spazio", "0 KB"},
        {"more free than the capacity", 100, 200, 2, "Hai spazio per continuare a lavorare", "Spazio sufficiente",
         "0 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        // The fields are given positionally as name, total bytes and available bytes. The used
        // card shows their difference: 1,000,000,000 − 139,000,000 = 861,000,000, shown as "861
        // MB" in decimal units.
        sheet.snapshot.disk = {"Macintosh HD", c.total, c.available};
        const auto blocks = sheet.section(DeviceMetricKind::storage);
        const auto gauge = first<GaugeContent>(blocks);
        EXPECT_NEAR(gauge.value, c.share, 1e-9);
        EXPECT_EQ(gauge.headline, c.headline);
        EXPECT_EQ(card(blocks, "Spazio libero").detail, c.freeDetail);
        EXPECT_EQ(card(blocks, "Spazio usato").value, c.used);
        // The accent stays mint in every row, even when the headline warns, so only the texts
        // carry the low-space state here.
        EXPECT_EQ(gauge.accent, Theme::mint);
    }
}

// The Trash card shows the Trash as last measured and says when; before the first measurement
// it says that one runs, or that there is none.
TEST(DeviceDetailSections, TheTrashCardShowsTheLastMeasurementAndItsTime) {
    const Date measuredAt = dateFromSeconds1970(1'773'481'260);  // 14 March 2026, 09:41 UTC
    // The expected times are built with L10n::time rather than written out, so the expectation
    // does not fix a clock format or the host's time zone.
    const std::string at = L10n::time(measuredAt, "it");
    struct Case {
        const char* name;
        std::optional<DetailInput::TrashReading> trash;
        bool measuring;
        std::string value;
        std::string detail;
        std::optional<DeviceReadingProblem> problem = std::nullopt;  // the last measurement's
    };
    // The failure is five minutes after the measurement, so the two times in one detail text can
    // be told apart.
    const Date failedAt = measuredAt + std::chrono::minutes(5);
    const std::string failedAtText = L10n::time(failedAt, "it");
    const DeviceReadingProblem denied{StatusOutcome::failed, "Permesso negato", failedAt};
    // A stopped measurement carries no reason; its detail ends with "interrotta" and no colon or
    // reason follows.
    const DeviceReadingProblem stopped{StatusOutcome::stopped, "", failedAt};
    // A running measurement with no figure yet shows "Misuro…" even after a failure. A measurement
    // run over an existing figure keeps showing that figure and its time. A figure not measured
    // whole is prefixed with "≥".
    const Case cases[] = {
        {"never measured", std::nullopt, false, "Da analizzare", "La dimensione appare dopo Recupero spazio"},
        // A failed measurement is said, with its reason, beside the older figure and its time.
        {"a failure after a measurement", DetailInput::TrashReading{48'000'000, true, measuredAt}, false, "48 MB",
         "Misurato alle " + at + "; misura delle " + failedAtText + " non riuscita: Permesso negato", denied},
        {"a failure with none before", std::nullopt, false, "Non misurato",
         "misura delle " + failedAtText + " non riuscita: Permesso negato", denied},
        {"a stopped measurement", std::nullopt, false, "Non misurato", "misura delle " + failedAtText + " interrotta",
         stopped},
        {"measuring again after a failure", std::nullopt, true, "Misuro…", "Leggo il Cestino adesso", denied},
        {"the first measurement runs", std::nullopt, true, "Misuro…", "Leggo il Cestino adesso"},
        {"an empty Trash", DetailInput::TrashReading{0, true, measuredAt}, false, "0 KB", "Misurato alle " + at},
        {"measured again while shown", DetailInput::TrashReading{48'000'000, true, measuredAt}, true, "48 MB",
         "Misurato alle " + at},
        {"an item not measured whole", DetailInput::TrashReading{5'000'000, false, measuredAt}, false, "≥ 5 MB",
         "Misurato alle " + at},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        sheet.input.trash = c.trash;
        sheet.input.isMeasuringTrash = c.measuring;
        sheet.input.trashProblem = c.problem;
        const StatCardContent trash = card(sheet.section(DeviceMetricKind::storage), "Cestino");
        EXPECT_EQ(trash.value, c.value);
        EXPECT_EQ(trash.detail, c.detail);
        // Coral is checked only for a problem that is not being measured again; while a new
        // measurement runs, these cases do not assert the accent.
        if (c.problem && !c.measuring) {
            EXPECT_EQ(trash.accent, Theme::coral);
        }
    }
    // On the default healthy snapshot, the storage section's volume block allows actions and holds
    // the fixture's one volume. Its button opens the cleanup. The devices test asserts the
    // opposite for allowsActions.
    Sheet sheet;
    const auto blocks = sheet.section(DeviceMetricKind::storage);
    const auto volumes = first<DetailVolumesBlock>(blocks);
    EXPECT_TRUE(volumes.allowsActions);
    EXPECT_EQ(volumes.volumes.size(), 1u);
    EXPECT_EQ(first<DetailButtonBlock>(blocks).action, DetailAction::openCleanup);
}

// The list of mounted volumes not read reaches the sheets' volume blocks with its reason, and
// their notice says the list was not read, not that no drive is connected.
TEST(DeviceDetailSections, AVolumeListNotReadIsNotNoDrive) {
    // Cases where the list was read but is empty, and where reading it failed with EACCES; the
    // error reason text comes from AppErrorText, so it follows the host's wording.
    const struct Case {
        const char* what;
        std::optional<int> error;
        std::string title;
        std::string detail;
    } cases[] = {
        {"read", std::nullopt, "Nessuna unità esterna",
         "Quando colleghi un disco o un’unità rimovibile, comparirà in questa sezione."},
        {"not read", EACCES, "Elenco delle unità non letto",
         "Non è stato possibile leggere l’elenco delle unità collegate: " +
             AppErrorText::message(Error::posix(EACCES), "it")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sheet sheet;
        // The list is emptied so that the empty notice is what would be shown; the error alone
        // decides which notice that is.
        sheet.snapshot.externalVolumes.clear();
        sheet.snapshot.externalVolumesError = c.error;
        // Both the storage and the devices sections carry the same unread error, unchanged.
        for (const DeviceMetricKind kind : {DeviceMetricKind::storage, DeviceMetricKind::devices}) {
            EXPECT_EQ(first<DetailVolumesBlock>(sheet.section(kind)).unreadError, c.error);
        }
        const NoticeContent notice = DeviceExternalVolumesSection::emptyNotice(c.error, "it");
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.detail, c.detail);
    }
}

// The pressure thresholds seen here are 55 for amber and 75 for coral. The headline changes only
// at 55, so 74 and 75 share "sotto carico" while the card's detail and colour differ.
TEST(DeviceDetailSections, MemoryByPressure) {
    struct Case {
        int pressure;
        const char* detail;
        RGBColor accent;
        const char* headline;
    };
    const Case cases[] = {
        {54, "Uso normale", Theme::mint, "La memoria sta lavorando normalmente"},
        {55, "Il sistema sta riducendo l’uso", Theme::amber, "La memoria è sotto carico"},
        {74, "Il sistema sta riducendo l’uso", Theme::amber, "La memoria è sotto carico"},
        {75, "Chiudi le app che non ti servono", Theme::coral, "La memoria è sotto carico"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressure);
        Sheet sheet;
        // memory is dereferenced with ->; it is set in healthySnapshot and absent in bareSnapshot,
        // the case at the end of this test.
        sheet.snapshot.memory->pressurePercentage = c.pressure;
        const auto blocks = sheet.section(DeviceMetricKind::memory);
        EXPECT_EQ(card(blocks, "Pressione").detail, c.detail);
        EXPECT_EQ(card(blocks, "Pressione").accent, c.accent);
        EXPECT_EQ(first<GaugeContent>(blocks).headline, c.headline);
    }
    Sheet sheet;
    // With a total of zero, the gauge value becomes the raw used figure of 14,000,000,000. The
    // divisor is taken as 1, not 0, so the result is finite rather than infinite or NaN.
    sheet.snapshot.memory->totalBytes = 0;
    // While memory is being freed, the button shows the progress title and is disabled. The
    // process IDs being quit and the quit note pass through to the list and the feedback block.
    sheet.input.isFreeingMemory = true;
    sheet.input.quittingProcessIDs = {501};
    sheet.input.processQuitMessage = ProcessQuitNote{"Uscita da Safari…", ProcessQuitOutcome::quitting};
    const auto blocks = sheet.section(DeviceMetricKind::memory);
    EXPECT_NEAR(first<GaugeContent>(blocks).value, 14'000'000'000.0, 1);  // divided by 1
    const auto button = first<DetailButtonBlock>(blocks);
    EXPECT_EQ(button.content.title, "Libero la memoria…");
    EXPECT_TRUE(button.content.disabled);
    const auto list = first<DetailProcessListBlock>(blocks);
    // Values use the Italian decimal comma, "2,4 GB", and decimal units, "800 MB".
    EXPECT_EQ(list.content.values, (std::vector<std::string>{"2,4 GB", "800 MB"}));
    // The memory and processor lists offer force quit only after a quit that the process ignored.
    // The GPU test shows the GPU list offering force quit directly.
    EXPECT_FALSE(list.content.offersForceQuit);
    EXPECT_TRUE(list.content.offersForceQuitAfterIgnoredQuit) << "a quit the process ignores can be forced";
    EXPECT_TRUE(first<DetailProcessListBlock>(sheet.section(DeviceMetricKind::cpu)).content.offersForceQuitAfterIgnoredQuit);
    EXPECT_EQ(list.content.quittingProcessIDs, (std::set<std::int32_t>{501}));
    const auto feedback = first<DetailFeedbackBlock>(blocks);
    EXPECT_EQ(feedback.message, std::optional<std::string>("Uscita da Safari…"));
    EXPECT_TRUE(feedback.inProgress);

    // Without a memory reading, the section is the notice alone, with no gauge, cards or list.
    Sheet missing(bareSnapshot());
    const auto notice = first<NoticeContent>(missing.section(DeviceMetricKind::memory));
    EXPECT_EQ(notice.title, "Informazione non disponibile");
    EXPECT_EQ(notice.detail, "Il sistema non ha restituito i dettagli della memoria.");
    EXPECT_EQ(missing.section(DeviceMetricKind::memory).size(), 1u);
}

// The main text is rounded while the headline compares the unrounded usage. So 69.9 reads "70%"
// yet still says there is capacity, and 70 is the first value to say the processor is working
// hard.
TEST(DeviceDetailSections, ProcessorLoadAndTemperatures) {
    struct Case {
        double usage;
        const char* main;
        const char* headline;
    };
    const Case usages[] = {{69.9, "70%", "Il processore ha capacità disponibile"},
                           {70, "70%", "Il processore sta lavorando molto"},
                           {70.5, "71%", "Il processore sta lavorando molto"}};
    for (const auto& c : usages) {
        Sheet sheet;
        sheet.snapshot.cpu->usagePercentage = c.usage;
        const auto gauge = first<GaugeContent>(sheet.section(DeviceMetricKind::cpu));
        EXPECT_EQ(gauge.mainText, c.main) << c.usage;
        EXPECT_EQ(gauge.headline, c.headline) << c.usage;
    }
    // Processor temperature turns amber at 70 °C and coral at 85 °C; 69.9 and 84.9 stay on the
    // lower colour.
    const std::pair<double, RGBColor> temperatures[] = {
        {69.9, Theme::mint}, {70, Theme::amber}, {84.9, Theme::amber}, {85, Theme::coral}};
    for (const auto& [celsius, colour] : temperatures) {
        Sheet sheet;
        sheet.snapshot.cpu->temperatureCelsius = celsius;
        EXPECT_EQ(card(sheet.section(DeviceMetricKind::cpu), "Temperatura").accent, colour) << celsius;
    }
    Sheet cold;
    // With no sensor value, the card and the gauge detail say so in their own words. A NaN uptime
    // shows as "—" rather than as a number.
    cold.snapshot.cpu->temperatureCelsius.reset();
    cold.snapshot.uptimeSeconds = std::nan("");
    const auto blocks = cold.section(DeviceMetricKind::cpu);
    EXPECT_EQ(card(blocks, "Temperatura").value, "Non disponibile");
    EXPECT_EQ(card(blocks, "Temperatura").detail, "Sensore non disponibile su questo computer");
    EXPECT_EQ(card(blocks, "Acceso da").value, "—");
    EXPECT_EQ(first<GaugeContent>(blocks).detail, "La temperatura non è disponibile su questo computer.");
    EXPECT_EQ(first<DetailProcessListBlock>(blocks).content.values, std::vector<std::string>{"12,5%"});

    Sheet warm;
    warm.snapshot.cpu->temperatureCelsius = 62.5;
    // 62.5 °C is rounded to "63 °C" in the gauge detail.
    EXPECT_EQ(first<GaugeContent>(warm.section(DeviceMetricKind::cpu)).detail, "Temperatura attuale: 63 °C.");
}

// Rows are listed only when the reading is measured; for every other kind the list is empty and
// the empty message explains the kind.
TEST(DeviceDetailSections, GraphicsListFollowsItsReading) {
    struct Case {
        DeviceProcessReadingKind kind;
        std::size_t rows;
        const char* empty;
        std::string failure;
    };
    // A sample that failed is neither a measurement under way nor an empty one: it says so and why.
    const Case cases[] = {
        {DeviceProcessReadingKind::measuring, 0, "Misurazione in corso", ""},
        {DeviceProcessReadingKind::unavailable, 0, "Il driver GPU non espone i contatori per processo.", ""},
        {DeviceProcessReadingKind::measured, 2, "Nessun processo con attività GPU rilevata.", ""},
        {DeviceProcessReadingKind::failed, 0, "Misurazione non riuscita: /proc non è leggibile.", "/proc non è leggibile."},
        {DeviceProcessReadingKind::failed, 0, "Misurazione non riuscita.", ""},
    };
    for (const auto& c : cases) {
        Sheet sheet;
        sheet.input.gpuReading.kind = c.kind;
        sheet.input.gpuReading.failure = c.failure;
        // Both rows come from the shared fixture helper; only row a gets a GPU time, so row b has
        // none to show.
        auto a = testing::processRow(601, "WindowServer", 0, 0);
        a.gpuMillisecondsPerSecond = 0.05;
        auto b = testing::processRow(602, "Giochi", 0, 0);
        sheet.input.gpuReading.rows = {a, b};
        const auto list = first<DetailProcessListBlock>(sheet.section(DeviceMetricKind::gpu));
        EXPECT_EQ(list.content.processes.size(), c.rows);
        EXPECT_EQ(list.content.emptyMessage, c.empty);
        // The GPU list offers force quit directly, unlike the memory and processor lists.
        EXPECT_TRUE(list.content.offersForceQuit);
        if (c.rows == 2) {
            // Row a's 0.05 ms/s is below 0.1, so it shows as "<" and a no-break space before "0,1
            // ms/s". Row b has no time and shows "—".
            EXPECT_EQ(list.content.values, (std::vector<std::string>{"<\u00A00,1 ms/s", "—"}));
        }
    }
    // Zero is written as "0 ms/s" and not as "below 0.1". Other values take one decimal in the
    // language's separator, for example 2.34 → "2,3 ms/s".
    EXPECT_EQ(DeviceDetailPresenter::gpuTime(0, "it"), "0 ms/s");
    EXPECT_EQ(DeviceDetailPresenter::gpuTime(2.34, "it"), "2,3 ms/s");
    EXPECT_EQ(DeviceDetailPresenter::gpuTime(0.05, "en"), "<\u00A00.1 ms/s");
    // Without GPU data the usage card says "Non disponibile" and the temperature card "Temperatura
    // non disponibile": the two texts differ.
    Sheet none(bareSnapshot());
    const auto blocks = none.section(DeviceMetricKind::gpu);
    EXPECT_EQ(card(blocks, "Utilizzo GPU").value, "Non disponibile");
    EXPECT_EQ(card(blocks, "Temperatura GPU").value, "Temperatura non disponibile");
}

// An empty memory or processor list says why: the process table was read and held nothing, or
// it was not read, with the reason the reading gave, in the window's language.
TEST(DeviceDetailSections, AnEmptyProcessListSaysWhetherTheTableWasRead) {
    // The reason is LocalizedText with an Italian source. The English cases show it rendered in
    // the window's language, including the "{0}" placeholder filled with a verbatim value.
    struct Case {
        const char* name;
        DeviceProcessTableReading table;
        const char* language;
        const char* empty;
    };
    const Case cases[] = {
        {"read, nothing in it", {}, "it", "Nessun processo da mostrare."},
        {"read, nothing in it (English)", {}, "en", "No processes to show."},
        {"ps timed out", {StatusOutcome::failed, LocalizedText::of("ps non ha risposto in tempo.")}, "it",
         "Elenco dei processi non letto: ps non ha risposto in tempo."},
        {"ps timed out (English)", {StatusOutcome::failed, LocalizedText::of("ps non ha risposto in tempo.")}, "en",
         "Process list not read: ps did not answer in time."},
        {"ps ended with a status",
         {StatusOutcome::failed, LocalizedText::of("ps è terminato con lo stato {0}.", {LocalizedValue::verbatim("1")})},
         "it", "Elenco dei processi non letto: ps è terminato con lo stato 1."},
        {"stopped", {StatusOutcome::stopped, LocalizedText::of("La lettura dei processi è stata interrotta.")}, "it",
         "Elenco dei processi non letto: La lettura dei processi è stata interrotta."},
        {"failed without a reason", {StatusOutcome::failed, std::nullopt}, "it", "Elenco dei processi non letto."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        // Both consumer lists are emptied, so the list shows its empty message, and the table
        // reading alone decides the wording.
        sheet.snapshot.memory->topConsumers.clear();
        sheet.snapshot.cpu->topConsumers.clear();
        sheet.snapshot.processTable = c.table;
        sheet.input.language = c.language;
        for (const DeviceMetricKind kind : {DeviceMetricKind::memory, DeviceMetricKind::cpu}) {
            const auto list = first<DetailProcessListBlock>(sheet.section(kind));
            EXPECT_TRUE(list.content.processes.empty());
            EXPECT_EQ(list.content.emptyMessage, c.empty) << toString(kind);
        }
    }
}

// The fixture has two fans. Removing the second one's maximum leaves only one limit known, so its
// range text is empty instead of half a range.
TEST(DeviceDetailSections, FanRowsAndTheirControls) {
    Sheet sheet;
    sheet.snapshot.fans->readings[1].maximumRPM.reset();
    const auto blocks = sheet.section(DeviceMetricKind::fan);
    const auto rows = first<DetailFanRowsBlock>(blocks).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Ventola 1");
    // Italian formatting puts "." between thousands and an en dash between the two limits.
    EXPECT_EQ(rows[0].range, "1.200–6.000 RPM");
    EXPECT_EQ(rows[0].speed, "1.850 RPM");
    EXPECT_EQ(rows[1].label, "Ventola 2");
    EXPECT_EQ(rows[1].range, "");  // only one limit is known
    // The controls block receives the snapshot's fan status whole, equal field for field.
    EXPECT_EQ(first<DetailFanControlsBlock>(blocks).fans, *sheet.snapshot.fans);

    // No fan reading and a reading that lists no fans give different notices. Only the latter case
    // is checked for the absence of the controls block.
    Sheet without(bareSnapshot());
    EXPECT_EQ(first<NoticeContent>(without.section(DeviceMetricKind::fan)).detail,
              "Il sistema non ha restituito la velocità delle ventole.");
    without.snapshot.fans = DeviceFanStatus{};
    const auto noFans = without.section(DeviceMetricKind::fan);
    EXPECT_EQ(first<NoticeContent>(noFans).detail, "Questo computer non segnala ventole.");
    EXPECT_TRUE(all<DetailFanControlsBlock>(noFans).empty());
}

// A negative battery power means discharge. It is shown by magnitude, 7.46 → "7,5 W", with the
// outgoing detail. The adapter card appears only on external power.
TEST(DeviceDetailSections, BatteryPowerHealthAndTemperature) {
    {
        Sheet sheet;
        sheet.snapshot.battery->batteryWatts = -7.46;
        sheet.snapshot.battery->isOnExternalPower = false;
        const auto blocks = sheet.section(DeviceMetricKind::battery);
        EXPECT_EQ(card(blocks, "Potenza batteria").value, "7,5 W");
        EXPECT_EQ(card(blocks, "Potenza batteria").detail, "Potenza in uscita");
        EXPECT_THROW(card(blocks, "Alimentatore"), std::logic_error);  // only on external power
    }
    // The sign of the power picks the detail: positive is incoming, zero is no flow, and a missing
    // value means no sensor.
    const std::pair<std::optional<double>, const char*> flows[] = {
        {7.46, "Potenza in ingresso"}, {0.0, "Nessun flusso di carica"}, {std::nullopt, "Sensore non disponibile"}};
    for (const auto& [watts, detail] : flows) {
        Sheet sheet;
        sheet.snapshot.battery->batteryWatts = watts;
        EXPECT_EQ(card(sheet.section(DeviceMetricKind::battery), "Potenza batteria").detail, detail);
    }
    struct Health {
        int percent;
        const char* detail;
        RGBColor accent;
    };
    // Health of 90 is mint with "good condition", 89 is amber, and 79 is coral with service
    // advised.
    for (const Health& h : {Health{90, "In buone condizioni", Theme::mint}, Health{89, "Capacità ridotta", Theme::amber},
                            Health{79, "Assistenza consigliata", Theme::coral}}) {
        Sheet sheet;
        sheet.snapshot.battery->healthPercentage = h.percent;
        const auto capacity = card(sheet.section(DeviceMetricKind::battery), "Capacità");
        EXPECT_EQ(capacity.detail, h.detail) << h.percent;
        EXPECT_EQ(capacity.accent, h.accent) << h.percent;
    }
    struct Heat {
        double celsius;
        const char* detail;
        RGBColor accent;
    };
    // The detail changes above 40 °C while the colour stays mint at 41. Amber starts by 70 and
    // coral by 85, so text and colour follow separate thresholds.
    for (const Heat& h : {Heat{40, "Temperatura nell’intervallo operativo normale", Theme::mint},
                          Heat{41, "La batteria è più calda del normale", Theme::mint},
                          Heat{70, "La batteria è più calda del normale", Theme::amber},
                          Heat{85, "La batteria è più calda del normale", Theme::coral}}) {
        Sheet sheet;
        sheet.snapshot.battery->temperatureCelsius = h.celsius;
        const auto temperature = card(sheet.section(DeviceMetricKind::battery), "Temperatura");
        EXPECT_EQ(temperature.detail, h.detail) << h.celsius;
        EXPECT_EQ(temperature.accent, h.accent) << h.celsius;
    }
    Sheet sheet;
    auto blocks = sheet.section(DeviceMetricKind::battery);
    // The cycle count is shown over its design count when known, "312 / 1000", and alone, "312",
    // once the design count is removed.
    EXPECT_EQ(card(blocks, "Cicli di carica").value, "312 / 1000");
    EXPECT_EQ(card(blocks, "Alimentatore").value, "96 W");
    // The capacity notice needs both figures. After the design capacity is reset, the section has
    // no notice at all.
    EXPECT_EQ(first<NoticeContent>(blocks).detail,
              "Capacità massima attuale: 6100 mAh · capacità di progetto: 6500 mAh.");
    // The fixture's energy reading is still measuring, so the list shows the measuring message
    // until the kind is changed below.
    EXPECT_EQ(first<DetailProcessListBlock>(blocks).content.emptyMessage, "Misurazione in corso");
    sheet.snapshot.battery->designCapacityMilliampHours.reset();
    sheet.snapshot.battery->designCycleCount.reset();
    sheet.input.energyReading.kind = DeviceProcessReadingKind::unavailable;
    blocks = sheet.section(DeviceMetricKind::battery);
    EXPECT_TRUE(all<NoticeContent>(blocks).empty());
    EXPECT_EQ(card(blocks, "Cicli di carica").value, "312");
    EXPECT_EQ(first<DetailProcessListBlock>(blocks).content.emptyMessage,
              "Il sistema non espone i contatori energetici dei processi.");
    // A failed energy reading appends its reason after "Misurazione non riuscita: ", as the GPU
    // list does.
    sheet.input.energyReading = DeviceProcessReading{DeviceProcessReadingKind::failed, {}, "Il campionatore si è fermato."};
    EXPECT_EQ(first<DetailProcessListBlock>(sheet.section(DeviceMetricKind::battery)).content.emptyMessage,
              "Misurazione non riuscita: Il campionatore si è fermato.");

    Sheet none(bareSnapshot());
    EXPECT_EQ(first<NoticeContent>(none.section(DeviceMetricKind::battery)).detail,
              "Questo computer non comunica la presenza di una batteria interna.");
}

// The default network sheet leads with a notice of security, signal and interface. Its rates use
// decimal units with a comma (1.25 MB/s shows as "1,3 MB/s"), and the received total is given
// since boot.
TEST(DeviceDetailSections, NetworkRatesTotalsAndTheTest) {
    Sheet sheet;
    auto blocks = sheet.section(DeviceMetricKind::network);
    EXPECT_EQ(first<NoticeContent>(blocks).detail, "WPA2 Personale · Segnale 78% · Interfaccia en0");
    EXPECT_EQ(card(blocks, "Ricezione").value, "1,3 MB/s");
    EXPECT_EQ(card(blocks, "Ricezione").detail, "8 GB ricevuti dall’avvio");
    EXPECT_EQ(all<DetailCardsBlock>(blocks).size(), 1u);  // no test result yet
    EXPECT_EQ(first<DetailButtonBlock>(blocks).content.title, "Esegui test connessione");
    EXPECT_EQ(all<DetailTrafficBlock>(blocks).size(), 1u);

    // A missing rate reads as still measuring, while a missing total reads as unavailable; the two
    // absences are worded differently.
    sheet.snapshot.network->downloadBytesPerSecond.reset();
    sheet.snapshot.network->sentBytes.reset();
    // A test result adds the second card band. The upload card's detail says so when the third
    // value, the responsiveness, is absent; 92.34 shows as "92,3 Mbps".
    sheet.input.networkTestResult = DeviceNetworkTestResult{92.34, 11.06, std::nullopt};
    blocks = sheet.section(DeviceMetricKind::network);
    EXPECT_EQ(card(blocks, "Ricezione").value, "Misurazione in corso");
    EXPECT_EQ(card(blocks, "Invio").detail, "Totale non disponibile");
    EXPECT_EQ(card(blocks, "Velocità in download").value, "92,3 Mbps");
    EXPECT_EQ(card(blocks, "Velocità in upload").detail, "Reattività non disponibile");

    sheet.input.networkTestResult.reset();
    // While a test runs, its button shows the progress title and is disabled, so the test cannot
    // be started twice from the sheet.
    sheet.input.isTestingNetwork = true;
    blocks = sheet.section(DeviceMetricKind::network);
    EXPECT_EQ(first<DetailButtonBlock>(blocks).content.title, "Test in corso…");
    EXPECT_TRUE(first<DetailButtonBlock>(blocks).content.disabled);

    Sheet none(bareSnapshot());
    blocks = none.section(DeviceMetricKind::network);
    // Without a network reading the section has exactly two blocks, the notice and the traffic
    // block, and no cards or button.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(first<NoticeContent>(blocks).detail, "Nessuna connessione di rete attiva rilevata.");
    EXPECT_EQ(all<DetailTrafficBlock>(blocks).size(), 1u);

    // Counters not read are no "no connection": the sheet says the reading failed and why.
    auto unreadSnapshot = bareSnapshot();
    // The reason is LocalizedText with a verbatim interface name, so only the surrounding sentence
    // is translated in the English case.
    unreadSnapshot.networkUnread =
        LocalizedText::of("I dati dell’interfaccia {0} non sono validi.", {LocalizedValue::verbatim("eth0")});
    Sheet unread(unreadSnapshot);
    const struct {
        const char* language;
        const char* title;
        const char* detail;
    } unreadCases[] = {
        {"it", "Lettura della rete non riuscita", "Motivo: I dati dell’interfaccia eth0 non sono validi."},
        {"en", "Network reading failed", "Reason: The data of interface eth0 are not valid."},
    };
    for (const auto& c : unreadCases) {
        SCOPED_TRACE(c.language);
        unread.input.language = c.language;
        blocks = unread.section(DeviceMetricKind::network);
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(first<NoticeContent>(blocks).title, c.title);
        EXPECT_EQ(first<NoticeContent>(blocks).detail, c.detail);
        EXPECT_EQ(all<DetailTrafficBlock>(blocks).size(), 1u);
    }
}

// "Ricezione" and "Invio" add up the applications and services listed below them while the list
// has a usable reading, and read the interface before; every rate of the sheet is written alike,
// in one unit (never "kB" beside "KB"), and the network tile shows what the sheet shows.
TEST(DeviceDetailSections, TheNetworkTotalsAddUpTheListInOneUnit) {
    // Builds one traffic row; a nullopt rate stands for a rate not known yet, which the totals
    // treat differently from zero.
    const auto entry = [](const char* name, std::optional<std::int64_t> down, std::optional<std::int64_t> up,
                          bool system) {
        NetworkAppTraffic made;
        made.id = name;
        made.displayName = name;
        made.downloadBytesPerSecond = down;
        made.uploadBytesPerSecond = up;
        made.isSystemProcess = system;
        return made;
    };
    // Wraps a state and its rows into the optional snapshot that
    // DeviceStatusPresenter::trafficTotals takes.
    const auto reading = [](NetworkTrafficState state, std::vector<NetworkAppTraffic> entries) {
        NetworkTrafficSnapshot made;
        made.state = state;
        made.entries = std::move(entries);
        return std::optional<NetworkTrafficSnapshot>(std::move(made));
    };
    const auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::optional<NetworkTrafficSnapshot> traffic;
        std::int64_t interfaceDown;
        const char* language;
        const char* received;
        const char* sent;
    };
    // Only the available state sums the list. With no reading, warming up or unavailable, the
    // interface's rates are used: 999 gives "999 B/s", and 1,250,000 gives "1,3 MB/s". The
    // fixture's upload rate gives "40 KB/s".
    const Case cases[] = {
        {"no reading yet: the interface", std::nullopt, 0, "it", "0 B/s", "40 KB/s"},
        {"warming up: the interface", reading(NetworkTrafficState::warmingUp, {}), 999, "it", "999 B/s", "40 KB/s"},
        {"apps and services receiving, the interface idle",
         reading(NetworkTrafficState::available,
                 {entry("Safari", 319'000, 12'000, false), entry("mDNSResponder", 1'200, 300, true)}),
         0, "it", "320 KB/s", "12 KB/s"},
        {"a rate not known yet: at least",
         reading(NetworkTrafficState::available, {entry("Safari", 2'500'000, 1'000, false), entry("Mail", std::nullopt, 0, false)}),
         0, "en", "≥ 2.5 MB/s", "≥ 1 KB/s"},
        {"no rate known yet in one direction: measuring, not 0",
         reading(NetworkTrafficState::available, {entry("Mail", std::nullopt, 2'000, false), entry("Notes", std::nullopt, 0, false)}),
         0, "it", "Misurazione in corso", "≥ 2 KB/s"},
        {"no rate known yet at all", reading(NetworkTrafficState::available, {entry("Mail", std::nullopt, std::nullopt, false)}),
         0, "en", "Measuring", "Measuring"},
        {"sums saturate", reading(NetworkTrafficState::available, {entry("a", kMax, 0, false), entry("b", kMax, 0, false)}),
         0, "it", "9.223.372,04 TB/s", "0 B/s"},
        {"unavailable: the interface", reading(NetworkTrafficState::unavailable, {entry("Safari", 319'000, 0, false)}),
         1'250'000, "it", "1,3 MB/s", "40 KB/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        sheet.snapshot.network->downloadBytesPerSecond = c.interfaceDown;
        sheet.input.language = c.language;
        // The second argument says that the list is being read now; the check after the loop shows
        // false yielding no totals, so the interface's rates apply again.
        sheet.input.trafficTotals = DeviceStatusPresenter::trafficTotals(c.traffic, true);
        const auto blocks = sheet.section(DeviceMetricKind::network);
        // Card titles follow the window's language, so the card lookup uses the matching title.
        const std::string receiving = std::string(c.language) == "it" ? "Ricezione" : "Receiving";
        const std::string sending = std::string(c.language) == "it" ? "Invio" : "Sending";
        EXPECT_EQ(card(blocks, receiving).value, c.received);
        EXPECT_EQ(card(blocks, sending).value, c.sent);
        // The tile open beside the sheet reads the same rates from the same reading.
        const auto tiles = DeviceStatusPresenter::tiles(sheet.snapshot, DeviceFanMode::automatic, c.language,
                                                        sheet.input.trafficTotals);
        const std::string measuring = std::string(c.language) == "it" ? "Misurazione in corso" : "Measuring";
        // The network tile combines both directions as "↓ received   ↑ sent", with three spaces.
        // If either direction is still measuring, it shows only the measuring text.
        EXPECT_EQ(tiles[6].value, c.received == measuring || c.sent == measuring
                                      ? measuring
                                      : std::string("↓ ") + c.received + "   ↑ " + c.sent);
    }
    // A list the model no longer reads (the sheet closed) is stale: the interface's rates again.
    EXPECT_FALSE(DeviceStatusPresenter::trafficTotals(
        reading(NetworkTrafficState::available, {entry("Safari", 319'000, 12'000, false)}), false));
    // The rows' own rates name the unit as the cards do.
    EXPECT_EQ(NetworkTrafficText::rate(319'000, "it"), "319 KB/s");
    EXPECT_EQ(NetworkTrafficText::rate(319'000, "en"), "319 KB/s");
}

// The fixture has two accessories. The symbol follows the name, and side batteries are labelled
// "S" and "D". A single battery shows as a bare percentage.
TEST(DeviceDetailSections, DevicesAndTheirBatteries) {
    Sheet sheet;
    const auto blocks = sheet.section(DeviceMetricKind::devices);
    EXPECT_EQ(first<DetailHeadingBlock>(blocks).text, "Accessori Bluetooth");
    const auto rows = all<DetailPeripheralBlock>(blocks);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row.symbol, "airpodspro");
    EXPECT_EQ(rows[0].row.batteries, (std::vector<std::string>{"S 80%", "D 75%"}));
    EXPECT_EQ(rows[1].row.symbol, "dot.radiowaves.left.and.right");
    EXPECT_EQ(rows[1].row.batteries, std::vector<std::string>{"64%"});
    // Here the volume block allows no actions, unlike the storage section's block on the same
    // snapshot.
    EXPECT_FALSE(first<DetailVolumesBlock>(blocks).allowsActions);

    // The names differ in case, so the AirPods symbol is matched regardless of letter case. With
    // the fourth field set, only "S 80%" is shown and the third field's 90 is not. With only the
    // third field set, it shows alone as "90%".
    const DeviceConnectedPeripheral cases[] = {{"1", "AIRPODS max", 90, std::nullopt, std::nullopt},
                                               {"2", "airPods", 90, 80, std::nullopt},
                                               {"3", "Cuffie", std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_EQ(PeripheralRowContent::of(cases[0], "it").symbol, "airpodspro");
    EXPECT_EQ(PeripheralRowContent::of(cases[0], "it").batteries, std::vector<std::string>{"90%"});
    EXPECT_EQ(PeripheralRowContent::of(cases[1], "it").batteries, std::vector<std::string>{"S 80%"});
    EXPECT_TRUE(PeripheralRowContent::of(cases[2], "it").batteries.empty());

    // With no accessories read, the devices section still holds an empty volume block next to its
    // notice.
    Sheet none(bareSnapshot());
    const auto empty = none.section(DeviceMetricKind::devices);
    EXPECT_EQ(first<NoticeContent>(empty).title, "Nessun accessorio Bluetooth");
    EXPECT_TRUE(first<DetailVolumesBlock>(empty).volumes.empty());

    // A list not read is no "no accessory": the sheet says it was not read and why.
    auto unreadSnapshot = bareSnapshot();
    // An unread list shows its reason as the notice's detail and no peripheral rows, instead of
    // the no-accessory notice.
    unreadSnapshot.connectedPeripheralsUnread = LocalizedText::of("Il servizio Bluetooth del sistema (BlueZ) non risponde.");
    Sheet unread(unreadSnapshot);
    const auto notRead = unread.section(DeviceMetricKind::devices);
    EXPECT_EQ(first<NoticeContent>(notRead).title, "Accessori Bluetooth non letti");
    EXPECT_EQ(first<NoticeContent>(notRead).detail, "Il servizio Bluetooth del sistema (BlueZ) non risponde.");
    EXPECT_TRUE(all<DetailPeripheralBlock>(notRead).empty());
}

// After a status reading that failed or was stopped, every section leads with the older
// figures' time and what the new reading met; after one that gave the snapshot, none does.
TEST(DeviceDetailSections, OlderFiguresAfterAFailedReadingSaySo) {
    // The reading ends three minutes after the fixture's capture time, so the two times in the
    // leading notice differ.
    const Date ended = healthySnapshot().capturedAt + std::chrono::minutes(3);
    const struct Case {
        const char* what;
        std::optional<DeviceReadingProblem> problem;
        const char* title;  // none: no notice leads
    } cases[] = {
        {"read", std::nullopt, nullptr},
        {"failed", DeviceReadingProblem{StatusOutcome::failed, "Disco pieno", ended}, "Lettura dello stato non riuscita"},
        {"stopped", DeviceReadingProblem{StatusOutcome::stopped, "", ended}, "Lettura dello stato interrotta"},
    };
    for (const Case& c : cases) {
        // Every kind in the tile order is checked, so a section that forgot the leading notice
        // fails under its own name.
        for (const DeviceMetricKind kind : DeviceStatusPresenter::kTileOrder) {
            SCOPED_TRACE(std::string(c.what) + " " + std::string(toString(kind)));
            Sheet sheet;
            sheet.input.readingProblem = c.problem;
            const auto blocks = sheet.section(kind);
            ASSERT_FALSE(blocks.empty());
            const auto* notice = std::get_if<NoticeContent>(&blocks.front());
            // rfind from position 0 is a starts-with test; a notice of the section's own, such as
            // a missing reading, does not start this way and so does not count as leading.
            const bool leads = notice != nullptr && notice->detail.rfind("Dati delle ", 0) == 0;
            EXPECT_EQ(leads, c.title != nullptr);
            if (c.title == nullptr || notice == nullptr) continue;
            EXPECT_EQ(notice->title, c.title);
            // The detail is compared with DeviceStatusPresenter::readingTime for the same snapshot
            // and problem, so sheet and status share one wording.
            EXPECT_EQ(notice->detail, DeviceStatusPresenter::readingTime(sheet.snapshot, c.problem, "it"));
        }
    }
}

TEST(DeviceDetailBlocks, GaugeClampAndTheArcOfTrims) {
    // Values are clamped into 0…1, and NaN becomes 0 rather than passing through the comparisons.
    EXPECT_EQ(clampedGaugeValue(-0.3), 0);
    EXPECT_EQ(clampedGaugeValue(std::nan("")), 0);
    EXPECT_EQ(clampedGaugeValue(1.7), 1);
    EXPECT_EQ(clampedGaugeValue(0.5), 0.5);
    // The start angle is −(360 × start + offset) and the span is −360 × (end − start). From 0 to
    // 0.5 with −102 this gives {102, −180}, and a full trim gives a span of −360.
    EXPECT_EQ(trimmedArc(0, 0.5, -102), (QtArc{102, -180}));
    EXPECT_EQ(trimmedArc(0, 1, -102), (QtArc{102, -360}));
    // With a 0.06 trim the start is −(21.6 − 102.4) = 80.8; the expectation reuses the expression
    // rather than the number, so both sides round alike.
    EXPECT_EQ(trimmedArc(0.06, 0.72, -102.4).startDegrees, -(360 * 0.06 - 102.4));
}

}  // namespace deviceDetailPresenterTests
}  // namespace
}  // namespace corvane::ui
