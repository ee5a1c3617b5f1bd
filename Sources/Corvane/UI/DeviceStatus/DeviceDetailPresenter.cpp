/*
 * Turns a DetailInput (a device snapshot plus the sheet's own state: quits in flight, the model's
 * quit note, trash and network test results, busy flags) into the ordered blocks of one device
 * section. section picks the builder for the metric kind, and when the reading failed it puts a
 * notice first. Each builder lays out its own gauge, cards, notices, buttons and notes. The
 * memory, processor, graphics and energy builders also add a process table filled by processList,
 * with an empty message that says why no row is shown. The small helpers turn raw figures into the
 * texts and accents the cards share.
 */
#include "Corvane/UI/DeviceStatus/DeviceDetailPresenter.h"

#include <cmath>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/Shared/WorkOperation.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceMetricText.h"
#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficText.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusPresenter.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"

namespace corvane::ui {


namespace {

using Theme = corvane::CorvaneTheme;


// A NaN or infinite value reads "—". Any other value goes through DeviceMetricText::rounded, is
// cast to a 64-bit integer and is printed with std::to_string, so the digits have no grouping and
// no language-specific form.
std::string roundedDigits(double value) {
    if (!std::isfinite(value)) return "—";
    return std::to_string(static_cast<std::int64_t>(DeviceMetricText::rounded(value)));
}

// Fills every process table the same way. The title and value title arrive as keys and are passed
// to deviceText::tr here; emptyMessage arrives already in the user's language. quittingProcessIDs
// and the quit note are copied from the input, so every list shows the same quits in flight and
// the model's last answer. values must stay parallel to processes, which is why callers build them
// from the same vector before moving it in. offersForceQuitAfterIgnoredQuit, showsForceQuitTitle,
// disabled and departed keep their defaults; callers change them afterwards.
ProcessListContent processList(const DetailInput& input, const char* title, const char* valueTitle,
                               std::vector<DeviceProcessUsage> processes, std::vector<std::string> values,
                               std::string emptyMessage, bool offersForceQuit) {
    ProcessListContent list;
    list.title = deviceText::tr(title, input.language);
    list.processes = std::move(processes);
    list.values = std::move(values);
    list.quittingProcessIDs = input.quittingProcessIDs;
    list.quitMessage = input.processQuitMessage;
    list.valueTitle = deviceText::tr(valueTitle, input.language);
    list.emptyMessage = std::move(emptyMessage);
    list.offersForceQuit = offersForceQuit;
    return list;
}

// Why the memory or processor list is empty: the table was read and held no process, or it was
// not read, and why.
std::string processTableEmptyMessage(const DetailInput& input) {
    const std::string& language = input.language;
    const DeviceProcessTableReading& table = input.snapshot->processTable;
    // A table that was read and holds no process gets the plain "nothing to show" text. A table
    // that was not read states the problem when one is attached, and otherwise only that the table
    // was not read.
    if (table.outcome == StatusOutcome::done) return deviceText::tr("Nessun processo da mostrare.", language);
    if (!table.problem) return deviceText::tr("Elenco dei processi non letto.", language);
    return L10n::trFormat("Elenco dei processi non letto: {0}", language, table.problem->render(language));
}

// A sample that failed: the list says so, with why, never an empty or a running measurement.
std::string samplingFailure(const DeviceProcessReading& reading, const std::string& language) {
    // When the sampler left no reason, the message stops at "measurement failed". A failed sample
    // never shows a "measuring" text.
    if (reading.failure.empty()) return deviceText::tr("Misurazione non riuscita.", language);
    return L10n::trFormat("Misurazione non riuscita: {0}", language, reading.failure);
}

}  // namespace

// Each section kind maps to one builder. The switch has no default branch, so a kind value that
// matches no case leaves blocks empty, and only the failure notice below can fill it.
std::vector<DetailBlock> DeviceDetailPresenter::section(DeviceMetricKind kind, const DetailInput& input) {
    std::vector<DetailBlock> blocks;
    switch (kind) {
        case DeviceMetricKind::storage: blocks = storage(input); break;
        case DeviceMetricKind::memory: blocks = memory(input); break;
        case DeviceMetricKind::cpu: blocks = processor(input); break;
        case DeviceMetricKind::gpu: blocks = graphics(input); break;
        case DeviceMetricKind::fan: blocks = fans(input); break;
        case DeviceMetricKind::battery: blocks = battery(input); break;
        case DeviceMetricKind::network: blocks = network(input); break;
        case DeviceMetricKind::devices: blocks = devices(input); break;
    }
    // A failed or stopped reading is put at index 0, above the figures of the older snapshot. Its
    // title tells "stopped" apart from "failed", and its detail comes from
    // DeviceStatusPresenter::readingTime for that snapshot and problem.
    if (const auto& problem = input.readingProblem) {
        // Older figures are never shown as current: their time and the failed reading lead.
        const std::string& language = input.language;
        const bool stopped = problem->outcome == StatusOutcome::stopped;
        blocks.insert(blocks.begin(),
                      NoticeContent{"exclamationmark.triangle.fill",
                                    deviceText::tr(stopped ? "Lettura dello stato interrotta" : "Lettura dello stato non riuscita", language),
                                    DeviceStatusPresenter::readingTime(*input.snapshot, problem, language), Theme::amber});
    }
    return blocks;
}

// The message comes only from the model's quit note. inProgress is true while any quit in the
// input runs, whatever the section, so only the accent depends on the kind.
DetailFeedbackBlock DeviceDetailPresenter::feedback(DeviceMetricKind kind, const DetailInput& input) {
    DetailFeedbackBlock block;
    if (input.processQuitMessage) block.message = input.processQuitMessage->text;
    block.inProgress = !input.quittingProcessIDs.empty();
    block.accent = accent(kind);
    return block;
}

// The single block a section shows when macOS gave none of its figures: a question-mark icon, a
// fixed title, and the caller's detail in the muted colour.
NoticeContent DeviceDetailPresenter::unavailable(const std::string& detail, const std::string& language) {
    return {"questionmark.circle", deviceText::tr("Informazione non disponibile", language), detail, Theme::muted};
}

// Whole-number percentage built on roundedDigits. A non-finite value therefore reads "—%".
std::string DeviceDetailPresenter::wholePercent(double value) { return roundedDigits(value) + "%"; }

// The value text arrives already formatted, and only celsius picks the wording and colour. A
// missing or non-finite reading is muted, from 85 °C it is coral, from 70 °C amber, and below that
// mint. For example, 72.4 gives amber with the "sustained temperature" text.
StatCardContent DeviceDetailPresenter::temperatureCard(const std::string& title, std::optional<double> celsius,
                                                       const std::string& value, const std::string& language) {
    StatCardContent card{title, value, {}, Theme::muted};
    if (!celsius || !std::isfinite(*celsius)) {
        card.detail = deviceText::tr("Sensore non disponibile su questo Mac", language);
    } else if (*celsius >= 85) {
        card.detail = deviceText::tr("Temperatura elevata: riduci il carico e controlla la ventilazione", language);
        card.accent = Theme::coral;
    } else if (*celsius >= 70) {
        card.detail = deviceText::tr("Temperatura sostenuta, normale durante attività intense", language);
        card.accent = Theme::amber;
    } else {
        card.detail = deviceText::tr("Temperatura nell’intervallo operativo normale", language);
        card.accent = Theme::mint;
    }
    return card;
}

// A missing or non-finite value reads "—", and exactly 0 reads "0 ms/s". A positive value under
// 0.1 is floored to a "less than" text so small activity never shows as zero: 0.04 becomes "<", a
// no-break space, and 0.1 written by L10n::decimal. Any other value, including a negative one, is
// written as it is.
std::string DeviceDetailPresenter::gpuTime(std::optional<double> value, const std::string& language) {
    if (!value || !std::isfinite(*value)) return "—";
    if (*value == 0) return "0 ms/s";
    if (*value > 0 && *value < 0.1) return "<\u00A0" + L10n::decimal(0.1, language) + " ms/s";
    return L10n::decimal(*value, language) + " ms/s";
}

// Without a cycle count the text says it is not available. With a count but no design limit it is
// the bare count, such as "312". With both it is "312 / 1000".
std::string DeviceDetailPresenter::cycleText(const DeviceBatteryStatus& battery, const std::string& language) {
    if (!battery.cycleCount) return deviceText::tr("Non disponibile", language);
    if (!battery.designCycleCount) return std::to_string(*battery.cycleCount);
    return std::to_string(*battery.cycleCount) + " / " + std::to_string(*battery.designCycleCount);
}

// ---- Storage ----

StatCardContent DeviceDetailPresenter::trashCard(const DetailInput& input) {
    const std::string& language = input.language;
    StatCardContent card{deviceText::tr("Cestino", language), {}, {}, Theme::amber};
    // Points into input.trashProblem, or is null when the last trash measurement met no problem.
    // The branches below test it instead of the optional.
    const DeviceReadingProblem* problem = input.trashProblem ? &*input.trashProblem : nullptr;
    // What the last measurement met, in words: stopped, or failed and why.
    const auto problemText = [&](const DeviceReadingProblem& met) {
        // Both wordings carry the time the measurement ended. Only the failed one adds the reason.
        return met.outcome == StatusOutcome::stopped
                   ? L10n::trFormat("misura delle {0} interrotta", language, L10n::time(met.endedAt, language))
                   : L10n::trFormat("misura delle {0} non riuscita: {1}", language, L10n::time(met.endedAt, language),
                                    met.reason);
    };
    // A measured size always wins, even while a new measurement runs or after a later one failed.
    // A failure is then appended to the "measured at" detail and turns the card coral. An
    // incomplete measurement is shown as a lower bound, "≥ " followed by the size.
    if (input.trash) {
        const std::string size = ByteText::format(input.trash->bytes, language);
        card.value = input.trash->complete ? size : "≥ " + size;
        const std::string measured = L10n::time(input.trash->measuredAt, language);
        card.detail = problem ? L10n::trFormat("Misurato alle {0}; {1}", language, measured, problemText(*problem))
                              : L10n::trFormat("Misurato alle {0}", language, measured);
        if (problem) card.accent = Theme::coral;
    } else if (problem && !input.isMeasuringTrash) {
        card.value = deviceText::tr("Non misurato", language);
        card.detail = problemText(*problem);
        card.accent = Theme::coral;
    } else if (input.isMeasuringTrash) {
        card.value = deviceText::tr("Misuro…", language);
        card.detail = deviceText::tr("Leggo il Cestino adesso", language);
    } else {
        card.value = deviceText::tr("Da analizzare", language);
        card.detail = deviceText::tr("La dimensione appare dopo Recupero spazio", language);
    }
    return card;
}

std::vector<DetailBlock> DeviceDetailPresenter::storage(const DetailInput& input) {
    const std::string& language = input.language;
    const DiskSnapshot& disk = input.snapshot->disk;
    // A total below 1 byte gives a share of 0 rather than dividing by zero. For example, 50 GB
    // free of 500 GB gives 0.1, which is then compared with kLowSpaceShare. used is clamped at 0
    // in case available exceeds total.
    const double share = disk.total >= 1 ? static_cast<double>(disk.available) / static_cast<double>(disk.total) : 0;
    const bool enough = share >= DeviceStatusPresenter::kLowSpaceShare;
    const std::int64_t used = std::max<std::int64_t>(0, disk.total - disk.available);
    std::vector<DetailBlock> blocks;
    // The sheet's figures of the volume, shown together, at one precision.
    const std::vector<std::string> figures = ByteText::formatAlike({disk.available, disk.total, used}, language);
    blocks.emplace_back(GaugeContent{
        share, figures[0], L10n::trFormat("disponibili su {0}", language, figures[1]),
        deviceText::tr(enough ? "Hai spazio per continuare a lavorare" : "Lo spazio libero sta finendo", language),
        L10n::trFormat("App, documenti e file di sistema occupano {0}.", language, figures[2]),
        accent(DeviceMetricKind::storage)});
    DetailCardsBlock cards;
    cards.cards.push_back({deviceText::tr("Spazio usato", language), figures[2],
                           deviceText::tr("App, documenti e dati di sistema", language), Theme::coral});
    cards.cards.push_back({deviceText::tr("Spazio libero", language), figures[0],
                           deviceText::tr(enough ? "Spazio sufficiente" : "Conviene liberare spazio", language), Theme::mint});
    cards.cards.push_back(trashCard(input));
    blocks.emplace_back(std::move(cards));
    // The same volumes block the devices section ends with, here with its flag true and there
    // false. It carries the snapshot's external volumes and their read error.
    blocks.emplace_back(DetailVolumesBlock{input.snapshot->externalVolumes, true, input.snapshot->externalVolumesError});
    blocks.emplace_back(DetailButtonBlock{{deviceText::tr("Apri Recupero spazio", language), "arrow.down.to.line.compact",
                                           accent(DeviceMetricKind::storage), false},
                                          DetailAction::openCleanup});
    return blocks;
}

// ---- Memory ----

std::vector<DetailBlock> DeviceDetailPresenter::memory(const DetailInput& input) {
    const std::string& language = input.language;
    // Without memory figures the section is only this notice: no gauge, no process table, no
    // feedback and no free-memory button.
    if (!input.snapshot->memory) return {unavailable(deviceText::tr("macOS non ha restituito i dettagli della memoria.", language), language)};
    const DeviceMemoryStatus& memory = *input.snapshot->memory;
    const int pressure = memory.pressurePercentage;
    std::vector<DetailBlock> blocks;
    // The total is clamped to at least 1 byte, so a zero total gives availableBytes/1 instead of a
    // division by zero. For example, 4 GiB free of 16 GiB gives 0.25.
    const double share =
        static_cast<double>(memory.availableBytes) / static_cast<double>(std::max<std::int64_t>(memory.totalBytes, 1));
    // The gauge's threshold matches the pressure card's first band (up to 54). At 54 both read
    // normal and mint; at 60 the gauge says "under load" and the card turns amber; from 75 the
    // card is coral.
    const bool normal = pressure < 55;
    // The sheet's figures of the memory, shown together, at one precision.
    const std::vector<std::string> figures =
        ByteText::formatAlike({memory.availableBytes, memory.totalBytes, memory.activeBytes, memory.wiredBytes,
                               memory.compressedBytes, memory.swapUsedBytes},
                              language);
    blocks.emplace_back(GaugeContent{
        share, figures[0], L10n::trFormat("disponibili su {0}", language, figures[1]),
        deviceText::tr(normal ? "La memoria sta lavorando normalmente" : "La memoria è sotto carico", language),
        deviceText::tr(normal ? "macOS ha ancora memoria pronta per le app che apri."
                  : "Controlla le app che consumano di più e chiudi solo quelle che non ti servono.",
           language),
        accent(DeviceMetricKind::memory)});
    DetailCardsBlock first;
    first.cards.push_back({deviceText::tr("Pressione", language), std::to_string(pressure) + "%",
                           deviceText::tr(pressure <= 54   ? "Uso normale"
                              : pressure <= 74 ? "macOS sta riducendo l’uso"
                                               : "Chiudi le app che non ti servono",
                              language),
                           pressure <= 54 ? Theme::mint : pressure <= 74 ? Theme::amber : Theme::coral});
    first.cards.push_back({deviceText::tr("In uso", language), figures[2],
                           deviceText::tr("Usata dalle app aperte", language), Theme::ice});
    first.cards.push_back({deviceText::tr("Riservata", language), figures[3],
                           deviceText::tr("Necessaria a macOS e ai driver", language), Theme::mint});
    blocks.emplace_back(std::move(first));
    DetailCardsBlock second;
    second.cards.push_back({deviceText::tr("Compressa", language), figures[4],
                            deviceText::tr("Dati compattati automaticamente", language), Theme::violet});
    second.cards.push_back({deviceText::tr("Sul disco", language), figures[5],
                            deviceText::tr("Memoria spostata temporaneamente sul disco", language), Theme::amber});
    blocks.emplace_back(std::move(second));
    std::vector<std::string> values;
    // Built from topConsumers in its own order before that vector is copied into the list, so
    // value i belongs to process i.
    for (const auto& process : memory.topConsumers) values.push_back(ByteText::format(process.residentMemoryBytes, language));
    DetailProcessListBlock memoryList{
        processList(input, "App che usano più memoria", "Uso attuale", memory.topConsumers, std::move(values),
                    processTableEmptyMessage(input), false),
        ProcessListSource::memory};
    // Set after processList, which leaves it false. This list has no force-quit buttons (false is
    // passed above), so a row whose quit the process ignored offers "Forza uscita" instead.
    memoryList.content.offersForceQuitAfterIgnoredQuit = true;
    blocks.emplace_back(std::move(memoryList));
    // Here the feedback follows the process table.
    blocks.emplace_back(feedback(DeviceMetricKind::memory, input));
    // The same isFreeingMemory flag switches the title to its busy form and fills the button's
    // fourth field.
    blocks.emplace_back(DetailButtonBlock{{deviceText::tr(input.isFreeingMemory ? "Libero la memoria…" : "Libera memoria", language),
                                           "sparkles", accent(DeviceMetricKind::memory), input.isFreeingMemory},
                                          DetailAction::freeMemory});
    blocks.emplace_back(DetailNoteBlock{deviceText::tr("Corvane chiede a macOS di svuotare le cache di memoria inattive. Le app e i "
                                           "documenti restano aperti; macOS può richiedere la password di amministratore.",
                                           language)});
    return blocks;
}

// ---- Processor ----

std::vector<DetailBlock> DeviceDetailPresenter::processor(const DetailInput& input) {
    const std::string& language = input.language;
    // Without processor figures the section is only this notice.
    if (!input.snapshot->cpu) return {unavailable(deviceText::tr("macOS non ha restituito i dettagli della CPU.", language), language)};
    const DeviceCPUStatus& cpu = *input.snapshot->cpu;
    std::vector<DetailBlock> blocks;
    // The gauge takes a fraction: 35 % gives 0.35. The text switches to "working hard" from 70 %.
    blocks.emplace_back(GaugeContent{
        cpu.usagePercentage / 100, wholePercent(cpu.usagePercentage), deviceText::tr("della CPU in uso", language),
        deviceText::tr(cpu.usagePercentage < 70 ? "Il processore ha capacità disponibile" : "Il processore sta lavorando molto", language),
        cpu.temperatureCelsius
            ? L10n::trFormat("Temperatura attuale: {0} °C.", language, roundedDigits(*cpu.temperatureCelsius))
            : deviceText::tr("La temperatura non è disponibile su questo Mac.", language),
        accent(DeviceMetricKind::cpu)});
    DetailCardsBlock loads;
    loads.cards.push_back({deviceText::tr("Disponibile", language), wholePercent(cpu.idlePercentage),
                           deviceText::tr("Capacità pronta per altre attività", language), Theme::mint});
    loads.cards.push_back({deviceText::tr("Applicazioni", language), wholePercent(cpu.userPercentage),
                           deviceText::tr("Lavoro richiesto dalle app", language), Theme::ice});
    loads.cards.push_back({deviceText::tr("macOS", language), wholePercent(cpu.systemPercentage), deviceText::tr("Lavoro del sistema", language),
                           Theme::coral});
    blocks.emplace_back(std::move(loads));
    DetailCardsBlock time;
    time.cards.push_back({deviceText::tr("Acceso da", language), DeviceStatusPresenter::duration(input.snapshot->uptimeSeconds, language),
                          deviceText::tr("Tempo dall’ultimo riavvio", language), Theme::amber});
    // The value text is built here from the rounded temperature, and temperatureCard picks the
    // detail and colour from the same reading.
    time.cards.push_back(temperatureCard(deviceText::tr("Temperatura", language), cpu.temperatureCelsius,
                                         cpu.temperatureCelsius ? roundedDigits(*cpu.temperatureCelsius) + " °C"
                                                                : deviceText::tr("Non disponibile", language),
                                         language));
    blocks.emplace_back(std::move(time));
    std::vector<std::string> values;
    // Written with L10n::decimal and a percent sign, in the order of topConsumers, so value i
    // belongs to process i.
    for (const auto& process : cpu.topConsumers) values.push_back(L10n::decimal(process.cpuPercentage, language) + "%");
    DetailProcessListBlock processorList{
        processList(input, "App che usano più CPU", "Uso attuale", cpu.topConsumers, std::move(values),
                    processTableEmptyMessage(input), false),
        ProcessListSource::processor};
    // Same as the memory list: no force-quit buttons of its own, so a row whose quit was ignored
    // offers one.
    processorList.content.offersForceQuitAfterIgnoredQuit = true;
    blocks.emplace_back(std::move(processorList));
    blocks.emplace_back(feedback(DeviceMetricKind::cpu, input));
    return blocks;
}

// ---- Graphics ----

std::vector<DetailBlock> DeviceDetailPresenter::graphics(const DetailInput& input) {
    const std::string& language = input.language;
    // A missing GPU status is replaced by a default-constructed one, so the cards below read its
    // fields instead of branching on the optional.
    const DeviceGPUStatus gpuStatus = input.snapshot->gpu.value_or(DeviceGPUStatus{});
    const std::optional<double> usage = gpuStatus.usagePercentage;
    const std::optional<double> temperature = gpuStatus.temperatureCelsius;
    std::vector<DetailBlock> blocks;
    DetailCardsBlock cards;
    cards.cards.push_back({deviceText::tr("Utilizzo GPU", language),
                           usage ? DeviceMetricText::integer(*usage, language) + "%" : deviceText::tr("Non disponibile", language),
                           deviceText::tr("Carico del processore grafico", language), accent(DeviceMetricKind::gpu)});
    cards.cards.push_back(temperatureCard(deviceText::tr("Temperatura GPU", language), temperature,
                                          temperature ? DeviceMetricText::integer(*temperature, language) + " °C"
                                                      : deviceText::tr("Temperatura non disponibile", language),
                                          language));
    blocks.emplace_back(std::move(cards));
    // Here the feedback comes before the process table, unlike memory and processor.
    blocks.emplace_back(feedback(DeviceMetricKind::gpu, input));
    std::vector<DeviceProcessUsage> processes;
    std::string empty;
    // Only a measured reading fills the rows. Every other kind leaves the table empty and gives
    // the message that explains why: still measuring, counters not exposed by the driver, or the
    // sampling failure.
    switch (input.gpuReading.kind) {
        case DeviceProcessReadingKind::measuring: empty = deviceText::tr("Misurazione in corso", language); break;
        case DeviceProcessReadingKind::unavailable:
            empty = deviceText::tr("Il driver GPU non espone i contatori per processo.", language);
            break;
        case DeviceProcessReadingKind::measured:
            processes = input.gpuReading.rows;
            empty = deviceText::tr("Nessun processo con attività GPU rilevata.", language);
            break;
        case DeviceProcessReadingKind::failed: empty = samplingFailure(input.gpuReading, language); break;
    }
    std::vector<std::string> values;
    // Each row's value is its GPU time per second as gpuTime writes it, so a row without a figure
    // reads "—".
    for (const auto& process : processes) values.push_back(gpuTime(process.gpuMillisecondsPerSecond, language));
    // true: the GPU table carries its own force-quit buttons, so offersForceQuitAfterIgnoredQuit
    // stays false.
    blocks.emplace_back(DetailProcessListBlock{processList(input, "App e servizi che usano la GPU", "Tempo GPU/s",
                                                           std::move(processes), std::move(values), std::move(empty), true),
                                               ProcessListSource::graphics});
    return blocks;
}

// ---- Fans ----

std::vector<DetailBlock> DeviceDetailPresenter::fans(const DetailInput& input) {
    const std::string& language = input.language;
    const auto& fans = input.snapshot->fans;
    // A reading that is missing is told apart from a reading with no fans: the first means macOS
    // gave nothing, the second that this Mac has no fan.
    if (!fans) return {unavailable(deviceText::tr("macOS non ha restituito la velocità delle ventole.", language), language)};
    if (fans->readings.empty()) return {unavailable(deviceText::tr("Questo Mac non ha ventole.", language), language)};
    DetailFanRowsBlock rows;
    for (const auto& reading : fans->readings) {
        DetailFanRowsBlock::Row row;
        row.id = reading.id;
        // Fans are numbered from one: id 0 becomes "Ventola 1". Widening to 64 bits before adding
        // one keeps the largest id from overflowing.
        row.label = L10n::trFormat("Ventola {0}", language, std::to_string(static_cast<std::int64_t>(reading.id) + 1));
        // The range appears only when both bounds are known; otherwise row.range keeps its
        // default.
        if (reading.minimumRPM && reading.maximumRPM) {
            row.range = L10n::trFormat("{0}–{1} RPM", language, DeviceMetricText::integer(*reading.minimumRPM, language),
                                       DeviceMetricText::integer(*reading.maximumRPM, language));
        }
        row.speed = DeviceMetricText::integer(reading.rpm, language) + " RPM";
        rows.rows.push_back(std::move(row));
    }
    std::vector<DetailBlock> blocks;
    blocks.emplace_back(std::move(rows));
    // The controls block receives a copy of the whole fan reading, shown under the rows.
    blocks.emplace_back(DetailFanControlsBlock{*fans});
    return blocks;
}

// ---- Battery ----

std::vector<DetailBlock> DeviceDetailPresenter::battery(const DetailInput& input) {
    const std::string& language = input.language;
    const auto& battery = input.snapshot->battery;
    if (!battery) {
        // Without a battery the section is only this notice, so no feedback and no energy table
        // either.
        return {unavailable(deviceText::tr("Questo Mac non comunica la presenza di una batteria interna.", language), language)};
    }
    const DeviceBatteryStatus& b = *battery;
    std::vector<DetailBlock> blocks;

    DetailCardsBlock power;
    power.cards.push_back({deviceText::tr("Carica", language), std::to_string(b.percentage) + "%", deviceText::tr(b.detail, language), Theme::amber});
    std::string direction;
    // The direction follows the sign of batteryWatts: positive is power coming in, negative is
    // power going out, zero is no flow. A missing or non-finite reading says the sensor is not
    // available.
    if (!b.batteryWatts || !std::isfinite(*b.batteryWatts)) {
        direction = deviceText::tr("Sensore non disponibile", language);
    } else if (*b.batteryWatts > 0) {
        direction = deviceText::tr("Potenza in ingresso", language);
    } else if (*b.batteryWatts < 0) {
        direction = deviceText::tr("Potenza in uscita", language);
    } else {
        direction = deviceText::tr("Nessun flusso di carica", language);
    }
    power.cards.push_back({deviceText::tr("Potenza batteria", language), deviceText::tr(DeviceMetricText::watts(b.batteryWatts, false, language), language),
                           direction, Theme::amber});
    power.cards.push_back({deviceText::tr("Potenza del sistema", language),
                           deviceText::tr(DeviceMetricText::watts(b.systemWatts, false, language), language),
                           deviceText::tr("Assorbimento del Mac", language), Theme::ice});
    // The adapter card is added only on external power. Its rating is printed in whole watts, or
    // reads "not available".
    if (b.isOnExternalPower) {
        power.cards.push_back({deviceText::tr("Alimentatore", language),
                               b.adapterRatedWatts ? std::to_string(*b.adapterRatedWatts) + " W" : deviceText::tr("Non disponibile", language),
                               deviceText::tr("Potenza nominale", language), Theme::mint});
    }
    blocks.emplace_back(std::move(power));

    DetailCardsBlock health;
    StatCardContent capacity{deviceText::tr("Capacità", language),
                             b.healthPercentage ? std::to_string(*b.healthPercentage) + "%" : deviceText::tr("Non disponibile", language),
                             {}, Theme::muted};
    // Health bands: from 90 % mint, from 80 % amber, below that coral. For example, 85 % reads
    // "reduced capacity" in amber.
    if (!b.healthPercentage) {
        capacity.detail = deviceText::tr("Stato non comunicato da macOS", language);
    } else if (*b.healthPercentage >= 90) {
        capacity.detail = deviceText::tr("In buone condizioni", language);
        capacity.accent = Theme::mint;
    } else if (*b.healthPercentage >= 80) {
        capacity.detail = deviceText::tr("Capacità ridotta", language);
        capacity.accent = Theme::amber;
    } else {
        capacity.detail = deviceText::tr("Assistenza consigliata", language);
        capacity.accent = Theme::coral;
    }
    health.cards.push_back(std::move(capacity));
    health.cards.push_back({deviceText::tr("Cicli di carica", language), cycleText(b, language),
                            deviceText::tr("Cicli completati rispetto al limite previsto", language), Theme::ice});
    StatCardContent temperature{deviceText::tr("Temperatura", language), deviceText::tr("Non disponibile", language),
                                deviceText::tr("Sensore non disponibile", language), Theme::muted};
    // The card stays "not available" and muted unless the temperature is finite. The detail text
    // switches above 40 °C, while the accent uses the 70 and 85 °C bands that temperatureCard also
    // uses.
    if (b.temperatureCelsius && std::isfinite(*b.temperatureCelsius)) {
        const double t = *b.temperatureCelsius;
        temperature.value = roundedDigits(t) + " °C";
        temperature.detail = deviceText::tr(t > 40 ? "La batteria è più calda del normale" : "Temperatura nell’intervallo operativo normale",
                                language);
        temperature.accent = t >= 85 ? Theme::coral : t >= 70 ? Theme::amber : Theme::mint;
    }
    health.cards.push_back(std::move(temperature));
    blocks.emplace_back(std::move(health));

    // The capacity notice appears only when both the current maximum and the design capacity are
    // known.
    if (b.maximumCapacityMilliampHours && b.designCapacityMilliampHours) {
        blocks.emplace_back(NoticeContent{
            "bolt.fill", deviceText::tr("Capacità della batteria", language),
            L10n::trFormat("Capacità massima attuale: {0} mAh · capacità di progetto: {1} mAh.", language,
                           std::to_string(*b.maximumCapacityMilliampHours), std::to_string(*b.designCapacityMilliampHours)),
            Theme::amber});
    }

    // The feedback sits above the energy table.
    blocks.emplace_back(feedback(DeviceMetricKind::battery, input));
    std::vector<DeviceProcessUsage> processes;
    std::string empty;
    // Same choice as the GPU table: only a measured reading fills the rows, and every other kind
    // explains the empty table.
    switch (input.energyReading.kind) {
        case DeviceProcessReadingKind::measuring: empty = deviceText::tr("Misurazione in corso", language); break;
        case DeviceProcessReadingKind::unavailable:
            empty = deviceText::tr("macOS non espone i contatori energetici dei processi.", language);
            break;
        case DeviceProcessReadingKind::measured:
            processes = input.energyReading.rows;
            empty = deviceText::tr("Nessun consumo rilevato in questo intervallo.", language);
            break;
        case DeviceProcessReadingKind::failed: empty = samplingFailure(input.energyReading, language); break;
    }
    std::vector<std::string> values;
    for (const auto& process : processes) {
        values.push_back(deviceText::tr(DeviceMetricText::watts(process.energyWatts, true, language), language));
    }
    // true: the energy table has its own force-quit buttons.
    blocks.emplace_back(DetailProcessListBlock{processList(input, "App e servizi che consumano di più", "Potenza stimata",
                                                           std::move(processes), std::move(values), std::move(empty), true),
                                               ProcessListSource::energy});
    return blocks;
}

// ---- Network ----

std::vector<DetailBlock> DeviceDetailPresenter::network(const DetailInput& input) {
    const std::string& language = input.language;
    std::vector<DetailBlock> blocks;
    const auto& network = input.snapshot->network;
    // Unread counters take precedence over any connection data. Only the amber notice is shown: no
    // cards, no test button.
    if (const auto& unread = input.snapshot->networkUnread) {
        // Counters not read say nothing about a connection: not read, and why.
        blocks.emplace_back(NoticeContent{"exclamationmark.triangle.fill",
                                          deviceText::tr("Lettura della rete non riuscita", language),
                                          L10n::trFormat("Motivo: {0}", language, unread->render(language)), Theme::amber});
    } else if (!network) {
        blocks.emplace_back(unavailable(deviceText::tr("Nessuna connessione di rete attiva rilevata.", language), language));
    } else {
        const RGBColor networkAccent = accent(DeviceMetricKind::network);
        blocks.emplace_back(NoticeContent{"wifi", DeviceStatusPresenter::networkName(*network, language),
                                          NetworkDetailText::summary(*network, language), networkAccent});
        // The tile's reading: what the list below adds up to while it is read; the interface's
        // rates before.
        const DeviceNetworkRates rates = DeviceStatusPresenter::networkRates(*network, input.trafficTotals);
        DetailCardsBlock traffic;
        // The totals since boot are optional and read "not available" when missing.
        traffic.cards.push_back({deviceText::tr("Ricezione", language),
                                 DeviceStatusPresenter::rateText(rates.download, rates.lowerBound, language),
                                 network->receivedBytes ? L10n::trFormat("{0} ricevuti dall’avvio", language,
                                                                         ByteText::format(*network->receivedBytes, language))
                                                        : deviceText::tr("Totale non disponibile", language),
                                 Theme::ice});
        traffic.cards.push_back({deviceText::tr("Invio", language),
                                 DeviceStatusPresenter::rateText(rates.upload, rates.lowerBound, language),
                                 network->sentBytes ? L10n::trFormat("{0} inviati dall’avvio", language,
                                                                     ByteText::format(*network->sentBytes, language))
                                                    : deviceText::tr("Totale non disponibile", language),
                                 Theme::coral});
        blocks.emplace_back(std::move(traffic));
        // The test cards appear only after a result exists. The responsiveness figure is optional
        // inside that result.
        if (input.networkTestResult) {
            const auto& result = *input.networkTestResult;
            DetailCardsBlock test;
            test.cards.push_back({deviceText::tr("Velocità in download", language),
                                  L10n::trFormat("{0} Mbps", language, L10n::decimal(result.downloadMegabitsPerSecond, language)),
                                  deviceText::tr("Misurata con il test di macOS", language), Theme::ice});
            test.cards.push_back({deviceText::tr("Velocità in upload", language),
                                  L10n::trFormat("{0} Mbps", language, L10n::decimal(result.uploadMegabitsPerSecond, language)),
                                  result.responsiveness
                                      ? L10n::trFormat("Reattività: {0} RPM", language, std::to_string(*result.responsiveness))
                                      : deviceText::tr("Reattività non disponibile", language),
                                  Theme::mint});
            blocks.emplace_back(std::move(test));
        }
        // isTestingNetwork both switches the title to its busy form and fills the button's fourth
        // field.
        blocks.emplace_back(DetailButtonBlock{
            {deviceText::tr(input.isTestingNetwork ? "Test in corso…" : "Esegui test connessione", language), "speedometer",
             networkAccent, input.isTestingNetwork},
            DetailAction::testNetwork});
        blocks.emplace_back(DetailNoteBlock{deviceText::tr("Il test usa lo strumento integrato in macOS e trasferisce un piccolo "
                                               "campione di dati per misurare velocità e reattività.",
                                               language)});
    }
    // Appended after every one of the three cases above, including unread counters and no
    // connection.
    blocks.emplace_back(DetailTrafficBlock{});
    return blocks;
}

// ---- Devices ----

std::vector<DetailBlock> DeviceDetailPresenter::devices(const DetailInput& input) {
    const std::string& language = input.language;
    std::vector<DetailBlock> blocks;
    const auto& peripherals = input.snapshot->connectedPeripherals;
    // An unread accessory list shows only the reason. A read list gets a heading and then one
    // block per peripheral in the order given. An empty list gets the muted notice that
    // accessories will appear here.
    if (const auto& unread = input.snapshot->connectedPeripheralsUnread) {
        blocks.emplace_back(NoticeContent{"exclamationmark.triangle.fill", deviceText::tr("Accessori Bluetooth non letti", language),
                                          unread->render(language), Theme::amber});
    } else if (!peripherals.empty()) {
        blocks.emplace_back(DetailHeadingBlock{deviceText::tr("Accessori Bluetooth", language)});
        for (const auto& peripheral : peripherals) {
            blocks.emplace_back(DetailPeripheralBlock{PeripheralRowContent::of(peripheral, language)});
        }
    } else {
        blocks.emplace_back(NoticeContent{
            "dot.radiowaves.left.and.right", deviceText::tr("Nessun accessorio Bluetooth", language),
            deviceText::tr("Gli accessori collegati appariranno qui insieme al livello della batteria, quando disponibile.", language),
            Theme::muted});
    }
    // Appended in every case, with the flag false where the storage section passes true.
    blocks.emplace_back(DetailVolumesBlock{input.snapshot->externalVolumes, false, input.snapshot->externalVolumesError});
    return blocks;
}

}  // namespace corvane::ui
