#pragma once
// Shared by the applications screen benchmarks: the model over a fixed list of applications (all
// of them in scope), read once, and the screen shown on it offscreen at the main window's size.

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "Corvane/Model/AppModel.h"
#include "Corvane/UI/Applications/ApplicationsView.h"
#include "Support/FakePrivilegedServiceRegistration.h"

namespace corvane::bench {

// A model whose application reading answers `applications`; they are read before it returns.
inline std::unique_ptr<AppModel> applicationsModel(const std::vector<ApplicationItem>& applications,
                                                   const std::string& defaultsPath) {
    auto defaults = std::make_shared<UserDefaults>(defaultsPath);
    AppModel::Dependencies dependencies;
    dependencies.loadInitialState = false;
    dependencies.defaults = defaults;
    dependencies.applicationReviewHomeDirectory = "/Users/anna";
    dependencies.privilegedHelperController = std::make_shared<PrivilegedHelperController>(
        std::make_shared<testing::FakePrivilegedServiceRegistration>(), std::string("benchmark"), defaults);
    dependencies.operations.applicationScanOperation = [&applications](std::stop_token)
        -> QCoro::Task<ApplicationInventoryReading> { co_return ApplicationInventoryReading{applications, false}; };
    auto model = std::make_unique<AppModel>(std::move(dependencies));
    model->setApplicationReviewScope(ApplicationInventoryReview::Scope::allDetected);
    model->loadApplications();
    while (model->isWorking()) QCoreApplication::processEvents();
    return model;
}

// The screen on `model`, shown and drawn.
inline std::unique_ptr<ui::ApplicationsView> shownApplicationsView(AppModel& model) {
    auto view = std::make_unique<ui::ApplicationsView>(model, false);
    view->resize(1016, 760);
    view->show();
    QCoreApplication::processEvents();
    view->refreshNow();
    return view;
}

}  // namespace corvane::bench
