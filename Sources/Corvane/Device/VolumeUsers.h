#pragma once
// Which processes use a volume: every process that has a file open on it, its working or root
// folder on it, or a file of it mapped (an executable or library), as `fuser -m` finds them.
// Read from /proc (<pid>/fd, cwd, root, maps). A real mount point is matched by its device
// number; a folder that stands for a volume inside a Mac root (no mount of its own) by path.
// Processes that cannot be examined (another user's, without root) are left out.
// Stateless; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct VolumeUsers {
    // The identifiers of the processes using the volume mounted at `mountPath`, ascending;
    // nullopt when the volume or the process list cannot be read. `procFolder` is for tests.
    static std::optional<std::vector<std::int32_t>> processesUsing(const std::string& mountPath,
                                                                   const std::string& procFolder = "/proc");
};

}  // namespace corvane
