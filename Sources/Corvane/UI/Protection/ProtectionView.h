#pragma once
// The integrity section's screen: the title bar with the last check's figures, then the intro
// until a first check has produced a report, the summary of the last report, or one of its three
// detail pages (application signatures, camera and microphone grants, the privacy hub over
// browser data, recent items and remembered Wi-Fi networks). Every removal asks first, through
// the confirmation presenter, then hands the chosen records to the model.
//
// Data flow: everything shown comes from the one AppModel's published state through the pure
// ProtectionPresenter; every change goes through a model operation, which refuses on its own
// while another runs. The screen keeps only its own state (ProtectionScreenState), which starts
// afresh every time the section is shown. Model changes are drawn once per event-loop turn
// (refreshNow() draws at once); the screen's own actions draw at once. While the privacy hub is
// shown, whether a browser runs is asked again every two seconds and when the application comes
// back to the front. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"
#include "Corvane/UI/Protection/ProtectionPages.h"

class QTimer;

namespace corvane::ui {

class ProtectionView : public QWidget, private ProtectionScreenContext {
    Q_OBJECT
public:
    // What the screen uses of its surroundings; every empty member has a default.
    struct Environment {
        // The privacy settings of a service ("kTCCServiceMicrophone", "kTCCServiceCamera"…).
        // Default: the model's, which opens the desktop's matching panel where it has one (the
        // button is disabled with the reason where it has none); one set here always opens.
        std::function<void(const std::string& service)> openPrivacySettings;
        // Default: the model's, which opens the pane where the system has one (its buttons are
        // disabled with the reason where it has none); one set here always opens.
        std::function<void()> openFullDiskAccessSettings;
    };

    static constexpr AppSection section = AppSection::protection;
    static QWidget* create(AppModel& model, QWidget* parent);

    explicit ProtectionView(AppModel& model, QWidget* parent = nullptr);
    ProtectionView(AppModel& model, Environment environment, QWidget* parent = nullptr);
    ~ProtectionView() override;

    AppModel& model() const override { return model_; }
    const ProtectionScreenState& screenState() const { return state_; }
    ProtectionShell::Content shownContent() const;
    bool isCompact() const { return compact_; }

    // ---- What the controls do ----
    void scan();
    void openDetail(ProtectionDetail detail) override;
    void openPrivacyHub() override;
    void back();
    void requestConfirmation(ProtectionDialogs::Kind kind) override;

    // Draws the model's current state now instead of on the next event-loop turn.
    void refreshNow();

    // ---- Its widgets (tests and screenshots) ----
    PrimaryButton* introButton() const;
    QWidget* introPage() const;
    ProtectionSummaryPage* summaryPage() const;
    IntegrityDetailPage* integrityPage() const;
    PermissionDetailPage* permissionPage() const;
    PrivacyHubPage* privacyHub() const;
    PlainButton* backButton() const;
    QLabel* detailTitle() const;
    QWidget* titleBar() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Widgets;

    // ProtectionScreenContext
    ProtectionScreenState& state() override { return state_; }
    const ProtectionModelView& view() override;
    // The screen's own change: drawn at once over the model as last read (a pending change of the
    // model is read first).
    void stateChanged() override { refresh(false); }
    void openPrivacySettings(const std::string& service) override;
    void openFullDiskAccessSettings() override;
    std::string browserApplicationPath(BrowserPrivacyBrowser browser) const override;

    // `freshModel`: the model's state (and the running browsers) read again first.
    void refresh(bool freshModel);
    void build();
    void buildIntro();
    void buildDetail();
    void refreshIntro();
    void refreshDetail();
    void applyCompact();
    void scheduleRefresh();
    void confirm(ProtectionDialogs::Kind kind);
    void watchRunningBrowsers();

    AppModel& model_;
    Environment environment_;
    ProtectionScreenState state_;
    ProtectionModelView view_;
    bool viewStale_ = true;
    bool fullDiskAccessFromModel_ = false;
    bool privacySettingsFromModel_ = false;
    bool compact_ = true;
    std::unique_ptr<Widgets> widgets_;
    RefreshCoalescer refresh_{this};
    QTimer* browserWatch_ = nullptr;
};

}  // namespace corvane::ui
