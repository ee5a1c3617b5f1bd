#pragma once
// The table of the processes that use most of a resource: a header (title, value column title),
// a rule, then the empty message or one 48-point row per process (the application's icon, the
// name verbatim, the value, and for a process that may be quit an "Esci" capsule and, when the
// list offers it, a force-quit button). The rows are a list view with a delegate; the list asks
// for the height of all its rows, so the sheet's scroll area scrolls them. Main thread only.
//
// A row quits in one click only what the quit rule offers so (DeviceProcessUsage::quitOffer);
// a process that may be quit only after a question reads "Esci…", and the list asks first, as it
// does before every forced quit: through the confirmation presenter, opening on "Annulla". The
// list then calls the handler the section gave; it signals nothing itself.
//
// While the pointer rests on the list its rows keep their order, so a click lands on the process
// it was aimed at: a new reading updates the figures in place, a process that left the reading
// stays where it was without figure or buttons, a new one comes last; the order catches up when
// the pointer leaves. A question asked from the list holds the order too, while it is up and
// after it closes until the pointer really moves off the list: the modal question takes the
// pointer from the list as it opens, and the pointer that rested on a row before it still rests
// on that row after it. The outcome of a quit pressed here is written under the row pressed;
// when the model reports the process still open, a list without force-quit buttons of its own
// (memory, processor) offers "Forza uscita" on that row.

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
    // Without force-quit buttons: a row whose quit pressed here the process ignored offers one.
    bool offersForceQuitAfterIgnoredQuit = false;
    bool showsForceQuitTitle = false;  // the force-quit button also reads "Forza uscita"
    bool disabled = false;             // every button inert (a volume row at work)
    // The model's note about the last quit: its text is shown under the row whose quit was
    // pressed here; its outcome tells whether the process outlived the request.
    std::optional<ProcessQuitNote> quitMessage;
    // Parallel to `processes` while the order is held (empty otherwise): rows whose process the
    // latest reading no longer lists.
    std::vector<bool> departed;
    bool operator==(const ProcessListContent&) const = default;

    bool isDeparted(std::size_t row) const { return row < departed.size() && departed[row]; }
};

// The same process in two readings: its identifier, name and start time.
bool sameListedProcess(const DeviceProcessUsage& a, const DeviceProcessUsage& b);

// What one row offers: nothing for a process that may not be quit; otherwise "Esci" ("Esci…"
// when the quit asks first), or "Uscita…" and both buttons disabled while its quit runs. With a
// force-quit handler the row keeps its 125-point action column even when empty.
struct ProcessRowActions {
    bool showsQuit = false;
    std::string quitTitle;
    bool quitEnabled = false;
    bool quitAsksFirst = false;
    bool showsForceQuit = false;
    bool forceQuitEnabled = false;
    std::string forceQuitTitle;          // "" unless the title is shown
    std::string forceQuitHelp;           // "Forza uscita…"
    std::string forceQuitAccessibleName;  // "Forza uscita di <name>"
    bool reservesActionColumn = false;
    bool operator==(const ProcessRowActions&) const = default;

    // `departed`: the row's process left the latest reading (no buttons then). `quitIgnored`:
    // the process outlived a quit pressed on this row (the list offers the forced quit then,
    // titled, when it has no force-quit buttons of its own).
    static ProcessRowActions of(const DeviceProcessUsage& process, const ProcessListContent& list,
                                const std::string& language, bool departed = false, bool quitIgnored = false);
};

// The question before a quit that asks first, or before a forced quit: its title, message and
// two buttons, the first one acting (a step that cannot be undone: the question opens on the
// second, "Annulla").
struct ProcessQuitQuestion {
    std::string title;
    std::string message;
    std::string actionTitle;
    std::string cancelTitle;
    bool operator==(const ProcessQuitQuestion&) const = default;

    static ProcessQuitQuestion of(const DeviceProcessUsage& process, bool force, const std::string& language);
};

class ProcessUsageRows;

class ProcessUsageList : public QWidget {
    Q_OBJECT
public:
    using Handler = std::function<void(const DeviceProcessUsage&)>;

    static constexpr int kRowHeight = 48;
    static constexpr int kActionColumnWidth = 125;

    explicit ProcessUsageList(QWidget* parent = nullptr);
    // The latest reading: shown as it is, or in the rows' held order while the pointer rests here.
    void setContent(const ProcessListContent& content);
    // What the rows show now.
    const ProcessListContent& content() const { return content_; }
    // Whether the rows keep their order now: the pointer rests here, or a question asked from
    // here is up, or it closed and the pointer has not moved off the list since.
    bool holdsOrder() const { return pointerInside_ || asking_ || heldAfterQuestion_; }
    // Whether a question asked from here is up.
    bool isAsking() const { return asking_; }
    // `latest` in the order `shown` stands in: the rows shown first, each with its new figure
    // (a process `latest` lacks keeps its place with the figure "—": departed once it has ended,
    // else still offered, as it only left the busiest), then the new ones. `stillRunning` tells
    // whether a listed process still runs (the same process: identifier and start time); empty:
    // read from the system.
    static ProcessListContent heldOrder(const ProcessListContent& shown, const ProcessListContent& latest,
                                        const std::function<bool(const DeviceProcessUsage&)>& stillRunning = {});
    // The note under a row: the quit message, on the row whose quit was last pressed here, once
    // the model has answered that press.
    std::optional<std::string> rowNote(int row) const;
    // Whether the row's process outlived the quit last pressed on it here (the model's answer
    // reports it still open).
    bool quitIgnored(int row) const;
    // What a quit (after its question, if it asks one) and a confirmed forced quit call.
    void setHandlers(Handler onQuit, Handler onForceQuit);
    // Asks the question before quitting `process` (forced or not) and calls the handler when the
    // user confirms; nothing while another question of the list is up.
    void askToQuit(const DeviceProcessUsage& process, bool force);

    // The rows (tests press their buttons through these).
    QListView* rows() const;
    void pressQuit(int row);
    void pressForceQuit(int row);
    // Where a row's buttons lie in the rows' viewport (empty when absent).
    QRect quitButtonRect(int row) const;
    QRect forceQuitButtonRect(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    // Shows the latest reading in its own order once nothing holds the rows.
    void releaseOrderIfFree();
    void questionClosed();
    void watchPointer(bool watching);
    void press(int row, bool force);
    void notePress(const DeviceProcessUsage& process);

    // The last press of a quit button here, and whether the model's message changed since.
    struct Press {
        DeviceProcessUsage process;
        std::optional<ProcessQuitNote> messageBefore;
        bool answered = false;
    };

    ProcessListContent content_;
    ProcessListContent latest_;
    bool pointerInside_ = false;      // between the list's enter and leave events
    bool asking_ = false;             // a question asked from here is up
    bool heldAfterQuestion_ = false;  // it closed; the pointer has not yet moved off the list
    bool watchingPointer_ = false;
    std::optional<Press> press_;
    Handler onQuit_;
    Handler onForceQuit_;
    QLabel* title_;
    QLabel* valueTitle_;
    QWidget* emptyBox_;
    QLabel* empty_;
    ProcessUsageRows* rows_;
};

}  // namespace corvane::ui
