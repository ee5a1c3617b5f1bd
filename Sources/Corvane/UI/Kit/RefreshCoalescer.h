#pragma once
// Draws a screen once per event-loop turn however many model changes arrive in it: schedule()
// queues one call of the screen's refresh unless one is queued already; the refresh calls done()
// first, so a refresh drawn at once (for the user's own change) also takes the queued one's place.
// Owned by the screen (`owner`), whose end drops a call still queued. Main thread only.

#include <QMetaObject>
#include <QObject>

namespace corvane::ui {

class RefreshCoalescer {
public:
    explicit RefreshCoalescer(QObject* owner) : owner_(owner) {}
    RefreshCoalescer(const RefreshCoalescer&) = delete;
    RefreshCoalescer& operator=(const RefreshCoalescer&) = delete;

    template <class Refresh>
    void schedule(Refresh refresh) {
        if (pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(
            owner_,
            [this, refresh] {
                if (pending_) refresh();
            },
            Qt::QueuedConnection);
    }
    bool pending() const noexcept { return pending_; }
    void done() noexcept { pending_ = false; }

private:
    QObject* owner_;
    bool pending_ = false;
};

}  // namespace corvane::ui
