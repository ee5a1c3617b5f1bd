#pragma once
// A temporary Mac root, current for the test, with the user's home folder and the browsers'
// data folders named as on a Mac; and the privacy engines' environment inside it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Support/FixtureFiles.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane::testing {

// `environment` with room to copy and to change every database: the free space of the host's
// file systems (the temporary folder the readings copy into, the test's own folder) is the
// host's, and other users' programs use it up; the reserve the readings and removals keep is
// the subject of tests of their own, which set the free space they mean.
inline BrowserPrivacyEnvironment withRoom(BrowserPrivacyEnvironment environment) {
    const auto plenty = [](int) { return std::optional<std::int64_t>(std::int64_t{64} << 30); };
    environment.copyFreeSpace = plenty;
    environment.databaseFreeSpace = plenty;
    return environment;
}

struct PrivacyMacHome {
    TempDir folder{"corvane-privacy"};
    std::string root = *PathUtilities::realPath(folder.path()) + "/mac";
    ScopedMacRoot scopedRoot{root};
    std::string home = MacRoot::current().home();
    std::string chrome = home + "/Library/Application Support/Google/Chrome";
    std::string firefox = home + "/Library/Application Support/Firefox/Profiles";
    std::string zen = home + "/Library/Application Support/Zen/Profiles";
    std::string safari = home + "/Library/Safari";

    PrivacyMacHome() { std::filesystem::create_directories(home); }

    BrowserPrivacyEnvironment environment() const {
        return withRoom(BrowserPrivacyEnvironment{home, MacRoot::current(), {}, {}});
    }
    // A file below the home folder: its folders made, `contents` written; its path.
    std::string write(const std::string& path, const std::string& contents) const {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return writeFileChecked(path, contents);
    }
};

}  // namespace corvane::testing
