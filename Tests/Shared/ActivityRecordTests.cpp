/*
 * Checks how an activity record turns into JSON and back, and how a whole log of records is read.
 * Records are encoded with the nlohmann json conversions and decoded through from_json, mostly
 * after a dump and a parse, so the stored text itself is tested. A missing or mistyped required
 * field makes decoding throw ActivityRecordDecodingError. An optional part (the code-removal size,
 * the keyed detail text, the outcome) that is absent, null or unreadable is dropped on its own. A
 * log decodes entry by entry, counts the entries it skips, and says why when its bytes are no JSON
 * array.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/ActivityRecord.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace activityRecordTests {

using nlohmann::json;

// Builds a record with fixed values so its encoding can be compared key by key; only the
// code-removal size varies, and it is absent by default.
ActivityRecord sample(std::optional<std::int64_t> logical = std::nullopt) {
    ActivityRecord record;
    record.id = *UUID::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    // 757,382,400.25 s after the reference date, exactly.
    record.date = Date(std::chrono::seconds(978'307'200 + 757'382'400) + std::chrono::milliseconds(250));
    // The title and detail carry accented letters and curly quotes, so the round trip also checks
    // that non-ASCII text survives unchanged.
    record.title = "File rimosso";
    record.detail = "Report “finale”.pdf";
    record.reclaimedBytes = 1'234'567;
    record.logicalCodeRemovedBytes = logical;
    return record;
}

// Decodes into a default record through from_json, so a failed decode reaches the test as the
// exception from_json throws.
ActivityRecord decode(const json& object) {
    ActivityRecord record;
    from_json(object, record);
    return record;
}

TEST(ActivityRecordTests, EncodesExactKeysAndValues) {
    struct Case {
        const char* name;
        ActivityRecord record;
        json expected;
    };
    // The date is stored as seconds after the reference date, here 757382400.25, which a double
    // holds exactly. The second case stores 9,007,199,254,740,993, that is 2^53 + 1, which no
    // double can hold, so equality holds only if the number stays an integer throughout.
    const Case cases[] = {
        {"without code removal: five keys", sample(),
         json{{"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
              {"date", 757382400.25},
              {"title", "File rimosso"},
              {"detail", "Report “finale”.pdf"},
              {"reclaimedBytes", 1'234'567}}},
        {"with code removal: six keys", sample(9'007'199'254'740'993),
         json{{"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
              {"date", 757382400.25},
              {"title", "File rimosso"},
              {"detail", "Report “finale”.pdf"},
              {"reclaimedBytes", 1'234'567},
              {"logicalCodeRemovedBytes", 9'007'199'254'740'993}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Encoding is the implicit conversion to json; comparing whole objects makes an extra or
        // missing key fail the check.
        const json encoded = c.record;
        EXPECT_EQ(encoded, c.expected);
        EXPECT_TRUE(encoded["reclaimedBytes"].is_number_integer());
        // Decoding the reparsed dump, not the object in memory, tests what a stored file gives
        // back.
        EXPECT_EQ(decode(json::parse(encoded.dump())), c.record);
    }
}

TEST(ActivityRecordTests, FreshRecordsSurviveTheirStoredForm) {
    // A real clock reading carries nanoseconds; the record keeps the date to the microsecond so
    // that the stored number (reference-date seconds) gives the same record back.
    for (int i = 0; i < 50; ++i) {
        // Each pass shifts the clock reading by a different multiple of 7,919 ns, so the
        // sub-microsecond digits vary from pass to pass.
        const auto now = std::chrono::system_clock::now() + std::chrono::nanoseconds(i * 7919);
        const ActivityRecord record = ActivityRecord::make("Cestino svuotato", "3 elementi", 42, std::nullopt, now);
        // The record may differ from the clock reading by at most one microsecond.
        EXPECT_LE(std::chrono::abs(record.date - now), std::chrono::microseconds(1));
        const json stored = json::parse(json(record).dump());
        EXPECT_EQ(decode(stored), record);
        EXPECT_TRUE(isUUIDString(stored["id"].get<std::string>()));
        EXPECT_EQ(stored["id"].get<std::string>(), record.id.string());
    }
    EXPECT_NE(ActivityRecord::make("a", "b", 0).id, ActivityRecord::make("a", "b", 0).id);

    // Dates far from today, and stored numbers far outside any real date, still read back stably.
    for (const Date extreme : {Date::max(), Date::min(), Date(std::chrono::hours(24 * 365 * 250)) + std::chrono::nanoseconds(1)}) {
        // Date::max(), Date::min() and a date 250 × 365 days plus one nanosecond out must each
        // decode to an equal record.
        const ActivityRecord record = ActivityRecord::make("x", "y", 0, std::nullopt, extreme);
        EXPECT_EQ(decode(json::parse(json(record).dump())), record);
    }
    json huge = json(ActivityRecord::make("x", "y", 0));
    // 1e300 seconds lies beyond any Date. Decoding it must not throw, and the record it gives must
    // then round-trip to itself.
    huge["date"] = 1e300;
    const ActivityRecord clamped = decode(huge);
    EXPECT_EQ(decode(json(clamped)), clamped);
}

TEST(ActivityRecordTests, DecodingAcceptsNullAbsenceLowerCaseIdsAndUnknownKeys) {
    json object = sample(77);
    // An id in lower case must decode to the same UUID as the upper-case one in sample(77), and
    // the unknown futureKey array is ignored.
    object["id"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    object["futureKey"] = {1, 2, 3};
    const ActivityRecord lowerCase = decode(object);
    EXPECT_EQ(lowerCase, sample(77));

    // Null and a missing key both read as no code-removal size, whereas a Boolean there makes
    // decoding throw.
    object["logicalCodeRemovedBytes"] = nullptr;
    EXPECT_EQ(decode(object).logicalCodeRemovedBytes, std::nullopt);
    object.erase("logicalCodeRemovedBytes");
    EXPECT_EQ(decode(object).logicalCodeRemovedBytes, std::nullopt);

    object["date"] = 0;  // an integral number of seconds is a date too
    // Zero stored seconds is the reference date itself, which Date places 978,307,200 s after its
    // own epoch.
    EXPECT_EQ(decode(object).date, Date(std::chrono::seconds(978'307'200)));
}

// A detail kept as keys and values comes back equal from its stored form; a "detailText" that
// cannot be read (a later version's, or damaged) leaves the record readable with its text.
TEST(ActivityRecordTests, ADetailsKeysAndValuesSurviveAndADamagedOneIsDropped) {
    // The detail mixes a verbatim piece, a negative count, a key, a byte size, an error whose text
    // holds a line break, and a nested list, so each kind of value passes through the stored form.
    const LocalizedText detail =
        LocalizedText::verbatim("Foto {1}.jpg")
            .then(LocalizedText::of("Impossibile spostare {0} nel Cestino: {1}",
                                    {LocalizedValue::count(-4), LocalizedValue::key("Errore sconosciuto.")}))
            .then(LocalizedText::of("{0}", {LocalizedValue::bytes(9'000'000'000'000)}))
            .then(LocalizedText::of("{0}", {LocalizedValue::error("Corvane.X", -3, "Cestino\n/Users/anna/x")}))
            .then(LocalizedText::of("Lette solo in parte: {0}.",
                                    {LocalizedValue::list({LocalizedValue::key("app installate"),
                                                           LocalizedValue::list({LocalizedValue::count(1'234)}),
                                                           LocalizedValue::verbatim("Foto")})}));
    const ActivityRecord record = ActivityRecord::make("Pulizia", detail, 5);
    // The plain detail string is the Italian rendering, kept beside the keyed form.
    EXPECT_EQ(record.detail, detail.render("it"));
    EXPECT_EQ(decode(json::parse(json(record).dump())), record);
    // A list keeps its keys: its names are worded in the language the record is shown in.
    EXPECT_TRUE(record.detailIn("en").ends_with(" · Read only in part: installed apps, 1,234, Foto.")) << record.detailIn("en");
    // Counts are grouped by language (1,234 in English, 1.234 in Italian), the verbatim word stays
    // as written, and the pieces are joined by " · ".
    EXPECT_TRUE(record.detail.ends_with(" · Lette solo in parte: app installate, 1.234, Foto.")) << record.detail;

    json deepList = json::array();
    // Each pass wraps the previous array in an object under "list", giving lists nested six deep,
    // which decoding is expected to refuse.
    for (int depth = 0; depth < 6; ++depth) deepList = json::array({json{{"list", deepList}}});

    // Each damaged form breaks one rule: not an object, a non-string key, a count as text, an
    // unknown value kind, an error as text, an error code as text, an error without a description,
    // a list as text, a list holding an unknown kind, or too deep a nesting.
    for (const json& damaged : {json("testo"), json{{"pieces", json::array({json{{"key", 1}}})}},
                                json{{"pieces", json::array({json{{"key", "{0}"}, {"values", json::array({json{{"count", "x"}}})}}})}},
                                json{{"pieces", json::array({json{{"key", "{0}"}, {"values", json::array({json{{"colour", 1}}})}}})}},
                                json{{"pieces", json::array({json{{"key", "{0}"}, {"values", json::array({json{{"error", "EIO"}}})}}})}},
                                json{{"pieces", json::array({json{{"key", "{0}"}, {"values", json::array({json{{"error",
                                    json{{"domain", "NSPOSIXErrorDomain"}, {"code", "5"}, {"description", ""}}}}})}}})}},
                                json{{"pieces", json::array({json{{"key", "{0}"}, {"values", json::array({json{{"error",
                                    json{{"domain", "NSPOSIXErrorDomain"}, {"code", 5}}}}})}}})}},
                                json{{"pieces", json::array({json{{"key", "{0}"}, {"values", json::array({json{{"list", "a, b"}}})}}})}},
                                json{{"pieces", json::array({json{{"key", "{0}"}, {"values", json::array({json{{"list",
                                    json::array({json{{"colour", 1}}})}}})}}})}},
                                json{{"pieces", json::array({json{{"key", "{0}"}, {"values", deepList}}})}}}) {
        json object = json(record);
        // Only detailText is replaced. The plain detail string stays, which is what keeps the
        // record decodable.
        object["detailText"] = damaged;
        const ActivityRecord read = decode(object);
        EXPECT_EQ(read.detailText, std::nullopt) << damaged.dump();
        EXPECT_EQ(read.detail, record.detail);
    }
}

// A detail whose pieces stand on lines of their own keeps its line breaks through its stored form,
// in either language; a piece stored before line breaks were kept (no "newLine") joins by " · ",
// an old record with no keys and values still shows its stored detail looked up, and a line break
// that is no boolean drops the keys and values, not the record.
TEST(ActivityRecordTests, LineBreaksBetweenPiecesSurviveAndOldRecordsStillRead) {
    // The pieces are chained with thenLine, so they render on separate lines rather than joined by
    // " · ".
    const LocalizedText detail =
        LocalizedText::of("Pulizia interrotta: {0}", {LocalizedValue::key("Il resto non è stato eliminato: l’operazione è stata interrotta.")})
            .thenLine(LocalizedText::verbatim("/Users/anna/Cache"))
            .thenLine(LocalizedText::of("{0} di {1} elementi rimossi, {2} non tentati.",
                                        {LocalizedValue::count(0), LocalizedValue::count(36), LocalizedValue::count(36)}));
    const ActivityRecord record = ActivityRecord::make("Pulizia", detail, 0);
    const ActivityRecord read = decode(json::parse(json(record).dump()));
    EXPECT_EQ(read, record);
    EXPECT_EQ(read.detailIn("it"),
              "Pulizia interrotta: Il resto non è stato eliminato: l’operazione è stata interrotta.\n/Users/anna/Cache\n"
              "0 di 36 elementi rimossi, 36 non tentati.");
    // The English rendering looks up each keyed piece in the catalogue and keeps the verbatim path
    // and the counts unchanged.
    EXPECT_EQ(read.detailIn("en"),
              "Cleanup interrupted: The rest was not deleted: the operation was stopped.\n/Users/anna/Cache\n"
              "0 of 36 items removed, 36 not tried.");

    json older = json(record);
    // The loop edits the pieces in place through a reference, so no piece in older keeps its
    // newLine.
    for (json& piece : older["detailText"]["pieces"]) piece.erase("newLine");
    EXPECT_EQ(decode(older).detailIn("en"),
              "Cleanup interrupted: The rest was not deleted: the operation was stopped. · /Users/anna/Cache · "
              "0 of 36 items removed, 36 not tried.");

    // The detail is passed as a plain string. With detailText and outcome erased, detailIn("en")
    // can only look the stored Italian string up in the catalogue.
    json oldest = json(ActivityRecord::make("Pulizia", std::string("Nessun elemento rimosso."), 0));
    oldest.erase("detailText");
    oldest.erase("outcome");
    EXPECT_EQ(decode(oldest).detailIn("en"), "No items removed.");

    json damaged = json(record);
    // Only the second piece gets a non-Boolean newLine, yet the whole keyed form is dropped and
    // the plain detail is kept.
    damaged["detailText"]["pieces"][1]["newLine"] = "yes";
    const ActivityRecord fallback = decode(damaged);
    EXPECT_EQ(fallback.detailText, std::nullopt);
    EXPECT_EQ(fallback.detail, record.detail);
}

// The outcome is stored by name and read back equal; a record without one (written before the
// outcome was kept) or with a name this version does not know reads with none, the rest intact.
TEST(ActivityRecordTests, TheOutcomeSurvivesAndAnUnknownOneIsDropped) {
    // Each of the six outcomes is stored under "outcome" as its toString name and must decode to
    // an equal record.
    for (const StatusOutcome outcome : {StatusOutcome::done, StatusOutcome::partial, StatusOutcome::refused,
                                        StatusOutcome::failed, StatusOutcome::stopped, StatusOutcome::cancelled}) {
        ActivityRecord record = ActivityRecord::make("Manutenzione", "Testo", 0);
        record.outcome = outcome;
        const json stored = json(record);
        EXPECT_EQ(stored.at("outcome"), std::string(toString(outcome)));
        EXPECT_EQ(decode(json::parse(stored.dump())), record);
    }
    const ActivityRecord plain = ActivityRecord::make("Pulizia", "Testo", 0);
    EXPECT_FALSE(json(plain).contains("outcome"));
    // An unknown name, a number and null each read as no outcome, without making the decode throw.
    for (const json& odd : {json("exploded"), json(3), json(nullptr)}) {
        json object = json(plain);
        object["outcome"] = odd;
        const ActivityRecord read = decode(object);
        EXPECT_EQ(read.outcome, std::nullopt) << odd.dump();
        EXPECT_EQ(read.detail, "Testo");
    }
}

TEST(ActivityRecordTests, DecodingRefusesMissingOrMistypedValues) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    // Each case changes one field of a complete record, and each change must throw. This includes
    // a null title, although a null code-removal size is accepted. The 18,000,000,000,000,000,000
    // case lies above the signed 64-bit maximum of 9,223,372,036,854,775,807.
    const Case cases[] = {
        {"missing detail", [](json& j) { j.erase("detail"); }},
        {"missing id", [](json& j) { j.erase("id"); }},
        {"missing date", [](json& j) { j.erase("date"); }},
        {"missing title", [](json& j) { j.erase("title"); }},
        {"missing reclaimedBytes", [](json& j) { j.erase("reclaimedBytes"); }},
        {"null title", [](json& j) { j["title"] = nullptr; }},
        {"id not a UUID", [](json& j) { j["id"] = "not-a-uuid"; }},
        {"id as number", [](json& j) { j["id"] = 12; }},
        {"date as text", [](json& j) { j["date"] = "2024-01-01"; }},
        {"reclaimedBytes with a fraction", [](json& j) { j["reclaimedBytes"] = 1.5; }},
        {"reclaimedBytes as text", [](json& j) { j["reclaimedBytes"] = "12"; }},
        {"reclaimedBytes beyond 64 bits", [](json& j) { j["reclaimedBytes"] = 18'000'000'000'000'000'000ULL; }},
        {"logicalCodeRemovedBytes as Boolean", [](json& j) { j["logicalCodeRemovedBytes"] = true; }},
        {"detail as array", [](json& j) { j["detail"] = json::array(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json object = sample(5);
        c.change(object);
        EXPECT_THROW(decode(object), ActivityRecordDecodingError);
    }
    // A top-level array is no record and throws as well.
    EXPECT_THROW(decode(json::array()), ActivityRecordDecodingError);
}

TEST(ActivityRecordTests, CodingKeysByName) {
    for (const auto key : kAllActivityRecordCodingKeys) {
        EXPECT_EQ(activityRecordCodingKeyFromString(toString(key)), key);
    }
    EXPECT_EQ(toString(ActivityRecord::CodingKey::logicalCodeRemovedBytes), "logicalCodeRemovedBytes");
    // The lookup is case-sensitive: "Date" matches no key, and neither does an unknown name.
    EXPECT_EQ(activityRecordCodingKeyFromString("Date"), std::nullopt);
    EXPECT_EQ(activityRecordCodingKeyFromString("futureKey"), std::nullopt);
}

TEST(ActivityRecordTests, OneUnreadableEntryDoesNotEmptyTheLog) {
    ActivityRecord first = sample();
    ActivityRecord second = sample(12);
    second.id = UUID::random();
    second.title = "Cache rimosse";
    ActivityRecord third = sample();
    third.id = UUID::random();

    // first and third are both built by sample() and differ only in their random ids; second has
    // its own id, title and size.
    json log = encodeActivityLog({first, second, third});
    json broken = json(second);
    broken.erase("detail");
    // broken is second without its detail, placed after first. The string pushed at the end makes
    // a fifth entry, so two of the five entries are unreadable.
    log.insert(log.begin() + 1, broken);  // good, bad, good, good
    log.push_back("not an object");

    const auto decoded = decodeActivityLog(log);
    EXPECT_EQ(decoded.notRead, std::nullopt);
    EXPECT_EQ(decoded.skippedRecords, 2u);
    // The three good records come back in their order. The two bad entries are only counted, and
    // the log as a whole gets no reason.
    EXPECT_EQ(decoded.records, (std::vector<ActivityRecord>{first, second, third}));

    // The overload for raw bytes must agree with decoding the already parsed array.
    const auto fromBytes = decodeActivityLog(std::string_view(log.dump()));
    EXPECT_EQ(fromBytes.records, decoded.records);
    EXPECT_EQ(fromBytes.skippedRecords, 2u);
}

TEST(ActivityRecordTests, ALogThatIsNoArrayGivesNothingAndSaysWhy) {
    struct Case {
        std::string bytes;
        ActivityLogUnreadReason reason;
    };
    // Text that does not parse, including empty and truncated input, gives notJSON; valid JSON
    // that is not an array gives notList.
    const Case cases[] = {{"", ActivityLogUnreadReason::notJSON},
                          {"{", ActivityLogUnreadReason::notJSON},
                          {"[{\"broken\":true}", ActivityLogUnreadReason::notJSON},
                          {"{\"id\":1}", ActivityLogUnreadReason::notList},
                          {"42", ActivityLogUnreadReason::notList},
                          {"null", ActivityLogUnreadReason::notList}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto decoded = decodeActivityLog(std::string_view(c.bytes));
        EXPECT_EQ(decoded.notRead, c.reason);
        EXPECT_TRUE(decoded.records.empty());
        EXPECT_EQ(decoded.skippedRecords, 0u);
    }
    // An empty array is a readable log with no records, so it gives no reason.
    const auto empty = decodeActivityLog(std::string_view("[]"));
    EXPECT_EQ(empty.notRead, std::nullopt);
    EXPECT_TRUE(empty.records.empty());
    EXPECT_EQ(empty.skippedRecords, 0u);
}

}  // namespace activityRecordTests
}  // namespace
}  // namespace corvane
