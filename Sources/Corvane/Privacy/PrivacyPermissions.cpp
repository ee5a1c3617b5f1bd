// Privacy permissions: one query of TCC.db, read as the browsers' databases are (BrowserQueryBatch:
// where it lies, read-only and immutable, or a private copy with its log, under our file layer),
// and one `tccutil reset <Service> <client>` per grant revoked. The tool is the Mac's (for a Mac
// root our stand-in, told the root, which deletes the rows from its database as data).

#include "Corvane/Privacy/PrivacyPermissions.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <cmath>
#include <set>
#include <utility>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

constexpr const char* kTCCTool = "/usr/bin/tccutil";

std::vector<std::string_view> permissionFields(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return parts;
}

std::optional<double> permissionSeconds(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::string PrivacyPermissions::databasePath(const std::string& home) {
    return PathUtilities::appendingPathComponent(home, "Library/Application Support/com.apple.TCC/TCC.db");
}

std::vector<AppPermissionItem> PrivacyPermissions::permissionRows(std::string_view output) {
    std::vector<AppPermissionItem> items;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const auto parts = permissionFields(line);
        if (parts.size() < 4) continue;
        auto client = BrowserPrivacyQueries::decodeSQLiteHex(parts[0]);
        auto service = BrowserPrivacyQueries::decodeSQLiteHex(parts[1]);
        const auto authorization = BrowserPrivacyQueries::decimalInteger(parts[2]);
        if (!client || !service || !authorization || *authorization < INT32_MIN || *authorization > INT32_MAX) continue;
        AppPermissionItem item;
        item.client = std::move(*client);
        item.service = std::move(*service);
        item.authorization = static_cast<int>(*authorization);
        if (const auto seconds = permissionSeconds(parts[3])) item.modifiedAt = dateFromSeconds1970(*seconds);
        items.push_back(std::move(item));
    }
    return items;
}

AppPermissionScanResult PrivacyPermissions::stoppedScan(const std::string& home) {
    AppPermissionScanResult stopped;
    stopped.unread = BrowserUnreadFile{databasePath(home), BrowserReadProblem::stopped, false, 0, 0};
    return stopped;
}

AppPermissionScanResult PrivacyPermissions::appPermissionScan(const BrowserPrivacyEnvironment& environment) {
    const std::string path = databasePath(environment.home);
    AppPermissionScanResult result;
    try {
        (void)inroot::open(environment.root, path, O_PATH);
    } catch (const fsx::SystemError& error) {
        // Only a path that leads nowhere is "absent"; a folder that cannot be searched or a link
        // loop hides what may be there, and says so.
        if (error.errnoValue() == ENOENT || error.errnoValue() == ENOTDIR) {
            result.absent = true;
        } else {
            result.unread = BrowserUnreadFile{path, BrowserPrivacyQueries::accessProblem(environment, path, false), false, 0, 0};
        }
        return result;
    } catch (const Error&) {
        result.unread = BrowserUnreadFile{path, BrowserPrivacyQueries::accessProblem(environment, path, false), false, 0, 0};
        return result;
    }
    // Read as the browsers' databases are: nothing written beside it, whatever lies there.
    BrowserQueryBatch batch(environment, kTimeLimit);
    const std::size_t query = batch.add(path, {kQuery});
    batch.run();
    result.unread = batch.leftOut(query);  // also a database read without its log
    if (!batch.answered(query)) {
        // Found, yet not answered: never "nothing to read".
        if (!result.unread) result.unread = BrowserUnreadFile{path, BrowserReadProblem::failed, false, 0, 0};
        return result;
    }
    result.items = permissionRows(batch.takeText(query));
    result.readable = true;
    return result;
}

int PrivacyPermissions::revokeAppPermissions(const BrowserPrivacyEnvironment& environment,
                                             const std::vector<AppPermissionItem>& items) {
    std::set<std::pair<std::string, std::string>> seen;
    int revoked = 0;
    for (const auto& item : items) {
        if (!seen.emplace(item.client, item.service).second) continue;
        if (item.authorization != 2 || !item.isDirectlyRevocable()) continue;
        const bool microphone = item.service == kTCCServiceMicrophone;
        const CommandResult run =
            environment.run(kTCCTool, {"reset", microphone ? "Microphone" : "Camera", item.client}, kTimeLimit);
        if (run.status != 0) {
            const std::string label = L10n::tr(microphone ? "Microfono" : "Videocamera");
            throw Error(kErrorDomain, run.status,
                        L10n::format("Impossibile revocare {0} a {1}: {2}", label, item.client,
                                     AppErrorText::commandFailure("macOS non ha accettato la richiesta.", run.status,
                                                                  L10n::language())));
        }
        ++revoked;
    }
    return revoked;
}

}  // namespace corvane
