#pragma once
// A gtest fixture over one small demo Mac shared by the tests of a suite: made once before the
// suite (through scripts/make-demo-mac), the current Mac root for each test, removed after the
// suite. A test fails when the demo Mac could not be made. `ScalePercent` 100 is the full-size
// demo; 5 keeps tests quick. The build's stand-in tools are the tools folder for each test, as
// the bundle's are for the application: nothing of the demo Mac is run, its tools are data they
// print.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Support/DemoMac.h"
#include "Support/TempDir.h"

namespace corvane::testing {

template <int ScalePercent>
class DemoMacFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<TempDir>("corvane-demo");
        root_ = *PathUtilities::realPath(folder_->path()) + "/mac";
        DemoMacOptions options;
        options.scale = ScalePercent / 100.0;
        made_ = makeDemoMac(root_, options);
        if (made_.status != 0) return;
        const std::string marker = readFile(root_ + "/.corvane-demo-mac.json");
        runtimeFolder_ = nlohmann::json::parse(marker).at("runtimeFolder").get<std::string>();
    }
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override {
        ASSERT_EQ(made_.status, 0) << made_.error;
        previous_ = MacRoot::current();
        MacRoot::setCurrent(MacRoot(root_));
        previousTools_ = ToolPaths::macToolsFolder();
        ToolPaths::setMacToolsFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools");
    }
    void TearDown() override {
        ToolPaths::setMacToolsFolder(previousTools_);
        MacRoot::setCurrent(previous_);
    }

    static inline std::unique_ptr<TempDir> folder_;
    static inline std::string root_;           // the demo Mac's folder (links resolved)
    static inline std::string runtimeFolder_;  // its per-user runtime folder, as the marker names it
    static inline ProgramRun made_;
    MacRoot previous_;
    std::string previousTools_;
};

}  // namespace corvane::testing
