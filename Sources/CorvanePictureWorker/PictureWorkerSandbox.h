#pragma once
// The picture worker's confinement, set up by the worker itself at its start, in this order:
// every inherited descriptor but its socket closed (close_range, or one by one where the kernel
// lacks it); when started as root, the unprivileged identity nobody (65534, no supplementary
// groups); its resource limits (address space, no core file, few descriptors, processor time
// over its life); no_new_privs; then, once the decoders are loaded, no file written and the
// system-call filter. Each step either holds or the worker ends with kExitNoSandbox: it never
// decodes with less confinement than this.
//
// The filter keeps the worker to what decoding a handed descriptor needs: reading and seeking
// it, reading and writing its socket, memory (never executable), the threads it already has and
// their wake-up descriptors (eventfd, pipe), clocks, futexes and exit. Making a thread or a
// process (clone, clone3, fork, vfork) fails with EAGAIN, as at the system's own limit, so the
// threads made before the filter are all it ever has. Opening, creating or naming any file, any
// new socket or connection, starting programs, sending signals to others and changing its
// identity or limits fail with EPERM; a system call of another architecture ends the process.

#include <cstdint>

namespace corvane::pictureworker {

inline constexpr unsigned kUnprivilegedIdentity = 65534;  // nobody / nogroup
inline constexpr std::uint64_t kMostDescriptors = 32;

// Each returns false when its step could not be made to hold.
bool closeInheritedDescriptors();  // all but 0, 1, 2 and the socket
bool dropIdentity();               // nothing to do unless running as root (real or effective)
bool limitResources(std::uint64_t memoryBytes, std::uint64_t processorSeconds);
bool forbidWritingFiles();  // after the decoders are loaded (from pictures written in memory)
bool forbidNewPrivileges();
bool installSystemCallFilter();

}  // namespace corvane::pictureworker
