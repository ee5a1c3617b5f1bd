#include "RemovalTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace corvane::removaltest {

std::string write(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    return path;
}

std::shared_ptr<const Error> thrownBy(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.clone();
    }
    ADD_FAILURE() << "no error";
    return std::make_shared<Error>("none", 0, "");
}

CleanupRemovalResult removalResult(int trashed, int deleted, int runtimes, std::vector<std::string> completed,
                                   std::vector<std::string> changed) {
    CleanupRemovalResult result;
    result.movedToTrash = trashed;
    result.permanentlyRemoved = deleted;
    result.removedSimulatorRuntimes = runtimes;
    result.completedPaths = std::move(completed);
    result.changedPaths = std::move(changed);
    return result;
}

}  // namespace corvane::removaltest
