#pragma once
// What the device status dashboard shows of a snapshot, as plain values: the title bar, the
// health verdict with the uptime and the protection row, the eight tiles in the order they stand
// and the one piece of advice. Every text is final, in the language given: Italian keys are
// looked up here and values (the computer's name, the model identifier, volume and network names)
// are placed verbatim, each through one single-pass interpolation. Pure; any thread.
//
// Mended against the letter of the dashboard's rules: a connected network without a Wi-Fi
// security label (wired, or an open Wi-Fi) reads "Connessione attiva", not "Nessuna connessione
// attiva"; every figure rounds halves away from zero (DeviceMetricText), and the low-space limit
// is the one of the health level and the advice, a free share under 0.14.
// While the latest integrity check has findings open, the dashboard does not give an all-clear
// over them: the level is at least `watch` (so the headline never says that protection shows no
// problems), the protection row reads "Protezione da controllare" and counts them, and an advice
// ahead of "Non c’è nulla di urgente" names them and leads to Integrità. With no findings open
// the snapshot's own rules stand.
// After a restart the model knows only the counts of the last check (its findings are not kept):
// open findings then hold the level at `watch` and the protection row on "Protezione da
// controllare" just the same, the row says what that check left, and the advice asks for the
// check again ("Ripeti il controllo di integrità"), never for a first one.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Device/NetworkTrafficRecords.h"
#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/CorvaneTheme.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/ProtectionReport.h"
#include "Corvane/Shared/StatusOutcome.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceMetricKind.h"

namespace corvane::ui {

// A reading that gave no figures, as the screens tell it: failed (or stopped), why in the
// window's language, and when it ended. Figures still shown are an older reading's.
struct DeviceReadingProblem {
    StatusOutcome outcome = StatusOutcome::failed;
    std::string reason;
    Date endedAt;
    bool operator==(const DeviceReadingProblem&) const = default;
};

struct DeviceTilePresentation {
    DeviceMetricKind kind = DeviceMetricKind::cpu;
    std::string title;
    std::string value;
    std::string detail;
    std::optional<double> progress;  // not clamped here
    std::string accessibilityHint;   // "Apre informazioni e azioni per …" with the kind's title
    bool operator==(const DeviceTilePresentation&) const = default;
};

struct DeviceAdvice {
    std::string title;
    std::string detail;
    std::string action;
    AppSection destination = AppSection::protection;
    RGBColor accent;
    bool operator==(const DeviceAdvice&) const = default;
};

struct DeviceProtectionRow {
    bool isProtected = false;  // Gatekeeper on and an XProtect version
    bool hasOpenFindings = false;  // the latest integrity check left findings open
    std::string symbol;
    RGBColor symbolColor;
    std::string headline;
    std::string detail;
    bool operator==(const DeviceProtectionRow&) const = default;
};

// What the latest integrity check left: none before the first check.
struct DeviceIntegrityCheck {
    int inspectedApplications = 0;
    // The findings the report still lists: the ones moved to the Trash are gone from it.
    std::size_t openFindings = 0;
    // false: the counts of a check of an earlier session; its findings are not in hand.
    bool inHand = true;
    // The places of persistence the check could not read: what they hold was not checked.
    std::size_t unreadPlaces = 0;
    // Whether the check read all it should (no place left out, the whole list of applications);
    // none: an earlier session's record that did not say, which is no all-clear either.
    std::optional<bool> complete = true;
    // An earlier session's record that could not be read: a check may have run, what it found is
    // unknown (no counts, not in hand, completeness unknown).
    bool recordUnread = false;
    bool operator==(const DeviceIntegrityCheck&) const = default;
};

// The per-application traffic the network sheet lists, summed (saturating). Not complete while
// some entry's rate is still unknown: a lower bound then. A direction in which no entry's rate is
// known yet has no sum at all (not 0): a list of no entries is a reading that nothing flows.
struct DeviceTrafficTotals {
    std::int64_t download = 0;
    std::int64_t upload = 0;
    bool complete = true;
    bool downloadKnown = true;
    bool uploadKnown = true;
    bool operator==(const DeviceTrafficTotals&) const = default;
};

// The network's rates as the tile and the sheet both show them, from one reading.
struct DeviceNetworkRates {
    std::optional<std::int64_t> download;  // none: measuring
    std::optional<std::int64_t> upload;
    bool lowerBound = false;  // "≥": some traffic rate was still unknown
    bool operator==(const DeviceNetworkRates&) const = default;
};

struct DeviceDashboardPresentation {
    DeviceHealthLevel level = DeviceHealthLevel::good;
    std::string title;            // "Stato di <name>"
    std::string subtitle;         // "<model> con <chip>"; a chip not read: "Chip non disponibile"
    std::string updatedAt;        // "Aggiornato alle <hh:mm>"; after a failed reading, older (readingTime)
    bool figuresAreOlder = false;  // the last reading failed: what is shown is of updatedAt's time
    std::string modelIdentifier;  // verbatim; none read: "Modello non disponibile"
    std::string headline;
    std::string sentence;
    std::string uptime;  // "Acceso da <duration>"
    DeviceProtectionRow protection;
    std::array<DeviceTilePresentation, 8> tiles;  // row 1 then row 2
    DeviceAdvice advice;
    bool operator==(const DeviceDashboardPresentation&) const = default;
};

struct DeviceStatusPresenter {
    // The tile order: processor, graphics, memory, fans; battery, storage, network, devices.
    static constexpr std::array<DeviceMetricKind, 8> kTileOrder{
        DeviceMetricKind::cpu,     DeviceMetricKind::gpu,     DeviceMetricKind::memory,  DeviceMetricKind::fan,
        DeviceMetricKind::battery, DeviceMetricKind::storage, DeviceMetricKind::network, DeviceMetricKind::devices,
    };

    // `integrity`: the latest integrity check, none when no check has run. `traffic`: the network
    // sheet's traffic list while it is read (trafficTotals), which the network tile then shows.
    static DeviceDashboardPresentation present(const DeviceStatusSnapshot& snapshot,
                                               const std::optional<DeviceIntegrityCheck>& integrity,
                                               DeviceFanMode activeFanMode, const std::string& language,
                                               const std::optional<DeviceTrafficTotals>& traffic = std::nullopt,
                                               const std::optional<DeviceReadingProblem>& lastReading = std::nullopt);
    // The title bar's time: "Aggiornato alle <hh:mm>" after a reading that gave this snapshot;
    // after one that failed, that the figures are of that older time and why the new reading
    // gave none.
    static std::string readingTime(const DeviceStatusSnapshot& snapshot,
                                   const std::optional<DeviceReadingProblem>& lastReading, const std::string& language);
    // The screen before any snapshot: reading, or the first reading failed and why (title, detail).
    static std::pair<std::string, std::string> waitingTexts(const std::optional<DeviceReadingProblem>& lastReading,
                                                            const std::string& language);

    // What the dashboard reads of the model's integrity report (`overPartialApplications`: the
    // check went over a partial list of applications, so it is no all-clear); without one, the
    // kept counts of an earlier session's check (`earlier`, taken as not in hand); without those,
    // a check whose record could not be read (`earlierUnread`); none before the first check.
    static std::optional<DeviceIntegrityCheck> integrity(const std::optional<ProtectionReport>& report,
                                                         bool overPartialApplications,
                                                         const std::optional<DeviceIntegrityCheck>& earlier = std::nullopt,
                                                         bool earlierUnread = false);
    // The snapshot's level, raised to the protection verdict (ProtectionVerdict, the one
    // Integrità gives): `watch` at least while the check has findings open.
    static DeviceHealthLevel level(const DeviceStatusSnapshot& snapshot,
                                   const std::optional<DeviceIntegrityCheck>& integrity);
    static DeviceHealthLevel protectionVerdict(const DeviceProtectionStatus& status,
                                               const std::optional<DeviceIntegrityCheck>& integrity);

    static std::string headline(DeviceHealthLevel level, const std::string& language);
    static std::string sentence(DeviceHealthLevel level, const std::string& language);
    static DeviceProtectionRow protection(const DeviceProtectionStatus& status,
                                          const std::optional<DeviceIntegrityCheck>& integrity,
                                          const std::string& language);
    static DeviceAdvice advice(const DeviceStatusSnapshot& snapshot, const std::optional<DeviceIntegrityCheck>& integrity,
                               const std::string& language);
    // At most two units of days, hours and minutes, abbreviated, in the language; "—" when the
    // seconds are not a finite, non-negative number.
    static std::string duration(double seconds, const std::string& language);

    static std::array<DeviceTilePresentation, 8> tiles(const DeviceStatusSnapshot& snapshot,
                                                       DeviceFanMode activeFanMode, const std::string& language,
                                                       const std::optional<DeviceTrafficTotals>& traffic = std::nullopt);
    static std::string batteryOverview(const std::optional<DeviceBatteryStatus>& battery, const std::string& language);

    // The sum of the traffic reading the model holds; none unless the model still reads it
    // (`monitoring`) and the reading is available. A list the sheet no longer reads is stale.
    static std::optional<DeviceTrafficTotals> trafficTotals(const std::optional<NetworkTrafficSnapshot>& reading,
                                                            bool monitoring);
    // The one reading of the network's rates, for the tile and the sheet alike: what the traffic
    // list adds up to while it is read (the sheet shows that list beneath), else the interface's
    // rates against the scanner's previous sample.
    static DeviceNetworkRates networkRates(const DeviceNetworkStatus& network,
                                           const std::optional<DeviceTrafficTotals>& traffic);
    // One rate as the tile and the sheet write it: "Misurazione in corso" while unknown, else the
    // rate in the traffic list's units ("≥ " before a lower bound).
    static std::string rateText(std::optional<std::int64_t> bytesPerSecond, bool lowerBound, const std::string& language);
    // The tile's value: "Non connesso", "Misurazione in corso" while a rate is unknown, else both.
    // Only for a network that was read: a snapshot whose `networkUnread` is set shows "Non letta".
    static std::string networkRate(const std::optional<DeviceNetworkStatus>& network, const std::string& language,
                                   const std::optional<DeviceTrafficTotals>& traffic = std::nullopt);
    static std::string peripheralSummary(const std::vector<DeviceConnectedPeripheral>& peripherals,
                                         const std::string& language);
    // The network's name as shown: a Wi-Fi network's name (its SSID) is the user's and shown as
    // it is; without one, "Wi-Fi" on a Mac with a Wi-Fi port, else "Rete cablata" looked up.
    static std::string networkName(const DeviceNetworkStatus& network, const std::string& language);

    // Free share below this is low on space: the health level, the advice and the storage sheet.
    static constexpr double kLowSpaceShare = 0.14;
};

}  // namespace corvane::ui
