/*
 * Checks CleanupRemovalBatch::perform, which calls a per-path callback in the given order and
 * folds each returned Disposition into a CleanupRemovalResult. The first test checks call order,
 * counting and the empty request. The second checks that a throw of any type from the callback
 * reaches the caller as a CleanupRemovalFailure. That failure holds the work done before the
 * throw, lists the paths never tried, and carries an underlying error that is not itself a
 * CleanupRemovalFailure.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "Corvane/Scanner/CleanupRemovalBatch.h"
#include "RemovalTestSupport.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupRemovalBatchTests {

using Disposition = CleanupRemovalBatch::Disposition;
using removaltest::removalResult;

TEST(CleanupRemovalBatchTests, CountsEachDispositionInOrder) {
    // Two trashed, one each of missing, deleted and runtimeDeleted; the map is keyed by path, so
    // the call order checked below comes from the input list, not from this map.
    const std::map<std::string, Disposition> steps = {
        {"/a", Disposition::trashed}, {"/b", Disposition::missing}, {"/c", Disposition::deleted},
        {"/d", Disposition::runtimeDeleted}, {"/e", Disposition::trashed},
    };
    std::vector<std::string> seen;
    const CleanupRemovalResult result =
        CleanupRemovalBatch::perform({"/e", "/a", "/b", "/c", "/d"}, [&](const std::string& path) {
            seen.push_back(path);
            // at() throws on a path outside the map, so a call with any unexpected path breaks the
            // test.
            return steps.at(path);
        });
    EXPECT_EQ(seen, (std::vector<std::string>{"/e", "/a", "/b", "/c", "/d"}));
    // Counts 2, 1, 1 with trashed first; every path is in the first list, but /b, reported
    // missing, is left out of the changed paths.
    EXPECT_EQ(result, removalResult(2, 1, 1, {"/e", "/a", "/b", "/c", "/d"}, {"/e", "/a", "/c", "/d"}));
    // An empty request makes no calls and compares equal to a default result.
    EXPECT_EQ(CleanupRemovalBatch::perform({}, [](const std::string&) { return Disposition::trashed; }),
              CleanupRemovalResult{});
}

TEST(CleanupRemovalBatchTests, AFailureCarriesWhatWasDone) {
    struct Case {
        std::string name;
        std::function<void()> fail;
        std::string domain;
        std::int64_t code;
        CleanupRemovalResult partial;
    };
    // The changed paths of the failure's own result; the expectation for that case shows them
    // appended after /1 and /2.
    CleanupRemovalResult carried;
    carried.changedPaths = {"/cache/entry"};
    // Whatever stopped it, the paths after the failing one are listed as never tried.
    const auto untried = [](CleanupRemovalResult result) {
        result.notTriedPaths = {"/4", "/5"};
        return result;
    };
    const Case cases[] = {
        {"plain error", [] { throw Error::posix(EACCES); }, kPOSIXErrorDomain, EACCES,
         untried(removalResult(1, 1, 0, {"/1", "/2"}, {"/1", "/2"}))},
        {"failure with its own partial result",
         [&] { throw CleanupRemovalFailure(Error("Corvane.UserCache", 1, "changed"), carried); }, "Corvane.UserCache", 1,
         untried(removalResult(1, 1, 0, {"/1", "/2"}, {"/1", "/2", "/cache/entry"}))},
        {"foreign exception", [] { throw std::runtime_error("boom"); }, "Corvane.Internal", 1,
         untried(removalResult(1, 1, 0, {"/1", "/2"}, {"/1", "/2"}))},
    };
    for (const auto& c : cases) {
        std::vector<std::string> tried;
        try {
            CleanupRemovalBatch::perform({"/1", "/2", "/3", "/4", "/5"}, [&](const std::string& path) {
                tried.push_back(path);
                // Throws at /3, after /1 was trashed and /2 deleted, hence counts 1, 1, 0 in every
                // case; /3 itself is neither counted nor listed as not tried.
                if (path == "/3") c.fail();
                return path == "/1" ? Disposition::trashed : Disposition::deleted;
            });
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CleanupRemovalFailure& failure) {
            // A foreign exception is wrapped as domain Corvane.Internal, code 1.
            EXPECT_EQ(failure.underlyingError().domain(), c.domain) << c.name;
            EXPECT_EQ(failure.underlyingError().code(), c.code) << c.name;
            EXPECT_EQ(failure.partialResult(), c.partial) << c.name;
            // A carried CleanupRemovalFailure is unwrapped rather than nested inside the new one.
            EXPECT_EQ(dynamic_cast<const CleanupRemovalFailure*>(&failure.underlyingError()), nullptr) << c.name;
        }
        // /4 and /5 are never passed to the callback.
        EXPECT_EQ(tried, (std::vector<std::string>{"/1", "/2", "/3"})) << c.name;
    }
}

}  // namespace cleanupRemovalBatchTests
}  // namespace
}  // namespace corvane
