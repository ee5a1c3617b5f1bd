/*
 * Builds the Qt widget for the trash tool screen. A header holds a spinner and a rescan button.
 * Below it, a stacked area shows a reading placeholder until the model has a trash report, then
 * the report page: selection bar, row list, Mail note and delete footer. The list's rows come from
 * TrashToolPresenter::rows and are cached in rows_. The nested Rows class serves them to
 * RowListView, resolving each row's positions against the model's report, recovery paths and
 * counts at call time. Model changes resync the rows at once and schedule a full refresh, and
 * every user action calls the model and then refreshNow.
 */
#include "Corvane/UI/Toolbox/TrashToolView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/BusySpinner.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Toolbox/RowList.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Toolbox/ToolboxWidgets.h"
#include "Corvane/UI/Toolbox/TrashTypeIconCache.h"

namespace corvane::ui {

namespace {

// Side inset of every row's content box; pathLines subtracts it twice to predict the width body
// will give a recovery path.
constexpr int kInsetX = 16;
// Added above every row that opens a block and below the last row, both in rowHeight and in body,
// so the two must change together or content drifts out of its row.
constexpr int kGroupGap = 12;
constexpr int kEntryRowHeight = 48;
// Entries with a diagnostic need room for two lines: paintEntry puts the name at top+10 (18 high)
// and the note at top+29 (17 high), ending at 46 of these 58 pixels.
constexpr int kEntryRowHeightWithNote = 58;
constexpr int kSourceRowHeight = 54;
// Checkbox column width; the source header's clickable checkbox area is this plus 4 pixels.
constexpr int kCheckboxWidth = 21;
constexpr int kIconWidth = 24;
constexpr int kIconHeight = 26;
constexpr int kRowSpacing = 9;
// Right-hand column for an entry's size. hitTest's toggle area ends where it begins, and
// paintEntry's name width subtracts it plus an 8-pixel gap.
constexpr int kSizeColumn = 96;

// The toolbox section's accent at the given opacity, used for links, checkboxes, the spinners and
// the header symbol.
QColor trashAccent(qreal opacity = 1.0) { return CorvaneTheme::accent(AppSection::toolbox, opacity); }

QFont noticeFont() { return Fonts::system(11, Fonts::medium); }
QFont linkFont() { return Fonts::system(11, Fonts::semibold); }
QFont smallFont() { return Fonts::system(11); }
QFont entryNameFont() { return Fonts::system(11.5, Fonts::semibold); }
// Monospaced digits keep right-aligned sizes lined up from row to row.
QFont sizeFont() { return Fonts::system(11, Fonts::semibold, 0, Fonts::Design::monospacedDigits); }
QFont sourceNameFont() { return Fonts::system(12, Fonts::semibold); }

// The rows that open a block of the list (a notice, a Trash, the receipt) get the list's gap above.
bool opensBlock(const std::vector<TrashRow>& rows, std::size_t index) {
    switch (rows[index].kind) {
        case TrashRowKind::rescanNotice:
        case TrashRowKind::partialNotice:
        case TrashRowKind::sourceHeader:
        case TrashRowKind::noSources: return true;
        case TrashRowKind::receiptSize: return true;
        case TrashRowKind::recoveryHeading: return index == 0 || rows[index - 1].kind == TrashRowKind::sourceEmpty ||
                                                   rows[index - 1].kind == TrashRowKind::entry ||
                                                   rows[index - 1].kind == TrashRowKind::moreEntries ||
                                                   rows[index - 1].kind == TrashRowKind::noSources;
        default: return false;
    }
}

}  // namespace

// ---- The list's rows ----

class TrashToolView::Rows final : public RowSource {
public:
    // Keeps a reference to the view and reads its rows_ and model_ on every call. The view owns
    // this object through source_.
    explicit Rows(const TrashToolView& view) : view_(view) {}

    int rowCount() const override { return static_cast<int>(view_.rows_.size()); }

    // Height is the kind's base height plus the block gaps. Example: a sourceHeader that is also
    // the last row is 54 + 12 + 12 = 78, and body then leaves it a 54-pixel content box.
    int rowHeight(int row, int width) const override {
        const auto index = static_cast<std::size_t>(row);
        const TrashRow& r = view_.rows_[index];
        int height = 0;
        switch (r.kind) {
            case TrashRowKind::rescanNotice:
            case TrashRowKind::partialNotice: height = 18; break;
            case TrashRowKind::sourceHeader: height = kSourceRowHeight; break;
            case TrashRowKind::sourceDiagnostic: height = 22; break;
            case TrashRowKind::fullDiskAccess: height = 24; break;
            // The height follows the entry's diagnostic, so it must agree with the two-line layout
            // in paintEntry.
            case TrashRowKind::entry: height = entry(r).diagnostic ? kEntryRowHeightWithNote : kEntryRowHeight; break;
            case TrashRowKind::sourceEmpty: height = 38; break;
            case TrashRowKind::moreEntries: height = 36; break;
            case TrashRowKind::noSources: height = 22; break;
            case TrashRowKind::receiptSize: height = 28; break;
            case TrashRowKind::receiptFailureCount:
            case TrashRowKind::receiptFailure:
            case TrashRowKind::recoveryHeading: height = 21; break;
            case TrashRowKind::moreFailures:
            case TrashRowKind::moreRecoveryPaths: height = 26; break;
            // One line of path fits in 19 pixels; two lines get 33, which paintPath splits into
            // two lines of 16.5.
            case TrashRowKind::recoveryPath: height = pathLines(r, width) == 1 ? 19 : 33; break;
        }
        if (opensBlock(view_.rows_, index)) height += kGroupGap;
        if (index + 1 == view_.rows_.size()) height += kGroupGap;
        return height;
    }

    // Each paint builds a fresh TrashModelView from the model, so checkbox states and enabled
    // states reflect the model at paint time, not at the last sync.
    void paintRow(QPainter& painter, const QRect& full, int row, bool hovered) const override {
        const auto index = static_cast<std::size_t>(row);
        const TrashRow& r = view_.rows_[index];
        const QRect rect = body(index, full);
        const TrashModelView model = TrashModelView::of(view_.model_);
        switch (r.kind) {
            case TrashRowKind::rescanNotice:
                paintNotice(painter, rect, QStringLiteral("arrow.clockwise"),
                            qtext(L10n::tr("Ripeti la lettura prima di selezionare altri elementi.")));
                break;
            case TrashRowKind::partialNotice:
                paintNotice(painter, rect, QStringLiteral("exclamationmark.circle"),
                            qtext(L10n::tr("Lettura parziale: alcuni elementi non sono accessibili.")));
                break;
            case TrashRowKind::sourceHeader: paintSource(painter, rect, r, model, hovered); break;
            case TrashRowKind::sourceDiagnostic:
                // Dereferences the source's diagnostic and leaves the bottom 8 pixels of the row
                // empty below the note.
                paintRowText(painter, QRectF(rect).adjusted(0, 0, 0, -8), qtext(TrashToolPresenter::diagnosticText(*source(r).diagnostic)),
                             smallFont(), CorvaneTheme::amber());
                break;
            // Shortened by 8 pixels like the diagnostic row; hitTest uses the same adjusted
            // rectangle so the clickable box matches the painted link.
            case TrashRowKind::fullDiskAccess: paintLink(painter, rect.adjusted(0, 0, 0, -8), fullDiskAccessTitle()); break;
            case TrashRowKind::entry: paintEntry(painter, rect, r, model, hovered); break;
            case TrashRowKind::sourceEmpty:
                paintRowText(painter, rect, qtext(TrashToolPresenter::sourceEmptyText(source(r))), smallFont(), CorvaneTheme::muted());
                break;
            case TrashRowKind::moreEntries: paintLink(painter, rect, qtext(L10n::tr("Mostra altri elementi"))); break;
            case TrashRowKind::noSources:
                paintRowText(painter, rect, qtext(L10n::tr("Nessun Cestino accessibile trovato.")), Fonts::system(13),
                             CorvaneTheme::muted());
                break;
            case TrashRowKind::receiptSize:
                // Pushed 8 pixels down inside its row, below the block gap that body already
                // removed.
                paintRowText(painter, rect.adjusted(0, 8, 0, 0), qtext(TrashToolPresenter::receiptSizeText(model.lastRemovedBytes)),
                             linkFont(), CorvaneTheme::text());
                break;
            case TrashRowKind::receiptFailureCount:
                // Reads the number of failed outcomes straight from the model view, then
                // dereferences that list.
                paintRowText(painter, rect, qtext(TrashToolPresenter::failureCountText(model.failedOutcomes->size())),
                             linkFont(), CorvaneTheme::text());
                break;
            case TrashRowKind::receiptFailure:
                paintRowText(painter, rect,
                             qtext(TrashToolPresenter::failureText((*model.failedOutcomes)[r.item], *model.lastAttempted)),
                             smallFont(), CorvaneTheme::amber());
                break;
            case TrashRowKind::moreFailures: paintLink(painter, rect, qtext(L10n::tr("Mostra altri esiti"))); break;
            case TrashRowKind::recoveryHeading:
                paintRowText(painter, rect, qtext(L10n::tr("Contenuti conservati per il recupero:")), linkFont(),
                             CorvaneTheme::text());
                break;
            case TrashRowKind::recoveryPath: paintPath(painter, rect, r); break;
            case TrashRowKind::moreRecoveryPaths: paintLink(painter, rect, qtext(L10n::tr("Mostra altri percorsi"))); break;
        }
    }

    // Returns the action target under the point, or 0 for none. It uses the same body rectangle as
    // paintRow, so clicks land on what was painted.
    int hitTest(int row, const QRect& full, const QPoint& point) const override {
        const auto index = static_cast<std::size_t>(row);
        const TrashRow& r = view_.rows_[index];
        const QRect rect = body(index, full);
        const TrashModelView model = TrashModelView::of(view_.model_);
        switch (r.kind) {
            case TrashRowKind::entry: {
                // The checkbox, the icon and the name: everything left of the size.
                const QRect toggle(rect.left(), rect.top(), rect.width() - kSizeColumn, rect.height());
                // Inside the toggle area the entry still yields no target unless the presenter
                // allows toggling it, so a click on a locked entry does nothing.
                return toggle.contains(point) && TrashToolPresenter::entryCanToggle(entry(r), source(r), model) ? entryToggle : 0;
            }
            case TrashRowKind::sourceHeader: {
                // The checkbox's hit area is the full row height and 4 pixels wider than the
                // painted checkbox column.
                const QRect checkbox(rect.left(), rect.top(), kCheckboxWidth + 4, rect.height());
                return checkbox.contains(point) && TrashToolPresenter::sourceCheckboxEnabled(model, eligible(r)) ? sourceToggle : 0;
            }
            // Only the link text's own width, from linkBox, is clickable, not the whole row;
            // paintLink paints into the same box.
            case TrashRowKind::moreEntries: return linkBox(rect, qtext(L10n::tr("Mostra altri elementi"))).contains(point) ? moreEntries : 0;
            case TrashRowKind::fullDiskAccess:
                return linkBox(rect.adjusted(0, 0, 0, -8), fullDiskAccessTitle()).contains(point) ? fullDiskAccess : 0;
            case TrashRowKind::moreFailures: return linkBox(rect, qtext(L10n::tr("Mostra altri esiti"))).contains(point) ? moreFailures : 0;
            case TrashRowKind::moreRecoveryPaths:
                return linkBox(rect, qtext(L10n::tr("Mostra altri percorsi"))).contains(point) ? moreRecoveryPaths : 0;
            default: return 0;
        }
    }

    // The target a keyboard activation sends, chosen by row kind alone, with no point to test;
    // rows without an action return 0.
    int keyTarget(int row) const override {
        switch (view_.rows_[static_cast<std::size_t>(row)].kind) {
            case TrashRowKind::entry: return entryToggle;
            case TrashRowKind::sourceHeader: return sourceToggle;
            case TrashRowKind::moreEntries: return moreEntries;
            case TrashRowKind::fullDiskAccess: return fullDiskAccess;
            case TrashRowKind::moreFailures: return moreFailures;
            case TrashRowKind::moreRecoveryPaths: return moreRecoveryPaths;
            default: return 0;
        }
    }

    // Entries and Trashes read as a formatted selection label with their name; recovery paths read
    // as the path itself.
    QString accessibleText(int row) const override {
        const TrashRow& r = view_.rows_[static_cast<std::size_t>(row)];
        if (r.kind == TrashRowKind::entry) return qtext(L10n::format("Seleziona elemento del Cestino · {0}", entry(r).name));
        if (r.kind == TrashRowKind::sourceHeader) return qtext(L10n::format("Seleziona Cestino · {0}", source(r).name));
        if (r.kind == TrashRowKind::recoveryPath) return qtext(path(r));
        return {};
    }

    // Built from the record's id with a distinct prefix, so an entry and a Trash sharing an id
    // string still get different IDs.
    QString automationID(int row) const override {
        const TrashRow& r = view_.rows_[static_cast<std::size_t>(row)];
        if (r.kind == TrashRowKind::entry) return qtext("trash-entry:" + entry(r).id);
        if (r.kind == TrashRowKind::sourceHeader) return qtext("trash-source:" + source(r).id);
        return {};
    }

    QString toolTip(int row, const QRect&, const QPoint&) const override {
        const TrashRow& r = view_.rows_[static_cast<std::size_t>(row)];
        if (r.kind == TrashRowKind::recoveryPath) return qtext(path(r));
        if (r.kind == TrashRowKind::entry) return qtext(entry(r).name);
        return {};
    }

    // Only recovery paths give text to copy; every other row gives an empty string.
    QString copyText(int row) const override {
        const TrashRow& r = view_.rows_[static_cast<std::size_t>(row)];
        return r.kind == TrashRowKind::recoveryPath ? qtext(path(r)) : QString();
    }

private:
    // Dereferences the model's optional report. syncRows builds no rows while no report exists, so
    // a row only reaches here once one does.
    const TrashScanReport& report() const { return *view_.model_.trashReport(); }
    const TrashSource& source(const TrashRow& r) const { return report().sources[r.source]; }
    const TrashEntry& entry(const TrashRow& r) const { return report().entries[r.item]; }
    // For a recoveryPath row, item indexes the model's recovery path list.
    const std::string& path(const TrashRow& r) const { return view_.model_.trashRecoveryPaths()[r.item]; }
    // A Trash missing from the eligible counts map counts as 0 eligible entries.
    int eligible(const TrashRow& r) const {
        const auto& counts = view_.model_.trashEligibleCountsBySource();
        const auto found = counts.find(source(r).id);
        return found == counts.end() ? 0 : found->second;
    }
    static QString fullDiskAccessTitle() { return qtext(L10n::tr("Apri Accesso completo al disco")); }

    // The row's content box: the list's side insets, without the gaps above and below.
    QRect body(std::size_t index, const QRect& full) const {
        // Starts from the full row, drops the side insets, then removes the same gaps rowHeight
        // added, in the same two cases.
        QRect rect = full.adjusted(kInsetX, 0, -kInsetX, 0);
        if (opensBlock(view_.rows_, index)) rect.setTop(rect.top() + kGroupGap);
        if (index + 1 == view_.rows_.size()) rect.setBottom(rect.bottom() - kGroupGap);
        return rect;
    }

    // The link's box is its text width in the link font plus 4 pixels, left-aligned and as tall as
    // the row.
    static QRect linkBox(const QRect& rect, const QString& title) {
        const int width = static_cast<int>(textWidth(title, linkFont())) + 4;
        return QRect(rect.left(), rect.top(), width, rect.height());
    }

    static void paintLink(QPainter& painter, const QRect& rect, const QString& title) {
        paintRowText(painter, linkBox(rect, title), title, linkFont(), trashAccent());
    }

    // The symbol gets a 16-pixel column and the text starts at 22, which leaves a 6-pixel gap.
    static void paintNotice(QPainter& painter, const QRect& rect, const QString& symbol, const QString& text) {
        paintRowSymbol(painter, QRectF(rect.left(), rect.top(), 16, rect.height()), symbol, 11, CorvaneTheme::amber());
        paintRowText(painter, QRectF(rect.left() + 22, rect.top(), rect.width() - 22, rect.height()), text, noticeFont(),
                     CorvaneTheme::amber());
    }

    // Lays out, left to right: checkbox, an 18-wide kind symbol, the name up to 8 pixels before a
    // 150-wide right column, and the right column holding the size above the count.
    void paintSource(QPainter& painter, const QRect& rect, const TrashRow& r, const TrashModelView& model, bool hovered) const {
        const TrashSource& record = source(r);
        // A Trash missing from the selected counts map counts as 0 selected.
        const int selected = [&] {
            const auto& counts = view_.model_.selectedTrashCountsBySource();
            const auto found = counts.find(record.id);
            return found == counts.end() ? 0 : found->second;
        }();
        const int choosable = eligible(r);
        const bool enabled = TrashToolPresenter::sourceCheckboxEnabled(model, choosable);
        qreal x = rect.left();
        paintRowSymbol(painter, QRectF(x, rect.top(), kCheckboxWidth, rect.height()),
                       qtext(TrashToolPresenter::sourceCheckboxSymbol(selected, choosable)), 17,
                       trashAccent(enabled ? (hovered ? 1.0 : 0.95) : 0.42));
        x += kCheckboxWidth + kRowSpacing;
        paintRowSymbol(painter, QRectF(x, rect.top(), 18, rect.height()), qtext(TrashToolPresenter::sourceKindSymbol(record.kind)),
                       13, CorvaneTheme::muted());
        x += 18 + kRowSpacing;
        // The right column is inset 10 pixels top and bottom. With the usual 54-pixel body it is
        // 34 high, so size and count get 17 pixels each.
        const QRectF right(rect.right() - 150, rect.top() + 10, 150, rect.height() - 20);
        paintRowText(painter, QRectF(x, rect.top(), right.left() - 8 - x, rect.height()), qtext(record.name), sourceNameFont(),
                     CorvaneTheme::text());
        const qreal half = right.height() / 2;
        paintRowText(painter, QRectF(right.left(), right.top(), right.width(), half),
                     qtext(TrashToolPresenter::sourceSizeText(record)), sizeFont(), CorvaneTheme::text(),
                     Qt::AlignRight | Qt::AlignVCenter);
        paintRowText(painter, QRectF(right.left(), right.top() + half, right.width(), half),
                     qtext(TrashToolPresenter::sourceCountText(record)), smallFont(), CorvaneTheme::muted(),
                     Qt::AlignRight | Qt::AlignVCenter);
    }

    // Checkbox and icon are centred vertically. The name takes the middle, or the name plus a
    // diagnostic note, and the size is right-aligned in its own column.
    void paintEntry(QPainter& painter, const QRect& rect, const TrashRow& r, const TrashModelView& model, bool hovered) const {
        const TrashEntry& record = entry(r);
        const bool selected = view_.model_.selectedTrashIDs().contains(record.id);
        const bool canToggle = TrashToolPresenter::entryCanToggle(record, source(r), model);
        // The hover wash appears only on entries that can toggle and reaches 6 pixels past each
        // side of the content box.
        if (hovered && canToggle) {
            painter.fillRect(rect.adjusted(-6, 1, 6, -1), CorvaneTheme::white(0.025));
        }
        // A 1-pixel separator along the entry's bottom edge.
        painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), CorvaneTheme::white(0.04));
        const QString symbol = qtext(TrashToolPresenter::entryCheckboxSymbol(record, selected));
        // Selected entries take the accent. Others are muted, and fainter (0.55) when they can't
        // be toggled.
        const QColor tint = selected ? trashAccent() : CorvaneTheme::muted(canToggle ? 1.0 : 0.55);
        qreal x = rect.left();
        // Entries that can be emptied get a 17-point checkbox symbol; the rest get a smaller
        // 12-point one.
        paintRowSymbol(painter, QRectF(x, rect.center().y() - 14, kCheckboxWidth, 28), symbol, record.canEmpty ? 17 : 12, tint);
        x += kCheckboxWidth + kRowSpacing;
        // The icon comes from the shared cache, keyed by the entry's name and whether it is a
        // directory.
        const QIcon icon = TrashTypeIconCache::shared().image(qtext(record.name), record.isDirectory);
        icon.paint(&painter, QRect(static_cast<int>(x), rect.center().y() - kIconHeight / 2, kIconWidth, kIconHeight));
        x += kIconWidth + kRowSpacing;
        // The name's width stops 8 pixels before the size column.
        const qreal nameWidth = rect.right() - kSizeColumn - 8 - x;
        if (record.diagnostic) {
            paintRowText(painter, QRectF(x, rect.top() + 10, nameWidth, 18), qtext(record.name), entryNameFont(), CorvaneTheme::text());
            paintRowText(painter, QRectF(x, rect.top() + 29, nameWidth, 17), qtext(TrashToolPresenter::diagnosticText(*record.diagnostic)),
                         smallFont(), CorvaneTheme::amber());
        } else {
            paintRowText(painter, QRectF(x, rect.top(), nameWidth, rect.height()), qtext(record.name), entryNameFont(),
                         CorvaneTheme::text());
        }
        paintRowText(painter, QRectF(rect.right() - kSizeColumn, rect.top(), kSizeColumn, rect.height()),
                     qtext(TrashToolPresenter::entrySizeText(record)), sizeFont(), CorvaneTheme::text(),
                     Qt::AlignRight | Qt::AlignVCenter);
    }

    // A recovery folder on one line, or on two with the second shortened in the middle.
    int pathLines(const TrashRow& r, int width) const {
        // Predicts the line count from the list width minus both insets, the same width body gives
        // the path's content box.
        return textWidth(qtext(path(r)), smallFont()) <= width - 2 * kInsetX ? 1 : 2;
    }

    // A path that fits is painted on one line. Otherwise line one gets the longest prefix that
    // fits, and line two gets the rest, elided in the middle if still too wide. Example: if only
    // the first 40 characters fit, line two starts at character 40.
    void paintPath(QPainter& painter, const QRect& rect, const TrashRow& r) const {
        const QString text = qtext(path(r));
        const QFont font = smallFont();
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(text) <= rect.width()) {
            paintRowText(painter, rect, text, font, CorvaneTheme::muted());
            return;
        }
        // Starts at 1, so the first line holds at least one character even when not even that
        // fits.
        int cut = 1;
        while (cut < text.size() && metrics.horizontalAdvance(text.left(cut + 1)) <= rect.width()) ++cut;
        // Half the content height per line, 16.5 pixels in a 33-pixel two-line row.
        const qreal line = rect.height() / 2.0;
        paintRowText(painter, QRectF(rect.left(), rect.top(), rect.width(), line), text.left(cut), font, CorvaneTheme::muted());
        paintRowText(painter, QRectF(rect.left(), rect.top() + line, rect.width(), line), text.mid(cut), font,
                     CorvaneTheme::muted(), Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    }

    const TrashToolView& view_;
};

// ---- The screen ----

struct TrashToolView::Widgets {
    // Pointers to the child widgets made in build; each is created with a parent in the widget
    // tree, and this struct only keeps them for refreshNow and the actions.
    BusySpinner* headerSpinner = nullptr;
    PlainButton* rescan = nullptr;
    QStackedWidget* stack = nullptr;
    QWidget* placeholder = nullptr;
    QWidget* reportPage = nullptr;
    QLabel* count = nullptr;
    QLabel* size = nullptr;
    PlainButton* info = nullptr;
    QWidget* popover = nullptr;
    PlainButton* selectAll = nullptr;
    PlainButton* deselect = nullptr;
    RowListView* list = nullptr;
    PrimaryButton* deleteButton = nullptr;
};

// Makes source_ in the initializer list because build hands source_.get() to the RowListView. The
// connects come after build, since their handlers use the widgets, and refreshNow then fills the
// screen once.
TrashToolView::TrashToolView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), source_(std::make_unique<Rows>(*this)), widgets_(std::make_unique<Widgets>()) {
    setObjectName(QStringLiteral("trashToolView"));
    build();
    // Only later changes of the revision run the handler, not the one in force now.
    connect(&model_, &AppModel::trashReportRevisionChanged, this, &TrashToolView::onRevisionChanged);
    // Any model change resyncs the rows at once, because rows only hold positions and Rows
    // resolves them against whatever report the model holds now.
    connect(&model_, &AppModel::changed, this, [this] {
        // The rows point into the model's report: they follow it at once, the rest of the screen a moment later.
        syncRows();
        scheduleRefresh();
    });
    refreshNow();
}

// Defined here, where Rows and Widgets are complete types, so the unique pointers holding them can
// destroy them.
TrashToolView::~TrashToolView() = default;

// Builds the header, a hairline, then the stack: the reading placeholder first, then the report
// page with selection bar, list, Mail note and footer. It also builds the popover, parented to
// this widget.
void TrashToolView::build() {
    Widgets& w = *widgets_;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(12);
    headerRow->addWidget(new SymbolView(QStringLiteral("trash.fill"), 19, trashAccent(), header));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(makeLabel(qtext(TrashToolPresenter::title()), Fonts::system(17, Fonts::semibold), CorvaneTheme::text(), header));
    titles->addWidget(makeLabel(qtext(TrashToolPresenter::subtitle()), smallFont(), CorvaneTheme::muted(), header, true));
    headerRow->addLayout(titles, 1);
    // Shown only while the model is working; refreshNow sets its visibility.
    w.headerSpinner = new BusySpinner(16, trashAccent(), header);
    headerRow->addWidget(w.headerSpinner);
    // Enabled only while the model is idle; refreshNow sets this.
    w.rescan = new PlainButton(qtext(L10n::tr("Ripeti la lettura")), QString(), linkFont(), trashAccent(), header);
    w.rescan->setObjectName(QStringLiteral("trash-rescan"));
    connect(w.rescan, &QAbstractButton::clicked, this, &TrashToolView::rescan);
    headerRow->addWidget(w.rescan);
    column->addWidget(header);
    column->addWidget(new HairLine(Qt::Horizontal, 0.04, 0, this));

    // Switches between the reading placeholder and the report page; refreshNow picks the page.
    w.stack = new QStackedWidget(this);
    w.placeholder = new QWidget(w.stack);
    auto* reading = new QVBoxLayout(w.placeholder);
    reading->setSpacing(12);
    reading->addStretch(1);
    reading->addWidget(new BusySpinner(24, trashAccent(), w.placeholder), 0, Qt::AlignHCenter);
    reading->addWidget(makeLabel(qtext(L10n::tr("Leggo i Cestini del Mac e dei dischi collegati…")), Fonts::system(12, Fonts::medium),
                                 CorvaneTheme::text(), w.placeholder),
                       0, Qt::AlignHCenter);
    reading->addWidget(makeLabel(qtext(L10n::tr("Nessun elemento viene eliminato durante la lettura.")), smallFont(),
                                 CorvaneTheme::muted(), w.placeholder),
                       0, Qt::AlignHCenter);
    reading->addStretch(1);
    w.stack->addWidget(w.placeholder);

    w.reportPage = new QWidget(w.stack);
    auto* report = new QVBoxLayout(w.reportPage);
    report->setContentsMargins(0, 0, 0, 0);
    report->setSpacing(0);

    // Selection bar.
    auto* bar = new QWidget(w.reportPage);
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(16, 10, 16, 10);
    barColumn->setSpacing(8);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    // Empty here; refreshNow writes the selection count and size from the presenter's selection
    // bar.
    w.count = makeLabel({}, linkFont(), CorvaneTheme::text(), bar);
    w.count->setObjectName(QStringLiteral("trashSelectedCount"));
    w.size = makeLabel({}, Fonts::system(12, Fonts::semibold, 0, Fonts::Design::monospacedDigits), CorvaneTheme::text(), bar);
    first->addWidget(w.count);
    first->addStretch(1);
    first->addWidget(w.size);
    barColumn->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(10);
    auto* allocated = new QHBoxLayout;
    allocated->setSpacing(4);
    allocated->addWidget(makeLabel(qtext(L10n::tr("Spazio allocato")), smallFont(), CorvaneTheme::muted(), bar));
    // One text serves twice: as the info button's accessible name and as the popover's note.
    const QString explanation = qtext(L10n::tr(
        "Lo spazio allocato conta una sola volta i collegamenti fisici allo stesso file. Può differire dalla somma dei percorsi e "
        "dallo spazio effettivamente liberabile."));
    w.info = new PlainButton(QString(), QStringLiteral("info.circle"), smallFont(), CorvaneTheme::muted(), bar);
    w.info->setAccessibleName(explanation);
    w.info->setObjectName(QStringLiteral("trashMeasurementInfo"));
    connect(w.info, &QAbstractButton::clicked, this, &TrashToolView::toggleMeasurementInfo);
    allocated->addWidget(w.info);
    second->addLayout(allocated);
    second->addStretch(1);
    // Built without a title; refreshNow sets its label and enabled state from the presenter.
    w.selectAll = new PlainButton(QString(), QString(), linkFont(), trashAccent(), bar);
    w.selectAll->setObjectName(QStringLiteral("trash-select-all"));
    connect(w.selectAll, &QAbstractButton::clicked, this, &TrashToolView::selectAll);
    w.deselect = new PlainButton(qtext(L10n::tr("Deseleziona")), QString(), linkFont(), trashAccent(), bar);
    w.deselect->setObjectName(QStringLiteral("trashDeselect"));
    connect(w.deselect, &QAbstractButton::clicked, this, &TrashToolView::deselectAll);
    second->addWidget(w.selectAll);
    second->addWidget(w.deselect);
    barColumn->addLayout(second);
    report->addWidget(bar);

    // The popover of the measurement note.
    w.popover = new QFrame(this, Qt::Popup);
    w.popover->setObjectName(QStringLiteral("trashMeasurementPopover"));
    // Styled by its object name so the rule applies only to this frame, with the theme's raised
    // colour as background.
    w.popover->setStyleSheet(QStringLiteral("QFrame#trashMeasurementPopover{background:%1;border:1px solid rgba(255,255,255,20);border-radius:10px;}")
                                 .arg(CorvaneTheme::raised().name()));
    auto* popoverColumn = new QVBoxLayout(w.popover);
    popoverColumn->setContentsMargins(14, 14, 14, 14);
    QLabel* note = makeLabel(explanation, Fonts::system(12), CorvaneTheme::text(), w.popover, true);
    // A fixed width makes the note wrap, so adjustSize in toggleMeasurementInfo yields a matching
    // height.
    note->setFixedWidth(260);
    popoverColumn->addWidget(note);
    w.popover->installEventFilter(this);

    w.list = new RowListView(source_.get(), false, w.reportPage);
    w.list->setObjectName(QStringLiteral("trash-list"));
    // The list reports the activated row and the target hitTest or keyTarget returned for it.
    connect(w.list, &RowListView::activated, this, &TrashToolView::onRowActivated);
    report->addWidget(w.list, 1);

    // Mail's note.
    auto* mail = new QWidget(w.reportPage);
    auto* mailRow = new QHBoxLayout(mail);
    mailRow->setContentsMargins(16, 10, 16, 10);
    mailRow->setSpacing(10);
    mailRow->addWidget(new SymbolView(QStringLiteral("envelope"), 11, CorvaneTheme::muted(), mail));
    mailRow->addWidget(makeLabel(qtext(L10n::tr("Per i messaggi usa il Cestino di Mail. Corvane non modifica le caselle di posta.")),
                                 smallFont(), CorvaneTheme::muted(), mail, true),
                       1);
    auto* openMailButton = new PlainButton(qtext(L10n::tr("Apri Mail")), QString(), linkFont(), trashAccent(), mail);
    openMailButton->setObjectName(QStringLiteral("trashOpenMail"));
    connect(openMailButton, &QAbstractButton::clicked, this, &TrashToolView::openMail);
    mailRow->addWidget(openMailButton);
    report->addWidget(mail);

    // Footer.
    auto* footer = new QWidget(w.reportPage);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(16, 16, 16, 16);
    footerColumn->setSpacing(9);
    footerColumn->addWidget(makeLabel(qtext(L10n::tr("L’eliminazione dal Cestino è definitiva. Nessuna preselezione automatica.")),
                                      smallFont(), CorvaneTheme::muted(), footer, true));
    auto* footerRow = new QHBoxLayout;
    footerRow->addStretch(1);
    // Danger tone marks the permanent deletion; clicking asks for confirmation first and does not
    // delete directly.
    w.deleteButton = new PrimaryButton(QStringLiteral("Elimina selezionati definitivamente"), QStringLiteral("trash.slash"), footer);
    w.deleteButton->setObjectName(QStringLiteral("trash-empty-selection"));
    w.deleteButton->setTone(PrimaryButton::Tone::danger);
    connect(w.deleteButton, &QAbstractButton::clicked, this, &TrashToolView::requestDeletion);
    footerRow->addWidget(w.deleteButton);
    footerColumn->addLayout(footerRow);
    report->addWidget(footer);

    w.stack->addWidget(w.reportPage);
    // The stack takes all the height left under the header.
    column->addWidget(w.stack, 1);
}

// Hands refreshNow to refresh_ for later; refreshNow itself calls refresh_.done() before doing
// anything else.
void TrashToolView::scheduleRefresh() { refresh_.schedule([this] { refreshNow(); }); }

// The placeholder stays up for as long as the model holds no trash report at all.
bool TrashToolView::showsReadingPlaceholder() const { return !model_.trashReport().has_value(); }

// Header state is updated even while reading, and rows are synced before the page check, so rows_
// empties when the report is absent. The selection bar, delete button and repaint run only with a
// report.
void TrashToolView::refreshNow() {
    refresh_.done();
    Widgets& w = *widgets_;
    const TrashModelView model = TrashModelView::of(model_);
    w.headerSpinner->setVisible(model_.isWorking());
    w.rescan->setEnabled(!model_.isWorking());
    syncRows();
    if (showsReadingPlaceholder()) {
        w.stack->setCurrentWidget(w.placeholder);
        return;
    }
    const TrashSelectionBar bar = TrashToolPresenter::selectionBar(model);
    w.count->setText(qtext(bar.count));
    w.size->setText(qtext(bar.size));
    w.selectAll->setLabel(qtext(bar.selectAllTitle));
    w.selectAll->setEnabled(bar.selectAllEnabled);
    w.deselect->setEnabled(bar.deselectEnabled);
    w.deleteButton->setEnabled(TrashToolPresenter::deleteButtonEnabled(model));
    // Repaints even when rows are unchanged, since checkbox states are read from the model at
    // paint time.
    w.list->repaintRows();
    w.stack->setCurrentWidget(w.reportPage);
}

// Rebuilds the rows from the model and view state, but reloads the list only on a change. Example:
// same revision and equal rows, nothing happens. A new revision with equal rows still reloads,
// because equal positions can now name other entries.
void TrashToolView::syncRows() {
    std::vector<TrashRow> rows;
    // No rows while the placeholder shows, so Rows never dereferences a missing report.
    if (!showsReadingPlaceholder()) rows = TrashToolPresenter::rows(TrashModelView::of(model_), state_);
    // Rows that point into another report (same places, other entries) are laid out again.
    if (rows == rows_ && model_.trashReportRevision() == shownRevision_) return;
    rows_ = std::move(rows);
    shownRevision_ = model_.trashReportRevision();
    // Reload, not repaint, so the list measures heights again for the new rows.
    widgets_->list->reload();
}

// The presenter resets every page to its first and may drop the open dialog's snapshot. The rows
// are then rebuilt at once with the shorter pages.
void TrashToolView::onRevisionChanged() {
    TrashToolPresenter::applyRevisionChange(state_, model_.isWorking());
    syncRows();
    scheduleRefresh();
}

// Ignores rows outside rows_, then acts on the target and refreshes, which reruns syncRows with
// any new page sizes.
void TrashToolView::onRowActivated(int row, int target) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
    // A copy, so it stays valid if a model call replaces rows_ while the activation is handled.
    const TrashRow r = rows_[static_cast<std::size_t>(row)];
    // Null when the model has no report, in which case the toggle targets do nothing.
    const TrashScanReport* report = model_.trashReport() ? &*model_.trashReport() : nullptr;
    switch (target) {
        case entryToggle:
            if (report != nullptr) model_.toggleTrashEntry(report->entries[r.item].id);
            break;
        case sourceToggle:
            if (report != nullptr) model_.selectTrashSource(report->sources[r.source].id);
            break;
        // Grows every Trash's page at once, for example from 250 to 500 visible entries each.
        case moreEntries: state_.visibleEntries += TrashToolViewState::entriesPage; break;
        case fullDiskAccess: model_.openFullDiskAccessSettings(); break;
        case moreFailures: state_.visibleFailures += TrashToolViewState::failuresPage; break;
        case moreRecoveryPaths: state_.visibleRecoveryPaths += TrashToolViewState::recoveryPathsPage; break;
        // Unknown targets return without a refresh.
        default: return;
    }
    refreshNow();
}

// ---- Actions ----

void TrashToolView::rescan() {
    // Refreshes straight away so the spinner and the rescan button's enabled state follow the
    // model's working state.
    model_.scanTrashTool();
    refreshNow();
}

void TrashToolView::selectAll() {
    model_.selectAllTrashEntries();
    refreshNow();
}

void TrashToolView::deselectAll() {
    // Deselecting clears the whole selection by replacing it with an empty set.
    model_.setSelectedTrashIDs({});
    refreshNow();
}

// Flips the state, then sizes the popover to its note and places it 4 pixels below the info
// button, in global coordinates because the popover is a top-level popup.
void TrashToolView::toggleMeasurementInfo() {
    Widgets& w = *widgets_;
    state_.showsMeasurementInfo = !state_.showsMeasurementInfo;
    if (state_.showsMeasurementInfo) {
        w.popover->adjustSize();
        const QPoint below = w.info->mapToGlobal(QPoint(0, w.info->height() + 4));
        w.popover->move(below);
        w.popover->show();
    } else {
        w.popover->hide();
    }
}

bool TrashToolView::eventFilter(QObject* watched, QEvent* event) {
    // Closing the popover (a click outside it, Escape) turns its state back off.
    if (watched == widgets_->popover && event->type() == QEvent::Hide) state_.showsMeasurementInfo = false;
    return QWidget::eventFilter(watched, event);
}

// The presenter sets confirmEmpty and pendingSelection only when the model gives a snapshot;
// without one, no dialog opens.
void TrashToolView::requestDeletion() {
    TrashToolPresenter::requestConfirmation(state_, model_.trashConfirmationSelection());
    if (!state_.confirmEmpty) return;
    // The dialog's callbacks can run after this view is destroyed; self becomes null then and each
    // callback checks it.
    QPointer<TrashToolView> self(this);
    // A plain pointer to the model is captured, while the view itself is reached only through
    // self.
    AppModel* model = &model_;
    presentConfirmation(
        this, L10n::tr("Eliminare definitivamente gli elementi del Cestino selezionati?"),
        TrashToolPresenter::confirmationDetail(state_.pendingSelection),
        {{{L10n::tr("Elimina definitivamente"), AlertButton::Role::deletesForGood},
          [self, model] {
              if (!self) return;
              // The snapshot as it was when the dialog opened, unless a new report dropped it.
              const auto pending = std::exchange(self->state_.pendingSelection, std::nullopt);
              if (pending) model->emptySelectedTrash(*pending);
              self->refreshNow();
          }},
         {{L10n::tr("Annulla"), AlertButton::Role::cancel},
          [self] {
              // Cancelling drops the snapshot so a later confirmation can't reuse it.
              if (self) self->state_.pendingSelection.reset();
          }}},
        [self] {
            // The final callback given to presentConfirmation turns confirmEmpty back off, which
            // requestConfirmation had set.
            if (self) self->state_.confirmEmpty = false;
        });
}

// Hands Mail's trash over to the model; the screen's state is left unchanged.
void TrashToolView::openMail() { model_.openMailTrashApplication(); }

// ---- Its widgets ----

RowListView* TrashToolView::list() const { return widgets_->list; }
// These accessors hand out child widgets that belong to the widget tree, not to the caller.
PlainButton* TrashToolView::rescanButton() const { return widgets_->rescan; }
PlainButton* TrashToolView::selectAllButton() const { return widgets_->selectAll; }
PlainButton* TrashToolView::deselectButton() const { return widgets_->deselect; }
PrimaryButton* TrashToolView::deleteButton() const { return widgets_->deleteButton; }
QWidget* TrashToolView::measurementPopover() const { return widgets_->popover; }
// The count label's current text, as last set by refreshNow.
QString TrashToolView::selectedCountText() const { return widgets_->count->text(); }

}  // namespace corvane::ui
