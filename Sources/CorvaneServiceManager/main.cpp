// CorvaneServiceManager: the service-management stand-in (our launchd). See ServiceManager.h
// and ServiceLauncher.h; the README's section on stand-ins shows the commands.
//
//   status           --plist NAME [--bundle PATH]           prints notRegistered, enabled,
//                                                            requiresApproval or notFound
//   client-digest    [--plist NAME]                          prints the SHA-256 of the client
//                                                            executable the registration accepts
//   register         --bundle PATH [--plist NAME] [--client-executable PATH]
//                    [--administrator-group NAME]           root
//   unregister       [--plist NAME]                         root
//   approve          [--plist NAME]                         root
//   require-approval on|off                                 root
//   launchd                                                 root: runs the launcher
// Every command takes [--mac-root DIR]. Exit status: 0 done, 64 bad usage, 65 bad input,
// 77 needs root, 1 other failure (the reason on standard error).

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvaneServiceManager/ServiceLauncher.h"
#include "CorvaneServiceManager/ServiceManager.h"

namespace {

using namespace corvane;

// Exit status for bad usage; every usage() call returns it.
constexpr int kUsage = 64;

// Prints the reason to standard error and returns 64, so callers can write `return usage(...)`.
int usage(const std::string& why) {
    std::fprintf(stderr, "CorvaneServiceManager: %s\n", why.c_str());
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage("no command");
    const std::string command = argv[1];
    std::optional<std::string> positional;
    std::map<std::string, std::string> options;
    // Every "--name" takes the next argument as its value, even one starting with "--". A repeated
    // option keeps its last value, and only one positional argument is allowed. E.g.
    // `require-approval on --plist X` gives positional "on" and options {plist: X}.
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--", 0) == 0) {
            if (i + 1 >= argc) return usage("no value for " + argument);
            options[argument.substr(2)] = argv[++i];
        } else if (!positional) {
            positional = argument;
        } else {
            return usage("unexpected argument " + argument);
        }
    }
    // An absent option yields the fallback, which is empty by default, so most commands cannot
    // tell an absent option from an empty one.
    const auto option = [&](const std::string& name, std::string fallback = {}) {
        const auto found = options.find(name);
        return found == options.end() ? fallback : found->second;
    };
    // Unknown names are rejected for every command, before any store is opened, even when that
    // command ignores options.
    for (const auto& [name, value] : options) {
        static const std::vector<std::string> known{"mac-root", "plist", "bundle", "client-executable",
                                                    "administrator-group"};
        if (std::find(known.begin(), known.end(), name) == known.end()) return usage("unknown option --" + name);
    }

    MacRoot root;
    // An empty --mac-root leaves the default root in place.
    if (const std::string folder = option("mac-root"); !folder.empty()) {
        if (folder.front() != '/') return usage("--mac-root needs an absolute path");
        root = MacRoot(folder);
    }
    const ServiceStore store(root);
    // Without --plist, the privileged helper's own plist name is used.
    const std::string plist = option("plist", std::string(PrivilegedHelperIdentity::plist));

    try {
        ServiceManager manager(store);
        if (command == "status") {
            // Here a given but empty --bundle differs from an absent one, so presence is checked
            // with count rather than through option().
            const auto bundle = options.count("bundle") != 0 ? std::optional<std::string>(option("bundle")) : std::nullopt;
            std::printf("%s\n", std::string(toString(manager.status(plist, bundle))).c_str());
        } else if (command == "client-digest") {
            const auto job = store.job(plist);
            if (!job) {
                std::fprintf(stderr, "CorvaneServiceManager: nothing is registered as %s\n", plist.c_str());
                // Nothing to print is reported as the generic failure status, not as a usage
                // error.
                return ServiceManagementError::kFailed;
            }
            std::printf("%s\n", job->clientDigest.c_str());
        } else if (command == "register") {
            // Absent options reach the manager as empty strings.
            manager.registerService({option("bundle"), plist, option("client-executable"), option("administrator-group")});
        } else if (command == "unregister") {
            manager.unregisterService(plist);
        } else if (command == "approve") {
            manager.approve(plist);
        } else if (command == "require-approval") {
            // A missing positional is nullopt, which equals neither "on" nor "off", so it takes
            // the usage path before being dereferenced.
            if (positional != "on" && positional != "off") return usage("require-approval takes on or off");
            manager.setApprovalRequired(*positional == "on");
        } else if (command == "launchd") {
            // Only this command checks root here; the others leave that to ServiceManager.
            if (::geteuid() != 0) {
                std::fprintf(stderr, "CorvaneServiceManager: the launcher needs root\n");
                return ServiceManagementError::kNeedsRoot;
            }
            // The launcher's own return value becomes the exit status.
            return ServiceLauncher(store).run();
        } else {
            return usage("unknown command " + command);
        }
    } catch (const Error& error) {
        std::fprintf(stderr, "CorvaneServiceManager: %s\n", error.description().c_str());
        // Errors of the service-management domain pass their code through as the exit status, e.g.
        // 77 for needs-root; any other domain becomes kFailed.
        return error.domain() == ServiceManagementError::kDomain ? static_cast<int>(error.code())
                                                                 : ServiceManagementError::kFailed;
    }
    return 0;
}
