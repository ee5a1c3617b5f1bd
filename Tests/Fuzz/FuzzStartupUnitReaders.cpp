// Feeds arbitrary text to the readers of systemd units and XDG desktop entries (the Linux host's
// startup and login items, files any user or package may write).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Privacy/LaunchItems.h"
#include "Corvane/Privacy/LoginItemsSharedList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto program = corvane::SystemdUnitReader::program(text); program && program->empty()) __builtin_trap();
    if (const auto entry = corvane::DesktopEntryReader::read(text)) (void)corvane::DesktopEntryReader::isSwitchedOff(*entry);
    return 0;
}
