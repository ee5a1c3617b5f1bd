// What the systemd road says when it refuses because a folder of a unit's kept links was
// replaced: the words the other removal roads use for the same change, in both languages.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Startup/SystemdHost.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace systemdRefusalTextTests {

namespace fs = std::filesystem;
using testing::SystemdHost;

enum class Step { switchOff, switchOn, remove };

// The error the step refused with (null when it did not refuse).
std::shared_ptr<const Error> refusalOf(SystemdHost& host, Step step) {
    // The unit is looked up by a fresh scan. If it is missing, null is returned, and the test
    // reports this as "not refused".
    const auto unit = host.unit("sync.service");
    if (!unit) return nullptr;
    try {
        if (step == Step::remove) {
            const ReviewedRemovalResult result = host.engine().remove({*unit});
            // Removal reports refusals in its result instead of throwing. Only a single refusal
            // counts as the refusal of this unit.
            return result.refused.size() == 1 ? result.refused[0].reason : nullptr;
        }
        // Switching throws the Error it refuses with. A copy is kept in a shared pointer so the
        // caller can inspect it after the catch.
        host.engine().setEnabled(*unit, step == Step::switchOn);
    } catch (const Error& error) {
        return std::make_shared<const Error>(error);
    }
    return nullptr;
}

TEST(SystemdRefusalText, AKeptLinksFolderReplacedIsSaidAsTheOtherRoadsSayIt) {
    using Change = RemovalAnchors::Change;
    // Replaces the folder with a link to the host's "outside" folder. That folder holds a
    // default.target.wants entry, so following the link would reach something shaped like a real
    // links record.
    const auto linkOut = [](SystemdHost& h, const std::string& folder) {
        fs::remove_all(folder);
        fs::create_directories(fs::path(folder).parent_path());
        fs::create_symlink(h.machine / "outside", folder);
    };
    struct Case {
        const char* name;
        Step step;
        bool switchedOffFirst;
        std::function<void(SystemdHost&)> change;
        Change said;
    };
    // Every case except the last replaces a links folder by a link and expects folderLinked. The
    // last puts a regular file in its place and expects folderReplaced.
    const Case cases[] = {
        {"switching off, the unit's links folder a link", Step::switchOff, false,
         [&](SystemdHost& h) { linkOut(h, h.store + "/.links/sync.service"); }, Change::folderLinked},
        {"switching off, the links folder itself a link", Step::switchOff, false,
         [&](SystemdHost& h) { linkOut(h, h.store + "/.links"); }, Change::folderLinked},
        {"switching on, the unit's links folder a link", Step::switchOn, true,
         [&](SystemdHost& h) { linkOut(h, h.store + "/.links/sync.service"); }, Change::folderLinked},
        {"removing, the unit's links folder a link", Step::remove, true,
         [&](SystemdHost& h) { linkOut(h, h.store + "/.links/sync.service"); }, Change::folderLinked},
        {"removing, the links folder itself a link", Step::remove, true,
         [&](SystemdHost& h) { linkOut(h, h.store + "/.links"); }, Change::folderLinked},
        {"switching on, a file in place of the unit's links folder", Step::switchOn, true,
         [](SystemdHost& h) {
             fs::remove_all(h.store + "/.links/sync.service");
             SystemdHost::write(h.store + "/.links/sync.service", "not a folder");
         },
         Change::folderReplaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemdHost host;
        // Switching on and removing act on a unit that was switched off. Switching it off first
        // creates store/.links/sync.service, which the change then replaces.
        if (c.switchedOffFirst) {
            const auto on = host.unit("sync.service");
            ASSERT_TRUE(on && on->isEnabled);
            host.engine().setEnabled(*on, false);
            ASSERT_TRUE(fs::is_directory(host.store + "/.links/sync.service"));
        }
        c.change(host);
        const std::shared_ptr<const Error> refusal = refusalOf(host, c.step);
        ASSERT_NE(refusal, nullptr) << "not refused";
        EXPECT_EQ(refusal->domain(), RemovalAnchors::errorDomain);
        // The Italian message must be the very text RemovalAnchors gives for the change. The
        // English one is compared word for word, and must not leak the POSIX error domain's name.
        EXPECT_EQ(AppErrorText::message(*refusal, "it"), RemovalAnchors::text(c.said));
        const std::string english = AppErrorText::message(*refusal, "en");
        EXPECT_EQ(english, c.said == Change::folderLinked ? "Since the scan, the folder holding it was replaced by a link."
                                                          : "Since the scan, the folder holding it was moved or replaced.");
        EXPECT_EQ(english.find("NSPOSIXErrorDomain"), std::string::npos);
    }
}

}  // namespace systemdRefusalTextTests
}  // namespace
}  // namespace corvane
