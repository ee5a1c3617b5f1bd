// Painting and click targets of the startup lists: one layout function places a row's parts, and
// paint(), hit() and the tooltips all use it, so what is drawn is what takes the click.
#include "Corvane/UI/Performance/StartupLists.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsWidgets.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

QString qsStartup(const std::string& text) { return QString::fromStdString(text); }

struct StartupListFonts {
    QFont name = Fonts::system(12.5, Fonts::semibold);
    QFont subtitle = Fonts::system(10);
    QFont button = Fonts::system(10.5, Fonts::semibold);
    QFont word = Fonts::system(9.5, Fonts::semibold);
};

// All rows share one cached set of fonts instead of building them on each paint.
const StartupListFonts& startupListFonts() {
    static FontCache<StartupListFonts> fonts;
    return fonts.get();
}

// Margin on both row ends, gap between neighbouring parts, and the left indent of the row
// dividers.
constexpr qreal kStartupInset = 18;
constexpr qreal kStartupSpacing = 11;
constexpr qreal kStartupDividerIndent = 64;

// Login lists use ice; background lists use amber.
RGBColor startupListAccent(StartupListKind kind) {
    return kind == StartupListKind::login ? corvane::CorvaneTheme::ice : corvane::CorvaneTheme::amber;
}

// layout() and paint() both take the title from here, so the measured width matches the drawn
// text.
QString startupDetailsTitle() { return qsStartup(L10n::tr("Dettagli")); }

}  // namespace

// ---- Model ----

StartupListModel::StartupListModel(StartupListKind kind, QObject* parent) : QAbstractListModel(parent), kind_(kind) {}

// Inside the reset, the row cache is sized to the new list with every slot empty, so row() never
// returns a row built from the previous list.
void StartupListModel::setLoginItems(std::vector<LoginItem> items) {
    beginResetModel();
    login_ = std::move(items);
    rows_.assign(login_.size(), std::nullopt);
    ++revision_;
    endResetModel();
}

void StartupListModel::setStartupItems(std::vector<StartupItem> items) {
    beginResetModel();
    startup_ = std::move(items);
    rows_.assign(startup_.size(), std::nullopt);
    ++revision_;
    endResetModel();
}

// Counts only the list that matches the model's kind; items set for the other kind are ignored.
std::size_t StartupListModel::size() const { return kind_ == StartupListKind::login ? login_.size() : startup_.size(); }

// Builds a row's presentation on first use and caches it; at() rejects an out-of-range index, and
// the returned reference stays valid until the next set call empties the cache.
const StartupListRow& StartupListModel::row(int index) const {
    auto& slot = rows_.at(static_cast<std::size_t>(index));
    if (slot) return *slot;
    StartupListRow row;
    if (kind_ == StartupListKind::login) {
        const LoginItem& item = loginItem(index);
        // The bundle is read only when the developer does not already give the subtitle.
        const LoginRowPresentation shown =
            PerformancePresenter::loginRow(item, item.developer ? std::nullopt : item.bundleIdentifier());
        row.id = item.id();
        row.name = shown.name;
        row.subtitle = shown.subtitle;
        row.iconPath = item.path;  // login items carry host paths
        row.trailing = {false, shown.state, shown.stateTint};
    } else {
        const StartupItem& item = startupItem(index);
        const BackgroundRowPresentation shown = PerformancePresenter::backgroundRow(item);
        // Background rows are keyed by path, login rows by item id; the selection set holds these
        // keys.
        row.id = item.path;
        row.name = shown.name;
        row.subtitle = shown.subtitle;
        // The program names a Mac path: its bundle lies inside the Mac root.
        if (shown.iconPath) row.iconPath = MacRoot::current().path(*shown.iconPath);
        row.trailing = shown.control;
        // Only background rows offer Details.
        row.hasDetails = true;
    }
    slot = std::move(row);
    return *slot;
}

int StartupListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(size());
}

QVariant StartupListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const StartupListRow& shown = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return qsStartup(shown.name);
        // Joins subtitle and trailing text with a middle dot, so a screen reader hears the row's
        // state after its subtitle.
        case Qt::AccessibleDescriptionRole: return qsStartup(shown.subtitle + " · " + shown.trailing.text);
        default: return {};
    }
}

// ---- Delegate ----

StartupListDelegate::StartupListDelegate(std::function<const std::set<std::string>&()> selection, LaunchItemIcons& icons,
                                         QObject* parent)
    : QStyledItemDelegate(parent), selection_(std::move(selection)), icons_(icons) {}

// Parts are placed from the left (selection mark, then icon) and from the right (Details, then the
// trailing control); name and subtitle take whatever width remains between them.
StartupListDelegate::Layout StartupListDelegate::layout(const QRect& rect, const StartupListRow& row) {
    const StartupListFonts& fonts = startupListFonts();
    Layout layout;
    const QRectF bounds(rect);
    const qreal centre = bounds.center().y();
    const qreal mark = Symbols::glyphSize(17);
    layout.selection = QRectF(bounds.left() + kStartupInset, centre - mark / 2, mark, mark);
    layout.icon = QRectF(layout.selection.right() + kStartupSpacing, centre - 17, 34, 34);

    // Adding 1 turns QRect's inclusive right edge into the row's true right end.
    qreal right = bounds.right() + 1 - kStartupInset;
    if (row.hasDetails) {
        const QFontMetricsF metrics(fonts.button);
        // Two pixels of slack keep the last glyph from being clipped; the control width below gets
        // the same.
        const qreal width = metrics.horizontalAdvance(startupDetailsTitle()) + 2;
        layout.details = QRectF(right - width, centre - metrics.height() / 2, width, metrics.height());
        right = layout.details.left() - kStartupSpacing;
    }
    const QFontMetricsF controlMetrics(row.trailing.isButton ? fonts.button : fonts.word);
    const qreal controlWidth = controlMetrics.horizontalAdvance(qsStartup(row.trailing.text)) + 2;
    layout.control = QRectF(right - controlWidth, centre - controlMetrics.height() / 2, controlWidth,
                            controlMetrics.height());

    const qreal textLeft = layout.icon.right() + kStartupSpacing;
    // Clamped to zero when the right-hand parts reach into the icon, rather than going negative.
    const qreal textWidth = std::max<qreal>(layout.control.left() - kStartupSpacing - textLeft, 0);
    const qreal nameHeight = QFontMetricsF(fonts.name).height();
    const qreal subtitleHeight = QFontMetricsF(fonts.subtitle).height();
    // Name and subtitle are centred together as one block with 2 pixels between them.
    const qreal top = centre - (nameHeight + 2 + subtitleHeight) / 2;
    layout.name = QRectF(textLeft, top, textWidth, nameHeight);
    layout.subtitle = QRectF(textLeft, top + nameHeight + 2, textWidth, subtitleHeight);
    return layout;
}

// Each target is enlarged beyond its drawn box and tested in order, so an overlapping margin goes
// to the selection mark first, then the control, then Details; any other point inside the row is a
// plain row hit.
StartupRowHit StartupListDelegate::hit(const QRect& rect, const StartupListRow& row, const QPoint& point) {
    if (!rect.contains(point)) return StartupRowHit::none;
    const Layout parts = layout(rect, row);
    if (parts.selection.adjusted(-8, -12, 8, 12).contains(point)) return StartupRowHit::selection;
    // A trailing word that is not a button is no target; a click there counts as the row.
    if (row.trailing.isButton && parts.control.adjusted(-6, -10, 6, 10).contains(point)) return StartupRowHit::control;
    if (row.hasDetails && parts.details.adjusted(-6, -10, 6, 10).contains(point)) return StartupRowHit::details;
    return StartupRowHit::row;
}

void StartupListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const StartupListModel*>(index.model());
    // Rows of any other model are not painted.
    if (model == nullptr) return;
    const StartupListRow& row = model->row(index.row());
    const StartupListFonts& fonts = startupListFonts();
    const QColor accent = CorvaneTheme::color(startupListAccent(model->kind()));
    // Selection comes from the callback, keyed by row id, not from the view's own selection, which
    // is switched off.
    const bool selected = selection_().contains(row.id);
    const Layout parts = layout(option.rect, row);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) painter->fillRect(option.rect, CorvaneTheme::withOpacity(accent, 0.075));
    // The focus ring is inset 3 pixels with corners of 9.
    if ((option.state & QStyle::State_HasFocus) != 0) {
        painter->setPen(QPen(CorvaneTheme::withOpacity(accent, 0.7), 1.5));
        painter->drawPath(painting::continuousRoundedRect(QRectF(option.rect).adjusted(3, 3, -3, -3), 9));
    }
    Symbols::paint(*painter, selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                   parts.selection, selected ? accent : CorvaneTheme::muted());
    // An empty local lets the reference bind to something when the row has no icon path.
    const std::optional<QPixmap> none;
    // icons_ keeps the answer per path until the list's next reset.
    const std::optional<QPixmap>& icon = row.iconPath ? icons_.icon(*row.iconPath) : none;
    LaunchItemIcons::paintTile(*painter, parts.icon, icon,
                               model->kind() == StartupListKind::login ? QStringLiteral("app.fill")
                                                                       : QStringLiteral("gearshape.2.fill"),
                               accent);

    painter->setFont(fonts.name);
    painter->setPen(CorvaneTheme::text());
    // Name and subtitle are cut in the middle, keeping both the start and end of long paths.
    painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetricsF(fonts.name).elidedText(qsStartup(row.name), Qt::ElideMiddle, parts.name.width()));
    painter->setFont(fonts.subtitle);
    painter->setPen(CorvaneTheme::muted());
    painter->drawText(parts.subtitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetricsF(fonts.subtitle)
                          .elidedText(qsStartup(row.subtitle), Qt::ElideMiddle, parts.subtitle.width()));

    painter->setFont(row.trailing.isButton ? fonts.button : fonts.word);
    painter->setPen(CorvaneTheme::color(row.trailing.tint));
    painter->drawText(parts.control, Qt::AlignCenter | Qt::TextSingleLine, qsStartup(row.trailing.text));
    if (row.hasDetails) {
        painter->setFont(fonts.button);
        painter->setPen(accent);
        painter->drawText(parts.details, Qt::AlignCenter | Qt::TextSingleLine, startupDetailsTitle());
    }
    // Every row but the last gets a divider, starting past the mark and icon.
    if (index.row() + 1 < model->rowCount()) {
        painter->fillRect(QRectF(option.rect.left() + kStartupDividerIndent, option.rect.bottom(),
                                 option.rect.width() - kStartupDividerIndent, 1),
                          CorvaneTheme::white(0.045));
    }
    painter->restore();
}

// Every row has the same fixed height, which is what lets the view use uniform item sizes.
QSize StartupListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {400, rowHeight}; }

// Tooltips appear only over the name, or over a background row's subtitle; anywhere else any
// showing tip is hidden and the event is consumed.
bool StartupListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const auto* model = qobject_cast<const StartupListModel*>(index.model());
    // Other events and rows of other models fall through to the base delegate.
    if (event == nullptr || model == nullptr || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const StartupListRow& row = model->row(index.row());
    const Layout parts = layout(option.rect, row);
    QString tip;
    if (parts.name.contains(event->pos())) tip = qsStartup(row.name);
    // The background rows' subtitle is a tooltip too (it may be cut in the middle).
    else if (row.hasDetails && parts.subtitle.contains(event->pos())) tip = qsStartup(row.subtitle);
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    showPlainToolTip(event->globalPos(), tip, view);
    return true;
}

// ---- View ----

StartupListView::StartupListView(StartupListKind kind, std::function<const std::set<std::string>&()> selection,
                                 LaunchItemIcons::Provider iconProvider, QWidget* parent)
    : QListView(parent), model_(new StartupListModel(kind, this)), icons_(std::move(iconProvider)) {
    setObjectName(kind == StartupListKind::login ? QStringLiteral("loginItemsList") : QStringLiteral("backgroundItemsList"));
    // The delegate holds a reference to icons_, which this view owns; the delegate is parented to
    // the view, so it does not outlive the cache.
    delegate_ = new StartupListDelegate(std::move(selection), icons_, this);
    setModel(model_);
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
    // Selection lives outside the view, read through the callback, so Qt's own selection is turned
    // off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    styleApplicationsScrollBar(this);
    // A new list is a new revision: its icons are looked up again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { icons_.newRevision(); });
    ApplicationIconCache::repaintOnLoad(this);  // bundles' icons are decoded in the background
}

// The same condition paint() uses to draw a divider.
bool StartupListView::hasDividerBelow(int row) const { return row >= 0 && row + 1 < model_->rowCount(); }

// The centre of a row part, found with the same layout the delegate paints and hits; an empty
// point when the row is not visible or has no such part.
QPoint StartupListView::pointFor(int row, StartupRowHit target) const {
    const QRect rect = visualRect(model_->index(row));
    if (!rect.isValid()) return {};
    const StartupListRow& shown = model_->row(row);
    const StartupListDelegate::Layout parts = StartupListDelegate::layout(rect, shown);
    switch (target) {
        case StartupRowHit::selection: return parts.selection.center().toPoint();
        case StartupRowHit::control: return shown.trailing.isButton ? parts.control.center().toPoint() : QPoint();
        case StartupRowHit::details: return shown.hasDetails ? parts.details.center().toPoint() : QPoint();
        // The name's centre, which hit() resolves to a plain row hit.
        case StartupRowHit::row: return parts.name.center().toPoint();
        case StartupRowHit::none: return {};
    }
    return {};
}

void StartupListView::activate(int row, StartupRowHit target) {
    if (row < 0 || row >= model_->rowCount()) return;
    const StartupListRow& shown = model_->row(row);
    switch (target) {
        case StartupRowHit::selection:
            emit selectionToggled(qsStartup(shown.id));
            // The model sends no change for selection, so the viewport is repainted here to show
            // the new mark.
            viewport()->update();
            break;
        case StartupRowHit::control:
            if (shown.trailing.isButton) emit changeRequested(row);
            break;
        case StartupRowHit::details:
            if (shown.hasDetails) emit detailsRequested(row);
            break;
        case StartupRowHit::row:
        case StartupRowHit::none: break;  // the rest of a row reacts to no click
    }
}

// A press only moves the current row; accepting it keeps the base view from starting its own
// selection or drag, and any action waits for the release.
void StartupListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) setCurrentIndex(index);
    event->accept();
}

// Swallowed so a double click triggers nothing beyond the two releases.
void StartupListView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void StartupListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return;
    // The target is found at the release point, so a press on one part released on another acts on
    // the part under the release.
    activate(index.row(), StartupListDelegate::hit(visualRect(index), model_->row(index.row()), point));
}

void StartupListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // Space toggles the current row's mark in either list; Return and Enter open Details only in
    // the background list, and other keys go to the base view.
    if (current.isValid() && event->key() == Qt::Key_Space) {
        activate(current.row(), StartupRowHit::selection);
        return;
    }
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        model_->kind() == StartupListKind::background) {
        activate(current.row(), StartupRowHit::details);
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- Panel ----

StartupListPanel::StartupListPanel(StartupListKind kind, std::function<const std::set<std::string>&()> selection,
                                   LaunchItemIcons::Provider iconProvider, QWidget* parent)
    : QWidget(parent) {
    const QColor accent = CorvaneTheme::color(startupListAccent(kind));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(42);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);
    // Both titles are translation keys, looked up just below.
    const char* title = kind == StartupListKind::login ? "App avviate quando accedi al Mac"
                                                       : "Configurazioni di avvio trovate sul Mac";
    auto* titleLabel = makeLabel(qsStartup(L10n::tr(title)), Fonts::system(11, Fonts::semibold), CorvaneTheme::text(), header);
    titleLabel->setObjectName(QStringLiteral("listTitle"));
    row->addWidget(titleLabel);
    row->addStretch(1);
    // Captures by reference and is only called within this constructor.
    const auto link = [&](const char* key, const char* name) {
        auto* button = new PlainButton(qsStartup(L10n::tr(key)), QString(), Fonts::system(9.5, Fonts::semibold), accent, header);
        button->setObjectName(QString::fromLatin1(name));
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(button);
        return button;
    };
    selectAll_ = link("Seleziona tutto", "selectAll");
    deselect_ = link("Deseleziona", "deselectAll");
    // Clicks are forwarded as the panel's own signals; the panel changes no selection itself.
    connect(selectAll_, &QAbstractButton::clicked, this, &StartupListPanel::selectAllRequested);
    connect(deselect_, &QAbstractButton::clicked, this, &StartupListPanel::deselectAllRequested);
    column->addWidget(header);
    list_ = new StartupListView(kind, std::move(selection), std::move(iconProvider), this);
    column->addWidget(list_, 1);
}

// The links enable or disable only as told; the caller decides which states apply.
void StartupListPanel::setLinks(const SelectionLinks& links) {
    selectAll_->setEnabled(links.selectAllEnabled);
    deselect_->setEnabled(links.deselectEnabled);
}

}  // namespace corvane::ui
