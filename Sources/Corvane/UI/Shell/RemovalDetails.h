#pragma once
// The shared pieces that explain a removal before it happens, used by the cleanup screen, the
// uninstall review and the toolbox:
// - removalMethodKey(item): the one sentence that says how a cleanup row would be removed;
// - RemovalGuidanceLabel: the advice badge of an item (level text and symbol in its colour);
// - RemovalDetailsButton: the small "Dettagli" link that opens RemovalDetailsView, a fixed-size
//   window-modal sheet with what the item is, what removing it costs, when to keep it, why it is
//   (not) preselected, how it would be removed, how it was linked to an application and where it
//   is, with "Mostra nel Finder".
// The pieces compute no advice: hosts pass the guidance and the text keys (Italian, looked up
// when shown); titles and paths are shown verbatim. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "Corvane/Scanner/RemovalGuidance.h"
#include "Corvane/Shared/CleanupItem.h"

class QLabel;

namespace corvane {

// The removal sentence of a cleanup row (first matching rule): not removable, Trash category,
// simulator runtime, administrator removal, language files or universal binaries, else the Trash.
std::string removalMethodKey(const CleanupItem& item);

namespace ui {

// What the details button and sheet show.
struct RemovalDetails {
    std::string title;                          // verbatim
    std::optional<std::string> path;            // verbatim
    RemovalGuidance guidance;
    std::string removalKey;
    std::optional<std::string> attributionKey;
    std::optional<std::string> selectionKey;
    bool operator==(const RemovalDetails&) const = default;
};

struct RemovalDetailSection {
    std::string headingKey;
    std::string textKey;  // for "Percorso" the path itself
    bool operator==(const RemovalDetailSection&) const = default;
};

// The sheet's sections in order; the optional ones only when present.
std::vector<RemovalDetailSection> removalDetailSections(const RemovalDetails& details);
// 690 wide; 660 high with an attribution, else 580.
QSize removalDetailsSize(const RemovalDetails& details);

struct GuidanceBadge {
    const char* textKey;
    const char* symbol;
    QColor color;
};
GuidanceBadge guidanceBadge(RemovalGuidance::Level level);

class RemovalGuidanceLabel : public QWidget {
    Q_OBJECT
public:
    explicit RemovalGuidanceLabel(const RemovalGuidance& guidance, QWidget* parent = nullptr);

    void setGuidance(const RemovalGuidance& guidance);
    QString text() const;
    QString symbol() const;
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RemovalGuidance::Level level_;
};

class RemovalDetailsView : public QDialog {
    Q_OBJECT
public:
    explicit RemovalDetailsView(RemovalDetails details, QWidget* parent = nullptr);

    const RemovalDetails& details() const { return details_; }
    // The headings shown, in order (looked up).
    QStringList headings() const;
    QAbstractButton* closeButton() const { return close_; }
    // Null when the sheet has no path.
    QAbstractButton* revealButton() const { return reveal_; }
    // The title as drawn: at most two lines, the second elided.
    QString displayedTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RemovalDetails details_;
    QLabel* title_;
    QAbstractButton* close_;
    QAbstractButton* reveal_ = nullptr;
    QStringList headings_;
};

class RemovalDetailsButton : public QAbstractButton {
    Q_OBJECT
public:
    RemovalDetailsButton(RemovalDetails details, QColor accent, QWidget* parent = nullptr);

    const RemovalDetails& details() const { return details_; }
    void setDetails(RemovalDetails details);
    // True while the sheet is open.
    bool isShowingDetails() const { return sheet_ && sheet_->isVisible(); }
    RemovalDetailsView* sheet() const { return sheet_.data(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showDetails();

    RemovalDetails details_;
    QColor accent_;
    QPointer<RemovalDetailsView> sheet_;
};

}  // namespace ui
}  // namespace corvane
