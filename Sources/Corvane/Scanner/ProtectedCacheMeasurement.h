#pragma once
// The measurement of the two system caches that the user cannot read: one short shell script
// run with administrator rights (AdministratorPrompt), printing a `du` line and a status line
// per cache, and a strict parser of that output. A namespace of pure functions; the scanner's
// measureProtectedCleanupCachesWithAuthorization runs the script.
//
// The caches are named by their macOS paths and measured at their host paths (the current
// MacRoot); the script names the tools by their absolute system paths, never through a Mac
// root, because it runs as root, and runs them only when they pass the check of root's programs
// (PrivilegedTools).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Scanner/DiskUsageMeasurementParser.h"

namespace corvane {

struct ProtectedCacheMeasurement {
    static constexpr std::string_view kStatusMarker = "__CORVANE_PROTECTED_CACHE_STATUS__";
    static constexpr double timeoutSeconds = 120;
    static constexpr const char* kDiskUsageToolPath = "/usr/bin/du";
    static constexpr const char* kPrintToolPath = "/usr/bin/printf";

    // "/System/Library/Caches/com.apple.coresymbolicationd", "/Library/Caches/com.apple.iconservices.store",
    // in that order, mapped through the current MacRoot.
    static std::vector<std::string> paths();

    // Per path P (single-quoted as Q): "/usr/bin/du -P -skx Q 2>/dev/null", a line feed, and
    // "/usr/bin/printf '<marker>\t%s\t%d\n' Q "$?"" (the escapes are printf's); all are
    // joined by line feeds, with no final one.
    static std::string shellCommand(const std::vector<std::string>& paths);
    // The same with the programs' command texts (PrivilegedTools::Program::commandText).
    static std::string shellCommand(const std::vector<std::string>& paths, const std::string& du,
                                    const std::string& print);
    static std::string shellCommand() { return shellCommand(paths()); }
    // do shell script "<command, with \, " and line feeds escaped>" with administrator privileges
    static std::string authorizationScript(const std::vector<std::string>& paths);
    static std::string authorizationScript() { return authorizationScript(paths()); }

    // One measurement per path, in order. A path whose lines are missing, repeated or out of
    // range is `unavailable` with size 0; status 0 gives `complete`; another status `partial`
    // when some size was printed and `unavailable` otherwise. Lines may end with any newline.
    static std::vector<DiskUsageMeasurement> parse(std::string_view output, const std::vector<std::string>& paths);
    static std::vector<DiskUsageMeasurement> parse(std::string_view output) { return parse(output, paths()); }
};

}  // namespace corvane
