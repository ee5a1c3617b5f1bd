// CorvanePrivilegedHelper: the root launch daemon. Takes no arguments; started by socket
// activation (see HelperDaemon.h).
#include "CorvanePrivilegedHelper/HelperDaemon.h"

int main(int argc, char** argv) { return corvane::HelperDaemon::main(argc, argv); }
