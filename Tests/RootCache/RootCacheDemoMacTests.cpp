// The root cache engine on the demo Mac: its four root caches are measured, cleaned and found
// empty afterwards, with the host's own account lookup (a Linux host lacks the Mac's service
// accounts, so only root may own the caches).

#include "RootCacheTestSupport.h"

#include <unistd.h>

#include "Support/DemoMacFixture.h"

namespace corvane::rootcachetest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootCacheDemoMacTests {

using ID = PrivilegedCacheID;
using RootCacheDemoMacTests = testing::DemoMacFixture<5>;

TEST_F(RootCacheDemoMacTests, TheDemoMacsRootCachesAreCleaned) {
    if (::geteuid() != 0) GTEST_SKIP() << "the demo's caches belong to the user who made it, not to root";
    const std::string& mac = root_;

    PrivilegedCacheEngine::Environment environment;
    environment.macRoot = MacRoot(mac);
    PrivilegedCacheEngine engine(PrivilegedCacheRoot::production(std::nullopt), std::string(PrivilegedCacheEngine::productionStagingPath),
                                 0, {}, environment);
    const auto records = engine.scan();
    ASSERT_EQ(records.size(), 4u);
    for (const auto& record : records) {
        EXPECT_TRUE(record.complete && record.canClean) << toString(record.id) << " " << record.diagnostic.value_or("");
        EXPECT_GT(record.bytes, 0) << toString(record.id);
    }
    const auto outcomes = engine.clean(requestFor(records, {ID::coreSymbolication, ID::iconServices,
                                                            ID::inferenceProvider, ID::microsoftUpdateAssistant}));
    ASSERT_EQ(outcomes.size(), 4u);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_TRUE(outcomes[i].completed) << outcomes[i].error.value_or("");
        EXPECT_EQ(outcomes[i].removedBytes, records[i].bytes);
    }
    for (const auto& record : engine.scan()) EXPECT_EQ(record.diagnostic, "empty") << toString(record.id);
    EXPECT_TRUE(namesIn(mac + "/Library/Caches/SiriTTS").size() > 0) << "other caches are not the helper's";
}

}  // namespace rootCacheDemoMacTests
}  // namespace
}  // namespace corvane::rootcachetest
