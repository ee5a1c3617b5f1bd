// CorvaneMacTools: the stand-in for macOS tools the device readings run (MacTools.h).
#include "CorvaneMacTools/MacTools.h"

int main(int argc, char** argv) { return corvane::mactools::runMacTools(argc, argv); }
