// The space map screen's pure rules as tables: bubble placements and looks, the folder split
// with the others' size, the crumbs, the texts of the summary, footer, tooltips and details, the
// application-icon rule, the menus and the review's rules.
#include <gtest/gtest.h>

#include <cmath>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/SpaceMap/SpaceMapPresenter.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/SpaceMapRows.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

using corvane::testing::ScopedLanguage;
using corvane::testing::ScopedMacRoot;
using corvane::testing::SpaceRow;
using NodeID = SpaceMap::NodeID;

// Every bubble gets id 1; the placement rules read only the size.
SpaceBubble sizedBubble(std::int64_t size) {
    SpaceBubble bubble;
    bubble.id = 1;
    bubble.size = size;
    return bubble;
}

std::vector<SpaceBubble> sizedBubbles(std::initializer_list<std::int64_t> sizes) {
    std::vector<SpaceBubble> bubbles;
    for (const std::int64_t size : sizes) bubbles.push_back(sizedBubble(size));
    return bubbles;
}

TEST(SpaceMapPresenter, Placements) {
    // Collects the radii in placement order for comparing whole lists.
    const auto radii = [](const std::vector<SpaceBubblePlacement>& placed) {
        std::vector<double> out;
        for (const auto& p : placed) out.push_back(p.radius);
        return out;
    };
    struct Case {
        const char* what;
        std::vector<SpaceBubble> bubbles;
        double width;
        double height;
        std::function<void(const std::vector<SpaceBubblePlacement>&)> check;
    };
    // Worked example for the first row: on 600 by 400 the short side is 400, and the three bounds
    // are 144, 150 and 196. The radius is 144, at the centre (300, 200).
    const Case cases[] = {
        {"one bubble in the centre: min(0.36 min, 150, min/2 - 4)", sizedBubbles({500}), 600, 400,
         [](const auto& p) {
             ASSERT_EQ(p.size(), 1U);
             EXPECT_DOUBLE_EQ(p[0].x, 300);
             EXPECT_DOUBLE_EQ(p[0].y, 200);
             // Of the three bounds, 0.36 of the short side is the smallest here.
             EXPECT_DOUBLE_EQ(p[0].radius, std::min({0.36 * 400, 150.0, 400 / 2.0 - 4}));
         }},
        {"a large map caps the radius at 150", sizedBubbles({7}), 1200, 900,
         [](const auto& p) { EXPECT_DOUBLE_EQ(p[0].radius, 150); }},
        {"a narrow map: the edge wins", sizedBubbles({7}), 100, 900,
         [](const auto& p) { EXPECT_DOUBLE_EQ(p[0].radius, std::min({0.36 * 100, 150.0, 100 / 2.0 - 4})); }},
        {"equal sizes give equal radii", sizedBubbles({40, 40}), 800, 500,
         [&](const auto& p) {
             ASSERT_EQ(p.size(), 2U);
             EXPECT_DOUBLE_EQ(p[0].radius, p[1].radius);
             // Two bubbles sit at fixed fractions of the width, 0.33 and 0.71, which is x = 264
             // and x = 568 on 800.
             EXPECT_DOUBLE_EQ(p[0].x, 0.33 * 800);
             EXPECT_DOUBLE_EQ(p[1].x, 0.71 * 800);
         }},
        {"an empty item gets factor 0.28 of the largest's radius", sizedBubbles({100, 0}), 800, 500,
         [&](const auto& p) { EXPECT_NEAR(p[1].radius / p[0].radius, 0.28, 1e-9); }},
        {"all sizes 0: every factor is 0.28, radii equal", sizedBubbles({0, 0, 0}), 800, 500,
         [&](const auto& p) {
             // When all sizes are 0 the largest is 0 too, so every bubble takes the 0.28 factor.
             EXPECT_DOUBLE_EQ(p[0].radius, p[1].radius);
             EXPECT_DOUBLE_EQ(p[1].radius, p[2].radius);
             // The shared radius still stays above the floor of 1.
             EXPECT_GT(p[0].radius, 1);
         }},
        {"a tiny map gives radius 1", sizedBubbles({5, 3, 1}), 12, 9,
         [&](const auto& p) { EXPECT_EQ(radii(p), (std::vector<double>{1, 1, 1})); }},
        {"an empty map gives radius 1, not NaN", sizedBubbles({5}), 0, 0,
         [&](const auto& p) { EXPECT_EQ(radii(p), (std::vector<double>{1})); }},
        {"a negative size counts as 0", sizedBubbles({100, -50}), 800, 500,
         [&](const auto& p) {
             // A negative size must not give NaN. It is treated as 0, so its ratio to the largest
             // is the empty-item factor.
             ASSERT_FALSE(std::isnan(p[1].radius));
             EXPECT_NEAR(p[1].radius / p[0].radius, 0.28, 1e-9);
         }},
        {"more than eight bubbles: only eight are placed", sizedBubbles({9, 8, 7, 6, 5, 4, 3, 2, 1, 1}), 800, 500,
         [&](const auto& p) {
             // The tenth bubble is dropped. The eighth takes the last slot at (0.87, 0.61) of the
             // map, which is (696, 305) here.
             ASSERT_EQ(p.size(), 8U);
             EXPECT_DOUBLE_EQ(p[7].x, 0.87 * 800);
             EXPECT_DOUBLE_EQ(p[7].y, 0.61 * 500);
         }},
        {"no bubbles", {}, 800, 500, [&](const auto& p) { EXPECT_TRUE(p.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(SpaceMapPresenter::placements(c.bubbles, c.width, c.height));
    }
}

TEST(SpaceMapPresenter, PlacedCirclesKeepTheirMargins) {
    // Eight sizes fill every slot and span a wide range, and the three map shapes are checked with
    // the same bubbles.
    const std::vector<SpaceBubble> bubbles = sizedBubbles({900, 700, 400, 300, 120, 60, 30, 5});
    for (const auto& [w, h] : std::vector<std::pair<double, double>>{{800, 500}, {420, 380}, {1600, 700}}) {
        const auto placed = SpaceMapPresenter::placements(bubbles, w, h);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const auto& p = placed[i];
            // Each circle keeps at least 4 points from every edge; 1e-9 absorbs rounding.
            EXPECT_GE(std::min({p.x, p.y, w - p.x, h - p.y}) - p.radius, 4 - 1e-9) << i;
            for (std::size_t j = 0; j < i; ++j) {
                // Each pair of circles keeps at least 8 points between their edges.
                EXPECT_GE(std::hypot(p.x - placed[j].x, p.y - placed[j].y) - p.radius - placed[j].radius, 8 - 1e-9);
            }
        }
    }
}

TEST(SpaceMapPresenter, BubbleLooks) {
    struct Case {
        double radius;
        SpaceMapSelection selection;
        bool application;
        bool hidden;
        SpaceBubbleLook expected;
    };
    // In every row the first expected value is twice the radius, for example 24.5 gives 49. The
    // rows vary radius, selection, application and hidden so each field's change can be traced to
    // an input.
    const Case cases[] = {
        {20, SpaceMapSelection::none, false, false, {40, false, 12, 12, false, 9, 1, 0.63, 0.56, 1}},
        {24.5, SpaceMapSelection::partial, false, true, {49, true, 12, 12, true, 9, 0.66, 0.55, 0.95, 1.5}},
        {60, SpaceMapSelection::selected, true, false, {120, true, 24, 36, true, 12, 1, 0.55, 0.95, 1.5}},
        {150, SpaceMapSelection::none, true, false, {300, false, 34, 54, true, 12, 1, 0.63, 0.56, 1}},
        {5, SpaceMapSelection::none, true, false, {10, false, 12, 16, false, 9, 1, 0.63, 0.56, 1}},
    };
    for (const Case& c : cases) {
        SpaceBubble bubble = sizedBubble(1);
        bubble.selection = c.selection;
        bubble.hidden = c.hidden;
        // Any request marks the bubble as an application; the revision is left empty.
        if (c.application) bubble.application = SpaceMapIconRequest{"/A.app", UUID{}};
        EXPECT_EQ(SpaceMapPresenter::look(bubble, c.radius), c.expected) << c.radius;
    }
}

// 0 r ─ 1 Media ─ 2 … (nine files of 100 … 20), 11 Tools.APP (folder), 12 apps (folder), 13 x.app (file)
SpaceMap folderMap(std::int64_t extraRootSize = 0) {
    // Rows are listed in id order, and the second value is the parent's id, with -1 for the root.
    std::vector<SpaceRow> rows = {{"r", -1, 0, true}, {"Media", 0, 0, true}};
    // Files f0 to f8 with sizes 100 down to 20, ids 2 to 10, largest first.
    for (int i = 0; i < 9; ++i) rows.push_back({"f" + std::to_string(i), 1, 100 - 10 * i});
    rows.push_back({"Tools.APP", 0, 0, true});
    rows.push_back({"apps", 0, 0, true});
    rows.push_back({"x.app", 0, 3});
    // Added only when positive, after x.app, as id 14.
    if (extraRootSize > 0) rows.push_back({"big", 0, extraRootSize});
    return testing::makeSpaceMap(rows, {}, "/Volumes/Data");
}

TEST(SpaceMapPresenter, SplitsAFolderIntoSevenAndTheOthers) {
    const SpaceMap map = folderMap();
    const std::vector<NodeID> children = map.childIDs(1);
    ASSERT_EQ(children.size(), 9U);
    const SpaceFolderSplit split = SpaceMapPresenter::split(map, 1, children);
    EXPECT_EQ(split.top, std::vector<NodeID>(children.begin(), children.begin() + 7));
    EXPECT_EQ(split.furtherCount, 2U);
    // The others are f7 and f8, 30 and 20 bytes.
    EXPECT_EQ(split.othersSize, 30 + 20);

    const std::vector<NodeID> seven(children.begin(), children.begin() + 7);
    // With exactly seven children there is no "others" group to show.
    EXPECT_FALSE(SpaceMapPresenter::split(map, 1, seven).hasFurther()) << "exactly seven: no group";
    // The others are what the listed children leave of the folder, never below 0.
    const std::vector<NodeID> inflated = {children[0], children[0], children[0], children[0], children[0], children[0],
                                          children[0], children[1]};
    EXPECT_EQ(SpaceMapPresenter::split(map, 1, inflated).othersSize, 0);
    // An empty child list gives an empty top.
    EXPECT_EQ(SpaceMapPresenter::split(map, 1, {}).top.size(), 0U);
}

TEST(SpaceMapPresenter, CrumbsFromTheRootDown) {
    const SpaceMap map = folderMap();
    const UUID revision = UUID::random();
    const auto crumbs = SpaceMapPresenter::crumbs(map, 1, false, revision);
    ASSERT_EQ(crumbs.size(), 2U);
    // Each crumb carries its path under the map's root path. Only the last crumb is marked
    // current.
    EXPECT_EQ(crumbs[0], (SpaceCrumb{0, "r", "folder.fill", false, false, "/Volumes/Data", std::nullopt}));
    EXPECT_EQ(crumbs[1], (SpaceCrumb{1, "Media", "folder.fill", true, true, "/Volumes/Data/Media", std::nullopt}));

    const auto atRoot = SpaceMapPresenter::crumbs(map, 0, true, revision);
    ASSERT_EQ(atRoot.size(), 1U);
    // With the flag set, the single root crumb uses the drive symbol and is the current one.
    EXPECT_EQ(atRoot[0].symbol, "internaldrive");
    EXPECT_FALSE(atRoot[0].leadingChevron);
    EXPECT_TRUE(atRoot[0].isCurrent);

    const NodeID tools = 11;
    const auto inBundle = SpaceMapPresenter::crumbs(map, tools, false, revision);
    ASSERT_EQ(inBundle.size(), 2U);
    // The crumb for the bundle folder carries an icon request. Its path has the "/physical" prefix
    // before the volume path, and it uses the revision passed in.
    EXPECT_EQ(inBundle[1].application, (SpaceMapIconRequest{"/physical/Volumes/Data/Tools.APP", revision}));
}

TEST(SpaceMapPresenter, ApplicationIconsForPresentBundleFoldersInAnyCase) {
    SpaceMap map = folderMap();
    const UUID revision = UUID::random();
    struct Case {
        NodeID id;
        bool request;
    };
    // Only id 11, the Tools.APP folder, asks for an icon. apps lacks the ending, x.app is a file,
    // and Media is a plain folder.
    const Case cases[] = {{11, true}, {12, false}, {13, false}, {1, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(SpaceMapPresenter::applicationIcon(map.entry(c.id), map, revision).has_value(), c.request) << c.id;
    }
    // The request's key is the revision's string followed directly by the path.
    EXPECT_EQ(SpaceMapPresenter::applicationIcon(map.entry(11), map, revision)->key(),
              revision.string() + "/physical/Volumes/Data/Tools.APP");
    map.remove({11});
    // Once the entry is removed from the map, it gives no request.
    EXPECT_FALSE(SpaceMapPresenter::applicationIcon(map.entry(11), map, revision).has_value()) << "removed";
    EXPECT_TRUE(SpaceMapPresenter::isApplicationBundleName("Safari.app"));
    // The ending is matched without regard to case, and a bare ".aPp" counts.
    EXPECT_TRUE(SpaceMapPresenter::isApplicationBundleName(".aPp"));
    EXPECT_FALSE(SpaceMapPresenter::isApplicationBundleName("app"));
    // "app" lacks the dot, and the ending must come last in the name.
    EXPECT_FALSE(SpaceMapPresenter::isApplicationBundleName("Safari.app.zip"));
}

TEST(SpaceMapPresenter, Texts) {
    struct Case {
        const char* language;
        std::function<std::string()> text;
        std::string expected;
    };
    // Italian uses "." for thousands and "," for decimals. 1500 bytes shows as 2 KB, and 1000
    // bytes as 1 KB.
    const Case cases[] = {
        {"it", [] { return SpaceMapPresenter::itemSummary(1, 1500); }, "1 elemento · 2 KB"},
        {"it", [] { return SpaceMapPresenter::itemSummary(0, 0); }, "0 elementi · 0 KB"},
        {"it", [] { return SpaceMapPresenter::itemSummary(2500, 3'200'000); }, "2.500 elementi · 3,2 MB"},
        {"en", [] { return SpaceMapPresenter::itemSummary(1, 1500); }, "1 item · 2 KB"},
        {"it", [] { return SpaceMapPresenter::selectionText(1, 1000); }, "1 elemento selezionato · 1 KB"},
        {"it", [] { return SpaceMapPresenter::selectionText(0, 0); }, "0 elementi selezionati · 0 KB"},
        {"en", [] { return SpaceMapPresenter::selectionText(3, 2'000'000); }, "3 items selected · 2 MB"},
        {"it", [] { return SpaceMapPresenter::volumeUsage(DiskSnapshot{"HD", 1'000'000'000, 250'000'000})->usedText; },
         "750 MB di 1 GB usati"},
        {"it", [] { return SpaceMapPresenter::otherBubble(4000, false).tooltip; }, "Altri elementi · 4 KB"},
    };
    for (const Case& c : cases) {
        // Each row sets its own language for the length of one check.
        ScopedLanguage language(c.language);
        EXPECT_EQ(c.text(), c.expected);
    }
}

TEST(SpaceMapPresenter, VolumeUsage) {
    EXPECT_FALSE(SpaceMapPresenter::volumeUsage(std::nullopt).has_value());
    struct Case {
        DiskSnapshot volume;
        double fraction;
    };
    const Case cases[] = {
        {{"HD", 1000, 250}, 0.75},
        {{"HD", 0, 0}, 0.0},        // no total: an empty bar
        {{"HD", 1000, 2000}, 0.0},  // more available than total: nothing used
    };
    for (const Case& c : cases) {
        const auto usage = SpaceMapPresenter::volumeUsage(c.volume);
        ASSERT_TRUE(usage.has_value());
        EXPECT_EQ(usage->name, "HD");
        EXPECT_DOUBLE_EQ(usage->fraction, c.fraction) << c.volume.total << "/" << c.volume.available;
    }
}

// A 2000-byte single item with id 4. Only the removable flag, the modification time and the
// directory flag vary between uses.
SpaceMap::Entry fixtureEntry(bool removable, std::int64_t modified = 0, bool directory = false) {
    SpaceMap::Entry value;
    value.id = 4;
    value.name = "Notes.txt";
    value.size = 2000;
    value.count = 1;
    value.modified = modified;
    value.isDirectory = directory;
    value.isRemovable = removable;
    return value;
}

TEST(SpaceMapPresenter, TooltipsAndMenus) {
    ScopedLanguage language("it");
    const std::int64_t when = 1'700'000'000;
    struct Case {
        SpaceMap::Entry entry;
        SpaceMapSelection selection;
        std::vector<std::string> lines;
        std::vector<SpaceMenuAction> menu;
    };
    // Built with the same L10n calls as the code under test, so the check does not depend on one
    // date format.
    const std::string modified = "Modificato · " + L10n::date(dateFromSeconds1970(when), "it") + " " +
                                 L10n::time(dateFromSeconds1970(when), "it");
    // A removable item is offered select. A protected one gets the "Elemento protetto" line and no
    // select. A selected item is offered deselect. A nonzero time adds the modified line. A partly
    // selected folder is still offered select.
    const Case cases[] = {
        {fixtureEntry(true), SpaceMapSelection::none, {"Notes.txt", "1 elemento · 2 KB"},
         {SpaceMenuAction::select, SpaceMenuAction::inspect, SpaceMenuAction::reveal}},
        {fixtureEntry(false), SpaceMapSelection::none, {"Notes.txt", "1 elemento · 2 KB", "Elemento protetto"},
         {SpaceMenuAction::inspect, SpaceMenuAction::reveal}},
        {fixtureEntry(true, when), SpaceMapSelection::selected, {"Notes.txt", "1 elemento · 2 KB", modified},
         {SpaceMenuAction::deselect, SpaceMenuAction::inspect, SpaceMenuAction::reveal}},
        {fixtureEntry(true, 0, true), SpaceMapSelection::partial, {"Notes.txt", "1 elemento · 2 KB"},
         {SpaceMenuAction::select, SpaceMenuAction::inspect, SpaceMenuAction::reveal}},
    };
    for (const Case& c : cases) {
        const SpaceBubble bubble = SpaceMapPresenter::bubble(c.entry, c.selection, std::nullopt);
        std::string joined;
        // The tooltip is the expected lines joined with newlines.
        for (std::size_t i = 0; i < c.lines.size(); ++i) joined += (i == 0 ? "" : "\n") + c.lines[i];
        EXPECT_EQ(bubble.tooltip, joined);
        std::vector<SpaceMenuAction> actions;
        for (const auto& item : SpaceMapPresenter::bubbleMenu(bubble)) actions.push_back(item.action);
        EXPECT_EQ(actions, c.menu);
    }
    // The others bubble has no menu. Its flag picks partial or no selection.
    EXPECT_TRUE(SpaceMapPresenter::bubbleMenu(SpaceMapPresenter::otherBubble(5, true)).empty());
    EXPECT_EQ(SpaceMapPresenter::otherBubble(5, true).selection, SpaceMapSelection::partial);
    EXPECT_EQ(SpaceMapPresenter::otherBubble(5, false).selection, SpaceMapSelection::none);
    // Each selection state maps to its own checkbox symbol, and only selected sets the selected
    // flag.
    EXPECT_STREQ(SpaceMapPresenter::selectionSymbol(SpaceMapSelection::none).symbol, "square");
    EXPECT_STREQ(SpaceMapPresenter::selectionSymbol(SpaceMapSelection::partial).symbol, "minus.square.fill");
    EXPECT_STREQ(SpaceMapPresenter::selectionSymbol(SpaceMapSelection::selected).symbol, "checkmark.square.fill");
    EXPECT_TRUE(SpaceMapPresenter::selectionSymbol(SpaceMapSelection::selected).selected);
}

// On a Linux host the desktop's file manager shows the item, so the reveal does not name the
// Finder; in a Mac root it does. Both menus, both languages.
TEST(SpaceMapPresenter, TheRevealIsWordedForWhereCorvaneRuns) {
    const corvane::testing::TempDir mac("corvane-space-reveal");
    struct Case {
        bool onHost;
        const char* language;
        std::vector<std::string> bubbleMenu;
        std::vector<std::string> rowMenu;
    };
    const Case cases[] = {
        {true, "it", {"Seleziona", "Dettagli", "Mostra nella cartella"}, {"Dettagli", "Mostra nella cartella"}},
        {true, "en", {"Select", "Details", "Show in Folder"}, {"Details", "Show in Folder"}},
        {false, "it", {"Seleziona", "Dettagli", "Mostra nel Finder"}, {"Dettagli", "Mostra nel Finder"}},
        {false, "en", {"Select", "Details", "Show in Finder"}, {"Details", "Show in Finder"}},
    };
    const auto titles = [](const std::vector<SpaceMenuEntry>& entries) {
        std::vector<std::string> texts;
        for (const SpaceMenuEntry& entry : entries) texts.push_back(entry.title);
        return texts;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.onHost ? "host " : "Mac root ") + c.language);
        // A root of "/" stands for the Linux host, and the temporary folder stands for a Mac root.
        const ScopedMacRoot root(c.onHost ? "/" : mac.path());
        ScopedLanguage language(c.language);
        const SpaceBubble bubble = SpaceMapPresenter::bubble(fixtureEntry(true), SpaceMapSelection::none, std::nullopt);
        EXPECT_EQ(titles(SpaceMapPresenter::bubbleMenu(bubble)), c.bubbleMenu);
        EXPECT_EQ(titles(SpaceMapPresenter::rowMenu()), c.rowMenu);
    }
}

TEST(SpaceMapPresenter, Details) {
    ScopedLanguage language("it");
    SpaceMap map = folderMap();
    SpaceMap::Entry file = map.entry(2);
    // The count is forced to 0, yet the summary still reads one item.
    file.count = 0;
    file.isHidden = true;
    file.modified = 1'700'000'000;
    const SpaceDetails details = SpaceMapPresenter::details(file, &map);
    EXPECT_EQ(details.summary, "1 elemento · " + ByteText::format(100)) << "never fewer than one item";
    EXPECT_EQ(details.modified, "Modificato · " + L10n::dateTime(dateFromSeconds1970(1'700'000'000), "it"));
    EXPECT_TRUE(details.hidden);
    EXPECT_FALSE(details.protectedItem);
    // The path is built from the map's root and the entry's parents.
    EXPECT_EQ(details.path, "/Volumes/Data/Media/f0");
    EXPECT_EQ(details.symbol, "doc.fill");
    // Without a map, there is no path and no modified text.
    const SpaceDetails withoutMap = SpaceMapPresenter::details(map.entry(1), nullptr);
    EXPECT_FALSE(withoutMap.path.has_value());
    EXPECT_FALSE(withoutMap.modified.has_value());
    EXPECT_EQ(withoutMap.symbol, "folder.fill");
}

TEST(SpaceMapPresenter, ReviewRules) {
    ScopedLanguage language("it");
    const auto removal = [](NodeID id, std::string name, bool directory, std::int64_t size, std::int64_t count) {
        SpaceMap::Removal value;
        value.entry.id = id;
        value.entry.name = std::move(name);
        value.entry.isDirectory = directory;
        value.entry.size = size;
        value.entry.count = count;
        return value;
    };
    // The review totals count a 0 count as one item. Together the items are 40 + 1 + 1 = 42 items
    // and 6000 bytes, which shows as 6 KB.
    const std::vector<SpaceMap::Removal> items = {removal(3, "Safari.APP", true, 2000, 40),
                                                  removal(5, "apps", true, 1000, 0),
                                                  removal(8, "x.app", false, 3000, 1)};
    // The second argument holds the ids left out. The confirmed ids are every item not in it.
    EXPECT_EQ(SpaceMapPresenter::confirmedIDs(items, {5}), (std::set<NodeID>{3, 8}));
    EXPECT_TRUE(SpaceMapPresenter::canConfirm(items, {5}));
    // Nothing can be confirmed when every item is left out or when there are no items.
    EXPECT_FALSE(SpaceMapPresenter::canConfirm(items, {3, 5, 8}));
    EXPECT_FALSE(SpaceMapPresenter::canConfirm({}, {}));
    EXPECT_EQ(SpaceMapPresenter::reviewTotals(items, {}), "42 elementi selezionati · 6 KB");
    // Leaving out 3 and 8 leaves apps: one item, 1000 bytes.
    EXPECT_EQ(SpaceMapPresenter::reviewTotals(items, {3, 8}), "1 elemento selezionato · 1 KB");
    // Only a folder whose name ends in ".app", in any case, shows an application icon.
    EXPECT_TRUE(SpaceMapPresenter::reviewShowsApplicationIcon(items[0]));
    EXPECT_FALSE(SpaceMapPresenter::reviewShowsApplicationIcon(items[1]));
    EXPECT_FALSE(SpaceMapPresenter::reviewShowsApplicationIcon(items[2]));
}

TEST(SpaceMapPresenter, Activation) {
    const SpaceMap map = folderMap();
    // No id (the others bubble) toggles the others. A folder opens, and a file is inspected.
    EXPECT_EQ(SpaceMapPresenter::activation(std::nullopt, map), SpaceActivation::toggleOthers);
    EXPECT_EQ(SpaceMapPresenter::activation(1, map), SpaceActivation::open);
    EXPECT_EQ(SpaceMapPresenter::activation(2, map), SpaceActivation::inspect);
    EXPECT_EQ(SpaceMapPresenter::emptyPaneText(map.entry(1), false), "Cartella vuota");
    // With the flag set, the empty folder gets no pane text.
    EXPECT_EQ(SpaceMapPresenter::emptyPaneText(map.entry(1), true), std::nullopt);
    SpaceMap::Entry incomplete = map.entry(1);
    incomplete.isIncomplete = true;
    // An incomplete folder gets the incomplete-access text instead of the empty-folder one.
    EXPECT_EQ(SpaceMapPresenter::emptyPaneText(incomplete, false), "Accesso incompleto");
    SpaceMapNavigation navigation;
    EXPECT_FALSE(SpaceMapPresenter::canGoBack(navigation));
    EXPECT_FALSE(SpaceMapPresenter::canGoForward(navigation));
    navigation.open(1);
    navigation.offset = 0;
    // After open(1) with offset set to 0, forward is possible and back is not.
    EXPECT_FALSE(SpaceMapPresenter::canGoBack(navigation));
    EXPECT_TRUE(SpaceMapPresenter::canGoForward(navigation));
}

}  // namespace
}  // namespace corvane::ui
