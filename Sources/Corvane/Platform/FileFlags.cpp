// Placeholder: no flags until the Linux translation lands.
#include "Corvane/Platform/FileFlags.h"

namespace corvane {

std::optional<std::uint32_t> FileFlags::read(const std::string&) { return 0u; }
std::optional<std::uint32_t> FileFlags::readDescriptor(int) { return 0u; }
std::uint32_t FileFlags::fromLinuxFlags(long) noexcept { return 0; }
void FileFlags::setOverlay(Overlay) {}

}  // namespace corvane
