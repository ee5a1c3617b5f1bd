// The journal records' JSON: a round trip, the exact key order written, and a table of documents
// that must not decode (a missing key, a wrong type, an integer out of its field's range).
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "Corvane/Shared/Error.h"
#include "CorvaneUniversalCore/UniversalThinningJournal.h"

namespace corvane {
namespace {

// Builds the document that RefusesWhatDoesNotFit edits, so its integers sit near the edges of
// their fields. estimatedBytes is 2^63 - 1, the largest int64, and the table refuses 2^63.
// fileSize 2^32 and slice size 3 × 2^32 both need more than 32 bits. mode 65535 and owner 2^32 - 1
// sit one below the 65,536 and the -1 the table rejects.
UniversalThinningJournal sampleJournal() {
    UniversalThinningJournal journal;
    journal.application = "/Applications/Lumen Editor.app";
    journal.authenticatedUID = 501;
    journal.bundleIdentifier = "com.lumenapps.editor";
    journal.rootIdentity = "16777230:42:16877:501:80:0";
    journal.signatureIdentity = "Identifier=com.lumenapps.editor\nCDHash=00ff";
    journal.estimatedBytes = 9223372036854775807;
    UniversalThinningFilePlan file;
    file.relativePath = "Contents/MacOS/Lumen Editor";
    file.parentIdentity = "16777230:43:16877:501:80:0";
    file.identity = "16777230:44:33261:501:80:0:1:100:1000:5:1000:5";
    file.stableIdentity = "16777230:44:33261:501:80:0:1:100:1000:5";
    file.digest = std::string(64, 'a');
    file.slices = {{0x0100000C, 0x80000002, 16384, 4294967296ULL * 3, 30}};
    file.fileSize = 4294967296;
    file.mode = 65535;
    file.owner = 4294967295U;
    file.group = 0;
    journal.files = {file};
    journal.volumeIdentifier = "uuid:5F1B2C3D-0000-4000-8000-000000000001";
    return journal;
}

TEST(UniversalThinningJournal, RoundTripsAndWritesEveryKeyInOrder) {
    UniversalThinningJournal journal = sampleJournal();
    // The output lists are first left empty, so empty arrays must also survive the round trip.
    // They are then filled before the second comparison.
    EXPECT_EQ(UniversalThinningJournal::decode(journal.encoded()), journal) << "with empty output lists";
    journal.outputIdentities = {"1:2:3:4:5:6:7:8:9:10"};
    journal.outputDigests = {std::string(64, 'b')};
    EXPECT_EQ(UniversalThinningJournal::decode(journal.encoded()), journal);

    const std::string text = journal.encoded();
    // A newline anywhere in the text would mean encoded() had pretty-printed instead of writing
    // compact JSON.
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    const std::vector<std::string> order{"\"application\"", "\"authenticatedUID\"", "\"bundleIdentifier\"", "\"rootIdentity\"",
                                         "\"signatureIdentity\"", "\"estimatedBytes\"", "\"files\"", "\"outputIdentities\"",
                                         "\"outputDigests\"", "\"volumeIdentifier\""};
    // Each key must be found strictly after the previous one. Starting at 0 still lets
    // "application" pass, because the opening brace puts it at offset 1 or later.
    std::size_t last = 0;
    for (const auto& key : order) {
        const std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    // Matching the whole slice object pins the key order inside a slice. It also checks that the
    // subtype above 2^31 and the size above 2^32 are written as plain unsigned decimals.
    EXPECT_NE(text.find("{\"cpu\":16777228,\"subtype\":2147483650,\"offset\":16384,\"size\":12884901888,\"alignment\":30}"),
              std::string::npos)
        << text;
    // nlohmann::json keeps object keys sorted, so parsing and dumping the text yields the same
    // data, compact and alphabetical. sortedEncoding() must produce exactly that.
    EXPECT_EQ(journal.sortedEncoding(), nlohmann::json::parse(text).dump());
    EXPECT_EQ(UniversalThinningPlan{}.fileCount(), 0);
}

TEST(UniversalThinningJournal, RefusesWhatDoesNotFit) {
    const nlohmann::json good = nlohmann::json::parse(sampleJournal().encoded());
    struct Case {
        const char* label;
        std::function<void(nlohmann::json&)> change;
        bool decodes;
    };
    // Both helpers return references into the document, so a case's assignment or erase changes it
    // in place.
    const auto file = [](nlohmann::json& j) -> nlohmann::json& { return j["files"][0]; };
    const auto slice = [&](nlohmann::json& j) -> nlohmann::json& { return file(j)["slices"][0]; };
    const Case cases[] = {
        {"unchanged", [](nlohmann::json&) {}, true},
        {"without outputDigests", [](nlohmann::json& j) { j.erase("outputDigests"); }, false},
        {"without volumeIdentifier", [](nlohmann::json& j) { j.erase("volumeIdentifier"); }, false},
        {"an unknown key", [](nlohmann::json& j) { j["comment"] = "ignored"; }, true},
        {"an unknown key in a file plan", [&](nlohmann::json& j) { file(j)["extra"] = 1; }, true},
        {"alignment -1", [&](nlohmann::json& j) { slice(j)["alignment"] = -1; }, false},
        {"alignment 2^32", [&](nlohmann::json& j) { slice(j)["alignment"] = 4294967296ULL; }, false},
        {"offset 2^64 - 1", [&](nlohmann::json& j) { slice(j)["offset"] = 18446744073709551615ULL; }, true},
        {"mode 65,536", [&](nlohmann::json& j) { file(j)["mode"] = 65536; }, false},
        {"owner -1", [&](nlohmann::json& j) { file(j)["owner"] = -1; }, false},
        {"fileSize -1", [&](nlohmann::json& j) { file(j)["fileSize"] = -1; }, true},
        {"estimatedBytes 2^63", [](nlohmann::json& j) { j["estimatedBytes"] = 9223372036854775808ULL; }, false},
        {"a fraction", [](nlohmann::json& j) { j["authenticatedUID"] = 501.5; }, false},
        {"a number as text", [](nlohmann::json& j) { j["authenticatedUID"] = "501"; }, false},
        {"a boolean", [](nlohmann::json& j) { j["estimatedBytes"] = true; }, false},
        {"a digest that is a number", [&](nlohmann::json& j) { file(j)["digest"] = 1; }, false},
        {"slices not a list", [&](nlohmann::json& j) { file(j)["slices"] = nlohmann::json::object(); }, false},
        {"an output identity that is null", [](nlohmann::json& j) { j["outputIdentities"] = {nullptr}; }, false},
        {"files missing", [](nlohmann::json& j) { j.erase("files"); }, false},
        {"not an object", [](nlohmann::json& j) { j = nlohmann::json::array(); }, false},
    };
    for (const auto& test : cases) {
        nlohmann::json document = good;
        test.change(document);
        // decoded stays true unless an Error is thrown. Any other exception type escapes the loop
        // and fails the test.
        bool decoded = true;
        try {
            const auto journal = UniversalThinningJournal::decode(document.dump());
            // Only the key "extra" is looked for in the re-encoded text.
            EXPECT_EQ(journal.encoded().find("extra"), std::string::npos) << "unknown keys are not kept";
        } catch (const Error& error) {
            decoded = false;
            // Every refusal, whatever its cause, must carry this domain.
            EXPECT_EQ(error.domain(), "Corvane.UniversalThinningJournal") << test.label;
        }
        EXPECT_EQ(decoded, test.decodes) << test.label;
    }
    // Truncated text that is not valid JSON must also surface as an Error rather than another
    // exception type.
    EXPECT_THROW((void)UniversalThinningJournal::decode("{\"application\":"), Error);
}

}  // namespace
}  // namespace corvane
