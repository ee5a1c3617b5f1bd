// CorvaneCloudWorker: one scan of an iCloud Drive folder, reported as JSON lines.
#include "CorvaneCloudCore/CloudWorkerMain.h"

int main(int argc, char** argv) { return corvane::CorvaneCloudWorkerMain::main(argc, argv); }
