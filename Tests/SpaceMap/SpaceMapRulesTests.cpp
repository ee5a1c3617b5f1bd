// The protection rule and the mount areas as tables: the Mac's rules, this system's folders and
// the superuser's limit.

#include <gtest/gtest.h>

#include "Corvane/Files/SpaceMapScanner.h"

namespace corvane {
namespace {

// One table row: a path, whether it is asked about as a folder (protecting its descendants) or as
// a single item, and the expected answer.
struct RuleCase {
    const char* path;
    bool protectsDescendants;
    bool expected;
};

// Each failing row is reported with its path and role, so one run shows every row that differs.
void expectRules(const SpaceMapScanner::ProtectionRules& rules, const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        EXPECT_EQ(SpaceMapScanner::protectedPath(c.path, rules, c.protectsDescendants), c.expected)
            << c.path << (c.protectsDescendants ? " (folder)" : " (item)");
    }
}

// A folder can be protected as an item while its contents stay open. For example,
// /Users/me/Documents is protected as an item (true), but asked as a folder it gives false, and
// /Users/me/Documents/letter gives false. System folders such as /usr/bin, Trash folders,
// Spotlight data and other users' homes are protected throughout.
TEST(SpaceMapRules, TheMacRulesOpenFoldersButKeepSystemHomesAndTrashes) {
    SpaceMapScanner::ProtectionRules rules;
    rules.home = "/Users/me";
    // Rows worth tracing: "/" as folder is false but as item true; /usr/local likewise, so
    // /usr/local/bin/tool is removable. /Users/Shared/file is ordinary. A Library folder nested
    // under Documents does not count as the home's Library.
    expectRules(rules, {
                           {"/", true, false},
                           {"/", false, true},
                           {"/usr/local", true, false},
                           {"/usr/local", false, true},
                           {"/usr/local/bin/tool", false, false},
                           {"/usr/bin", true, true},
                           {"/System/Library/Caches", false, true},
                           {"/bin", true, true},
                           {"/Users/me/.Trash/old", false, true},
                           {"/Volumes/Disk/.Trashes/501/x", false, true},
                           {"/Volumes/Disk/.Spotlight-V100", true, true},
                           {"/Users/other", true, true},
                           {"/Users/other/file", false, true},
                           {"/Users/Shared/file", false, false},
                           {"/Users/me", true, false},
                           {"/Users/me", false, true},
                           {"/Users/me/Documents", false, true},
                           {"/Users/me/Documents", true, false},
                           {"/Users/me/Documents/letter", false, false},
                           {"/Users/me/Projects", false, false},
                           // The Library's folders that every application needs stay, as a whole.
                           {"/Users/me/Library/Application Support", false, true},
                           {"/Users/me/Library/Application Support", true, false},
                           {"/Users/me/Library/Application Support/Editor", false, false},
                           {"/Users/me/Library/Containers", false, true},
                           {"/Users/me/Library/Containers/com.example.editor", false, false},
                           {"/Users/me/Library/Group Containers", false, true},
                           {"/Users/me/Library/Preferences", false, true},
                           {"/Users/me/Library/Keychains", false, true},
                           {"/Users/me/Library/Caches", false, false},
                           {"/Users/me/Documents/Library/Containers", false, false},
                           {"/Applications/Editor.app", false, false},
                           {"/etc/hosts", false, false},  // a Mac's /etc is a link into /private
                       });
    // The overload that takes the home folder alone follows the same rule.
    EXPECT_TRUE(SpaceMapScanner::protectedPath("/Users/other/x", "/Users/me", false));
    // An item directly in the user's own home is not protected under the home-only overload.
    EXPECT_FALSE(SpaceMapScanner::protectedPath("/Users/me/x", "/Users/me", false));
}

// With hostRules on, this system's folders such as /etc, /var, /boot, /lib64, /opt, /root, /srv
// and /usr/share join the Mac rules. Only /usr/local stays open.
TEST(SpaceMapRules, OnALinuxHostItsSystemFoldersAndOtherHomesAreProtected) {
    SpaceMapScanner::ProtectionRules rules;
    rules.home = "/home/me";
    rules.hostRules = true;
    // Only the home Trash is listed here. A .Trash-<uid> on a mounted volume is still expected to
    // be protected, while a photo beside it on the same volume is not.
    rules.trashFolders = {"/home/me/.local/share/Trash"};
    expectRules(rules, {
                           {"/etc", true, true},
                           {"/etc/passwd", false, true},
                           {"/var/tmp/x", false, true},
                           {"/boot/vmlinuz", false, true},
                           {"/lib64/ld.so", false, true},
                           {"/libx32", true, true},
                           {"/opt/app", false, true},
                           {"/root/notes", false, true},
                           {"/srv/www", false, true},
                           {"/usr/share/doc", false, true},
                           {"/usr/local/share/x", false, false},
                           {"/home/other", true, true},
                           {"/home/other/file", false, true},
                           {"/home/me/file", false, false},
                           {"/home/me/.local/share/Trash", false, true},
                           {"/home/me/.local/share/Trash/files/x", false, true},
                           {"/home/me/.local/share", false, false},
                           {"/media/me/USB/.Trash-1000/files/x", false, true},
                           {"/media/me/USB/photo.jpg", false, false},
                           {"/tmp/scratch", false, false},
                       });
    // A home under a system folder stays the user's.
    rules.home = "/var/home/me";
    // A home under a system folder keeps the user's files removable, while another home beside it
    // stays protected.
    expectRules(rules, {{"/var/home/me/file", false, false}, {"/var/home/other/file", false, true}});
}

// For the superuser, everything outside the home is protected, /tmp included. Inside the home the
// usual rule holds: the home itself is protected as an item but open as a folder.
TEST(SpaceMapRules, TheSuperuserMayRemoveOnlyInsideTheHomeFolder) {
    SpaceMapScanner::ProtectionRules rules;
    rules.home = "/root";
    rules.hostRules = true;
    rules.superuser = true;
    expectRules(rules, {
                           {"/root", true, false},
                           {"/root", false, true},
                           {"/root/build/out.o", false, false},
                           {"/tmp", true, true},
                           {"/tmp/x", false, true},
                           {"/home/user/file", false, true},
                           {"/", true, true},
                       });
    // Inside a Mac root the same limit holds.
    rules.home = "/Users/admin";
    // Without the host rules, /Users/Shared is ordinary for a normal user (see above) but
    // protected for the superuser.
    rules.hostRules = false;
    expectRules(rules, {{"/Users/Shared/file", false, true}, {"/Users/admin/file", false, false}});
}

// A mount area is a folder the scan does not descend into. The answer depends on the exact path
// and on whether host rules are in effect.
TEST(SpaceMapRules, MountAreasAreNeverRead) {
    struct Case {
        const char* path;
        bool hostRules;
        bool expected;
    };
    // Rows worth tracing: /Volumes itself is read but each volume under it is not; /proc counts
    // only with host rules; /media is read but /media/me is not; /home is ordinary.
    for (const Case& c : std::vector<Case>{
             {"/System/Volumes", false, true},
             {"/System/Volumes/Data", false, false},
             {"/dev", false, true},
             {"/.vol", false, true},
             {"/.nofollow", false, true},
             {"/.resolve", false, true},
             {"/Volumes", false, false},
             {"/Volumes/Backup", false, true},
             {"/proc", false, false},
             {"/proc", true, true},
             {"/sys", true, true},
             {"/run", true, true},
             {"/media", true, false},
             {"/media/me", true, true},
             {"/mnt/disk", true, true},
             {"/home", true, false},
         }) {
        EXPECT_EQ(SpaceMapScanner::isMountNamespace(c.path, c.hostRules), c.expected) << c.path << " " << c.hostRules;
    }
}

}  // namespace
}  // namespace corvane
