// Start-up work of the model that waits until the window has painted.
#include <QThreadPool>

#include "Corvane/Model/AppModel.h"

namespace corvane {

void AppModel::readPrivilegedHelperStatusInBackground() {
    // The controller outlives the read: the task holds its own reference.
    QThreadPool::globalInstance()->start([helper = privilegedHelper_] { helper->refresh(); });
}

}  // namespace corvane
