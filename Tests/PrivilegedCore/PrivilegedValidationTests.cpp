/*
 * Checks the rules a request must pass before the helper acts on it, through each request type's
 * validate(), which throws an invalidRequest operation error on refusal. The rules shared by all
 * requests: the version must be exactly 4, the request must not be empty, no item may repeat, and
 * tokens must be hyphenated hex in either case. Log and application requests stop at 128 items,
 * and application paths must also pass validPath, whose length limit counts bytes.
 */
#include <gtest/gtest.h>

#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedValidationTests {

const std::string kA = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
const std::string kB = "11111111-2222-4333-8444-555555555555";

// Reports whether validate() accepted; a refusal of any kind other than invalidRequest also fails
// the test.
template <class Request>
bool passes(const Request& request) {
    try {
        request.validate();
        return true;
    } catch (const PrivilegedOperationError& error) {
        EXPECT_EQ(error.kind(), PrivilegedOperationErrorCode::invalidRequest);
        return false;
    }
}

// Takes the first count identifiers in catalogue order, all sharing one token, which log requests
// allow; with 310 in the catalogue, 129 distinct ones are available.
std::vector<PrivilegedLogSelection> distinctLogs(std::size_t count) {
    std::vector<PrivilegedLogSelection> selections;
    for (const auto& id : PrivilegedLogID::allCases()) {
        if (selections.size() == count) break;
        selections.push_back({id, kA});
    }
    return selections;
}

std::string repeated(const std::string& text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

// Distinct valid paths by index, for example app(3) is /Applications/App3.app.
std::string app(std::size_t i) { return "/Applications/App" + std::to_string(i) + ".app"; }

TEST(PrivilegedValidationTests, CleanupRequest) {
    using ID = PrivilegedCacheID;
    struct Case {
        const char* name;
        PrivilegedCleanupRequest request;
        bool valid;
    };
    // One token may serve several caches. The 35-character token is kA without its first digit,
    // and with four caches and no repeat allowed, five selections cannot pass.
    const Case cases[] = {
        {"one", {{{ID::iconServices, kA}}, 4}, true},
        {"all four, one token twice", {{{ID::coreSymbolication, kA}, {ID::iconServices, kA},
                                        {ID::inferenceProvider, kA}, {ID::microsoftUpdateAssistant, kA}}, 4}, true},
        {"upper and lower case token", {{{ID::iconServices, "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"}}, 4}, true},
        {"version 3", {{{ID::iconServices, kA}}, 3}, false},
        {"version 5", {{{ID::iconServices, kA}}, 5}, false},
        {"empty", {{}, 4}, false},
        {"five", {{{ID::coreSymbolication, "x"}, {ID::iconServices, "x"}, {ID::inferenceProvider, "x"},
                   {ID::microsoftUpdateAssistant, "x"}, {ID::iconServices, "x"}}, 4}, false},
        {"same cache twice", {{{ID::iconServices, kA}, {ID::iconServices, kB}}, 4}, false},
        {"35-character token", {{{ID::iconServices, kA.substr(1)}}, 4}, false},
        {"token without hyphens", {{{ID::iconServices, "0F1E2D3C4B5A49788695A4B3C2D1E0F9"}}, 4}, false},
        {"empty token", {{{ID::iconServices, ""}}, 4}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(passes(c.request), c.valid) << c.name;
}

TEST(PrivilegedValidationTests, LogRequest) {
    // Both selections are set to cups, so the duplicate alone makes the request invalid.
    auto twice = distinctLogs(2);
    twice[1].id = PrivilegedLogID::cups();
    twice[0].id = PrivilegedLogID::cups();
    auto badToken = distinctLogs(3);
    // Only the third token is bad, yet the whole request is refused.
    badToken[2].token = "not-a-uuid";
    struct Case {
        const char* name;
        PrivilegedLogRequest request;
        bool valid;
    };
    const Case cases[] = {
        {"one", {distinctLogs(1), 4}, true},
        {"128 distinct", {distinctLogs(128), 4}, true},
        {"129", {distinctLogs(129), 4}, false},
        {"empty", {{}, 4}, false},
        {"cups twice", {twice, 4}, false},
        {"bad token", {badToken, 4}, false},
        {"version 3", {distinctLogs(1), 3}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(passes(c.request), c.valid) << c.name;
}

TEST(PrivilegedValidationTests, ApplicationRequests) {
    std::vector<std::string> paths128;
    for (std::size_t i = 0; i < 128; ++i) paths128.push_back(app(i));
    auto paths129 = paths128;
    paths129.push_back(app(128));

    struct PreparationCase {
        const char* name;
        PrivilegedApplicationPreparation preparation;
        bool valid;
    };
    // "/Applications/App.APP" fails only because its extension is in upper case, as in the
    // validPath cases below.
    const PreparationCase preparations[] = {
        {"128 distinct", {paths128, 4}, true},
        {"129", {paths129, 4}, false},
        {"empty", {{}, 4}, false},
        {"one path twice", {{app(1), app(2), app(1)}, 4}, false},
        {"invalid path", {{app(1), "/Applications/App.APP"}, 4}, false},
        {"version 5", {{app(1)}, 5}, false},
    };
    for (const auto& c : preparations) EXPECT_EQ(passes(c.preparation), c.valid) << c.name;

    struct RequestCase {
        const char* name;
        PrivilegedApplicationRequest request;
        bool valid;
    };
    // Unlike cache requests, an application request refuses the same token on two paths.
    const RequestCase requests[] = {
        {"two apps", {{{app(1), kA}, {app(2), kB}}, 4}, true},
        {"same token on two paths", {{{app(1), kA}, {app(2), kA}}, 4}, false},
        {"same path twice", {{{app(1), kA}, {app(1), kB}}, 4}, false},
        {"relative path", {{{"Applications/A.app", kA}}, 4}, false},
        {"bad token", {{{app(1), "x"}}, 4}, false},
        {"empty", {{}, 4}, false},
        {"version 3", {{{app(1), kA}}, 3}, false},
    };
    for (const auto& c : requests) EXPECT_EQ(passes(c.request), c.valid) << c.name;
}

TEST(PrivilegedValidationTests, ValidPath) {
    using PrivilegedApplicationLimits::validPath;
    const std::string prefix = "/Applications/";
    // Builds a path of exactly total bytes: the 14-byte prefix, then 'a's, then the 4-byte ".app";
    // ofLength(4096) has 4078 'a's.
    const auto ofLength = [&](std::size_t total) {
        return prefix + std::string(total - prefix.size() - 4, 'a') + ".app";
    };
    struct Case {
        std::string path;
        bool valid;
    };
    // A valid path is absolute, ends in lower-case ".app" with no trailing slash, has no ".", ".."
    // or empty component and no NUL byte, and is at most 4096 bytes. The length 25 keeps the
    // embedded NUL inside the string.
    const Case cases[] = {
        {"/Applications/Safari.app", true},
        {"/Users/anna/Applications/Tool.app", true},
        {"/Applications/Safari.app/", false},
        {"/Applications/Safari.APP", false},
        {"Applications/Safari.app", false},
        {"/Applications/../Safari.app", false},
        {"/Applications/./Safari.app", false},
        {"/Applications//Safari.app", false},
        {std::string("/Applications/Saf\0ari.app", 25), false},
        {"/Applications/Safari", false},
        {"", false},
        {ofLength(4096), true},
        {ofLength(4097), false},
        // UTF-8 bytes count, not characters: 2,039 "é" make 4,096 bytes, 2,040 make 4,098.
        {prefix + repeated("\xC3\xA9", 2039) + ".app", true},
        {prefix + repeated("\xC3\xA9", 2040) + ".app", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validPath(c.path), c.valid) << c.path.size() << " " << c.path.substr(0, 60);
    // Confirms the helper's length, so the two boundary cases above test the limit itself.
    EXPECT_EQ(ofLength(4096).size(), 4096u);
    // "." components go, ".." removes the component before it, and doubled and trailing slashes
    // collapse: "/a/./b/../c//d/" becomes "/a/c/d".
    EXPECT_EQ(PrivilegedApplicationLimits::standardizedPath("/a/./b/../c//d/"), "/a/c/d");
}

}  // namespace privilegedValidationTests
}  // namespace
}  // namespace corvane
