#pragma once
// One Qt application object for a whole test program, made before the first test runs: the
// event loop that tasks, timers and queued signals resume on, and with QApplication the
// (offscreen) widgets. Each test program registers one, for example:
//   ::testing::AddGlobalTestEnvironment(new QtTestEnvironment<QApplication>({.programName = "…"}));
// Header only, so a program links the Qt module of the application class it picks.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Corvane/Shared/L10n.h"

namespace corvane::testing {

struct QtTestEnvironmentOptions {
    const char* programName = "CorvaneTests";
    bool offscreen = false;         // set QT_QPA_PLATFORM=offscreen before making the application
    bool italianTexts = true;       // look texts up in Italian unless a test pins another language
    bool deleteAtTearDown = false;  // otherwise the application is kept until the process exits
    std::function<void()> afterCreation;  // runs once, right after the application is made
};

template <class Application>
class QtTestEnvironment : public ::testing::Environment {
public:
    explicit QtTestEnvironment(QtTestEnvironmentOptions options) : options_(options), name_(options.programName) {}

    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            if (options_.offscreen) qputenv("QT_QPA_PLATFORM", "offscreen");
            argv_[0] = name_.data();
            application_ = new Application(argc_, argv_);
            if (options_.afterCreation) options_.afterCreation();
        }
        if (options_.italianTexts) L10n::setPreferredLanguagesOverride({"it"});
    }

    void TearDown() override {
        if (!options_.deleteAtTearDown) return;
        delete application_;
        application_ = nullptr;
    }

private:
    QtTestEnvironmentOptions options_;
    // The application keeps referring to its arguments; gtest keeps the environment until exit.
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    Application* application_ = nullptr;
};

}  // namespace corvane::testing
