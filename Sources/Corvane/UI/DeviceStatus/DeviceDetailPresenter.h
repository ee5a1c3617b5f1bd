#pragma once
// What each section of the metric detail sheet shows, as an ordered list of block values: which
// figure goes into which gauge, card, notice or list, the thresholds that choose a headline or a
// colour, and which model action a button runs. The sheet turns the list into widgets (and
// updates them in place while the list keeps its shape). Texts are final, in the language given.
// Pure; any thread.
//
// Mended against the letter of the sections: the storage gauge and card call space low below a
// free share of 0.14, the limit of the dashboard's advice and health level (not at 0.15); after a
// cleanup scan the Trash card shows the measured size, 0 included, and "Da analizzare" only
// before any scan; every whole figure rounds halves away from zero. The Trash card shows the
// Trash as last measured with the time of that measurement (the sheet measures it as it opens):
// a sum of the cleanup scan's rows would go on showing the Trash from before the next removal.
// The network sheet's "Ricezione" and "Invio" add up the applications and services listed below
// them while that list has a usable reading (the interface's own rate, read on another clock,
// could read 0 over a list receiving hundreds of KB/s), and every rate of the sheet is written
// alike (NetworkTrafficText), so one unit reads the same throughout.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Corvane/Device/DeviceEnergyMonitor.h"
#include "Corvane/Device/NetworkTrafficRecords.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/UI/DeviceStatus/Blocks/DetailBlocks.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceMetricKind.h"
#include "Corvane/UI/DeviceStatus/Blocks/ProcessUsageList.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusPresenter.h"

namespace corvane::ui {

// What a section's button does.
enum class DetailAction { freeMemory, testNetwork, openCleanup };

// Which model operation a list's quit buttons call, and what its force-quit does.
enum class ProcessListSource { memory, processor, graphics, energy, volume };

struct DetailButtonBlock {
    PrimaryButtonContent content;
    DetailAction action = DetailAction::freeMemory;
    bool operator==(const DetailButtonBlock&) const = default;
};

struct DetailProcessListBlock {
    ProcessListContent content;
    ProcessListSource source = ProcessListSource::memory;
    bool operator==(const DetailProcessListBlock&) const = default;
};

struct DetailCardsBlock {
    std::vector<StatCardContent> cards;
    bool operator==(const DetailCardsBlock&) const = default;
};

// The sheet's quit banner: hidden without a message; the progress symbol while any quit runs.
struct DetailFeedbackBlock {
    std::optional<std::string> message;
    bool inProgress = false;
    RGBColor accent;
    bool operator==(const DetailFeedbackBlock&) const = default;
};

// A small centred note in the muted colour.
struct DetailNoteBlock {
    std::string text;
    bool operator==(const DetailNoteBlock&) const = default;
};

struct DetailHeadingBlock {
    std::string text;
    bool operator==(const DetailHeadingBlock&) const = default;
};

struct DetailFanRowsBlock {
    struct Row {
        std::int32_t id = 0;
        std::string label;  // "Ventola 1"
        std::string range;  // "1.200–6.000 RPM", or "" without both limits
        std::string speed;  // "1.850 RPM"
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    bool operator==(const DetailFanRowsBlock&) const = default;
};

// The fan-mode controls, drawn from the model and these fans.
struct DetailFanControlsBlock {
    DeviceFanStatus fans;
    bool operator==(const DetailFanControlsBlock&) const = default;
};

struct DetailPeripheralBlock {
    PeripheralRowContent row;
    bool operator==(const DetailPeripheralBlock&) const = default;
};

struct DetailVolumesBlock {
    std::vector<DeviceExternalVolume> volumes;
    bool allowsActions = false;
    // The list of mounted volumes was not read (the system's error number): no list, not none.
    std::optional<int> unreadError;
    bool operator==(const DetailVolumesBlock&) const = default;
};

// The per-application traffic list (it reads the model itself).
struct DetailTrafficBlock {
    bool operator==(const DetailTrafficBlock&) const = default;
};

using DetailBlock = std::variant<GaugeContent, DetailCardsBlock, NoticeContent, DetailButtonBlock, DetailProcessListBlock,
                                 DetailFeedbackBlock, DetailNoteBlock, DetailHeadingBlock, DetailFanRowsBlock,
                                 DetailFanControlsBlock, DetailPeripheralBlock, DetailVolumesBlock, DetailTrafficBlock>;

struct DetailInput {
    const DeviceStatusSnapshot* snapshot = nullptr;  // required
    // The user's Trash as last measured (the sheet measures it when it opens), none before.
    struct TrashReading {
        std::int64_t bytes = 0;
        bool complete = true;
        Date measuredAt;
    };
    std::optional<TrashReading> trash;
    bool isMeasuringTrash = false;
    // The last measurement of the Trash failed (or was stopped): `trash`, if any, is older.
    std::optional<DeviceReadingProblem> trashProblem;
    // The last status reading failed (or was stopped): `snapshot` is an older one, and every
    // section says so, with its time and why the new reading gave none.
    std::optional<DeviceReadingProblem> readingProblem;
    std::set<std::int32_t> quittingProcessIDs;
    std::optional<ProcessQuitNote> processQuitMessage;
    bool isFreeingMemory = false;
    bool isTestingNetwork = false;
    std::optional<DeviceNetworkTestResult> networkTestResult;
    // The per-application traffic listed in the network sheet, summed while the model reads it
    // (DeviceStatusPresenter::trafficTotals): the tile shows the same.
    std::optional<DeviceTrafficTotals> trafficTotals;
    // The sheet's per-process readings (measuring until the first comparison).
    DeviceProcessReading energyReading{DeviceProcessReadingKind::measuring, {}};
    DeviceProcessReading gpuReading{DeviceProcessReadingKind::measuring, {}};
    std::string language = "it";
};

struct DeviceDetailPresenter {
    // The section of `kind`: the routing of the sheet.
    static std::vector<DetailBlock> section(DeviceMetricKind kind, const DetailInput& input);

    static std::vector<DetailBlock> storage(const DetailInput& input);
    // The storage section's Trash card: the last measurement and its time, "Misuro…" while the
    // first runs, "Da analizzare" when there is none. A failed measurement says so and why,
    // beside the older figure and its time when there is one.
    static StatCardContent trashCard(const DetailInput& input);
    static std::vector<DetailBlock> memory(const DetailInput& input);
    static std::vector<DetailBlock> processor(const DetailInput& input);
    static std::vector<DetailBlock> graphics(const DetailInput& input);
    static std::vector<DetailBlock> fans(const DetailInput& input);
    static std::vector<DetailBlock> battery(const DetailInput& input);
    static std::vector<DetailBlock> network(const DetailInput& input);
    static std::vector<DetailBlock> devices(const DetailInput& input);

    // The quit banner of the sheet, in `kind`'s accent.
    static DetailFeedbackBlock feedback(DeviceMetricKind kind, const DetailInput& input);
    // "Informazione non disponibile" with the section's own detail.
    static NoticeContent unavailable(const std::string& detail, const std::string& language);
    // A percentage as a rounded whole number (halves away from zero) and "%".
    static std::string wholePercent(double value);
    // A temperature card's detail and accent (processor and graphics).
    static StatCardContent temperatureCard(const std::string& title, std::optional<double> celsius,
                                           const std::string& value, const std::string& language);
    // GPU time per second: "—", "0 ms/s", "< 0,1 ms/s" below 0.1, else one decimal.
    static std::string gpuTime(std::optional<double> millisecondsPerSecond, const std::string& language);
    static std::string cycleText(const DeviceBatteryStatus& battery, const std::string& language);
};

}  // namespace corvane::ui
