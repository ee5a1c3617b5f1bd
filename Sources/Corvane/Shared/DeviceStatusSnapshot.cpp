/*
 * Grades a device snapshot's health and decides how a listed process may be quit. healthLevel
 * checks every attention condition before any watch condition, so the worse level wins. quitOffer
 * first refuses reserved identifiers, then follows a judged role, and only when there is no role
 * falls back to path prefixes. canQuit just asks quitOffer whether the offer is anything but none.
 */
#include "Corvane/Shared/DeviceStatusSnapshot.h"

#include <array>
#include <string_view>
#include <unistd.h>

namespace corvane {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) noexcept {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// These are folders of command-line system tools. The trailing slash keeps each prefix inside its
// folder, so "/binaries/x" does not match "/bin/".
constexpr std::array<std::string_view, 5> kSystemToolFolders{"/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/",
                                                             "/usr/libexec/"};

}  // namespace

DeviceHealthLevel DeviceStatusSnapshot::healthLevel() const noexcept {
    // A total of zero or less gives a ratio of 1.0, a fully free disk, so an unknown capacity
    // never lowers the level. For example, 5 GB free of 100 GB gives 0.05, which is under 0.06 and
    // means attention.
    const double ratio =
        disk.total > 0 ? static_cast<double>(disk.available) / static_cast<double>(disk.total) : 1.0;
    // Gatekeeper and XProtect count only where the system has them (a Mac, not a Linux host).
    const bool gatekeeperOff = protection.hasMacProtections && !protection.gatekeeperEnabled;
    const bool noDefinitions = protection.hasMacProtections && !protection.xProtectVersion;
    if (gatekeeperOff || (disk.total > 0 && ratio < 0.06) ||
        (memoryFreePercentage && *memoryFreePercentage < 8)) {
        return DeviceHealthLevel::attention;
    }
    // This is reached only when no attention condition held. The disk test needs no capacity guard
    // here, because a missing capacity already gave 1.0.
    if (noDefinitions || ratio < 0.14 || (memoryFreePercentage && *memoryFreePercentage < 18) ||
        (battery && battery->percentage < 15 && !battery->isOnExternalPower)) {
        return DeviceHealthLevel::watch;
    }
    return DeviceHealthLevel::good;
}

DeviceProcessQuitOffer DeviceProcessUsage::quitOffer() const {
    return quitOffer(static_cast<std::int32_t>(::getpid()));
}

DeviceProcessQuitOffer DeviceProcessUsage::quitOffer(std::int32_t ownProcessIdentifier) const {
    using Offer = DeviceProcessQuitOffer;
    // Identifiers of 1 or less and the caller's own process are refused before any role or path is
    // looked at.
    if (processIdentifier <= 1 || processIdentifier == ownProcessIdentifier) return Offer::none;
    if (role) {
        switch (*role) {
            case DeviceProcessRole::system: return Offer::none;
            // Comparing with true makes an unknown owner (nullopt) count the same as another
            // user's process.
            case DeviceProcessRole::application: return ownedByCurrentUser == true ? Offer::oneClick : Offer::none;
            case DeviceProcessRole::otherProgram: return ownedByCurrentUser == true ? Offer::afterQuestion : Offer::none;
        }
    }
    // The rule by folders, what a Mac has.
    if (executablePath && startsWith(*executablePath, "/System/")) {
        // A program under /System/ is offered only when the user owns it, its start time was read
        // and it is flagged as a regular system application.
        return ownedByCurrentUser == true && startTime.has_value() && isRegularSystemApplication ? Offer::oneClick
                                                                                                 : Offer::none;
    }
    if (!ownedByCurrentUser) return Offer::oneClick;
    // Here ownership is known. A program the user owns outside the system tool folders gets one
    // click, while one owned by someone else, or with no path, gets none.
    if (executablePath && *ownedByCurrentUser) {
        for (const auto prefix : kSystemToolFolders) {
            if (startsWith(*executablePath, prefix)) return Offer::none;
        }
        return Offer::oneClick;
    }
    return Offer::none;
}

bool DeviceProcessUsage::canQuit() const { return quitOffer() != DeviceProcessQuitOffer::none; }

bool DeviceProcessUsage::canQuit(std::int32_t ownProcessIdentifier) const {
    return quitOffer(ownProcessIdentifier) != DeviceProcessQuitOffer::none;
}

}  // namespace corvane
