// Strict JSON of the thinning records: every key required, exact JSON types, integer ranges of
// the fields (unsigned fields refuse negatives, 16-bit fields refuse values above 65,535).
#include "CorvaneUniversalCore/UniversalThinningJournal.h"

#include <limits>

#include "Corvane/Shared/Error.h"

namespace corvane {

namespace {

constexpr const char* kJournalDomain = "Corvane.UniversalThinningJournal";

// Every malformed record is code 1 of the journal domain, with the offending key or reason in the
// text.
[[noreturn]] void malformedRecord(const std::string& what) { throw Error(kJournalDomain, 1, "malformed record: " + what); }

// Rejects a non-object and a missing key; keys the reader never asks for are ignored.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) malformedRecord("not an object");
    const auto found = object.find(key);
    if (found == object.end()) malformedRecord(std::string("missing \"") + key + "\"");
    return *found;
}

// Requires a real JSON string; numbers or null are not converted.
std::string textMember(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    if (!value.is_string()) malformedRecord(key);
    return value.get<std::string>();
}

// An integer member that fits `Integer` (JSON keeps non-negative numbers unsigned, negative
// ones signed; fractions and other types are refused).
template <class Integer>
Integer integerMember(const nlohmann::json& object, const char* key) {
    // For example, `mode` as 70000 exceeds 65,535 and is refused, and -1 for a `uint32_t` fails
    // both checks below; floats and booleans match neither branch.
    const auto& value = member(object, key);
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) malformedRecord(key);
        return static_cast<Integer>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // Covers non-negative values that the parser stored as signed.
        if (number >= 0 && static_cast<std::uint64_t>(number) <= static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) {
            return static_cast<Integer>(number);
        }
        // Negative values pass only when `Integer` is signed and the value is within its minimum.
        if constexpr (std::numeric_limits<Integer>::is_signed) {
            if (number < 0 && number >= std::numeric_limits<Integer>::min()) return static_cast<Integer>(number);
        }
    }
    // Reached by every value not returned above.
    malformedRecord(key);
}

// An empty array gives an empty vector; one non-string element refuses the whole member.
std::vector<std::string> textsMember(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    if (!value.is_array()) malformedRecord(key);
    std::vector<std::string> texts;
    for (const auto& item : value) {
        if (!item.is_string()) malformedRecord(key);
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// ordered_json keeps insertion order, so the encoding always lists keys in this order.
nlohmann::ordered_json journalJSON(const UniversalThinningJournal& journal) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& file : journal.files) files.push_back(universaljournal::toJSON(file));
    return nlohmann::ordered_json{{"application", journal.application},
                                  {"authenticatedUID", journal.authenticatedUID},
                                  {"bundleIdentifier", journal.bundleIdentifier},
                                  {"rootIdentity", journal.rootIdentity},
                                  {"signatureIdentity", journal.signatureIdentity},
                                  {"estimatedBytes", journal.estimatedBytes},
                                  {"files", files},
                                  {"outputIdentities", journal.outputIdentities},
                                  {"outputDigests", journal.outputDigests},
                                  {"volumeIdentifier", journal.volumeIdentifier}};
}

}  // namespace

namespace universaljournal {

nlohmann::ordered_json toJSON(const UniversalThinningSlice& slice) {
    return nlohmann::ordered_json{{"cpu", slice.cpu},
                                  {"subtype", slice.subtype},
                                  {"offset", slice.offset},
                                  {"size", slice.size},
                                  {"alignment", slice.alignment}};
}

nlohmann::ordered_json toJSON(const UniversalThinningFilePlan& file) {
    nlohmann::ordered_json slices = nlohmann::ordered_json::array();
    for (const auto& slice : file.slices) slices.push_back(toJSON(slice));
    return nlohmann::ordered_json{{"relativePath", file.relativePath},
                                  {"parentIdentity", file.parentIdentity},
                                  {"identity", file.identity},
                                  {"stableIdentity", file.stableIdentity},
                                  {"digest", file.digest},
                                  {"slices", slices},
                                  {"fileSize", file.fileSize},
                                  {"mode", file.mode},
                                  {"owner", file.owner},
                                  {"group", file.group}};
}

UniversalThinningSlice sliceFromJSON(const nlohmann::json& json) {
    // Braced initializers evaluate left to right, so the first missing or bad key reported is
    // always the earliest one listed.
    return UniversalThinningSlice{integerMember<std::uint32_t>(json, "cpu"), integerMember<std::uint32_t>(json, "subtype"),
                                  integerMember<std::uint64_t>(json, "offset"), integerMember<std::uint64_t>(json, "size"),
                                  integerMember<std::uint32_t>(json, "alignment")};
}

UniversalThinningFilePlan filePlanFromJSON(const nlohmann::json& json) {
    UniversalThinningFilePlan file;
    file.relativePath = textMember(json, "relativePath");
    file.parentIdentity = textMember(json, "parentIdentity");
    file.identity = textMember(json, "identity");
    file.stableIdentity = textMember(json, "stableIdentity");
    file.digest = textMember(json, "digest");
    // Each slice is decoded strictly, so a bad slice refuses the whole file plan.
    const auto& slices = member(json, "slices");
    if (!slices.is_array()) malformedRecord("slices");
    for (const auto& slice : slices) file.slices.push_back(sliceFromJSON(slice));
    // Signed, so a negative size is accepted, while `mode` is limited to 16 bits.
    file.fileSize = integerMember<std::int64_t>(json, "fileSize");
    file.mode = integerMember<std::uint16_t>(json, "mode");
    file.owner = integerMember<std::uint32_t>(json, "owner");
    file.group = integerMember<std::uint32_t>(json, "group");
    return file;
}

}  // namespace universaljournal

std::string UniversalThinningJournal::encoded() const { return journalJSON(*this).dump(); }

// Re-parsing into plain json, whose objects keep keys sorted, gives a key order that does not
// depend on insertion, suitable for comparison.
std::string UniversalThinningJournal::sortedEncoding() const {
    return nlohmann::json::parse(encoded()).dump();
}

UniversalThinningJournal UniversalThinningJournal::decode(std::string_view text) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        malformedRecord("not JSON");
    }
    UniversalThinningJournal journal;
    journal.application = textMember(json, "application");
    journal.authenticatedUID = integerMember<std::uint32_t>(json, "authenticatedUID");
    journal.bundleIdentifier = textMember(json, "bundleIdentifier");
    journal.rootIdentity = textMember(json, "rootIdentity");
    journal.signatureIdentity = textMember(json, "signatureIdentity");
    journal.estimatedBytes = integerMember<std::int64_t>(json, "estimatedBytes");
    const auto& files = member(json, "files");
    if (!files.is_array()) malformedRecord("files");
    for (const auto& file : files) journal.files.push_back(universaljournal::filePlanFromJSON(file));
    // Both lists are read as given, independent of the number of files.
    journal.outputIdentities = textsMember(json, "outputIdentities");
    journal.outputDigests = textsMember(json, "outputDigests");
    journal.volumeIdentifier = textMember(json, "volumeIdentifier");
    return journal;
}

}  // namespace corvane
