/*
 * Drives PrivilegedHelperClient against a fake privileged helper and checks what each client
 * operation sends and how it treats replies. SetUp gives every helper operation a default reply
 * that passes the client's checks. operations() lists one call per client entry point, eleven in
 * all, under the names that key each test's expectation table, so every test can loop over all of
 * them. Each test builds a client from the fixture's options(), runs calls through outcomeOf, and
 * compares three things with what the operation should do: the fake's call log (helper->calls()),
 * the fixture's request log (requests()) and the fake's count of accepted connections. Replies
 * queued with enqueue answer a call before the defaults set with setDefault.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Corvane/Shared/UUID.h"
#include "HelperClient/HelperClientFixture.h"
#include "Support/HelperOutcome.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedHelperOperationsTests {

using testing::FakeHelperAction;
using testing::FakePrivilegedHelper;
using testing::outcomeOf;
using Op = PrivilegedServiceOperation;
using ID = PrivilegedCacheID;

const std::string kToken = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
const std::string kToken2 = "11111111-2222-4333-8444-555555555555";
const std::string kApp = "/Applications/A.app";

// Builds a JSON array from a brace list of elements, keeping their order; an empty list gives an
// empty array.
PrivilegedJSON array(std::initializer_list<PrivilegedJSON> elements) {
    PrivilegedJSON out = PrivilegedJSON::array();
    for (const auto& element : elements) out.push_back(element);
    return out;
}

// A fake whose every operation answers soundly for the selections used below.
class HelperOperationsTest : public HelperClientTest {
protected:
    void SetUp() override {
        PrivilegedJSON records = PrivilegedJSON::array();
        // One scan record for every cache ID, each of 10 bytes, complete, cleanable and carrying
        // kToken, so the cache scan check, which wants every cache exactly once, accepts it.
        for (auto id : kAllPrivilegedCacheIDs) records.push_back(PrivilegedCacheRecord{id, 10, true, true, kToken, {}}.toJSON());
        helper->setDefault(Op::scanCaches, FakeHelperAction::value(records));
        // The clean reply names only iconServices, matching the single selection the clean entry
        // below sends.
        helper->setDefault(Op::cleanCaches,
                           FakeHelperAction::value(array({PrivilegedCacheOutcome{ID::iconServices, true, true, 10, {}, {}}.toJSON()})));
        // An empty log scan passes, since the log scan check accepts zero records.
        helper->setDefault(Op::scanLogs, FakeHelperAction::value(PrivilegedJSON::array()));
        helper->setDefault(Op::cleanLogs,
                           FakeHelperAction::value(array({PrivilegedLogOutcome{PrivilegedLogID::cups(), true, true, 1, {}, {}}.toJSON()})));
        // One thinnable record for kApp, the only path prepareApplications is called with below.
        helper->setDefault(Op::prepareApplications,
                           FakeHelperAction::value(array({PrivilegedApplicationRecord{kApp, 100, "arm64", 2, true, kToken, {}}.toJSON()})));
        helper->setDefault(Op::thinApplications,
                           FakeHelperAction::value(array({PrivilegedApplicationOutcome{kApp, true, true, 100, {}, {}}.toJSON()})));
        helper->setDefault(Op::recoverApplications, FakeHelperAction::value(PrivilegedJSON::array()));
        // fanControl answers with a bare boolean, which the client hands back to its caller.
        helper->setDefault(Op::fanControl, FakeHelperAction::value(true));
    }

    // A named call on the client; name keys the tests' expectation maps and labels failures.
    struct Operation {
        const char* name;
        std::function<void(PrivilegedHelperClient&)> call;
    };
    // Every call passes inputs that match the defaults in SetUp, so each should succeed with an
    // empty outcome.
    static std::vector<Operation> operations() {
        return {
            {"status(cancellable)", [](auto& c) { c.status(true); }},
            {"status", [](auto& c) { c.status(false); }},
            {"scan", [](auto& c) { c.scan(); }},
            {"clean", [](auto& c) { c.clean({{ID::iconServices, kToken}}); }},
            {"scanLogs", [](auto& c) { c.scanLogs(); }},
            {"cleanLogs", [](auto& c) { c.cleanLogs({{PrivilegedLogID::cups(), kToken}}); }},
            {"prepareApplications", [](auto& c) { c.prepareApplications({kApp}); }},
            {"thinApplications", [](auto& c) { c.thinApplications({{kApp, kToken}}); }},
            {"recoverApplications", [](auto& c) { c.recoverApplications(); }},
            {"fanControl cool", [](auto& c) { c.fanControl(PrivilegedFanCommand::cool); }},
            {"fanControl renew", [](auto& c) { c.fanControl(PrivilegedFanCommand::renew); }},
        };
    }
};

// Each operation's status check, time-out and cancellation rule, in the order they go out.
TEST_F(HelperOperationsTest, StatusCheckTimeOutAndCancellationPerOperation) {
    // One request the client should send: its operation, its time-out in seconds and whether it
    // may be cancelled.
    struct Step {
        Op operation;
        double timeout;
        bool cancellable;
    };
    // Operations with two steps check the status first; clean, cleanLogs, thinApplications and
    // fanControl renew send their request alone. Only status(true), scan and scanLogs send
    // cancellable steps; every step of the changing requests is not cancellable.
    const std::map<std::string, std::vector<Step>> expected = {
        {"status(cancellable)", {{Op::status, 120, true}}},
        {"status", {{Op::status, 120, false}}},
        {"scan", {{Op::status, 120, true}, {Op::scanCaches, 135, true}}},
        {"clean", {{Op::cleanCaches, 420, false}}},
        {"scanLogs", {{Op::status, 120, true}, {Op::scanLogs, 120, true}}},
        {"cleanLogs", {{Op::cleanLogs, 420, false}}},
        {"prepareApplications", {{Op::status, 120, false}, {Op::prepareApplications, 900, false}}},
        {"thinApplications", {{Op::thinApplications, 1800, false}}},
        {"recoverApplications", {{Op::status, 120, false}, {Op::recoverApplications, 1800, false}}},
        {"fanControl cool", {{Op::status, 120, false}, {Op::fanControl, 5, false}}},
        {"fanControl renew", {{Op::fanControl, 5, false}}},
    };
    PrivilegedHelperClient client(options());
    for (const auto& operation : operations()) {
        // requests() is emptied for each operation, but helper->calls() grows across the loop, so
        // that log is read from the index taken before the call.
        clearRequests();
        const std::size_t before = helper->calls().size();
        // outcomeOf gives an empty string when the call succeeds and otherwise the name of the
        // error.
        EXPECT_EQ(outcomeOf([&] { operation.call(client); }), "") << operation.name;
        const auto& steps = expected.at(operation.name);
        const auto sent = requests();
        const auto calls = helper->calls();
        // The client's side and the helper's side must both hold exactly the expected steps;
        // ASSERT stops the loop before it indexes past either list.
        ASSERT_EQ(sent.size(), steps.size()) << operation.name;
        ASSERT_EQ(calls.size() - before, steps.size()) << operation.name;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(sent[i].operation, steps[i].operation) << operation.name << " " << i;
            EXPECT_EQ(sent[i].timeoutSeconds, steps[i].timeout) << operation.name << " " << i;
            EXPECT_EQ(sent[i].cancellable, steps[i].cancellable) << operation.name << " " << i;
            EXPECT_EQ(calls[before + i].operation, steps[i].operation) << operation.name << " " << i;
        }
    }
    // One client made every request above, so a count of one means no operation opened a second
    // connection.
    EXPECT_EQ(helper->connectionsAccepted(), 1);  // all on one connection
    // What went over the wire for two of them.
    const auto calls = helper->calls();
    // Returns the payload of the first call of an operation anywhere in the log, or nothing when
    // that operation carried none or was never called.
    const auto find = [&](Op op) {
        for (const auto& call : calls) {
            if (call.operation == op) return call.data;
        }
        return std::optional<std::string>();
    };
    // The clean payload carries protocol version 4 and each selection's cache ID and token.
    EXPECT_EQ(find(Op::cleanCaches), R"({"version":4,"selections":[{"id":"iconServices","token":")" + kToken + R"("}]})");
    EXPECT_EQ(find(Op::fanControl), "\"cool\"");
    EXPECT_EQ(find(Op::status), std::nullopt);
}

// A helper of another build: the operations that check the status first fail with
// unsupportedPeer and send nothing more; the four that skip the check reach the helper.
TEST_F(HelperOperationsTest, AnotherHelperBuildIsRefusedBeforeTheRequest) {
    // The status now names build 8, which the status check refuses, so every operation that checks
    // first stops there.
    helper->setDefault(Op::status, FakeHelperAction::value(PrivilegedHelperStatus("8", 0, {}).toJSON()));
    // Each operation maps to the error it should give and to the one non-status request that
    // should reach the helper, if any.
    const std::map<std::string, std::pair<std::string, std::optional<Op>>> expected = {
        {"status(cancellable)", {"unsupportedPeer", std::nullopt}},
        {"status", {"unsupportedPeer", std::nullopt}},
        {"scan", {"unsupportedPeer", std::nullopt}},
        {"clean", {"", Op::cleanCaches}},
        {"scanLogs", {"unsupportedPeer", std::nullopt}},
        {"cleanLogs", {"", Op::cleanLogs}},
        {"prepareApplications", {"unsupportedPeer", std::nullopt}},
        {"thinApplications", {"", Op::thinApplications}},
        {"recoverApplications", {"unsupportedPeer", std::nullopt}},
        {"fanControl cool", {"unsupportedPeer", std::nullopt}},
        {"fanControl renew", {"", Op::fanControl}},
    };
    PrivilegedHelperClient client(options());
    for (const auto& operation : operations()) {
        const std::size_t before = helper->calls().size();
        const auto& [error, reached] = expected.at(operation.name);
        EXPECT_EQ(outcomeOf([&] { operation.call(client); }), error) << operation.name;
        const auto calls = helper->calls();
        std::vector<Op> sent;
        for (std::size_t i = before; i < calls.size(); ++i) {
            // Status calls are left out so only the operation's own request is compared.
            if (calls[i].operation != Op::status) sent.push_back(calls[i].operation);
        }
        EXPECT_EQ(sent, reached ? std::vector<Op>{*reached} : std::vector<Op>{}) << operation.name;
    }
}

// A reply that fails its operation's checks is refused whole with invalidRequest; the reading
// operations drop the connection, the changing ones keep it.
TEST_F(HelperOperationsTest, RefusedRepliesDropOrKeepTheConnection) {
    // Up to 129 distinct log records, one more than the 128 that the log scan check allows.
    PrivilegedJSON manyLogs = PrivilegedJSON::array();
    for (const auto& id : PrivilegedLogID::allCases()) {
        if (manyLogs.size() == 129) break;
        manyLogs.push_back(PrivilegedLogRecord{id, 1, true, false, {}, {}}.toJSON());
    }
    PrivilegedJSON threeCaches = PrivilegedJSON::array();
    // Three of the four caches; the scan check refuses this because one cache is absent.
    for (auto id : {ID::coreSymbolication, ID::iconServices, ID::inferenceProvider}) {
        threeCaches.push_back(PrivilegedCacheRecord{id, 1, true, false, {}, {}}.toJSON());
    }
    struct Case {
        const char* name;
        Op operation;
        PrivilegedJSON reply;
        std::function<void(PrivilegedHelperClient&)> call;
        // True when the refused reply should cost the client its connection.
        bool drops;
    };
    const std::vector<Case> cases = {
        {"scan with three caches", Op::scanCaches, threeCaches, [](auto& c) { c.scan(); }, true},
        {"clean naming an unselected cache", Op::cleanCaches,
         array({PrivilegedCacheOutcome{ID::inferenceProvider, true, true, 1, {}, {}}.toJSON()}),
         [](auto& c) { c.clean({{ID::iconServices, kToken}}); }, false},
        {"scanLogs with 129 records", Op::scanLogs, manyLogs, [](auto& c) { c.scanLogs(); }, true},
        {"cleanLogs with negative bytes", Op::cleanLogs,
         array({PrivilegedLogOutcome{PrivilegedLogID::cups(), true, true, -1, {}, {}}.toJSON()}),
         [](auto& c) { c.cleanLogs({{PrivilegedLogID::cups(), kToken}}); }, false},
        {"prepare with a thinnable record of 100,001 files", Op::prepareApplications,
         array({PrivilegedApplicationRecord{kApp, 100, "arm64", 100001, true, kToken, {}}.toJSON()}),
         [](auto& c) { c.prepareApplications({kApp}); }, true},
        {"thin with a completed outcome carrying an error", Op::thinApplications,
         array({PrivilegedApplicationOutcome{kApp, true, true, 1, "stalePlan", {}}.toJSON()}),
         [](auto& c) { c.thinApplications({{kApp, kToken}}); }, false},
        {"recover with a path that is no bundle", Op::recoverApplications,
         array({PrivilegedApplicationOutcome{"/Applications/Tool", true, true, 1, {}, {}}.toJSON()}),
         [](auto& c) { c.recoverApplications(); }, false},
    };
    for (const auto& c : cases) {
        // A fresh client per case, so its first call opens the connection that the count below
        // includes.
        PrivilegedHelperClient client(options());
        const int accepted = helper->connectionsAccepted();
        helper->enqueue(c.operation, FakeHelperAction::value(c.reply));
        EXPECT_EQ(outcomeOf([&] { c.call(client); }), "invalidRequest") << c.name;
        EXPECT_EQ(outcomeOf([&] { client.status(false); }), "") << c.name;
        // The refused call's connection counts as one, and the following status adds a second only
        // if the refusal dropped it. Scan, scanLogs and prepare drop it; clean, cleanLogs, thin
        // and recover keep it.
        EXPECT_EQ(helper->connectionsAccepted() - accepted, c.drops ? 2 : 1) << c.name;
    }
}

// Validation and the size limit of application requests refuse before anything is sent.
TEST_F(HelperOperationsTest, InvalidRequestsAreNeverSent) {
    std::vector<std::string> longPaths;
    std::vector<PrivilegedApplicationSelection> longSelections;
    // 128 paths of 579 to 581 characters each, so the paths alone come to at least 128 × 579 =
    // 74,112 bytes, above the 65,536-byte limit before any token or JSON is added.
    for (int i = 0; i < 128; ++i) {
        const std::string path = "/Applications/" + std::string(560, 'a') + std::to_string(i) + ".app";
        longPaths.push_back(path);
        // Each selection gets its own random token, so only the size can make thin refuse the
        // request.
        longSelections.push_back({path, UUID::random().string()});
    }
    struct Case {
        const char* name;
        std::function<void(PrivilegedHelperClient&)> call;
        std::vector<Op> sent;
    };
    const std::vector<Case> cases = {
        {"clean of five caches",
         [](auto& c) {
             // Five selections for four caches, with iconServices named twice under different
             // tokens.
             c.clean({{ID::coreSymbolication, kToken}, {ID::iconServices, kToken}, {ID::inferenceProvider, kToken},
                      {ID::microsoftUpdateAssistant, kToken}, {ID::iconServices, kToken2}});
         },
         {}},
        {"cleanLogs of nothing", [](auto& c) { c.cleanLogs({}); }, {}},
        {"cleanLogs with a bad token", [](auto& c) { c.cleanLogs({{PrivilegedLogID::cups(), "x"}}); }, {}},
        {"prepare of a relative path", [](auto& c) { c.prepareApplications({"Applications/A.app"}); }, {}},
        {"thin with one token on two paths",
         [](auto& c) { c.thinApplications({{kApp, kToken}, {"/Applications/B.app", kToken}}); }, {}},
        {"thin over 65,536 encoded bytes", [&](auto& c) { c.thinApplications(longSelections); }, {}},
        // The size test of a preparation comes after its status check.
        {"prepare over 65,536 encoded bytes", [&](auto& c) { c.prepareApplications(longPaths); }, {Op::status}},
    };
    for (const auto& c : cases) {
        PrivilegedHelperClient client(options());
        const std::size_t before = helper->calls().size();
        const int accepted = helper->connectionsAccepted();
        EXPECT_EQ(outcomeOf([&] { c.call(client); }), "invalidRequest") << c.name;
        std::vector<Op> sent;
        // Lists every helper call this case caused, status checks included.
        for (std::size_t i = before; i < helper->calls().size(); ++i) sent.push_back(helper->calls()[i].operation);
        EXPECT_EQ(sent, c.sent) << c.name;
        // The connection is left alone: the next call uses the status check's, or opens the first.
        EXPECT_EQ(outcomeOf([&] { client.status(false); }), "") << c.name;
        EXPECT_EQ(helper->connectionsAccepted() - accepted, 1) << c.name;
    }
}

// A clean that stopped at a failed cache keeps the outcome that tells what changed; the caches
// after it have no outcome and were not attempted.
TEST_F(HelperOperationsTest, PartialOutcomesOfAStoppedRunReachTheCaller) {
    PrivilegedHelperClient client(options());
    const std::vector<PrivilegedCacheSelection> selections = {{ID::iconServices, kToken}, {ID::inferenceProvider, kToken}};
    // A failed outcome for the first selection, which the cleanup check accepts as the end of a
    // stopped run.
    const PrivilegedCacheOutcome failed{ID::iconServices, false, true, 300, "unsafeEntry",
                                        "/private/var/db/io.corvane.PrivilegedHelper/0A"};
    helper->enqueue(Op::cleanCaches, FakeHelperAction::value(array({failed.toJSON()})));
    // The client hands the single failed outcome back as it came, rather than refusing it.
    EXPECT_EQ(client.clean(selections), std::vector<PrivilegedCacheOutcome>{failed});

    // The same single outcome, completed, would hide the lost outcome of the second cache.
    PrivilegedCacheOutcome completed = failed;
    // Once it is marked completed, the lone outcome no longer explains why inferenceProvider has
    // none, so the check refuses the reply.
    completed.completed = true;
    completed.error.reset();
    helper->enqueue(Op::cleanCaches, FakeHelperAction::value(array({completed.toJSON()})));
    EXPECT_EQ(outcomeOf([&] { client.clean(selections); }), "invalidRequest");

    const std::vector<PrivilegedApplicationSelection> apps = {
        {kApp, kToken}, {"/Applications/B.app", kToken2}, {"/Applications/C.app", UUID::random().string()}};
    const PrivilegedApplicationOutcome first{kApp, true, true, 100, {}, {}};
    const PrivilegedApplicationOutcome second{"/Applications/B.app", false, true, 0, "signatureInvalid", "/stage/B"};
    helper->enqueue(Op::thinApplications, FakeHelperAction::value(array({first.toJSON(), second.toJSON()})));
    EXPECT_EQ(client.thinApplications(apps), (std::vector<PrivilegedApplicationOutcome>{first, second}));

    // A false answer from the helper comes back as false, not as an error.
    helper->enqueue(Op::fanControl, FakeHelperAction::value(false));
    EXPECT_FALSE(client.fanControl(PrivilegedFanCommand::renew));
}

}  // namespace privilegedHelperOperationsTests
}  // namespace
}  // namespace corvane
