/*
 * Draws the applications screens' small widgets from values handed to them. The intro rows and
 * mode cards paint symbols and localised texts that ApplicationsPresenter supplies, the search
 * field and pickers wrap a line edit and a menu and report user edits or choices through signals,
 * the icon view repaints when the shared icon cache announces its path, and the progress column
 * and empty card only lay out labels. The accent and tint helpers map the screen's colour names
 * onto CorvaneTheme, so all pieces share one palette. Most setters compare before storing, so a
 * refresh that sends the same value causes no repaint.
 */
#include "Corvane/UI/Applications/ApplicationsWidgets.h"

#include <QAbstractScrollArea>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/ScrollBarStyle.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// Each intro row is 52 pixels tall; the fixed height used below assumes three rows plus a
// one-pixel hairline between each pair, 3 * 52 + 2 = 158 pixels.
constexpr int kApplicationsIntroRowHeight = 52;

// Centres a square glyph box on a point: the side comes from Symbols::glyphSize for the point
// size, and the box starts half a side left of and above the centre.
void paintApplicationsSymbol(QPainter& painter, const QString& name, const QPointF& centre, qreal points,
                             const QColor& colour) {
    const qreal side = Symbols::glyphSize(points);
    Symbols::paint(painter, name, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), colour);
}

}  // namespace

QColor applicationsAccent(qreal opacity) { return CorvaneTheme::color(kApplicationsAccent, opacity); }

// Each tint maps to one theme colour; the return after the switch is reached only for a value
// outside the enumeration, and then gives the text colour.
QColor applicationsTintColour(ApplicationsTint tint) {
    switch (tint) {
        case ApplicationsTint::text:
            return CorvaneTheme::text();
        case ApplicationsTint::muted:
            return CorvaneTheme::muted();
        case ApplicationsTint::accent:
            return applicationsAccent();
        case ApplicationsTint::mint:
            return CorvaneTheme::mint();
        case ApplicationsTint::amber:
            return CorvaneTheme::amber();
        case ApplicationsTint::danger:
            return CorvaneTheme::danger();
    }
    return CorvaneTheme::text();
}

void styleApplicationsScrollBar(QAbstractScrollArea* area) { styleScrollBar(area); }

// ---- Intro rows ----

ApplicationsIntroRows::ApplicationsIntroRows(QWidget* parent) : QWidget(parent) {
    // The width is capped at 520 and the height fixed, so the parent layout can narrow the rows
    // but never stretch them vertically.
    setMaximumWidth(520);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(kApplicationsIntroRowHeight * 3 + 2);
}

QSize ApplicationsIntroRows::sizeHint() const { return {520, kApplicationsIntroRowHeight * 3 + 2}; }
// The minimum width of 280 lets titles and details shrink by eliding; the height matches the fixed
// height set in the constructor.
QSize ApplicationsIntroRows::minimumSizeHint() const { return {280, kApplicationsIntroRowHeight * 3 + 2}; }

void ApplicationsIntroRows::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont titleFont = Fonts::system(12.5, Fonts::semibold);
    const QFont detailFont = Fonts::system(10.5);
    qreal top = 0;
    const auto& rows = ApplicationsPresenter::introRows();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        // The 28-pixel tile is centred vertically in its 52-pixel row, so its top sits (52 - 28) /
        // 2 = 12 pixels below the row's top.
        const QRectF tile(0, top + (kApplicationsIntroRowHeight - 28) / 2.0, 28, 28);
        painter.fillPath(painting::continuousRoundedRect(tile, 8), applicationsAccent(0.1));
        paintApplicationsSymbol(painter, QString::fromLatin1(row.symbol), tile.center(), 13, applicationsAccent());
        const qreal textLeft = tile.right() + 12;
        const qreal width = this->width() - textLeft;
        painter.setFont(titleFont);
        painter.setPen(CorvaneTheme::text());
        const QFontMetricsF titleMetrics(titleFont);
        const QFontMetricsF detailMetrics(detailFont);
        // Title, a 2-pixel gap and detail form one block centred in the row; for line heights of
        // 16 and 13 the block is 31 pixels and starts (52 - 31) / 2 = 10.5 pixels down.
        const qreal blockHeight = titleMetrics.height() + 2 + detailMetrics.height();
        const qreal textTop = top + (kApplicationsIntroRowHeight - blockHeight) / 2;
        // Both lines are elided on the right to the width left after the tile and a 12-pixel gap,
        // which is the widget's width minus 40.
        painter.drawText(QRectF(textLeft, textTop, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(qsApplications(L10n::tr(row.title)), Qt::ElideRight, width));
        painter.setFont(detailFont);
        painter.setPen(CorvaneTheme::muted());
        painter.drawText(QRectF(textLeft, textTop + titleMetrics.height() + 2, width, detailMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         detailMetrics.elidedText(qsApplications(L10n::tr(row.detail)), Qt::ElideRight, width));
        top += kApplicationsIntroRowHeight;
        // A hairline follows every row except the last, starting at x = 40 where the text column
        // begins; the extra pixel it adds to top is the +2 counted in the fixed height.
        if (index + 1 < rows.size()) {
            painter.fillRect(QRectF(40, top, this->width() - 40, 1), CorvaneTheme::white(0.055));
            top += 1;
        }
    }
}

// ---- Mode card ----

ApplicationsModeCard::ApplicationsModeCard(ApplicationsMode mode, QWidget* parent) : QAbstractButton(parent), mode_(mode) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(58);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The accessible name is the localised title of the card's mode, set once because the mode is
    // fixed at construction.
    setAccessibleName(qsApplications(L10n::tr(ApplicationsPresenter::mode(mode).title)));
}

// Comparing first means the screen can call this on every refresh without forcing a repaint.
void ApplicationsModeCard::setCurrent(bool current) {
    if (current_ == current) return;
    current_ = current;
    update();
}

// The value is also the accessible description, so assistive tools read the same text that is
// drawn under the title.
void ApplicationsModeCard::setValue(const QString& value) {
    if (value_ == value) return;
    value_ = value;
    setAccessibleDescription(value);
    update();
}

QSize ApplicationsModeCard::sizeHint() const { return {208, 58}; }

void ApplicationsModeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds = rect();
    // Only the current card gets the accent wash behind it and behind its tile; other cards stay
    // transparent with a muted symbol.
    if (current_) painter.fillPath(painting::continuousRoundedRect(bounds, 10), applicationsAccent(0.085));
    const ApplicationsModeTexts& texts = ApplicationsPresenter::mode(mode_);
    // The 34-pixel tile sits 10 pixels from the left and is centred vertically: in the 58-pixel
    // card its top is (58 - 34) / 2 = 12.
    const QRectF tile(10, (bounds.height() - 34) / 2, 34, 34);
    if (current_) painter.fillPath(painting::continuousRoundedRect(tile, 9), applicationsAccent(0.11));
    paintApplicationsSymbol(painter, QString::fromLatin1(texts.symbol), tile.center(), 13,
                            current_ ? applicationsAccent() : CorvaneTheme::muted());
    const QFont titleFont = Fonts::system(11.5, Fonts::semibold);
    const QFont valueFont = Fonts::system(9.5, Fonts::medium);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF valueMetrics(valueFont);
    const qreal left = tile.right() + 11;
    // Text runs from 11 pixels right of the tile (10 + 34 + 11 = 55) to 8 pixels short of the
    // right edge, and both lines are elided to that width.
    const qreal width = bounds.width() - left - 8;
    const qreal blockHeight = titleMetrics.height() + 2 + valueMetrics.height();
    const qreal top = (bounds.height() - blockHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(CorvaneTheme::text());
    painter.drawText(QRectF(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(qsApplications(L10n::tr(texts.title)), Qt::ElideRight, width));
    painter.setFont(valueFont);
    painter.setPen(CorvaneTheme::muted());
    painter.drawText(QRectF(left, top + titleMetrics.height() + 2, width, valueMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, valueMetrics.elidedText(value_, Qt::ElideRight, width));
    // The focus ring is inset by half a pixel so the 1-pixel stroke falls on pixel centres inside
    // the bounds rather than being clipped.
    if (hasFocus()) {
        painter.setPen(QPen(applicationsAccent(0.6), 1));
        painter.drawPath(painting::continuousRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 10));
    }
}

// ---- Search field ----

ApplicationsSearchField::ApplicationsSearchField(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)) {
    setFixedHeight(32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(8);
    // This spacing is as wide as the 11-point magnifier glyph, and with the 11-pixel left margin
    // it reserves the exact spot where paintEvent draws the glyph, so the text starts just after
    // it.
    row->addSpacing(static_cast<int>(Symbols::glyphSize(11)));
    edit_->setFrame(false);
    edit_->setFixedWidth(180);
    edit_->setFont(Fonts::system(12));
    edit_->setClearButtonEnabled(false);
    QPalette palette = edit_->palette();
    // A transparent base lets the rounded plate painted by paintEvent show through the frameless
    // edit.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, CorvaneTheme::text());
    palette.setColor(QPalette::PlaceholderText, CorvaneTheme::muted());
    edit_->setPalette(palette);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    row->addWidget(edit_);
    // Only textEdited is forwarded; it fires for typing but not for setText, so setQuery can
    // mirror the screen's state without the change coming back as an edit.
    connect(edit_, &QLineEdit::textEdited, this, &ApplicationsSearchField::queryEdited);
}

void ApplicationsSearchField::setPrompt(const QString& prompt) {
    edit_->setPlaceholderText(prompt);
    edit_->setAccessibleName(prompt);
}

void ApplicationsSearchField::setQuery(const QString& text) {
    // Setting only when the text differs keeps the cursor and selection intact when the screen
    // sends back the query the user just typed.
    if (edit_->text() != text) edit_->setText(text);
}

void ApplicationsSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(painting::continuousRoundedRect(rect(), 8), CorvaneTheme::white(0.045));
    const qreal side = Symbols::glyphSize(11);
    Symbols::paint(painter, QStringLiteral("magnifyingglass"), QRectF(11, (height() - side) / 2, side, side),
                   CorvaneTheme::muted());
}

// ---- Picker ----

ApplicationsPicker::ApplicationsPicker(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(makeLabel(label, Fonts::system(11), CorvaneTheme::muted(), this));
    button_ = new PlainButton(QString(), QString(), Fonts::system(11, Fonts::medium), CorvaneTheme::text(), this);
    button_->setTrailingSymbol(QStringLiteral("chevron.down"), 8);
    button_->setPadding(QMargins(9, 4, 8, 4));
    button_->setFill(PlainButton::Fill::rounded, CorvaneTheme::white(0.06), 6);
    button_->setAccessibleDescription(label);
    row->addWidget(button_);
    row->addStretch(1);
    menu_ = new QMenu(this);
    styleMenu(menu_);
    connect(button_, &QAbstractButton::clicked, this,
            [this] { menu_->popup(button_->mapToGlobal(QPoint(0, button_->height() + 2))); });
}

void ApplicationsPicker::setOptions(const std::vector<QString>& titles) {
    // Rebuilds the menu from the given titles; one action group per call makes the checks
    // exclusive, and each action emits chosen with its index without changing current_, so the
    // owner must call setCurrentIndex to move the check and label.
    titles_ = titles;
    menu_->clear();
    auto* group = new QActionGroup(menu_);
    for (std::size_t index = 0; index < titles.size(); ++index) {
        QAction* action = menu_->addAction(actionText(titles[index]));
        action->setCheckable(true);
        action->setChecked(static_cast<int>(index) == current_);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, index] { emit chosen(static_cast<int>(index)); });
    }
    // The button's label changes only when current_ is within the new titles; with the initial -1
    // it keeps whatever label it had.
    if (current_ >= 0 && current_ < static_cast<int>(titles_.size())) button_->setLabel(titles_[current_]);
}

// Any index is stored; one outside the titles leaves no action checked, keeps the old button
// label, and makes currentTitle return an empty string.
void ApplicationsPicker::setCurrentIndex(int index) {
    current_ = index;
    const auto actions = menu_->actions();
    for (int position = 0; position < actions.size(); ++position) actions[position]->setChecked(position == index);
    if (index >= 0 && index < static_cast<int>(titles_.size())) button_->setLabel(titles_[index]);
}

QString ApplicationsPicker::currentTitle() const {
    return current_ >= 0 && current_ < static_cast<int>(titles_.size()) ? titles_[current_] : QString();
}

// ---- Icon ----

ApplicationIconView::ApplicationIconView(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    // Mouse events pass through to the widget beneath, so clicking an icon acts on the row that
    // holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Each view listens to the shared cache and repaints only when the loaded path equals its own,
    // so a finished background load redraws just the views showing that application.
    connect(&ApplicationIconCache::shared(), &ApplicationIconCache::iconLoaded, this, [this](const QString& loaded) {
        if (loaded.toStdString() == path_) update();
    });
}

void ApplicationIconView::setPath(const std::string& path) {
    // Changing to the same path is skipped so repeated refreshes do not repaint.
    if (path == path_) return;
    path_ = path;
    update();
}

void ApplicationIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ApplicationIcon::paint(painter, rect(), path_, applicationsAccent());
}

// ---- Progress column ----

ApplicationsProgressColumn::ApplicationsProgressColumn(int spacing, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(spacing);
    // Stretches before the bar and after the label centre the pair vertically in whatever height
    // the column gets.
    column->addStretch(1);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // indeterminate
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    label_ = makeLabel(QString(), Fonts::system(12), CorvaneTheme::muted(), this, true);
    label_->setAlignment(Qt::AlignHCenter);
    column->addWidget(label_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void ApplicationsProgressColumn::setText(const QString& text) { label_->setText(text); }
QString ApplicationsProgressColumn::text() const { return label_->text(); }

// ---- Empty card ----

ApplicationsEmptyCard::ApplicationsEmptyCard(QWidget* parent) : QWidget(parent) {
    // The texts take the card's whole width (centred within it), so that a wrapped line gets the
    // height it needs: a label placed by alignment keeps the height of its first line.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 0, 28, 0);
    column->setSpacing(10);
    column->addStretch(1);
    auto* picture = new CorvaneSectionMascotView(AppSection::applications, false, 0.15, this);
    picture->setFixedSize(116, 116);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    title_ = makeLabel(QString(), Fonts::system(15, Fonts::semibold), CorvaneTheme::text(), this, true);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setObjectName(QStringLiteral("emptyTitle"));
    column->addWidget(title_);
    detail_ = makeLabel(QString(), Fonts::system(11.5), CorvaneTheme::muted(), this, true);
    detail_->setAlignment(Qt::AlignHCenter);
    detail_->setObjectName(QStringLiteral("emptyDetail"));
    column->addWidget(detail_);
    column->addStretch(1);
}

void ApplicationsEmptyCard::setTexts(const ApplicationsEmptyCardTexts& texts) {
    // The texts are kept as given so texts() returns them; the labels get converted copies.
    texts_ = texts;
    title_->setText(qsApplications(texts.title));
    detail_->setText(qsApplications(texts.detail));
}

}  // namespace corvane::ui
