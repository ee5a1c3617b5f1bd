#pragma once
// Ends the application on SIGTERM, SIGINT and SIGHUP (a session's end, `kill`, Ctrl+C in a
// terminal) the way its Quit command does, so the normal clean-up runs: tasks in flight end and
// the process's temporary folders go at exit. The handler only writes a byte to a pipe; the event
// loop reads it and calls `quit`. Each handler is installed with SA_RESETHAND, so a second
// signal, while a quit is under way that does not end, ends the process at once as it always did.
//
// One instance at a time, made and destroyed on the main thread; the destructor puts the
// previous handlers back.

#include <array>
#include <csignal>
#include <functional>

#include <QObject>

class QSocketNotifier;

namespace corvane::ui {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

    // `quit` empty: QCoreApplication::quit().
    explicit TerminationSignals(std::function<void()> quit = {}, QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe could not be made (the signals then keep their default action).
    bool isInstalled() const { return installed_; }

private:
    void received();

    std::function<void()> quit_;
    std::array<int, 2> pipe_{-1, -1};
    std::array<struct sigaction, kSignals.size()> previous_{};
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

}  // namespace corvane::ui
