/*
 * Keeps one maker per section in a fixed array indexed by the section's enumerator value. make()
 * falls back to the placeholder page whenever a section has no maker or its maker returns null.
 * ScopedSectionScreen saves the current maker when it is built and puts it back when it is
 * destroyed.
 */
#include "Corvane/UI/Shell/SectionScreenFactory.h"

#include <cstddef>

#include "Corvane/UI/Shell/SectionPlaceholderPage.h"

namespace corvane::ui {

namespace {

// This assumes the enumerators run densely from zero. The .at() calls throw std::out_of_range for
// any value at or past kAllAppSections.size().
std::size_t slot(AppSection section) { return static_cast<std::size_t>(section); }

}  // namespace

SectionScreenFactory& SectionScreenFactory::shared() {
    static SectionScreenFactory factory;  // first use may come from a static registration
    return factory;
}

void SectionScreenFactory::registerScreen(AppSection section, Maker maker) { makers_.at(slot(section)) = std::move(maker); }

bool SectionScreenFactory::hasScreen(AppSection section) const { return static_cast<bool>(makers_.at(slot(section))); }

SectionScreenFactory::Maker SectionScreenFactory::maker(AppSection section) const { return makers_.at(slot(section)); }

QWidget* SectionScreenFactory::make(AppSection section, AppModel& model, QWidget* parent) const {
    if (const Maker& maker = makers_.at(slot(section))) {
        // A maker that returns null is treated the same as a missing maker.
        if (QWidget* screen = maker(model, parent)) return screen;
    }
    return new SectionPlaceholderPage(section, model, parent);
}

ScopedSectionScreen::ScopedSectionScreen(AppSection section, SectionScreenFactory::Maker maker)
    : section_(section), previous_(SectionScreenFactory::shared().maker(section)) {
    SectionScreenFactory::shared().registerScreen(section, std::move(maker));
}

// Moving the saved maker back in restores it, and an empty saved maker restores the placeholder
// page.
ScopedSectionScreen::~ScopedSectionScreen() { SectionScreenFactory::shared().registerScreen(section_, std::move(previous_)); }

}  // namespace corvane::ui
