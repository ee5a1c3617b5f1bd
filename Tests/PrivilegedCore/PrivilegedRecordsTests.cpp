/*
 * Pins the wire form shared by the helper and its client: identity constants, error texts, the
 * JSON keys and key order of each record, strict decoding, the fan command's bare-string form and
 * the reply envelope. Records go through encodePrivileged to JSON text and back through
 * decodePrivileged, which throws PrivilegedDecodingError on any fault of form. Replies wrap either
 * a value or an error text together with the protocol version. PrivilegedReply::read turns a
 * received envelope back into the value, or throws a PrivilegedOperationError of a given kind.
 * keysOf and roundTrip are the two probes the table-driven tests build on.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedFanCommand.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"
#include "CorvanePrivilegedCore/PrivilegedReply.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"
#include "CorvaneUniversalCore/UniversalThinningOutcome.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedRecordsTests {

// A well-formed token of eight, four, four, four and twelve hex digits joined by hyphens.
const std::string kToken = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

// Lists an encoded object's top-level keys in the order the parsed object yields them; the
// field-order comparisons below rely on that order following the document.
std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> keys;
    const PrivilegedJSON json = PrivilegedJSON::parse(text);
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Encodes and then decodes; equality with the input shows that no field, including an absent
// optional, is lost or altered.
template <class T>
T roundTrip(const T& value) {
    return decodePrivileged<T>(encodePrivileged(value));
}

TEST(PrivilegedIdentityTests, ConstantsAndRequirements) {
    EXPECT_EQ(PrivilegedHelperIdentity::service, "io.corvane.PrivilegedHelper");
    EXPECT_EQ(PrivilegedHelperIdentity::plist, "io.corvane.PrivilegedHelper.plist");
    // Version 4 is the number that every request, reply and status below carries.
    EXPECT_EQ(PrivilegedHelperIdentity::protocolVersion, 4);
    EXPECT_EQ(PrivilegedHelperIdentity::helperBuild, "7");
    EXPECT_EQ(PrivilegedHelperIdentity::maximumMessageBytes, 65536u);
    // Compared as one exact string, so any change in spacing, quoting or clause order fails.
    EXPECT_EQ(PrivilegedHelperIdentity::appRequirement(),
              "anchor apple generic and identifier \"io.corvane.app\" and certificate "
              "1[field.1.2.840.113635.100.6.2.6] exists and certificate leaf[field.1.2.840.113635.100.6.1.13] "
              "exists and certificate leaf[subject.OU] = \"T5QX3MVL9P\"");
    // The helper's requirement is the same generic builder applied to the helper's service name.
    EXPECT_EQ(PrivilegedHelperIdentity::helperRequirement(),
              PrivilegedHelperIdentity::requirement("io.corvane.PrivilegedHelper"));
}

TEST(PrivilegedIdentityTests, ErrorRawValuesAndDescriptions) {
    const PrivilegedOperationError stale(PrivilegedOperationErrorCode::staleScan);
    EXPECT_EQ(stale.rawValue(), "staleScan");
    EXPECT_EQ(stale.description(), "Corvane.Helper.staleScan");
    // Parsing an error code is exact and case-sensitive, and fanControlNotAuthorized is not among
    // the codes.
    EXPECT_EQ(privilegedOperationErrorCodeFromString("pendingRecovery"), PrivilegedOperationErrorCode::pendingRecovery);
    EXPECT_FALSE(privilegedOperationErrorCodeFromString("fanControlNotAuthorized"));
    EXPECT_FALSE(privilegedOperationErrorCodeFromString("StaleScan"));

    // What crosses the connection is the raw value, never the description.
    EXPECT_EQ(privilegedErrorText(stale), "staleScan");
    // Thinning errors follow the same rule: the raw value goes on the wire, and a namespaced
    // description is used locally.
    EXPECT_EQ(privilegedErrorText(UniversalThinningError(UniversalThinningErrorCode::stalePlan)), "stalePlan");
    EXPECT_EQ(UniversalThinningError(UniversalThinningErrorCode::stalePlan).description(),
              "Corvane.Universal.stalePlan");
    // A thinning failure's text is its code string alone; the flag and the path stay out of it.
    EXPECT_EQ(privilegedErrorText(UniversalThinningFailure("signatureInvalid", true, "/x")), "signatureInvalid");
    // A plain POSIX error carries no code name, so its message is what is sent.
    EXPECT_EQ(privilegedErrorText(Error::posix(2, "No such file or directory")), "No such file or directory");
}

TEST(PrivilegedIdentityTests, CacheIdentifiersAreExactCaseNames) {
    EXPECT_EQ(macPath(PrivilegedCacheID::coreSymbolication), "/System/Library/Caches/com.apple.coresymbolicationd");
    EXPECT_EQ(macPath(PrivilegedCacheID::microsoftUpdateAssistant), "/Library/Caches/com.microsoft.autoupdate.helper");
    EXPECT_EQ(privilegedCacheIDFromString("iconServices"), PrivilegedCacheID::iconServices);
    // A wrong-case cache name fails as a lookup and, inside a selection, as a decoding error. An
    // unknown log name inside a request is instead refused as invalidRequest.
    EXPECT_FALSE(privilegedCacheIDFromString("IconServices"));
    EXPECT_THROW(decodePrivileged<PrivilegedCacheSelection>(R"({"id":"IconServices","token":"x"})"),
                 PrivilegedDecodingError);
}

// Every record: the JSON keys in field order, optional keys left out when absent, and a
// decode of the encoding that gives the record back.
TEST(PrivilegedRecordsTests, JSONKeysAndRoundTrips) {
    // Each case pairs a full encoding with a sparse one, so both the complete key list and the
    // list with absent optionals dropped are checked against field order.
    struct Case {
        const char* name;
        std::function<std::string()> encodeFull;
        std::function<std::string()> encodeSparse;
        std::vector<std::string> fullKeys;
        std::vector<std::string> sparseKeys;
        std::function<bool()> roundTrips;
    };
    // Token and diagnostic are the optional fields: both are set here and both are empty in
    // cacheSparse, so the sparse encoding has four keys.
    const PrivilegedCacheRecord cacheRecord{PrivilegedCacheID::iconServices, 4096, true, true, kToken, "empty"};
    const PrivilegedCacheRecord cacheSparse{PrivilegedCacheID::iconServices, 0, false, false, {}, {}};
    const PrivilegedCacheOutcome cacheOutcome{PrivilegedCacheID::inferenceProvider, false, true, 12, "unsafeEntry",
                                              "/private/var/db/io.corvane.PrivilegedHelper/A"};
    const PrivilegedCleanupRequest cleanup({{PrivilegedCacheID::iconServices, kToken}}, 4);
    const PrivilegedLogRecord logRecord{PrivilegedLogID::cups(), 1, true, true, kToken, "emptyOrCurrent"};
    // With no error and no recovery path, the full and sparse key lists of this case are the same.
    const PrivilegedLogOutcome logOutcome{*PrivilegedLogID::fromRawValue("wifiArchive7gz"), true, true, 9, {}, {}};
    const PrivilegedLogRequest logs({{PrivilegedLogID::asl(), kToken}}, 4);
    // appRecord has no diagnostic, while appSparse has no architecture or token but has a
    // diagnostic, so each drops different optional keys.
    const PrivilegedApplicationRecord appRecord{"/Applications/A.app", 10, "arm64", 3, true, kToken, {}};
    const PrivilegedApplicationRecord appSparse{"/Applications/A.app", 0, {}, 0, false, {}, "applicationRunning"};
    const PrivilegedApplicationOutcome appOutcome{"/Applications/A.app", false, true, 5, "stalePlan", "/stage"};
    const PrivilegedApplicationPreparation preparation({"/Applications/A.app", "/Applications/B.app"}, 4);
    const PrivilegedApplicationRequest thinning({{"/Applications/A.app", kToken}}, 4);
    // The second recovery has no cache; the nested check below shows its cache key left out.
    const PrivilegedHelperStatus status("7", 0,
                                        {{"/private/var/db/x", PrivilegedCacheID::iconServices}, {"/logs/y", {}}});

    const std::vector<Case> cases = {
        {"cache record", [&] { return encodePrivileged(cacheRecord); }, [&] { return encodePrivileged(cacheSparse); },
         {"id", "bytes", "complete", "canClean", "token", "diagnostic"}, {"id", "bytes", "complete", "canClean"},
         [&] { return roundTrip(cacheRecord) == cacheRecord && roundTrip(cacheSparse) == cacheSparse; }},
        {"cache outcome", [&] { return encodePrivileged(cacheOutcome); },
         [&] { return encodePrivileged(PrivilegedCacheOutcome{PrivilegedCacheID::iconServices, true, false, 0, {}, {}}); },
         {"id", "completed", "changed", "removedBytes", "error", "recoveryPath"},
         {"id", "completed", "changed", "removedBytes"}, [&] { return roundTrip(cacheOutcome) == cacheOutcome; }},
        {"cleanup request", [&] { return encodePrivileged(cleanup); }, [&] { return encodePrivileged(cleanup); },
         {"version", "selections"}, {"version", "selections"}, [&] { return roundTrip(cleanup) == cleanup; }},
        {"log record", [&] { return encodePrivileged(logRecord); },
         [&] { return encodePrivileged(PrivilegedLogRecord{PrivilegedLogID::wifi(), 0, true, false, {}, {}}); },
         {"id", "bytes", "complete", "canClean", "token", "diagnostic"}, {"id", "bytes", "complete", "canClean"},
         [&] { return roundTrip(logRecord) == logRecord; }},
        {"log outcome", [&] { return encodePrivileged(logOutcome); }, [&] { return encodePrivileged(logOutcome); },
         {"id", "completed", "changed", "removedBytes"}, {"id", "completed", "changed", "removedBytes"},
         [&] { return roundTrip(logOutcome) == logOutcome; }},
        {"log request", [&] { return encodePrivileged(logs); }, [&] { return encodePrivileged(logs); },
         {"version", "selections"}, {"version", "selections"}, [&] { return roundTrip(logs) == logs; }},
        {"application record", [&] { return encodePrivileged(appRecord); }, [&] { return encodePrivileged(appSparse); },
         {"applicationPath", "bytes", "architecture", "fileCount", "canThin", "token"},
         {"applicationPath", "bytes", "fileCount", "canThin", "diagnostic"},
         [&] { return roundTrip(appRecord) == appRecord && roundTrip(appSparse) == appSparse; }},
        {"application outcome", [&] { return encodePrivileged(appOutcome); },
         [&] { return encodePrivileged(PrivilegedApplicationOutcome{"/A.app", true, false, 0, {}, {}}); },
         {"applicationPath", "completed", "changed", "removedBytes", "error", "recoveryPath"},
         {"applicationPath", "completed", "changed", "removedBytes"},
         [&] { return roundTrip(appOutcome) == appOutcome; }},
        {"preparation", [&] { return encodePrivileged(preparation); }, [&] { return encodePrivileged(preparation); },
         {"version", "paths"}, {"version", "paths"}, [&] { return roundTrip(preparation) == preparation; }},
        {"thinning request", [&] { return encodePrivileged(thinning); }, [&] { return encodePrivileged(thinning); },
         {"version", "selections"}, {"version", "selections"}, [&] { return roundTrip(thinning) == thinning; }},
        {"status", [&] { return encodePrivileged(status); },
         [&] { return encodePrivileged(PrivilegedHelperStatus("7", 501, {})); },
         {"version", "build", "effectiveUID", "pendingRecoveries"},
         {"version", "build", "effectiveUID", "pendingRecoveries"}, [&] { return roundTrip(status) == status; }},
    };
    // Key lists are compared as ordered vectors, so a reordered field fails just as a missing one
    // does.
    for (const auto& c : cases) {
        EXPECT_EQ(keysOf(c.encodeFull()), c.fullKeys) << c.name;
        EXPECT_EQ(keysOf(c.encodeSparse()), c.sparseKeys) << c.name;
        EXPECT_TRUE(c.roundTrips()) << c.name;
    }
    // Nested values keep their own exact keys.
    EXPECT_EQ(encodePrivileged(cleanup),
              R"({"version":4,"selections":[{"id":"iconServices","token":")" + kToken + R"("}]})");
    // An absent optional inside a nested object is also left out rather than written as null.
    EXPECT_EQ(encodePrivileged(status.pendingRecoveries), R"([{"path":"/private/var/db/x","cache":"iconServices"},{"path":"/logs/y"}])");
    // The constructor supplies the protocol version itself; it is not one of its arguments.
    EXPECT_EQ(PrivilegedHelperStatus("7", 0, {}).version, 4);
}

// Decoding checks the form only, strictly: required keys with their exact JSON types; optional
// keys missing or null; unknown keys ignored; key order free.
TEST(PrivilegedRecordsTests, DecodingForm) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // 9223372036854775808 is 2^63, one past the largest signed 64-bit value, so it is refused
    // rather than wrapped, while -5 fits and decodes. A null for a required key counts as missing,
    // while a null for an optional key counts as absent. Optional keys still need their type, so a
    // numeric token fails.
    const Case cases[] = {
        {R"({"id":"cups","bytes":1,"complete":true,"canClean":false})", true},
        {R"({"canClean":false,"complete":true,"bytes":1,"id":"cups","later":[1,{"x":2}]})", true},
        {R"({"id":"cups","bytes":1,"complete":true,"canClean":false,"token":null,"diagnostic":null})", true},
        {R"({"id":"cups","bytes":-5,"complete":true,"canClean":false})", true},  // content is the readers' test
        {R"({"id":"cups","complete":true,"canClean":false})", false},
        {R"({"id":"cups","bytes":null,"complete":true,"canClean":false})", false},
        {R"({"id":"cups","bytes":1.5,"complete":true,"canClean":false})", false},
        {R"({"id":"cups","bytes":"1","complete":true,"canClean":false})", false},
        {R"({"id":"cups","bytes":9223372036854775808,"complete":true,"canClean":false})", false},
        {R"({"id":"cups","bytes":1,"complete":1,"canClean":false})", false},
        {R"({"id":"cups","bytes":1,"complete":true,"canClean":false,"token":7})", false},
        {R"([{"id":"cups"}])", false},
        {R"({"id":"cups","bytes":1,"complete":true,"canClean":false} trailing)", false},
        {"{\"id\":\"cups\",\"bytes\":1,\"complete\":true,\"canClean\":false,\"diagnostic\":\"\xC3\x28\"}", false},
    };
    for (const auto& c : cases) {
        bool decoded = true;
        try {
            decodePrivileged<PrivilegedLogRecord>(c.json);
        } catch (const PrivilegedDecodingError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.json;
    }
    // Unsigned 32-bit user ids: 4294967295 fits, -1 and 2^32 do not.
    EXPECT_EQ(decodePrivileged<PrivilegedHelperStatus>(
                  R"({"version":4,"build":"7","effectiveUID":4294967295,"pendingRecoveries":[]})")
                  .effectiveUID,
              4294967295u);
    // Narrowed to 32 bits, -1 would become 4294967295 and 2^32 would become 0; both must fail
    // instead.
    for (const char* uid : {"-1", "4294967296"}) {
        EXPECT_THROW(decodePrivileged<PrivilegedHelperStatus>(std::string(R"({"version":4,"build":"7","effectiveUID":)") +
                                                             uid + R"(,"pendingRecoveries":[]})"),
                     PrivilegedDecodingError)
            << uid;
    }
    // The list of pending recoveries is required: even an empty list must be present.
    EXPECT_THROW(decodePrivileged<PrivilegedHelperStatus>(R"({"version":4,"build":"7","effectiveUID":0})"),
                 PrivilegedDecodingError);
}

TEST(PrivilegedRecordsTests, FanCommandIsABareString) {
    // The command is a JSON string on its own, not an object; the seven bytes are five letters and
    // two quotes.
    EXPECT_EQ(encodePrivileged(PrivilegedFanCommand::renew), "\"renew\"");
    EXPECT_EQ(encodePrivileged(PrivilegedFanCommand::renew).size(), 7u);
    for (auto command : {PrivilegedFanCommand::automatic, PrivilegedFanCommand::cool, PrivilegedFanCommand::maximum,
                         PrivilegedFanCommand::renew}) {
        EXPECT_EQ(roundTrip(command), command);
    }
    EXPECT_THROW(decodePrivileged<PrivilegedFanCommand>("\"turbo\""), PrivilegedDecodingError);
    // The object form is refused, so a bare string is the only accepted shape.
    EXPECT_THROW(decodePrivileged<PrivilegedFanCommand>(R"({"command":"cool"})"), PrivilegedDecodingError);
}

TEST(PrivilegedReplyTests, EncodingOmitsAbsentMembers) {
    // Each envelope carries the version and exactly one of value or error.
    EXPECT_EQ(PrivilegedReply<bool>::success(false).encoded(), R"({"version":4,"value":false})");
    // failure accepts any text, even one that the reader maps to no code.
    EXPECT_EQ(PrivilegedReply<bool>::failure("fanControlNotAuthorized").encoded(),
              R"({"version":4,"error":"fanControlNotAuthorized"})");
    // Given an operation error, failure writes its raw value.
    EXPECT_EQ(PrivilegedReply<std::vector<PrivilegedCacheRecord>>::failure(
                  PrivilegedOperationError(PrivilegedOperationErrorCode::unsupportedPeer))
                  .encoded(),
              R"({"version":4,"error":"unsupportedPeer"})");
    // A reply that cannot be encoded is sent empty, which the receiver cannot decode.
    const auto unencodable = PrivilegedReply<PrivilegedHelperStatus>::success(PrivilegedHelperStatus("\xFF", 0, {}));
    // This status cannot be encoded, so encoded() gives an empty string instead of throwing.
    EXPECT_EQ(unencodable.encoded(), "");
    // The reader reports empty input as an operation error, not as a decoding error.
    EXPECT_THROW(PrivilegedReply<PrivilegedHelperStatus>::read(""), PrivilegedOperationError);
}

// The receiving side's envelope rules, in their order.
TEST(PrivilegedReplyTests, ReaderChecks) {
    using Code = PrivilegedOperationErrorCode;
    // A compact status to embed as the value in each envelope below.
    const std::string status = PrivilegedHelperStatus("7", 0, {}).toJSON().dump();
    struct Case {
        const char* name;
        std::string data;
        std::optional<Code> error;  // nullopt: the value is returned
    };
    const std::string sound = R"({"version":4,"value":)" + status + "}";
    // The version check comes before the error: a version 5 envelope reports unsupportedPeer
    // although it carries staleScan. An error comes before a value, an error text that names no
    // code becomes unavailable, and 65,537 bytes, one over maximumMessageBytes, is refused even
    // with sound JSON.
    const std::vector<Case> cases = {
        {"value", sound, std::nullopt},
        {"exactly 65,536 bytes", PrivilegedJSON::parse(sound).dump() + std::string(65536 - sound.size(), ' '),
         std::nullopt},
        {"65,537 bytes", sound + std::string(65537 - sound.size(), ' '), Code::invalidRequest},
        {"not JSON", "{", Code::invalidRequest},
        {"value of another type", R"({"version":4,"value":[1]})", Code::invalidRequest},
        {"no version", R"({"value":)" + status + "}", Code::invalidRequest},
        {"version 3", R"({"version":3,"value":)" + status + "}", Code::unsupportedPeer},
        {"version 5 with error", R"({"version":5,"error":"staleScan"})", Code::unsupportedPeer},
        {"named error", R"({"version":4,"error":"timeLimit"})", Code::timeLimit},
        {"pendingRecovery", R"({"version":4,"error":"pendingRecovery"})", Code::pendingRecovery},
        {"unknown error text", R"({"version":4,"error":"fanControlNotAuthorized"})", Code::unavailable},
        {"neither value nor error", R"({"version":4})", Code::unavailable},
        {"both value and error", R"({"version":4,"value":)" + status + R"(,"error":"staleScan"})", Code::staleScan},
        {"both, unknown error", R"({"version":4,"value":)" + status + R"(,"error":"nope"})", Code::unavailable},
    };
    // A case passes either by returning the status with build "7" when no error is expected, or by
    // throwing exactly the expected kind.
    for (const auto& c : cases) {
        try {
            const auto value = PrivilegedReply<PrivilegedHelperStatus>::read(c.data);
            EXPECT_FALSE(c.error) << c.name;
            EXPECT_EQ(value.build, "7") << c.name;
        } catch (const PrivilegedOperationError& error) {
            ASSERT_TRUE(c.error) << c.name << ": " << error.rawValue();
            EXPECT_EQ(error.kind(), *c.error) << c.name;
        }
    }
}

}  // namespace privilegedRecordsTests
}  // namespace
}  // namespace corvane
