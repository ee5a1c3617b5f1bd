#pragma once
// What the space map screen shows, as pure functions of the model's state: the item summary
// line, which entries get an application icon, the breadcrumb, the split of a folder into its
// listed children and the "Altri elementi" group, the bubbles with their placements, looks,
// tooltips and menus, the selection symbols, the footer texts, the details and the review's
// rules. No Qt widgets; the texts are looked up in L10n::language(). Any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Files/SpaceMap.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/UUID.h"

namespace corvane::ui {

// The application icon of one bundle under one map revision (a new map asks again).
struct SpaceMapIconRequest {
    std::string path;  // physical path of the bundle
    UUID revision;

    // The cache key: the revision's text immediately followed by the path.
    std::string key() const { return revision.string() + path; }
    bool operator==(const SpaceMapIconRequest&) const = default;
};

struct SpaceCrumb {
    SpaceMap::NodeID id = 0;
    std::string name;
    std::string symbol;         // "internaldrive" for the root of a system volume, else "folder.fill"
    bool isCurrent = false;     // semibold, text colour; the others medium and muted
    bool leadingChevron = false;  // every crumb but the root
    std::string tooltip;        // the logical path
    std::optional<SpaceMapIconRequest> application;
    bool operator==(const SpaceCrumb&) const = default;
};

// A folder's children as the list and the bubbles show them: the first ones each on their own,
// the rest in one group whose size is what the first ones leave of the folder (never below 0).
struct SpaceFolderSplit {
    std::vector<SpaceMap::NodeID> top;
    std::size_t furtherCount = 0;  // children after `top`
    std::int64_t othersSize = 0;
    bool hasFurther() const { return furtherCount > 0; }
    bool operator==(const SpaceFolderSplit&) const = default;
};

struct SpaceBubble {
    std::optional<SpaceMap::NodeID> id;  // none for the others bubble
    std::string title;
    std::int64_t size = 0;
    std::string symbol;
    SpaceMapSelection selection = SpaceMapSelection::none;
    bool hidden = false;
    bool removable = false;
    std::string tooltip;  // lines joined by a line feed
    std::optional<SpaceMapIconRequest> application;
    bool operator==(const SpaceBubble&) const = default;
};

// A bubble's centre and radius in the map's own coordinates.
struct SpaceBubblePlacement {
    double x = 0;
    double y = 0;
    double radius = 1;
    bool operator==(const SpaceBubblePlacement&) const = default;
};

// How one bubble is drawn at its radius.
struct SpaceBubbleLook {
    double diameter = 0;
    bool marked = false;       // selection is not none: ice colour, strong stroke
    double symbolPoints = 0;   // d / 5 clamped to 12 … 34
    double iconSide = 0;       // the symbol's size, or d × 0.3 clamped to 16 … 54 for an application
    bool showsTitle = false;   // d ≥ 49
    double fontPoints = 9;     // 12 when d > 100
    double textOpacity = 1;    // 0.66 for a hidden item
    double fillOpacity = 0.63;  // the gradient's start: 0.55 marked
    double strokeOpacity = 0.56;
    double strokeWidth = 1;
    bool operator==(const SpaceBubbleLook&) const = default;
};

enum class SpaceMenuAction { select, deselect, inspect, reveal };
struct SpaceMenuEntry {
    SpaceMenuAction action;
    std::string title;  // looked up
    bool operator==(const SpaceMenuEntry&) const = default;
};

// What a click on a bubble (or a row's main part) does.
enum class SpaceActivation { toggleOthers, open, inspect };

struct SpaceSelectionSymbol {
    const char* symbol;
    bool accent;    // else muted
    bool selected;  // the accessibility trait
};

struct SpaceVolumeUsage {
    std::string name;
    std::string usedText;  // "{0} di {1} usati"
    double fraction = 0;   // used ÷ total, 0 when the total is below 1
    bool operator==(const SpaceVolumeUsage&) const = default;
};

struct SpaceDetails {
    std::string name;
    std::string symbol;   // "folder.fill" or "doc.fill"
    std::string summary;  // never fewer than one item
    std::optional<std::string> modified;  // "Modificato · <date and time>", when known
    bool hidden = false;
    bool incomplete = false;
    bool protectedItem = false;
    std::optional<std::string> path;  // the logical path, with a map
    bool operator==(const SpaceDetails&) const = default;
};

struct SpaceMapPresenter {
    static constexpr int highlightedCount = 7;
    static constexpr std::size_t maximumBubbles = 8;

    // "1 elemento · {0}" for exactly 1, else "{0} elementi · {1}".
    static std::string itemSummary(std::int64_t count, std::int64_t bytes);
    // True for a name that ends in ".app" in any letter case.
    static bool isApplicationBundleName(std::string_view name);
    // A request for a present folder named like an application bundle, else none.
    static std::optional<SpaceMapIconRequest> applicationIcon(const SpaceMap::Entry& entry, const SpaceMap& map,
                                                              const UUID& revision);

    static bool canGoBack(const SpaceMapNavigation& navigation) { return navigation.offset >= 1; }
    static bool canGoForward(const SpaceMapNavigation& navigation) {
        return navigation.offset + 1 < static_cast<std::int64_t>(navigation.history.size());
    }
    // The current folder's lineage from the root down.
    static std::vector<SpaceCrumb> crumbs(const SpaceMap& map, SpaceMap::NodeID current, bool rootIsSystemVolume,
                                          const UUID& revision);

    static SpaceFolderSplit split(const SpaceMap& map, SpaceMap::NodeID current,
                                  const std::vector<SpaceMap::NodeID>& children, int highlighted = highlightedCount);
    // The map pane's text when the folder has no children to show: "Accesso incompleto" for a
    // folder that was not read completely, else "Cartella vuota"; none when there are bubbles.
    static std::optional<std::string> emptyPaneText(const SpaceMap::Entry& current, bool hasChildren);

    // ---- Bubbles ----
    static SpaceBubble bubble(const SpaceMap::Entry& entry, SpaceMapSelection selection,
                              std::optional<SpaceMapIconRequest> application);
    static SpaceBubble otherBubble(std::int64_t size, bool highlighted);
    // The name, the summary (at least one item), "Modificato · <date> <time>" when the date is
    // known and "Elemento protetto" for an item that may not be removed.
    static std::vector<std::string> tooltipLines(const SpaceMap::Entry& entry);
    // One placement per bubble, at most eight (later bubbles are not placed), sizes below 0
    // taken as 0: the radius grows with the square root of the size, every circle keeps 4 pt
    // from the edges and 8 pt from the others, and is never below 1.
    static std::vector<SpaceBubblePlacement> placements(const std::vector<SpaceBubble>& bubbles, double width,
                                                        double height);
    static SpaceBubbleLook look(const SpaceBubble& bubble, double radius);
    // The context menu: none for the others bubble; "Seleziona" or "Deseleziona" for a removable
    // item, then "Dettagli" and "Mostra nel Finder".
    static std::vector<SpaceMenuEntry> bubbleMenu(const SpaceBubble& bubble);
    // A list row's menu: "Dettagli", "Mostra nel Finder".
    static std::vector<SpaceMenuEntry> rowMenu();
    static SpaceActivation activation(std::optional<SpaceMap::NodeID> id, const SpaceMap& map);

    // ---- List and footer ----
    static SpaceSelectionSymbol selectionSymbol(SpaceMapSelection selection);
    static std::optional<SpaceVolumeUsage> volumeUsage(const std::optional<DiskSnapshot>& volume);
    // "1 elemento selezionato · {0}" for exactly 1, else "{0} elementi selezionati · {1}".
    static std::string selectionText(std::int64_t count, std::int64_t bytes);

    // ---- Sheets ----
    // What the map's sizes are (the list's and the header's tooltip): the space allocated on
    // the disk, where a sparse file counts only its blocks and a hard-linked file counts once.
    static std::string sizeMeaning();
    static SpaceDetails details(const SpaceMap::Entry& entry, const SpaceMap* map);
    // The review's rows with an application icon: folders named like a bundle.
    static bool reviewShowsApplicationIcon(const SpaceMap::Removal& removal);
    // The ids of the ticked rows.
    static std::set<SpaceMap::NodeID> confirmedIDs(const std::vector<SpaceMap::Removal>& items,
                                                   const std::set<SpaceMap::NodeID>& excluded);
    static bool canConfirm(const std::vector<SpaceMap::Removal>& items, const std::set<SpaceMap::NodeID>& excluded);
    // The count and bytes of the ticked rows, as the footer writes a selection.
    static std::string reviewTotals(const std::vector<SpaceMap::Removal>& items,
                                    const std::set<SpaceMap::NodeID>& excluded);
};

}  // namespace corvane::ui
