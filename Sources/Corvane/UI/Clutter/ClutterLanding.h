#pragma once
// The files screen before its first completed scan: the mode selector, the chosen mode's
// headline and explanation, "Analizza cartella utente" and the folder button, the last scanned
// folder when there is one, and the mascot, on a rounded gradient card. It sizes the headline
// (3.3 % of its width, 31 … 40 points) and the mascot (42 % of its width, at most 430) to the
// space it is given. It scans nothing itself: the buttons ask the screen. Main thread only.

#include <optional>
#include <string>

#include <QWidget>

#include "Corvane/UI/Clutter/ClutterPresenter.h"

class QLabel;
class QSpacerItem;

namespace corvane::ui {

class ClutterModeSelector;
class CorvaneSectionMascotView;
class PlainButton;
class PrimaryButton;

class ClutterLanding : public QWidget {
    Q_OBJECT
public:
    explicit ClutterLanding(QWidget* parent = nullptr);

    void setMode(ClutterMode mode);
    // The last scanned folder's name, shown as it is; nothing hides the line.
    void setSelectedFolder(const std::optional<std::string>& folder);

    ClutterModeSelector* modeSelector() const { return selector_; }
    PrimaryButton* scanHomeButton() const { return scanHome_; }
    PlainButton* chooseFolderButton() const { return chooseFolder_; }
    QLabel* headline() const { return headline_; }
    QLabel* explanation() const { return explanation_; }
    // The last-folder line, and whether it is shown (not without a folder).
    PlainButton* folderLine() const { return folderLine_; }
    bool showsFolderLine() const;
    // The last search's outcome when it gave no list (ClutterPresenter::landingNote); none hides it.
    void setLastSearchNote(const std::optional<ClutterLandingNote>& note);
    QLabel* lastSearchNote() const { return lastSearch_; }
    bool showsLastSearchNote() const;
    CorvaneSectionMascotView* mascot() const { return mascot_; }

signals:
    void modeChosen(ClutterMode mode);
    void scanHomeRequested();
    void chooseFolderRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitToWidth();

    ClutterMode mode_ = ClutterMode::largeFiles;
    ClutterModeSelector* selector_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* lastSearch_ = nullptr;
    PrimaryButton* scanHome_ = nullptr;
    PlainButton* chooseFolder_ = nullptr;
    QWidget* folderBox_ = nullptr;
    PlainButton* folderLine_ = nullptr;
    CorvaneSectionMascotView* mascot_ = nullptr;
    QSpacerItem* mascotRoom_ = nullptr;
};

}  // namespace corvane::ui
