/*
 * Turns a device snapshot, the optional integrity check, the fan mode, the optional traffic totals
 * and the optional last failed reading into the dashboard's texts in a given language. present()
 * sets the level as the worse of the snapshot's own health and the protection verdict. It then
 * fills the title, subtitle, reading time, headline, sentence, protection row, the eight tiles and
 * a single advice. The check's flags (in hand, record unread, read whole or silent about it) steer
 * the sentence, the protection row and the advice together. As a result, none of them gives an
 * all-clear over a check that was partial, of unknown wholeness, or unread. Static helpers format
 * time spans through ICU, network rates and traffic sums.
 */
#include "Corvane/UI/DeviceStatus/DeviceStatusPresenter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/ProtectionVerdict.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceMetricText.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"
#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficText.h"

namespace corvane::ui {


namespace {


// No locale formatting is applied: 42 gives "42%".
std::string percentText(int value) { return std::to_string(value) + "%"; }

bool hasOpenFindings(const std::optional<DeviceIntegrityCheck>& integrity) {
    // An absent check or a zero count both mean no open findings.
    return integrity && integrity->openFindings > 0;
}

// The check read all it should: said so, and no place named as unread.
bool readWhole(const DeviceIntegrityCheck& integrity) { return integrity.complete == true && integrity.unreadPlaces == 0; }

// A kept record that does not say whether its check was whole (and names nothing left out).
bool wholenessUnknown(const DeviceIntegrityCheck& integrity) {
    // With unreadPlaces above 0, the check counts as partly read instead, so the two states never
    // overlap.
    return !integrity.complete.has_value() && integrity.unreadPlaces == 0;
}

}  // namespace

DeviceDashboardPresentation DeviceStatusPresenter::present(const DeviceStatusSnapshot& snapshot,
                                                           const std::optional<DeviceIntegrityCheck>& integrity,
                                                           DeviceFanMode activeFanMode, const std::string& language,
                                                           const std::optional<DeviceTrafficTotals>& traffic,
                                                           const std::optional<DeviceReadingProblem>& lastReading) {
    DeviceDashboardPresentation out;
    // The level here sets the headline and the base sentence below.
    out.level = level(snapshot, integrity);
    out.title = L10n::trFormat("Stato di {0}", language, snapshot.computerName);
    // A model or chip the scanner could not read is empty in the snapshot: it is worded here, in
    // the window's language.
    const DeviceHardwareIdentity& hardware = snapshot.hardware;
    out.subtitle = L10n::trFormat("{0} con {1}", language, hardware.modelName,
                                  hardware.chipName.empty() ? deviceText::tr("Chip non disponibile", language) : hardware.chipName);
    // Any last failed reading marks the figures as older, whether it failed or was stopped.
    out.updatedAt = readingTime(snapshot, lastReading, language);
    out.figuresAreOlder = lastReading.has_value();
    out.modelIdentifier = hardware.modelIdentifier.empty() ? deviceText::tr("Modello non disponibile", language)
                                                           : hardware.modelIdentifier;
    out.headline = headline(out.level, language);
    out.sentence = sentence(out.level, language);
    // The three replacements are tried in order, and only at the good level. The watch and
    // attention levels keep their own sentence.
    if (out.level == DeviceHealthLevel::good && integrity && !readWhole(*integrity)) {
        // No all-clear on protection over a check that did not read everything.
        out.sentence = deviceText::tr(integrity->recordUnread
                                          ? "Spazio e memoria non mostrano problemi; l’esito dell’ultimo controllo di integrità non è stato letto."
                                          : "Spazio e memoria non mostrano problemi; il controllo di integrità non è completo.",
                                      language);
    } else if (out.level == DeviceHealthLevel::good && integrity && integrity->inspectedApplications <= 0) {
        // A check of no application clears none: the sentence gives no all-clear on it.
        out.sentence = deviceText::tr("Spazio e memoria non mostrano problemi; nessuna app è stata controllata.", language);
    } else if (out.level == DeviceHealthLevel::good && !integrity && !snapshot.protection.hasMacProtections) {
        // Without Apple's protections the integrity check is the only reading of protection, and
        // it has not run: nothing is said of what was not looked at.
        out.sentence =
            deviceText::tr("Spazio e memoria non mostrano problemi; l’integrità non è ancora stata controllata.", language);
    }
    // Uptime uses duration(), so a value that cannot be read shows as "—".
    out.uptime = L10n::trFormat("Acceso da {0}", language, duration(snapshot.uptimeSeconds, language));
    out.protection = protection(snapshot.protection, integrity, language);
    out.tiles = tiles(snapshot, activeFanMode, language, traffic);
    out.advice = advice(snapshot, integrity, language);
    return out;
}

std::string DeviceStatusPresenter::readingTime(const DeviceStatusSnapshot& snapshot,
                                               const std::optional<DeviceReadingProblem>& lastReading,
                                               const std::string& language) {
    const std::string taken = L10n::time(snapshot.capturedAt, language);
    // With no failed reading, only the snapshot's own time is given.
    if (!lastReading) return L10n::trFormat("Aggiornato alle {0}", language, taken);
    // The figures are not current: they say so with their own time, beside what the new reading met.
    if (lastReading->outcome == StatusOutcome::stopped) {
        // A stopped reading has no reason to give, so only its end time is named. A failed reading
        // also gives its reason.
        return L10n::trFormat("Dati delle {0}: la lettura delle {1} è stata interrotta", language, taken,
                              L10n::time(lastReading->endedAt, language));
    }
    return L10n::trFormat("Dati delle {0}: lettura delle {1} non riuscita ({2})", language, taken,
                          L10n::time(lastReading->endedAt, language), lastReading->reason);
}

std::pair<std::string, std::string> DeviceStatusPresenter::waitingTexts(const std::optional<DeviceReadingProblem>& lastReading,
                                                                        const std::string& language) {
    // The title and body shown while there is no snapshot: still reading, reading stopped, or
    // reading failed with its reason.
    if (!lastReading) {
        return {deviceText::tr("Sto leggendo lo stato del Mac", language),
                deviceText::tr("I dati appariranno qui appena macOS li rende disponibili.", language)};
    }
    if (lastReading->outcome == StatusOutcome::stopped) {
        return {deviceText::tr("Lettura dello stato interrotta", language),
                deviceText::tr("La lettura è stata fermata prima di dare dati.", language)};
    }
    return {deviceText::tr("Lettura dello stato non riuscita", language),
            L10n::trFormat("Motivo: {0}", language, lastReading->reason)};
}

std::optional<DeviceIntegrityCheck> DeviceStatusPresenter::integrity(const std::optional<ProtectionReport>& report,
                                                                     bool overPartialApplications,
                                                                     const std::optional<DeviceIntegrityCheck>& earlier,
                                                                     bool earlierUnread) {
    // A report in hand becomes a check with its own counts. Its last field is true only when no
    // persistence place was unread, no application was left unassessed and the applications were
    // not partial. For example, one unread place makes it false.
    if (report) {
        return DeviceIntegrityCheck{report->inspectedApplications, report->findings.size(), true,
                                    report->unreadPersistencePlaces.size(),
                                    report->unreadPersistencePlaces.empty() &&
                                        report->unassessedApplications.empty() && !overPartialApplications};
    }
    // No earlier check but a record that could not be read gives a zeroed check flagged
    // recordUnread. This makes the wording say that the result was not read, rather than that
    // nothing was ever checked.
    if (!earlier && earlierUnread) {
        DeviceIntegrityCheck unread{0, 0, false, 0, std::nullopt};
        unread.recordUnread = true;
        return unread;
    }
    // No report, no earlier check and no unread record: every caller words this as never checked.
    if (!earlier) return std::nullopt;
    DeviceIntegrityCheck kept = *earlier;
    // A kept check is marked as not in hand, so its findings are worded as an earlier session's
    // and the advice asks for a new check.
    kept.inHand = false;
    return kept;
}

DeviceHealthLevel DeviceStatusPresenter::level(const DeviceStatusSnapshot& snapshot,
                                               const std::optional<DeviceIntegrityCheck>& integrity) {
    return ProtectionVerdict::worse(snapshot.healthLevel(), protectionVerdict(snapshot.protection, integrity));
}

DeviceHealthLevel DeviceStatusPresenter::protectionVerdict(const DeviceProtectionStatus& status,
                                                           const std::optional<DeviceIntegrityCheck>& integrity) {
    // Without Apple's protections, Gatekeeper and XProtect are passed as present, so only the open
    // findings can lower the verdict.
    if (!status.hasMacProtections) return ProtectionVerdict::level(true, true, integrity ? integrity->openFindings : 0);
    return ProtectionVerdict::level(status.gatekeeperEnabled, status.xProtectVersion.has_value(),
                                    integrity ? integrity->openFindings : 0);
}

std::string DeviceStatusPresenter::headline(DeviceHealthLevel level, const std::string& language) {
    switch (level) {
        case DeviceHealthLevel::good: return deviceText::tr("Il Mac sta bene", language);
        case DeviceHealthLevel::watch: return deviceText::tr("C’è qualcosa da controllare", language);
        case DeviceHealthLevel::attention: return deviceText::tr("Il Mac richiede attenzione", language);
    }
    return {};
}

std::string DeviceStatusPresenter::sentence(DeviceHealthLevel level, const std::string& language) {
    switch (level) {
        case DeviceHealthLevel::good: return deviceText::tr("Protezione, spazio e memoria non mostrano problemi.", language);
        case DeviceHealthLevel::watch: return deviceText::tr("Uno o più valori meritano un controllo.", language);
        case DeviceHealthLevel::attention: return deviceText::tr("Controlla le segnalazioni prima di continuare.", language);
    }
    return {};
}

DeviceProtectionRow DeviceStatusPresenter::protection(const DeviceProtectionStatus& status,
                                                      const std::optional<DeviceIntegrityCheck>& integrity,
                                                      const std::string& language) {
    DeviceProtectionRow row;
    // A host without Mac protections counts as protected here, because there is nothing to turn
    // on.
    row.isProtected = !status.hasMacProtections || (status.gatekeeperEnabled && status.xProtectVersion.has_value());
    row.hasOpenFindings = hasOpenFindings(integrity);
    // Apple's protections on are no all-clear while the check's findings wait for the user: the
    // verdict Integrità gives as well.
    const bool clear = protectionVerdict(status, integrity) == DeviceHealthLevel::good;
    // Nothing found where places were left unread is no all-clear for them; nor is a kept check
    // whose record does not say whether it read everything.
    const bool notKnownWhole = integrity && wholenessUnknown(*integrity);
    const bool partlyRead = integrity && !readWhole(*integrity) && !notKnownWhole;
    const bool allClear = clear && !partlyRead && !notKnownWhole;
    row.symbol = allClear ? "checkmark.shield.fill" : "exclamationmark.shield.fill";
    row.symbolColor = allClear ? corvane::CorvaneTheme::mint : corvane::CorvaneTheme::amber;
    std::string detail;
    if (status.hasMacProtections) {
        row.headline = deviceText::tr(clear ? "Protezione Mac attiva" : "Protezione da controllare", language);
        // Built from translated pieces: the version is a value, never part of a key.
        detail = deviceText::tr(status.gatekeeperEnabled ? "Gatekeeper è attivo" : "Gatekeeper è disattivato", language);
        detail += ". ";
        detail += status.xProtectVersion ? L10n::trFormat("XProtect {0}", language, *status.xProtectVersion)
                                         : deviceText::tr("XProtect non è disponibile", language);
    } else {
        // A Linux host has no Gatekeeper or XProtect: nothing to fix, so nothing to judge by them.
        // No check run yet says so: nothing has been found because nothing has been looked at.
        row.headline = deviceText::tr(!integrity      ? "Integrità non ancora controllata"
                                      : !clear        ? "Integrità da controllare"
                                      : partlyRead    ? "Integrità controllata in parte"
                                      : notKnownWhole ? "Integrità da ricontrollare"
                                      // A check of no application clears none, as Integrità says.
                                      : integrity->inspectedApplications <= 0 ? "Nessuna app controllata"
                                                                              : "Nessun problema di integrità",
                                      language);
        detail = deviceText::tr("Gatekeeper e XProtect non fanno parte di questo sistema", language);
    }
    // Exactly one of these four endings is added. The order is: unread record, an earlier
    // session's check, a check in hand, and no check at all.
    if (integrity && integrity->recordUnread) {
        // Not "never checked": a check may have run, its record is what could not be read.
        detail += ". ";
        detail += deviceText::tr("L’esito dell’ultimo controllo non è stato letto.", language);
    } else if (integrity && !integrity->inHand) {
        // An earlier session's check: what it left, said as such.
        detail += ". ";
        const std::string applications = std::to_string(integrity->inspectedApplications);
        if (row.hasOpenFindings) {
            detail += L10n::trFormat("Ultimo controllo: {0} app, {1} segnalazioni aperte.", language, applications,
                                     std::to_string(integrity->openFindings));
        } else if (partlyRead) {
            // Nothing found in what it read: not "nessuna segnalazione" for what it did not.
            detail += L10n::trFormat("Ultimo controllo: {0} app, non completo.", language, applications);
        } else if (notKnownWhole) {
            detail += L10n::trFormat("Ultimo controllo: {0} app; non è noto se sia stato completo.", language, applications);
        } else {
            detail += L10n::trFormat("Ultimo controllo: {0} app, nessuna segnalazione.", language, applications);
        }
    } else if (integrity) {
        detail += ". ";
        detail += L10n::trFormat("{0} app controllate.", language, std::to_string(integrity->inspectedApplications));
    } else {
        detail += ".";
    }
    // Findings of a check in hand are counted here. Those of a kept check were already named in
    // its "Ultimo controllo" sentence.
    if (row.hasOpenFindings && integrity->inHand) {
        detail += " ";
        detail += L10n::trFormat("{0} segnalazioni aperte.", language, std::to_string(integrity->openFindings));
    }
    // Unread places are counted only when the check is partly read. For example, 3 unread places
    // add "Posizioni non lette: 3."
    if (partlyRead && integrity->unreadPlaces > 0) {
        detail += " ";
        detail += L10n::trFormat("Posizioni non lette: {0}.", language, std::to_string(integrity->unreadPlaces));
    }
    row.detail = std::move(detail);
    return row;
}

DeviceAdvice DeviceStatusPresenter::advice(const DeviceStatusSnapshot& snapshot,
                                           const std::optional<DeviceIntegrityCheck>& integrity,
                                           const std::string& language) {
    const auto make = [&](const char* title, const char* detail, const char* action, AppSection destination,
                          RGBColor accent) {
        return DeviceAdvice{deviceText::tr(title, language), deviceText::tr(detail, language), deviceText::tr(action, language), destination, accent};
    };
    // The first matching rule wins. The order is: Gatekeeper off, low space, kept findings, a kept
    // check not read whole, findings in hand, a check not read whole, any check, and finally no
    // check.
    if (snapshot.protection.hasMacProtections && !snapshot.protection.gatekeeperEnabled) {
        return make("Gatekeeper non risulta attivo",
                    "Apri Integrità per verificare le protezioni Apple e le firme delle applicazioni.", "Apri Integrità",
                    AppSection::protection, corvane::CorvaneTheme::coral);
    }
    // The capacity as an unsigned count, as the volume reports it; 0 skips the rule.
    const auto total = static_cast<std::uint64_t>(snapshot.disk.total);
    // For example, 40 available of 500 total gives 0.08. The rule fires when this share is below
    // kLowSpaceShare.
    if (snapshot.disk.total >= 1 &&
        static_cast<double>(snapshot.disk.available) / static_cast<double>(total) < kLowSpaceShare) {
        return make("Lo spazio libero sta diventando limitato",
                    "Rivedi cache, log e file temporanei prima del prossimo aggiornamento di macOS.", "Apri Recupero spazio",
                    AppSection::cleanup, corvane::CorvaneTheme::amber);
    }
    if (hasOpenFindings(integrity) && !integrity->inHand) {
        // The findings of an earlier session are not kept: the way to them is the check again.
        return DeviceAdvice{
            deviceText::tr("Ripeti il controllo di integrità", language),
            L10n::trFormat("L’ultimo controllo ha lasciato {0} segnalazioni aperte: ripetilo per rivederle.", language,
                           std::to_string(integrity->openFindings)),
            deviceText::tr("Avvia il controllo", language), AppSection::protection, corvane::CorvaneTheme::amber};
    }
    // Only reached without kept findings, because kept findings are handled by the rule above.
    if (integrity && !integrity->inHand && !readWhole(*integrity)) {
        // An earlier session's check that left places out, or did not say, or whose record could
        // not be read: only a new check tells what they hold.
        return make("Ripeti il controllo di integrità",
                    integrity->recordUnread ? "L’esito dell’ultimo controllo non è stato letto: ripetilo per conoscere lo stato attuale."
                    : !wholenessUnknown(*integrity)
                        ? "L’ultimo controllo non ha letto tutto: ripetilo per controllare anche il resto."
                        : "Non è noto se l’ultimo controllo abbia letto tutto: ripetilo per esserne certo.",
                    "Avvia il controllo", AppSection::protection, corvane::CorvaneTheme::amber);
    }
    // Findings in hand come before incompleteness, so open findings outweigh unread places in the
    // advice.
    if (hasOpenFindings(integrity)) {
        // The same count and words as the integrity screen's summary.
        return DeviceAdvice{
            L10n::trFormat("{0} elementi richiedono attenzione", language, std::to_string(integrity->openFindings)),
            deviceText::tr("L’ultimo controllo di integrità ha segnalato elementi da verificare: controlla il motivo di "
                           "ciascuno prima di decidere.",
                           language),
            deviceText::tr("Apri Integrità", language), AppSection::protection, corvane::CorvaneTheme::amber};
    }
    if (integrity && !readWhole(*integrity)) {
        // Nothing found in what was read: the screen that names what was not read comes first.
        return make("Controllo di integrità non completo",
                    "Alcuni elementi in background non sono stati letti: Integrità dice quali e perché.", "Apri Integrità",
                    AppSection::protection, corvane::CorvaneTheme::amber);
    }
    // A check read whole with no open findings leads to the overview section.
    if (integrity) {
        return make("Non c’è nulla di urgente", "Panoramica riunisce spazio, applicazioni e avvio in un solo controllo.",
                    "Vai a Panoramica", AppSection::overview, corvane::CorvaneTheme::ice);
    }
    // Reached only when no check of any kind is known.
    return make("Fai il primo controllo di integrità",
                "Corvane controllerà le firme delle app e i processi che partono da soli.", "Avvia il controllo",
                AppSection::protection, corvane::CorvaneTheme::mint);
}

std::string DeviceStatusPresenter::duration(double seconds, const std::string& language) {
    // Non-finite, negative or above 1e15 seconds gives "—".
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e15) return "—";
    // Seconds round down to whole minutes, then split into days, hours and minutes. For example,
    // 93784 s is 1563 minutes, which splits into 1 day, 2 h and 3 min.
    const auto minutes = static_cast<std::int64_t>(std::floor(seconds / 60));
    const std::int64_t parts[3] = {minutes / 1440, minutes % 1440 / 60, minutes % 60};
    UErrorCode status = U_ZERO_ERROR;
    // An unparsed language tag falls back to ICU's plain constructor on the same string.
    icu::Locale locale = icu::Locale::forLanguageTag(language, status);
    if (U_FAILURE(status) || locale.isBogus()) locale = icu::Locale(language.c_str());
    // The status is reset, so a failed tag parse does not make every later ICU call fail.
    status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    // Leading zero units are dropped, then at most two units are kept and zero ones left out.
    int first = 0;
    while (first < 2 && parts[first] == 0) ++first;
    // At most two units are kept, starting from the first nonzero one. 1 day, 2 h and 3 min shows
    // as 1 day and 2 h, and 1 day, 0 h and 5 min shows only as 1 day. Minutes are kept at zero
    // only when nothing else was added, so 30 s gives 0 min.
    for (int index = first; index < std::min(first + 2, 3); ++index) {
        if (parts[index] == 0 && !(index == 2 && measures.empty())) continue;
        icu::MeasureUnit* unit = index == 0   ? icu::MeasureUnit::createDay(status)
                                 : index == 1 ? icu::MeasureUnit::createHour(status)
                                              : icu::MeasureUnit::createMinute(status);
        // The Measure adopts the unit pointer that ICU created, so no delete is needed here.
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(parts[index])), unit, status);
    }
    if (measures.empty()) {
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(0)), icu::MeasureUnit::createMinute(status), status);
    }
    icu::MeasureFormat format(locale, UMEASFMT_WIDTH_SHORT, status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    // Any ICU error, or an empty result, gives "—" instead of a partial text.
    if (U_FAILURE(status) || text.isEmpty()) return "—";
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::array<DeviceTilePresentation, 8> DeviceStatusPresenter::tiles(const DeviceStatusSnapshot& s, DeviceFanMode mode,
                                                                   const std::string& language,
                                                                   const std::optional<DeviceTrafficTotals>& traffic) {
    // kTileOrder gives the kind of each of the eight positions. The title and hint come from the
    // kind, and the storage, network and devices tiles then replace the title.
    std::array<DeviceTilePresentation, 8> tiles;
    for (std::size_t index = 0; index < tiles.size(); ++index) {
        DeviceTilePresentation& tile = tiles[index];
        tile.kind = kTileOrder[index];
        tile.title = deviceText::tr(title(tile.kind), language);
        tile.accessibilityHint =
            L10n::trFormat("Apre informazioni e azioni per {0}", language, deviceText::tr(title(tile.kind), language));
        switch (tile.kind) {
            case DeviceMetricKind::cpu:
                tile.value = s.cpuUsagePercentage ? DeviceMetricText::integer(*s.cpuUsagePercentage, language) + "%"
                                                  : deviceText::tr("Non disponibile", language);
                tile.detail = s.cpuTemperatureCelsius
                                  ? DeviceMetricText::integer(*s.cpuTemperatureCelsius, language) + " °C"
                                  : deviceText::tr("Temperatura non disponibile", language);
                // Progress is a fraction of 1 made from the percentage, so 37.5 gives 0.375.
                // Without a reading, progress stays unset.
                if (s.cpuUsagePercentage) tile.progress = *s.cpuUsagePercentage / 100;
                break;
            case DeviceMetricKind::gpu: {
                const DeviceGPUStatus gpuStatus = s.gpu.value_or(DeviceGPUStatus{});
                const std::optional<double> usage = gpuStatus.usagePercentage;
                const std::optional<double> temperature = gpuStatus.temperatureCelsius;
                tile.value = usage ? DeviceMetricText::integer(*usage, language) + "%" : deviceText::tr("Non disponibile", language);
                tile.detail = temperature ? DeviceMetricText::integer(*temperature, language) + " °C"
                                          : deviceText::tr("Temperatura non disponibile", language);
                if (usage) tile.progress = *usage / 100;
                break;
            }
            case DeviceMetricKind::memory:
                if (s.memory) {
                    const int pressure = s.memory->pressurePercentage;
                    tile.value = percentText(pressure);
                    // Pressure above 74 (for example 75) asks to close heavy apps; 55 to 74 says
                    // macOS is containing use; anything lower is normal.
                    tile.detail = deviceText::tr(pressure > 74   ? "Chiudi le app più pesanti"
                                     : pressure >= 55 ? "macOS sta contenendo l’uso"
                                                      : "Uso normale",
                                     language);
                    tile.progress = pressure / 100.0;
                } else {
                    tile.value = deviceText::tr("Non disponibile", language);
                    tile.detail = deviceText::tr("Dato non disponibile", language);
                }
                break;
            case DeviceMetricKind::fan:
                tile.value = deviceText::tr(DeviceMetricText::fanSpeed(s.fans, language), language);
                tile.detail = deviceText::tr(DeviceMetricText::fanMode(s.fans, mode), language);
                break;
            case DeviceMetricKind::battery:
                tile.value = s.battery ? percentText(s.battery->percentage) : deviceText::tr("Non presente", language);
                tile.detail = batteryOverview(s.battery, language);
                if (s.battery) tile.progress = s.battery->percentage / 100.0;
                break;
            case DeviceMetricKind::storage: {
                tile.title = s.disk.volumeName;
                // The available and total figures are formatted together by formatAlike: the first
                // goes to the value, the second to the detail.
                const std::vector<std::string> figures = ByteText::formatAlike({s.disk.available, s.disk.total}, language);
                tile.value = figures[0];
                tile.detail = L10n::trFormat("liberi su {0}", language, figures[1]);
                // A total of 0 leaves progress unset, which avoids a division by zero. Progress is
                // the free share, not the used share.
                if (s.disk.total >= 1) {
                    tile.progress = static_cast<double>(s.disk.available) / static_cast<double>(s.disk.total);
                }
                break;
            }
            case DeviceMetricKind::network:
                tile.title = s.network ? networkName(*s.network, language) : deviceText::tr("Rete", language);
                // Unread counters are checked before the connection, so an unread reading is never
                // worded as no connection.
                if (s.networkUnread) {
                    // Counters not read are no "not connected": the tile says so, the sheet says why.
                    tile.value = deviceText::tr("Non letta", language);
                    tile.detail = deviceText::tr("Lettura della rete non riuscita", language);
                    break;
                }
                tile.value = networkRate(s.network, language, traffic);
                if (!s.network) {
                    tile.detail = deviceText::tr("Nessuna connessione attiva", language);
                } else if (s.network->securityDescription && !s.network->securityDescription->empty()) {
                    tile.detail = deviceText::tr(*s.network->securityDescription, language);
                } else {
                    tile.detail = deviceText::tr("Connessione attiva", language);  // wired, or an open Wi-Fi
                }
                break;
            case DeviceMetricKind::devices:
                tile.title = deviceText::tr("Dispositivi", language);
                // An unread list is checked before the count, so it never shows as "Nessuno".
                if (s.connectedPeripheralsUnread) {
                    // No list read is not "none": the tile says so, the sheet says why.
                    tile.value = deviceText::tr("Non letti", language);
                    tile.detail = deviceText::tr("Accessori Bluetooth non letti", language);
                    break;
                }
                tile.value = s.connectedPeripherals.empty() ? deviceText::tr("Nessuno", language)
                                                            : std::to_string(s.connectedPeripherals.size());
                tile.detail = peripheralSummary(s.connectedPeripherals, language);
                break;
        }
    }
    return tiles;
}

std::string DeviceStatusPresenter::batteryOverview(const std::optional<DeviceBatteryStatus>& battery,
                                                   const std::string& language) {
    if (!battery) return deviceText::tr("Non presente", language);
    const auto& b = *battery;
    // A charging battery with positive battery watts shows the charge. Otherwise external power
    // shows the system's watts and battery power shows the battery's watts. Then comes the
    // adapter's rating, and last a plain state.
    if (b.isCharging && b.batteryWatts && *b.batteryWatts > 0) {
        return L10n::trFormat("{0} · Carica", language, DeviceMetricText::watts(b.batteryWatts, false, language));
    }
    const std::optional<double> watts = b.isOnExternalPower ? b.systemWatts : b.batteryWatts;
    if (watts) {
        const std::string text = deviceText::tr(DeviceMetricText::watts(watts, false, language), language);
        return L10n::trFormat(b.isOnExternalPower ? "{0} · Sistema" : "{0} · Scarica", language, text);
    }
    if (b.adapterRatedWatts) return L10n::trFormat("{0} W nominali", language, std::to_string(*b.adapterRatedWatts));
    if (b.isCharging) return deviceText::tr("In carica", language);
    if (!b.isOnExternalPower) return deviceText::tr("In uso", language);
    return deviceText::tr("Alimentatore collegato", language);
}

std::optional<DeviceTrafficTotals> DeviceStatusPresenter::trafficTotals(const std::optional<NetworkTrafficSnapshot>& reading,
                                                                         bool monitoring) {
    // Totals exist only while monitoring runs and the reading is available. Otherwise the caller
    // falls back to the snapshot's own rates.
    if (!monitoring || !reading || reading->state != NetworkTrafficState::available) return std::nullopt;
    DeviceTrafficTotals totals;
    // An empty list counts both directions as known, with 0. Otherwise a direction is known once
    // any entry has that rate.
    totals.downloadKnown = totals.uploadKnown = reading->entries.empty();
    for (const NetworkAppTraffic& entry : reading->entries) {
        if (!entry.downloadBytesPerSecond || !entry.uploadBytesPerSecond) totals.complete = false;
        if (entry.downloadBytesPerSecond) totals.downloadKnown = true;
        if (entry.uploadBytesPerSecond) totals.uploadKnown = true;
        // Negative rates count as 0, and saturatingAdd keeps the sum from overflowing. For
        // example, entries with (100 down, no up) and (50 down, 20 up) give 150 down and 20 up,
        // with complete false.
        totals.download = saturatingAdd(totals.download, std::max<std::int64_t>(0, entry.downloadBytesPerSecond.value_or(0)));
        totals.upload = saturatingAdd(totals.upload, std::max<std::int64_t>(0, entry.uploadBytesPerSecond.value_or(0)));
    }
    return totals;
}

DeviceNetworkRates DeviceStatusPresenter::networkRates(const DeviceNetworkStatus& network,
                                                       const std::optional<DeviceTrafficTotals>& traffic) {
    // Summed per-app totals take the place of the interface's own rates. An incomplete sum is
    // marked as a lower bound.
    if (traffic) {
        // A sum of no known rate is no 0: that direction is still being measured.
        return {traffic->downloadKnown ? std::optional(traffic->download) : std::nullopt,
                traffic->uploadKnown ? std::optional(traffic->upload) : std::nullopt, !traffic->complete};
    }
    return {network.downloadBytesPerSecond, network.uploadBytesPerSecond, false};
}

std::string DeviceStatusPresenter::rateText(std::optional<std::int64_t> bytesPerSecond, bool lowerBound,
                                            const std::string& language) {
    if (!bytesPerSecond) return deviceText::tr("Misurazione in corso", language);
    return (lowerBound ? std::string("≥ ") : std::string()) + NetworkTrafficText::rate(bytesPerSecond, language);
}

std::string DeviceStatusPresenter::networkRate(const std::optional<DeviceNetworkStatus>& network, const std::string& language,
                                               const std::optional<DeviceTrafficTotals>& traffic) {
    if (!network) return deviceText::tr("Non connesso", language);
    const DeviceNetworkRates rates = networkRates(*network, traffic);
    // If either direction is unknown, no partial pair is shown.
    if (!rates.download || !rates.upload) return deviceText::tr("Misurazione in corso", language);
    // The lower-bound mark goes on both directions at once, since it comes from one flag.
    const std::string bound = rates.lowerBound ? "≥ " : "";
    return L10n::trFormat("↓ {0}/s   ↑ {1}/s", language, bound + NetworkTrafficText::fileBytes(*rates.download, language),
                          bound + NetworkTrafficText::fileBytes(*rates.upload, language));
}

std::string DeviceStatusPresenter::peripheralSummary(const std::vector<DeviceConnectedPeripheral>& peripherals,
                                                     const std::string& language) {
    // Only the first peripheral is named, with its battery when it has one. The tile's value gives
    // the count.
    if (peripherals.empty()) return deviceText::tr("Nessun accessorio Bluetooth", language);
    const auto& first = peripherals.front();
    if (!first.batteryPercentage) return first.name;
    return L10n::trFormat("{0}, batteria {1}%", language, first.name, std::to_string(*first.batteryPercentage));
}

std::string DeviceStatusPresenter::networkName(const DeviceNetworkStatus& network, const std::string& language) {
    // A non-empty `detail` is taken as Wi-Fi, and an empty one as wired.
    if (!network.displayName.empty()) return network.displayName;
    // No name read: a Wi-Fi port (its device in `detail`) or a wired connection.
    return network.detail.empty() ? deviceText::tr("Rete cablata", language) : std::string("Wi-Fi");
}

}  // namespace corvane::ui
