/*
 * Builds CleanupItem rows for tests and reads lists back as plain strings. row sets path, size and
 * category. applicationRow and languageRow start from row and add the application or language
 * fields. withState and readOnly take a row by value and return a changed copy, so they nest, as
 * in withState(readOnly(row(...)), ...). paths and ids flatten rows, groups or a CleanupRowIDs set
 * into strings that assertions can compare.
 */
#pragma once
// Small builders for cleanup rows and readers of row lists, shared by the presentation tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Scanner/CleanupPresentationSnapshot.h"
#include "Corvane/Shared/CleanupItem.h"

namespace corvane::testing {

// Every other builder here starts from this; any field not set keeps what CleanupItem's default
// construction gives it.
inline CleanupItem row(std::string path, std::int64_t size, CleanupCategory category = CleanupCategory::caches) {
    CleanupItem item;
    item.path = std::move(path);
    item.size = size;
    item.category = category;
    return item;
}

inline CleanupItem applicationRow(std::string path, std::int64_t size, std::string applicationName,
                                  std::string applicationPath, CleanupCategory category = CleanupCategory::caches) {
    CleanupItem item = row(std::move(path), size, category);
    item.applicationName = std::move(applicationName);
    item.applicationPath = std::move(applicationPath);
    return item;
}

inline CleanupItem languageRow(std::string path, std::int64_t size, std::optional<std::string> language,
                               std::optional<std::string> applicationName = std::nullopt,
                               std::optional<std::string> applicationPath = std::nullopt) {
    CleanupItem item = row(std::move(path), size, CleanupCategory::languageFiles);
    item.languageIdentifier = std::move(language);
    item.applicationName = std::move(applicationName);
    item.applicationPath = std::move(applicationPath);
    return item;
}

inline CleanupItem withState(CleanupItem item, DiskMeasurementState state) {
    item.measurementState = state;
    return item;
}

// The note argument always overwrites removalNoteKey, so calling this without a note clears any
// note the row had.
inline CleanupItem readOnly(CleanupItem item, std::optional<std::string> note = std::nullopt) {
    item.isRemovable = false;
    item.removalNoteKey = std::move(note);
    return item;
}

template <typename Rows>
std::vector<std::string> paths(const Rows& rows) {
    std::vector<std::string> out;
    for (const CleanupItem& item : rows) out.push_back(item.path);
    return out;
}

template <typename Groups>
std::vector<std::string> ids(const Groups& groups) {
    std::vector<std::string> out;
    for (const auto& group : groups) out.push_back(group.id);
    return out;
}

// The vector follows the set's own iteration order, so expected lists must be written in that
// order.
inline std::vector<std::string> ids(const CleanupRowIDs& set) { return {set.begin(), set.end()}; }

}  // namespace corvane::testing
