#pragma once
// A browser database as the browser itself would read it, taken without writing to the profile.
//
// A database whose log holds nothing (no write-ahead log with frames, no hot rollback journal) is
// read where it lies, opened immutable: no lock is taken and nothing is written beside it. When
// rows may live in its write-ahead log (a browser running, or killed), or a transaction was cut
// short, the database and its log are copied into a private folder (mode 0700, files 0600), log
// first: a checkpoint during the copy then only writes pages the copied log already holds. A
// log that changed while the database was copied is copied again (a few times at most). SQLite
// then replays, or rolls back, the copy, never the browser's files.
//
// Files are reached inside the Mac root (links resolve there). Move-only; the copy is removed
// with the object. Any thread.

#include <optional>
#include <string>

#include "Corvane/Platform/MacRoot.h"

namespace corvane {

class BrowserDatabaseSnapshot {
public:
    // The database at `path`; nullopt when it is not a regular file that can be opened.
    static std::optional<BrowserDatabaseSnapshot> take(const MacRoot& root, const std::string& path);

    BrowserDatabaseSnapshot(BrowserDatabaseSnapshot&& other) noexcept;
    BrowserDatabaseSnapshot& operator=(BrowserDatabaseSnapshot&& other) noexcept;
    BrowserDatabaseSnapshot(const BrowserDatabaseSnapshot&) = delete;
    BrowserDatabaseSnapshot& operator=(const BrowserDatabaseSnapshot&) = delete;
    ~BrowserDatabaseSnapshot();

    // What SQLite's shell opens: "file:…?immutable=1" in place, or the private copy.
    const std::string& uri() const noexcept { return uri_; }
    // A private copy: the shell opens it read-write (so it can replay the log), and it goes away.
    bool isCopy() const noexcept { return !copyFolder_.empty(); }

    // Whether a log beside the database may hold what the database file alone does not: a
    // write-ahead log with at least one frame, or a rollback journal with a header.
    static bool logMayHoldRows(const MacRoot& root, const std::string& resolvedPath);

private:
    BrowserDatabaseSnapshot(std::string uri, std::string copyFolder)
        : uri_(std::move(uri)), copyFolder_(std::move(copyFolder)) {}
    void removeCopy() noexcept;

    std::string uri_;
    std::string copyFolder_;
};

}  // namespace corvane
