#pragma once
// The table of the processes that use most of a resource: a header (title, value column title),
// a rule, then the empty message or one 48-point row per process (the application's icon, the
// name verbatim, the value, and for a process that may be quit a "Chiudi" capsule and, when the
// list offers it, a force-quit button). The rows are a list view with a delegate; the list asks
// for the height of all its rows, so the sheet's scroll area scrolls them. The list quits
// nothing: a button calls the handler the section gave. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QListView>
#include <QWidget>

#include "Corvane/Shared/DeviceStatusSnapshot.h"

class QLabel;

namespace corvane::ui {

struct ProcessListContent {
    std::string title;
    std::vector<DeviceProcessUsage> processes;  // in the order given
    std::vector<std::string> values;            // one value text per process
    std::set<std::int32_t> quittingProcessIDs;
    std::string valueTitle;
    std::string emptyMessage;
    bool offersForceQuit = false;
    bool showsForceQuitTitle = false;  // the force-quit button also reads "Forza uscita"
    bool disabled = false;             // every button inert (a volume row at work)
    bool operator==(const ProcessListContent&) const = default;
};

// What one row offers: nothing for a process that may not be quit; otherwise "Chiudi", or
// "Chiusura…" and both buttons disabled while its quit runs. With a force-quit handler the row
// keeps its 125-point action column even when empty.
struct ProcessRowActions {
    bool showsQuit = false;
    std::string quitTitle;
    bool quitEnabled = false;
    bool showsForceQuit = false;
    bool forceQuitEnabled = false;
    std::string forceQuitTitle;          // "" unless the title is shown
    std::string forceQuitHelp;           // "Forza uscita…"
    std::string forceQuitAccessibleName;  // "Forza uscita di <name>"
    bool reservesActionColumn = false;
    bool operator==(const ProcessRowActions&) const = default;

    static ProcessRowActions of(const DeviceProcessUsage& process, const ProcessListContent& list,
                                const std::string& language);
};

class ProcessUsageRows;

class ProcessUsageList : public QWidget {
    Q_OBJECT
public:
    using Handler = std::function<void(const DeviceProcessUsage&)>;

    static constexpr int kRowHeight = 48;
    static constexpr int kActionColumnWidth = 125;

    explicit ProcessUsageList(QWidget* parent = nullptr);
    void setContent(const ProcessListContent& content);
    const ProcessListContent& content() const { return content_; }
    void setHandlers(Handler onQuit, Handler onForceQuit);

    // The rows (tests press their buttons through these).
    QListView* rows() const;
    void pressQuit(int row);
    void pressForceQuit(int row);
    // Where a row's buttons lie in the rows' viewport (empty when absent).
    QRect quitButtonRect(int row) const;
    QRect forceQuitButtonRect(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    ProcessListContent content_;
    Handler onQuit_;
    Handler onForceQuit_;
    QLabel* title_;
    QLabel* valueTitle_;
    QWidget* emptyBox_;
    QLabel* empty_;
    ProcessUsageRows* rows_;
};

}  // namespace corvane::ui
