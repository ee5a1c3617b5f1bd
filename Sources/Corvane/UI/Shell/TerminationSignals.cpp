/*
 * A self-pipe turns signals into a quit call on the event loop. The constructor makes a
 * non-blocking pipe, gives its write end to the handler through a global, and watches the read end
 * with a QSocketNotifier. The handler writes the signal number as one byte, and received() empties
 * the pipe and calls quit_. The destructor puts back the saved actions before clearing the global
 * and closing the pipe.
 */
#include "Corvane/UI/Shell/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace corvane::ui {

namespace {

// The write end of the current instance's pipe; read by the handler.
volatile std::sig_atomic_t writeEnd = -1;

// Only async-signal-safe steps are taken, and errno is saved so the interrupted code's errno is
// left as it was.
extern "C" void onTerminationSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = writeEnd;
    if (fd >= 0) {
        const ssize_t written = ::write(fd, &byte, 1);  // a full pipe already holds a request
        static_cast<void>(written);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(quit ? std::move(quit) : std::function<void()>([] { QCoreApplication::quit(); })) {
    int fds[2];
    // When the pipe cannot be made, installed_ stays false and the destructor leaves the signals
    // alone.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    pipe_ = {fds[0], fds[1]};
    // This is set before sigaction, so a signal arriving right after installation already finds a
    // pipe.
    writeEnd = fds[1];
    notifier_ = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::received);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps calls interrupted by the signal from failing with EINTR.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t index = 0; index < kSignals.size(); ++index) ::sigaction(kSignals[index], &action, &previous_[index]);
    installed_ = true;
}

TerminationSignals::~TerminationSignals() {
    if (!installed_) return;
    for (std::size_t index = 0; index < kSignals.size(); ++index) ::sigaction(kSignals[index], &previous_[index], nullptr);
    // This is cleared only once the old handlers are back, so no handler of this instance writes
    // to a closed descriptor.
    writeEnd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TerminationSignals::received() {
    unsigned char bytes[16];
    bool any = false;
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) any = true;
    if (any) quit_();
}

}  // namespace corvane::ui
