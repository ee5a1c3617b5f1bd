/*
 * Builds the toolbox's panels: listed items, similar images, snapshots, permissions and screen
 * cleaning. Each list panel owns a private `Rows` source that paints and hit-tests rows straight
 * from `AppModel`, and a `RowListView` over it inside a `QStackedWidget` next to an empty-state
 * page. Model change signals call the list's `reload`, so the row count follows the model.
 * `refresh` updates labels and buttons and picks the empty page or the list page. Row activations
 * arrive as target numbers, which each panel turns into selection changes in the model or emitted
 * requests.
 */
#include "Corvane/UI/Toolbox/ToolboxPanels.h"

#include <tuple>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Shell/RemovalDetails.h"
#include "Corvane/UI/Toolbox/ToolboxPresenter.h"
#include "Corvane/UI/Toolbox/ToolboxWidgets.h"
#include "Corvane/UI/Toolbox/TrashTypeIconCache.h"

namespace corvane::ui {

namespace {

// The toolbox section's accent colour at the given opacity.
QColor panelAccent(qreal opacity = 1.0) { return CorvaneTheme::accent(AppSection::toolbox, opacity); }

// The last path component, converted to Qt text, used as the row's title.
QString fileName(const std::string& path) { return qtext(PathUtilities::lastPathComponent(path)); }

QFont headerButtonFont() { return Fonts::system(10.5, Fonts::semibold); }

// Creates a header link button: a translated title, no symbol, the header font and the panel
// accent, with an object name for lookup.
PlainButton* panelLink(const std::string& title, const char* objectName, QWidget* parent) {
    auto* button = new PlainButton(qtext(L10n::tr(title)), QString(), headerButtonFont(), panelAccent(), parent);
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

// A divider under a row, indented on its leading side.
void paintDivider(QPainter& painter, const QRect& rect, int indent) {
    // Draws a 1 px line on the row's bottom edge, running from the indent to the right side. For
    // example, a 400 px row with indent 34 gets a 366 px line.
    painter.fillRect(QRect(rect.left() + indent, rect.bottom(), rect.width() - indent, 1), CorvaneTheme::white(0.05));
}

// A small outlined button drawn in a row; returns its box.
QRect rowButtonBox(const QRect& row, int right, const QString& title, const QFont& font) {
    // The box is as wide as the text plus 8 px on each side and 24 px high, centred vertically,
    // and ends just left of `right`. For example, 40 px of text gives a 56 px box.
    const int width = static_cast<int>(textWidth(title, font)) + 16;
    return QRect(right - width, row.center().y() - 12, width, 24);
}

// Draws a filled rounded box at 6% white with radius 7, then centres the title inside it.
void paintRowButton(QPainter& painter, const QRect& box, const QString& title, const QFont& font, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(CorvaneTheme::white(0.06));
    painter.drawPath(painting::continuousRoundedRect(box, 7));
    paintRowText(painter, box, title, font, colour, Qt::AlignCenter);
}

// A row's toggle column: the check symbol left, then the content.
constexpr int kToggleColumn = 24;

// A panel's list above its move-to-Trash button, as one page of the panel's stack.
struct ListPage {
    QWidget* page;
    RowListView* list;
    PrimaryButton* move;
};
// The list is built non-uniform because row heights may differ between rows. The button sits
// centred under it, and the list takes all the spare height.
ListPage makeListPage(const RowSource* rows, const QString& listName, const QString& title, const QString& buttonName,
                      QWidget* parent) {
    // The list and button pointers start null and are filled in below. All three widgets are owned
    // through their Qt parents, not by the struct.
    ListPage made{new QWidget(parent), nullptr, nullptr};
    auto* column = new QVBoxLayout(made.page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    made.list = new RowListView(rows, false, made.page);
    made.list->setObjectName(listName);
    column->addWidget(made.list, 1);
    made.move = new PrimaryButton(title, QStringLiteral("trash"), made.page);
    made.move->setObjectName(buttonName);
    column->addWidget(made.move, 0, Qt::AlignHCenter);
    return made;
}

}  // namespace

// ==== Empty pages ====

ToolEmptyState::ToolEmptyState(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    // The stretches above and below keep the symbol, title and detail centred vertically in the
    // page.
    column->setSpacing(8);
    column->addStretch(1);
    symbol_ = new SymbolView(QStringLiteral("magnifyingglass"), 28, CorvaneTheme::muted(), this);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    title_ = makeLabel({}, Fonts::system(14, Fonts::semibold), CorvaneTheme::text(), this, true);
    title_->setAlignment(Qt::AlignCenter);
    title_->setObjectName(QStringLiteral("toolEmptyTitle"));
    column->addWidget(title_);
    detail_ = makeLabel({}, Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), this, true);
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setObjectName(QStringLiteral("toolEmptyDetail"));
    column->addWidget(detail_);  // full width, so the wrapped lines get the height they need
    column->addStretch(1);
}

void ToolEmptyState::setTexts(const ToolEmptyTexts& texts) {
    // Takes its symbol and texts from the presenter's `ToolEmptyTexts`, so the page changes with
    // the search outcome.
    symbol_->setSymbol(qtext(texts.symbol));
    // Only a search that ended well is painted as good news.
    symbol_->setColor(texts.tone == ToolEmptyTone::good        ? CorvaneTheme::mint()
                      : texts.tone == ToolEmptyTone::attention ? CorvaneTheme::amber()
                                                               : CorvaneTheme::muted());
    title_->setText(qtext(texts.title));
    detail_->setText(qtext(texts.detail));
}

// ==== Listed items ====

class ToolItemsPanel::Rows final : public RowSource {
public:
    // Keeps only a reference to the model, so every count, height and paint reads the model's
    // current items.
    explicit Rows(const AppModel& model) : model_(model) {}

    int rowCount() const override { return static_cast<int>(model_.toolItems().size()); }
    // The presenter sizes each row from its item, which is why this list is not uniform.
    int rowHeight(int row, int) const override { return ToolboxPresenter::itemRowHeight(item(row)); }

    void paintRow(QPainter& painter, const QRect& rect, int row, bool hovered) const override {
        const ToolItem& entry = item(row);
        // The body is inset 10 px on both sides; the hover fill still covers the full row.
        const QRect body = rect.adjusted(10, 0, -10, 0);
        if (hovered) painter.fillRect(rect, CorvaneTheme::white(0.02));
        // The checkmark reflects membership of the item's id in the model's selected tool ids.
        const bool selected = model_.selectedToolIDs().contains(entry.id());
        paintRowSymbol(painter, QRectF(body.left(), body.top(), kToggleColumn, body.height()),
                       selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 13, panelAccent());
        // `right` moves left as each trailing control claims space: the details button for orphan
        // residuals, then the folder symbol in the downloads tool, then the size. The title and
        // subtitle get whatever width is left.
        int right = body.right();
        if (entry.kind == ToolKind::orphanResiduals) {
            const QRect box = detailsBox(rect);
            paintRowButton(painter, box, detailsTitle(), Fonts::system(10.5, Fonts::semibold), panelAccent());
            right = box.left() - 12;
        }
        if (model_.activeTool() == ToolKind::downloads) {
            // Uses the same `revealBox` as `hitTest`, so the painted folder symbol and its
            // clickable area always match.
            const QRect box = revealBox(rect, entry);
            paintRowSymbol(painter, box, QStringLiteral("folder"), 12, CorvaneTheme::muted());
            right = box.left() - 10;
        }
        const QFont sizeFont = Fonts::system(10.5, Fonts::semibold, 0, Fonts::Design::monospacedDigits);
        const QString size = qtext(L10n::tr(ByteText::format(entry.size)));
        const int sizeWidth = static_cast<int>(textWidth(size, sizeFont));
        paintRowText(painter, QRectF(right - sizeWidth, body.top(), sizeWidth, body.height()), size, sizeFont, CorvaneTheme::text(),
                     Qt::AlignRight | Qt::AlignVCenter);
        const qreal x = body.left() + kToggleColumn + 10;
        // The text width ends 12 px before the size. For example, with `right` 350, a 60 px size
        // and x 44, the width is 234.
        const qreal width = right - sizeWidth - 12 - x;
        const bool orphan = entry.kind == ToolKind::orphanResiduals;
        // Orphan rows start higher to make room for the guidance badge line at top + 36. Other
        // rows put their 16 px title and 14 px subtitle, 32 px in all, centred on the body.
        const qreal top = body.center().y() - (orphan ? 30 : 16);
        paintRowText(painter, QRectF(x, top, width, 16), fileName(entry.path), Fonts::system(11.5, Fonts::semibold),
                     CorvaneTheme::text());
        paintRowText(painter, QRectF(x, top + 18, width, 14), qtext(ToolboxPresenter::itemSubtitle(entry, model_.activeTool())),
                     Fonts::system(9.5), CorvaneTheme::muted(), Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        if (orphan) {
            // The badge's symbol, colour and text come from the presenter's guidance level for the
            // item.
            const GuidanceBadge badge = guidanceBadge(ToolboxPresenter::itemGuidance(entry).level);
            paintRowSymbol(painter, QRectF(x, top + 36, 14, 18), QString::fromLatin1(badge.symbol), 9.5, badge.color);
            paintRowText(painter, QRectF(x + 18, top + 36, width - 18, 18), qtext(L10n::tr(badge.textKey)),
                         Fonts::system(9.5, Fonts::semibold), badge.color);
        }
        // The last row gets no divider.
        if (row + 1 < rowCount()) paintDivider(painter, rect, 34);
    }

    // Checked in the same order as the painting: details, then reveal, then the whole row as the
    // toggle. Points outside the row hit nothing.
    int hitTest(int row, const QRect& rect, const QPoint& point) const override {
        const ToolItem& entry = item(row);
        if (entry.kind == ToolKind::orphanResiduals && detailsBox(rect).contains(point)) return details;
        if (model_.activeTool() == ToolKind::downloads && revealBox(rect, entry).contains(point)) return reveal;
        return rect.contains(point) ? toggle : 0;
    }
    // Space and Return toggle the current item's selection.
    int keyTarget(int) const override { return toggle; }
    QString accessibleText(int row) const override {
        return fileName(item(row).path) + QStringLiteral(", ") + qtext(ByteText::format(item(row).size));
    }
    // Ids are "tool-item:" followed by the item's id; `rowOf` finds rows by these.
    QString automationID(int row) const override { return qtext("tool-item:" + item(row).id()); }
    QString toolTip(int row, const QRect&, const QPoint&) const override { return qtext(item(row).path); }

    // Indexes the model's items directly, so `row` must be below the model's current item count.
    const ToolItem& item(int row) const { return model_.toolItems()[static_cast<std::size_t>(row)]; }

private:
    static QString detailsTitle() { return qtext(L10n::tr("Dettagli")); }
    // The details button ends 10 px from the row's right edge.
    static QRect detailsBox(const QRect& rect) {
        return rowButtonBox(rect, rect.right() - 10, detailsTitle(), Fonts::system(10.5, Fonts::semibold));
    }
    static QRect revealBox(const QRect& rect, const ToolItem& entry) {
        // The folder box sits 12 px left of the details button on orphan rows, and 10 px from the
        // row's edge otherwise. It is 24 px square and centred vertically.
        const int right = entry.kind == ToolKind::orphanResiduals ? detailsBox(rect).left() - 12 : rect.right() - 10;
        return QRect(right - 24, rect.center().y() - 12, 24, 24);
    }

    const AppModel& model_;
};

ToolItemsPanel::ToolItemsPanel(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(std::make_unique<Rows>(model)) {
    setObjectName(QStringLiteral("toolItemsPanel"));
    // The list follows the model's rows at once: the rows it paints are read from the model.
    connect(&model_, &AppModel::toolItemsChanged, this, [this] { list_->reload(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    note_ = makeLabel(qtext(L10n::tr("L’app di origine non risulta nell’inventario. Potrebbe trovarsi in una posizione non "
                                     "esaminata o condividere questi dati con altre app.")),
                      Fonts::system(11), CorvaneTheme::muted(), this, true);
    note_->setObjectName(QStringLiteral("orphanNote"));
    column->addWidget(note_);
    partlyRead_ = makeLabel({}, Fonts::system(11), CorvaneTheme::muted(), this, true);
    partlyRead_->setObjectName(QStringLiteral("toolPartlyReadNote"));
    column->addWidget(partlyRead_);
    auto* header = new QHBoxLayout;
    count_ = makeLabel({}, Fonts::system(11, Fonts::semibold), CorvaneTheme::muted(), this);
    header->addWidget(count_);
    header->addStretch(1);
    selectAll_ = panelLink("Seleziona tutto", "toolSelectAll", this);
    deselect_ = panelLink("Deseleziona", "toolDeselect", this);
    header->addWidget(selectAll_);
    header->addWidget(deselect_);
    column->addLayout(header);
    connect(selectAll_, &QAbstractButton::clicked, this, [this] {
        // Replaces the selection with every listed item's id, then refreshes so the checkmarks and
        // the move button follow.
        model_.setSelectedToolIDs(ToolboxPresenter::allItemIDs(model_.toolItems()));
        refresh();
    });
    connect(deselect_, &QAbstractButton::clicked, this, [this] {
        model_.setSelectedToolIDs({});
        refresh();
    });

    stack_ = new QStackedWidget(this);
    empty_ = new ToolEmptyState(stack_);
    stack_->addWidget(empty_);

    const ListPage page = makeListPage(rows_.get(), QStringLiteral("toolItemsList"),
                                       QStringLiteral("Sposta selezionati nel Cestino"), QStringLiteral("toolMoveToTrash"), stack_);
    // Copies the page's three pointers into the panel's members in one assignment.
    std::tie(listPage_, list_, move_) = std::tie(page.page, page.list, page.move);
    connect(list_, &RowListView::activated, this, &ToolItemsPanel::onActivated);
    connect(move_, &QAbstractButton::clicked, this, &ToolItemsPanel::removalRequested);
    stack_->addWidget(listPage_);
    column->addWidget(stack_, 1);
}

ToolItemsPanel::~ToolItemsPanel() = default;

bool ToolItemsPanel::showsEmptyState() const { return stack_->currentWidget() == empty_; }

void ToolItemsPanel::refresh() {
    // The note about apps missing from the inventory is shown only for the orphan-residuals tool.
    note_->setVisible(model_.activeTool() == ToolKind::orphanResiduals);
    // The rows cover only what was read: the places left out stay named beside them.
    const std::optional<std::string> partlyRead =
        ToolboxPresenter::partlyReadNote(model_.toolSearch(), !model_.toolItems().empty());
    partlyRead_->setVisible(partlyRead.has_value());
    // With no note, the label is emptied as well as hidden.
    partlyRead_->setText(qtext(partlyRead.value_or(std::string())));
    count_->setText(qtext(ToolboxPresenter::itemCountText(model_.toolItems().size())));
    move_->setEnabled(ToolboxPresenter::moveButtonEnabled(model_.selectedToolIDs()));
    // Only a repaint here: row count changes already arrive through `toolItemsChanged` and
    // `reload`.
    list_->repaintRows();
    empty_->setTexts(ToolboxPresenter::emptyPanel(ToolEmptyPanel::items, model_.toolSearch()));
    // With no items, the empty page is shown, using the presenter's texts for the current search.
    stack_->setCurrentWidget(model_.toolItems().empty() ? static_cast<QWidget*>(empty_) : listPage_);
}

void ToolItemsPanel::onActivated(int row, int target) {
    // A copy, so the emitted item stays valid even if a receiver changes the model's items.
    const ToolItem item = rows_->item(row);
    if (target == reveal) {
        emit revealRequested(item.path);
    } else if (target == details) {
        emit detailsRequested(item);
    } else if (target == toggle) {
        std::set<std::string> ids = model_.selectedToolIDs();
        // `erase` returns 0 when the id was not selected, so the item is inserted instead; one
        // activation therefore flips the item's state.
        if (!ids.erase(item.id())) ids.insert(item.id());
        model_.setSelectedToolIDs(std::move(ids));
        refresh();
    }
}

// ==== Similar images ====

class SimilarImagesPanel::Rows final : public RowSource {
public:
    explicit Rows(const AppModel& model) : model_(model) {}

    // Flattens the model's groups into header rows and image rows through the presenter. This must
    // run before the list reloads, or the view would count stale rows.
    void rebuild() { rows_ = ToolboxPresenter::similarImagesRows(model_.similarImageGroups()); }
    const SimilarImagesRow& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    // Valid only for image rows: `r.image` is an optional index into the group's images, and a
    // header row has none.
    const SimilarImage& image(const SimilarImagesRow& r) const { return model_.similarImageGroups()[r.group].images[*r.image]; }

    int rowCount() const override { return static_cast<int>(rows_.size()); }
    int rowHeight(int index, int) const override {
        const SimilarImagesRow& r = row(index);
        // Header rows are 30 px high. Image rows are 36 px, plus 10 px when a divider follows.
        if (!r.image) return 30;
        return 36 + (r.divider ? 10 : 0);
    }

    void paintRow(QPainter& painter, const QRect& rect, int index, bool hovered) const override {
        const SimilarImagesRow& r = row(index);
        const SimilarImageGroup& group = model_.similarImageGroups()[r.group];
        if (!r.image) {
            // The group line is drawn 10 px below the row's top.
            paintRowText(painter, QRectF(rect).adjusted(0, 10, 0, 0), qtext(ToolboxPresenter::groupLine(group)),
                         Fonts::system(10.5, Fonts::semibold), CorvaneTheme::muted());
            if (r.divider) paintDivider(painter, rect, 0);
            return;
        }
        const SimilarImage& picture = image(r);
        // The body is the row's top 36 px. Any divider space lies below it and is neither hovered
        // nor hit.
        const QRect body(rect.left(), rect.top(), rect.width(), 36);
        if (hovered) painter.fillRect(body, CorvaneTheme::white(0.02));
        qreal x = body.left();
        // A 28 px file-type icon looked up by file name, centred vertically at the row's left.
        TrashTypeIconCache::shared().image(fileName(picture.path), false).paint(&painter, QRect(static_cast<int>(x), body.center().y() - 14, 28, 28));
        x += 34;
        // Similar images are selected by path rather than by id.
        const bool selected = model_.selectedSimilarImageIDs().contains(picture.path);
        paintRowSymbol(painter, QRectF(x, body.top(), 18, body.height()),
                       selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 10.5, CorvaneTheme::text());
        x += 24;
        const QRect reveal = revealBox(body);
        const QFont sizeFont = Fonts::system(10.5, Fonts::semibold, 0, Fonts::Design::monospacedDigits);
        const QString size = qtext(L10n::tr(ByteText::format(picture.size)));
        const int sizeWidth = static_cast<int>(textWidth(size, sizeFont));
        // The size ends 8 px before the folder box, and the name's width stops 8 px before the
        // size.
        paintRowText(painter, QRectF(reveal.left() - 8 - sizeWidth, body.top(), sizeWidth, body.height()), size, sizeFont,
                     CorvaneTheme::text(), Qt::AlignRight | Qt::AlignVCenter);
        paintRowText(painter, QRectF(x, body.top(), reveal.left() - 16 - sizeWidth - x, body.height()), fileName(picture.path),
                     Fonts::system(10.5, Fonts::semibold), CorvaneTheme::text());
        paintRowSymbol(painter, reveal, QStringLiteral("folder"), 11, CorvaneTheme::muted());
        if (r.divider) paintDivider(painter, rect, 0);
    }

    int hitTest(int index, const QRect& rect, const QPoint& point) const override {
        const SimilarImagesRow& r = row(index);
        // Header rows have no targets, and neither does the divider gap under an image.
        if (!r.image) return 0;
        const QRect body(rect.left(), rect.top(), rect.width(), 36);
        if (revealBox(body).contains(point)) return reveal;
        return body.contains(point) ? toggle : 0;
    }
    // Space and Return do nothing on a group header.
    int keyTarget(int index) const override { return row(index).image ? toggle : 0; }
    QString accessibleText(int index) const override {
        const SimilarImagesRow& r = row(index);
        return r.image ? fileName(image(r).path) : qtext(ToolboxPresenter::groupLine(model_.similarImageGroups()[r.group]));
    }
    QString toolTip(int index, const QRect&, const QPoint&) const override {
        const SimilarImagesRow& r = row(index);
        return r.image ? qtext(image(r).path) : QString();
    }

private:
    // A 24 px square at the body's right edge, centred vertically.
    static QRect revealBox(const QRect& body) { return QRect(body.right() - 24, body.center().y() - 12, 24, 24); }

    const AppModel& model_;
    std::vector<SimilarImagesRow> rows_;
};

SimilarImagesPanel::SimilarImagesPanel(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(std::make_unique<Rows>(model)) {
    setObjectName(QStringLiteral("similarImagesPanel"));
    connect(&model_, &AppModel::similarImageGroupsChanged, this, [this] {
        // Rebuilds before reloading so the view's new row count comes from the new groups.
        rows_->rebuild();
        list_->reload();
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    count_ = makeLabel({}, Fonts::system(11, Fonts::semibold), CorvaneTheme::muted(), this);
    header->addWidget(count_);
    header->addStretch(1);
    selectCopies_ = panelLink("Seleziona copie", "similarSelectCopies", this);
    header->addWidget(selectCopies_);
    column->addLayout(header);
    connect(selectCopies_, &QAbstractButton::clicked, this, [this] {
        // The presenter decides which images in each group count as copies, and they replace the
        // whole current selection.
        model_.setSelectedSimilarImageIDs(ToolboxPresenter::copiesOf(model_.similarImageGroups()));
        refresh();
    });

    stack_ = new QStackedWidget(this);
    empty_ = new ToolEmptyState(stack_);
    stack_->addWidget(empty_);
    const ListPage page = makeListPage(rows_.get(), QStringLiteral("similarImagesList"), QStringLiteral("Sposta copie selezionate"),
                                       QStringLiteral("similarMoveToTrash"), stack_);
    std::tie(listPage_, list_, move_) = std::tie(page.page, page.list, page.move);
    connect(list_, &RowListView::activated, this, &SimilarImagesPanel::onActivated);
    connect(move_, &QAbstractButton::clicked, this, &SimilarImagesPanel::removalRequested);
    stack_->addWidget(listPage_);
    column->addWidget(stack_, 1);
}

SimilarImagesPanel::~SimilarImagesPanel() = default;

bool SimilarImagesPanel::showsEmptyState() const { return stack_->currentWidget() == empty_; }

void SimilarImagesPanel::refresh() {
    count_->setText(qtext(ToolboxPresenter::groupCountText(model_.similarImageGroups().size())));
    // The move button is enabled as soon as at least one image is selected.
    move_->setEnabled(!model_.selectedSimilarImageIDs().empty());
    list_->repaintRows();
    // None found is a finding about the pictures read: a search that left some out says so.
    empty_->setTexts(ToolboxPresenter::emptyPanel(ToolEmptyPanel::similarImages, model_.toolSearch()));
    stack_->setCurrentWidget(model_.similarImageGroups().empty() ? static_cast<QWidget*>(empty_) : listPage_);
}

void SimilarImagesPanel::onActivated(int row, int target) {
    const SimilarImagesRow r = rows_->row(row);
    // Activations on header rows are ignored, since they have no image.
    if (!r.image) return;
    const std::string path = rows_->image(r).path;
    if (target == reveal) {
        emit revealRequested(path);
    } else if (target == toggle) {
        std::set<std::string> ids = model_.selectedSimilarImageIDs();
        if (!ids.erase(path)) ids.insert(path);
        model_.setSelectedSimilarImageIDs(std::move(ids));
        refresh();
    }
}

// ==== Snapshots ====

class SnapshotsPanel::Rows final : public RowSource {
public:
    explicit Rows(const AppModel& model) : model_(model) {}

    int rowCount() const override { return static_cast<int>(model_.timeMachineSnapshots().size()); }
    // A fixed 52 px height, which matches this list being built as uniform.
    int rowHeight(int, int) const override { return 52; }

    void paintRow(QPainter& painter, const QRect& rect, int row, bool) const override {
        const QRect body = rect.adjusted(11, 0, -11, 0);
        paintRowSymbol(painter, QRectF(body.left(), body.top(), 20, body.height()), QStringLiteral("clock.arrow.circlepath"), 12,
                       panelAccent());
        const QRect button = deleteBox(rect);
        // The identifier as the system lists it, never looked up.
        paintRowText(painter, QRectF(body.left() + 28, body.top(), button.left() - 12 - body.left() - 28, body.height()),
                     qtext(model_.timeMachineSnapshots()[static_cast<std::size_t>(row)].identifier),
                     Fonts::system(11.5, Fonts::semibold, 0, Fonts::Design::monospacedDigits), CorvaneTheme::text());
        paintRowButton(painter, button, deleteTitle(), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::danger());
        // The divider is indented 38 px so it starts past the clock symbol.
        if (row + 1 < rowCount()) paintDivider(painter, rect, 38);
    }

    int hitTest(int, const QRect& rect, const QPoint& point) const override {
        // Only the delete button is a target, and Return does the same through `keyTarget`. Both
        // lead to `deletionRequested`.
        return deleteBox(rect).contains(point) ? remove : 0;
    }
    int keyTarget(int) const override { return remove; }
    QString accessibleText(int row) const override {
        return qtext(model_.timeMachineSnapshots()[static_cast<std::size_t>(row)].identifier);
    }

private:
    static QString deleteTitle() { return qtext(L10n::tr("Elimina")); }
    static QRect deleteBox(const QRect& rect) {
        return rowButtonBox(rect, rect.right() - 11, deleteTitle(), Fonts::system(10.5, Fonts::semibold));
    }

    const AppModel& model_;
};

SnapshotsPanel::SnapshotsPanel(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(std::make_unique<Rows>(model)) {
    setObjectName(QStringLiteral("snapshotsPanel"));
    connect(&model_, &AppModel::timeMachineSnapshotsChanged, this, [this] { list_->reload(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    empty_ = new ToolEmptyState(stack_);
    stack_->addWidget(empty_);
    // Built directly, without `makeListPage`, because snapshots have no move button; it is uniform
    // since every row is 52 px.
    list_ = new RowListView(rows_.get(), true, stack_);
    list_->setObjectName(QStringLiteral("snapshotList"));
    connect(list_, &RowListView::activated, this, [this](int row, int target) {
        if (target == remove) emit deletionRequested(model_.timeMachineSnapshots()[static_cast<std::size_t>(row)]);
    });
    stack_->addWidget(list_);
    column->addWidget(stack_);
}

SnapshotsPanel::~SnapshotsPanel() = default;

bool SnapshotsPanel::showsEmptyState() const { return stack_->currentWidget() == empty_; }

void SnapshotsPanel::refresh() {
    list_->repaintRows();
    empty_->setTexts(ToolboxPresenter::emptyPanel(ToolEmptyPanel::snapshots, model_.toolSearch()));
    // Both branches are cast to `QWidget*` so the conditional has a single type.
    stack_->setCurrentWidget(model_.timeMachineSnapshots().empty() ? static_cast<QWidget*>(empty_) : static_cast<QWidget*>(list_));
}

// ==== Permissions ====

class PermissionsPanel::Rows final : public RowSource {
public:
    explicit Rows(const AppModel& model) : model_(model) {}

    int rowCount() const override { return static_cast<int>(model_.appPermissions().size()); }
    // A fixed 50 px height, which matches this list being built as uniform.
    int rowHeight(int, int) const override { return 50; }

    void paintRow(QPainter& painter, const QRect& rect, int row, bool) const override {
        const AppPermissionItem& item = model_.appPermissions()[static_cast<std::size_t>(row)];
        const QRect body = rect.adjusted(10, 0, -10, 0);
        // Allowed permissions get a mint shield with a check; the others get a muted shield with a
        // cross.
        const bool allowed = ToolboxPresenter::permissionAllowed(item);
        paintRowSymbol(painter, QRectF(body.left(), body.top(), 20, body.height()),
                       allowed ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("xmark.shield.fill"), 12,
                       allowed ? CorvaneTheme::mint() : CorvaneTheme::muted());
        const QFont stateFont = Fonts::system(9.5, Fonts::semibold);
        const QString state = qtext(ToolboxPresenter::permissionState(item));
        const int stateWidth = static_cast<int>(textWidth(state, stateFont));
        paintRowText(painter, QRectF(body.right() - stateWidth, body.top(), stateWidth, body.height()), state, stateFont,
                     CorvaneTheme::text(), Qt::AlignRight | Qt::AlignVCenter);
        const QRectF texts(body.left() + 28, body.center().y() - 15, body.width() - 28 - stateWidth - 12, 30);
        // The client as the database names it; the service through the catalogue (a readable name).
        paintRowText(painter, QRectF(texts.left(), texts.top(), texts.width(), 16), qtext(item.client),
                     Fonts::system(11.5, Fonts::semibold), CorvaneTheme::text());
        paintRowText(painter, QRectF(texts.left(), texts.top() + 18, texts.width(), 13), qtext(L10n::tr(item.service)),
                     Fonts::system(9.5), CorvaneTheme::muted());
        if (row + 1 < rowCount()) paintDivider(painter, rect, 36);
    }
    // Reads as the client, the translated service and the state, separated by commas.
    QString accessibleText(int row) const override {
        const AppPermissionItem& item = model_.appPermissions()[static_cast<std::size_t>(row)];
        return qtext(item.client + ", " + L10n::tr(item.service) + ", " + ToolboxPresenter::permissionState(item));
    }

private:
    const AppModel& model_;
};

PermissionsPanel::PermissionsPanel(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(std::make_unique<Rows>(model)) {
    setObjectName(QStringLiteral("permissionsPanel"));
    connect(&model_, &AppModel::appPermissionsChanged, this, [this] { list_->reload(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);

    // Unlike the other panels, this empty page carries a link to the settings, so it is built here
    // rather than with `ToolEmptyState`.
    empty_ = new QWidget(stack_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    emptyTitle_ = makeLabel({}, Fonts::system(14, Fonts::semibold), CorvaneTheme::text(), empty_);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyDetail_ = makeLabel({}, Fonts::system(11), CorvaneTheme::muted(), empty_, true);
    emptyDetail_->setAlignment(Qt::AlignCenter);
    openFromEmpty_ = panelLink("Apri Privacy e sicurezza", "permissionsOpenSettings", empty_);
    emptyColumn->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(emptyDetail_);  // full width, so the wrapped lines get the height they need
    emptyColumn->addWidget(openFromEmpty_, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    stack_->addWidget(empty_);

    listPage_ = new QWidget(stack_);
    auto* listColumn = new QVBoxLayout(listPage_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addStretch(1);
    openFromHeader_ = panelLink("Gestisci in Impostazioni", "permissionsManage", listPage_);
    header->addWidget(openFromHeader_);
    listColumn->addLayout(header);
    list_ = new RowListView(rows_.get(), true, listPage_);
    list_->setObjectName(QStringLiteral("permissionList"));
    listColumn->addWidget(list_, 1);
    stack_->addWidget(listPage_);
    column->addWidget(stack_);
    // Both links open the same settings pane.
    for (PlainButton* button : {openFromEmpty_, openFromHeader_}) {
        connect(button, &QAbstractButton::clicked, this, &PermissionsPanel::openSettings);
    }
}

PermissionsPanel::~PermissionsPanel() = default;

bool PermissionsPanel::showsEmptyState() const { return stack_->currentWidget() == empty_; }

// Passes `std::nullopt`, the same argument `refresh` uses when asking whether the pane is
// available.
void PermissionsPanel::openSettings() { model_.openPrivacySettings(std::nullopt); }

void PermissionsPanel::refresh() {
    const PermissionsEmptyTexts empty =
        ToolboxPresenter::permissionsEmpty(model_.appPermissionDatabaseReadable(), model_.appPermissionDatabaseAbsent(),
                                           model_.toolSearch());
    emptyTitle_->setText(qtext(empty.title));
    emptyDetail_->setText(qtext(empty.detail));
    // The privacy pane of this desktop, when it has one; the tooltip says why not otherwise.
    const SettingsPanes::Availability pane = model_.privacySettingsAvailability(std::nullopt);
    for (PlainButton* button : {openFromEmpty_, openFromHeader_}) {
        // Where the pane can't be opened, each link is disabled and its tooltip gives the
        // translated reason. Where it can, the tooltip is cleared.
        button->setEnabled(pane.canOpen);
        setPlainToolTip(button, pane.canOpen ? QString() : qtext(L10n::tr(pane.reasonKey)));
    }
    list_->repaintRows();
    // The empty page is shown whenever the model lists no permissions.
    stack_->setCurrentWidget(model_.appPermissions().empty() ? empty_ : listPage_);
}

// ==== Screen cleaning ====

ScreenCleaningPanel::ScreenCleaningPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("screenCleaningPanel"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new SymbolView(QStringLiteral("display"), 48, panelAccent(), this), 0, Qt::AlignHCenter);
    column->addWidget(makeLabel(qtext(L10n::tr("Modalità pulizia schermo")), Fonts::system(18, Fonts::semibold),
                                CorvaneTheme::text(), this),
                      0, Qt::AlignHCenter);
    QLabel* text = makeLabel(qtext(L10n::tr("Copre tutti i monitor, intercetta clic e tasti e resta attiva finché premi Esc.")),
                             Fonts::system(11.5), CorvaneTheme::muted(), this, true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);  // full width, so the wrapped lines get the height they need
    start_ = new PrimaryButton(QStringLiteral("Avvia"), QStringLiteral("display"), this);
    start_->setObjectName(QStringLiteral("screenCleaningStart"));
    // The panel holds no state of its own; the start button only forwards its clicks as
    // `startRequested`.
    connect(start_, &QAbstractButton::clicked, this, &ScreenCleaningPanel::startRequested);
    column->addWidget(start_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

}  // namespace corvane::ui
