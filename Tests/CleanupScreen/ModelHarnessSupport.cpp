// The model's test harness (fakes, gates, row builders), compiled into this program as well: the
// screens are driven through the real AppModel on the same fakes the model's own tests use.
// (g++ warns about its file-local awaiter when the file is included rather than compiled alone.)
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#include "Model/ModelTestSupport.cpp"  // NOLINT(bugprone-suspicious-include)
