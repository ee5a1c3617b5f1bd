#pragma once
// The cleanup screen's long lists: one list model of flattened entries (cleanup rows, the
// show-more button, report captions, cache groups, the language tree, the estimate rows), one
// delegate that paints every kind and knows its click targets, and the list view that turns
// clicks into activations. No widget per row: only the rows on screen are painted.
//
// Entries point into a presentation snapshot that the screen keeps alive for as long as the
// entries exist. Selection and expansion are read at paint time through CleanupListContext, so a
// selection change only repaints; the entries change when the list itself does (area, filter,
// page, expansion, a new snapshot). Main thread only.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "Corvane/UI/Cleanup/CleanupPresenter.h"
#include "Corvane/UI/Kit/EasedLevel.h"

namespace corvane::ui {

enum class CleanupListKind {
    cleanupRow,
    showMore,
    caption,        // a wrapped muted sentence
    logCount,       // "{0} log selezionabili"
    readOnlyToggle,
    cacheGroup,
    languageGroup,
    languageApplication,
    languageResource,
    estimateHeader,
    estimateRow,
};

// What clicking a cleanup row does.
enum class CleanupRowToggle { flat, cache, none };

struct CleanupListEntry {
    CleanupListKind kind = CleanupListKind::cleanupRow;
    const CleanupItem* item = nullptr;
    const CleanupCacheGroup* cacheGroup = nullptr;
    const CleanupLanguageGroup* languageGroup = nullptr;
    const CleanupLanguageApplicationGroup* languageApplication = nullptr;
    RGBColor accent = corvane::CorvaneTheme::mint;
    bool showsCategory = true;
    bool showsApplicationName = true;
    int indent = 0;
    CleanupRowToggle toggle = CleanupRowToggle::flat;
    bool neverSelected = false;  // read-only logs are never drawn selected
    std::string text;            // caption text, button label
    std::string hint;            // accessibility hint of a button
    int nextLimit = 0;           // show-more: the new row limit
    // Caption paddings: left/right, top, bottom.
    int paddingTop = 0;
    int paddingBottom = 0;
    mutable int cachedHeight = -1;  // for entries whose height does not depend on the width

    // Same content (the cached height aside).
    bool sameAs(const CleanupListEntry& other) const;
};

// What the delegate and the model read at paint time.
class CleanupListContext {
public:
    virtual ~CleanupListContext() = default;
    virtual const std::set<std::string>& selectedIDs() const = 0;
    virtual bool hasCurrentHelper() const = 0;
    virtual const CleanupScreenState& screenState() const = 0;
};

enum class CleanupHit { none, row, selection, expansion, details, showMore, readOnlyToggle };

class CleanupListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Extra data roles.
    enum Role { AccessibleIdentifierRole = Qt::UserRole + 1, KindRole };

    explicit CleanupListModel(const CleanupListContext& context, QObject* parent = nullptr);

    // Replaces every entry (a reset).
    void setEntries(std::vector<CleanupListEntry> entries);
    // Keeps the entries both lists start with and replaces the rest by removing and inserting
    // rows, so a view keeps its scroll position above the change (more rows, an expansion).
    void updateEntries(std::vector<CleanupListEntry> entries);
    const std::vector<CleanupListEntry>& entries() const { return entries_; }
    const CleanupListEntry& entry(int row) const { return entries_.at(static_cast<std::size_t>(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const CleanupListContext& context_;
    std::vector<CleanupListEntry> entries_;
};

class CleanupListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    CleanupListDelegate(const CleanupListContext& context, QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // What a click at `point` (viewport coordinates) inside the row `rect` hits.
    CleanupHit hitTest(const CleanupListEntry& entry, const QRect& rect, const QPoint& point) const;
    int heightFor(const CleanupListEntry& entry, int width) const;

private:
    const CleanupListContext& context_;
    QListView* view_;
};

class CleanupListView : public QListView {
    Q_OBJECT
public:
    CleanupListView(const CleanupListContext& context, QWidget* parent = nullptr);

    // The least height of an item row (taller when its texts need it).
    static constexpr int kRowMinimumHeight = 82;

    CleanupListModel* listModel() const { return model_; }
    CleanupListDelegate* listDelegate() const { return delegate_; }
    // The rectangle of a row in viewport coordinates, and a click on one of its targets.
    QRect rowRect(int row) const;
    // Performs what a click on `target` of `row` would do (tests, keyboard).
    void activate(int row, CleanupHit target);
    // The point inside `row` that hits `target`, or a null point.
    QPoint pointFor(int row, CleanupHit target) const;

    // How strongly `row` shows its hover highlight, 0 … 1: it eases in and out over 0.14 s.
    qreal hoverLevel(int row) const;
    // Call just before the selection of many rows changes at once (select all): the rows on
    // screen whose state then changes ease their selected look over 0.14 s.
    void beginSelectionTransition();
    // How strongly a cleanup row shows as selected, 0 … 1, given its state now.
    qreal selectionLevel(int row, bool selectedNow) const;

signals:
    void entryActivated(int row, CleanupHit target);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void hoverRow(int row);
    // Row numbers from `first` on mean other entries now: their transitions end.
    void forgetRows(int first);

    const CleanupListContext& context_;
    CleanupListModel* model_;
    CleanupListDelegate* delegate_;
    // The row the pointer is on (easing in) and the one it left (easing out).
    struct Hover {
        int row = -1;
        EasedLevel* level = nullptr;
    };
    Hover entering_;
    Hover leaving_;
    // Rows on screen and whether each was selected when the transition began.
    std::unordered_map<int, bool> selectionBefore_;
    EasedLevel* selectionFade_ = nullptr;
};

}  // namespace corvane::ui
