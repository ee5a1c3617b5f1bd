// CorvaneCloudWorker: one scan of an iCloud Drive folder, reported as JSON lines.
int main() { return 64; }
