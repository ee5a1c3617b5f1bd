/*
 * Draws the protection screen's small widgets: summary and audit rows, privacy rail and
 * recent-category buttons, browser icons, badges, a search field, header bands and the shared
 * backdrop. Most are painted controls that keep the plain row struct handed to their setter, build
 * their accessible name from it and call update(), so paintEvent draws from that stored copy. Each
 * paintEvent places the leading icon at a fixed left offset, measures the trailing status, count
 * or chevron from the right edge, and fits title and detail into the gap between them. The helpers
 * in the anonymous namespace handle single-line elision, two-line clipping, centred symbols and
 * the accent focus ring.
 */
#include "Corvane/UI/Protection/ProtectionWidgets.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// Draws one line elided at the right to fit the rect. A negative width is clamped to zero before
// elision.
void widgetText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, static_cast<int>(alignment) | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max<qreal>(rect.width(), 0)));
}

// At most two lines, cut with an ellipsis.
void widgetTwoLines(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour) {
    painter.setFont(font);
    painter.setPen(colour);
    const QFontMetricsF metrics(font);
    QString shown = text;
    // The text is measured in a 10000-pixel-high box so that only the wrapped height counts. More
    // than two lines plus 1 pixel of tolerance triggers shortening.
    const QRectF needed = metrics.boundingRect(QRectF(0, 0, rect.width(), 10000), Qt::TextWordWrap, text);
    if (needed.height() > 2 * metrics.height() + 1) {
        // Shorten until two lines hold it with the ellipsis.
        int keep = static_cast<int>(text.size());
        // Characters are dropped from the end one at a time until the text plus the ellipsis wraps
        // into two lines. If nothing fits, keep reaches zero and only the ellipsis remains.
        while (keep > 0 && metrics.boundingRect(QRectF(0, 0, rect.width(), 10000), Qt::TextWordWrap,
                                                text.left(keep) + QChar(0x2026)).height() > 2 * metrics.height() + 1) {
            --keep;
        }
        // trimmed() removes the space a cut can leave before the ellipsis; it also strips any
        // leading spaces.
        shown = text.left(keep).trimmed() + QChar(0x2026);
    }
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, shown);
}

// Symbols::glyphSize gives the square box for a point size, centred on the given point.
void widgetSymbol(QPainter& painter, const QString& name, const QPointF& centre, qreal points, const QColor& colour) {
    const qreal side = Symbols::glyphSize(points);
    Symbols::paint(painter, name, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), colour);
}

qreal widgetLineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

// The focus ring of a painted control.
void widgetFocus(QPainter& painter, const QRectF& rect, bool focused, qreal radius) {
    if (!focused) return;
    // The rect is inset 1 pixel so the 1.5-pixel pen stays inside the widget's bounds.
    painter.setPen(QPen(CorvaneTheme::accent(AppSection::protection, 0.7), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(painting::continuousRoundedRect(rect.adjusted(1, 1, -1, -1), radius));
}

}  // namespace

// Maps a summary tint to its theme colour at the given opacity.
QColor protectionColour(ProtectionTint tint, qreal opacity) { return CorvaneTheme::color(tintColour(tint), opacity); }

void BottomRuleBand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Only a 1-pixel rule along the bottom edge is painted; the rest of the band stays
    // transparent.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), CorvaneTheme::white(0.045));
}

// Lays out leading widget, then title over line, then button. The labels are parented to footer,
// but the returned row has no parent, so the caller must insert it into a layout. The title starts
// empty for the caller to fill.
SelectionFooterTexts selectionFooterRow(QWidget* footer, QWidget* leading, QWidget* button, const QString& line,
                                        const SelectionFooterStyle& style) {
    SelectionFooterTexts made;
    made.row = new QHBoxLayout;
    made.row->setContentsMargins(style.inset, 0, style.inset, 0);
    made.row->setSpacing(style.spacing);
    made.row->addWidget(leading);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(style.textSpacing);
    made.title = makeLabel(QString(), Fonts::system(style.titleSize, Fonts::semibold), CorvaneTheme::text(), footer);
    made.line = makeLabel(line, Fonts::system(style.lineSize), CorvaneTheme::muted(), footer);
    // The pair stays together in the middle of a taller footer.
    texts->addStretch(1);
    texts->addWidget(made.title);
    texts->addWidget(made.line);
    texts->addStretch(1);
    made.row->addLayout(texts, 1);
    made.row->addWidget(button);
    return made;
}

void IntegrityBackdrop::paint(QPainter& painter, const QRectF& rect) {
    // Both glows are sized from the longer side. On a 1000 by 600 area, the first is centred at
    // (170, 84) with radius 680. Each fills the whole rect with a radial gradient that fades to
    // clear.
    const qreal longer = std::max(rect.width(), rect.height());
    // Saving and restoring the painter keeps the cleared pen and the gradient brush from leaking
    // into the caller's later drawing.
    painter.save();
    painter.setPen(Qt::NoPen);
    const auto glow = [&](qreal x, qreal y, qreal radius, const QColor& colour) {
        const QPointF centre(rect.left() + x * rect.width(), rect.top() + y * rect.height());
        painter.setBrush(painting::radialGradient(centre, 0, radius, painting::evenStops({colour, painting::clear()})));
        painter.drawRect(rect);
    };
    glow(0.17, 0.14, 0.68 * longer, CorvaneTheme::accent(AppSection::protection, 0.07));
    glow(0.88, 0.82, 0.56 * longer, CorvaneTheme::ice(0.026));
    painter.restore();
}

// ---- Readout, intro row ----

IntegrityReadout::IntegrityReadout(QWidget* parent) : QWidget(parent) {
    // Stacks a rounded bold value over a small muted label, at least 92 pixels wide.
    setMinimumWidth(92);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    value_ = makeLabel(QString(), Fonts::system(20, Fonts::bold, 0, Fonts::Design::rounded), CorvaneTheme::text(), this);
    label_ = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), this);
    column->addWidget(value_);
    column->addWidget(label_);
}

void IntegrityReadout::setTexts(const QString& value, const QString& label) {
    value_->setText(value);
    label_->setText(label);
}

IntegrityIntroRow::IntegrityIntroRow(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The symbol sits in a fixed 24-pixel column so the titles of stacked intro rows line up.
    auto* mark = new SymbolView(symbol, 15, CorvaneTheme::accent(AppSection::protection), this);
    mark->setFixedWidth(24);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeLabel(title, Fonts::system(12.5, Fonts::semibold), CorvaneTheme::text(), this));
    texts->addWidget(makeLabel(detail, Fonts::system(10.5), CorvaneTheme::muted(), this, true));
    row->addLayout(texts, 1);
}

// ---- Check row, audit link, column header ----

ProtectionCheckRowView::ProtectionCheckRowView(QWidget* parent) : QWidget(parent) { setFixedHeight(64); }

// The accessible name reads the title and the status, for example "Title, Status".
void ProtectionCheckRowView::setRow(const ProtectionSummary::CheckRow& row) {
    row_ = row;
    setAccessibleName(row.title + QStringLiteral(", ") + row.status);
    update();
}

void ProtectionCheckRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor level = protectionColour(row_.tint);
    const qreal cy = height() / 2.0;
    // The symbol sits in a 28-pixel slot after an 18-pixel margin, hence the centre x of 32. Text
    // starts at 58, after the slot and a 12-pixel gap.
    widgetSymbol(painter, row_.symbol, QPointF(18 + 14, cy), 16, level);
    const QFont statusFont = Fonts::system(9.5, Fonts::semibold);
    // The status block width is the text advance plus the glyph plus 6, placed 18 pixels from the
    // right. The text begins glyph plus 4 pixels into the block.
    const qreal statusWidth = QFontMetricsF(statusFont).horizontalAdvance(row_.status) + Symbols::glyphSize(9.5) + 6;
    const qreal statusLeft = width() - 18 - statusWidth;
    widgetSymbol(painter, row_.statusSymbol, QPointF(statusLeft + Symbols::glyphSize(9.5) / 2, cy), 9.5, level);
    widgetText(painter, QRectF(statusLeft + Symbols::glyphSize(9.5) + 4, 0, statusWidth, height()), row_.status, statusFont, level);
    const qreal x = 18 + 28 + 12;
    const qreal textWidth = statusLeft - 12 - x;
    const QFont titleFont = Fonts::system(12, Fonts::semibold);
    const QFont detailFont = Fonts::system(9.5);
    // The vertical block always reserves two detail lines, so a one-line detail still centres as
    // if it had two.
    const qreal top = cy - (widgetLineHeight(titleFont) + 2 + 2 * widgetLineHeight(detailFont)) / 2;
    widgetText(painter, QRectF(x, top, textWidth, widgetLineHeight(titleFont)), row_.title, titleFont, CorvaneTheme::text());
    widgetTwoLines(painter, QRectF(x, top + widgetLineHeight(titleFont) + 2, textWidth, 2 * widgetLineHeight(detailFont)), row_.detail,
                 detailFont, CorvaneTheme::muted());
}

AuditLinkButton::AuditLinkButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(64);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void AuditLinkButton::setLink(const ProtectionSummary::AuditLink& link) {
    link_ = link;
    setAccessibleName(link.title + QStringLiteral(", ") + link.value);
    setAccessibleDescription(link.detail);
    update();
}

void AuditLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pressed button paints everything at 60% opacity.
    if (isDown()) painter.setOpacity(0.6);
    const QColor accent = protectionColour(link_.accent);
    const qreal cy = height() / 2.0;
    widgetSymbol(painter, link_.symbol, QPointF(18 + 14, cy), 17, accent);
    const qreal chevronLeft = width() - 18 - Symbols::glyphSize(10);
    widgetSymbol(painter, QStringLiteral("chevron.right"), QPointF(chevronLeft + Symbols::glyphSize(10) / 2, cy), 10,
               CorvaneTheme::muted());
    const QFont valueFont = Fonts::system(11, Fonts::semibold);
    // The value is at most 30% of the button's width and word-wraps right-aligned inside that; on
    // a 500-pixel button it gets at most 150 pixels.
    const qreal valueWidth = std::min(QFontMetricsF(valueFont).horizontalAdvance(link_.value) + 2, width() * 0.3);
    const qreal valueLeft = chevronLeft - 12 - valueWidth;
    painter.setFont(valueFont);
    painter.setPen(accent);
    painter.drawText(QRectF(valueLeft, 0, valueWidth, height()), Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap,
                     link_.value);
    const qreal x = 18 + 28 + 12;
    // The title and detail fill the space from x 58 to 12 pixels before the value.
    const qreal textWidth = valueLeft - 12 - x;
    const QFont titleFont = Fonts::system(12.5, Fonts::semibold);
    const QFont detailFont = Fonts::system(9.5);
    const qreal top = cy - (widgetLineHeight(titleFont) + 2 + 2 * widgetLineHeight(detailFont)) / 2;
    widgetText(painter, QRectF(x, top, textWidth, widgetLineHeight(titleFont)), link_.title, titleFont, CorvaneTheme::text());
    widgetTwoLines(painter, QRectF(x, top + widgetLineHeight(titleFont) + 2, textWidth, 2 * widgetLineHeight(detailFont)), link_.detail,
                 detailFont, CorvaneTheme::muted());
    widgetFocus(painter, rect(), hasFocus(), 10);
}

ProtectionColumnHeader::ProtectionColumnHeader(const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(60);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 0, 18, 0);
    column->setSpacing(3);
    column->addStretch(1);
    // Title over detail, centred by the stretches in a fixed 60-pixel band. paintEvent adds the
    // bottom rule.
    column->addWidget(makeLabel(title, Fonts::system(14.5, Fonts::semibold, 0, Fonts::Design::rounded), CorvaneTheme::text(), this));
    column->addWidget(makeLabel(detail, Fonts::system(9.5, Fonts::medium), CorvaneTheme::muted(), this));
    column->addStretch(1);
}

void ProtectionColumnHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), CorvaneTheme::white(0.05));
}

// ---- Browser icon ----

BrowserIconView::BrowserIconView(int side, QWidget* parent) : QWidget(parent) { setFixedSize(side, side); }

// An empty path makes paint() draw the fallback tile instead of the application's icon.
void BrowserIconView::setBrowser(BrowserPrivacyBrowser browser, std::string applicationPath) {
    browser_ = browser;
    path_ = std::move(applicationPath);
    update();
}

// Shared by BrowserIconView and PrivacyRailButton. A non-empty path draws the application's icon,
// with violet passed to ApplicationIcon::paint. Otherwise a tinted rounded tile with the browser's
// fallback symbol is drawn. The corner radius and symbol size come from box.width(), so the box is
// taken as square.
void BrowserIconView::paint(QPainter& painter, const QRectF& box, BrowserPrivacyBrowser browser,
                            const std::string& applicationPath) {
    if (!applicationPath.empty()) {
        ApplicationIcon::paint(painter, box, applicationPath, CorvaneTheme::violet());
        return;
    }
    const qreal side = box.width();
    painter.fillPath(painting::continuousRoundedRect(box, PrivacyHub::fallbackCornerRadius(side)), CorvaneTheme::violet(0.12));
    // The symbol's glyph box is its point size (the tile's 0.48).
    const qreal glyph = PrivacyHub::fallbackSymbolSize(side);
    Symbols::paint(painter, PrivacyHub::fallbackSymbol(browser),
                   QRectF(box.center().x() - glyph / 2, box.center().y() - glyph / 2, glyph, glyph), CorvaneTheme::violet());
}

void BrowserIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(rect()), browser_, path_);
}

// ---- Rail row ----

PrivacyRailButton::PrivacyRailButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(51);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Like the other rows, the button keeps its own copy of the row and path for painting.
void PrivacyRailButton::setRow(const PrivacyHub::RailRow& row, std::string applicationPath) {
    row_ = row;
    applicationPath_ = std::move(applicationPath);
    setAccessibleName(row.title + QStringLiteral(", ") + row.detail);
    update();
}

void PrivacyRailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool browser = row_.source.kind == PrivacyHubSource::Kind::browser;
    const QColor accent = protectionColour(row_.accent);
    if (row_.selected) {
        painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 11),
                         CorvaneTheme::withOpacity(accent, browser ? 0.11 : 0.1));
        // The 3-pixel bar starts at x = -1, so only 2 pixels show inside the button. Browser rows
        // use slightly stronger fill and shadow opacities (0.11 and 0.55 against 0.1 and 0.5).
        const QRectF bar(-1, height() / 2.0 - 12.5, 3, 25);
        painting::drawShadow(painter, painting::capsule(bar), CorvaneTheme::withOpacity(accent, browser ? 0.55 : 0.5), 7);
        painter.fillPath(painting::capsule(bar), accent);
    }
    const qreal cy = height() / 2.0;
    const QRectF icon(11, cy - 14.5, 29, 29);
    // A browser's own icon; a row standing for every browser (none was read) draws its symbol.
    if (browser && row_.symbol.isEmpty()) {
        BrowserIconView::paint(painter, icon, row_.source.browser, applicationPath_);
    } else {
        painter.fillPath(painting::continuousRoundedRect(icon, 8), CorvaneTheme::withOpacity(accent, 0.11));
        widgetSymbol(painter, row_.symbol, icon.center(), 14, accent);
    }
    qreal trailing = width() - 11;
    const QFont countFont = Fonts::system(9, Fonts::bold, 0, Fonts::Design::monospacedDigits);
    // A count takes precedence over the lock: a locked row with a count shows only the count. Each
    // trailing item moves the text's right limit left by its width plus 10.
    if (row_.count) {
        const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(*row_.count) + 2;
        widgetText(painter, QRectF(trailing - countWidth, 0, countWidth, height()), *row_.count, countFont,
                 row_.selected ? accent : CorvaneTheme::muted());
        trailing -= countWidth + 10;
    } else if (row_.locked) {
        const qreal side = Symbols::glyphSize(9);
        widgetSymbol(painter, QStringLiteral("lock.fill"), QPointF(trailing - side / 2, cy), 9, CorvaneTheme::amber());
        trailing -= side + 10;
    }
    const qreal x = icon.right() + 10;
    const QFont titleFont = Fonts::system(11, Fonts::semibold);
    const QFont detailFont = Fonts::system(8.5);
    const qreal top = cy - (widgetLineHeight(titleFont) + 2 + widgetLineHeight(detailFont)) / 2;
    // Title and detail are elided into the span from 10 pixels after the icon up to whatever
    // trailing item was drawn.
    widgetText(painter, QRectF(x, top, trailing - x, widgetLineHeight(titleFont)), row_.title, titleFont, CorvaneTheme::text());
    widgetText(painter, QRectF(x, top + widgetLineHeight(titleFont) + 2, trailing - x, widgetLineHeight(detailFont)), row_.detail,
             detailFont, CorvaneTheme::muted());
    widgetFocus(painter, QRectF(rect()), hasFocus(), 11);
}

// ---- Recent category ----

RecentCategoryButton::RecentCategoryButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(52);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// The accessible name pairs the title with the count text.
void RecentCategoryButton::setButton(const RecentPage::CategoryButton& button) {
    button_ = button;
    setAccessibleName(button.title + QStringLiteral(", ") + button.count);
    update();
}

void RecentCategoryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool current = button_.current;
    const QColor coral = CorvaneTheme::coral();
    // The current category gets a coral fill and a 24-pixel bar half outside the left edge. Its
    // tile, symbol and chevron also turn coral.
    if (current) {
        painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 11), CorvaneTheme::coral(0.085));
        painter.fillPath(painting::capsule(QRectF(-1, height() / 2.0 - 12, 3, 24)), coral);
    }
    const qreal cy = height() / 2.0;
    const QRectF tile(10, cy - 14, 28, 28);
    painter.fillPath(painting::continuousRoundedRect(tile, 8), current ? CorvaneTheme::coral(0.13) : CorvaneTheme::white(0.035));
    widgetSymbol(painter, QString::fromLatin1(RecentPage::facts(button_.category).columnSymbol), tile.center(), 15,
               current ? coral : CorvaneTheme::muted());
    qreal trailing = width() - 10;
    const qreal chevron = Symbols::glyphSize(8);
    widgetSymbol(painter, QStringLiteral("chevron.right"), QPointF(trailing - chevron / 2, cy), 8,
               current ? coral : CorvaneTheme::muted(0.55));
    trailing -= chevron + 10;
    // The badge shows only when something in the category is selected. Its width is the number's
    // advance plus 12, drawn as an 18-pixel capsule left of the chevron.
    if (button_.selected > 0) {
        const QFont badgeFont = Fonts::system(8.5, Fonts::bold, 0, Fonts::Design::rounded);
        const QString count = QString::number(button_.selected);
        const qreal badgeWidth = QFontMetricsF(badgeFont).horizontalAdvance(count) + 12;
        const QRectF badge(trailing - badgeWidth, cy - 9, badgeWidth, 18);
        painter.fillPath(painting::capsule(badge), CorvaneTheme::coral(0.12));
        widgetText(painter, badge, count, badgeFont, coral, Qt::AlignCenter);
        trailing -= badgeWidth + 10;
    }
    const qreal x = tile.right() + 10;
    const QFont titleFont = Fonts::system(11, Fonts::semibold);
    const QFont countFont = Fonts::system(8.8);
    const qreal top = cy - (widgetLineHeight(titleFont) + 1 + widgetLineHeight(countFont)) / 2;
    widgetText(painter, QRectF(x, top, trailing - x, widgetLineHeight(titleFont)), button_.title, titleFont, CorvaneTheme::text());
    widgetText(painter, QRectF(x, top + widgetLineHeight(titleFont) + 1, trailing - x, widgetLineHeight(countFont)), button_.count,
             countFont, CorvaneTheme::muted());
    widgetFocus(painter, QRectF(rect()), hasFocus(), 11);
}

// ---- Capsule badge ----

CapsuleBadge::CapsuleBadge(const QString& text, const QFont& font, const QColor& colour, qreal padding, int height,
                           QWidget* parent)
    : QWidget(parent), text_(text), font_(font), colour_(colour), padding_(padding), height_(height) {
    // With a fixed size policy, layouts use sizeHint as the exact size. setText calls
    // updateGeometry so a longer text widens the badge.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void CapsuleBadge::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize CapsuleBadge::sizeHint() const {
    // The text advance plus padding on both sides plus 1.5, truncated. For example, an advance of
    // 40 with padding 6 gives 53.5, which becomes 53.
    return QSize(static_cast<int>(QFontMetricsF(font_).horizontalAdvance(text_) + 2 * padding_ + 1.5), height_);
}

void CapsuleBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Mint badges use a lighter 0.09 fill; every other colour uses 0.12.
    painter.fillPath(painting::capsule(QRectF(rect())), CorvaneTheme::withOpacity(colour_, colour_ == CorvaneTheme::mint() ? 0.09 : 0.12));
    widgetText(painter, QRectF(rect()), text_, font_, colour_, Qt::AlignCenter);
}

// ---- Search field ----

PrivacySearchField::PrivacySearchField(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)) {
    setFixedSize(260, 34);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(8);
    // A blank space the width of the magnifying glass stands in for the icon, which paintEvent
    // draws at x 11. The edit therefore starts after the glyph plus 8 pixels of spacing.
    row->addSpacing(static_cast<int>(Symbols::glyphSize(10.5)));
    edit_->setFrame(false);
    edit_->setFont(Fonts::system(10.5));
    QPalette palette = edit_->palette();
    // A transparent base lets the field's painted rounded background show through the frameless
    // edit.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, CorvaneTheme::text());
    palette.setColor(QPalette::PlaceholderText, CorvaneTheme::muted());
    edit_->setPalette(palette);
    row->addWidget(edit_, 1);
    clear_ = new PlainButton(QString(), QStringLiteral("xmark.circle.fill"), Fonts::system(11), CorvaneTheme::muted(), this);
    clear_->setAccessibleName(QString::fromStdString(L10n::tr("Cancella la ricerca")));
    clear_->setVisible(false);
    row->addWidget(clear_);
    // textEdited fires only on user typing, not on setText, so programmatic changes update the
    // clear button in setText instead.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        emit edited(text);
    });
    // QLineEdit::clear does not emit textEdited, so the lambda hides the button and emits an empty
    // edit itself.
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        edit_->clear();
        clear_->setVisible(false);
        emit edited(QString());
    });
}

void PrivacySearchField::setText(const QString& text) {
    // Setting equal text is skipped, which leaves the edit's cursor where it is.
    if (edit_->text() != text) edit_->setText(text);
    clear_->setVisible(!text.isEmpty());  // the stored text, untrimmed
}

void PrivacySearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 9), CorvaneTheme::black(0.16));
    const qreal side = Symbols::glyphSize(10.5);
    Symbols::paint(painter, QStringLiteral("magnifyingglass"), QRectF(11, (height() - side) / 2, side, side),
                   CorvaneTheme::muted());
}

}  // namespace corvane::ui
