/*
 * Builds the removal-details sheet for a cleanup item. removalMethodKey and removalDetailSections
 * turn the item into ordered heading and text keys, which RemovalDetailsView looks up and lays out
 * in a fixed-size modal dialog: a header with the title and badge, a divider, and the sections in
 * a scroll area. RemovalGuidanceLabel draws the badge from guidanceBadge. RemovalDetailsButton is
 * a text link that opens the view over its window and reuses an open one.
 */
#include "Corvane/UI/Shell/RemovalDetails.h"

#include <cmath>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/SecondaryWindow.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/Shell/FileReveal.h"
#include "Corvane/UI/Shell/ShellText.h"

namespace corvane {

// The checks run in order and the first match wins. A non-removable item is always "Solo analisi",
// and a removable trash item gets the permanent-deletion text even if it also needs an
// administrator.
std::string removalMethodKey(const CleanupItem& item) {
    if (!item.isRemovable) return "Solo analisi";
    if (item.category == CleanupCategory::trash) {
        return "Eliminazione definitiva, senza possibilità di ripristino dal Cestino.";
    }
    if (item.isSimulatorRuntime()) return "Disinstallazione definitiva tramite Xcode, senza passare dal Cestino.";
    if (item.requiresAdministratorRemoval) {
        return "Eliminazione definitiva con autorizzazione amministratore, senza passare dal Cestino.";
    }
    if (item.category == CleanupCategory::languageFiles || item.category == CleanupCategory::universalBinaries) {
        return "Modifica delle risorse dell’app con verifica della firma. Per ripristinarle potrebbe servire "
               "reinstallare l’app.";
    }
    return "Spostamento nel Cestino. Puoi ripristinare i file finché non lo svuoti.";
}

namespace ui {

namespace {

// Extra space between wrapped lines (a percentage of the line height), through rich text.
QString withLineSpacing(const QString& text, int extraPercent) {
    // The line height becomes 100 plus extraPercent, so 22 gives 122%. The text is HTML-escaped
    // before newlines become <br>, so its own angle brackets show literally.
    return QStringLiteral("<div style=\"line-height:%1%\">%2</div>")
        .arg(100 + extraPercent)
        .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

// "xmark" centred on a faint circle; bound to Escape by its sheet.
class CircleCloseButton : public QAbstractButton {
public:
    // A fixed 36 by 36 square; the title width at 831 subtracts these 36 pixels.
    explicit CircleCloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(lookedUpText("Chiudi"));
        setPlainToolTip(this, lookedUpText("Chiudi"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The circle brightens from 6% to 10% white while hovered.
        painter.setBrush(CorvaneTheme::white(underMouse() ? 0.1 : 0.06));
        painter.drawEllipse(QRectF(rect()));
        // The glyph is centred: in the 36-pixel button it is inset by (36 - glyph) / 2 on each
        // side.
        const qreal glyph = Symbols::glyphSize(13);
        Symbols::paint(painter, QStringLiteral("xmark"),
                       QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph), CorvaneTheme::text());
    }
};

// A plain text button ("Mostra nel Finder").
class TextButton : public QAbstractButton {
public:
    TextButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
        : QAbstractButton(parent), color_(color) {
        setText(text);
        setFont(font);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The text's advance and height, rounded up, plus 2 pixels so the text is not clipped.
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2,
                static_cast<int>(std::ceil(metrics.height())) + 2};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        // Hovering switches from the given colour to the theme's text colour.
        painter.setPen(underMouse() ? CorvaneTheme::text() : color_);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor color_;
};

// A heading in 11-point semibold mint above a body in 13-point medium rich text with 22% extra
// line spacing.
QWidget* explanation(const QString& heading, const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(makeLabel(heading, Fonts::system(11, Fonts::semibold), CorvaneTheme::mint(), box));
    auto* body = makeLabel(withLineSpacing(text, 22), Fonts::system(13, Fonts::medium), CorvaneTheme::text(), box);
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    // The body can be selected with the mouse only, unlike the path label, which also allows the
    // keyboard.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body);
    return box;
}

void styleScrollBar(QScrollArea* area) {
    // Only the vertical bar is styled: 10 pixels wide, translucent handle, with arrow buttons
    // hidden by zero-height add and sub lines.
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{background:transparent;width:10px;margin:4px 2px 4px 0;}"
        "QScrollBar::handle:vertical{background:rgba(255,255,255,46);border-radius:4px;min-height:28px;}"
        "QScrollBar::handle:vertical:hover{background:rgba(255,255,255,80);}"
        "QScrollBar::add-line,QScrollBar::sub-line{height:0;}"
        "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}"));
}

}  // namespace

std::vector<RemovalDetailSection> removalDetailSections(const RemovalDetails& details) {
    // The three guidance sections always come first, then the optional selection, the removal
    // method (always), the optional app link and the optional path, so there are four to seven
    // sections.
    std::vector<RemovalDetailSection> sections{
        {"A cosa serve", details.guidance.descriptionKey},
        {"Cosa succede se lo rimuovi", details.guidance.impactKey},
        {"Quando conservarlo", details.guidance.adviceKey},
    };
    if (details.selectionKey) sections.push_back({"Selezione automatica", *details.selectionKey});
    sections.push_back({"Modalità di rimozione", details.removalKey});
    if (details.attributionKey) sections.push_back({"Collegamento all’app", *details.attributionKey});
    // This text is a raw path, not a key; the view recognises it by the "Percorso" heading and
    // never looks it up.
    if (details.path) sections.push_back({"Percorso", *details.path});
    return sections;
}

// An app link makes the sheet 80 pixels taller: 690 by 660 instead of 690 by 580.
QSize removalDetailsSize(const RemovalDetails& details) { return {690, details.attributionKey ? 660 : 580}; }

GuidanceBadge guidanceBadge(RemovalGuidance::Level level) {
    switch (level) {
        case RemovalGuidance::Level::disposable:
            return {"Generalmente eliminabile", "checkmark.circle", CorvaneTheme::mint()};
        case RemovalGuidance::Level::review:
            return {"Da verificare", "exclamationmark.circle", CorvaneTheme::amber()};
        case RemovalGuidance::Level::keep:
            return {"Meglio conservare", "hand.raised", CorvaneTheme::amber()};
    }
    // Reached only for a level outside the three cases; it repeats the "review" badge.
    return {"Da verificare", "exclamationmark.circle", CorvaneTheme::amber()};
}

// ---- RemovalGuidanceLabel ----

namespace {
// The gap between the badge's glyph and its text, used by both sizeHint and paintEvent.
constexpr qreal kBadgeSpacing = 5;
QFont badgeFont() { return Fonts::system(11, Fonts::medium); }
}  // namespace

RemovalGuidanceLabel::RemovalGuidanceLabel(const RemovalGuidance& guidance, QWidget* parent)
    : QWidget(parent), level_(guidance.level) {
    // The accessible name is the looked-up badge text, refreshed by setGuidance.
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RemovalGuidanceLabel::setGuidance(const RemovalGuidance& guidance) {
    level_ = guidance.level;
    setAccessibleName(text());
    // updateGeometry is needed because a new level can change the text and so the width from
    // sizeHint.
    updateGeometry();
    update();
}

QString RemovalGuidanceLabel::text() const { return lookedUpText(guidanceBadge(level_).textKey); }
QString RemovalGuidanceLabel::symbol() const { return QString::fromLatin1(guidanceBadge(level_).symbol); }
QColor RemovalGuidanceLabel::color() const { return guidanceBadge(level_).color; }

QSize RemovalGuidanceLabel::sizeHint() const {
    const QFontMetricsF metrics(badgeFont());
    const qreal glyph = Symbols::glyphSize(11);
    // Width is glyph + 5 + text advance, rounded up, plus 1; height is the larger of the glyph and
    // the line height.
    return {static_cast<int>(std::ceil(glyph + kBadgeSpacing + metrics.horizontalAdvance(text()))) + 1,
            static_cast<int>(std::ceil(std::max(glyph, metrics.height())))};
}

void RemovalGuidanceLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const GuidanceBadge badge = guidanceBadge(level_);
    const qreal glyph = Symbols::glyphSize(11);
    // The glyph sits at the left edge, centred vertically, and the text starts 5 pixels after it.
    Symbols::paint(painter, QString::fromLatin1(badge.symbol), QRectF(0, (height() - glyph) / 2, glyph, glyph), badge.color);
    painter.setFont(badgeFont());
    painter.setPen(badge.color);
    painter.drawText(QRectF(glyph + kBadgeSpacing, 0, width() - glyph - kBadgeSpacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- RemovalDetailsView ----

RemovalDetailsView::RemovalDetailsView(RemovalDetails details, QWidget* parent)
    : QDialog(parent), details_(std::move(details)) {
    setObjectName(QStringLiteral("removal-details"));
    setWindowTitle(QString::fromStdString(details_.title));
    closeWithWindowKeys(this, true);
    pressFocusedButtonOnReturn(this);
    // The size is fixed from removalDetailsSize, so long content scrolls instead of growing the
    // sheet.
    setFixedSize(removalDetailsSize(details_));
    setModal(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, CorvaneTheme::ink());
    palette.setColor(QPalette::WindowText, CorvaneTheme::text());
    palette.setColor(QPalette::Text, CorvaneTheme::text());
    // A 45% ice highlight for text selected in the labels.
    palette.setColor(QPalette::Highlight, CorvaneTheme::ice(0.45));
    palette.setColor(QPalette::HighlightedText, CorvaneTheme::text());
    setPalette(palette);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // 1. Header: the title and the badge, the close button.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(26, 26, 26, 26);
    header->setSpacing(14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    const QFont titleFont = Fonts::system(22, Fonts::semibold, 0, Fonts::Design::rounded);
    // 690 minus two 26-pixel margins, the 14-pixel spacing, the extra 12 pixels and the 36-pixel
    // close button, which is 576.
    constexpr qreal kTitleWidth = 690 - 2 * 26 - 14 - 12 - 36;
    // wrappedLines breaks the title at kTitleWidth with 2 as its line limit; the full title stays
    // in the tooltip.
    title_ = makeLabel(wrappedLines(QString::fromStdString(details_.title), titleFont, kTitleWidth, 2).join(QLatin1Char('\n')), titleFont,
                       CorvaneTheme::text(), this);
    // Plain text, so markup characters in an item's title are shown as they are.
    title_->setTextFormat(Qt::PlainText);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setPlainToolTip(title_, QString::fromStdString(details_.title));
    title_->setMaximumWidth(static_cast<int>(kTitleWidth));
    titles->addWidget(title_);
    titles->addWidget(new RemovalGuidanceLabel(details_.guidance, this), 0, Qt::AlignLeft);
    header->addLayout(titles, 1);
    header->addSpacing(12);
    close_ = new CircleCloseButton(this);
    header->addWidget(close_, 0, Qt::AlignVCenter);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    root->addLayout(header);

    // 2. Divider.
    auto* divider = new QWidget(this);
    // A 1-pixel rule in 5% white between the header and the sections.
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, CorvaneTheme::white(0.05));
    divider->setPalette(line);
    root->addWidget(divider);

    // 3. The sections in a scroll view.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable body with no horizontal bar keeps the body as wide as the viewport, so labels
    // wrap rather than scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Neither the viewport nor the body fills its background, so the ink painted by paintEvent
    // shows through.
    scroll->viewport()->setAutoFillBackground(false);
    styleScrollBar(scroll);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(22);
    for (const RemovalDetailSection& section : removalDetailSections(details_)) {
        const QString heading = lookedUpText(section.headingKey);
        // Headings are kept in display order for headings().
        headings_ << heading;
        // Every section except the path goes through explanation; the path gets a row with a
        // reveal button and a monospaced, selectable label.
        if (section.headingKey != "Percorso") {
            column->addWidget(explanation(heading, lookedUpText(section.textKey), body));
            continue;
        }
        auto* box = new QWidget(body);
        auto* pathColumn = new QVBoxLayout(box);
        pathColumn->setContentsMargins(0, 0, 0, 0);
        pathColumn->setSpacing(8);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(makeLabel(heading, Fonts::system(11, Fonts::semibold), CorvaneTheme::mint(), box));
        row->addStretch(1);
        reveal_ = new TextButton(lookedUpText("Mostra nel Finder"), Fonts::system(11, Fonts::semibold), CorvaneTheme::ice(), box);
        // The path is copied into the slot so the click does not depend on the loop's section.
        const std::string path = section.textKey;
        connect(reveal_, &QAbstractButton::clicked, this, [path] { revealInFileManager(path); });
        row->addWidget(reveal_);
        pathColumn->addLayout(row);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The fixed-width system font is resized to match the 11-point system font used for the
        // headings.
        mono.setPointSizeF(Fonts::system(11).pointSizeF());
        auto* pathLabel = makeLabel(QString::fromStdString(path), mono, CorvaneTheme::muted(), box);
        pathLabel->setTextFormat(Qt::PlainText);
        pathLabel->setWordWrap(true);
        pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        pathColumn->addWidget(pathLabel);
        column->addWidget(box);
    }
    // The stretch keeps short content at the top of the scroll area.
    column->addStretch(1);
    scroll->setWidget(body);
    root->addWidget(scroll, 1);
}

QStringList RemovalDetailsView::headings() const { return headings_; }

QString RemovalDetailsView::displayedTitle() const { return title_->text(); }

void RemovalDetailsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole dialog with ink, as the layout's children draw no background.
    painter.fillRect(rect(), CorvaneTheme::ink());
}

// ---- RemovalDetailsButton ----

namespace {
QFont linkFont() { return Fonts::system(10.5, Fonts::semibold); }
}  // namespace

RemovalDetailsButton::RemovalDetailsButton(RemovalDetails details, QColor accent, QWidget* parent)
    : QAbstractButton(parent), details_(std::move(details)), accent_(std::move(accent)) {
    setText(lookedUpText("Dettagli"));
    setFont(linkFont());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The accessible name carries the item title; setDetails refreshes it.
    setAccessibleName(QString::fromStdString(L10n::format("Dettagli di {0}", details_.title)));
    connect(this, &QAbstractButton::clicked, this, &RemovalDetailsButton::showDetails);
}

void RemovalDetailsButton::setDetails(RemovalDetails details) {
    // Only later sheets see the new details; an open sheet was built from its own copy of
    // details_.
    details_ = std::move(details);
    setAccessibleName(QString::fromStdString(L10n::format("Dettagli di {0}", details_.title)));
}

QSize RemovalDetailsButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2,
            static_cast<int>(std::ceil(metrics.height())) + 2};
}

void RemovalDetailsButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // Hovering shows the accent colour at 80% opacity.
    painter.setPen(underMouse() ? CorvaneTheme::withOpacity(accent_, 0.8) : accent_);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void RemovalDetailsButton::showDetails() {
    // While sheet_ still holds a sheet, it is brought to the front instead of opening a second
    // one.
    if (sheet_) {
        sheet_->raise();
        sheet_->activateWindow();
        return;
    }
    // The details are copied into the sheet, which is parented to the button's window so it is
    // window-modal over it. WA_DeleteOnClose frees it when it closes, and open() shows it without
    // blocking.
    auto* sheet = new RemovalDetailsView(details_, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    sheet->open();
}

}  // namespace ui
}  // namespace corvane
