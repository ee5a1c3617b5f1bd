// The tools this computer has no counterpart of, which answer only for a Mac folder and only from
// its recorded answers (MacRootData.h): their links lie in the tools folder's MacRoot subfolder,
// which ToolPaths consults only while a Mac root is looked at, so on this computer itself the
// tools stay absent and their features show their unavailable state, as before.
//   getconf DARWIN_USER_CACHE_DIR …   the Mac user's per-user folders
//   spctl --status                    Gatekeeper's state
//   qlmanage -r cache                 Quick Look's cache reset
//   mdutil -i on / | -E /             Spotlight's indexing
//   lsregister -f -r -apps … | -gc    the LaunchServices database
// A run no recorded answer covers prints why on its error output and ends with status 1.

#include "CorvaneMacTools/MacRootData.h"
#include "CorvaneMacTools/MacToolFunctions.h"

namespace corvane::mactools {

int getconf(ToolRun& run) { return noMacRootAnswer(run, "getconf"); }
int spctl(ToolRun& run) { return noMacRootAnswer(run, "spctl"); }
int qlmanage(ToolRun& run) { return noMacRootAnswer(run, "qlmanage"); }
int mdutil(ToolRun& run) { return noMacRootAnswer(run, "mdutil"); }
int lsregister(ToolRun& run) { return noMacRootAnswer(run, "lsregister"); }

}  // namespace corvane::mactools
