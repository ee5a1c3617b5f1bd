#include "Corvane/UI/Kit/ScrollContent.h"

#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>

namespace corvane::ui {

namespace {

class ScrollContentPlacer : public QObject {
public:
    ScrollContentPlacer(QScrollArea& scroll, QWidget& content, std::function<void()> placed)
        : QObject(&scroll), scroll_(scroll), content_(&content), placed_(std::move(placed)) {
        scroll.installEventFilter(this);
    }

    static void place(QScrollArea& scroll, QWidget& content, const std::function<void()>& placed) {
        // Sized to the viewport first: a content never sized is laid out at its size hint.
        content.resize(scroll.viewport()->size());
        scroll.setWidget(&content);
        // The content's height set the scroll bar's range, and the area shows or hides the bar on a
        // queued call: made now, the content takes its final width before the window's first
        // frame rather than being laid out once more after it.
        QCoreApplication::sendPostedEvents(&scroll, QEvent::MetaCall);
        if (placed) placed();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &scroll_ && event->type() == QEvent::Show) {
            scroll_.removeEventFilter(this);
            if (content_) place(scroll_, *content_, placed_);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollArea& scroll_;
    QPointer<QWidget> content_;
    std::function<void()> placed_;
};

}  // namespace

void setScrollContentWhenShown(QScrollArea& scroll, QWidget& content, std::function<void()> placed) {
    if (scroll.isVisible()) {
        ScrollContentPlacer::place(scroll, content, placed);
        return;
    }
    content.setParent(scroll.viewport());
    content.hide();  // not shown with the viewport: setWidget shows it
    new ScrollContentPlacer(scroll, content, std::move(placed));
}

}  // namespace corvane::ui
