#pragma once
// A temporary Mac root, current for the test, with the user's home folder and the browsers'
// data folders named as on a Mac; and the privacy engines' environment inside it.

#include <filesystem>
#include <string>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Support/FixtureFiles.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane::testing {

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

    BrowserPrivacyEnvironment environment() const { return BrowserPrivacyEnvironment{home, MacRoot::current(), {}, {}}; }
    // A file below the home folder: its folders made, `contents` written; its path.
    std::string write(const std::string& path, const std::string& contents) const {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return writeFileChecked(path, contents);
    }
};

}  // namespace corvane::testing
