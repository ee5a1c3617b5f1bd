// Feeds arbitrary text to the readers of systemd units and XDG desktop entries (the Linux host's
// startup and login items, files any user or package may write).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Privacy/SystemdUnitFolders.h"
#include "Corvane/Privacy/XdgAutostart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto program = corvane::SystemdUnitReader::program(text); program && program->empty()) __builtin_trap();
    for (const auto& assignment : corvane::SystemdUnitText::assignments(text)) {
        if (assignment.key.empty() && !assignment.value.empty()) __builtin_trap();
        if (const auto commands = corvane::SystemdCommandLine::commands(assignment.value)) {
            for (const auto& command : *commands) {
                if (command.empty() || command.front().empty()) __builtin_trap();
            }
        }
    }
    if (const auto entry = corvane::DesktopEntry::parse(text)) {
        (void)entry->localeString("Name", "it_IT@euro");
        (void)corvane::XdgAutostart::showsIn(*entry, {"GNOME", "KDE"});
        if (const auto exec = entry->raw("Exec")) {
            const auto arguments = corvane::DesktopEntry::execArguments(*exec, "Nome", "icona", "/x.desktop");
            if (arguments && (arguments->empty() || arguments->front().empty())) __builtin_trap();
        }
    }
    return 0;
}
