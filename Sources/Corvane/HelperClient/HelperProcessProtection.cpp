/*
 * Sets and reads the process's dumpable flag through prctl, clearing it while the helper is in
 * use.
 */
#include "Corvane/HelperClient/HelperProcessProtection.h"

#include <sys/prctl.h>

namespace corvane {

void protectProcessForHelper(bool helperInUse) { ::prctl(PR_SET_DUMPABLE, helperInUse ? 0 : 1, 0, 0, 0); }

// Only a result of 0 counts as protected; a failed prctl returns -1 and so reads as unprotected.
bool processProtectedForHelper() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0; }

}  // namespace corvane
