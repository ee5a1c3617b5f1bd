/*
 * The sidebar, a one-pixel divider and the content are laid side by side with no margins or
 * spacing. The sidebar has a fixed width, and the content takes all the remaining width through
 * stretch 1 and an expanding policy. The divider only paints a faint white line.
 */
#include "Corvane/UI/Shell/WorkspaceLayout.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/PaintBands.h"

namespace corvane::ui {

namespace {

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedWidth(1);
        // With no background fill, what lies behind shows through the translucent line.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        // A translucent line as tall as the window: in bands, as Qt would hand it to its threads.
        painting::paintInBands(painter, event->rect(), [&] { painter.fillRect(rect(), CorvaneTheme::white(0.055)); });
    }
};

}  // namespace

WorkspaceLayout::WorkspaceLayout(QWidget* sidebar, QWidget* content, QWidget* parent)
    : QWidget(parent), sidebar_(sidebar), divider_(new Divider(this)), content_(content) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Reparenting hands both widgets to this one, which deletes them with itself.
    sidebar_->setParent(this);
    sidebar_->setFixedWidth(sidebarWidth);
    content_->setParent(this);
    // A zero minimum lets the window shrink the content area instead of being held wide by it.
    content_->setMinimumSize(0, 0);
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(sidebar_);
    row->addWidget(divider_);
    row->addWidget(content_, 1);
}

}  // namespace corvane::ui
