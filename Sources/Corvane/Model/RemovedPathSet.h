#pragma once
// The paths one removal took away (moved to the Trash, deleted, or found already gone), asked
// whether a listed path went with them: a path goes when it or one of its folders is in the set.
// Paths are compared lexically after standardisation, as the engines hand them over. Pure; any
// thread.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class RemovedPathSet {
public:
    RemovedPathSet() = default;
    explicit RemovedPathSet(const std::vector<std::string>& paths);

    void insert(std::string_view path);
    bool empty() const noexcept { return paths_.empty(); }
    // True when `path` is one of the paths or lies below one of them. O(depth · log n).
    bool covers(std::string_view path) const;
    const std::set<std::string, std::less<>>& paths() const noexcept { return paths_; }

private:
    std::set<std::string, std::less<>> paths_;
};

}  // namespace corvane
