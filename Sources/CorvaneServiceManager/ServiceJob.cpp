#include "CorvaneServiceManager/ServiceJob.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/UUID.h"
#include "CorvaneServiceManager/ServiceFiles.h"

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaximumRecordBytes = 1u << 20;
constexpr const char* kRecordSuffix = ".json";

Error recordError(const std::string& why) { return Error("Corvane.ServiceManagement", 2, why); }

std::string requiredText(const Json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) throw recordError(std::string("record without ") + key);
    return found->get<std::string>();
}

Json parseObject(const std::string& text) {
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception& error) {
        throw recordError(std::string("record is no JSON: ") + error.what());
    }
    if (!json.is_object()) throw recordError("record is no JSON object");
    return json;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool isServiceName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name == "." || name == "..") return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string ServiceJob::toJSON() const {
    Json json = {{"label", label},   {"plist", plist},   {"bundle", bundle},     {"program", program},
                 {"programDigest", programDigest}, {"socket", socket}, {"environment", environment},
                 {"approved", approved}};
    return json.dump(2) + "\n";
}

ServiceJob ServiceJob::fromJSON(const std::string& text) {
    const Json json = parseObject(text);
    ServiceJob job;
    job.label = requiredText(json, "label");
    job.plist = requiredText(json, "plist");
    job.bundle = requiredText(json, "bundle");
    job.program = requiredText(json, "program");
    job.programDigest = requiredText(json, "programDigest");
    job.socket = requiredText(json, "socket");
    const auto environment = json.find("environment");
    if (environment == json.end() || !environment->is_object()) throw recordError("record without environment");
    for (const auto& [key, value] : environment->items()) {
        if (!value.is_string()) throw recordError("environment value is no text");
        job.environment[key] = value.get<std::string>();
    }
    const auto approved = json.find("approved");
    if (approved == json.end() || !approved->is_boolean()) throw recordError("record without approved");
    job.approved = approved->get<bool>();
    if (!isServiceName(job.label) || !isServiceName(job.plist)) throw recordError("record with a bad name");
    return job;
}

const LauncherJobState* LauncherState::job(const std::string& plist) const {
    for (const auto& entry : jobs) {
        if (entry.plist == plist) return &entry;
    }
    return nullptr;
}

std::string LauncherState::toJSON() const {
    Json list = Json::array();
    for (const auto& job : jobs) {
        Json entry = {{"label", job.label},         {"plist", job.plist},       {"socket", job.socket},
                      {"daemonPID", job.daemonPID}, {"launches", job.launches}};
        if (job.lastExitStatus) entry["lastExitStatus"] = *job.lastExitStatus;
        if (job.lastSignal) entry["lastSignal"] = *job.lastSignal;
        if (job.stopping) entry["stopping"] = true;
        list.push_back(std::move(entry));
    }
    return Json{{"pid", pid}, {"jobs", std::move(list)}}.dump(2) + "\n";
}

LauncherState LauncherState::fromJSON(const std::string& text) {
    const Json json = parseObject(text);
    LauncherState state;
    try {
        state.pid = json.at("pid").get<std::int64_t>();
        for (const auto& entry : json.at("jobs")) {
            LauncherJobState job;
            job.label = entry.at("label").get<std::string>();
            job.plist = entry.at("plist").get<std::string>();
            job.socket = entry.at("socket").get<std::string>();
            job.daemonPID = entry.at("daemonPID").get<std::int64_t>();
            job.launches = entry.at("launches").get<std::int64_t>();
            if (entry.contains("lastExitStatus")) job.lastExitStatus = entry["lastExitStatus"].get<int>();
            if (entry.contains("lastSignal")) job.lastSignal = entry["lastSignal"].get<int>();
            job.stopping = entry.value("stopping", false);
            state.jobs.push_back(std::move(job));
        }
    } catch (const Json::exception& error) {
        throw recordError(std::string("launcher state: ") + error.what());
    }
    return state;
}

std::string ServiceStore::folder() const { return root_.path(stateMacPath); }
std::string ServiceStore::jobsFolder() const { return folder() + "/jobs"; }
std::string ServiceStore::jobPath(const std::string& plist) const { return jobsFolder() + "/" + plist + kRecordSuffix; }
std::string ServiceStore::approvalMarkerPath() const { return folder() + "/approval-required"; }
std::string ServiceStore::lockPath() const { return folder() + "/launcher.lock"; }
std::string ServiceStore::launcherStatePath() const { return folder() + "/launcher.json"; }
std::string ServiceStore::logPath() const { return folder() + "/launcher.log"; }
std::string ServiceStore::programsFolder() const { return root_.path(programsMacPath); }

std::optional<ServiceJob> ServiceStore::job(const std::string& plist) const {
    if (!isServiceName(plist)) return std::nullopt;
    try {
        return ServiceJob::fromJSON(serviceFiles::readSmallFile(jobPath(plist), kMaximumRecordBytes));
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::vector<ServiceJob> ServiceStore::trustedJobs(std::vector<std::string>* rejected) const {
    std::vector<ServiceJob> jobs;
    if (!serviceFiles::isRootOnlyFolder(folder()) || !serviceFiles::isRootOnlyFolder(jobsFolder())) return jobs;
    DIR* directory = ::opendir(jobsFolder().c_str());
    if (directory == nullptr) return jobs;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (endsWith(name, kRecordSuffix) && name.front() != '.') names.push_back(name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string path = jobsFolder() + "/" + name;
        try {
            if (!serviceFiles::isRootOnlyFile(path)) throw recordError("not a root-owned record");
            ServiceJob job = ServiceJob::fromJSON(serviceFiles::readSmallFile(path, kMaximumRecordBytes));
            if (job.plist + kRecordSuffix != name) throw recordError("record under another name");
            jobs.push_back(std::move(job));
        } catch (const Error&) {
            if (rejected != nullptr) rejected->push_back(path);
        }
    }
    return jobs;
}

void ServiceStore::save(const ServiceJob& job) const {
    if (!isServiceName(job.plist)) throw recordError("bad property list name");
    makeRootFolder(folder());
    makeRootFolder(jobsFolder());
    serviceFiles::writeFileAtomically(jobPath(job.plist), job.toJSON(), 0644);
}

void ServiceStore::remove(const std::string& plist) const {
    if (!isServiceName(plist)) return;
    if (::unlink(jobPath(plist).c_str()) != 0 && errno != ENOENT) throw Error::posix(errno);
}

bool ServiceStore::approvalRequired() const {
    struct stat info {};
    return ::lstat(approvalMarkerPath().c_str(), &info) == 0;
}

void ServiceStore::setApprovalRequired(bool required) const {
    if (required) {
        makeRootFolder(folder());
        serviceFiles::writeFileAtomically(approvalMarkerPath(), "", 0644);
    } else if (::unlink(approvalMarkerPath().c_str()) != 0 && errno != ENOENT) {
        throw Error::posix(errno);
    }
}

std::optional<LauncherState> ServiceStore::launcherState() const {
    try {
        return LauncherState::fromJSON(serviceFiles::readSmallFile(launcherStatePath(), kMaximumRecordBytes));
    } catch (const Error&) {
        return std::nullopt;
    }
}

void ServiceStore::saveLauncherState(const LauncherState& state) const {
    serviceFiles::writeFileAtomically(launcherStatePath(), state.toJSON(), 0644);
}

void ServiceStore::makeRootFolder(const std::string& path) {
    serviceFiles::makeRootFolder(path);
}

}  // namespace corvane
