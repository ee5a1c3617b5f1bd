// The registration of the helper daemon with the service-management stand-in (our launchd,
// the bundle's Contents/Library/HelperTools/CorvaneServiceManager).
//
// The status, and the digest of the client executable the registration accepts, are read
// without rights. Registering and unregistering need root: when the
// application runs as root (CI) the manager runs directly, otherwise through the desktop's
// privilege prompt (pkexec), which asks for an administrator's password; a dismissed prompt
// is the user's cancellation. Both programs must pass the check of root's programs
// (PrivilegedTools): a manager in a bundle another user could change is refused by name. The registration names this very executable as the client the
// daemon accepts, the current Mac root as the daemon's, and the administrator group this process
// is configured with when it is not the default (a Mac root with its own "admin" group), so the
// daemon and the application mean the same people by "administrator".

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvane/HelperClient/PrivilegedServiceRegistration.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/SHA256.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

namespace {

constexpr const char* kManager = "/Library/HelperTools/CorvaneServiceManager";
constexpr const char* kPrivilegePrompt = "/usr/bin/pkexec";
constexpr const char* kErrorDomain = "Corvane.ServiceManagement";
constexpr const char* kFailureText = "La gestione dell’helper non è riuscita.";
constexpr double kStatusSeconds = 10;
constexpr double kChangeSeconds = 300;
// pkexec's status when the administrator prompt was dismissed or refused.
constexpr int kPromptDismissed = 126;

std::string selfExecutable() {
    std::array<char, 4096> buffer{};
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

std::string administratorGroup() {
    std::string name(64, '\0');
    for (;;) {
        const std::size_t length = corvane_administrator_group(name.data(), name.size());
        if (length < name.size()) return name.substr(0, length);
        name.assign(length + 1, '\0');
    }
}

// Lower-case hexadecimal SHA-256 of this process's executable, computed once; "" when it
// cannot be read.
const std::string& selfDigest() {
    static const std::string digest = [] {
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::string();
        SHA256 hash;
        std::array<char, 65536> buffer{};
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fd);
                return n == 0 ? SHA256::hex(hash.finish()) : std::string();
            }
            hash.update(buffer.data(), static_cast<std::size_t>(n));
        }
    }();
    return digest;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

class SystemPrivilegedServiceRegistration final : public PrivilegedServiceRegistration {
public:
    explicit SystemPrivilegedServiceRegistration(std::string plist) : plist_(std::move(plist)) {}

    PrivilegedServiceStatus status() const override {
        const auto contents = AppBundle::contentsPath();
        if (!contents) return PrivilegedServiceStatus::notFound;
        std::vector<std::string> arguments{"status", "--plist", plist_, "--bundle", bundleOf(*contents)};
        appendMacRoot(arguments);
        const CommandResult result = runCommand(*contents + kManager, arguments, kStatusSeconds);
        if (result.status != 0) return PrivilegedServiceStatus::notKnown;
        const std::string text = trimmed(result.output);
        if (text == "enabled") return PrivilegedServiceStatus::enabled;
        if (text == "requiresApproval") return PrivilegedServiceStatus::requiresApproval;
        if (text == "notRegistered") return PrivilegedServiceStatus::notRegistered;
        if (text == "notFound") return PrivilegedServiceStatus::notFound;
        return PrivilegedServiceStatus::notKnown;
    }

    bool acceptsThisApplication() const override {
        const auto contents = AppBundle::contentsPath();
        if (!contents) return true;
        std::vector<std::string> arguments{"client-digest", "--plist", plist_};
        appendMacRoot(arguments);
        const CommandResult result = runCommand(*contents + kManager, arguments, kStatusSeconds);
        const std::string registered = trimmed(result.output);
        if (result.status != 0 || registered.empty() || selfDigest().empty()) return true;
        return registered == selfDigest();
    }

    void registerService() override {
        const auto contents = requireBundle();
        std::vector<std::string> arguments{"register", "--plist", plist_, "--bundle", bundleOf(contents)};
        if (const std::string self = selfExecutable(); !self.empty()) {
            arguments.insert(arguments.end(), {"--client-executable", self});
        }
        if (const std::string group = administratorGroup(); group != CORVANE_DEFAULT_ADMINISTRATOR_GROUP) {
            arguments.insert(arguments.end(), {"--administrator-group", group});
        }
        appendMacRoot(arguments);
        runAsAdministrator(contents + kManager, arguments);
    }

    void unregister() override {
        const auto contents = requireBundle();
        std::vector<std::string> arguments{"unregister", "--plist", plist_};
        appendMacRoot(arguments);
        runAsAdministrator(contents + kManager, arguments);
    }

private:
    static std::string bundleOf(const std::string& contents) {
        const auto slash = contents.find_last_of('/');
        return slash == std::string::npos || slash == 0 ? contents : contents.substr(0, slash);
    }

    static std::string requireBundle() {
        const auto contents = AppBundle::contentsPath();
        if (!contents) throw PrivilegedOperationError(PrivilegedOperationErrorCode::unavailable);
        return *contents;
    }

    static void appendMacRoot(std::vector<std::string>& arguments) {
        const MacRoot root = MacRoot::current();
        if (!root.isHost()) arguments.insert(arguments.end(), {"--mac-root", root.folder()});
    }

    static void runAsAdministrator(const std::string& manager, std::vector<std::string> arguments) {
        // Root runs the manager, so it must be root's alone, as must the prompt that asks.
        if (const std::optional<PrivilegedTools::Failure> failure = PrivilegedTools::check(manager)) {
            throw PrivilegedTools::Refused(manager, *failure);
        }
        CommandResult result;
        const bool prompt = ::geteuid() != 0;
        if (prompt) {
            const std::optional<PrivilegedTools::Program> pkexec = PrivilegedTools::find(kPrivilegePrompt);
            arguments.insert(arguments.begin(), manager);
            result = pkexec ? runCommand(pkexec->path, arguments, kChangeSeconds) : CommandResult{kCommandLaunchFailed, {}, {}};
        } else {
            result = runCommand(manager, arguments, kChangeSeconds);
        }
        if (result.status == 0) return;
        if (prompt && result.status == kPromptDismissed) throw Error::cocoa(CocoaCode::userCancelled);
        throw Error(kErrorDomain, result.status, AppErrorText::commandFailure(kFailureText, result.status, L10n::language()),
                    result.error.empty() ? nullptr : std::make_shared<Error>(kErrorDomain, result.status, trimmed(result.error)));
    }

    std::string plist_;
};

}  // namespace

std::shared_ptr<PrivilegedServiceRegistration> systemPrivilegedServiceRegistration(std::string_view plistName) {
    return std::make_shared<SystemPrivilegedServiceRegistration>(std::string(plistName));
}

}  // namespace corvane
