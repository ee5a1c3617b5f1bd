/*
 * Builds the clutter section's landing card: a mode selector, a headline and an explanation that
 * follow the chosen mode, an optional note about the last search, the scan-home and choose-folder
 * actions, an optional last-folder line, and a mascot beside the column. The selector and the
 * buttons are forwarded as the landing's own signals. fitToWidth runs at construction and on every
 * resize; it sizes the headline font and the mascot from the width through ClutterPresenter, and
 * the mascot shrinks before the text column's controls do. The constructor calls each setter once,
 * so the optional parts start hidden and the texts match the large-files mode.
 */
#include "Corvane/UI/Clutter/ClutterLanding.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Clutter/ClutterWidgets.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PrimaryButton.h"

namespace corvane::ui {

namespace {

// Corner radius of the card drawn in paintEvent.
constexpr qreal kLandingRadius = 22;
constexpr double kLandingMascotPhase = 0.18;
// Maximum width in pixels of the explanation and of the last-search note.
constexpr int kLandingExplanationWidth = 430;

// Catalogue and presenter strings are std::string, and fromStdString reads them as UTF-8.
QString landingText(const std::string& text) { return QString::fromStdString(text); }

// A paragraph with its lines moved apart (percent of the line height), as rich text.
QString landingParagraph(const QString& text, int lineHeightPercent) {
    // Escapes the text first so its characters show literally, then turns each newline into a
    // break. Example: "a\nb" at 130 becomes <p style="line-height:130%;margin:0">a<br>b</p>.
    return QStringLiteral("<p style=\"line-height:%1%;margin:0\">%2</p>")
        .arg(lineHeightPercent)
        .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

}  // namespace

ClutterLanding::ClutterLanding(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("clutterLanding"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(46, 38, 46, 38);
    row->setSpacing(22);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    selector_ = new ClutterModeSelector(this);
    // Re-emitted as modeChosen without calling setMode, so the texts change only when the owner
    // calls setMode.
    connect(selector_, &ClutterModeSelector::selectionChanged, this, &ClutterLanding::modeChosen);
    column->addWidget(selector_, 0, Qt::AlignLeft);
    column->addSpacing(34);
    // This stretch and the one below the folder line share the spare height equally, which keeps
    // the text block vertically centred.
    column->addStretch(1);

    headline_ = makeLabel(QString(), Fonts::system(31, Fonts::bold, -1.15, Fonts::Design::rounded), CorvaneTheme::text(), this);
    headline_->setObjectName(QStringLiteral("landingHeadline"));
    // Rich text, so that landingParagraph's line-height markup takes effect.
    headline_->setTextFormat(Qt::RichText);
    column->addWidget(headline_);
    column->addSpacing(18);
    explanation_ = makeLabel(QString(), Fonts::system(13.5), CorvaneTheme::muted(), this, true);
    explanation_->setObjectName(QStringLiteral("landingExplanation"));
    explanation_->setTextFormat(Qt::RichText);
    explanation_->setMaximumWidth(kLandingExplanationWidth);
    column->addWidget(explanation_);
    // What became of the last search when it gave no list: failed and why, or stopped.
    lastSearch_ = makeLabel(QString(), Fonts::system(12.5, Fonts::semibold), CorvaneTheme::amber(),
                            this, true);
    lastSearch_->setObjectName(QStringLiteral("landingLastSearch"));
    lastSearch_->setMaximumWidth(kLandingExplanationWidth);
    lastSearch_->setContentsMargins(0, 14, 0, 0);
    column->addWidget(lastSearch_);
    column->addSpacing(27);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    scanHome_ = new PrimaryButton(QStringLiteral("Analizza cartella utente"), QStringLiteral("house.fill"), this);
    scanHome_->setObjectName(QStringLiteral("scanHomeButton"));
    connect(scanHome_, &QAbstractButton::clicked, this, &ClutterLanding::scanHomeRequested);
    actions->addWidget(scanHome_);
    // Icon only: it gets a fixed 42 px square, and its accessible name is taken from its tooltip.
    chooseFolder_ = new PlainButton(QString(), QStringLiteral("folder.badge.plus"), Fonts::system(13, Fonts::bold),
                                    CorvaneTheme::coral(), this);
    chooseFolder_->setObjectName(QStringLiteral("chooseFolderButton"));
    chooseFolder_->setFill(PlainButton::Fill::rounded, CorvaneTheme::white(0.055), 11);
    chooseFolder_->setContentAlignment(Qt::AlignCenter);
    chooseFolder_->setFixedSize(42, 42);
    setPlainToolTip(chooseFolder_, landingText(L10n::tr("Scegli un’altra cartella")));
    chooseFolder_->setAccessibleName(chooseFolder_->toolTip());
    connect(chooseFolder_, &QAbstractButton::clicked, this, &ClutterLanding::chooseFolderRequested);
    actions->addWidget(chooseFolder_);
    actions->addStretch(1);
    column->addLayout(actions);

    // The last folder's line, 14 points below the actions, present only with a folder.
    folderBox_ = new QWidget(this);
    auto* folderRow = new QVBoxLayout(folderBox_);
    folderRow->setContentsMargins(0, 14, 0, 0);
    folderLine_ = new PlainButton(QString(), QStringLiteral("clock.arrow.circlepath"), Fonts::system(10.5, Fonts::semibold),
                                  CorvaneTheme::muted(), folderBox_);
    folderLine_->setObjectName(QStringLiteral("landingFolder"));
    // Built as a button for its icon-and-label layout but made inert: arrow cursor, no focus, and
    // mouse events pass through.
    folderLine_->setCursor(Qt::ArrowCursor);
    folderLine_->setFocusPolicy(Qt::NoFocus);
    folderLine_->setAttribute(Qt::WA_TransparentForMouseEvents);
    folderRow->addWidget(folderLine_, 0, Qt::AlignLeft);
    column->addWidget(folderBox_);
    column->addSpacing(24);
    column->addStretch(1);

    auto* assurance = new PlainButton(landingText(L10n::tr("Percorsi e dimensioni restano visibili prima di qualsiasi rimozione.")),
                                      QStringLiteral("checkmark.shield"), Fonts::system(10.5, Fonts::medium),
                                      CorvaneTheme::muted(0.86), this);
    assurance->setObjectName(QStringLiteral("landingAssurance"));
    // Inert in the same way as the folder line.
    assurance->setCursor(Qt::ArrowCursor);
    assurance->setFocusPolicy(Qt::NoFocus);
    assurance->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(assurance, 0, Qt::AlignLeft);
    row->addLayout(column, 1);

    // The mascot is placed by the landing itself beside the column, in room the row keeps for it
    // that never raises the landing's minimum width.
    mascotRoom_ = new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Minimum);
    row->addItem(mascotRoom_);
    // Parented to the landing but added to no layout; fitToWidth sets its geometry directly.
    mascot_ = new CorvaneSectionMascotView(AppSection::clutter, false, kLandingMascotPhase, this);
    mascot_->setObjectName(QStringLiteral("landingMascot"));

    setMode(ClutterMode::largeFiles);
    setSelectedFolder(std::nullopt);
    setLastSearchNote(std::nullopt);
    // Sizes everything for the initial width; resizeEvent repeats this on every resize.
    fitToWidth();
}

// Stores the mode, syncs the selector and swaps in that mode's texts; the headline lines are set
// tighter (94 %) than the explanation's (130 %).
void ClutterLanding::setMode(ClutterMode mode) {
    mode_ = mode;
    selector_->setSelection(mode);
    const ClutterLandingTexts texts = ClutterPresenter::landingTexts(mode);
    headline_->setText(landingParagraph(landingText(texts.headline), 94));
    explanation_->setText(landingParagraph(landingText(texts.explanation), 130));
}

void ClutterLanding::setSelectedFolder(const std::optional<std::string>& folder) {
    folderBox_->setVisible(folder.has_value());
    // The user's own folder name, never a catalogue key.
    folderLine_->setLabel(folder ? landingText(*folder) : QString());
}

// Uses isHidden rather than isVisible, so the answer holds even while the landing itself is not
// shown.
bool ClutterLanding::showsFolderLine() const { return !folderBox_->isHidden(); }

void ClutterLanding::setLastSearchNote(const std::optional<ClutterLandingNote>& note) {
    lastSearch_->setVisible(note.has_value());
    // Title and detail go on two lines, and the accessible name repeats the shown text.
    lastSearch_->setText(note ? landingText(note->title + "\n" + note->detail) : QString());
    lastSearch_->setAccessibleName(lastSearch_->text());
}

bool ClutterLanding::showsLastSearchNote() const { return !lastSearch_->isHidden(); }

void ClutterLanding::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitToWidth();
}

void ClutterLanding::fitToWidth() {
    const double width = this->width();
    QFont font = headline_->font();
    font.setPixelSize(static_cast<int>(std::lround(ClutterPresenter::landingHeadlineSize(width))));
    headline_->setFont(font);
    // The mascot takes 42 % of the width (at most 430) unless the text column would then not fit:
    // the column's controls keep their size and the mascot gives way.
    const QMargins margins = layout()->contentsMargins();
    // The narrowest the text column can be: the wider of the selector and the two action buttons
    // with their 10 px spacing.
    const int column = std::max(selector_->sizeHint().width(),
                                scanHome_->sizeHint().width() + 10 + chooseFolder_->width());
    // Example: at width 1000, with 46 px margins, 22 px spacing and a 300 px column, room is 1000
    // − 92 − 22 − 300 = 586, so a presenter width of 420 stays 420. At width 600 the room is 140,
    // so side becomes 140; it is never below 0.
    const int room = static_cast<int>(width) - margins.left() - margins.right() - layout()->spacing() - column;
    const int side = std::max(0, std::min(static_cast<int>(std::lround(ClutterPresenter::landingMascotWidth(width))), room));
    // Resizes the spacer and invalidates the layout only when the side actually changed, avoiding
    // a layout pass on every resize.
    if (mascotRoom_->sizeHint().width() != side) {
        mascotRoom_->changeSize(side, 0, QSizePolicy::Preferred, QSizePolicy::Minimum);
        layout()->invalidate();
    }
    // Places the mascot flush with the right margin and vertically centred at (height − side) / 2.
    mascot_->setGeometry(static_cast<int>(width) - margins.right() - side, (height() - side) / 2, side, side);
}

void ClutterLanding::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1 px border lands on pixel centres and is not clipped.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath card = painting::continuousRoundedRect(bounds, kLandingRadius);
    QLinearGradient fill(bounds.topLeft(), bounds.bottomRight());
    fill.setStops(painting::evenStops({CorvaneTheme::deep(0.88), CorvaneTheme::ink(0.72)}));
    painter.fillPath(card, fill);
    painter.setPen(QPen(CorvaneTheme::white(0.065), 1));
    painter.drawPath(card);
    // The coral line along the top edge, fading at both ends.
    const QRectF line(bounds.left() + 90, bounds.top(), std::max<qreal>(0, bounds.width() - 180), 1);
    QLinearGradient glow(line.topLeft(), line.topRight());
    glow.setStops(painting::evenStops({painting::clear(), CorvaneTheme::coral(0.38), painting::clear()}));
    painter.fillRect(line, glow);
}

}  // namespace corvane::ui
