#pragma once
// A database Corvane did not make, as its owner's program would read it, taken without writing
// to where it lies.
//
// A database whose log holds nothing (no write-ahead log with frames, no hot rollback journal) is
// read where it lies, opened read-only and immutable: no lock is taken, and SQLite opens nothing
// beside it. When rows may live in its write-ahead log (a browser running, or killed), or a
// transaction was cut short, the database and its log are copied into the reading's private
// folder (BrowserReadingFolder, mode 0700, files 0600), log first: a checkpoint during the copy
// then only writes pages the copied log already holds. A log that changed while the database was
// copied is copied again (a few times at most). SQLite then replays the copy's log, never the
// browser's files.
//
// A rollback journal is copied only for a reading under our file layer (`journals`): playing it
// back writes the copy alone, and the layer never lets SQLite open or delete the super-journal a
// journal may name. Without the layer no journal is handed to SQLite: the database is read as its
// file holds it.
//
// Files are reached inside the Mac root (links resolve there). Any thread.

#include <optional>
#include <string>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"

namespace corvane {

// A private folder for one reading's copies, removed with the object. Move-only; any thread.
class BrowserReadingFolder {
public:
    // A new folder in the command output folder; nothing when none can be made.
    static std::optional<BrowserReadingFolder> make();

    BrowserReadingFolder(BrowserReadingFolder&& other) noexcept;
    BrowserReadingFolder& operator=(BrowserReadingFolder&& other) noexcept;
    BrowserReadingFolder(const BrowserReadingFolder&) = delete;
    BrowserReadingFolder& operator=(const BrowserReadingFolder&) = delete;
    ~BrowserReadingFolder();

    const std::string& path() const noexcept { return path_; }
    int descriptor() const noexcept { return descriptor_.get(); }

private:
    BrowserReadingFolder(std::string path, fsx::FD descriptor) : path_(std::move(path)), descriptor_(std::move(descriptor)) {}
    void remove() noexcept;

    std::string path_;
    fsx::FD descriptor_;
};

struct BrowserDatabaseSnapshot {
    std::string path;   // what SQLite opens: the resolved file where it lies, or the copy
    bool copy = false;  // a copy in the reading's folder: opened read-write, so its log is replayed

    // The database at `path`, copied as `name` into `folder` when its log may hold rows (in place
    // without a folder); nullopt when it is not a regular file that can be opened.
    static std::optional<BrowserDatabaseSnapshot> take(const MacRoot& root, const std::string& path,
                                                       const BrowserReadingFolder* folder, const std::string& name,
                                                       bool journals);

    // Whether a log beside the database may hold what the database file alone does not: a
    // write-ahead log with at least one frame, or (`journals`) a rollback journal with a header.
    static bool logMayHoldRows(const MacRoot& root, const std::string& resolvedPath, bool journals);
};

}  // namespace corvane
