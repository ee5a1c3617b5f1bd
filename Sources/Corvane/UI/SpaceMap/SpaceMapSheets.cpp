/*
 * Builds three Qt dialogs over the space map: the details of one entry, a review where the user
 * unticks items before moving them to the Trash, and the list of items that were not moved. All
 * three share the dark palette from spaceSheetPalette, paint an ink background themselves and use
 * the bordered buttons from spaceSheetButton. The review sheet owns the items and the set of
 * excluded ids; its list model reads both by reference, and a click in the view goes through
 * setTicked, which changes the set, repaints that row and calls refresh for the totals and the
 * confirm button. The failures sheet rebuilds its text from AppModel each time the failures
 * change, and paths() and reasons() parse that same text back.
 */
#include "Corvane/UI/SpaceMap/SpaceMapSheets.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SecondaryWindow.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/Shell/FileReveal.h"
#include "Corvane/UI/SpaceMap/SpaceMapApplicationIcons.h"

namespace corvane::ui {

namespace {

// Fixed row height given by the delegate's sizeHint: the name is drawn from top + 6 (18 high) and
// the path from top + 24 (16 high), so both lines end by 40 of the 46 points.
constexpr int kSpaceReviewRowHeight = 46;

// The keys are the Italian texts themselves, looked up through L10n::tr for the current language.
QString spaceSheetText(const std::string& key) { return QString::fromStdString(L10n::tr(key)); }

// The sheets' dark window colours, so standard controls read well on them.
void spaceSheetPalette(QDialog* dialog) {
    // Starts from the dialog's own palette so every role not set below keeps its value.
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, CorvaneTheme::ink());
    palette.setColor(QPalette::WindowText, CorvaneTheme::text());
    palette.setColor(QPalette::Base, CorvaneTheme::deep());
    palette.setColor(QPalette::Text, CorvaneTheme::text());
    palette.setColor(QPalette::Highlight, CorvaneTheme::violet(0.45));
    palette.setColor(QPalette::HighlightedText, CorvaneTheme::text());
    dialog->setPalette(palette);
}

// A bordered text button of a sheet.
PlainButton* spaceSheetButton(const QString& text, QWidget* parent) {
    // 12 pt medium text with 14 × 6 padding on a rounded fill of faint white (radius 7), centred.
    auto* button = new PlainButton(text, QString(), Fonts::system(12, Fonts::medium), CorvaneTheme::text(), parent);
    button->setPadding(QMargins(14, 6, 14, 6));
    button->setFill(PlainButton::Fill::rounded, CorvaneTheme::white(0.08), 7);
    button->setContentAlignment(Qt::AlignCenter);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A label with a symbol in front (the details' marks).
QWidget* spaceSheetMark(const QString& text, const QString& symbol, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // No icon request, so the mark always shows its symbol at 14 points.
    auto* icon = new SpaceMapItemIcon(symbol, std::nullopt, 14, box);
    icon->setColor(CorvaneTheme::text(0.85));
    row->addWidget(icon);
    row->addWidget(makeLabel(text, Fonts::system(12, Fonts::medium), CorvaneTheme::text(0.85), box));
    row->addStretch(1);
    return box;
}

}  // namespace

// ---- Details ----

SpaceMapDetailsSheet::SpaceMapDetailsSheet(const SpaceMap::Entry& entry, const SpaceMap* map, const UUID& revision,
                                           std::function<void(const std::string&)> reveal, QWidget* parent)
    : QDialog(parent), entry_(entry), details_(SpaceMapPresenter::details(entry, map)) {
    setObjectName(QStringLiteral("spaceDetailsSheet"));
    closeWithWindowKeys(this, true);
    pressFocusedButtonOnReturn(this);
    setWindowTitle(QString::fromStdString(entry.name));
    spaceSheetPalette(this);
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(13);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // Without a map no application request can be made, so the header shows the details symbol
    // alone.
    const std::optional<SpaceMapIconRequest> application =
        map != nullptr ? SpaceMapPresenter::applicationIcon(entry, *map, revision) : std::nullopt;
    auto* icon = new SpaceMapItemIcon(QString::fromStdString(details_.symbol), application, 22, this);
    icon->setObjectName(QStringLiteral("detailsIcon"));
    icon->setColor(CorvaneTheme::violet());
    header->addWidget(icon);
    auto* name = makeLabel(QString::fromStdString(details_.name), Fonts::system(14, Fonts::semibold), CorvaneTheme::text(), this);
    name->setObjectName(QStringLiteral("detailsName"));
    name->setTextFormat(Qt::PlainText);
    header->addWidget(name, 1);
    column->addLayout(header);

    auto* summary = makeLabel(QString::fromStdString(details_.summary), Fonts::system(12), CorvaneTheme::text(0.85), this);
    summary->setObjectName(QStringLiteral("detailsSummary"));
    column->addWidget(summary);
    // The modified line is present only when the entry's date is known.
    if (details_.modified) {
        auto* modified = makeLabel(QString::fromStdString(*details_.modified), Fonts::system(12), CorvaneTheme::text(0.85), this);
        modified->setObjectName(QStringLiteral("detailsModified"));
        column->addWidget(modified);
    }
    // Marks in a fixed order: hidden, incomplete, protected; each set flag adds one row and unset
    // ones add nothing.
    const struct {
        bool shown;
        const char* text;
        const char* symbol;
    } marks[] = {{details_.hidden, "Nascosto", "eye.slash"},
                 {details_.incomplete, "Accesso incompleto", "exclamationmark.circle"},
                 {details_.protectedItem, "Elemento protetto", "lock"}};
    for (const auto& mark : marks) {
        if (!mark.shown) continue;
        // The looked-up text is kept in labels_ as well as shown, in the same order as the rows.
        labels_ << spaceSheetText(mark.text);
        column->addWidget(spaceSheetMark(labels_.back(), QString::fromLatin1(mark.symbol), this));
    }
    // The path, the reveal button and the close button appear only when the details carry a path,
    // which needs a map; that is what makes map->path below reachable only with a map. Without one
    // the sheet has no buttons and closes by keys only.
    if (details_.path) {
        auto* path = makeLabel(QString::fromStdString(*details_.path), Fonts::system(11), CorvaneTheme::muted(), this, true);
        path->setObjectName(QStringLiteral("detailsPath"));
        path->setTextFormat(Qt::PlainText);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(path);
        auto* buttons = new QHBoxLayout;
        reveal_ = spaceSheetButton(spaceSheetText("Mostra nel Finder"), this);
        // The physical path (second argument true) is computed once here and captured by value, so
        // a later click reveals what the entry pointed to when the sheet opened.
        const std::string physical = map->path(entry.id, true);
        // A caller that passes no reveal function gets the system file manager.
        if (!reveal) reveal = [](const std::string& target) { revealInFileManager(target); };
        connect(reveal_, &QAbstractButton::clicked, this, [physical, reveal] { reveal(physical); });
        buttons->addWidget(reveal_);
        buttons->addStretch(1);
        close_ = spaceSheetButton(spaceSheetText("Chiudi"), this);
        connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
        buttons->addWidget(close_);
        column->addLayout(buttons);
    }
    // Escape closes the dialog (QDialog's own cancel key).
}

// Fills the whole sheet with the ink colour so the dark palette has a matching background.
void SpaceMapDetailsSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CorvaneTheme::ink());
}

// ---- Review ----

class SpaceReviewListModel : public QAbstractListModel {
public:
    // Holds references to the review sheet's items_ and excluded_, so both must outlive the model;
    // the sheet is its parent and creates it after both members exist.
    SpaceReviewListModel(const std::vector<SpaceMap::Removal>& items, const std::set<SpaceMap::NodeID>& excluded,
                         QObject* parent)
        : QAbstractListModel(parent), items_(items), excluded_(excluded) {}

    // A flat list: only the invisible root has rows.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }
    // The check state is not stored: it is read from excluded_ on every call, so a row is checked
    // unless its id is in the set.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const SpaceMap::Removal& item = items_[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) return QString::fromStdString(item.entry.name);
        if (role == Qt::ToolTipRole) return plainToolTip(shownPath(index.row()));
        if (role == Qt::CheckStateRole) return excluded_.contains(item.entry.id) ? Qt::Unchecked : Qt::Checked;
        return {};
    }
    // at() throws for a row outside the items.
    const SpaceMap::Removal& item(int row) const { return items_.at(static_cast<std::size_t>(row)); }
    // The row's path as the Mac spells it (never the host folder holding a Mac root).
    QString shownPath(int row) const { return QString::fromStdString(MacRoot::current().shownPath(item(row).path)); }
    // Called after excluded_ changed for that row, so views repaint it with the new check state.
    void changed(int row) { emit dataChanged(index(row), index(row)); }

private:
    const std::vector<SpaceMap::Removal>& items_;
    const std::set<SpaceMap::NodeID>& excluded_;
};

namespace {

class SpaceReviewDelegate : public QStyledItemDelegate {
public:
    SpaceReviewDelegate(const UUID& revision, SpaceMapIconImages* icons, QObject* parent)
        : QStyledItemDelegate(parent), revision_(revision), icons_(icons) {}

    // Width 100 is nominal; the list uses uniform sizes, so only the height matters.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, kSpaceReviewRowHeight}; }

    // Draws left to right: the tick symbol at left + 8, then, for a bundle-named folder, a
    // 22-point application icon and 8 points of gap, then the name over the path, and the size
    // right-aligned ending at right − 8, with a faint separator along the bottom.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const SpaceReviewListModel*>(index.model());
        const SpaceMap::Removal& item = model->item(index.row());
        // The tick comes from the model's check state, i.e. from excluded_.
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const QRect rect = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal box = Symbols::glyphSize(14);
        qreal x = rect.left() + 8;
        const qreal centreY = rect.center().y() + 0.5;
        Symbols::paint(*painter, ticked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                       QRectF(x, centreY - box / 2, box, box), ticked ? CorvaneTheme::violet() : CorvaneTheme::muted());
        x += box + 10;
        if (SpaceMapPresenter::reviewShowsApplicationIcon(item)) {
            // The image is looked up by the bundle's physical path under the sheet's revision; the
            // sheet repaints the viewport whenever an image finishes loading.
            const QImage* image = icons_->image(SpaceMapIconRequest{item.physicalPath, revision_});
            paintSpaceItemIcon(*painter, QRectF(x, centreY - 11, 22, 22), QStringLiteral("folder.fill"), image,
                               CorvaneTheme::violet());
            x += 22 + 8;
        }
        const QFont sizeFont = Fonts::system(12, Fonts::regular, 0, Fonts::Design::monospacedDigits);
        const QString size = QString::fromStdString(ByteText::format(item.entry.size));
        const qreal sizeWidth = QFontMetricsF(sizeFont).horizontalAdvance(size);
        const qreal right = rect.right() - 8;
        // The text gets what is left between x and the size plus an 8-point gap, never negative:
        // with right = 492, a size 50 wide and x = 70 it is 492 − 50 − 8 − 70 = 364.
        const qreal textWidth = std::max<qreal>(right - sizeWidth - 8 - x, 0);
        const QFont nameFont = Fonts::system(12.5, Fonts::medium);
        const QFont pathFont = Fonts::system(10.5);
        painter->setFont(nameFont);
        painter->setPen(CorvaneTheme::text());
        painter->drawText(QRectF(x, rect.top() + 6, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(nameFont).elidedText(QString::fromStdString(item.entry.name), Qt::ElideMiddle, textWidth));
        painter->setFont(pathFont);
        painter->setPen(CorvaneTheme::muted());
        painter->drawText(QRectF(x, rect.top() + 24, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(pathFont).elidedText(model->shownPath(index.row()), Qt::ElideMiddle, textWidth));
        painter->setFont(sizeFont);
        painter->setPen(CorvaneTheme::text(0.85));
        // One extra point of width keeps fractional glyph advances from clipping the last digit.
        painter->drawText(QRectF(right - sizeWidth, rect.top(), sizeWidth + 1, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                          size);
        painter->setPen(QPen(CorvaneTheme::white(0.05), 1));
        painter->drawLine(QPointF(rect.left() + 8, rect.bottom() + 0.5), QPointF(rect.right() - 8, rect.bottom() + 0.5));
        painter->restore();
    }

private:
    UUID revision_;
    SpaceMapIconImages* icons_;
};

// A click on a row ticks or unticks it; its context menu copies the path.
class SpaceReviewListView : public QListView {
public:
    SpaceReviewListView(std::function<void(int)> toggle, std::function<QString(int)> path, QWidget* parent)
        : QListView(parent), toggle_(std::move(toggle)), path_(std::move(path)) {}

protected:
    // A left-button release over a row flips its tick; the event is accepted, so the base view's
    // click handling does not run.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const int row = indexAt(event->position().toPoint()).row();
        if (event->button() == Qt::LeftButton && row >= 0) toggle_(row);
        event->accept();
    }
    // Swallowing the press keeps QListView from moving its current index or starting a drag.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    // Nothing opens outside a row; the path is captured when the menu opens, and WA_DeleteOnClose
    // frees the menu once it closes.
    void contextMenuEvent(QContextMenuEvent* event) override {
        const int row = indexAt(event->pos()).row();
        if (row < 0) return;
        auto* menu = new QMenu(this);
        styleMenu(menu);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const QString path = path_(row);
        connect(menu->addAction(actionText(spaceSheetText("Copia percorso"))), &QAction::triggered, menu,
                [path] { QApplication::clipboard()->setText(path); });
        menu->popup(event->globalPos());
    }

private:
    std::function<void(int)> toggle_;
    std::function<QString(int)> path_;
};

}  // namespace

// Items are moved in; the constructor adds nothing to excluded_, so every row starts ticked.
SpaceMapReviewSheet::SpaceMapReviewSheet(std::vector<SpaceMap::Removal> items, const UUID& revision, QWidget* parent)
    : QDialog(parent), items_(std::move(items)), revision_(revision) {
    setObjectName(QStringLiteral("spaceReviewSheet"));
    closeWithWindowKeys(this, true);
    pressFocusedButtonOnReturn(this);
    setWindowTitle(spaceSheetText("Controlla prima di spostare nel Cestino"));
    spaceSheetPalette(this);
    setFixedSize(570, 390);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(13);
    auto* title = makeLabel(spaceSheetText("Controlla prima di spostare nel Cestino"), Fonts::system(17, Fonts::bold),
                            CorvaneTheme::text(), this);
    column->addWidget(title);

    // Owned by the sheet; the delegate only keeps the pointer.
    auto* icons = new SpaceMapIconImages(this);
    model_ = new SpaceReviewListModel(items_, excluded_, this);
    // Flips the clicked row by its id, so the change goes through setTicked like any other.
    list_ = new SpaceReviewListView([this](int row) { setTicked(items_.at(static_cast<std::size_t>(row)).entry.id, !isTicked(items_.at(static_cast<std::size_t>(row)).entry.id)); },
                                    [this](int row) { return model_->shownPath(row); },
                                    this);
    list_->setObjectName(QStringLiteral("reviewList"));
    list_->setModel(model_);
    list_->setItemDelegate(new SpaceReviewDelegate(revision_, icons, list_));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListView { background: rgba(255,255,255,0.03); border-radius: 8px; }"));
    // Repaints the list when an application icon finishes loading, since the delegate may have
    // drawn it before the image existed.
    connect(icons, &SpaceMapIconImages::imageLoaded, list_->viewport(), [this] { list_->viewport()->update(); });
    column->addWidget(list_, 1);

    totals_ = makeLabel(QString(), Fonts::system(11, Fonts::medium), CorvaneTheme::muted(), this);
    totals_->setObjectName(QStringLiteral("reviewTotals"));
    column->addWidget(totals_);

    auto* buttons = new QHBoxLayout;
    cancel_ = spaceSheetButton(spaceSheetText("Annulla"), this);
    cancel_->setObjectName(QStringLiteral("reviewCancel"));
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    confirm_ = new PrimaryButton(QStringLiteral("Sposta nel Cestino"), QStringLiteral("trash"), this);
    confirm_->setObjectName(QStringLiteral("reviewConfirm"));
    confirm_->setTone(PrimaryButton::Tone::danger);
    connect(confirm_, &QAbstractButton::clicked, this, &SpaceMapReviewSheet::confirm);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
    // Sets the first totals and the confirm button's state; needs totals_ and confirm_ created
    // above.
    refresh();
}

// Ids that are not among the items are ignored; inserting or erasing twice leaves the set as it
// was, so repeated calls are harmless.
void SpaceMapReviewSheet::setTicked(SpaceMap::NodeID id, bool ticked) {
    const auto found = std::find_if(items_.begin(), items_.end(), [id](const auto& item) { return item.entry.id == id; });
    if (found == items_.end()) return;
    if (ticked) {
        excluded_.erase(id);
    } else {
        excluded_.insert(id);
    }
    // The row index is the found item's distance from the start of items_, matching the model's
    // row order.
    model_->changed(static_cast<int>(found - items_.begin()));
    refresh();
}

QString SpaceMapReviewSheet::totalsText() const { return totals_->text(); }

void SpaceMapReviewSheet::refresh() {
    totals_->setText(QString::fromStdString(SpaceMapPresenter::reviewTotals(items_, excluded_)));
    confirm_->setDisabled(!SpaceMapPresenter::canConfirm(items_, excluded_));
}

void SpaceMapReviewSheet::confirm() {
    // done_ lets confirmed fire at most once, even with repeated clicks or Return presses;
    // canConfirm is checked again because the button state could lag.
    if (done_ || !SpaceMapPresenter::canConfirm(items_, excluded_)) return;
    done_ = true;
    emit confirmed(SpaceMapPresenter::confirmedIDs(items_, excluded_));
}

void SpaceMapReviewSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CorvaneTheme::ink());
}

void SpaceMapReviewSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus goes to the confirm button only when it is enabled, so Return presses it through
    // pressFocusedButtonOnReturn.
    if (confirm_->isEnabled()) confirm_->setFocus(Qt::ActiveWindowFocusReason);
}

// ---- Failures ----

SpaceMapFailuresSheet::SpaceMapFailuresSheet(const AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("spaceFailuresSheet"));
    closeWithWindowKeys(this, true);
    pressFocusedButtonOnReturn(this);
    setWindowTitle(spaceSheetText("Elementi non spostati"));
    spaceSheetPalette(this);
    setFixedSize(530, 285);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(makeLabel(spaceSheetText("Elementi non spostati"), Fonts::system(14, Fonts::semibold),
                                CorvaneTheme::text(), this));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("failuresList"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(Fonts::system(11.5));
    text_->setFrameShape(QFrame::NoFrame);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(255,255,255,0.03); border-radius: 8px; }"));
    column->addWidget(text_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = spaceSheetButton(spaceSheetText("Chiudi"), this);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close_);
    column->addLayout(buttons);
    // Keeps the list current while the sheet is open.
    connect(&model_, &AppModel::spaceRemovalFailuresChanged, this, &SpaceMapFailuresSheet::refresh);
    refresh();
}

// An empty text splits into one empty string, which is cleared, so no failures give an empty list;
// each line keeps what comes before its first tab.
QStringList SpaceMapFailuresSheet::paths() const {
    QStringList lines = text_->toPlainText().split(QLatin1Char('\n'));
    if (lines.size() == 1 && lines.front().isEmpty()) lines.clear();
    for (QString& line : lines) line = line.section(QLatin1Char('\t'), 0, 0);
    return lines;
}

QStringList SpaceMapFailuresSheet::reasons() const {
    QStringList lines = text_->toPlainText().split(QLatin1Char('\n'));
    if (lines.size() == 1 && lines.front().isEmpty()) lines.clear();
    // section from index 1 keeps everything after the first tab, and an empty string for a line
    // without a reason.
    for (QString& line : lines) line = line.section(QLatin1Char('\t'), 1);
    return lines;
}

void SpaceMapFailuresSheet::refresh() {
    // Each path with why it stayed, after a tab, when the engine said.
    QStringList lines;
    for (const std::string& path : model_.spaceRemovalFailures()) {
        // Paths are shown as the Mac spells them, the same form the review sheet uses.
        QString line = QString::fromStdString(MacRoot::current().shownPath(path));
        if (const auto reason = model_.spaceRemovalFailureReason(path)) {
            // The reason is rendered in the current language; a path with no recorded reason stays
            // on its own.
            line += QLatin1Char('\t') + QString::fromStdString(AppErrorText::message(*reason, L10n::language()));
        }
        lines << line;
    }
    // Replaces the whole text, so the list always mirrors the model's current failures.
    text_->setPlainText(lines.join(QLatin1Char('\n')));
}

void SpaceMapFailuresSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CorvaneTheme::ink());
}

}  // namespace corvane::ui
