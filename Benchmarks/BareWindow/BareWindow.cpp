// The bare window the start-up benchmark measures Corvane against: a program linked to Qt Widgets
// alone (nothing of ours), showing one empty main window of Corvane's size. It stays open, to be
// watched from outside, until it is ended; with "--startup-probe" it prints "first-paint" and the
// processor time used so far ("first-paint cpu-ms=12.5") after its first painted frame and
// quits, as Corvane does with the same argument.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

namespace {

class FirstPaintProbe : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, [] {  // after this paint event has been handled, as Corvane's
                rusage usage{};
                ::getrusage(RUSAGE_SELF, &usage);  // every thread of the process
                const double cpuMilliseconds =
                    static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
                std::printf("first-paint cpu-ms=%.1f\n", cpuMilliseconds);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    bool probe = false;
    for (int i = 1; i < argc; ++i) probe = probe || std::strcmp(argv[i], "--startup-probe") == 0;
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(1240, 790);
    FirstPaintProbe firstPaint;
    if (probe) window.installEventFilter(&firstPaint);
    window.show();
    return QApplication::exec();
}
