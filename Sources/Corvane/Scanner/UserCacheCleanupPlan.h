#pragma once
// What a user-cache scan records about one removable entry, so that a later removal can prove
// the entry is still exactly what the user saw. Plain values; the scanner keeps them between the
// cleanup scan and the removal (keyed by row path) and hands them to UserCacheCleanup::moveToTrash.
// Kept light on purpose: DiskScanner.h includes it.

#include <string>

#include "Corvane/Scanner/CleanupCacheLocations.h"

namespace corvane::UserCacheCleanup {

// One cache folder as bound at scan time.
struct Root {
    CleanupCacheLocations::Location location;  // `url` is the cache folder (host path)
    std::string home;                          // the user's home folder as given
    std::string physicalHome;                  // realpath of `home`
    std::string physicalPath;                  // realpath of `location.url`

    bool operator==(const Root&) const = default;
};

struct Plan {
    Root root;
    std::string name;              // the entry's file name inside the cache folder
    std::string rootIdentity;      // stable identity of the cache folder at scan time
    std::string fingerprint;       // content fingerprint of the entry in place
    std::string movedFingerprint;  // the same entry once renamed into the recovery folder

    bool operator==(const Plan&) const = default;
};

}  // namespace corvane::UserCacheCleanup
