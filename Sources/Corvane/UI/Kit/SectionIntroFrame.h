#pragma once
// The frame of a section's intro page: the section's mascot (310 px, named "introMascot") beside
// a column at most 540 px wide, both centred in the page with `spacing` between them. The
// screen fills `column` (its heading goes in `heading`, already in the column's place for it)
// and the page is done. Main thread only.

#include <QWidget>

#include "Corvane/Shared/AppSection.h"

class QHBoxLayout;
class QVBoxLayout;

namespace corvane::ui {

class CorvaneSectionMascotView;

struct SectionIntroFrame {
    QWidget* page = nullptr;
    CorvaneSectionMascotView* mascot = nullptr;
    QWidget* columnBox = nullptr;
    QVBoxLayout* column = nullptr;
    QVBoxLayout* heading = nullptr;  // title and lead, 8 px apart; first in the column
};

SectionIntroFrame makeSectionIntroFrame(AppSection section, double mascotPhase, int spacing, QWidget* parent);

}  // namespace corvane::ui
