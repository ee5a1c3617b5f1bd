/*
 * Drives the uninstall review screen for one application. It builds a header, a scrolled area
 * holding the application row and the leftover files, and a footer with the selection total, the
 * count and the move button. refresh() reads the model's review and working flag, asks
 * ApplicationRemovalPresenter for every text, situation and enabled state, and pushes them into
 * the widgets. User actions (toggle, retry, back, move, details) go straight to AppModel or open a
 * sheet, and the widgets keep no choice of their own. The leftover list is a flat model of
 * group-title entries and file entries, painted by a delegate with fixed heights, so the list
 * sizes itself to its whole content and the outer scroll area does the scrolling.
 */
#include "Corvane/UI/Applications/ApplicationRemovalView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsWidgets.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/Shell/RemovalDetails.h"

namespace corvane::ui {

namespace {

// Pixel heights shared by the delegate's height(), its painting and the view's hit points. A file
// entry takes 50 plus 1 for its divider, so 51. The first group title takes 22, and any later one
// takes 35.
constexpr int kRemovalGroupTitleHeight = 22;
constexpr int kRemovalGroupSpacing = 13;
constexpr int kRemovalRowHeight = 50;

// Fonts for the painted rows, built once and handed out through removalFonts().
struct RemovalFonts {
    QFont title = Fonts::system(12, Fonts::semibold);
    QFont path = Fonts::system(10.5);
    QFont reason = Fonts::system(10.5, Fonts::medium);
    QFont size = Fonts::system(11.5, Fonts::semibold, 0, Fonts::Design::monospacedDigits);
    QFont group = Fonts::system(11.5, Fonts::semibold);
    QFont details = Fonts::system(11, Fonts::semibold);
};

const RemovalFonts& removalFonts() {
    static FontCache<RemovalFonts> fonts;
    return fonts.get();
}

// A checkbox drawn in the platform's checkbox style, tinted with the accent.
void paintRemovalCheckbox(QPainter& painter, const QRectF& box, bool checked, bool enabled) {
    // The save/restore pair keeps the changed opacity and pen from leaking into what the caller
    // draws next.
    painter.save();
    // A disabled checkbox is drawn at 42% opacity in both states.
    painter.setOpacity(enabled ? 1.0 : 0.42);
    const QPainterPath shape = painting::continuousRoundedRect(box, 3.5);
    if (checked) {
        painter.fillPath(shape, applicationsAccent());
        // The checkmark is inset 2.5 px on every side, so a 14 px box gets a 9 px glyph.
        Symbols::paint(painter, QStringLiteral("checkmark"), box.adjusted(2.5, 2.5, -2.5, -2.5), CorvaneTheme::ink());
    } else {
        painter.fillPath(shape, CorvaneTheme::white(0.06));
        painter.setPen(QPen(CorvaneTheme::white(0.3), 1));
        // The outline path is inset by half a pixel so the 1 px pen falls inside the box instead
        // of straddling its edge.
        painter.drawPath(painting::continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3));
    }
    painter.restore();
}

// Title over path, each one line, cut in the middle when too long.
void paintFileLabel(QPainter& painter, const QRectF& area, const QString& title, const QString& path) {
    const RemovalFonts& fonts = removalFonts();
    const QFontMetricsF titleMetrics(fonts.title);
    const QFontMetricsF pathMetrics(fonts.path);
    // Title, a 3 px gap and the path are centred as one block. Example: an area 50 high with line
    // heights 15 and 13 gives a block of 31 and a top offset of 9.5.
    const qreal block = titleMetrics.height() + 3 + pathMetrics.height();
    const qreal top = area.top() + (area.height() - block) / 2;
    painter.setFont(fonts.title);
    painter.setPen(CorvaneTheme::text());
    painter.drawText(QRectF(area.left(), top, area.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title, Qt::ElideMiddle, area.width()));
    painter.setFont(fonts.path);
    painter.setPen(CorvaneTheme::muted());
    painter.drawText(QRectF(area.left(), top + titleMetrics.height() + 3, area.width(), pathMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, pathMetrics.elidedText(path, Qt::ElideMiddle, area.width()));
}

QLabel* removalSectionTitle(const std::string& text, QWidget* parent) {
    auto* label = makeLabel(qsApplications(text), Fonts::system(14, Fonts::semibold), CorvaneTheme::text(), parent);
    // Marked as a heading for accessibility, like the review's name label.
    label->setAccessibleDescription(QStringLiteral("heading"));
    return label;
}

}  // namespace

// ---- Application row ----

RemovalApplicationRowButton::RemovalApplicationRowButton(QWidget* parent) : QAbstractButton(parent) {
    // Clicking flips the button's own checked state, but setRow() overwrites it from the
    // presenter's row on the next refresh.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RemovalApplicationRowButton::setRow(const RemovalApplicationRow& row) {
    row_ = row;
    // A trashed application is never shown as checked, whatever the row says.
    setChecked(row.checked && !row.trashed);
    // A trashed row has no tooltip, because its path is no longer shown.
    setPlainToolTip(this, row.trashed ? QString() : qsApplications(row.tooltip));
    setAccessibleName(qsApplications(row.trashed ? row.trashedText : row.name));
    // The arrow cursor matches refresh(), which disables the row once the application is trashed.
    setCursor(row.trashed ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

QSize RemovalApplicationRowButton::sizeHint() const { return {400, 56}; }

void RemovalApplicationRowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillPath(painting::continuousRoundedRect(rect(), 8), applicationsAccent(0.08));
    const qreal centreY = height() / 2.0;
    // The trashed case draws only a mint check icon and the trashed text; there is no checkbox,
    // size or path.
    if (row_.trashed) {
        const qreal side = Symbols::glyphSize(12);
        Symbols::paint(painter, QStringLiteral("checkmark.circle"), QRectF(12, centreY - side / 2, side, side),
                       CorvaneTheme::mint());
        painter.setFont(Fonts::system(12, Fonts::medium));
        painter.setPen(CorvaneTheme::mint());
        painter.drawText(QRectF(12 + side + 6, 0, width() - side - 30, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         qsApplications(row_.trashedText));
        return;
    }
    paintRemovalCheckbox(painter, QRectF(12, centreY - 7, 14, 14), isChecked(), isEnabled());
    const QFontMetricsF sizeMetrics(removalFonts().size);
    const QString size = qsApplications(row_.sizeText);
    // The size is measured first and right-aligned 12 px from the edge. The name and path get what
    // remains: left = 12 + 14 + 8 = 34, so a 400 px row with a 60 px size leaves 400 − 12 − 60 − 8
    // − 34 = 286, clamped at 0.
    const qreal sizeWidth = sizeMetrics.horizontalAdvance(size);
    painter.setFont(removalFonts().size);
    painter.setPen(CorvaneTheme::text());
    painter.drawText(QRectF(width() - 12 - sizeWidth, 0, sizeWidth, height()), Qt::AlignRight | Qt::AlignVCenter, size);
    const qreal left = 12 + 14 + 8;
    paintFileLabel(painter, QRectF(left, 0, std::max<qreal>(0, width() - 12 - sizeWidth - 8 - left), height()),
                   qsApplications(row_.name), qsApplications(row_.path));
}

// ---- Leftover list ----

void RemovalResidualListModel::setEntries(std::vector<RemovalListEntry> entries, bool enabled) {
    // The shape counts as unchanged when the count and, in order, every entry's group title and
    // path match. In that case only the data changed: checks, sizes, texts.
    const bool sameShape = entries.size() == entries_.size() &&
                           std::equal(entries.begin(), entries.end(), entries_.begin(), [](const auto& a, const auto& b) {
                               return a.groupTitle == b.groupTitle && a.residual.path == b.residual.path;
                           });
    // Set before either branch, so the repaint or reset already sees the new enabled state.
    enabled_ = enabled;
    if (sameShape) {
        entries_ = std::move(entries);
        // An unchanged shape only repaints every row and emits no modelReset. Empty lists are
        // skipped because index(-1) would be invalid.
        if (!entries_.empty()) emit dataChanged(index(0), index(static_cast<int>(entries_.size()) - 1));
        return;
    }
    // A different shape resets the model, and modelReset triggers the view's updateHeight().
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int RemovalResidualListModel::rowCount(const QModelIndex& parent) const {
    // The model is a flat list, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant RemovalResidualListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= entries_.size()) return {};
    const RemovalListEntry& entry = entries_[index.row()];
    // A group-title entry shows its title; a file entry shows its file name.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return qsApplications(entry.groupTitle ? *entry.groupTitle : entry.row.name);
    }
    // Tooltips and check states exist only for file entries, never for group titles.
    if (role == Qt::ToolTipRole && !entry.groupTitle) return plainToolTip(qsApplications(entry.row.tooltip));
    if (role == Qt::CheckStateRole && !entry.groupTitle) return entry.row.checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

int RemovalResidualDelegate::height(const RemovalListEntry& entry) {
    // Example: two groups with two files and one file give 22 + 51 + 51 + 35 + 51 = 210 px in
    // total.
    if (!entry.groupTitle) return kRemovalRowHeight + 1;  // the divider above the row
    // A later group gets 13 extra px above it, because paint() draws the title at the bottom of
    // its rect.
    return kRemovalGroupTitleHeight + (entry.firstGroup ? 0 : kRemovalGroupSpacing);
}

QSize RemovalResidualDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const RemovalResidualListModel*>(index.model());
    // The height depends on the concrete model's entries; any other model gets an empty size.
    if (model == nullptr) return {};
    return {option.rect.width(), height(model->entries()[index.row()])};
}

QRectF RemovalResidualDelegate::detailsButton(const QRect& rect) {
    const QFontMetricsF metrics(removalFonts().details);
    // The "Dettagli" button is the text advance plus 8 px, its right edge 12 px in from the rect's
    // right. It is centred in the 50 px row below the 1 px divider; with a 14 px line height it is
    // 22 high and starts 15 px down. paint(), mouseReleaseEvent() and pointFor() all use this
    // rect, so the drawn text and the hit area match.
    const qreal width = metrics.horizontalAdvance(qsApplications(L10n::tr("Dettagli"))) + 8;
    return {rect.right() - 12 - width, rect.top() + 1 + (kRemovalRowHeight - metrics.height() - 8) / 2.0, width,
            metrics.height() + 8};
}

void RemovalResidualDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const RemovalResidualListModel*>(index.model());
    if (model == nullptr) return;
    const RemovalListEntry& entry = model->entries()[index.row()];
    const RemovalFonts& fonts = removalFonts();
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    if (entry.groupTitle) {
        painter->setFont(fonts.group);
        painter->setPen(CorvaneTheme::muted());
        // The title text box is the bottom 22 px minus 6, so it leaves a 6 px gap above the first
        // file row.
        painter->drawText(QRectF(rect.left(), rect.bottom() - kRemovalGroupTitleHeight, rect.width(),
                                 kRemovalGroupTitleHeight - 6),
                          Qt::AlignLeft | Qt::AlignVCenter, qsApplications(*entry.groupTitle));
        painter->restore();
        return;
    }
    // The 1 px divider is the extra pixel counted in height(). The row itself starts below it.
    painter->fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), CorvaneTheme::white(0.07));
    const QRect row(rect.left(), rect.top() + 1, rect.width(), kRemovalRowHeight);
    const qreal centreY = row.top() + row.height() / 2.0;
    // The checkbox takes its enabled look from the model's flag, set by refresh() from the working
    // state, not from the view.
    paintRemovalCheckbox(*painter, QRectF(row.left() + 12, centreY - 7, 14, 14), entry.row.checked, model->isEnabled());

    // The layout runs right to left: details, then size, then reason, then name and path fill what
    // is left.
    const QRectF details = detailsButton(rect);
    painter->setFont(fonts.details);
    painter->setPen(applicationsAccent());
    painter->drawText(details, Qt::AlignCenter, qsApplications(L10n::tr("Dettagli")));

    const QFontMetricsF sizeMetrics(fonts.size);
    const QString size = qsApplications(entry.row.sizeText);
    // The size column is at least 70 px wide, so short sizes still line up across rows.
    const qreal sizeWidth = std::max<qreal>(70, sizeMetrics.horizontalAdvance(size));
    const QRectF sizeRect(details.left() - 13 - sizeWidth, row.top(), sizeWidth, row.height());
    painter->setFont(fonts.size);
    painter->setPen(CorvaneTheme::text());
    painter->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, size);

    const QFontMetricsF reasonMetrics(fonts.reason);
    const QString reason = qsApplications(entry.row.reason);
    // The reason takes at most 30% of the row and is elided at its end beyond that.
    const qreal reasonWidth = std::min<qreal>(reasonMetrics.horizontalAdvance(reason), row.width() * 0.3);
    const QRectF reasonRect(sizeRect.left() - 13 - reasonWidth, row.top(), reasonWidth, row.height());
    painter->setFont(fonts.reason);
    painter->setPen(CorvaneTheme::muted());
    painter->drawText(reasonRect, Qt::AlignLeft | Qt::AlignVCenter, reasonMetrics.elidedText(reason, Qt::ElideRight, reasonWidth));

    // The label starts at 39 px: a 12 px margin, the 14 px box and a 13 px gap.
    const qreal left = row.left() + 12 + 14 + 13;
    paintFileLabel(*painter, QRectF(left, row.top(), std::max<qreal>(0, reasonRect.left() - 8 - left), row.height()),
                   qsApplications(entry.row.name), qsApplications(entry.row.path));
    painter->restore();
}

RemovalResidualListView::RemovalResidualListView(QWidget* parent)
    : QListView(parent), model_(new RemovalResidualListModel(this)) {
    setModel(model_);
    setItemDelegate(new RemovalResidualDelegate(this));
    // There is no selection, focus or scroll bar. The list is given its full height by
    // updateHeight() and scrolls only inside the outer scroll area.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    // Only a reset can change the entries' heights; a same-shape update keeps every height.
    connect(model_, &QAbstractItemModel::modelReset, this, &RemovalResidualListView::updateHeight);
}

void RemovalResidualListView::updateHeight() {
    int total = 0;
    // The sum of the delegate heights, the 210 px of the example at height().
    for (const auto& entry : model_->entries()) total += RemovalResidualDelegate::height(entry);
    setFixedHeight(total);
}

QSize RemovalResidualListView::sizeHint() const { return {400, height()}; }

// Returns the entry index of the file with this path, skipping group titles, or -1 when no file
// has that path.
int RemovalResidualListView::rowOf(const std::string& path) const {
    const auto& entries = model_->entries();
    for (std::size_t row = 0; row < entries.size(); ++row) {
        if (!entries[row].groupTitle && entries[row].residual.path == path) return static_cast<int>(row);
    }
    return -1;
}

QPoint RemovalResidualListView::pointFor(int row, RemovalRowHit target) const {
    const QRect rect = visualRect(model_->index(row));
    // The rect check comes first, so a row outside the list never indexes entries. Group titles
    // have no hit points.
    if (!rect.isValid() || model_->entries()[row].groupTitle) return {};
    if (target == RemovalRowHit::details) return RemovalResidualDelegate::detailsButton(rect).center().toPoint();
    // x = left + 19 is the checkbox centre (12 + 7); y is the middle of the 50 px row below the
    // divider.
    if (target == RemovalRowHit::toggle) return {rect.left() + 19, rect.top() + 1 + kRemovalRowHeight / 2};
    return {};
}

// The press is accepted and nothing else, so QListView's own press handling does not run. The
// action happens on release.
void RemovalResidualListView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void RemovalResidualListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const RemovalListEntry& entry = model_->entries()[index.row()];
    if (entry.groupTitle) return;
    // The details area takes precedence over the toggle, and details stay available while the
    // model works.
    if (RemovalResidualDelegate::detailsButton(visualRect(index)).contains(event->position())) {
        emit detailsRequested(entry.residual);
    } else if (model_->isEnabled()) {
        // The toggle asks for the opposite of the presenter's checked state instead of flipping
        // locally. The row only changes after the model updates and refresh() runs.
        emit toggleRequested(entry.residual, !entry.row.checked);
    }
}

// ---- The review ----

ApplicationRemovalView::ApplicationRemovalView(AppModel& model, std::string home, QWidget* parent)
    : QWidget(parent), model_(model), home_(std::move(home)) {
    setObjectName(QStringLiteral("applicationRemovalView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(14);
    back_ = new PlainButton(qsApplications(ApplicationRemovalPresenter::backTitle()), QStringLiteral("chevron.left"),
                            Fonts::system(12, Fonts::semibold), applicationsAccent(), this);
    back_->setObjectName(QStringLiteral("backButton"));
    header->addWidget(back_, 0, Qt::AlignLeft);
    auto* identity = new QHBoxLayout;
    identity->setSpacing(13);
    icon_ = new ApplicationIconView(44, this);
    identity->addWidget(icon_);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    name_ = makeLabel(QString(), Fonts::system(26, Fonts::semibold), CorvaneTheme::text(), this);
    name_->setObjectName(QStringLiteral("reviewName"));
    name_->setAccessibleDescription(QStringLiteral("heading"));
    names->addWidget(name_);
    names->addWidget(makeLabel(qsApplications(ApplicationRemovalPresenter::subtitle()), Fonts::system(13),
                               CorvaneTheme::muted(), this));
    identity->addLayout(names, 1);
    header->addLayout(identity);
    column->addLayout(header);

    // Workspace: the scrolled choice, a line, the footer.
    auto* workspace = new SectionWorkspaceBackground(17, this);
    auto* scroll = new QScrollArea(workspace);
    scroll->setObjectName(QStringLiteral("reviewScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    styleApplicationsScrollBar(scroll);
    auto* content = new QWidget(scroll);
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(18, 18, 18, 18);
    body->setSpacing(18);
    auto* applicationBlock = new QVBoxLayout;
    applicationBlock->setSpacing(7);
    applicationBlock->addWidget(removalSectionTitle(ApplicationRemovalPresenter::applicationSectionTitle(), content));
    appRow_ = new RemovalApplicationRowButton(content);
    appRow_->setObjectName(QStringLiteral("bundleRow"));
    applicationBlock->addWidget(appRow_);
    body->addLayout(applicationBlock);

    auto* related = new QVBoxLayout;
    related->setSpacing(13);
    related->addWidget(removalSectionTitle(ApplicationRemovalPresenter::relatedFilesTitle(), content));
    // A PlainButton gives an icon with wrapped text. No focus and mouse transparency make it
    // behave as a plain label.
    warning_ = new PlainButton(QString(), QStringLiteral("exclamationmark.circle"), Fonts::system(11.5, Fonts::medium),
                               CorvaneTheme::amber(), content);
    warning_->setWordWrap(true);
    warning_->setFocusPolicy(Qt::NoFocus);
    warning_->setAttribute(Qt::WA_TransparentForMouseEvents);
    warning_->setObjectName(QStringLiteral("unreadableWarning"));
    related->addWidget(warning_);
    files_ = new QStackedWidget(content);
    searchingPage_ = new QWidget(files_);
    {
        auto* row = new QHBoxLayout(searchingPage_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* progress = new ApplicationsProgressColumn(0, searchingPage_);
        progress->setFixedWidth(170);
        row->addWidget(progress, 0, Qt::AlignVCenter);
        auto* text = makeLabel(qsApplications(ApplicationRemovalPresenter::searchingText()), Fonts::system(12),
                               CorvaneTheme::muted(), searchingPage_);
        text->setObjectName(QStringLiteral("searchingText"));
        row->addWidget(text, 1, Qt::AlignVCenter);
    }
    retryPage_ = new QWidget(files_);
    {
        auto* row = new QHBoxLayout(retryPage_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        statusText_ = makeLabel(qsApplications(ApplicationRemovalPresenter::searchToCompleteText()), Fonts::system(12),
                                CorvaneTheme::muted(), retryPage_);
        statusText_->setObjectName(QStringLiteral("statusText"));
        row->addWidget(statusText_);
        retry_ = new PlainButton(qsApplications(ApplicationRemovalPresenter::retryTitle()), QString(),
                                 Fonts::system(12, Fonts::semibold), applicationsAccent(), retryPage_);
        retry_->setObjectName(QStringLiteral("retryButton"));
        row->addWidget(retry_);
        row->addStretch(1);
    }
    // Its text is set in refresh(), because it depends on which folders the review could read.
    noLeftovers_ = makeLabel(QString(), Fonts::system(12),
                             CorvaneTheme::muted(), files_);
    noLeftovers_->setObjectName(QStringLiteral("noLeftovers"));
    noLeftovers_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    residuals_ = new RemovalResidualListView(files_);
    residuals_->setObjectName(QStringLiteral("residualList"));
    // refresh() picks among these four pages with setCurrentWidget, one per
    // RemovalReviewSituation.
    for (QWidget* page : {searchingPage_, retryPage_, static_cast<QWidget*>(noLeftovers_), static_cast<QWidget*>(residuals_)}) {
        files_->addWidget(page);
    }
    related->addWidget(files_);
    body->addLayout(related);
    body->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    workspace->contentLayout()->addWidget(scroll, 1);

    auto* line = new QWidget(workspace);
    line->setFixedHeight(1);
    // A 1 px separator coloured through the palette's Window role, which autoFill paints.
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, CorvaneTheme::white(0.08));
    line->setPalette(linePalette);
    workspace->contentLayout()->addWidget(line);

    auto* footer = new QWidget(workspace);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 16, 16, 16);
    footerRow->setSpacing(16);
    auto* totals = new QVBoxLayout;
    totals->setSpacing(4);
    total_ = makeLabel(QString(), Fonts::system(11.5, Fonts::semibold, 0, Fonts::Design::monospacedDigits),
                       CorvaneTheme::text(), footer);
    total_->setObjectName(QStringLiteral("selectionTotal"));
    count_ = makeLabel(QString(), Fonts::system(11, Fonts::medium), CorvaneTheme::muted(), footer);
    count_->setObjectName(QStringLiteral("selectionCount"));
    totals->addWidget(total_);
    totals->addWidget(count_);
    footerRow->addLayout(totals);
    footerRow->addStretch(1);
    move_ = new PrimaryButton(QStringLiteral("Sposta nel Cestino"), QStringLiteral("trash"), footer);
    move_->setObjectName(QStringLiteral("moveReviewed"));
    footerRow->addWidget(move_);
    workspace->contentLayout()->addWidget(footer);
    column->addWidget(workspace, 1);

    connect(back_, &QAbstractButton::clicked, this, &ApplicationRemovalView::back);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut fires while focus is in this view or any child. keyPressEvent() covers Escape
    // when the view itself gets the key.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ApplicationRemovalView::back);
    connect(retry_, &QAbstractButton::clicked, this, &ApplicationRemovalView::retry);
    // The handler reads row().checked, the presenter's value, so the button's own toggled state
    // plays no part.
    connect(appRow_, &QAbstractButton::clicked, this, [this] { setBundleIncluded(!appRow_->row().checked); });
    connect(residuals_, &RemovalResidualListView::toggleRequested, this,
            [this](const AppResidual& residual, bool checked) { setResidualChosen(residual.path, checked); });
    connect(residuals_, &RemovalResidualListView::detailsRequested, this, &ApplicationRemovalView::showDetails);
    connect(move_, &QAbstractButton::clicked, this, &ApplicationRemovalView::requestMove);
}

void ApplicationRemovalView::refresh() {
    const auto& reviewed = model_.applicationRemovalReview();
    // With no review open, nothing is updated and the widgets keep their last contents.
    if (!reviewed) return;
    const ApplicationRemovalReview& review = *reviewed;
    const bool working = model_.isWorking();
    situation_ = ApplicationRemovalPresenter::situation(review, working);

    back_->setEnabled(!ApplicationRemovalPresenter::backDisabled(working));
    icon_->setPath(review.app.path);
    name_->setText(qsApplications(review.app.name));
    const RemovalApplicationRow row = ApplicationRemovalPresenter::applicationRow(review, home_);
    appRow_->setRow(row);
    // The application row is disabled once trashed or while the model works.
    appRow_->setEnabled(!row.trashed && ApplicationRemovalPresenter::checkboxesEnabled(working));

    const auto warning = ApplicationRemovalPresenter::unreadableWarning(review);
    warning_->setVisible(warning.has_value());
    // The label text is only replaced when a warning exists; otherwise the widget is just hidden.
    if (warning) warning_->setLabel(qsApplications(*warning));

    switch (situation_) {
        case RemovalReviewSituation::searching:
            files_->setCurrentWidget(searchingPage_);
            break;
        case RemovalReviewSituation::searchToComplete:
            files_->setCurrentWidget(retryPage_);
            break;
        case RemovalReviewSituation::noLeftovers:
            noLeftovers_->setText(qsApplications(ApplicationRemovalPresenter::noLeftoversText(review)));
            files_->setCurrentWidget(noLeftovers_);
            break;
        case RemovalReviewSituation::groups:
            files_->setCurrentWidget(residuals_);
            break;
    }
    // The groups are flattened into one list: a title entry per group, with firstGroup only on the
    // first, followed by that group's file entries in order. The four values fill groupTitle,
    // firstGroup, residual and row.
    std::vector<RemovalListEntry> entries;
    bool first = true;
    for (const auto& group : ApplicationRemovalPresenter::groups(review)) {
        RemovalListEntry title;
        title.groupTitle = group.title;
        title.firstGroup = first;
        first = false;
        entries.push_back(std::move(title));
        for (const auto& residual : group.items) {
            entries.push_back({std::nullopt, false, residual,
                               ApplicationRemovalPresenter::residualRow(review, residual, home_)});
        }
    }
    residuals_->listModel()->setEntries(std::move(entries), ApplicationRemovalPresenter::checkboxesEnabled(working));
    // Recomputed here as well as on reset, so the height is right after either branch of
    // setEntries().
    residuals_->updateHeight();
    // A QStackedWidget sizes to its tallest page, so it is pinned to the visible page instead: the
    // list's summed height, or the other page's size hint.
    files_->setFixedHeight(files_->currentWidget() == residuals_ ? residuals_->height()
                                                                   : files_->currentWidget()->sizeHint().height());

    const RemovalFooter footer = ApplicationRemovalPresenter::footer(review, working);
    total_->setVisible(footer.totalText.has_value());
    // The text is cleared as well as hidden when there is no selection.
    total_->setText(qsApplications(footer.totalText.value_or("")));
    count_->setText(qsApplications(footer.countText));
    move_->setDisabled(footer.moveDisabled);
}

void ApplicationRemovalView::back() {
    // Mirrors the disabled back button, because Escape can still reach here while the model works.
    if (model_.isWorking()) return;
    model_.closeApplicationRemovalReview();
    model_.dismissStatusMessage();  // the status text and the stopped-scan flag
}

void ApplicationRemovalView::keyPressEvent(QKeyEvent* event) {
    // Escape reaching the view itself leaves the review, the same as the shortcut.
    if (event->key() == Qt::Key_Escape) {
        back();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ApplicationRemovalView::retry() {
    const auto& review = model_.applicationRemovalReview();
    if (!review) return;
    // The copy keeps the argument independent of the stored review, which the call may replace.
    const ApplicationItem application = review->app;
    model_.reviewApplicationRemoval(application);
}

void ApplicationRemovalView::setBundleIncluded(bool included) { model_.setApplicationRemovalIncludesApp(included); }

void ApplicationRemovalView::setResidualChosen(const std::string& path, bool chosen) {
    model_.setApplicationResidualSelected(path, chosen);
}

void ApplicationRemovalView::requestMove() {
    const auto& review = model_.applicationRemovalReview();
    // The footer rule is re-checked, so a click arriving while the button is disabled does
    // nothing.
    if (!review || ApplicationRemovalPresenter::footer(*review, model_.isWorking()).moveDisabled) return;
    // Stays true until the confirmation is dismissed, whichever button closes it.
    confirming_ = true;
    const AlertRequest request = ApplicationRemovalPresenter::confirmation(*review);
    QPointer<ApplicationRemovalView> self(this);
    // The confirm action captures the model pointer, not the view. The dismissal callback uses the
    // guarded pointer, so it does nothing if the view is gone by then.
    AppModel* model = &model_;
    presentConfirmation(this, request.title, request.message,
                        {{request.buttons[0], [model] { model->trashReviewedApplicationItems(); }},
                         {request.buttons[1], {}}},
                        [self] {
                            if (self) self->confirming_ = false;
                        });
}

void ApplicationRemovalView::showDetails(const AppResidual& residual) {
    // Any earlier sheet is closed first, so at most one details sheet is open.
    if (detailsSheet_) detailsSheet_->close();
    auto* sheet = new RemovalDetailsView(
        RemovalDetails{PathUtilities::lastPathComponent(residual.path), residual.path,
                       ApplicationRemovalPresenter::guidance(residual), ApplicationRemovalPresenter::removalKey(),
                       ApplicationRemovalPresenter::attributionKey(), std::nullopt},
        window());
    // The sheet deletes itself on close and is window-modal to this view's window, so
    // lastDetailsSheet() reflects only the open one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    detailsSheet_ = sheet;
    sheet->open();
}

RemovalDetailsView* ApplicationRemovalView::lastDetailsSheet() const { return detailsSheet_.data(); }

}  // namespace corvane::ui
