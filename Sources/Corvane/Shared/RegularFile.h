#pragma once
// Opening a regular file only once it is known to be one. Opening an object is an act: a FIFO
// blocks or wakes a writer, a device rewinds a tape or arms a watchdog. So the object a path or
// a handle names is looked at first (an O_PATH handle opens nothing), and only a regular file is
// then opened for real, through /proc/self/fd: what is opened is the very object looked at.
// Plain system calls; thread-safe.

namespace corvane {

// `handle` (an O_PATH descriptor, or any other) opened again with `flags` (O_CLOEXEC and O_NOCTTY
// added; O_NOFOLLOW, O_CREAT, O_EXCL and O_TRUNC dropped) when it is a regular file. -1 with
// errno otherwise: ELOOP for a link, EISDIR for a folder, ENXIO for anything else that is not a
// regular file, ESTALE when the reopened object is not the one looked at, or the open's error.
int reopenRegularFile(int handle, int flags) noexcept;

// The regular file `path` names (links followed as open(2) follows them; O_NOFOLLOW in `flags`
// refuses one as the last component, with ELOOP) opened so: a new descriptor, or -1 with errno.
int openRegularFile(const char* path, int flags) noexcept;

}  // namespace corvane
