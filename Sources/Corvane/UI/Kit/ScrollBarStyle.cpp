#include "Corvane/UI/Kit/ScrollBarStyle.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace corvane::ui {

void styleScrollBar(QAbstractScrollArea* area) {
    // Only the scroll bar carries a style sheet: on the area itself it would route every row's
    // painting through the style-sheet style.
    area->setFrameShape(QFrame::NoFrame);
    area->viewport()->setAutoFillBackground(false);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    area->setPalette(palette);
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{background:transparent;width:10px;margin:2px 1px 2px 0;}"
        "QScrollBar::handle:vertical{background:rgba(255,255,255,40);border-radius:4px;min-height:28px;}"
        "QScrollBar::handle:vertical:hover{background:rgba(255,255,255,76);}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"));
}

}  // namespace corvane::ui
