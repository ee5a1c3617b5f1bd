/*
 * Draws a status banner: a rounded plate holding a tinted bar, a symbol on a disc, a title and the
 * wrapped message, with a round close button at the right. StatusBeaconRules maps each outcome to
 * its symbol, its title key and its tint, and paintEvent reads all three. The message is looked up
 * through L10n::tr and wrapped by layoutLines. heightForWidth and paintEvent both call layoutLines
 * with the same textWidth, so the height measured and the lines drawn agree. All three setters
 * store and repaint, but only setMessage asks the layout to measure again, because only the text
 * changes the height.
 */
#include "Corvane/UI/Kit/StatusBeacon.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QTextLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

// ---- Rules ---------------------------------------------------------------------------------

const char* StatusBeaconRules::symbol(StatusOutcome outcome) {
    // Working and notice share one symbol, and so do partial and failed; those outcomes differ
    // only in their title and, through tint, in colour.
    switch (outcome) {
    case StatusOutcome::working:
    case StatusOutcome::notice:
        return "info.circle";
    case StatusOutcome::done:
        return "checkmark";
    case StatusOutcome::partial:
    case StatusOutcome::failed:
        return "exclamationmark";
    case StatusOutcome::refused:
        return "hand.raised.fill";
    case StatusOutcome::stopped:
        return "stop.fill";
    case StatusOutcome::cancelled:
        return "xmark";
    }
    // Reached only for a value outside the listed enumerators, which then falls back to the notice
    // symbol.
    return "info.circle";
}

// Returns a lookup key, not display text: paintEvent passes it through L10n::tr.
const char* StatusBeaconRules::titleKey(StatusOutcome outcome) {
    switch (outcome) {
    case StatusOutcome::working:
        return "In corso";
    case StatusOutcome::notice:
        return "Da sapere";
    case StatusOutcome::done:
        return "Operazione conclusa";
    case StatusOutcome::partial:
        return "Conclusa in parte";
    case StatusOutcome::refused:
        return "Non eseguita";
    case StatusOutcome::failed:
        return "Non riuscita";
    case StatusOutcome::stopped:
        return "Scansione interrotta";
    case StatusOutcome::cancelled:
        return "Annullata";
    }
    // Same fallback as symbol(): an unlisted value reads as notice.
    return "Da sapere";
}

QColor StatusBeaconRules::tint(StatusOutcome outcome, const QColor& accent) {
    return needsAttention(outcome) ? CorvaneTheme::coral() : accent;
}
// ---- View ----------------------------------------------------------------------------------

namespace {

// Horizontal and vertical padding, and the gap between bar, disc, text column and close button;
// textWidth and paintEvent both depend on these.
constexpr qreal kPadH = 14, kPadV = 12, kBeaconSpacing = 13;
// Widths in pixels of the bar, the symbol disc and the close button.
constexpr qreal kBar = 3, kBadge = 34, kClose = 26;

QFont titleFont() { return Fonts::system(11, Fonts::bold); }
QFont messageFont() { return Fonts::system(12.5, Fonts::medium); }

QString beaconLocalized(const char* key) { return QString::fromStdString(L10n::tr(key)); }

// The close control: "xmark" on a faint circle.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(static_cast<int>(kClose), static_cast<int>(kClose));
        setCursor(Qt::PointingHandCursor);
        setPlainToolTip(this, beaconLocalized("Chiudi"));
        setAccessibleName(beaconLocalized("Chiudi"));
        // Hover makes Qt repaint on enter and leave, so the underMouse changes in paintEvent reach
        // the screen.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // While the pointer is over it, the circle brightens and the glyph turns from muted to the
        // text colour.
        painter.setBrush(CorvaneTheme::white(underMouse() ? 0.09 : 0.045));
        painter.drawEllipse(QRectF(rect()));
        const qreal glyph = Symbols::glyphSize(10);
        Symbols::paint(painter, QStringLiteral("xmark"),
                       QRectF(width() / 2.0 - glyph / 2, height() / 2.0 - glyph / 2, glyph, glyph),
                       underMouse() ? CorvaneTheme::text() : CorvaneTheme::muted());
    }
};

}  // namespace

// The close button is parented to the banner, so Qt deletes it with the banner.
StatusBeacon::StatusBeacon(QWidget* parent) : QWidget(parent), accent_(CorvaneTheme::mint()), close_(new CloseButton(this)) {
    // Signal to signal: a click only re-emits dismissRequested, and the banner does not hide
    // itself.
    connect(close_, &QAbstractButton::clicked, this, &StatusBeacon::dismissRequested);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth, and a long message would be drawn in
    // a fixed height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(CorvaneTheme::black(0.42));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 13);
    setGraphicsEffect(shadow);
}

void StatusBeacon::setMessage(const QString& message) {
    message_ = message;
    // The accessible description is the looked-up text, while message_ keeps the raw key that
    // message() returns.
    setAccessibleDescription(QString::fromStdString(L10n::tr(message.toStdString())));
    // Only the text changes the height, so only here is geometry invalidated; setAccent and
    // setOutcome just repaint.
    updateGeometry();
    update();
}

void StatusBeacon::setAccent(const QColor& accent) {
    accent_ = accent;
    update();
}

void StatusBeacon::setOutcome(StatusOutcome outcome) {
    outcome_ = outcome;
    update();
}

qreal StatusBeacon::textWidth(int width) const {
    // Subtracts both paddings, the bar, disc and close widths and three gaps: at 560 wide, 560 −
    // 28 − 3 − 34 − 26 − 39 = 430. Any width of 170 or less floors at 40.
    return std::max<qreal>(40, width - 2 * kPadH - kBar - kBadge - kClose - 3 * kBeaconSpacing);
}

QStringList StatusBeacon::layoutLines(qreal width) const {
    const QString text = QString::fromStdString(L10n::tr(message_.toStdString()));
    QStringList lines;
    const QFont font = messageFont();
    // Explicit line breaks are kept; each paragraph wraps at the width.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font);
        QTextOption option;
        // A word wider than the column breaks mid-word instead of running under the close button.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Trims the whitespace left at each break, so every drawn line starts flush left.
            lines << paragraphs[p].mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // An empty paragraph, from "\n\n" or a trailing newline, still adds a blank line, so the
        // message keeps its spacing.
        if (paragraphs[p].isEmpty()) lines << QString();
    }
    // Keeps at least one message line, so the height and the painting both reserve room for the
    // message row.
    if (lines.isEmpty()) lines << QString();
    return lines;
}

QStringList StatusBeacon::displayedLines() const { return layoutLines(textWidth(width())); }

// Title height, a 3-pixel gap and one line spacing per wrapped line, raised to at least the disc
// height, plus top and bottom padding, rounded up. The count comes from the same layoutLines the
// painter uses.
int StatusBeacon::heightForWidth(int width) const {
    const QFontMetricsF title(titleFont()), message(messageFont());
    const int count = static_cast<int>(layoutLines(textWidth(width)).size());
    const qreal column = title.height() + 3 + count * message.lineSpacing();
    return static_cast<int>(std::ceil(std::max(kBadge, column) + 2 * kPadV));
}

// Preferred width 560 and minimum width 440, each with the height its text needs at that width.
QSize StatusBeacon::sizeHint() const { return {560, heightForWidth(560)}; }
QSize StatusBeacon::minimumSizeHint() const { return {440, heightForWidth(440)}; }

void StatusBeacon::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Pins the close button at the right padding and centres it vertically, so it stays centred as
    // wrapped text makes the banner taller.
    close_->move(static_cast<int>(width() - kPadH - kClose), static_cast<int>((height() - kClose) / 2));
}

void StatusBeacon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Read once, so the symbol, tint and title all come from one outcome.
    const StatusOutcome current = outcome_;
    const QColor tint = StatusBeaconRules::tint(current, accent_);
    // Inset by half a pixel so the 1-pixel border stroke falls on whole pixels inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    const QPainterPath plate = painting::continuousRoundedRect(bounds, 14);
    painter.fillPath(plate, CorvaneTheme::raised(0.96));
    painter.setPen(QPen(CorvaneTheme::white(0.1), 1));
    painter.drawPath(plate);

    qreal x = kPadH;
    const qreal midY = height() / 2.0;
    // 1. The tinted bar with its glow.
    const QPainterPath bar = painting::capsule(QRectF(x, midY - 17, kBar, 34));
    painting::drawShadow(painter, bar, CorvaneTheme::withOpacity(tint, 0.45), 7);
    painter.fillPath(bar, tint);
    x += kBar + kBeaconSpacing;

    // 2. The state symbol on a tinted disc.
    painter.setPen(Qt::NoPen);
    painter.setBrush(CorvaneTheme::withOpacity(tint, 0.14));
    const QRectF disc(x, midY - kBadge / 2, kBadge, kBadge);
    painter.drawEllipse(disc);
    const qreal glyph = Symbols::glyphSize(12);
    Symbols::paint(painter, QString::fromLatin1(StatusBeaconRules::symbol(current)),
                   QRectF(disc.center().x() - glyph / 2, disc.center().y() - glyph / 2, glyph, glyph), tint);
    x += kBadge + kBeaconSpacing;

    // 3. Title and message.
    const qreal width = textWidth(this->width());
    const QStringList lines = layoutLines(width);
    const QFontMetricsF titleMetrics(titleFont()), messageMetrics(messageFont());
    // Same sum as heightForWidth without the padding; y then centres the column, so when the
    // column is the tallest part the top gap equals kPadV.
    const qreal columnHeight = titleMetrics.height() + 3 + lines.size() * messageMetrics.lineSpacing();
    qreal y = midY - columnHeight / 2;
    painter.setFont(titleFont());
    painter.setPen(tint);
    // The title is drawn in the tint; the message lines that follow use the theme's text colour.
    painter.drawText(QRectF(x, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(L10n::tr(StatusBeaconRules::titleKey(current))));
    y += titleMetrics.height() + 3;
    painter.setFont(messageFont());
    painter.setPen(CorvaneTheme::text());
    for (const QString& line : lines) {
        // Each line gets exactly one line spacing, as in the height count; drawText is given no
        // wrap flag here because the lines are already broken.
        painter.drawText(QRectF(x, y, width, messageMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += messageMetrics.lineSpacing();
    }
}

}  // namespace corvane::ui
