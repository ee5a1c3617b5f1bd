/*
 * Validates application bundle paths lexically and converts the application-thinning messages to
 * and from JSON. validPath runs its cheap checks first and then requires the path to equal its
 * standardizedPath, which rejects any non-canonical spelling. The validate methods check the
 * version and count first, then distinctness, then each path and token. fromJSON only decodes the
 * message, so callers run validate separately. Both outcome directions use the shared
 * putOutcomeFields and readOutcomeFields helpers.
 */
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"

#include "CorvanePrivilegedCore/PrivilegedRecordCoding.h"

namespace corvane {

namespace PrivilegedApplicationLimits {

// Splits the path on '/' and treats the components as a stack. For example, "/a/./b//../c" pushes
// a and b, the ".." pops b, and c is pushed, giving "/a/c".
std::string standardizedPath(std::string_view path) {
    using namespace privilegedCoding;
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // The loop uses `<=` so the final component is visited. After that component, end equals size,
    // start becomes size + 1, and the loop stops.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component == "..") {
            // A ".." at the root has nothing to pop and is dropped, so "/../x" becomes "/x".
            if (!components.empty()) components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto component : components) {
        result += '/';
        result += component;
    }
    // When every component is dropped, as with "/" or "/./..", the result is "/" rather than an
    // empty string.
    return result.empty() ? std::string("/") : result;
}

bool validPath(std::string_view path) {
    using namespace privilegedCoding;
    // The length limit is checked first, so the later scans never cover more than 4096 bytes.
    if (path.size() > maximumPathBytes) return false;
    if (path.empty() || path.front() != '/') return false;
    if (path.find('\0') != std::string_view::npos) return false;
    constexpr std::string_view suffix = ".app";
    // The suffix comparison is case-sensitive, so "/Apps/X.APP" fails.
    if (path.size() < suffix.size() || path.substr(path.size() - suffix.size()) != suffix) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // Any ".." component is refused here, before standardization could fold it away.
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    // This comparison refuses doubled slashes and "." components. For example,
    // "/Applications//X.app" standardizes to "/Applications/X.app", which differs from the input,
    // so the result is false.
    return standardizedPath(path) == path;
}

}  // namespace PrivilegedApplicationLimits

namespace {

// Each element is decoded through privilegedCoding::string under the label "path", and a non-array
// value throws a typeMismatch error.
std::vector<std::string> decodePaths(const PrivilegedJSON& json) {
    using namespace privilegedCoding;
    if (!json.is_array()) throw PrivilegedDecodingError("typeMismatch: \"paths\" is not an array");
    std::vector<std::string> paths;
    paths.reserve(json.size());
    for (const auto& element : json) paths.push_back(privilegedCoding::string(element, "path"));
    return paths;
}

}  // namespace

void PrivilegedApplicationPreparation::validate() const {
    using namespace privilegedCoding;
    // The count bound passed here is maximumApplications, which is 128.
    requireVersionAndCount(version, paths.size(), PrivilegedApplicationLimits::maximumApplications);
    // Paths are compared as exact strings, so "/A.app" and "/a.app" count as distinct.
    requireDistinct(paths, [](const std::string& path) { return path; });
    for (const auto& path : paths) {
        // Refuses at the first invalid path, so any later paths are not checked.
        if (!PrivilegedApplicationLimits::validPath(path)) refuseRequest();
    }
}

PrivilegedJSON PrivilegedApplicationPreparation::toJSON() const {
    using namespace privilegedCoding;
    PrivilegedJSON json = PrivilegedJSON::object();
    json["version"] = version;
    json["paths"] = paths;
    return json;
}

// Decoding enforces only shape and types. Version, count and path rules apply only when validate
// is called.
PrivilegedApplicationPreparation PrivilegedApplicationPreparation::fromJSON(const PrivilegedJSON& json) {
    using namespace privilegedCoding;
    const auto& o = object(json, "PrivilegedApplicationPreparation");
    PrivilegedApplicationPreparation preparation;
    preparation.version = requiredInt64(o, "version");
    preparation.paths = decodePaths(required(o, "paths"));
    return preparation;
}

PrivilegedJSON PrivilegedApplicationRecord::toJSON() const {
    using namespace privilegedCoding;
    PrivilegedJSON json = PrivilegedJSON::object();
    json["applicationPath"] = applicationPath;
    json["bytes"] = bytes;
    putOptional(json, "architecture", architecture);
    json["fileCount"] = fileCount;
    json["canThin"] = canThin;
    putOptional(json, "token", token);
    putOptional(json, "diagnostic", diagnostic);
    return json;
}

// The fields required and optional here mirror toJSON. The rule that `token` accompanies `canThin`
// is not checked when decoding.
PrivilegedApplicationRecord PrivilegedApplicationRecord::fromJSON(const PrivilegedJSON& json) {
    using namespace privilegedCoding;
    const auto& o = object(json, "PrivilegedApplicationRecord");
    PrivilegedApplicationRecord record;
    record.applicationPath = requiredString(o, "applicationPath");
    record.bytes = requiredInt64(o, "bytes");
    record.architecture = optionalString(o, "architecture");
    record.fileCount = requiredInt64(o, "fileCount");
    record.canThin = requiredBool(o, "canThin");
    record.token = optionalString(o, "token");
    record.diagnostic = optionalString(o, "diagnostic");
    return record;
}

PrivilegedJSON PrivilegedApplicationSelection::toJSON() const {
    using namespace privilegedCoding;
    PrivilegedJSON json = PrivilegedJSON::object();
    json["applicationPath"] = applicationPath;
    json["token"] = token;
    return json;
}

PrivilegedApplicationSelection PrivilegedApplicationSelection::fromJSON(const PrivilegedJSON& json) {
    using namespace privilegedCoding;
    const auto& o = object(json, "PrivilegedApplicationSelection");
    PrivilegedApplicationSelection selection;
    selection.applicationPath = requiredString(o, "applicationPath");
    // Both fields are required, but the token's UUID form is checked only by validateSelections.
    selection.token = requiredString(o, "token");
    return selection;
}

void PrivilegedApplicationKind::validateSelections(const std::vector<Selection>& selections) {
    using namespace privilegedCoding;
    // Both distinctness checks run before any per-selection check, so a duplicated token is
    // refused even when every path is valid.
    requireDistinct(selections, [](const Selection& selection) { return selection.applicationPath; });
    requireDistinct(selections, [](const Selection& selection) { return selection.token; });
    for (const auto& selection : selections) {
        if (!PrivilegedApplicationLimits::validPath(selection.applicationPath)) refuseRequest();
        if (!isUUIDString(selection.token)) refuseRequest();
    }
}

// This explicit instantiation matches the extern template declaration in the header, so the
// request's members for this kind are compiled here.
template struct PrivilegedSelectionRequest<PrivilegedApplicationKind>;

PrivilegedJSON PrivilegedApplicationOutcome::toJSON() const {
    using namespace privilegedCoding;
    PrivilegedJSON json = PrivilegedJSON::object();
    json["applicationPath"] = applicationPath;
    putOutcomeFields(json, *this);
    return json;
}

PrivilegedApplicationOutcome PrivilegedApplicationOutcome::fromJSON(const PrivilegedJSON& json) {
    using namespace privilegedCoding;
    const auto& o = object(json, "PrivilegedApplicationOutcome");
    PrivilegedApplicationOutcome outcome;
    outcome.applicationPath = requiredString(o, "applicationPath");
    readOutcomeFields(o, outcome);
    return outcome;
}

}  // namespace corvane
