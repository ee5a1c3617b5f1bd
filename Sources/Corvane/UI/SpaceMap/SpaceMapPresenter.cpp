/*
 * Turns SpaceMap entries into the text, symbols, geometry and menu entries that the space map's
 * views draw, using static functions that keep no state. Text goes through L10n in the current
 * language, and sizes go through ByteText. Folder splits, volume usage and review totals use
 * saturating arithmetic and clamps, so extreme or negative sizes end at the type's limits or at
 * zero. Bubbles are built by bubble and otherBubble. placements then turns a list of bubbles and
 * an area into centres and radii, and look derives the drawing parameters from a radius.
 */
#include "Corvane/UI/SpaceMap/SpaceMapPresenter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane::ui {

namespace {

using NodeID = SpaceMap::NodeID;

// A bubble's centre as fractions of the area's width and height.
struct SpaceSlot {
    double x;
    double y;
};

// Fixed layouts for one, two and three bubbles. Counts from four up to eight take the first
// entries of the eight-slot table.
constexpr std::array<SpaceSlot, 1> kSpaceSlotsOne{{{0.5, 0.5}}};
constexpr std::array<SpaceSlot, 2> kSpaceSlotsTwo{{{0.33, 0.5}, {0.71, 0.5}}};
constexpr std::array<SpaceSlot, 3> kSpaceSlotsThree{{{0.29, 0.49}, {0.69, 0.32}, {0.65, 0.73}}};
constexpr std::array<SpaceSlot, SpaceMapPresenter::maximumBubbles> kSpaceSlotsMany{{
    {0.29, 0.48}, {0.69, 0.36}, {0.68, 0.71}, {0.38, 0.8}, {0.43, 0.15}, {0.13, 0.74}, {0.14, 0.17}, {0.87, 0.61}}};

// index must be below count, and count at most eight, which placements ensures.
SpaceSlot spaceSlot(std::size_t count, std::size_t index) {
    switch (count) {
        case 1: return kSpaceSlotsOne[index];
        case 2: return kSpaceSlotsTwo[index];
        case 3: return kSpaceSlotsThree[index];
        default: return kSpaceSlotsMany[index];
    }
}

// modified is in seconds since 1970. oneText picks one combined date-and-time string over a date
// and a time joined by a space.
std::string spaceModifiedLine(std::int64_t modified, bool oneText) {
    const std::string language = L10n::language();
    const Date date = dateFromSeconds1970(static_cast<double>(modified));
    const std::string when = oneText ? L10n::dateTime(date, language)
                                     : L10n::date(date, language) + " " + L10n::time(date, language);
    return L10n::tr("Modificato", language) + " · " + when;
}

}  // namespace

std::string SpaceMapPresenter::itemSummary(std::int64_t count, std::int64_t bytes) {
    const std::string language = L10n::language();
    // Only a count of exactly one takes the singular form. Zero and every other count use the
    // plural.
    if (count == 1) return L10n::trFormat("1 elemento · {0}", language, ByteText::format(bytes, language));
    return L10n::trFormat("{0} elementi · {1}", language, spaceNumber(count), ByteText::format(bytes, language));
}

bool SpaceMapPresenter::isApplicationBundleName(std::string_view name) {
    // Only ASCII letters lower-case to "a" and "p", so an ASCII comparison is the full rule.
    constexpr std::string_view suffix = ".app";
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    // Only the name side is lower-cased, because the suffix is already lower case. Example:
    // "Mail.APP" matches, "Mail.apps" does not.
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

std::optional<SpaceMapIconRequest> SpaceMapPresenter::applicationIcon(const SpaceMap::Entry& entry, const SpaceMap& map,
                                                                      const UUID& revision) {
    // An icon is requested only for a present directory whose name ends in ".app". The request
    // carries the full path and the map's revision.
    if (!entry.isDirectory || !isApplicationBundleName(entry.name) || !map.isPresent(entry.id)) return std::nullopt;
    return SpaceMapIconRequest{map.path(entry.id, true), revision};
}

std::vector<SpaceCrumb> SpaceMapPresenter::crumbs(const SpaceMap& map, NodeID current, bool rootIsSystemVolume,
                                                  const UUID& revision) {
    std::vector<SpaceCrumb> crumbs;
    if (!map.contains(current)) return crumbs;
    std::vector<NodeID> lineage = map.lineage(current);
    // The lineage is reversed before the crumbs are built. Node 0 is treated as the root: it alone
    // gets no leading chevron, and it gets the drive symbol on the system volume.
    std::reverse(lineage.begin(), lineage.end());
    for (const NodeID id : lineage) {
        const SpaceMap::Entry entry = map.entry(id);
        SpaceCrumb crumb;
        crumb.id = id;
        crumb.name = entry.name;
        crumb.symbol = id == 0 && rootIsSystemVolume ? "internaldrive" : "folder.fill";
        crumb.isCurrent = id == current;
        crumb.leadingChevron = id != 0;
        crumb.tooltip = MacRoot::current().shownPath(map.path(id, false));
        crumb.application = applicationIcon(entry, map, revision);
        crumbs.push_back(std::move(crumb));
    }
    return crumbs;
}

SpaceFolderSplit SpaceMapPresenter::split(const SpaceMap& map, NodeID current, const std::vector<NodeID>& children,
                                          int highlighted) {
    SpaceFolderSplit split;
    // A negative highlighted count lists nothing on its own. Example: with 10 children,
    // highlighted 7, a folder of 1000 bytes and a top seven totalling 900, furtherCount is 3 and
    // othersSize is 100.
    const std::size_t shown = std::min(children.size(), static_cast<std::size_t>(std::max(highlighted, 0)));
    split.top.assign(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(shown));
    split.furtherCount = children.size() - shown;
    std::int64_t listed = 0;
    for (const NodeID id : split.top) listed = saturatingAdd(listed, map.size(id));
    const std::int64_t size = map.contains(current) ? map.size(current) : 0;
    // If the listed sizes exceed the folder's size, or the folder is missing from the map,
    // othersSize is clamped to 0.
    split.othersSize = std::max<std::int64_t>(saturatingSubtract(size, listed), 0);
    return split;
}

std::optional<std::string> SpaceMapPresenter::emptyPaneText(const SpaceMap::Entry& current, bool hasChildren) {
    if (hasChildren) return std::nullopt;
    // Text is returned only for a folder with no children, and an incomplete scan reads
    // differently from a truly empty folder.
    return current.isIncomplete ? "Accesso incompleto" : "Cartella vuota";
}

// ---- Bubbles ----

std::vector<std::string> SpaceMapPresenter::tooltipLines(const SpaceMap::Entry& entry) {
    // The count is floored at 1, so a file or a folder with no counted items reads as one item. A
    // modified time of 0 is treated as unknown and left out.
    std::vector<std::string> lines{entry.name, itemSummary(std::max<std::int64_t>(entry.count, 1), entry.size)};
    if (entry.modified != 0) lines.push_back(spaceModifiedLine(entry.modified, false));
    if (!entry.isRemovable) lines.push_back(L10n::tr("Elemento protetto"));
    return lines;
}

SpaceBubble SpaceMapPresenter::bubble(const SpaceMap::Entry& entry, SpaceMapSelection selection,
                                      std::optional<SpaceMapIconRequest> application) {
    SpaceBubble bubble;
    bubble.id = entry.id;
    bubble.title = entry.name;
    bubble.size = entry.size;
    bubble.symbol = entry.isDirectory ? "folder.fill" : "doc.fill";
    bubble.selection = selection;
    bubble.hidden = entry.isHidden;
    bubble.removable = entry.isRemovable;
    const std::vector<std::string> lines = tooltipLines(entry);
    // The lines are joined with newlines between them, with no trailing newline.
    for (std::size_t i = 0; i < lines.size(); ++i) bubble.tooltip += (i == 0 ? "" : "\n") + lines[i];
    bubble.application = std::move(application);
    return bubble;
}

SpaceBubble SpaceMapPresenter::otherBubble(std::int64_t size, bool highlighted) {
    SpaceBubble bubble;
    bubble.title = L10n::tr("Altri elementi");
    bubble.size = size;
    bubble.symbol = "ellipsis";
    // Highlighting is shown as a partial selection, because the group stands for many items.
    bubble.selection = highlighted ? SpaceMapSelection::partial : SpaceMapSelection::none;
    bubble.tooltip = bubble.title + " · " + ByteText::format(size);
    return bubble;
}

std::vector<SpaceBubblePlacement> SpaceMapPresenter::placements(const std::vector<SpaceBubble>& bubbles, double width,
                                                                double height) {
    // Only eight slots exist; a negative size would give the square root of a negative number.
    const std::size_t count = std::min(bubbles.size(), maximumBubbles);
    std::vector<SpaceBubblePlacement> placed(count);
    if (count == 0) return placed;
    double largest = 0;
    // Sizes below zero count as zero. largest is floored at 1 so the division below can never be
    // by zero.
    for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, static_cast<double>(std::max<std::int64_t>(bubbles[i].size, 0)));
    if (largest < 1) largest = 1;
    std::vector<double> factors(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double size = static_cast<double>(std::max<std::int64_t>(bubbles[i].size, 0));
        // The square root makes bubble area track size, and the factor runs from 0.28 to 1.
        // Example: a bubble a quarter the size of the largest gets 0.5 * 0.72 + 0.28 = 0.64.
        factors[i] = std::sqrt(size / largest) * 0.72 + 0.28;
        const SpaceSlot slot = spaceSlot(count, i);
        placed[i].x = slot.x * width;
        placed[i].y = slot.y * height;
    }
    // base starts at 36% of the shorter side, capped at 150. It then only shrinks, so that every
    // bubble stays 4 px inside the edges and every pair keeps 8 px apart. Example: a single bubble
    // in 400 by 300 sits at (200, 150), its nearest edge is 150 away, and base stays 108.
    double base = std::min(std::min(width, height) * 0.36, 150.0);
    for (std::size_t i = 0; i < count; ++i) {
        const SpaceBubblePlacement& p = placed[i];
        const double edge = std::min({p.x, p.y, width - p.x, height - p.y});
        base = std::min(base, (edge - 4) / factors[i]);
        for (std::size_t j = 0; j < i; ++j) {
            const double distance = std::hypot(p.x - placed[j].x, p.y - placed[j].y);
            base = std::min(base, (distance - 8) / (factors[i] + factors[j]));
        }
    }
    // When space is so tight that base falls to zero or below, every radius is floored at 1 px.
    for (std::size_t i = 0; i < count; ++i) placed[i].radius = std::max(factors[i] * base, 1.0);
    return placed;
}

SpaceBubbleLook SpaceMapPresenter::look(const SpaceBubble& bubble, double radius) {
    SpaceBubbleLook look;
    look.diameter = 2 * radius;
    const double d = look.diameter;
    look.marked = bubble.selection != SpaceMapSelection::none;
    // Example: radius 30 gives diameter 60. The symbol is clamped to 12 points, the title shows
    // because 60 is at least 49, and the font is 9 points.
    look.symbolPoints = std::clamp(d / 5, 12.0, 34.0);
    look.iconSide = bubble.application ? std::clamp(d * 0.3, 16.0, 54.0) : look.symbolPoints;
    look.showsTitle = d >= 49;
    look.fontPoints = d > 100 ? 12 : 9;
    look.textOpacity = bubble.hidden ? 0.66 : 1.0;
    look.fillOpacity = look.marked ? 0.55 : 0.63;
    look.strokeOpacity = look.marked ? 0.95 : 0.56;
    look.strokeWidth = look.marked ? 1.5 : 1.0;
    return look;
}

std::vector<SpaceMenuEntry> SpaceMapPresenter::bubbleMenu(const SpaceBubble& bubble) {
    std::vector<SpaceMenuEntry> entries;
    // A bubble whose id tests false gets no menu at all.
    if (!bubble.id) return entries;
    if (bubble.removable) {
        // Only a fully selected bubble offers deselect. A partial selection offers select.
        const bool selected = bubble.selection == SpaceMapSelection::selected;
        entries.push_back({selected ? SpaceMenuAction::deselect : SpaceMenuAction::select,
                           L10n::tr(selected ? "Deseleziona" : "Seleziona")});
    }
    // rowMenu returns a fresh vector, so its entries can be moved from.
    for (SpaceMenuEntry& entry : rowMenu()) entries.push_back(std::move(entry));
    return entries;
}

std::vector<SpaceMenuEntry> SpaceMapPresenter::rowMenu() {
    return {{SpaceMenuAction::inspect, L10n::tr("Dettagli")}, {SpaceMenuAction::reveal, L10n::tr("Mostra nel Finder")}};
}

SpaceActivation SpaceMapPresenter::activation(std::optional<NodeID> id, const SpaceMap& map) {
    // A missing id stands for the group. Ids that are not in the map fall through to inspect.
    if (!id) return SpaceActivation::toggleOthers;
    return map.contains(*id) && map.isDirectory(*id) ? SpaceActivation::open : SpaceActivation::inspect;
}

// ---- List and footer ----

SpaceSelectionSymbol SpaceMapPresenter::selectionSymbol(SpaceMapSelection selection) {
    switch (selection) {
        // Partial and selected states are accented. Any other value falls through to the plain,
        // unaccented square.
        case SpaceMapSelection::partial: return {"minus.square.fill", true, false};
        case SpaceMapSelection::selected: return {"checkmark.square.fill", true, true};
        case SpaceMapSelection::none: break;
    }
    return {"square", false, false};
}

std::optional<SpaceVolumeUsage> SpaceMapPresenter::volumeUsage(const std::optional<DiskSnapshot>& volume) {
    if (!volume) return std::nullopt;
    const std::string language = L10n::language();
    // If available exceeds total, used is clamped to 0. The fraction is 0 for a total below 1, and
    // otherwise it is held within 0 to 1.
    const std::int64_t used = std::max<std::int64_t>(saturatingSubtract(volume->total, volume->available), 0);
    SpaceVolumeUsage usage;
    usage.name = volume->volumeName;
    const std::vector<std::string> figures = ByteText::formatAlike({used, volume->total}, language);
    usage.usedText = L10n::trFormat("{0} di {1} usati", language, figures[0], figures[1]);
    usage.fraction = volume->total < 1 ? 0.0
                                       : std::clamp(static_cast<double>(used) / static_cast<double>(volume->total), 0.0, 1.0);
    return usage;
}

std::string SpaceMapPresenter::selectionText(std::int64_t count, std::int64_t bytes) {
    const std::string language = L10n::language();
    // The same singular rule as itemSummary applies: only exactly one item is singular.
    if (count == 1) return L10n::trFormat("1 elemento selezionato · {0}", language, ByteText::format(bytes, language));
    return L10n::trFormat("{0} elementi selezionati · {1}", language, spaceNumber(count),
                          ByteText::format(bytes, language));
}

// ---- Sheets ----

SpaceDetails SpaceMapPresenter::details(const SpaceMap::Entry& entry, const SpaceMap* map) {
    SpaceDetails details;
    details.name = entry.name;
    details.symbol = entry.isDirectory ? "folder.fill" : "doc.fill";
    details.summary = itemSummary(std::max<std::int64_t>(entry.count, 1), entry.size);
    // The details sheet uses the combined date-and-time form. The path is filled in only when a
    // map is given and it contains the entry.
    if (entry.modified != 0) details.modified = spaceModifiedLine(entry.modified, true);
    details.hidden = entry.isHidden;
    details.incomplete = entry.isIncomplete;
    details.protectedItem = !entry.isRemovable;
    if (map != nullptr && map->contains(entry.id)) details.path = MacRoot::current().shownPath(map->path(entry.id, false));
    return details;
}

std::string SpaceMapPresenter::sizeMeaning() {
    return L10n::tr("Spazio allocato sul disco: un file sparso conta solo i blocchi che occupa, i collegamenti fisici "
                    "una volta.");
}

bool SpaceMapPresenter::reviewShowsApplicationIcon(const SpaceMap::Removal& removal) {
    // Unlike applicationIcon, this check looks only at the name and the directory flag.
    return removal.entry.isDirectory && isApplicationBundleName(removal.entry.name);
}

std::set<NodeID> SpaceMapPresenter::confirmedIDs(const std::vector<SpaceMap::Removal>& items,
                                                 const std::set<NodeID>& excluded) {
    std::set<NodeID> ids;
    for (const auto& item : items) {
        // Collected into a set, so repeated ids among the items count once.
        if (!excluded.contains(item.entry.id)) ids.insert(item.entry.id);
    }
    return ids;
}

bool SpaceMapPresenter::canConfirm(const std::vector<SpaceMap::Removal>& items, const std::set<NodeID>& excluded) {
    return !confirmedIDs(items, excluded).empty();
}

std::string SpaceMapPresenter::reviewTotals(const std::vector<SpaceMap::Removal>& items,
                                            const std::set<NodeID>& excluded) {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    for (const auto& item : items) {
        if (excluded.contains(item.entry.id)) continue;
        // Each item counts at least one element, matching the floor that itemSummary and details
        // use.
        count = saturatingAdd(count, std::max<std::int64_t>(item.entry.count, 1));
        bytes = saturatingAdd(bytes, item.entry.size);
    }
    return selectionText(count, bytes);
}

}  // namespace corvane::ui
