#pragma once
// The "Copie cloud" section's screen: measures iCloud Drive (or a synced folder the user picks),
// shows how much of it is also stored on this Mac, lets the user mark the copies macOS can turn
// back into online-only files, and after a confirmation asks the model to free them; the
// documents stay in iCloud. Rows that cannot be freed say why.
//
// Data flow: everything shown comes from the AppModel; the screen keeps only pendingEviction and
// an index of the listed items by path (made once per list, so the selected bytes cost what is
// selected). Model changes are drawn once per event loop turn. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/UI/CloudCleanup/CloudCleanupPresenter.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"

class QLabel;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class EmptyModule;
class PrimaryButton;
class RowListView;

class CloudCleanupView : public QWidget {
    Q_OBJECT
public:
    enum Target { toggleTarget = 1, revealTarget };

    struct Environment {
        // A modal folder chooser ("Analizza"). Default: the application's folder picker.
        std::function<std::optional<std::string>(QWidget* parent)> chooseFolder;
        // Shows a file in the file manager. Default: revealInFileManager().
        std::function<void(const std::string& path)> reveal;
    };

    static constexpr AppSection section = AppSection::cloudCleanup;
    static QWidget* create(AppModel& model, QWidget* parent);

    explicit CloudCleanupView(AppModel& model, QWidget* parent = nullptr);
    CloudCleanupView(AppModel& model, Environment environment, QWidget* parent = nullptr);
    ~CloudCleanupView() override;

    CloudContent shownContent() const { return content_; }
    // The card of a measurement that listed nothing (shown only with that content).
    const EmptyModule* nothingListedCard() const;
    bool pendingEviction() const { return pendingEviction_; }
    std::int64_t selectedLocalTotal() const;

    // ---- What the controls do ----
    void scanICloudDrive();
    void chooseFolderAndScan();
    void toggleItem(const std::string& path);
    void requestEviction();
    void refreshNow();

    // ---- Its widgets (tests, screenshots) ----
    RowListView* list() const;
    PrimaryButton* freeButton() const;
    QLabel* footerLabel() const;
    QLabel* bigFigureLabel() const;
    QLabel* partialNote() const;
    QWidget* titleReadout() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Widgets;
    class Rows;

    void build();
    void buildIntro();
    void buildNothingListed();
    void buildResults();
    void scheduleRefresh();
    void onRowActivated(int row, int target);
    const CloudItemIndex& index() const;

    AppModel& model_;
    Environment environment_;
    bool pendingEviction_ = false;
    CloudContent content_ = CloudContent::intro;
    mutable CloudItemIndex index_;
    // The selected local bytes, summed again only when the marks, the list or its completeness
    // changed other than by a row's own toggle (which adjusts it).
    mutable std::optional<std::int64_t> selectedTotal_;
    std::unique_ptr<Rows> rows_;
    std::unique_ptr<Widgets> widgets_;
    RefreshCoalescer refresh_{this};
};

}  // namespace corvane::ui
