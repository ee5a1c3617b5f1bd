/*
 * Builds the inventory, installers and updates panels of the applications screen and the list
 * models, delegates and views they show. Each panel's constructor lays out its widgets and
 * connects them straight to AppModel operations; each refresh(view) then redraws from an
 * ApplicationsModelView, so a user's choice goes to the model first and appears only on the next
 * refresh. The inventory and installers panels share ApplicationsScreenState with the screen: the
 * search query they filter by, and the set of expanded family IDs. In the installer and update
 * lists the model holds the rows, the delegate paints each row by hand, and the view turns a
 * left-button release into a signal.
 */
#include "Corvane/UI/Applications/ApplicationsPanels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsWidgets.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// A list without frame or background of its own, scrolled by pixel, that paints only its rows.
void makePlainList(QListView* list) {
    // Selection is never kept by the view: the installers' choice lives in the model's selected
    // IDs and is painted by the delegate.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setFrameShape(QFrame::NoFrame);
    // Uniform sizes are correct here because both delegates in this file return the fixed
    // rowHeight for every row.
    list->setUniformItemSizes(true);
    list->setMouseTracking(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport paints no background, so the panel behind shows between the hand-painted rows.
    list->viewport()->setAutoFillBackground(false);
    styleApplicationsScrollBar(list);
}

// Centres a square of Symbols::glyphSize(points) on the given point; for example, if that side is
// 16 and the centre is (20, 30), the glyph is drawn in (12, 22, 16, 16).
void paintPanelSymbol(QPainter& painter, const QString& name, const QPointF& centre, qreal points, const QColor& colour) {
    const qreal side = Symbols::glyphSize(points);
    Symbols::paint(painter, name, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), colour);
}

// Refresh runs on every redraw, so the page is changed only when a different page is wanted.
void showPanelPage(QStackedWidget* stack, QWidget* page) {
    if (stack->currentWidget() != page) stack->setCurrentWidget(page);
}

}  // namespace

// ---- Inventory panel ----

ApplicationInventoryPanel::ApplicationInventoryPanel(AppModel& model, ApplicationsScreenState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    scopePicker_ = new ApplicationsPicker(qsApplications(ApplicationsPresenter::scopePickerLabel()), this);
    scopePicker_->setObjectName(QStringLiteral("scopePicker"));
    // The option order must match the Scope enum, because the chosen index is cast straight to a
    // Scope below.
    scopePicker_->setOptions({qsApplications(ApplicationsPresenter::scopeTitle(ApplicationInventoryReview::Scope::userApplications)),
                              qsApplications(ApplicationsPresenter::scopeTitle(ApplicationInventoryReview::Scope::allDetected))});
    connect(scopePicker_, &ApplicationsPicker::chosen, this, [this](int index) {
        model_.setApplicationReviewScope(static_cast<ApplicationInventoryReview::Scope>(index));
    });
    column->addWidget(scopePicker_);

    auto* listHost = new QWidget(this);
    auto* layers = new QStackedLayout(listHost);
    // With StackAll both layers share the list's area: the "no results" label lies over the list
    // and passes mouse events through to it.
    layers->setStackingMode(QStackedLayout::StackAll);
    list_ = new ApplicationInventoryView(listHost);
    list_->setObjectName(QStringLiteral("inventoryList"));
    noResults_ = makeLabel(qsApplications(ApplicationsPresenter::noResults()), Fonts::system(12), CorvaneTheme::muted(), listHost);
    noResults_->setObjectName(QStringLiteral("noResults"));
    noResults_->setAlignment(Qt::AlignCenter);
    noResults_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layers->addWidget(noResults_);
    layers->addWidget(list_);
    column->addWidget(listHost, 1);

    // Only asks the model to open the removal review; the model's state then decides what the
    // screen shows.
    connect(list_, &ApplicationInventoryView::removeRequested, this,
            [this](const ApplicationItem& installation) { model_.reviewApplicationRemoval(installation); });
    connect(list_, &ApplicationInventoryView::storageRequested, this, &ApplicationInventoryPanel::showStorage);
    // Expanded families are stored by family ID in the shared screen state, so they survive a
    // rebuild or a new filter of the rows.
    connect(list_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (const auto* family = list_->inventoryModel()->family(index)) state_.expandedFamilyIDs.insert(family->id);
    });
    connect(list_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // Collapses made by the panel itself (restoring expansion or collapsing everything) must
        // not edit the stored set.
        if (restoringExpansion_) return;
        if (const auto* family = list_->inventoryModel()->family(index)) state_.expandedFamilyIDs.erase(family->id);
    });
}

// The dirty flags are set outside refresh. New families rebuild the snapshot and the filter, and
// that always forces the filter step. Only the filter step replaces the list's rows, so a refresh
// with nothing dirty leaves the list alone.
void ApplicationInventoryPanel::refresh(const ApplicationsModelView& view) {
    scopePicker_->setCurrentIndex(static_cast<int>(model_.applicationReviewScope()));
    list_->setWorking(view.isWorking);
    if (familiesDirty_) {
        // The snapshot is copied once into a shared const object, which the list model is then
        // given.
        snapshot_ = std::make_shared<const ApplicationInventoryReview::Snapshot>(view.snapshot);
        filter_ = ApplicationFamilyFilter(snapshot_->families);
        familiesDirty_ = false;
        filterDirty_ = true;
    }
    if (filterDirty_) {
        list_->inventoryModel()->setFamilies(snapshot_, filter_.matching(state_.query));
        // The rows were just replaced, so the stored expansion is applied to them again.
        applyExpansion();
        filterDirty_ = false;
    }
    // The label shows only when no family matches.
    noResults_->setVisible(list_->inventoryModel()->familyCount() == 0);
}

// IDs of families that are no longer shown, or are no longer groups, are skipped but kept in the
// set, so they expand again once the filter shows them.
void ApplicationInventoryPanel::applyExpansion() {
    restoringExpansion_ = true;
    for (const auto& id : state_.expandedFamilyIDs) {
        const QModelIndex index = list_->inventoryModel()->familyIndex(id);
        if (index.isValid() && list_->inventoryModel()->isGroup(index)) list_->setExpanded(index, true);
    }
    restoringExpansion_ = false;
}

// The stored set is cleared first; the guard keeps the collapse signals from erasing IDs a second
// time.
void ApplicationInventoryPanel::collapseAll() {
    state_.expandedFamilyIDs.clear();
    restoringExpansion_ = true;
    list_->collapseAll();
    restoringExpansion_ = false;
}

// Installations without storage data open nothing. Any earlier popup from this panel is closed
// before the new one opens below the anchor.
void ApplicationInventoryPanel::showStorage(const ApplicationItem& installation, const QRect& globalAnchor) {
    if (!installation.storage) return;
    if (popup_) popup_->close();
    popup_ = new ApplicationStorageDetailPopup(ApplicationsPresenter::storageDetail(installation.name, *installation.storage),
                                               this);
    popup_->showBelow(globalAnchor);
}

// ---- Installer list ----

void InstallerListModel::setRows(std::vector<CleanupItem> rows, std::set<std::string> selected) {
    // Compared before the move. Same rows means only the selection changed, so every row is
    // repainted with dataChanged instead of a reset, which keeps the scroll position. With no rows
    // there is nothing to repaint.
    const bool sameRows = rows == rows_;
    selected_ = std::move(selected);
    if (sameRows) {
        if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int InstallerListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: items have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant InstallerListModel::data(const QModelIndex& index, int role) const {
    // The presentation is worked out again for each role from the row and the current selection.
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
    const InstallerRowPresentation row = ApplicationsPresenter::installerRow(rows_[index.row()], selected_);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return qsApplications(row.fileName);
    if (role == Qt::AccessibleDescriptionRole) return qsApplications(row.accessibilityHint);
    if (role == Qt::ToolTipRole) {
        // The tooltip carries the displayed path of the file, not only its name.
        return plainToolTip(qsApplications(ApplicationsPresenter::displayPath(rows_[index.row()].path)));
    }
    return {};
}

QSize InstallerListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Every row has the fixed height, whatever its content.
    return {option.rect.width(), rowHeight};
}

// Paints from left to right: the selection mark, the box symbol, then the file name and folder.
// The size column is laid out first at the right edge so that the name knows how much room it has.
void InstallerListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const InstallerListModel*>(index.model());
    if (model == nullptr) return;
    const CleanupItem& item = model->rows()[index.row()];
    const InstallerRowPresentation row = ApplicationsPresenter::installerRow(item, model->selected());
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // The hover tint is shown only on rows that can be selected.
    if (option.state & QStyle::State_MouseOver && row.selectable) painter->fillRect(rect, CorvaneTheme::white(0.025));
    const qreal centreY = rect.top() + rect.height() / 2.0;
    // Each symbol takes its glyph side plus a 12-point gap; with a side s and rect.left 0, the
    // text begins at 36 + 2s.
    qreal x = rect.left() + 12;
    const qreal markSide = Symbols::glyphSize(14);
    paintPanelSymbol(*painter, qsApplications(row.symbol), QPointF(x + markSide / 2, centreY), 14,
                     applicationsTintColour(row.symbolTint));
    x += markSide + 12;
    paintPanelSymbol(*painter, QStringLiteral("shippingbox.fill"), QPointF(x + markSide / 2, centreY), 14,
                     applicationsAccent());
    x += markSide + 12;

    const QFont sizeFont = Fonts::system(11, Fonts::semibold, 0, Fonts::Design::monospacedDigits);
    const QFont secondFont = Fonts::system(11);
    const QFontMetricsF sizeMetrics(sizeFont);
    const QFontMetricsF secondMetrics(secondFont);
    // The size column is as wide as the wider of its two lines, so both right-align to one edge
    // and the name keeps clear of both.
    const qreal sizeWidth = std::max(sizeMetrics.horizontalAdvance(qsApplications(row.firstLine)),
                                     row.secondLine ? secondMetrics.horizontalAdvance(qsApplications(*row.secondLine)) : 0);
    const qreal right = rect.right() - 12;
    // The size block (one or two lines with a 2-point gap) is centred on the row.
    const qreal block = sizeMetrics.height() + (row.secondLine ? 2 + secondMetrics.height() : 0);
    const qreal top = centreY - block / 2;
    painter->setFont(sizeFont);
    painter->setPen(CorvaneTheme::text());
    painter->drawText(QRectF(right - sizeWidth, top, sizeWidth, sizeMetrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                      qsApplications(row.firstLine));
    if (row.secondLine) {
        painter->setFont(secondFont);
        painter->setPen(CorvaneTheme::muted());
        painter->drawText(QRectF(right - sizeWidth, top + sizeMetrics.height() + 2, sizeWidth, secondMetrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter, qsApplications(*row.secondLine));
    }

    // The file name, and under it the folder where it lies.
    const QFont nameFont = Fonts::system(12.5, Fonts::semibold);
    const QFont folderFont = Fonts::system(10.5);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF folderMetrics(folderFont);
    // The name gets the room between x and the size column, less a 12-point gap, and never below
    // 0. For example, right 488, size width 80 and x 60 give 336.
    const qreal nameWidth = std::max<qreal>(0, right - sizeWidth - 12 - x);
    const qreal nameTop = centreY - (nameMetrics.height() + 2 + folderMetrics.height()) / 2;
    painter->setFont(nameFont);
    painter->setPen(CorvaneTheme::text());
    painter->drawText(QRectF(x, nameTop, nameWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(qsApplications(row.fileName), Qt::ElideMiddle, nameWidth));
    painter->setFont(folderFont);
    painter->setPen(CorvaneTheme::muted());
    painter->drawText(QRectF(x, nameTop + nameMetrics.height() + 2, nameWidth, folderMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      folderMetrics.elidedText(qsApplications(row.folder), Qt::ElideMiddle, nameWidth));
    // A separator is drawn under each row except the last, inset 46 from the left edge.
    if (index.row() + 1 < model->rowCount()) {
        painter->fillRect(QRectF(rect.left() + 46, rect.bottom(), rect.width() - 46, 1), CorvaneTheme::white(0.05));
    }
    painter->restore();
}

// The model and the delegate are children of the view.
InstallerListView::InstallerListView(QWidget* parent) : QListView(parent), model_(new InstallerListModel(this)) {
    setModel(model_);
    setItemDelegate(new InstallerListDelegate(this));
    makePlainList(this);
}

// Returns the centre of a row, or a null point when the row has no visible rectangle.
QPoint InstallerListView::pointFor(int row) const {
    const QRect rect = visualRect(model_->index(row));
    return rect.isValid() ? rect.center() : QPoint();
}

// The press is taken and ignored so that QListView starts no selection or drag; the action happens
// on release.
void InstallerListView::mousePressEvent(QMouseEvent* event) { event->accept(); }

// Only a left-button release over a row reports that row; releases below the last row do nothing.
void InstallerListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    emit rowPressed(model_->rows()[index.row()]);
}

// ---- Installers panel ----

InstallersPanel::InstallersPanel(AppModel& model, ApplicationsScreenState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    scopePicker_ = new ApplicationsPicker(qsApplications(ApplicationsPresenter::installerScopePickerLabel()), this);
    scopePicker_->setObjectName(QStringLiteral("installerScopePicker"));
    std::vector<QString> titles;
    // The picker titles and the lookup at 438 both use kAllInstallerReviewScopes in the same
    // order, so an index maps back to its scope.
    for (const auto scope : kAllInstallerReviewScopes) titles.push_back(qsApplications(ApplicationsPresenter::installerScopeTitle(scope)));
    scopePicker_->setOptions(titles);
    connect(scopePicker_, &ApplicationsPicker::chosen, this, [this](int index) {
        model_.setApplicationInstallerReviewScope(kAllInstallerReviewScopes.at(static_cast<std::size_t>(index)));
    });
    column->addWidget(scopePicker_);

    auto* summary = new QHBoxLayout;
    summary->setSpacing(14);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    countLine_ = makeLabel(QString(), Fonts::system(11, Fonts::semibold), CorvaneTheme::muted(), this);
    countLine_->setObjectName(QStringLiteral("installerCount"));
    sizeLine_ = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), this);
    sizeLine_->setObjectName(QStringLiteral("installerSizes"));
    lines->addWidget(countLine_);
    lines->addWidget(sizeLine_);
    summary->addLayout(lines, 1);
    selectAll_ = new PlainButton(qsApplications(L10n::tr("Seleziona tutto")), QString(), Fonts::system(11, Fonts::semibold),
                                 applicationsAccent(), this);
    selectAll_->setObjectName(QStringLiteral("selectAllInstallers"));
    deselect_ = new PlainButton(qsApplications(L10n::tr("Deseleziona")), QString(), Fonts::system(11, Fonts::semibold),
                                CorvaneTheme::muted(), this);
    deselect_->setObjectName(QStringLiteral("deselectInstallers"));
    summary->addWidget(selectAll_, 0, Qt::AlignVCenter);
    summary->addWidget(deselect_, 0, Qt::AlignVCenter);
    column->addLayout(summary);
    connect(selectAll_, &QAbstractButton::clicked, this,
            [this] { model_.setSelectedApplicationInstallerIDs(ApplicationsPresenter::selectAllInstallers(shown_)); });
    // Clears the model's selection entirely, including installers hidden by the query.
    connect(deselect_, &QAbstractButton::clicked, this, [this] { model_.setSelectedApplicationInstallerIDs({}); });

    cloudNotice_ = makeLabel(qsApplications(ApplicationsPresenter::cloudNotice()), Fonts::system(11), CorvaneTheme::muted(),
                             this, true);
    cloudNotice_->setObjectName(QStringLiteral("cloudNotice"));
    column->addWidget(cloudNotice_);

    // Three pages: the scanning progress, the list with its move button, and the empty card.
    contentStack_ = new QStackedWidget(this);
    scanning_ = new ApplicationsProgressColumn(12, contentStack_);
    scanning_->setText(qsApplications(ApplicationsPresenter::installerScanningText()));
    listPage_ = new QWidget(contentStack_);
    auto* listColumn = new QVBoxLayout(listPage_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(12);
    list_ = new InstallerListView(listPage_);
    list_->setObjectName(QStringLiteral("installerList"));
    listColumn->addWidget(list_, 1);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    move_ = new PrimaryButton(QStringLiteral("Sposta selezionati nel Cestino"), QStringLiteral("trash"), listPage_);
    move_->setObjectName(QStringLiteral("moveInstallers"));
    footer->addWidget(move_);
    listColumn->addLayout(footer);
    empty_ = new ApplicationsEmptyCard(contentStack_);
    empty_->setTexts(ApplicationsPresenter::installersEmptyCard());
    contentStack_->addWidget(scanning_);
    contentStack_->addWidget(listPage_);
    contentStack_->addWidget(empty_);
    column->addWidget(contentStack_, 1);

    connect(list_, &InstallerListView::rowPressed, this, [this](const CleanupItem& item) {
        // The new set is computed from the model's current IDs, so selections hidden by the query
        // are kept.
        model_.setSelectedApplicationInstallerIDs(
            ApplicationsPresenter::toggledInstaller(model_.selectedApplicationInstallerIDs(), item));
    });
    connect(move_, &QAbstractButton::clicked, this, [this] {
        // The check is made against the model's current view at the click, not only against the
        // button state set at the last refresh. The move itself is left to whoever handles
        // moveRequested.
        if (ApplicationsPresenter::installerMoveDisabled(ApplicationsPresenter::modelView(model_))) return;
        emit moveRequested();
    });
}

void InstallersPanel::refresh(const ApplicationsModelView& view) {
    scopePicker_->setCurrentIndex(static_cast<int>(model_.applicationInstallerReviewScope()));
    // The query filter runs first, because the summary, the cloud notice, the page choice and
    // "Seleziona tutto" all work from shown_.
    shown_ = ApplicationsPresenter::filteredInstallers(view.reviewableInstallers, state_.query);
    const InstallerSummaryTexts summary = ApplicationsPresenter::installerSummary(shown_);
    countLine_->setText(qsApplications(summary.countLine));
    // With no size line the label is hidden and emptied.
    sizeLine_->setVisible(summary.sizeLine.has_value());
    sizeLine_->setText(qsApplications(summary.sizeLine.value_or("")));
    cloudNotice_->setVisible(ApplicationsPresenter::showsCloudNotice(shown_));
    content_ = ApplicationsPresenter::installersContent(view, shown_);
    switch (content_) {
        case InstallersContent::scanning:
            showPanelPage(contentStack_, scanning_);
            break;
        case InstallersContent::list:
            showPanelPage(contentStack_, listPage_);
            break;
        case InstallersContent::empty:
            showPanelPage(contentStack_, empty_);
            break;
    }
    // The rows are updated even when another page is showing, so the list is current when its page
    // returns.
    list_->listModel()->setRows(shown_, view.selectedInstallerIDs);
    move_->setDisabled(ApplicationsPresenter::installerMoveDisabled(view));
}

// ---- Update list ----

void UpdateListModel::setUpdates(std::vector<ApplicationUpdate> updates) {
    // Unchanged updates skip the reset, which keeps scroll position and hover.
    if (updates == updates_) return;
    beginResetModel();
    updates_ = std::move(updates);
    endResetModel();
}

int UpdateListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(updates_.size());
}

QVariant UpdateListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= updates_.size()) return {};
    const ApplicationUpdate& update = updates_[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return qsApplications(update.appName);
    if (role == Qt::ToolTipRole) return plainToolTip(qsApplications(update.appPath));
    return {};
}

QSize UpdateListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Every row has the fixed height.
    return {option.rect.width(), rowHeight};
}

// Used by paint, the click test, the cursor and openPointFor, so the drawn button and its
// clickable area match. The button is the text width plus 12 and the text height plus 10, set 14
// from the right and centred vertically. For example, text 110 wide and 15 high in a row with
// right 599, top 0 and height 60 gives (463, 17.5, 122, 25).
QRectF UpdateListDelegate::openButton(const QRect& rowRect) {
    const QFontMetricsF metrics(Fonts::system(12, Fonts::semibold));
    const qreal width = metrics.horizontalAdvance(qsApplications(L10n::tr("Apri aggiornamento"))) + 12;
    const qreal height = metrics.height() + 10;
    return {rowRect.right() - 14 - width, rowRect.top() + (rowRect.height() - height) / 2, width, height};
}

void UpdateListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const UpdateListModel*>(index.model());
    if (model == nullptr) return;
    const ApplicationUpdate& update = model->updates()[index.row()];
    const UpdateRowPresentation row = ApplicationsPresenter::updateRow(update);
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const qreal centreY = rect.top() + rect.height() / 2.0;
    // A 36-point icon 14 points in from the left, centred on the row.
    ApplicationIcon::paint(*painter, QRectF(rect.left() + 14, centreY - 18, 36, 36), update.appPath, applicationsAccent());
    const QRectF open = openButton(rect);
    painter->setFont(Fonts::system(12, Fonts::semibold));
    painter->setPen(applicationsAccent());
    painter->drawText(open, Qt::AlignCenter, qsApplications(row.openTitle));

    const QFont nameFont = Fonts::system(13, Fonts::semibold);
    const QFont versionFont = Fonts::system(10.5, Fonts::medium, 0, Fonts::Design::monospacedDigits);
    // The versions line uses the monospaced-digit design with a monospace style hint and family
    // fallbacks on top of it.
    QFont mono = versionFont;
    mono.setStyleHint(QFont::Monospace);
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF versionMetrics(mono);
    // The text column starts after the icon and its gaps (14 + 36 + 13 = 63) and ends 13 points
    // before the open button, never below zero width.
    const qreal left = rect.left() + 14 + 36 + 13;
    const qreal width = std::max<qreal>(0, open.left() - 13 - left);
    // The name and the versions lines, with a 3-point gap, are centred together on the row.
    const qreal block = nameMetrics.height() + 3 + versionMetrics.height();
    const qreal top = centreY - block / 2;
    painter->setFont(nameFont);
    painter->setPen(CorvaneTheme::text());
    painter->drawText(QRectF(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(qsApplications(row.name), Qt::ElideRight, width));
    painter->setFont(mono);
    painter->setPen(CorvaneTheme::muted());
    painter->drawText(QRectF(left, top + nameMetrics.height() + 3, width, versionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      versionMetrics.elidedText(qsApplications(row.versions), Qt::ElideRight, width));
    if (index.row() + 1 < model->rowCount()) {
        // The separator under each row but the last starts 62 from the left, at about the icon's
        // right edge.
        painter->fillRect(QRectF(rect.left() + 62, rect.bottom(), rect.width() - 62, 1), CorvaneTheme::white(0.05));
    }
    painter->restore();
}

UpdateListView::UpdateListView(QWidget* parent) : QListView(parent), model_(new UpdateListModel(this)) {
    setModel(model_);
    setItemDelegate(new UpdateListDelegate(this));
    makePlainList(this);
    // Icons that load later repaint this list.
    ApplicationIconCache::repaintOnLoad(this);
}

QPoint UpdateListView::openPointFor(int row) const {
    // Returns the centre of the row's open button, or a null point when the row has no visible
    // rectangle.
    const QRect rect = visualRect(model_->index(row));
    return rect.isValid() ? UpdateListDelegate::openButton(rect).center().toPoint() : QPoint();
}

void UpdateListView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void UpdateListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    // Only a release inside the open button opens the update; a release elsewhere on the row does
    // nothing.
    if (UpdateListDelegate::openButton(visualRect(index)).contains(event->position())) {
        emit openRequested(model_->updates()[index.row()]);
    }
}

void UpdateListView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The pointing hand shows only over an open button; the base call keeps the view's normal
    // hover handling.
    const bool overButton = index.isValid() && UpdateListDelegate::openButton(visualRect(index)).contains(event->position());
    viewport()->setCursor(overButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

// ---- Updates panel ----

UpdatesPanel::UpdatesPanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Three pages: checking progress, the list, and the empty card.
    stack_ = new QStackedWidget(this);
    checking_ = new ApplicationsProgressColumn(13, stack_);
    checking_->setText(qsApplications(ApplicationsPresenter::updatesCheckingText()));
    list_ = new UpdateListView(stack_);
    list_->setObjectName(QStringLiteral("updateList"));
    empty_ = new ApplicationsEmptyCard(stack_);
    stack_->addWidget(checking_);
    stack_->addWidget(list_);
    stack_->addWidget(empty_);
    column->addWidget(stack_);
    // The update is opened by the model; the panel keeps no state about it.
    connect(list_, &UpdateListView::openRequested, this, [this](const ApplicationUpdate& update) { model_.openUpdate(update); });
}

void UpdatesPanel::refresh(const ApplicationsModelView& view) {
    // The rows are set before the page is chosen, so the list is current whenever it is shown.
    content_ = ApplicationsPresenter::updatesContent(view);
    list_->listModel()->setUpdates(view.updates);
    switch (content_) {
        case UpdatesContent::checking:
            showPanelPage(stack_, checking_);
            break;
        case UpdatesContent::list:
            showPanelPage(stack_, list_);
            break;
        case UpdatesContent::empty:
            // The empty card's texts depend on the view, so they are set each time the empty page
            // is chosen.
            empty_->setTexts(ApplicationsPresenter::updatesEmptyCard(view));
            showPanelPage(stack_, empty_);
            break;
    }
}

}  // namespace corvane::ui
