#include "Corvane/UI/Shell/WorkspaceLayout.h"

#include <QHBoxLayout>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"

namespace corvane::ui {

namespace {

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedWidth(1);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), CorvaneTheme::white(0.055));
    }
};

}  // namespace

WorkspaceLayout::WorkspaceLayout(QWidget* sidebar, QWidget* content, QWidget* parent)
    : QWidget(parent), sidebar_(sidebar), divider_(new Divider(this)), content_(content) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_->setParent(this);
    sidebar_->setFixedWidth(sidebarWidth);
    content_->setParent(this);
    content_->setMinimumSize(0, 0);
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(sidebar_);
    row->addWidget(divider_);
    row->addWidget(content_, 1);
}

}  // namespace corvane::ui
