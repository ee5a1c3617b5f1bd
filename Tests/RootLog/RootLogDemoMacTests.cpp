// The root log engine on the demo Mac: every catalogue log the demo has is measured and
// cleanable, a cleanup of all of them completes, and afterwards only today's and current
// content is left.

#include "RootLogTestSupport.h"

#include <unistd.h>

#include "Support/DemoMacFixture.h"

namespace corvane::rootlogtest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootLogDemoMacTests {

using Strings = std::vector<std::string>;
using RootLogDemoMacTests = testing::DemoMacFixture<5>;

TEST_F(RootLogDemoMacTests, TheDemoMacsLogsAreCleaned) {
    if (::geteuid() != 0) GTEST_SKIP() << "the demo's logs belong to the user who made it, not to root";
    const std::string& mac = root_;

    PrivilegedLogEngine::Environment environment;
    environment.macRoot = MacRoot(mac);
    PrivilegedLogEngine engine(PrivilegedLogRoot::production(), std::string(PrivilegedLogEngine::productionStagingPath),
                               0, {}, {}, {}, environment);
    const auto records = engine.scan();
    Strings ids;
    std::vector<const char*> selected;
    for (const auto& record : records) {
        ids.push_back(record.id.rawValue());
        EXPECT_TRUE(record.complete && record.canClean) << record.id.rawValue() << " " << record.diagnostic.value_or("");
        EXPECT_GT(record.bytes, 0) << record.id.rawValue();
        selected.push_back(record.id.rawValue().c_str());
    }
    EXPECT_EQ(ids, (Strings{"asl", "cups", "diagnosticMessages", "diagnosticReports", "fsckApfs", "fsckHfs", "install",
                            "microsoft", "system", "wifi", "wifiArchive0bz2", "wifiArchive1gz", "wifiArchive2plain",
                            "wifiArchive3bz2", "wifiArchive4gz", "wifiArchive5plain"}));

    const auto outcomes = engine.clean(requestFor(records, selected));
    ASSERT_EQ(outcomes.size(), records.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_TRUE(outcomes[i].completed) << outcomes[i].id.rawValue() << " " << outcomes[i].error.value_or("");
        EXPECT_LE(outcomes[i].removedBytes, records[i].bytes);
    }
    for (const auto& record : engine.scan()) {
        EXPECT_EQ(record.diagnostic, "emptyOrCurrent") << record.id.rawValue();
        EXPECT_EQ(record.id.rawValue().find("Archive"), std::string::npos) << "archives are gone";
    }
    EXPECT_EQ(namesIn(mac + "/private/var/db/io.corvane.PrivilegedHelper.logs"), Strings{});
    EXPECT_EQ(contentsOf(mac + "/private/var/log/cups/error_log.old").empty(), false) << "no rule picks it";
}

}  // namespace rootLogDemoMacTests
}  // namespace
}  // namespace corvane::rootlogtest
