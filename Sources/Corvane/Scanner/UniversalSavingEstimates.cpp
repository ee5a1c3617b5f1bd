// Universal saving estimates. Data flow: candidate bundle paths → validated metadata (rejections
// counted as unmeasured, wrapped iOS applications skipped) → the scope's applications, family by
// family → per application: Info.plist status (system-protected ones skipped), the code
// inventory, and for a positive saving one row whose removability is the helper's eligibility
// verdict plus its per-file rules → rows by size, largest first.
#include "Corvane/Scanner/UniversalSavingEstimates.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/CleanupScanSupport.h"
#include "CorvaneUniversalCore/UniversalBinarySlices.h"
#include "CorvaneUniversalCore/UniversalThinningEligibility.h"

namespace corvane {

namespace {

// Compared with the selected architecture's cpuType to label a row "x86_64"; any other selected
// type is labelled "arm64".
constexpr std::uint32_t kIntelCpuType = 0x01000007u;
// Prefixes are tested with starts_with, so "com.google.Chrome.app." drops every identifier
// beginning with it, while a bare "com.google.Chrome" is kept.
constexpr std::array<std::string_view, 6> kGeneratedLauncherPrefixes{
    "com.parallels.winapp",           "com.parallels.ApplicationGroupBridge", "com.vmware.proxyApp",
    "com.codeweavers.CrossOverHelper", "com.google.Chrome.app.",               "com.setapp.teaser"};
// A Mac path ending in this suffix stays in the user scope even when the location pattern rejects
// it.
constexpr std::string_view kLauncherPathSuffix = "/Library/Application Support/Setapp/LaunchAgents/Setapp.app";

// Compiles case-insensitively and returns nullptr on any compile error, so callers can test
// whether the pattern is usable.
std::unique_ptr<icu::RegexPattern> savingPattern(const std::string& pattern) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
    return U_FAILURE(status) ? nullptr : std::move(compiled);
}

// Searches anywhere in the text, so a pattern must anchor itself with ^. Any ICU error counts as
// no match.
bool savingPatternFinds(const icu::RegexPattern& pattern, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

// Builds one regex; a match means the path lies outside the user scope. Excluded places include
// system folders, the user's Library, paths nested in another .app, and virtual-machine bundles.
std::string savingLocationPattern(const std::string& macHome) {
    const std::string library = PathUtilities::appendingPathComponent(macHome, "Library");
    std::string escaped;
    for (const char c : library) {
        // Escapes regex metacharacters so the Library path matches literally; for example
        // "/Users/a.b/Library" becomes "/Users/a\.b/Library".
        if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    // /opt is excluded except under /opt/homebrew-cask/Caskroom, and /System is excluded except
    // for paths containing Finder.app. The nesting alternatives need text both before and after
    // the bundle name.
    return R"(^(/net)|^(/tmp)|^(/var)|^(/cores)|^(/private)|^(/opt(?!/homebrew-cask/Caskroom))|^(/dev)|^(/sbin)|^(/bin)|^(/etc)|^(/usr)|^()" +
           escaped +
           R"()|^(/Library)|^(/System)(?!.*Finder\.app)|^(/Developer)|^(/Applications/Developer Tools)|^(/Volumes)|.+(\.app/).+|.+(\.pvm).*|.+(\.vmwarevm).*|.+/(.*\.)(?![0-9]+[a-zA-Z]*)(?!localized).+/.+\.app)";
}

// Returns nullopt when the key is missing or holds a non-string value, so a numeric version falls
// back to the caller's default.
std::optional<std::string> savingStringValue(const PlistValue::Dictionary& info, const std::string& key) {
    const auto found = info.find(key);
    if (found == info.end() || found->second.string() == nullptr) return std::nullopt;
    return *found->second.string();
}

// Returns unknown when the host architecture cannot be determined. Any host other than arm64 maps
// to intel.
UniversalCodeInventory::ExecutionContext hostExecutionContext() {
    const auto host = UniversalBinarySlices::Architecture::currentHost();
    if (!host) return UniversalCodeInventory::ExecutionContext::unknown;
    return host->cpuType == UniversalBinarySlices::Architecture::arm64().cpuType
               ? UniversalCodeInventory::ExecutionContext::appleSilicon
               : UniversalCodeInventory::ExecutionContext::intel;
}

}  // namespace

// An empty home falls back to the MacRoot's home. uid is this process's real user id.
UniversalSavingEstimates::Environment UniversalSavingEstimates::Environment::standard(std::string home) {
    Environment environment;
    environment.root = MacRoot::current();
    environment.home = home.empty() ? environment.root.home() : std::move(home);
    environment.uid = static_cast<std::uint32_t>(::getuid());
    return environment;
}

// Matches by substring, so a reason carrying extra text still maps to its note. Any other reason
// gets the generic note.
std::string UniversalSavingEstimates::noteKey(const std::string& reason) {
    if (reason.find("applicationRunning") != std::string::npos) return "Chiudi l’app e ripeti l’analisi";
    if (reason.find("architectureOverride") != std::string::npos) return "Scelta di architettura personalizzata";
    return "Solo analisi";
}

std::vector<ApplicationItem> UniversalSavingEstimates::userApplications(const std::vector<ApplicationItem>& applications,
                                                                        const std::string& home, const MacRoot& root) {
    // Compiled once and shared by every call. Applications matching it are dropped whatever their
    // location.
    static const std::unique_ptr<icu::RegexPattern> virtualMachines =
        savingPattern(R"(.+(\.pvm).*|.+(\.vmwarevm).*|.+(\.backupdb).*)");
    std::unique_ptr<icu::RegexPattern> location;
    // Without a Mac spelling of home there is no location pattern. In that case only paths with
    // the launcher suffix pass the location test below.
    if (const auto macHome = root.macPath(home)) location = savingPattern(savingLocationPattern(*macHome));
    std::map<std::string, std::vector<const ApplicationItem*>> families;  // by key, plain string order
    for (const auto& application : applications) {
        const auto macPath = root.macPath(application.path);
        const std::string spelling = macPath.value_or(application.path);
        // If the shared pattern failed to compile, every application is skipped.
        if (!virtualMachines || savingPatternFinds(*virtualMachines, spelling)) continue;
        // An application counts as located when it has a Mac spelling and the location pattern
        // finds no excluded place in it.
        const bool located = macPath && location && !savingPatternFinds(*location, *macPath);
        if (!located && !(macPath && macPath->ends_with(kLauncherPathSuffix))) continue;
        const auto& identifier = application.bundleIdentifier;
        if (identifier && std::any_of(kGeneratedLauncherPrefixes.begin(), kGeneratedLauncherPrefixes.end(),
                                      [&](std::string_view prefix) { return identifier->starts_with(prefix); })) {
            continue;
        }
        const bool keyed = identifier && !identifier->empty();
        // Installations that share a non-empty bundle identifier form one family; all others are
        // keyed by their own path. The map's string order puts every "bundle:" family before every
        // "path:" family.
        families[keyed ? "bundle:" + *identifier : "path:" + application.path].push_back(&application);
    }
    std::vector<ApplicationItem> result;
    // Within a family, installations follow path order. stable_sort keeps duplicate paths in input
    // order, and scan later keeps only the first of them.
    for (auto& [key, members] : families) {
        std::stable_sort(members.begin(), members.end(),
                         [](const ApplicationItem* a, const ApplicationItem* b) { return a->path < b->path; });
        for (const ApplicationItem* member : members) result.push_back(*member);
    }
    return result;
}

UniversalSavingEstimates::Result UniversalSavingEstimates::scan(
    const std::vector<std::string>& applicationURLs,
    std::optional<UniversalCodeInventory::ExecutionContext> executionContext, const Environment& environment,
    std::stop_token stop) {
    Result result;
    std::vector<ApplicationItem> items;
    for (const auto& url : applicationURLs) {
        // Empty or relative URLs are counted as unmeasured. Wrapped iOS applications below are
        // skipped without being counted.
        if (url.empty() || url.front() != '/') {
            ++result.unmeasuredCount;
            continue;
        }
        const auto metadata = ApplicationInventory::bundleMetadata(url);
        if (!metadata) {
            ++result.unmeasuredCount;
            continue;
        }
        if (metadata->isWrappedIOSApplication) continue;
        ApplicationItem item;
        item.path = PathUtilities::standardizedPath(url);
        item.name = metadata->name();
        // A missing or non-string version is shown as a dash.
        item.version = savingStringValue(metadata->infoDictionary, "CFBundleShortVersionString").value_or("—");
        item.bundleIdentifier = savingStringValue(metadata->infoDictionary, "CFBundleIdentifier");
        items.push_back(std::move(item));
    }
    // An injected scope replaces the user-applications filter entirely and receives the scanner's
    // home.
    const std::vector<ApplicationItem> applications = environment.scope ? environment.scope(items, environment.home)
                                                                        : userApplications(items, environment.home, environment.root);
    // An explicit context takes precedence over the host's.
    const auto context = executionContext.value_or(hostExecutionContext());
    const std::vector<std::string> allowedRoots{environment.root.path("/Applications"),
                                                PathUtilities::appendingPathComponent(environment.home, "Applications")};
    UniversalThinningEligibility::Environment eligibility;
    eligibility.homeDirectory = environment.homeDirectory;
    eligibility.isRunning = environment.isRunning;
    eligibility.root = environment.root;

    std::set<std::string> taken;
    for (const auto& application : applications) {
        // Each path is measured once, even when the scope returns it in several families or twice
        // in one family.
        if (!taken.insert(application.path).second) continue;
        // A stop ends the loop but keeps the rows already made, which are still sorted below.
        if (stop.stop_requested()) break;
        const std::string infoPlist = PathUtilities::appendingPathComponent(application.path, "Contents/Info.plist");
        struct stat st {};
        // lstat does not follow a link at Info.plist. A bundle without Info.plist counts as
        // unmeasured.
        if (::lstat(infoPlist.c_str(), &st) != 0) {
            ++result.unmeasuredCount;
            continue;
        }
        // Bundles whose Info.plist carries the restricted flag are skipped without being counted.
        // Flags that cannot be read are treated as none.
        if ((FileFlags::read(infoPlist).value_or(0) & MacFileFlag::SF_RESTRICTED) != 0) continue;
        const auto report = environment.readInventory ? environment.readInventory(application.path, context)
                                                      : UniversalCodeInventoryReader::read(application.path, context);
        // An incomplete inventory counts as unmeasured, yet it can still produce a row from the
        // bytes it did find.
        if (report.status() == UniversalCodeInventory::Status::incomplete) ++result.unmeasuredCount;
        const auto bytes = report.logicalAlternativeSliceBytes();
        // No row is made for an absent, zero or negative saving.
        if (!bytes || *bytes < 1) continue;

        // The helper's verdict: the bundle's rules, then its folder and file rules on every file
        // the thinning would rewrite.
        auto reason = UniversalThinningEligibility::check(application.path, environment.uid, allowedRoots, eligibility);
        // File rules run only when the bundle passes its own rules, so the reason reported is the
        // first one found.
        if (!reason) {
            reason = UniversalThinningEligibility::checkFiles(application.path, report.assessment, environment.uid,
                                                              environment.root);
        }
        CleanupItem row;
        row.path = application.path;
        row.size = *bytes;
        row.category = CleanupCategory::universalBinaries;
        row.modifiedAt = cleanupscan::contentModificationDate(application.path);
        // The row is removable only when neither check gave a reason; the note key then stays
        // unset.
        row.isRemovable = !reason;
        row.measurementState = DiskMeasurementState::complete;
        row.applicationName = application.name;
        row.applicationPath = application.path;
        if (reason) row.removalNoteKey = noteKey(*reason);
        // Set on every row, removable or not, because the helper's thinning engine performs the
        // reduction.
        row.requiresAdministratorRemoval = true;
        if (const auto& selected = report.assessment.selectedArchitecture) {
            // Left unset when the assessment selected no architecture.
            row.universalArchitecture = selected->cpuType == kIntelCpuType ? "x86_64" : "arm64";
        }
        result.items.push_back(std::move(row));
    }
    // Largest saving first. The sort is stable, so sizes 5, 9, 5 become 9, 5, 5, with the two 5s
    // in their original application order.
    std::stable_sort(result.items.begin(), result.items.end(),
                     [](const CleanupItem& a, const CleanupItem& b) { return a.size > b.size; });
    return result;
}

}  // namespace corvane
