#pragma once
// The integrity screen's lists: one list model of entries made by the pages (findings,
// application integrity results, camera and microphone grants, browser data categories with their
// records, recent items, Wi-Fi networks), one delegate that paints every kind and knows its click
// targets, and the list view that turns clicks and keys into activations. No widget per row.
//
// Entries carry copies of what they draw and the key of their record, so a list never points
// into a report the model has replaced; the page makes new entries whenever it draws.
// Main thread only.

#include <string>
#include <variant>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "Corvane/UI/Protection/ProtectionPresenter.h"

namespace corvane::ui {

enum class ProtectionListKind {
    finding,        // 62 high, the whole row toggles
    integrityItem,  // an application's signature result, not clickable
    permission,     // a grant: toggles, or opens the privacy settings
    category,       // a browser data category: check box and expansion
    record,         // one record of an open category
    categoryEmpty,  // the text of an open category with nothing to show
    recentEntry,
    wifiNetwork,
};

using ProtectionListKey = std::variant<std::monostate, std::string, PermissionKey, BrowserItemKey, BrowserRecordKey,
                                       RecentEntryKey, WiFiNetworkKey>;

struct ProtectionListEntry {
    ProtectionListKind kind = ProtectionListKind::finding;
    ProtectionListKey key;
    QString title;
    QString detail;   // second line
    QString extra;    // the badge beside the title, or a category's check symbol
    QString trailing; // count or state at the trailing edge; an integrity result's team line
    QString symbol;   // the row's symbol (category, fallback icon)
    QString toolTip;  // why, where the row says something was not read; empty: none
    std::string iconPath;  // an icon of this file or bundle instead of the symbol; empty: the symbol
    ProtectionTint tint = ProtectionTint::violet;
    bool selected = false;
    bool revocable = true;       // a grant that can be selected
    bool sensitive = false;      // a category marked "sensibile"
    bool highConfidence = false; // an integrity result marked "Minaccia"
    bool unresolved = false;     // a recent item without a readable URL
    bool expanded = false;
    bool tinted = false;         // a category's card while some of its visible records are selected
    bool lastInGroup = false;    // the last row of its category, or of the list: no separator, closes the card
    BrowserPage::CheckState check = BrowserPage::CheckState::none;
    bool checkEnabled = true;
};

enum class ProtectionListHit { none, row, check, expand };

class ProtectionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ProtectionListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // Replaces the entries; when the kinds and keys are unchanged only the rows repaint, so the
    // view keeps its scroll position and current row.
    void setEntries(std::vector<ProtectionListEntry> entries);
    const std::vector<ProtectionListEntry>& entries() const { return entries_; }
    const ProtectionListEntry& entry(int row) const { return entries_.at(static_cast<std::size_t>(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ProtectionListEntry> entries_;
};

class ProtectionListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ProtectionListDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static int height(const ProtectionListEntry& entry);
    // What a click at `point` inside the row `rect` hits.
    static ProtectionListHit hitTest(const ProtectionListEntry& entry, const QRect& rect, const QPoint& point);
    static void paintEntry(QPainter& painter, const QRect& rect, const ProtectionListEntry& entry, bool focused);
};

class ProtectionListView : public QListView {
    Q_OBJECT
public:
    explicit ProtectionListView(QWidget* parent = nullptr);

    ProtectionListModel* listModel() const { return model_; }
    void setEntries(std::vector<ProtectionListEntry> entries);
    const std::vector<ProtectionListEntry>& entries() const { return model_->entries(); }
    // Without its own scrolling, the list is as tall as its rows (inside a scrolling page).
    void setFitsContent(bool fits);

    QRect rowRect(int row) const;
    // The point of `row` that hits `target`, or a null point (tests).
    QPoint pointFor(int row, ProtectionListHit target) const;
    // Does what a click on `target` of `row` does.
    void activate(int row, ProtectionListHit target);

    QSize sizeHint() const override;

signals:
    void entryActivated(int row, ProtectionListHit target);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitHeight();

    ProtectionListModel* model_;
    bool fitsContent_ = false;
};

}  // namespace corvane::ui
