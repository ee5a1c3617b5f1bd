/*
 * Defines two small removal-test helpers: one writes a file along with its folders, and one
 * catches an Error as a shared value.
 */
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
    // The failure is non-fatal, so the caller gets a placeholder to read in place of null.
    ADD_FAILURE() << "no error";
    return std::make_shared<Error>("none", 0, "");
}

}  // namespace corvane::removaltest
