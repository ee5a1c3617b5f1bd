/*
 * Shows the per-application network traffic panel. A presenter turns the model's snapshot and
 * lists, with the view's filter and page limits, into a NetworkTrafficPresentation, and the panel
 * shows it on one of three stacked pages: loading, unavailable or available. Model signals, the
 * filter segments and the "more" lines all go through schedule(), and refreshNow() rebuilds the
 * whole presentation, keeps it in presentation_ and hands it to a list whose items point into it.
 * Row icons are never fetched while painting: after each refresh that shows rows, and each time
 * the kit's icon cache loads an icon, loadIcons() runs in a later turn of the event loop, fills
 * the shared cache and repaints the list.
 */
#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficView.h"

#include <algorithm>

#include <QAbstractListModel>
#include <QTimer>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"
#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficText.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// One width for the "Ricezione" and "Invio" header labels and for the rate columns painted in each
// row, so the figures line up under their headings.
constexpr int kRateColumn = 118;
// paintRow takes 5 off the top and the bottom, so a row has 52 points of content.
constexpr int kTrafficRowHeight = 52 + 10;
// Both "more" lines use this height; heightOf and the list's fixed height depend on it.
constexpr int kMoreHeight = 12 + 16 + 12;

}  // namespace

// ---- Presenter ----

NetworkTrafficPresenter::Input NetworkTrafficPresenter::Input::of(const AppModel& model) {
    // The snapshot and flags are copied, but the four lists are kept as pointers into the model,
    // so an Input is only usable while the model's lists live; present() dereferences them without
    // a check.
    Input input;
    input.snapshot = model.networkTrafficSnapshot();
    input.isMonitoring = model.isMonitoringNetworkTraffic();
    input.lastGoodDate = model.networkTrafficLastGoodDate();
    input.hasUnknownRates = model.networkTrafficHasUnknownRates();
    input.applications = &model.networkTrafficApplications();
    input.activeApplications = &model.networkTrafficActiveApplications();
    input.services = &model.networkTrafficServices();
    input.activeServices = &model.networkTrafficActiveServices();
    return input;
}

NetworkTrafficPresentation NetworkTrafficPresenter::present(const Input& input, const NetworkTrafficViewState& state,
                                                            const std::string& language) {
    NetworkTrafficPresentation out;
    // Without a snapshot nothing is filled in: every text stays empty and both lists stay empty.
    if (!input.snapshot) return out;  // loading
    const NetworkTrafficSnapshot& snapshot = *input.snapshot;
    // Only an available reading gets a time, so a warming or unavailable snapshot leaves the
    // reading-time label empty on refresh.
    if (snapshot.state == NetworkTrafficState::available) {
        out.readingTime = L10n::trFormat("Lettura alle {0}", language, L10n::timeWithSeconds(snapshot.capturedAt, language));
    }
    if (snapshot.state == NetworkTrafficState::unavailable) {
        out.content = NetworkTrafficPresentation::Content::unavailable;
        // A missing code becomes "collectionFailed", which is not among diagnostic()'s five codes,
        // so the user sees the generic "Impossibile leggere il traffico delle app." text.
        out.problem = NetworkTrafficText::diagnostic(snapshot.diagnostic.value_or("collectionFailed"), language);
        if (input.lastGoodDate) {
            out.lastGood = L10n::trFormat("Ultima lettura riuscita: {0}", language,
                                          L10n::timeWithSeconds(*input.lastGoodDate, language));
        }
        // Retry is offered only while the model is not already monitoring, so a press cannot
        // overlap a reading in progress.
        out.retryEnabled = !input.isMonitoring;
        return out;
    }
    const bool warming = snapshot.state == NetworkTrafficState::warmingUp;
    out.showsWarmingNote = warming;
    // A diagnostic can come with rows as well; it is shown as an amber note above them.
    if (snapshot.diagnostic) out.diagnosticNote = NetworkTrafficText::diagnostic(*snapshot.diagnostic, language);
    // The filter picks the full lists or the active-only lists; the page limits below apply to
    // whichever is picked.
    const auto& applications = *(state.showsAll ? input.applications : input.activeApplications);
    const auto& services = *(state.showsAll ? input.services : input.activeServices);
    const auto cut = [](const std::vector<NetworkAppTraffic>& rows, int limit, bool& more) {
        // A negative limit counts as 0. With 12 rows and a limit of 10, 10 rows are copied and
        // `more` is set; with 8 rows the 8 are copied and `more` is cleared.
        const std::size_t shown = std::min(rows.size(), static_cast<std::size_t>(std::max(0, limit)));
        more = rows.size() > shown;
        return std::vector<NetworkAppTraffic>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(shown));
    };
    out.applications = cut(applications, state.applicationLimit, out.moreApplications);
    out.services = cut(services, state.serviceLimit, out.moreServices);
    // The rows or empty choice looks at the uncut lists, so a non-empty list always gives rows,
    // even when its limit keeps none of them.
    if (!applications.empty() || !services.empty()) {
        out.content = NetworkTrafficPresentation::Content::rows;
        return out;
    }
    out.content = NetworkTrafficPresentation::Content::empty;
    // The first matching case wins: warming up, then the "all" filter, then a diagnostic or
    // unknown rates, and only then the plain "no app transferred data" text.
    const char* empty = warming                                       ? "Attendo il primo intervallo di traffico."
                        : state.showsAll                              ? "Nessuna app rilevata nell’ultimo intervallo."
                        : snapshot.diagnostic || input.hasUnknownRates ? "Le velocità non sono disponibili per tutte le app rilevate."
                                                                       : "Nessuna app ha trasferito dati nell’ultimo intervallo.";
    out.emptyText = L10n::tr(empty, language);
    return out;
}

std::optional<std::string> NetworkTrafficPresenter::rowStatus(const NetworkAppTraffic& row, const std::string& language) {
    // A row is measuring while either rate is unknown, idle when both are 0, and has no status
    // otherwise; that last case is exactly when rowIsActive is true.
    if (!row.downloadBytesPerSecond || !row.uploadBytesPerSecond) return L10n::tr("Misurazione in corso", language);
    if (*row.downloadBytesPerSecond == 0 && *row.uploadBytesPerSecond == 0) {
        return L10n::tr("Nessun traffico nell’ultimo intervallo", language);
    }
    return std::nullopt;
}

bool NetworkTrafficPresenter::rowIsActive(const NetworkAppTraffic& row) {
    return row.downloadBytesPerSecond && row.uploadBytesPerSecond &&
           (*row.downloadBytesPerSecond != 0 || *row.uploadBytesPerSecond != 0);
}

// ---- Icons ----

NetworkTrafficIconCache& NetworkTrafficIconCache::shared() {
    // A single cache for the process, built on first use; every row and the panel share it.
    static NetworkTrafficIconCache cache;
    return cache;
}

// The constructor installs the default provider through the same path as an empty provider.
NetworkTrafficIconCache::NetworkTrafficIconCache() { setProvider({}); }

void NetworkTrafficIconCache::setProvider(Provider provider) {
    // Emptying the stored icons first means no icon from the previous provider can be served after
    // the switch.
    images_.clear();
    if (provider) {
        provider_ = std::move(provider);
        return;
    }
    // Any process with traffic names its bundle: its icon is never decoded on this thread.
    provider_ = [](const QString& path) -> std::optional<QIcon> {
        // No pixmap means no answer, so icon() stores nothing and asks again next time. A null
        // pixmap becomes an empty QIcon, which is stored, so that path is not asked again.
        const std::optional<QPixmap> pixmap = ApplicationIconCache::shared().icon(path.toStdString());
        if (!pixmap) return std::nullopt;
        return pixmap->isNull() ? QIcon() : QIcon(*pixmap);
    };
}

std::optional<QIcon> NetworkTrafficIconCache::icon(const QString& path) {
    // A stored entry, empty icons included, answers without calling the provider.
    if (const QIcon* hit = images_.object(path)) return *hit;
    std::optional<QIcon> icon = provider_(path);
    // Only an answer is stored; a nullopt from the provider leaves the path free to be asked
    // again.
    if (icon) images_.insert(path, new QIcon(*icon));
    return icon;
}

// Looks only at what is already stored and never calls the provider, so painting can use it
// without loading anything.
std::optional<QIcon> NetworkTrafficIconCache::cached(const QString& path) const {
    if (const QIcon* hit = images_.object(path)) return *hit;
    return std::nullopt;
}

// ---- Rows ----

// The items of the list: application rows, their "more" line, the services heading, service
// rows and their "more" line.
class NetworkTrafficRows : public QListView {
public:
    // One line of the list; heightOf gives its height and the delegate draws it by kind.
    struct Item {
        enum class Kind { row, moreApplications, servicesHeading, moreServices };
        Kind kind = Kind::row;
        // Set only for row items; it points into the presentation given to present(), so that
        // presentation must outlive the items.
        const NetworkAppTraffic* row = nullptr;
        bool padTop = false;  // the heading after application rows
    };

    explicit NetworkTrafficRows(std::function<void(Item::Kind)> more, QWidget* parent)
        : QListView(parent), more_(std::move(more)) {
        setObjectName(QStringLiteral("networkTrafficRows"));
        model_ = new Model(this);
        setModel(model_);
        setSelectionMode(QAbstractItemView::NoSelection);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setStyleSheet(QStringLiteral("background: transparent;"));
        viewport()->setAutoFillBackground(false);
        setItemDelegate(new Delegate(this));
    }

    // Builds the application rows and their "more" line, then, only when there are services, a
    // heading, the service rows and their "more" line.
    void present(const NetworkTrafficPresentation& presentation) {
        std::vector<Item> items;
        for (const auto& row : presentation.applications) items.push_back({Item::Kind::row, &row, false});
        if (presentation.moreApplications) items.push_back({Item::Kind::moreApplications, nullptr, false});
        if (!presentation.services.empty()) {
            // The heading gets extra space above it only when application rows sit above it.
            items.push_back({Item::Kind::servicesHeading, nullptr, !presentation.applications.empty()});
            for (const auto& row : presentation.services) items.push_back({Item::Kind::row, &row, false});
            if (presentation.moreServices) items.push_back({Item::Kind::moreServices, nullptr, false});
        }
        int height = 0;
        // With 3 application rows, a "more" line, a padded heading and 2 service rows the list is
        // 3×62 + 40 + 40 + 2×62 = 390 points tall.
        for (const auto& item : items) height += heightOf(item);
        model_->set(std::move(items));
        // Both scroll bars are off, so the fixed height must hold every item; the panel's layout,
        // not the list, decides what is in view.
        setFixedHeight(height);
    }
    const std::vector<Item>& items() const { return model_->items; }

    // The delegate's sizeHint also uses this, so the painted items and the fixed height in
    // present() always agree.
    static int heightOf(const Item& item) {
        switch (item.kind) {
            case Item::Kind::row: return kTrafficRowHeight;
            // 16 points of top padding when padTop is set, 16 for the text and 8 below it: 40 or
            // 24 points.
            case Item::Kind::servicesHeading: return (item.padTop ? 16 : 0) + 16 + 8;
            case Item::Kind::moreApplications:
            case Item::Kind::moreServices: return kMoreHeight;
        }
        return kTrafficRowHeight;
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only the "more" items answer a click; rows and the heading ignore it, and a click below
        // the last item finds no index.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid()) return;
        const Item& item = model_->items[static_cast<std::size_t>(index.row())];
        if (item.kind == Item::Kind::moreApplications || item.kind == Item::Kind::moreServices) more_(item.kind);
    }

private:
    class Model : public QAbstractListModel {
    public:
        using QAbstractListModel::QAbstractListModel;
        void set(std::vector<Item> value) {
            // A full reset, because present() replaces every item; views drop any index into the
            // old list.
            beginResetModel();
            items = std::move(value);
            endResetModel();
        }
        int rowCount(const QModelIndex& parent) const override {
            // A flat list: only the invisible root has children.
            return parent.isValid() ? 0 : static_cast<int>(items.size());
        }
        QVariant data(const QModelIndex& index, int role) const override {
            const Item& item = items[static_cast<std::size_t>(index.row())];
            // Rows carry "network-traffic:" and their id under UserRole; other items give an empty
            // string.
            if (role == Qt::UserRole) {
                return item.row ? QStringLiteral("network-traffic:") + QString::fromStdString(item.row->id) : QString();
            }
            // Display and accessible text are the row's name; the heading and "more" items have
            // none, since the delegate draws their words directly.
            if (role != Qt::AccessibleTextRole && role != Qt::DisplayRole) return {};
            return item.row ? QString::fromStdString(item.row->displayName) : QString();
        }
        std::vector<Item> items;
    };

    class Delegate : public QStyledItemDelegate {
    public:
        explicit Delegate(NetworkTrafficRows* rows) : QStyledItemDelegate(rows), rows_(rows) {}
        QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
            // The width is a fixed placeholder, because the list's own width sets how wide each
            // item is drawn.
            return {300, heightOf(rows_->model_->items[static_cast<std::size_t>(index.row())])};
        }
        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
            const Item& item = rows_->model_->items[static_cast<std::size_t>(index.row())];
            const QRectF box(option.rect);
            // The language is read once per item and passed to every text of the row.
            const std::string language = L10n::language();
            // save and restore keep the font, pen and render hint changes of one item from
            // reaching the next.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            switch (item.kind) {
                case Item::Kind::servicesHeading:
                    painter->setFont(Fonts::system(12, Fonts::semibold));
                    painter->setPen(CorvaneTheme::muted());
                    // The text area drops the heading's top padding and its 8-point bottom gap,
                    // the same amounts heightOf adds.
                    painter->drawText(box.adjusted(0, item.padTop ? 16 : 0, 0, -8), Qt::AlignLeft | Qt::AlignVCenter,
                                      deviceText::tr("Servizi di sistema"));
                    break;
                case Item::Kind::moreApplications:
                case Item::Kind::moreServices:
                    painter->setFont(Fonts::system(11, Fonts::semibold));
                    painter->setPen(CorvaneTheme::ice());
                    painter->drawText(box, Qt::AlignCenter, deviceText::tr("Mostra altre app"));
                    break;
                case Item::Kind::row: paintRow(*painter, box, *item.row, language); break;
            }
            painter->restore();
        }

    private:
        static void paintRow(QPainter& painter, const QRectF& box, const NetworkAppTraffic& row, const std::string& language) {
            // With the 62-point row this leaves a 52-point band, in which the 30-point icon is
            // centred vertically.
            const QRectF inner = box.adjusted(0, 5, 0, -5);
            const QColor colour = NetworkTrafficPresenter::rowIsActive(row) ? CorvaneTheme::text() : CorvaneTheme::muted();
            const qreal symbol = Symbols::glyphSize(19);
            const QRectF icon(inner.left(), inner.center().y() - 15, 30, 30);
            // Painting never loads an icon: the panel fetches them after a reading is laid out.
            const auto image = row.applicationPath
                                   ? NetworkTrafficIconCache::shared().cached(QString::fromStdString(*row.applicationPath))
                                   : std::nullopt;
            // An empty QIcon, which the cache stores for a path with no icon, falls back to the
            // symbol just as an unknown path does.
            if (image && !image->isNull()) {
                image->paint(&painter, icon.toRect());
            } else {
                // System processes get a gear and other processes a generic app symbol, both muted
                // and centred in the icon's square.
                Symbols::paint(painter, row.isSystemProcess ? QStringLiteral("gearshape") : QStringLiteral("app"),
                               QRectF(icon.center() - QPointF(symbol / 2, symbol / 2), QSizeF(symbol, symbol)),
                               CorvaneTheme::muted());
            }
            // In a 500-point row starting at 0, the upload column spans 382 to 500 and the
            // download column 252 to 370.
            const QRectF upload(inner.right() - kRateColumn, inner.top(), kRateColumn, inner.height());
            const QRectF download(upload.left() - 12 - kRateColumn, inner.top(), kRateColumn, inner.height());
            painter.setFont(Fonts::system(12, Fonts::medium, 0, Fonts::Design::monospacedDigits));
            painter.setPen(colour);
            painter.drawText(download, Qt::AlignRight | Qt::AlignVCenter,
                             deviceText::q(NetworkTrafficText::rate(row.downloadBytesPerSecond, language)));
            painter.drawText(upload, Qt::AlignRight | Qt::AlignVCenter,
                             deviceText::q(NetworkTrafficText::rate(row.uploadBytesPerSecond, language)));
            const qreal left = icon.right() + 12;
            // Continuing that example, the name starts at 42 and gets 252 − 12 − 42 = 198 points;
            // in a narrow row the width stops at 0.
            const qreal width = std::max<qreal>(0, download.left() - 12 - left);
            const QFont nameFont = Fonts::system(12.5, Fonts::semibold);
            const QFontMetricsF nameMetrics(nameFont);
            const auto status = NetworkTrafficPresenter::rowStatus(row, language);
            const QFont statusFont = Fonts::system(11);
            const qreal statusHeight = status ? QFontMetricsF(statusFont).height() + 3 : 0;
            // The name and the optional status line, plus its 3-point gap, are centred as one
            // block, so a row without status has its name on the centre line.
            const qreal top = inner.center().y() - (nameMetrics.height() + statusHeight) / 2;
            painter.setFont(nameFont);
            painter.drawText(QRectF(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             nameMetrics.elidedText(deviceText::q(row.displayName), Qt::ElideRight, width));
            if (status) {
                painter.setFont(statusFont);
                painter.setPen(CorvaneTheme::muted());
                painter.drawText(QRectF(left, top + nameMetrics.height() + 3, width, statusHeight - 3),
                                 Qt::AlignLeft | Qt::AlignVCenter, deviceText::q(*status));
            }
            // A 1-point hairline along the item's bottom edge separates the rows.
            painter.fillRect(QRectF(box.left(), box.bottom(), box.width(), 1), CorvaneTheme::white(0.045));
        }

        NetworkTrafficRows* rows_;
    };

    std::function<void(Item::Kind)> more_;
    Model* model_;
};

// ---- The panel ----

NetworkTrafficView::NetworkTrafficView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("networkTraffic"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(5);
    titles->addWidget(makeLabel(deviceText::tr("App che usano la rete"), Fonts::system(15, Fonts::bold),
                                CorvaneTheme::text(), this));
    titles->addWidget(makeLabel(deviceText::tr("Internet e rete locale; connessioni interne al Mac escluse."),
                                Fonts::system(11), CorvaneTheme::muted(), this, true));
    column->addLayout(titles);
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    filter_ = new QWidget(this);
    filter_->setObjectName(QStringLiteral("network-traffic-filter"));
    filter_->setAccessibleName(deviceText::tr("Mostra traffico"));
    filter_->setMaximumWidth(310);
    auto* segments = new QHBoxLayout(filter_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(2);
    activeSegment_ = new PlainButton(deviceText::tr("Attive adesso"), QString(), Fonts::system(11, Fonts::medium),
                                     CorvaneTheme::text(), filter_);
    allSegment_ = new PlainButton(deviceText::tr("Tutte le rilevate"), QString(), Fonts::system(11, Fonts::medium),
                                  CorvaneTheme::text(), filter_);
    for (PlainButton* segment : {activeSegment_, allSegment_}) {
        segment->setPadding(QMargins(12, 0, 12, 0));
        segment->setMinimumContentHeight(24);
        segments->addWidget(segment);
    }
    // An icon decoded on the kit's icon thread: the rows take it at the next look-up.
    connect(&ApplicationIconCache::shared(), &ApplicationIconCache::iconLoaded, this, [this] {
        if (iconsScheduled_ || presentation_.content != NetworkTrafficPresentation::Content::rows) return;
        iconsScheduled_ = true;
        // The zero-delay timer runs loadIcons in a later turn of the event loop, after the signal
        // has returned.
        QTimer::singleShot(0, this, [this] { loadIcons(); });
    });
    connect(activeSegment_, &QAbstractButton::clicked, this, [this] { setShowsAll(false); });
    connect(allSegment_, &QAbstractButton::clicked, this, [this] { setShowsAll(true); });
    header->addWidget(filter_);
    header->addStretch(1);
    readingTime_ = makeLabel(QString(), Fonts::system(11), CorvaneTheme::muted(), this);
    header->addWidget(readingTime_);
    column->addLayout(header);

    content_ = new QStackedWidget(this);
    loading_ = makeLabel(deviceText::tr("Leggo il traffico delle app…"), Fonts::system(12), CorvaneTheme::muted(), content_);
    loading_->setContentsMargins(0, 12, 0, 12);
    content_->addWidget(loading_);

    unavailable_ = new QWidget(content_);
    auto* problemColumn = new QVBoxLayout(unavailable_);
    problemColumn->setContentsMargins(0, 6, 0, 6);
    problemColumn->setSpacing(9);
    problem_ = makeLabel(QString(), Fonts::system(12, Fonts::medium), CorvaneTheme::amber(), unavailable_, true);
    lastGood_ = makeLabel(QString(), Fonts::system(11), CorvaneTheme::muted(), unavailable_);
    retry_ = new PlainButton(deviceText::tr("Riprova"), QString(), Fonts::system(11, Fonts::semibold), CorvaneTheme::ice(),
                             unavailable_);
    retry_->setObjectName(QStringLiteral("network-traffic-retry"));
    connect(retry_, &QAbstractButton::clicked, this, [this] {
        // The enabled flag is checked again here, so only a presentation that allows retry asks
        // the model for a new refresh id.
        if (presentation_.retryEnabled) model_.renewNetworkTrafficRefreshID();
    });
    problemColumn->addWidget(problem_);
    problemColumn->addWidget(lastGood_);
    problemColumn->addWidget(retry_, 0, Qt::AlignLeft);
    content_->addWidget(unavailable_);

    available_ = new QWidget(content_);
    auto* rowsColumn = new QVBoxLayout(available_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(14);
    warming_ = makeLabel(deviceText::tr("Misurazione in corso. Le velocità appariranno dopo un intervallo valido."),
                         Fonts::system(11), CorvaneTheme::muted(), available_, true);
    diagnostic_ = makeLabel(QString(), Fonts::system(11), CorvaneTheme::amber(), available_, true);
    columns_ = new QWidget(available_);
    auto* columnHeader = new QHBoxLayout(columns_);
    columnHeader->setContentsMargins(0, 0, 0, 0);
    columnHeader->setSpacing(12);
    const QFont headerFont = Fonts::system(11, Fonts::medium);
    columnHeader->addWidget(makeLabel(deviceText::tr("Applicazione"), headerFont, CorvaneTheme::muted(), columns_), 1);
    for (const char* title : {"Ricezione", "Invio"}) {
        QLabel* label = makeLabel(deviceText::tr(title), headerFont, CorvaneTheme::muted(), columns_);
        label->setFixedWidth(kRateColumn);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        columnHeader->addWidget(label);
    }
    rows_ = new NetworkTrafficRows(
        [this](NetworkTrafficRows::Item::Kind kind) {
            // Each "more" click raises that list's limit by one page and refreshes, so another
            // page of rows appears at the end.
            if (kind == NetworkTrafficRows::Item::Kind::moreApplications) state_.applicationLimit += NetworkTrafficViewState::kPage;
            if (kind == NetworkTrafficRows::Item::Kind::moreServices) state_.serviceLimit += NetworkTrafficViewState::kPage;
            schedule();
        },
        available_);
    empty_ = makeLabel(QString(), Fonts::system(12), CorvaneTheme::muted(), available_, true);
    empty_->setContentsMargins(0, 12, 0, 12);
    rowsColumn->addWidget(warming_);
    rowsColumn->addWidget(diagnostic_);
    rowsColumn->addWidget(columns_);
    rowsColumn->addWidget(rows_);
    rowsColumn->addWidget(empty_);
    content_->addWidget(available_);
    column->addWidget(content_);

    // Changes to the snapshot and to the monitoring flag both schedule a refresh; a burst of them
    // goes through the same schedule() call.
    for (auto signal : {&AppModel::networkTrafficSnapshotChanged, &AppModel::isMonitoringNetworkTrafficChanged}) {
        connect(&model_, signal, this, &NetworkTrafficView::schedule);
    }
    // Fills the panel at once, so it never appears blank before the first signal.
    refreshNow();
}

NetworkTrafficView::~NetworkTrafficView() = default;

void NetworkTrafficView::setShowsAll(bool showsAll) {
    // Pressing the selected segment again does nothing, so the page limits it would reset are
    // kept.
    if (showsAll == state_.showsAll) return;
    state_.showsAll = showsAll;
    // A switch of filter starts both lists again at one page.
    state_.applicationLimit = NetworkTrafficViewState::kPage;
    state_.serviceLimit = NetworkTrafficViewState::kPage;
    schedule();
}

void NetworkTrafficView::showMore(bool services) {
    (services ? state_.serviceLimit : state_.applicationLimit) += NetworkTrafficViewState::kPage;
    schedule();
}

void NetworkTrafficView::loadIcons() {
    // Cleared first, so an icon that finishes while this runs can schedule another pass.
    iconsScheduled_ = false;
    auto& cache = NetworkTrafficIconCache::shared();
    bool loaded = false;
    for (const auto* list : {&presentation_.applications, &presentation_.services}) {
        for (const auto& row : *list) {
            if (!row.applicationPath) continue;
            const QString path = QString::fromStdString(*row.applicationPath);
            // Paths already stored are skipped; a path the provider could not answer yet is asked
            // again on every pass.
            if (cache.cached(path)) continue;
            // The look-up comes before `||`, so every path is asked even after one has succeeded.
            loaded = cache.icon(path).has_value() || loaded;
        }
    }
    // The list is repainted only when some icon arrived in this pass.
    if (loaded) rows_->viewport()->update();
}

QListView* NetworkTrafficView::rows() const { return rows_; }

void NetworkTrafficView::schedule() {
    // Every change goes through refresh_, which later calls refreshNow.
    refresh_.schedule([this] { refreshNow(); });
}

void NetworkTrafficView::refreshNow() {
    // refreshNow also runs straight from the constructor, and either way it tells refresh_ that
    // the refresh is done before building.
    refresh_.done();
    const auto input = NetworkTrafficPresenter::Input::of(model_);
    NetworkTrafficPresentation shown = NetworkTrafficPresenter::present(input, state_, L10n::language());
    readingTime_->setText(deviceText::q(shown.readingTime));
    using Content = NetworkTrafficPresentation::Content;
    // Only the chosen page's widgets are updated; the other pages keep their last texts until they
    // are chosen again.
    switch (shown.content) {
        case Content::loading: content_->setCurrentWidget(loading_); break;
        case Content::unavailable:
            problem_->setText(deviceText::q(shown.problem));
            lastGood_->setText(deviceText::q(shown.lastGood));
            lastGood_->setVisible(!shown.lastGood.empty());
            retry_->setEnabled(shown.retryEnabled);
            content_->setCurrentWidget(unavailable_);
            break;
        case Content::rows:
        case Content::empty:
            warming_->setVisible(shown.showsWarmingNote);
            diagnostic_->setText(deviceText::q(shown.diagnosticNote));
            diagnostic_->setVisible(!shown.diagnosticNote.empty());
            columns_->setVisible(shown.content == Content::rows);
            rows_->setVisible(shown.content == Content::rows);
            empty_->setText(deviceText::q(shown.emptyText));
            empty_->setVisible(shown.content == Content::empty);
            content_->setCurrentWidget(available_);
            break;
    }
    // The presentation must be stored before the list gets it, because the items point into
    // presentation_; moving or replacing it afterwards would leave them pointing at the old rows.
    presentation_ = std::move(shown);
    // This runs for every content; a loading or unavailable presentation has empty lists, so the
    // list is emptied as well.
    rows_->present(presentation_);  // the items point into the presentation kept here
    for (PlainButton* segment : {activeSegment_, allSegment_}) {
        // The "all" segment is selected when showsAll is set, and the "active" segment when it is
        // not.
        const bool selected = (segment == allSegment_) == state_.showsAll;
        segment->setFill(PlainButton::Fill::rounded, selected ? CorvaneTheme::white(0.14) : CorvaneTheme::white(0.04), 7);
        segment->setAccessibleDescription(selected ? deviceText::tr("Selezionata") : QString());
    }
    // Every refresh that shows rows queues one icon pass, unless one is already waiting.
    if (!iconsScheduled_ && presentation_.content == NetworkTrafficPresentation::Content::rows) {
        iconsScheduled_ = true;
        QTimer::singleShot(0, this, [this] { loadIcons(); });
    }
    // A stacked widget is normally as tall as its tallest page, so the height is fixed to the
    // current page's hint to keep short pages from leaving a gap.
    content_->setFixedHeight(content_->currentWidget()->sizeHint().height());
}

void NetworkTrafficView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The whole panel sits on a faint rounded card with a radius of 12; the child widgets are
    // drawn on top of it.
    painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 12), CorvaneTheme::white(0.025));
}

}  // namespace corvane::ui
