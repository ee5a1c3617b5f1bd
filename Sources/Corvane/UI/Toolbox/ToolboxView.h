#pragma once
// The "Strumenti" section's screen: a rail of the ten tools and five shortcuts into other
// sections, and a detail area that shows the landing until a tool is chosen, a progress panel
// while the chosen tool runs, the tool's header with its result panel afterwards, or, for the
// trash tool, the whole trash tool screen. It owns the two confirmations of the result panels:
// the move of the selection to the Trash, and the deletion of one local snapshot.
//
// Data flow: the chosen tool is the model's activeTool; every result lives in the model; the
// screen keeps only pendingRemoval and pendingSnapshot. Model changes are drawn once per event
// loop turn; its own actions draw at once. Main thread only.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/ToolItem.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"
#include "Corvane/UI/Toolbox/ToolboxPresenter.h"

class QAbstractButton;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class PermissionsPanel;
class ScreenCleaningPanel;
class SimilarImagesPanel;
class SnapshotsPanel;
class ToolItemsPanel;
class TrashToolView;

class ToolboxView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // A modal folder chooser ("Analizza"). Default: the application's folder picker.
        std::function<std::optional<std::string>(QWidget* parent)> chooseFolder;
        // Shows a file in the file manager. Default: revealInFileManager().
        std::function<void(const std::string& path)> reveal;
    };

    static constexpr AppSection section = AppSection::toolbox;
    static QWidget* create(AppModel& model, QWidget* parent);

    explicit ToolboxView(AppModel& model, QWidget* parent = nullptr);
    ToolboxView(AppModel& model, Environment environment, QWidget* parent = nullptr);
    ~ToolboxView() override;

    bool pendingRemoval() const { return pendingRemoval_; }
    const std::optional<TimeMachineSnapshot>& pendingSnapshot() const { return pendingSnapshot_; }
    ToolboxDetail shownDetail() const { return detail_; }

    // ---- What the controls do ----
    void run(ToolKind tool);
    void openShortcut(std::size_t index);
    void requestRemoval();
    void requestSnapshotDeletion(const TimeMachineSnapshot& snapshot);
    void startScreenCleaning();
    void refreshNow();

    // ---- Its widgets (tests, screenshots) ----
    QAbstractButton* card(ToolKind tool) const;
    QAbstractButton* shortcutCard(std::size_t index) const;
    QWidget* landing() const;
    bool landingIsCompact() const;
    int landingMascotSize() const;
    QString progressText() const;
    TrashToolView* trashTool() const;
    ToolItemsPanel* itemsPanel() const;
    SimilarImagesPanel* similarImagesPanel() const;
    SnapshotsPanel* snapshotsPanel() const;
    PermissionsPanel* permissionsPanel() const;
    ScreenCleaningPanel* screenCleaningPanel() const;
    QWidget* shownPanel() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Widgets;
    class Landing;

    void build();
    void buildRail(QWidget* rail);
    void buildDetail();
    void scheduleRefresh();
    void reveal(const std::string& path);
    void showDetails(const ToolItem& item);

    AppModel& model_;
    Environment environment_;
    bool pendingRemoval_ = false;
    std::optional<TimeMachineSnapshot> pendingSnapshot_;
    ToolboxDetail detail_ = ToolboxDetail::landing;
    std::unique_ptr<Widgets> widgets_;
    RefreshCoalescer refresh_{this};
};

}  // namespace corvane::ui
