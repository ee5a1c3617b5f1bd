#pragma once
// The "Attività" section's screen: the local log of completed scans and operations, newest
// first, with the number of records, the space they freed and the date of the newest; it can
// clear the log after a confirmation. Everything comes from the AppModel's activities and the
// state the log was kept in (a stored log not read, or read in part, is never shown as empty); the
// screen keeps only confirmClear. Main thread only.

#include <QWidget>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"

class QLabel;
class QStackedWidget;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class PlainButton;
class RowListView;

class ActivityView : public QWidget {
    Q_OBJECT
public:
    static constexpr AppSection section = AppSection::activity;
    static QWidget* create(AppModel& model, QWidget* parent);

    explicit ActivityView(AppModel& model, QWidget* parent = nullptr);
    ~ActivityView() override;

    bool confirmClear() const { return confirmClear_; }
    // "Cancella cronologia…": asks, and clears the log on "Cancella cronologia".
    void requestClear();
    void refreshNow();

    // ---- Its widgets (tests, screenshots) ----
    PlainButton* clearButton() const;
    QLabel* headlineLabel() const;
    QLabel* sublineLabel() const;
    QLabel* reclaimedLabel() const;
    QLabel* lastActivityLabel() const;
    RowListView* list() const;
    // The empty timeline's title and line (why it is empty).
    QLabel* emptyTitleLabel() const;
    QLabel* emptyTextLabel() const;
    bool showsEmptyTimeline() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Widgets;
    class Rows;

    void build();
    void scheduleRefresh();

    AppModel& model_;
    bool confirmClear_ = false;
    std::unique_ptr<Rows> rows_;
    std::unique_ptr<Widgets> widgets_;
    RefreshCoalescer refresh_{this};
};

}  // namespace corvane::ui
