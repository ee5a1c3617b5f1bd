#pragma once
// Which widget each section of the main window shows. One registry per process: a screen
// registers its maker once (at start-up or from a static registration), and the section switch
// asks for a fresh screen at every change of section. A section without a maker shows
// SectionPlaceholderPage. Main thread only.
//
// A screen registers itself from its own .cpp, so the shell never names it:
//     CORVANE_SECTION_SCREEN(AppSection::cleanup, [](AppModel& model, QWidget* parent) {
//         return new CleanupView(model, parent);
//     });
// The application links the UI library whole, so every such registration runs before main().

#include <array>
#include <functional>

#include <QWidget>

#include "Corvane/Shared/AppSection.h"

namespace corvane {

class AppModel;

namespace ui {

class SectionScreenFactory {
public:
    // Makes the section's screen in its default state, owned by `parent`. Never returns null.
    using Maker = std::function<QWidget*(AppModel& model, QWidget* parent)>;

    static SectionScreenFactory& shared();

    // Replaces the section's maker; an empty maker restores the placeholder page.
    void registerScreen(AppSection section, Maker maker);
    bool hasScreen(AppSection section) const;
    // The registered maker (empty when the section shows the placeholder page).
    Maker maker(AppSection section) const;
    // A new screen for the section: its registered maker, else the placeholder page.
    QWidget* make(AppSection section, AppModel& model, QWidget* parent) const;

    // Returns true, so it can initialise a namespace-scope constant.
    static bool registerStatic(AppSection section, Maker maker) {
        shared().registerScreen(section, std::move(maker));
        return true;
    }

private:
    std::array<Maker, kAllAppSections.size()> makers_;
};

// Restores a section's previous maker when it goes (tests that register their own screen).
class ScopedSectionScreen {
public:
    ScopedSectionScreen(AppSection section, SectionScreenFactory::Maker maker);
    ~ScopedSectionScreen();
    ScopedSectionScreen(const ScopedSectionScreen&) = delete;
    ScopedSectionScreen& operator=(const ScopedSectionScreen&) = delete;

private:
    AppSection section_;
    SectionScreenFactory::Maker previous_;
};

}  // namespace ui
}  // namespace corvane

#define CORVANE_SECTION_SCREEN_CONCAT_(a, b) a##b
#define CORVANE_SECTION_SCREEN_NAME_(line) CORVANE_SECTION_SCREEN_CONCAT_(corvaneSectionScreen_, line)
#define CORVANE_SECTION_SCREEN(section, ...)                                                      \
    namespace {                                                                                   \
    [[maybe_unused]] const bool CORVANE_SECTION_SCREEN_NAME_(__LINE__) =                          \
        ::corvane::ui::SectionScreenFactory::registerStatic(section, __VA_ARGS__);                \
    }
