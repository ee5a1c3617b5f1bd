#pragma once
// The duplicate finder's stages after the candidate search: groups of files with identical
// content among candidate paths.
//
// 1. Size stage: each candidate's status (links not followed); regular files with content on
//    the disk and at least `minimumSize` bytes. Names of one file (hard links, a bind mount)
//    are one entry, the first name in candidate order: a group always holds distinct files, so
//    (files - 1) x size is what removing the extra copies frees.
// 2. Signature stage: files sharing a size are split by their quick signature; those without
//    one stay together and go on.
// 3. Full-hash stage: files still sharing a signature are hashed in full by up to `workers`
//    threads fed from one queue, largest first, each with one 4 MiB buffer. A file is read
//    through one descriptor that must still be the file measured at the size stage (device,
//    inode and size); anything else, and every read error, gives no hash.
// 4. Content stage: files with equal full hashes form a group (sorted by path, byte order),
//    groups sorted by reclaimable bytes, largest first (stable, equal amounts in hash order).
//
// A stop request ends each stage at its next check; the groups of what was hashed are returned.
// Thread-safe: every call owns its working state.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/DuplicateGroup.h"

namespace corvane::DuplicateFinder {

struct Options {
    int workers = 0;                    // 0 or less: hashingWorkerCount()
    MacRoot root = MacRoot::current();  // where files are opened
};

// The machine's active processors, at least 1 and at most 4.
int hashingWorkerCount();

std::vector<DuplicateGroup> groups(const std::vector<std::string>& candidates, std::int64_t minimumSize,
                                   std::stop_token stop = {}, const Options& options = {});

// (files - 1) x the size of the first file, saturating; 0 for fewer than two files.
std::int64_t reclaimableBytes(const DuplicateGroup& group);

}  // namespace corvane::DuplicateFinder
