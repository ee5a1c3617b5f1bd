#include <QString>
int writeBrand(const QString&) { return 0; }
