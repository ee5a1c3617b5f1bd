#pragma once
// The application's checks on the values of the helper's replies, after the envelope checks.
// Each returns true when the reply may be used as received; a reply that fails is rejected
// whole (the operations turn that into invalidRequest, or unsupportedPeer for the status).
// Pure functions; safe from any thread.
//
// Cleanup and thinning replies: the helper stops at the first item that fails and sends no
// outcome for the items after it. A reply is therefore accepted when it has one outcome per
// selection (in any order), or when its outcomes follow the selections in order up to and
// including a failed one (completed false); the selections after that have no outcome and
// were not attempted, so nothing of theirs changed.

#include <string>
#include <string_view>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"

namespace corvane::PrivilegedReplyChecks {

// The architectures a thinnable application record may name, and its largest file count.
inline constexpr std::string_view allowedArchitectures[] = {"arm64", "x86_64"};
inline constexpr std::int64_t maximumFileCount = 100000;

// Version 4, effective user id 0 and build "7".
bool status(const PrivilegedHelperStatus& status);
// One record per cache identifier; bytes not negative; a cleanable record complete and with a
// UUID token.
bool cacheScan(const std::vector<PrivilegedCacheRecord>& records);
bool cacheCleanup(const std::vector<PrivilegedCacheSelection>& selections,
                  const std::vector<PrivilegedCacheOutcome>& outcomes);
// At most 128 records, no log twice; bytes and cleanable records as for caches.
bool logScan(const std::vector<PrivilegedLogRecord>& records);
bool logCleanup(const std::vector<PrivilegedLogSelection>& selections,
                const std::vector<PrivilegedLogOutcome>& outcomes);
// One record per requested path (any order); bytes not negative; file count 0-100000; a
// thinnable record with bytes and file count above 0, an allowed architecture and a UUID token.
bool preparation(const std::vector<std::string>& paths, const std::vector<PrivilegedApplicationRecord>& records);
// As the cleanups, plus: no outcome completed with an error; removed bytes above 0 only when
// changed.
bool thinning(const std::vector<PrivilegedApplicationSelection>& selections,
              const std::vector<PrivilegedApplicationOutcome>& outcomes);
// At most 128 outcomes, no path twice, every path validPath, removed bytes not negative.
bool recovery(const std::vector<PrivilegedApplicationOutcome>& outcomes);

}  // namespace corvane::PrivilegedReplyChecks
