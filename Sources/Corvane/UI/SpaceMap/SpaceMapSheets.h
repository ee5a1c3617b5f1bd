#pragma once
// The space map's three sheets, each a window-modal dialog over the screen, opened with open()
// so nothing blocks (tests press their buttons):
// - SpaceMapDetailsSheet: one entry's name, summary, date, labels and logical path, with
//   "Mostra nel Finder" (the sheet stays open) and "Chiudi" (Escape). It shows the copy of the
//   entry it was opened with.
// - SpaceMapReviewSheet: the removals to confirm, every row ticked at first, with the count and
//   bytes of the ticked rows; "Annulla" (Escape) moves nothing; "Sposta nel Cestino" (disabled
//   when nothing is ticked) reports the ticked ids once through `confirmed`. It opens with the
//   focus on "Sposta nel Cestino" (the default); Return and Space press the button that shows
//   the focus, Return the default one while the list has it. The rows are a list view with a
//   delegate, so a review of a whole folder stays cheap.
// - SpaceMapFailuresSheet: the logical paths the last removal could not move, selectable for
//   copying, following the model while open; "Chiudi" (Escape) leaves them in the model.
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <set>
#include <vector>

#include <QDialog>

#include "Corvane/Files/SpaceMap.h"
#include "Corvane/Shared/UUID.h"
#include "Corvane/UI/SpaceMap/SpaceMapPresenter.h"

class QAbstractButton;
class QLabel;
class QListView;
class QPlainTextEdit;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class PrimaryButton;
class SpaceReviewListModel;

class SpaceMapDetailsSheet : public QDialog {
    Q_OBJECT
public:
    // `map` (may be null) gives the path and the application icon; without it the path and the
    // two buttons are left out. `reveal` shows a path in the file manager (empty: the desktop's).
    SpaceMapDetailsSheet(const SpaceMap::Entry& entry, const SpaceMap* map, const UUID& revision,
                         std::function<void(const std::string&)> reveal = {}, QWidget* parent = nullptr);

    const SpaceMap::Entry& entry() const { return entry_; }
    const SpaceDetails& details() const { return details_; }
    // The texts of the labels shown ("Nascosto", "Accesso incompleto", "Elemento protetto").
    QStringList labels() const { return labels_; }
    QAbstractButton* revealButton() const { return reveal_; }
    QAbstractButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SpaceMap::Entry entry_;
    SpaceDetails details_;
    QStringList labels_;
    QAbstractButton* reveal_ = nullptr;
    QAbstractButton* close_ = nullptr;
};

class SpaceMapReviewSheet : public QDialog {
    Q_OBJECT
public:
    SpaceMapReviewSheet(std::vector<SpaceMap::Removal> items, const UUID& revision, QWidget* parent = nullptr);

    const std::vector<SpaceMap::Removal>& items() const { return items_; }
    const UUID& revision() const { return revision_; }
    const std::set<SpaceMap::NodeID>& excluded() const { return excluded_; }
    // Ticks or unticks one row (a click on it does the same).
    void setTicked(SpaceMap::NodeID id, bool ticked);
    bool isTicked(SpaceMap::NodeID id) const { return !excluded_.contains(id); }
    QString totalsText() const;
    QListView* list() const { return list_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    PrimaryButton* confirmButton() const { return confirm_; }
    // Presses "Sposta nel Cestino": reports the ticked ids once, when any is ticked.
    void confirm();

signals:
    void confirmed(const std::set<SpaceMap::NodeID>& ids);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    std::vector<SpaceMap::Removal> items_;
    UUID revision_;
    std::set<SpaceMap::NodeID> excluded_;
    bool done_ = false;
    SpaceReviewListModel* model_;
    QListView* list_;
    QLabel* totals_;
    QAbstractButton* cancel_;
    PrimaryButton* confirm_;
};

class SpaceMapFailuresSheet : public QDialog {
    Q_OBJECT
public:
    explicit SpaceMapFailuresSheet(const AppModel& model, QWidget* parent = nullptr);

    // The paths shown, in order, and why each stayed (empty where no reason was reported).
    QStringList paths() const;
    QStringList reasons() const;
    QPlainTextEdit* text() const { return text_; }
    QAbstractButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    const AppModel& model_;
    QPlainTextEdit* text_;
    QAbstractButton* close_;
};

}  // namespace corvane::ui
