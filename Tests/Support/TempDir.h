#pragma once
// A temporary folder removed (recursively, without following links) at the end of a test.

#include <string>

namespace corvane::testing {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "corvane-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const noexcept { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Creates the parents and writes the file; returns its path.
    std::string writeFile(const std::string& relative, const std::string& contents, int mode = 0644) const;
    // Creates the folder and its parents; returns its path.
    std::string makeDirectory(const std::string& relative, int mode = 0755) const;

private:
    std::string path_;
};

// <temp>/<name>-<uid>, kept from run to run for what tests write to be looked at or reused later
// (never the build folder: whoever runs the tests may not write there). Made 0700 when missing;
// empty when what is there is not a folder of this user's that nobody else may enter (another
// user may have taken the name first).
std::string userKeptFolder(const std::string& name);

// Reads a whole file; throws std::runtime_error when it cannot.
std::string readFile(const std::string& path);

}  // namespace corvane::testing
