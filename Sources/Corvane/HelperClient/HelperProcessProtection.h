#pragma once
// While the root helper is enabled the application is not dumpable (PR_SET_DUMPABLE 0): other
// processes of the same user can then neither attach a debugger to it nor read or write its
// memory through /proc, and it leaves no core file. The daemon admits a peer for the content
// of its executable and mappings; this keeps that content from being changed from outside once
// it runs. Process-wide; any thread.

namespace corvane {

// Makes the process non-dumpable when `helperInUse`, dumpable again otherwise.
void protectProcessForHelper(bool helperInUse);
// Whether the process is non-dumpable now.
bool processProtectedForHelper();

}  // namespace corvane
