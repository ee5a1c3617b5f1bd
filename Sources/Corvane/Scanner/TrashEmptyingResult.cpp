/*
 * Derives the summaries of a TrashEmptyingResult in single passes over its outcomes, in request
 * order, and converts the two recovery journals to and from JSON. completed and changed are
 * separate flags, so an outcome can be changed without being completed. removedCount counts
 * exactly the outcomes that completedIDs lists.
 */
#include "Corvane/Scanner/TrashEmptyingResult.h"

#include <nlohmann/json.hpp>

#include "Corvane/Shared/Saturating.h"

namespace corvane {

std::vector<std::string> TrashEmptyingResult::recoveryPaths() const {
    std::vector<std::string> paths;
    for (const auto& outcome : outcomes) {
        if (outcome.recoveryPath) paths.push_back(*outcome.recoveryPath);
    }
    return paths;
}

std::int64_t TrashEmptyingResult::removedBytes() const {
    std::int64_t total = 0;
    for (const auto& outcome : outcomes) {
        // Skipping negative values keeps one bad outcome from lowering the total. saturatingAdd
        // stops at the int64 maximum instead of wrapping.
        if (outcome.removedBytes > 0) total = saturatingAdd(total, outcome.removedBytes);
    }
    return total;
}

std::vector<std::string> TrashEmptyingResult::completedIDs() const {
    std::vector<std::string> ids;
    for (const auto& outcome : outcomes) {
        if (outcome.completed) ids.push_back(outcome.id);
    }
    return ids;
}

int TrashEmptyingResult::removedCount() const {
    int count = 0;
    for (const auto& outcome : outcomes) count += outcome.completed ? 1 : 0;
    return count;
}

std::vector<std::string> TrashEmptyingResult::changedIDs() const {
    std::vector<std::string> ids;
    for (const auto& outcome : outcomes) {
        if (outcome.changed) ids.push_back(outcome.id);
    }
    return ids;
}

std::string encodeJournal(const TrashTransactionJournal& journal) {
    // ordered_json keeps insertion order, so the keys come out in the order written here. dump()
    // without an indent gives single-line text.
    nlohmann::ordered_json json;
    json["version"] = journal.version;
    json["sourceID"] = journal.sourceID;
    json["rootPath"] = journal.rootPath;
    json["originalName"] = journal.originalName;
    json["entryID"] = journal.entryID;
    json["fingerprint"] = journal.fingerprint;
    return json.dump();
}

std::string encodeJournal(const TrashLeafJournal& journal) {
    nlohmann::ordered_json json;
    json["relative"] = journal.relative;
    json["parentPath"] = journal.parentPath;
    json["identity"] = journal.identity;
    return json.dump();
}

TrashTransactionJournal decodeTransactionJournal(const std::string& text) {
    // Plain json ignores key order and extra keys. A missing key throws from at(), and a value of
    // the wrong type throws from get.
    const auto json = nlohmann::json::parse(text);
    TrashTransactionJournal journal;
    journal.version = json.at("version").get<int>();
    journal.sourceID = json.at("sourceID").get<std::string>();
    journal.rootPath = json.at("rootPath").get<std::string>();
    journal.originalName = json.at("originalName").get<std::string>();
    journal.entryID = json.at("entryID").get<std::string>();
    journal.fingerprint = json.at("fingerprint").get<std::string>();
    return journal;
}

TrashLeafJournal decodeLeafJournal(const std::string& text) {
    const auto json = nlohmann::json::parse(text);
    TrashLeafJournal journal;
    journal.relative = json.at("relative").get<std::string>();
    journal.parentPath = json.at("parentPath").get<std::string>();
    journal.identity = json.at("identity").get<std::string>();
    return journal;
}

}  // namespace corvane
