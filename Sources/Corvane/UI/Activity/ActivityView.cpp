#include "Corvane/UI/Activity/ActivityView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Activity/ActivityPresenter.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"
#include "Corvane/UI/Toolbox/RowList.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Toolbox/ToolboxWidgets.h"

namespace corvane::ui {

namespace {

QColor activityAccentColour(qreal opacity = 1.0) { return CorvaneTheme::accent(AppSection::activity, opacity); }

}  // namespace

class ActivityView::Rows final : public RowSource {
public:
    explicit Rows(const AppModel& model) : model_(model) {}

    int rowCount() const override { return static_cast<int>(model_.activities().size()); }
    int rowHeight(int, int) const override { return 64; }

    void paintRow(QPainter& painter, const QRect& rect, int row, bool) const override {
        const ActivityRecord& record = model_.activities()[static_cast<std::size_t>(row)];
        const QRect body = rect.adjusted(18, 0, -18, 0);
        const QColor accent = CorvaneTheme::color(ActivityPresenter::activityAccent(record));
        const QRectF tile(body.left(), body.center().y() - 17, 34, 34);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CorvaneTheme::withOpacity(accent, 0.10));
        painter.drawPath(painting::continuousRoundedRect(tile, 9));
        paintRowSymbol(painter, tile, qtext(ActivityPresenter::activitySymbol(record)), 14, accent);
        qreal right = body.right();
        const QRectF dates(right - 88, body.center().y() - 15, 88, 30);
        paintRowText(painter, QRectF(dates.left(), dates.top(), dates.width(), 14), qtext(ActivityPresenter::dateText(record)),
                     Fonts::system(9.5, Fonts::medium), CorvaneTheme::muted(), Qt::AlignRight | Qt::AlignVCenter);
        paintRowText(painter, QRectF(dates.left(), dates.top() + 16, dates.width(), 14), qtext(ActivityPresenter::timeText(record)),
                     Fonts::system(9.5, Fonts::medium), CorvaneTheme::muted(), Qt::AlignRight | Qt::AlignVCenter);
        right = dates.left() - 14;
        const QFont bytesFont = Fonts::system(10.5, Fonts::semibold, 0, Fonts::Design::monospacedDigits);
        if (ActivityPresenter::showsLogicalCode(record)) {
            const QString bytes = qtext(L10n::tr(ByteText::format(*record.logicalCodeRemovedBytes)));
            const QString note = qtext(L10n::tr("codice rimosso, byte logici"));
            const qreal width = std::max(textWidth(bytes, bytesFont), textWidth(note, Fonts::system(9)));
            paintRowText(painter, QRectF(right - width, body.center().y() - 14, width, 14), bytes, bytesFont,
                         CorvaneTheme::violet(), Qt::AlignRight | Qt::AlignVCenter);
            paintRowText(painter, QRectF(right - width, body.center().y() + 2, width, 12), note, Fonts::system(9),
                         CorvaneTheme::violet(), Qt::AlignRight | Qt::AlignVCenter);
            right -= width + 14;
        }
        if (ActivityPresenter::showsReclaimed(record)) {
            const QString bytes = qtext(L10n::tr(ByteText::format(record.reclaimedBytes)));
            const qreal width = textWidth(bytes, bytesFont);
            paintRowText(painter, QRectF(right - width, body.top(), width, body.height()), bytes, bytesFont, CorvaneTheme::mint(),
                         Qt::AlignRight | Qt::AlignVCenter);
            right -= width + 14;
        }
        const qreal x = tile.right() + 14;
        paintRowText(painter, QRectF(x, body.center().y() - 17, right - x, 17), qtext(ActivityPresenter::title(record)),
                     Fonts::system(12.5, Fonts::semibold), CorvaneTheme::text());
        paintRowText(painter, QRectF(x, body.center().y() + 3, right - x, 15), qtext(ActivityPresenter::detailLine(record)),
                     Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted());
        if (row + 1 < rowCount()) painter.fillRect(QRect(rect.left() + 62, rect.bottom(), rect.width() - 62, 1), CorvaneTheme::white(0.05));
    }

    QString accessibleText(int row) const override {
        const ActivityRecord& record = model_.activities()[static_cast<std::size_t>(row)];
        return qtext(ActivityPresenter::title(record) + ", " + ActivityPresenter::detailLine(record));
    }
    QString toolTip(int row, const QRect&, const QPoint&) const override {
        return qtext(ActivityPresenter::detailLine(model_.activities()[static_cast<std::size_t>(row)]));
    }

private:
    const AppModel& model_;
};

struct ActivityView::Widgets {
    PlainButton* clear = nullptr;
    QLabel* headline = nullptr;
    QLabel* subline = nullptr;
    QLabel* reclaimed = nullptr;
    QLabel* last = nullptr;
    QStackedWidget* timeline = nullptr;
    QWidget* empty = nullptr;
    QLabel* emptyTitle = nullptr;
    QLabel* emptyText = nullptr;
    RowListView* list = nullptr;
};

QWidget* ActivityView::create(AppModel& model, QWidget* parent) { return new ActivityView(model, parent); }

CORVANE_SECTION_SCREEN(AppSection::activity, &ActivityView::create)

ActivityView::ActivityView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(std::make_unique<Rows>(model)), widgets_(std::make_unique<Widgets>()) {
    setObjectName(QStringLiteral("activityView"));
    build();
    // The rows read the model's log: they are laid out again as soon as it changes.
    connect(&model_, &AppModel::activitiesChanged, this, [this] { widgets_->list->reload(); });
    connect(&model_, &AppModel::changed, this, &ActivityView::scheduleRefresh);
    refreshNow();
}

ActivityView::~ActivityView() = default;

void ActivityView::build() {
    Widgets& w = *widgets_;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(34, 38, 34, 26);
    column->setSpacing(0);

    auto* titleBar = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* title = makeLabel(qtext(L10n::tr("Attività")), Fonts::system(28, Fonts::semibold, -0.65), CorvaneTheme::text(), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    titles->addWidget(title);
    titles->addWidget(makeLabel(qtext(L10n::tr("Un registro locale delle scansioni e delle operazioni completate.")),
                                Fonts::system(12.5, Fonts::medium), CorvaneTheme::muted(), this));
    titleBar->addLayout(titles, 1);
    w.clear = new PlainButton(qtext(L10n::tr("Cancella cronologia…")), QString(), Fonts::system(10.5, Fonts::semibold),
                              CorvaneTheme::danger(), this);
    w.clear->setObjectName(QStringLiteral("activityClear"));
    connect(w.clear, &QAbstractButton::clicked, this, &ActivityView::requestClear);
    titleBar->addWidget(w.clear, 0, Qt::AlignBottom);
    column->addLayout(titleBar);
    column->addSpacing(4);

    auto* hero = new QWidget(this);
    hero->setMinimumHeight(150);
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(0, 0, 0, 0);
    heroRow->setSpacing(24);
    auto* mascot = new CorvaneSectionMascotView(AppSection::activity, false, 0.18, hero);
    mascot->setFixedSize(132, 132);
    heroRow->addWidget(mascot);
    auto* headline = new QVBoxLayout;
    headline->setSpacing(3);
    headline->addStretch(1);
    // Wraps rather than cuts when the readouts leave it less than its line (small windows).
    w.headline = makeLabel({}, Fonts::system(36, Fonts::bold, -0.7, Fonts::Design::rounded), CorvaneTheme::text(), hero, true);
    w.headline->setObjectName(QStringLiteral("activityHeadline"));
    // Wraps: it may tell what of the stored log was not read, and why.
    w.subline = makeLabel({}, Fonts::system(12, Fonts::medium), CorvaneTheme::muted(), hero, true);
    w.subline->setObjectName(QStringLiteral("activitySubline"));
    headline->addWidget(w.headline);
    headline->addWidget(w.subline);
    headline->addStretch(1);
    heroRow->addLayout(headline, 1);
    const auto readout = [hero, heroRow](const char* label) {
        auto* box = new QWidget(hero);
        box->setFixedWidth(150);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(3);
        QLabel* value = makeLabel({}, Fonts::system(20, Fonts::semibold, 0, Fonts::Design::rounded), CorvaneTheme::text(), box);
        boxColumn->addWidget(value);
        boxColumn->addWidget(makeLabel(qtext(L10n::tr(label)), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), box));
        heroRow->addWidget(box, 0, Qt::AlignVCenter);
        return value;
    };
    w.reclaimed = readout("spazio liberato");
    w.reclaimed->setObjectName(QStringLiteral("activityReclaimed"));
    w.last = readout("ultima attività");
    w.last->setObjectName(QStringLiteral("activityLast"));
    column->addWidget(hero);
    column->addWidget(new HairLine(Qt::Horizontal, 0.045, 0, this));
    column->addSpacing(14);

    auto* timeline = new SectionWorkspaceBackground(17, this);
    auto* header = new QWidget(timeline);
    header->setFixedHeight(58);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 0, 18, 0);
    headerRow->addWidget(makeLabel(qtext(L10n::tr("Cronologia")), Fonts::system(16, Fonts::semibold), CorvaneTheme::text(), header));
    headerRow->addStretch(1);
    headerRow->addWidget(makeLabel(qtext(L10n::tr("Le voci più recenti sono in alto")), Fonts::system(10.5, Fonts::medium),
                                   CorvaneTheme::muted(), header));
    timeline->contentLayout()->addWidget(header);
    timeline->contentLayout()->addWidget(new HairLine(Qt::Horizontal, 0.05, 0, timeline));
    w.timeline = new QStackedWidget(timeline);
    w.empty = new QWidget(w.timeline);
    auto* empty = new QVBoxLayout(w.empty);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(new SymbolView(QStringLiteral("clock.badge.checkmark"), 30, activityAccentColour(), w.empty), 0, Qt::AlignHCenter);
    w.emptyTitle = makeLabel({}, Fonts::system(14, Fonts::semibold), CorvaneTheme::text(), w.empty);
    w.emptyTitle->setObjectName(QStringLiteral("activityEmptyTitle"));
    empty->addWidget(w.emptyTitle, 0, Qt::AlignHCenter);
    w.emptyText = makeLabel({}, Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), w.empty);
    w.emptyText->setObjectName(QStringLiteral("activityEmptyText"));
    empty->addWidget(w.emptyText, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    w.timeline->addWidget(w.empty);
    w.list = new RowListView(rows_.get(), true, w.timeline);
    w.list->setObjectName(QStringLiteral("activityList"));
    w.timeline->addWidget(w.list);
    timeline->contentLayout()->addWidget(w.timeline, 1);
    column->addWidget(timeline, 1);
}

void ActivityView::scheduleRefresh() { refresh_.schedule([this] { refreshNow(); }); }

void ActivityView::refreshNow() {
    refresh_.done();
    Widgets& w = *widgets_;
    const auto& records = model_.activities();
    const ActivityLogState& state = model_.activityLogState();
    w.clear->setVisible(!records.empty());
    w.headline->setText(qtext(ActivityPresenter::headline(records.size(), state)));
    w.subline->setText(qtext(ActivityPresenter::subline(records.size(), state)));
    w.reclaimed->setText(qtext(ActivityPresenter::reclaimedText(records, state)));
    w.last->setText(qtext(ActivityPresenter::lastActivityText(records, state)));
    w.emptyTitle->setText(qtext(ActivityPresenter::emptyTitle(state)));
    w.emptyText->setText(qtext(ActivityPresenter::emptyText(state)));
    w.timeline->setCurrentWidget(records.empty() ? w.empty : static_cast<QWidget*>(w.list));
}

void ActivityView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SectionAmbientBackdrop::paint(painter, QRectF(rect()), activityAccentColour());
}

void ActivityView::requestClear() {
    if (model_.activities().empty()) return;  // the button is not shown then
    confirmClear_ = true;
    QPointer<ActivityView> self(this);
    AppModel* model = &model_;
    presentConfirmation(this, L10n::tr("Cancellare la cronologia locale di Corvane?"), std::string(),
                        {{{L10n::tr("Cancella cronologia"), AlertButton::Role::deletesForGood}, [model] { model->clearActivityLog(); }},
                         {{L10n::tr("Annulla"), AlertButton::Role::cancel}, {}}},
                        [self] {
                            if (self) self->confirmClear_ = false;
                        });
}

PlainButton* ActivityView::clearButton() const { return widgets_->clear; }
QLabel* ActivityView::headlineLabel() const { return widgets_->headline; }
QLabel* ActivityView::sublineLabel() const { return widgets_->subline; }
QLabel* ActivityView::reclaimedLabel() const { return widgets_->reclaimed; }
QLabel* ActivityView::lastActivityLabel() const { return widgets_->last; }
RowListView* ActivityView::list() const { return widgets_->list; }
QLabel* ActivityView::emptyTitleLabel() const { return widgets_->emptyTitle; }
QLabel* ActivityView::emptyTextLabel() const { return widgets_->emptyText; }
bool ActivityView::showsEmptyTimeline() const { return widgets_->timeline->currentWidget() == widgets_->empty; }

}  // namespace corvane::ui
