/*
 * Checks CleanupApplicationIdentity, which links cleanup rows to installed applications.
 * associationKey turns a row's category, path and cache root into a lookup key (a bundle
 * identifier or an application name) or none. An identity built from Application records answers
 * application(key) through aliases, identifiers, unique names and the longest identifier prefix,
 * and annotate fills the application fields of rows that name none yet. discover builds such an
 * identity from bundles on disk and an application registry. The fixture rebases MacRoot on a
 * temporary folder so every path stays inside it.
 */
#include <gtest/gtest.h>

#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/CleanupApplicationIdentity.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupApplicationIdentityTests {

using Application = CleanupApplicationIdentity::Application;

// Builds a row with only path, category and optional cache root, the inputs associationKey reads.
CleanupItem row(const std::string& path, CleanupCategory category,
                std::optional<std::string> cacheRootPath = std::nullopt) {
    CleanupItem item;
    item.path = path;
    item.category = category;
    item.cacheRootPath = std::move(cacheRootPath);
    return item;
}

class IdentityFixture : public ::testing::Test {
protected:
    // The Mac root is the temporary folder itself; home_ is read only after rebasing.
    IdentityFixture() : root_(dir_.path()), home_(MacRoot::current().home()) {}

    // Maps an absolute Mac path such as "/Applications/X.app" into the fixture root.
    std::string mac(const std::string& macPath) const { return MacRoot::current().path(macPath); }
    std::string home(const std::string& relative) const { return home_ + "/" + relative; }

    testing::TempDir dir_;
    testing::ScopedMacRoot root_;
    std::string home_;
};

// ---- Association keys ----

struct KeyCase {
    const char* label;
    CleanupCategory category;
    std::string path;
    std::optional<std::string> cacheRoot;
    std::optional<std::string> key;
};

// Keys depend on where a path sits: below a Caches folder the first entry's name, in a container
// only inside Data/Library/Caches, in a runtime cache only for direct entries, and for logs and
// reports the name before a separator and date or before the extension.
TEST_F(IdentityFixture, AssociationKeysFollowCategoryAndPlace) {
    const std::string runtime = mac("/private/var/folders/ab/xyz/C");
    const std::string temporary = mac("/private/var/folders/ab/xyz/T");
    // For example, "Editor_" followed by a date and "_mac.ips" yields "Editor", while "Editor"
    // with a date and no separator keeps its whole name, and "_" directly before a date yields
    // nothing.
    const std::vector<KeyCase> cases = {
        {"user cache folder", CleanupCategory::caches, home("Library/Caches/com.example.Editor"), {}, "com.example.Editor"},
        {"helper cache", CleanupCategory::caches, home("Library/Caches/com.example.Editor.ShipIt/x"), {},
         "com.example.Editor.ShipIt"},
        {"container cache", CleanupCategory::caches,
         home("Library/Containers/com.example.Editor/Data/Library/Caches/x"), {}, "com.example.Editor"},
        {"container outside its caches", CleanupCategory::caches, home("Library/Containers/com.example.Editor/Data/tmp/x"),
         {}, std::nullopt},
        {"container cache folder itself", CleanupCategory::caches,
         home("Library/Containers/com.example.Editor/Data/Library/Caches"), {}, "com.example.Editor"},
        {"container data folder", CleanupCategory::caches, home("Library/Containers/com.example.Editor/Data/Library"),
         {}, std::nullopt},
        {"system cache", CleanupCategory::systemCaches, mac("/Library/Caches/com.microsoft.autoupdate.helper"), {},
         "com.microsoft.autoupdate.helper"},
        {"application support", CleanupCategory::aiClutter, home("Library/Application Support/Cursor/Cache"), {},
         "Cursor"},
        {"runtime cache entry", CleanupCategory::caches, runtime + "/com.example.Editor", runtime, "com.example.Editor"},
        {"entry below a runtime cache entry", CleanupCategory::caches, runtime + "/com.example.Editor/x", runtime,
         std::nullopt},
        {"temporary folder is no runtime cache", CleanupCategory::caches, temporary + "/com.example.Editor", temporary,
         std::nullopt},
        {"crash report", CleanupCategory::diagnostics,
         home("Library/Logs/DiagnosticReports/Editor_2024-05-01-101010_mac.ips"), {}, "Editor"},
        {"crash file", CleanupCategory::diagnostics, home("Library/Logs/DiagnosticReports/Editor-2024-05-01-101010.crash"),
         {}, "Editor"},
        {"extension in capitals", CleanupCategory::diagnostics, home("Library/Logs/DiagnosticReports/Editor.IPS"), {},
         "Editor"},
        {"system diagnostic report", CleanupCategory::systemLogs,
         mac("/Library/Logs/DiagnosticReports/WindowServer_2024-05-01-101010.diag"), {}, "WindowServer"},
        {"log file", CleanupCategory::logs, home("Library/Logs/Editor.log"), {}, "Editor"},
        {"dated log folder", CleanupCategory::logs, home("Library/Logs/Editor-2024-05-01"), {}, "Editor"},
        {"bundle identifier log", CleanupCategory::logs, home("Library/Logs/com.example.Editor.log"), {},
         "com.example.Editor"},
        {"date without a separator stays", CleanupCategory::logs, home("Library/Logs/Editor2024-05-01"), {},
         "Editor2024-05-01"},
        {"nothing before the date", CleanupCategory::logs, home("Library/Logs/_2024-05-01.log"), {}, std::nullopt},
        {"logs folder itself", CleanupCategory::logs, home("Library/Logs/"), {}, std::nullopt},
        {"log outside the log folders", CleanupCategory::logs, home("Documents/Editor.log"), {}, std::nullopt},
        {"other category", CleanupCategory::trash, home(".Trash/Editor.log"), {}, std::nullopt},
    };
    // Each case gets a fresh row; the home folder passed decides which paths count as the user's.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(CleanupApplicationIdentity::associationKey(row(test.path, test.category, test.cacheRoot), home_),
                  test.key);
    }
}

// ---- Tables and lookups ----

TEST_F(IdentityFixture, LookupsPreferAliasesIdentifiersUniqueNamesThenTheLongestPrefix) {
    // Application fields here are path, name, bundle identifier and executable name; two records
    // share the executable name "Shared".
    const Application editor{mac("/Applications/Editor.app"), "Editor", "com.example.Editor", "Editor"};
    const Application homeEditor{home("Applications/Editor Home.app"), "Editor Home", "com.example.editor", "EditorHome"};
    const Application viewer{mac("/Applications/Viewer.app"), "Viewer", "com.example.viewer", "Shared"};
    const Application other{mac("/Applications/Other.app"), "Other", "com.example.other", "Shared"};
    const Application suite{mac("/Applications/Suite.app"), "Suite", "com.example", "Suite"};
    const Application updater{mac("/Applications/Microsoft AutoUpdate.app"), "Microsoft AutoUpdate",
                              "com.microsoft.autoupdate.fba", "Microsoft AutoUpdate"};
    // The home folder's copy comes first in the list: the one in /Applications still wins.
    const CleanupApplicationIdentity identity({homeEditor, editor, viewer, other, suite, updater});

    // "com.example.editor" of the home copy equals "com.example.Editor" without case, and the
    // /Applications copy keeps it; "com.examplex.tool" gets nothing because a prefix must end at a
    // dot; the updater's identifier is no prefix of its helper's key, so that match comes from an
    // alias.
    const std::vector<std::pair<std::string, std::optional<Application>>> cases = {
        {"com.example.Editor", editor},
        {"COM.EXAMPLE.EDITOR", editor},
        {"com.example.Editor.ShipIt", editor},  // longest identifier it extends, not com.example
        {"com.example.Editor.ShipIt.cache", editor},
        {"com.example", suite},
        {"com.example.unknown", suite},
        {"com.examplex.tool", std::nullopt},
        {"Editor", editor},
        {"editorhome", std::nullopt},  // lost its identifier to the /Applications copy
        {"Shared", std::nullopt},      // two applications share the executable name
        {"Viewer", viewer},
        {"com.microsoft.autoupdate.helper", updater},
        {"", std::nullopt},
    };
    // Keys are tried in the order aliases, identifiers, unique names, then the longest identifier
    // prefix, as the test name states.
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(identity.application(key), expected);
    }
    // Identifier keys are stored lowercased, and the home copy that lost its identifier is dropped
    // from the name table too.
    EXPECT_EQ(identity.identifiers.at("com.example.editor"), editor);
    EXPECT_EQ(identity.names.count("editor home"), 0u);
}

// Rows 0 and 2 find the editor by identifier prefix and by name; row 1 already names another
// application and keeps it; the trash row has no key at all.
TEST_F(IdentityFixture, AnnotationKeepsRowsThatAlreadyNameAnApplication) {
    const Application editor{mac("/Applications/Editor.app"), "Editor", "com.example.editor", "Editor"};
    const CleanupApplicationIdentity identity({editor});

    std::vector<CleanupItem> rows = {
        row(home("Library/Caches/com.example.Editor.ShipIt"), CleanupCategory::caches),
        row(home("Library/Caches/com.example.Editor"), CleanupCategory::caches),
        row(home("Library/Logs/DiagnosticReports/Editor_2024-05-01-101010_mac.ips"), CleanupCategory::diagnostics),
        row(home(".Trash/com.example.Editor"), CleanupCategory::trash),
    };
    rows[1].applicationName = "Altro";
    rows[1].applicationPath = "/elsewhere/Altro.app";

    // annotate returns new rows in the input order and leaves each path as it was.
    const auto annotated = identity.annotate(rows, home_);
    ASSERT_EQ(annotated.size(), rows.size());
    EXPECT_EQ(annotated[0].applicationPath, editor.path);
    EXPECT_EQ(annotated[0].applicationName, std::optional<std::string>("Editor"));
    EXPECT_EQ(annotated[1].applicationPath, std::optional<std::string>("/elsewhere/Altro.app"));
    EXPECT_EQ(annotated[1].applicationName, std::optional<std::string>("Altro"));
    EXPECT_EQ(annotated[2].applicationPath, editor.path);
    EXPECT_FALSE(annotated[3].applicationPath.has_value());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(annotated[i].path, rows[i].path);
}

// Lowercasing folds accented capitals too, not only ASCII letters.
TEST(IdentityLowercase, UnicodeLettersAreFolded) {
    EXPECT_EQ(CleanupApplicationIdentity::lowercased("ÉDITEUR Ünïcode"), "éditeur ünïcode");
}

// ---- Discovery from bundles on disk ----

TEST_F(IdentityFixture, DiscoveryReadsInstalledRegisteredAndAssistantBundles) {
    // The display name in Info.plist is expected to win over the bundle name when the row is
    // annotated.
    testing::ApplicationBundleLayout editor;
    editor.executable = "EditorBinary";
    editor.bundleIdentifier = "com.example.Editor";
    editor.name = "Editor Name";
    editor.extraInfo["CFBundleDisplayName"] = PlistValue(std::string("Editor Pro"));
    const std::string editorPath = testing::makeApplicationBundle(mac("/Applications/Editor.app"), editor);

    // A bundle without an identifier, and a path with no bundle at all, add no identifier, so
    // three remain: editor, registered and assistant.
    testing::ApplicationBundleLayout anonymous;
    anonymous.bundleIdentifier = std::nullopt;
    const std::string anonymousPath = testing::makeApplicationBundle(mac("/Applications/Anonymous.app"), anonymous);

    // This bundle lies outside the listed paths and is found only through the registry entry
    // below.
    testing::ApplicationBundleLayout registered;
    registered.executable = "Registered";
    registered.bundleIdentifier = "com.example.registered";
    const std::string registeredPath = testing::makeApplicationBundle(dir_ / "Elsewhere/Registered.app", registered);

    testing::ApplicationBundleLayout assistant;
    assistant.executable = "Microsoft Update Assistant";
    assistant.bundleIdentifier = "com.microsoft.autoupdate.fba";
    assistant.name = "Microsoft Update Assistant";
    // The assistant sits at the fixed path the class declares, and is read from there even though
    // it is not in the list passed to discover.
    testing::makeApplicationBundle(mac(std::string(CleanupApplicationIdentity::kMicrosoftUpdateAssistantPath)), assistant);

    // The registry maps a bundle identifier to the paths where that application is installed.
    const FixtureApplicationRegistry registry({{"com.example.registered", {registeredPath}}});
    const std::vector<CleanupItem> rows = {
        row(home("Library/Caches/com.example.registered"), CleanupCategory::caches),
        row(mac("/Library/Caches/com.microsoft.autoupdate.helper"), CleanupCategory::systemCaches),
        row(home("Library/Caches/com.example.Editor.ShipIt"), CleanupCategory::caches),
        row(home("Library/Logs/EditorBinary.log"), CleanupCategory::logs),
    };
    // discover gets the rows, the candidate bundle paths, the home folder and the registry.
    const auto identity =
        CleanupApplicationIdentity::discover(rows, {editorPath, anonymousPath, dir_ / "Missing.app"}, home_, registry);

    EXPECT_EQ(identity.identifiers.size(), 3u);
    const auto annotated = identity.annotate(rows, home_);
    EXPECT_EQ(annotated[0].applicationPath, registeredPath);
    EXPECT_EQ(annotated[1].applicationName, std::optional<std::string>("Microsoft Update Assistant"));
    EXPECT_EQ(annotated[2].applicationPath, editorPath);
    EXPECT_EQ(annotated[2].applicationName, std::optional<std::string>("Editor Pro"));  // display name first
    // The log key "EditorBinary" is the editor's executable name, not its identifier.
    EXPECT_EQ(annotated[3].applicationPath, editorPath);  // by executable name
}

}  // namespace cleanupApplicationIdentityTests
}  // namespace
}  // namespace corvane
