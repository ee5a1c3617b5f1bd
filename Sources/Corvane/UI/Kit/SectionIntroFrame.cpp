/*
 * Builds a section intro page and returns pointers to its parts for the caller to fill: a row
 * holding the mascot and a column box, with the column's heading layout already in first place.
 */
#include "Corvane/UI/Kit/SectionIntroFrame.h"

#include <QBoxLayout>

#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"

namespace corvane::ui {

SectionIntroFrame makeSectionIntroFrame(AppSection section, double mascotPhase, int spacing, QWidget* parent) {
    SectionIntroFrame frame;
    frame.page = new QWidget(parent);
    auto* row = new QHBoxLayout(frame.page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // Equal stretches at both ends centre the pair. The column box's stretch of 12 then gives it
    // most of the row's width, up to its 540-pixel maximum.
    row->addStretch(1);
    frame.mascot = new CorvaneSectionMascotView(section, false, mascotPhase, frame.page);
    frame.mascot->setObjectName(QStringLiteral("introMascot"));
    frame.mascot->setFixedSize(310, 310);
    row->addWidget(frame.mascot, 0, Qt::AlignVCenter);

    frame.columnBox = new QWidget(frame.page);
    frame.columnBox->setMaximumWidth(540);
    frame.column = new QVBoxLayout(frame.columnBox);
    frame.column->setContentsMargins(0, 0, 0, 0);
    frame.column->setSpacing(20);
    frame.heading = new QVBoxLayout;
    frame.heading->setSpacing(8);
    // The heading goes into the column first, so anything the caller adds to the column later
    // lands below it, 20 pixels apart.
    frame.column->addLayout(frame.heading);
    row->addWidget(frame.columnBox, 12, Qt::AlignVCenter);
    row->addStretch(1);
    return frame;
}

}  // namespace corvane::ui
