#pragma once
// The "Avvio e sistema" screen's small painted pieces: its backdrop, the hero's readouts, the
// rail's category entries, the icon tile of a launch item with its icon cache, the maintenance
// task rows and the lists' empty state. Each draws what it is given; none reads the model.
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QWidget>

#include "Corvane/UI/Kit/EasedLevel.h"
#include "Corvane/UI/Performance/PerformancePresenter.h"

class QLabel;
class QPainter;

namespace corvane::ui {

class SymbolView;

// A label that wraps its text and asks its layout for the height its lines take at the width it
// is given; a wrapped label's own size hint assumes a width of its choosing, which can leave a
// longer translation's last line outside the label.
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

struct PerformanceBackdrop {
    // An amber glow near the top-left and a faint ice glow near the bottom-right over `rect`;
    // nothing else, so what lies below shows through.
    static void paint(QPainter& painter, const QRectF& rect);
};

// A number over its caption, framed to a fixed width (texts already looked up).
class PerformanceReadout : public QWidget {
    Q_OBJECT
public:
    PerformanceReadout(int width, QWidget* parent = nullptr);
    void setTexts(const PerformanceReadoutTexts& texts);
    void setReadoutWidth(int width);
    QLabel* valueLabel() const { return value_; }
    QLabel* captionLabel() const { return label_; }

private:
    QLabel* value_;
    QLabel* label_;
};

// One category of the rail: its symbol on an accent tile, title and value, a wash and an accent
// bar while it is the chosen category (eased over 0.18 s when the user picks it).
class StartupRailButton : public QAbstractButton {
    Q_OBJECT
public:
    StartupRailButton(StartupCatalog catalog, QWidget* parent = nullptr);

    StartupCatalog catalog() const { return catalog_; }
    void setValue(const QString& value);
    QString value() const { return value_; }
    void setChosen(bool chosen, bool animated);
    bool isChosen() const { return chosen_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StartupCatalog catalog_;
    QString value_;
    bool chosen_ = false;
    EasedLevel level_;
};

// Icons of launch and login items: an existing bundle's own picture, looked up once per path
// (once it has loaded) until the list they belong to changes (newRevision). A path with nothing
// behind it or no picture of its own gets no icon, and the tile shows its fallback symbol instead.
class LaunchItemIcons {
public:
    // The icon of an existing path; nullopt when nothing is there.
    using Provider = std::function<std::optional<QPixmap>(const std::string& path)>;

    explicit LaunchItemIcons(Provider provider = {});

    const std::optional<QPixmap>& icon(const std::string& path);
    // Forgets every icon: the list changed.
    void newRevision() { icons_.clear(); }
    // How many times the provider was asked.
    int lookups() const { return lookups_; }

    // The default provider: an application bundle's own picture, decoded on the kit's icon thread
    // (ApplicationIconCache; nothing until it has arrived); nothing for any other path, for a
    // bundle without a picture of its own, or when the path does not exist (links are not
    // followed): the tile shows its fallback symbol. Never the desktop's icon provider.
    static std::optional<QPixmap> workspaceIcon(const std::string& path);
    // The 34-point tile: the icon inset 4 points, else the fallback symbol (15 points) in the
    // accent; on the accent at 9 % with corners of 9.
    static void paintTile(QPainter& painter, const QRectF& tile, const std::optional<QPixmap>& icon,
                          const QString& fallback, const QColor& accent);

private:
    Provider provider_;
    std::unordered_map<std::string, std::optional<QPixmap>> icons_;
    std::optional<QPixmap> loading_;  // the answer for an icon still loading, not kept
    int lookups_ = 0;
};

// The tile of one launch item as a widget (the detail sheet's header).
class LaunchItemIconView : public QWidget {
    Q_OBJECT
public:
    LaunchItemIconView(const std::optional<std::string>& path, const QString& fallback, const QColor& accent,
                       const LaunchItemIcons::Provider& provider, QWidget* parent = nullptr);
    bool showsIcon() const { return icon_.has_value(); }
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QPixmap> icon_;
    QString fallback_;
    QColor accent_;
};

// One maintenance task: a row-wide button with its symbol, title, second line (wrapped, never
// cut), the password note, and "Esegui" or the outcome of its last run at the trailing end.
class MaintenanceRowButton : public QAbstractButton {
    Q_OBJECT
public:
    MaintenanceRowButton(MaintenanceTaskID task, QWidget* parent = nullptr);

    MaintenanceTaskID task() const { return task_; }
    void setPresentation(const MaintenanceRowPresentation& row);
    const MaintenanceRowPresentation& presentation() const { return row_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The text column's width in a row `width` wide.
    qreal textWidth(qreal width) const;

    MaintenanceTaskID task_;
    MaintenanceRowPresentation row_;
};

// The empty state of a list: a symbol, a title and a detail, centred (keys looked up here).
class StartupEmptyState : public QWidget {
    Q_OBJECT
public:
    StartupEmptyState(const QString& symbol, const QString& title, const QString& detail, const QColor& accent,
                      QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }

private:
    QLabel* title_;
    QLabel* detail_;
};

}  // namespace corvane::ui
