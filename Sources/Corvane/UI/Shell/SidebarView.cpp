/*
 * Builds the app's left rail: a header with the mark and name, the grouped section rows in a
 * scroll area without bars, and the local-analysis notice at the foot. A click on a row, or Up and
 * Down on a focused row, sets the model's section. The view listens for the model's section
 * change, then marks the selected row, makes it the only Tab stop, moves any focus onto it and
 * glides the shared highlight behind it. Each row is event-filtered, so the highlight follows the
 * selected row's moves and resizes and the arrow keys step through the flat row list across
 * groups.
 */
#include "Corvane/UI/Shell/SidebarView.h"

#include <algorithm>

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Corvane/UI/Kit/CorvaneMark.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/FocusRing.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/PaintBands.h"
#include "Corvane/UI/Kit/ScrollContent.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Shell/ShellModelBridge.h"

namespace corvane::ui {

namespace {

constexpr int kRowHeight = 36;
constexpr qreal kIcon = 24;
constexpr qreal kIconPixels = 2 * kIcon;  // drawn sharp on 2x screens too

QString sidebarLookedUp(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }

// The label keeps Qt's default text format; the texts passed here are the rail's fixed looked-up
// strings.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QPixmap iconPixmap(const QImage& image, qreal saturation) {
    QImage scaled = image.scaled(static_cast<int>(kIconPixels), static_cast<int>(kIconPixels), Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    // A saturation of exactly 1 skips the saturation pass. The rows use 0.68 for their resting
    // icon.
    if (saturation != 1.0) scaled = painting::saturated(scaled, saturation);
    QPixmap pixmap = QPixmap::fromImage(scaled);
    // 48 divided by 24 gives a ratio of 2, so each pixmap takes 24 points in layout while holding
    // 48 pixels.
    pixmap.setDevicePixelRatio(kIconPixels / kIcon);
    return pixmap;
}

// The rounded highlight behind the selected row, with the section's accent bar on its leading edge.
class Highlight : public QWidget {
public:
    explicit Highlight(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setAccent(const QColor& accent) {
        accent_ = accent;
        update();
    }
    QColor accent() const { return accent_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 8), CorvaneTheme::white(0.055));
        // The accent bar is 2 by 18 points, vertically centred on the leading edge. In a 36-point
        // row its top sits at y = 9.
        const QRectF bar(0, (height() - 18) / 2.0, 2, 18);
        painter.fillPath(painting::continuousRoundedRect(bar, 2), accent_);
    }

private:
    QColor accent_;
};

// The local-analysis notice's rounded plate.
class NoticePlate : public QWidget {
public:
    explicit NoticePlate(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 10), CorvaneTheme::deep(0.64));
    }
};

}  // namespace

const std::vector<SidebarGroup>& sidebarGroups() {
    // Built once on first use. This group and section order is the order of rows_, and so the
    // order the arrow keys follow.
    static const std::vector<SidebarGroup> groups{
        {"Controlla", {AppSection::deviceStatus, AppSection::overview, AppSection::cleanup, AppSection::protection}},
        {"Gestisci", {AppSection::performance, AppSection::applications, AppSection::clutter}},
        {"Esplora", {AppSection::spaceMap, AppSection::cloudCleanup}},
        {"Altri strumenti", {AppSection::toolbox, AppSection::activity}},
    };
    return groups;
}

// ---- SidebarRow ----

SidebarRow::SidebarRow(AppSection section, QWidget* parent) : QAbstractButton(parent), section_(section) {
    // The row's text is the looked-up section title, which paintEvent draws and which also serves
    // as the accessible name.
    setText(sidebarLookedUp(corvane::title(section)));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // Only the selected row is in the Tab chain (the view sets it); the arrows move among them.
    // A click gives its row the focus, so that the arrows go on from the row clicked.
    setFocusPolicy(Qt::ClickFocus);
    // The row paints its own focus ring in paintEvent, and this property marks it as doing so for
    // FocusRing.
    setProperty(FocusRing::kDrawsOwnFocus, true);
    setFixedHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QImage& image = CorvaneBrandAssets::navigationIcon(section);
    icon_ = iconPixmap(image, 1.0);
    // Both pixmaps are made once, full colour for the selected state and 0.68 saturation for rest,
    // so painting never filters an image again.
    iconRest_ = iconPixmap(image, 0.68);
}

void SidebarRow::setSelected(bool selected) {
    // Repeating the same state skips the repaint.
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

// The hint is the sidebar's fixed width less the list's 10-point margins on each side.
QSize SidebarRow::sizeHint() const { return {SidebarView::width - 20, kRowHeight}; }

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The ring shows only while the row has focus and focusInEvent found that the keyboard brought
    // it.
    if (hasFocus() && showsFocus_) {
        painter.setPen(QPen(CorvaneTheme::ice(0.9), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(painting::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8));
    }

    // Icon: full colour when selected; otherwise faded, desaturated and a little smaller.
    const QRectF box(10, (height() - kIcon) / 2.0, kIcon, kIcon);
    painter.save();
    if (selected_) {
        painter.drawPixmap(box, icon_, QRectF(QPointF(0, 0), icon_.size()));
    } else {
        // Resting icons are drawn at 76% opacity and scaled to 96% around the icon's centre. save
        // and restore keep these settings off the title text that follows.
        painter.setOpacity(0.76);
        painter.translate(box.center());
        painter.scale(0.96, 0.96);
        painter.translate(-box.center());
        painter.drawPixmap(box, iconRest_, QRectF(QPointF(0, 0), iconRest_.size()));
    }
    painter.restore();

    QFont font = Fonts::system(12.5, selected_ ? Fonts::semibold : Fonts::regular);
    painter.setFont(font);
    // A hovered row that is not selected gets the plain text colour. Otherwise the selected row
    // uses strength 1.0 and resting rows 0.9.
    painter.setPen(underMouse() && !selected_ ? CorvaneTheme::text() : CorvaneTheme::text(selected_ ? 1.0 : 0.9));
    // The title starts 11 points after the icon's right edge, at x = 10 + 24 + 11 = 45, and stops
    // 10 points before the row's edge.
    const qreal x = box.right() + 11;
    painter.drawText(QRectF(x, 0, width() - x - 10, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void SidebarRow::focusInEvent(QFocusEvent* event) {
    // A ring for the keyboard's focus, not for the focus a window gives its first row.
    const Qt::FocusReason reason = event->reason();
    // Tab, Backtab, shortcuts and focus set in code bring the ring. Window activation, clicks and
    // popup focus changes do not.
    showsFocus_ = reason != Qt::ActiveWindowFocusReason && reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void SidebarRow::focusOutEvent(QFocusEvent* event) {
    // Leaving for another window keeps the ring for the return.
    if (event->reason() != Qt::ActiveWindowFocusReason) showsFocus_ = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

// ---- SidebarView ----

SidebarView::SidebarView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("sidebar"));
    // This fixed width is also what SidebarRow::sizeHint works from.
    setFixedWidth(width);
    setAttribute(Qt::WA_NoSystemBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // 1. Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 10, 15);
    header->setSpacing(12);
    header->addWidget(new CorvaneMark(38, this), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(textLabel(sidebarLookedUp("Corvane"), Fonts::system(18, Fonts::semibold, -0.35), CorvaneTheme::text(), this));
    names->addWidget(textLabel(sidebarLookedUp("spazio e sistema"), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), this));
    header->addLayout(names, 1);
    column->addLayout(header);

    // 2. Sections, in a scroll view without indicators.
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);  // the selected row takes the focus, not the column
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    list_ = new QWidget(scroll);
    // The highlight is a child of the list that sits in no layout, so its geometry is always set
    // by hand, either by placeHighlight or by the event filter.
    highlight_ = new Highlight(list_);
    auto* blocks = new QVBoxLayout(list_);
    blocks->setContentsMargins(10, 0, 10, 10);
    blocks->setSpacing(11);
    for (const SidebarGroup& group : sidebarGroups()) {
        auto* block = new QVBoxLayout;
        block->setSpacing(3);
        auto* heading = textLabel(sidebarLookedUp(group.title), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(0.82), list_);
        heading->setContentsMargins(15, 0, 0, 2);
        // Kept so that groupTitles can read the headings back in order.
        groupLabels_.push_back(heading);
        block->addWidget(heading);
        for (AppSection section : group.sections) {
            auto* row = new SidebarRow(section, list_);
            // Each row captures its own section, and a click goes through choose just as the arrow
            // keys do.
            connect(row, &QAbstractButton::clicked, this, [this, section] { choose(section); });
            row->installEventFilter(this);  // the highlight follows the row's geometry
            rows_.push_back(row);
            block->addWidget(row);
        }
        blocks->addLayout(block);
    }
    blocks->addStretch(1);
    // Lowered after every row exists, so it stacks beneath all of them.
    highlight_->lower();
    // setWidget turns the list's background on: the rail's ink must show through.
    setScrollContentWhenShown(*scroll, *list_, [list = list_] { list->setAutoFillBackground(false); });
    column->addWidget(scroll, 1);
    column->addSpacing(8);

    // 4. The local-analysis notice.
    auto* notice = new NoticePlate(this);
    notice->setObjectName(QStringLiteral("local-analysis-notice"));
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(14, 12, 14, 12);
    noticeRow->setSpacing(10);
    noticeRow->addWidget(new SymbolView(QStringLiteral("lock.shield"), 13, CorvaneTheme::mint(), notice), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addWidget(textLabel(sidebarLookedUp("Analisi locale"), Fonts::system(11, Fonts::semibold), CorvaneTheme::text(), notice));
    lines->addWidget(textLabel(sidebarLookedUp("I file restano su questo Mac"), Fonts::system(9.5), CorvaneTheme::muted(), notice));
    noticeRow->addLayout(lines, 1);
    auto* noticeBox = new QVBoxLayout;
    noticeBox->setContentsMargins(12, 0, 12, 12);
    noticeBox->addWidget(notice);
    column->addLayout(noticeBox);

    // The glide animates the highlight's geometry property. placeHighlight sets its start and end
    // values on each use.
    glide_.setTargetObject(highlight_);
    glide_.setPropertyName("geometry");
    glide_.setDuration(380);
    glide_.setEasingCurve(QEasingCurve::OutCubic);

    connect(&model_, &AppModel::sectionChanged, this, &SidebarView::follow);
    // Called once here, so the starting section is selected and the highlight placed without
    // waiting for a change.
    follow();
}

SidebarRow* SidebarView::row(AppSection section) const {
    for (SidebarRow* r : rows_) {
        if (r->section() == section) return r;
    }
    // A section that has no row falls back to the first row, so callers always get a row. rows_ is
    // not empty because sidebarGroups is fixed and lists sections.
    return rows_.front();
}

QStringList SidebarView::groupTitles() const {
    QStringList titles;
    // The cast holds because every entry was made by textLabel.
    for (QWidget* label : groupLabels_) titles << static_cast<QLabel*>(label)->text();
    return titles;
}

void SidebarView::choose(AppSection section) {
    model_.setSection(section);
    // Choosing applications also asks the model to load them. Through the bridge this does nothing
    // while the model lacks that member.
    if (section == AppSection::applications) loadApplications(model_);
}

void SidebarView::follow() {
    bool focused = false;
    bool ringed = false;
    // Records, before the selection moves, whether any row holds the focus or shows its ring. Each
    // row's focus policy is then reset, so that only the selected row takes StrongFocus and is a
    // Tab stop.
    for (SidebarRow* r : rows_) {
        const bool selected = r->section() == model_.section();
        focused = focused || r->hasFocus();
        ringed = ringed || r->showsFocus();
        r->setSelected(selected);
        r->setFocusPolicy(selected ? Qt::StrongFocus : Qt::ClickFocus);
    }
    // The focus, when the sidebar has it, stays on the selected row (a row that lost its
    // selection would keep it), with its ring only when the keyboard brought it.
    if (focused) row(model_.section())->setFocus(ringed ? Qt::TabFocusReason : Qt::MouseFocusReason);
    static_cast<Highlight*>(highlight_)->setAccent(CorvaneTheme::accent(model_.section()));
    // The move glides only when the view is visible and motion is not reduced. Otherwise the
    // highlight is placed at once.
    placeHighlight(isVisible() && !MotionSettings::instance().reduceMotion());
}

void SidebarView::placeHighlight(bool animated) {
    const QRect target = row(model_.section())->geometry();
    // Before the first layout a row has no usable geometry. The highlight then waits, and the
    // event filter places it when the row is moved or resized.
    if (!target.isValid() || target.isEmpty()) return;
    glide_.stop();
    // A highlight that has no valid geometry yet, or is hidden, jumps to the target instead of
    // gliding from nowhere.
    if (animated && highlight_->geometry().isValid() && highlight_->isVisible()) {
        glide_.setStartValue(highlight_->geometry());
        glide_.setEndValue(target);
        glide_.start();
    } else {
        highlight_->setGeometry(target);
    }
    highlight_->show();
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    // Up and Down choose the previous or next section and keep the focus on its row.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool up = key->key() == Qt::Key_Up;
        // The keypad modifier is ignored so the keypad arrows work too. Any other modifier leaves
        // the key to normal handling.
        if ((up || key->key() == Qt::Key_Down) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            const auto at = std::find(rows_.begin(), rows_.end(), watched);
            if (at != rows_.end()) {
                // Movement stops at the ends: Up on the first row or Down on the last stays put,
                // but the key is still consumed.
                const auto next = up ? (at == rows_.begin() ? at : at - 1) : (at + 1 == rows_.end() ? at : at + 1);
                if (next != at) {
                    (*next)->setFocus(Qt::TabFocusReason);  // first, so that the ring goes with it
                    choose((*next)->section());
                }
                return true;
            }
        }
    }
    // When the selected row is moved or resized by a relayout, the highlight snaps to it. This is
    // skipped while a glide is running, so it does not fight the animation.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        watched == row(model_.section()) && glide_.state() != QAbstractAnimation::Running) {
        highlight_->setGeometry(static_cast<QWidget*>(watched)->geometry());
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Translucent and as tall as the window: in bands, as Qt would hand it to its threads.
    painting::paintInBands(painter, event->rect(), [&] { painter.fillRect(rect(), CorvaneTheme::ink(0.7)); });
}

}  // namespace corvane::ui
