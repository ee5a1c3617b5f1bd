/*
 * Builds and paints the widgets of the performance screen: the backdrop glows, the readout
 * columns, the rail entries, the launch-item icon tiles, the maintenance rows and the empty
 * states. Each widget draws texts and states that are already formed by PerformancePresenter
 * structures and does not decide them itself. A rail entry fades its chosen highlight through an
 * EasedLevel. A maintenance row measures its own height for a width, using the same fonts and
 * widths its paint uses, so textWidth, heightForWidth and paintEvent must change together.
 * Launch-item icons come from a provider; the default leaves decoding to ApplicationIconCache and
 * redraws when that cache reports the path as loaded.
 */
#include "Corvane/UI/Performance/PerformanceWidgets.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// Looks the key up through L10n::tr and converts the result to a QString.
QString performanceText(const char* key) { return QString::fromStdString(L10n::tr(key)); }

// The glyph box is a square whose side comes from Symbols::glyphSize(points), centred on the given
// point, so every symbol of a given point size lines up on its centre.
void paintPerformanceSymbol(QPainter& painter, const QString& name, const QPointF& centre, qreal points,
                            const QColor& colour) {
    const qreal side = Symbols::glyphSize(points);
    Symbols::paint(painter, name, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), colour);
}

// Maintenance rows: 18 points of insets, a 36-point icon, 12 between the parts, at least 10 of
// space before the status, which is as wide as "Esegui" or a symbol.
constexpr qreal kMaintenanceInset = 18;
constexpr qreal kMaintenanceIcon = 36;
constexpr qreal kMaintenanceSpacing = 12;
// heightForWidth adds 14 points above and below the text and then takes the larger of that and 94,
// so short rows keep the same height.
constexpr qreal kMaintenanceMinimumHeight = 94;
constexpr qreal kMaintenanceVerticalPadding = 14;

// The four fonts of a maintenance row, built once and shared through the FontCache in
// maintenanceFonts, so measuring and painting use identical metrics.
struct MaintenanceFonts {
    QFont title = Fonts::system(11.5, Fonts::semibold);
    QFont second = Fonts::system(9.5, Fonts::medium);
    QFont note = Fonts::system(8.5, Fonts::semibold);
    QFont status = Fonts::system(10.5, Fonts::semibold);
};

const MaintenanceFonts& maintenanceFonts() {
    static FontCache<MaintenanceFonts> fonts;
    return fonts.get();
}

// Any status other than notRun shows a 15-point symbol, so the column is one glyph wide. Otherwise
// it is the status text's advance plus 2 points, so the text never touches the column's edges when
// drawn centred.
qreal maintenanceStatusWidth(const MaintenanceRowPresentation& row) {
    if (row.status != MaintenanceRowStatus::notRun) return Symbols::glyphSize(15);
    return QFontMetricsF(maintenanceFonts().status).horizontalAdvance(QString::fromStdString(row.statusText)) + 2;
}

// Empty text measures zero, so an absent second line adds no height. The width is clamped to 1 so
// that a zero or negative width still measures, and the 1e6-tall box never limits the wrapped
// height.
qreal performanceWrappedHeight(const QFont& font, const QString& text, qreal width) {
    if (text.isEmpty()) return 0;
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, std::max<qreal>(width, 1), 1e6), Qt::TextWordWrap, text)
        .height();
}

}  // namespace

// ---- Backdrop ----

void PerformanceBackdrop::paint(QPainter& painter, const QRectF& rect) {
    // The glow radii scale with the larger side. For an 800 × 600 rect, the amber glow is centred
    // at (136, 72) with a radius of 528. An empty rect paints nothing.
    const qreal larger = std::max(rect.width(), rect.height());
    if (larger <= 0) return;
    painter.save();
    // Each glow fills the whole rect with a radial gradient that runs from its colour to clear, so
    // the two glows blend over each other rather than clipping.
    const struct {
        QColor colour;
        qreal x, y, radius;
    } glows[] = {{CorvaneTheme::amber(0.065), 0.17, 0.12, 0.66}, {CorvaneTheme::ice(0.024), 0.90, 0.82, 0.56}};
    for (const auto& glow : glows) {
        const QPointF centre(rect.left() + rect.width() * glow.x, rect.top() + rect.height() * glow.y);
        painter.fillRect(rect, painting::radialGradient(centre, 0, glow.radius * larger,
                                                        painting::evenStops({glow.colour, painting::clear()})));
    }
    painter.restore();
}

// The height-for-width policy lets layouts give the wrapped label the height its text needs at the
// width it is given, instead of a single-line height.
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = makeLabel(text, font, colour, parent, true);
    QSizePolicy policy = label->sizePolicy();
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// ---- Readout ----

PerformanceReadout::PerformanceReadout(int width, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    // Monospaced digits keep the value's width steady while its number changes.
    value_ = makeLabel(QString(), Fonts::system(20, Fonts::bold, 0, Fonts::Design::monospacedDigits), CorvaneTheme::text(), this);
    value_->setObjectName(QStringLiteral("readoutValue"));
    label_ = wrappingLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), this);
    label_->setObjectName(QStringLiteral("readoutLabel"));
    column->addWidget(value_);
    column->addWidget(label_);
    // The trailing stretch keeps the value and the label together at the top when the readout is
    // taller than its text.
    column->addStretch(1);
    setReadoutWidth(width);
}

void PerformanceReadout::setTexts(const PerformanceReadoutTexts& texts) {
    value_->setText(QString::fromStdString(texts.value));
    label_->setText(QString::fromStdString(texts.label));
}

void PerformanceReadout::setReadoutWidth(int width) { setFixedWidth(width); }

// ---- Rail entry ----

StartupRailButton::StartupRailButton(StartupCatalog catalog, QWidget* parent)
    : QAbstractButton(parent), catalog_(catalog), level_(180, QEasingCurve::OutCubic, 0) {
    // The object name is "rail:" followed by the catalog's string, which gives each rail entry a
    // distinct name that can be looked up.
    setObjectName(QStringLiteral("rail:") + QString::fromUtf8(toString(catalog).data(), static_cast<int>(toString(catalog).size())));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // As wide as the rail leaves it (the compact rail is narrower than the hint).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The fixed height matches the 62 points of sizeHint; only the width follows the rail.
    setFixedHeight(62);
    setText(performanceText(PerformancePresenter::catalogTexts(catalog).railTitle));
    setAccessibleName(text());
    // Every step of the eased level repaints the entry, which animates the highlight and the
    // accent bar.
    connect(&level_, &EasedLevel::changed, this, qOverload<>(&QWidget::update));
}

void StartupRailButton::setValue(const QString& value) {
    // Setting an unchanged value returns early, without touching the accessibility description and
    // without a repaint.
    if (value == value_) return;
    value_ = value;
    setAccessibleDescription(value);
    update();
}

void StartupRailButton::setChosen(bool chosen, bool animated) {
    chosen_ = chosen;
    // The eased level moves towards 1 or 0; paintEvent reads level_.value() on each repaint, so
    // the highlight fades in or out rather than toggling.
    level_.setTarget(chosen ? 1 : 0, animated);
    update();
}

QSize StartupRailButton::sizeHint() const { return {200, 62}; }

void StartupRailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StartupCatalogTexts& texts = PerformancePresenter::catalogTexts(catalog_);
    const QColor accent = CorvaneTheme::color(texts.accent);
    const QRectF bounds = QRectF(rect());
    const qreal level = level_.value();
    // The background tint and the 3 × 28 accent bar at the left edge both scale with the level, so
    // a half-chosen entry paints at half strength.
    if (level > 0) {
        painter.fillPath(painting::continuousRoundedRect(bounds, 12), CorvaneTheme::white(0.065 * level));
        QColor bar = accent;
        bar.setAlphaF(static_cast<float>(level));
        painter.fillPath(painting::capsule(QRectF(bounds.left(), bounds.center().y() - 14, 3, 28)), bar);
    }
    if (hasFocus()) {
        painter.setPen(QPen(CorvaneTheme::withOpacity(accent, 0.7), 1.5));
        painter.drawPath(painting::continuousRoundedRect(bounds.adjusted(1, 1, -1, -1), 11));
    }
    // The 34-point icon tile sits 12 points in from the left edge and is centred vertically.
    const QRectF tile(bounds.left() + 12, bounds.center().y() - 17, 34, 34);
    painter.fillPath(painting::continuousRoundedRect(tile, 9), CorvaneTheme::withOpacity(accent, 0.10));
    paintPerformanceSymbol(painter, QString::fromLatin1(texts.railSymbol), tile.center(), 13, accent);

    const QFont titleFont = Fonts::system(11.5, Fonts::semibold);
    const QFont valueFont = Fonts::system(9.5, Fonts::medium);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF valueMetrics(valueFont);
    const qreal textLeft = tile.right() + 11;
    // The text runs from 11 points past the tile to 12 points before the right edge, and never
    // drops below 0. At a width of 200, the tile spans 12 to 46, the text starts at 57 and is 131
    // wide.
    const qreal textWidth = std::max<qreal>(bounds.right() - 12 - textLeft, 0);
    // A title too wide for a narrow rail takes a second line rather than losing its end.
    const qreal titleHeight = std::min(performanceWrappedHeight(titleFont, text(), textWidth), 2 * titleMetrics.lineSpacing());
    const qreal textHeight = titleHeight + 2 + valueMetrics.height();
    // The title, a 2-point gap and the value line are stacked and centred together on the entry's
    // vertical centre.
    const qreal top = bounds.center().y() - textHeight / 2;
    painter.setFont(titleFont);
    painter.setPen(CorvaneTheme::text());
    painter.drawText(QRectF(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     text());
    painter.setFont(valueFont);
    painter.setPen(CorvaneTheme::muted());
    // The value stays on a single line and is elided at the right when it is wider than the text
    // column.
    painter.drawText(QRectF(textLeft, top + titleHeight + 2, textWidth, valueMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, valueMetrics.elidedText(value_, Qt::ElideRight, textWidth));
}

// ---- Launch item icons ----

LaunchItemIcons::LaunchItemIcons(Provider provider)
    : provider_(provider ? std::move(provider) : Provider(&LaunchItemIcons::workspaceIcon)) {}

// A path already cached returns its stored result, including a stored nullopt, without asking the
// provider again. Only a cache miss counts as a lookup.
const std::optional<QPixmap>& LaunchItemIcons::icon(const std::string& path) {
    if (const auto found = icons_.find(path); found != icons_.end()) return found->second;
    ++lookups_;
    std::optional<QPixmap> icon = provider_(path);
    // A bundle's picture still decoding on the kit's icon thread is not kept: the list repaints
    // when it arrives and asks again.
    if (ApplicationIconCache::shared().isLoading(path)) {
        // The result is held in the single loading_ slot, which the next lookup of a loading path
        // overwrites, so the caller must not keep the returned reference.
        loading_ = std::move(icon);
        return loading_;
    }
    return icons_.emplace(path, std::move(icon)).first->second;
}

std::optional<QPixmap> LaunchItemIcons::workspaceIcon(const std::string& path) {
    struct stat status {};
    // lstat rejects an empty path, a path that does not exist and a symbolic link, all before the
    // bundle test.
    if (path.empty() || ::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return std::nullopt;
    // Only a directory whose suffix is "app", compared case-insensitively, counts as a bundle;
    // anything else gets the fallback symbol.
    if (!S_ISDIR(status.st_mode) ||
        QFileInfo(QString::fromStdString(path)).suffix().compare(QStringLiteral("app"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    // Decoded on the kit's icon thread by the bounded reader, never while a row paints; a bundle
    // without a picture of its own (or one the reader refused) shows the fallback symbol, never
    // the desktop's icon provider's reading of that file.
    std::optional<QPixmap> icon = ApplicationIconCache::shared().icon(path);
    // A missing or null pixmap becomes nullopt, which makes paintTile draw the fallback symbol.
    if (!icon || icon->isNull()) return std::nullopt;
    return icon;
}

// There are three cases. A real pixmap is drawn inside the tile. A present but null pixmap leaves
// only the tint. nullopt draws the fallback symbol at 15 points.
void LaunchItemIcons::paintTile(QPainter& painter, const QRectF& tile, const std::optional<QPixmap>& icon,
                                const QString& fallback, const QColor& accent) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillPath(painting::continuousRoundedRect(tile, 9), CorvaneTheme::withOpacity(accent, 0.09));
    if (icon) {
        if (!icon->isNull()) {
            const QRectF inner = tile.adjusted(4, 4, -4, -4);
            // The pixmap is placed by painting::fittedRect inside the tile inset by 4 points on
            // each side, sized from its device-independent size.
            painter.drawPixmap(painting::fittedRect(icon->deviceIndependentSize(), inner), *icon, QRectF(icon->rect()));
        }
    } else {
        paintPerformanceSymbol(painter, fallback, tile.center(), 15, accent);
    }
    painter.restore();
}

LaunchItemIconView::LaunchItemIconView(const std::optional<std::string>& path, const QString& fallback,
                                       const QColor& accent, const LaunchItemIcons::Provider& provider, QWidget* parent)
    : QWidget(parent), fallback_(fallback), accent_(accent) {
    setFixedSize(34, 34);
    // Without a path, the view never asks for an icon and shows the fallback symbol permanently.
    if (!path) return;
    // An empty provider falls back to workspaceIcon, the same default that LaunchItemIcons uses.
    const LaunchItemIcons::Provider ask = provider ? provider : LaunchItemIcons::Provider(&LaunchItemIcons::workspaceIcon);
    icon_ = ask(*path);
    // A bundle's picture decoding on the kit's icon thread: shown when it arrives.
    connect(&ApplicationIconCache::shared(), &ApplicationIconCache::iconLoaded, this,
            [this, ask, path = *path](const QString& loaded) {
                if (loaded.toStdString() != path) return;
                icon_ = ask(path);
                update();
            });
}

void LaunchItemIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    LaunchItemIcons::paintTile(painter, QRectF(rect()), icon_, fallback_, accent_);
}

// ---- Maintenance row ----

MaintenanceRowButton::MaintenanceRowButton(MaintenanceTaskID task, QWidget* parent) : QAbstractButton(parent), task_(task) {
    const std::string_view id = toString(task);
    // The object name is "maintenance:" followed by the task's string, which gives each row a
    // distinct name that can be looked up.
    setObjectName(QStringLiteral("maintenance:") + QString::fromUtf8(id.data(), static_cast<int>(id.size())));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The row expands horizontally and reports heightForWidth, so layouts give its wrapped text
    // the height it needs.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MaintenanceRowButton::setPresentation(const MaintenanceRowPresentation& row) {
    // A change to the second line, the password note, the status text or the status alters
    // textWidth or the measured height, and in that case updateGeometry asks the layout to measure
    // again.
    const bool heightMayChange = row.secondLine != row_.secondLine || row.passwordNote != row_.passwordNote ||
                                 row.statusText != row_.statusText || row.status != row_.status;
    row_ = row;
    setText(QString::fromStdString(row.title));
    setAccessibleName(text());
    setAccessibleDescription(QString::fromStdString(row.secondLine));
    // A disabled row ignores clicks and paints at 0.42 opacity.
    setEnabled(row.enabled);
    if (heightMayChange) updateGeometry();
    update();
}

// The text column is the width minus both insets, the icon, two spacings, the 10-point gap and the
// status width, with 40 as the floor. At 320 points with a text status 50 wide, it is 320 − 36 −
// 36 − 24 − 10 − 50 = 164.
qreal MaintenanceRowButton::textWidth(qreal width) const {
    return std::max<qreal>(width - 2 * kMaintenanceInset - kMaintenanceIcon - 2 * kMaintenanceSpacing - 10 -
                               maintenanceStatusWidth(row_),
                           40);
}

// The measured height is the title, 3 points, the second line and, when there is a password note,
// another 3 points plus one note line. Padding of 14 above and below is then added, the result is
// raised to at least 94 and rounded up.
int MaintenanceRowButton::heightForWidth(int width) const {
    const MaintenanceFonts& fonts = maintenanceFonts();
    const qreal text = textWidth(width);
    qreal height = performanceWrappedHeight(fonts.title, QString::fromStdString(row_.title), text) + 3 +
                   performanceWrappedHeight(fonts.second, QString::fromStdString(row_.secondLine), text);
    if (row_.passwordNote) height += 3 + QFontMetricsF(fonts.note).height();
    return static_cast<int>(std::ceil(std::max(kMaintenanceMinimumHeight, height + 2 * kMaintenanceVerticalPadding)));
}

// The hint is measured at a 320-point width, so its height follows the current texts.
QSize MaintenanceRowButton::sizeHint() const { return {320, heightForWidth(320)}; }

QSize MaintenanceRowButton::minimumSizeHint() const { return {200, static_cast<int>(kMaintenanceMinimumHeight)}; }

void MaintenanceRowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disabled dimming takes precedence over the pressed dimming; a row that is both only gets
    // 0.42.
    if (!isEnabled()) painter.setOpacity(0.42);
    else if (isDown()) painter.setOpacity(0.6);
    const MaintenanceFonts& fonts = maintenanceFonts();
    const QRectF bounds = QRectF(rect());
    if (hasFocus()) {
        painter.setPen(QPen(CorvaneTheme::amber(0.7), 1.5));
        painter.drawPath(painting::continuousRoundedRect(bounds.adjusted(4, 4, -4, -4), 10));
    }
    const QRectF icon(bounds.left() + kMaintenanceInset, bounds.center().y() - kMaintenanceIcon / 2, kMaintenanceIcon,
                      kMaintenanceIcon);
    painter.fillPath(painting::continuousRoundedRect(icon, 10), CorvaneTheme::amber(0.09));
    paintPerformanceSymbol(painter, QString::fromStdString(row_.symbol), icon.center(), 14, CorvaneTheme::amber());

    const qreal statusWidth = maintenanceStatusWidth(row_);
    // The status column ends at the right inset and uses the same width that textWidth subtracts,
    // so the text and the status cannot overlap.
    const QRectF status(bounds.right() - kMaintenanceInset - statusWidth, bounds.top(), statusWidth, bounds.height());
    if (row_.status == MaintenanceRowStatus::notRun) {
        painter.setFont(fonts.status);
        painter.setPen(CorvaneTheme::color(row_.statusTint));
        painter.drawText(status, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(row_.statusText));
    } else {
        paintPerformanceSymbol(painter, QString::fromStdString(row_.statusSymbol), status.center(), 15,
                               CorvaneTheme::color(row_.statusTint));
    }

    const qreal left = icon.right() + kMaintenanceSpacing;
    const qreal width = textWidth(bounds.width());
    const QString second = QString::fromStdString(row_.secondLine);
    const qreal titleHeight = performanceWrappedHeight(fonts.title, text(), width);
    const qreal secondHeight = performanceWrappedHeight(fonts.second, second, width);
    const qreal noteHeight = row_.passwordNote ? 3 + QFontMetricsF(fonts.note).height() : 0;
    // The stack of title, gap, second line and note is centred vertically, using the same heights
    // that heightForWidth adds up.
    qreal y = bounds.center().y() - (titleHeight + 3 + secondHeight + noteHeight) / 2;
    painter.setFont(fonts.title);
    painter.setPen(CorvaneTheme::text());
    painter.drawText(QRectF(left, y, width, titleHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text());
    y += titleHeight + 3;
    painter.setFont(fonts.second);
    painter.setPen(CorvaneTheme::muted());
    painter.drawText(QRectF(left, y, width, secondHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, second);
    y += secondHeight;
    if (row_.passwordNote) {
        y += 3;
        const qreal noteLine = QFontMetricsF(fonts.note).height();
        // The lock glyph is sized for 8.5 points and centred on the note's line, and the note text
        // begins 4 points after it.
        const qreal glyph = Symbols::glyphSize(8.5);
        Symbols::paint(painter, QStringLiteral("lock.fill"), QRectF(left, y + (noteLine - glyph) / 2, glyph, glyph),
                       CorvaneTheme::amber(0.9));
        painter.setFont(fonts.note);
        painter.setPen(CorvaneTheme::amber(0.9));
        painter.drawText(QRectF(left + glyph + 4, y, width - glyph - 4, noteLine), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(*row_.passwordNote));
    }
}

// ---- Empty state ----

StartupEmptyState::StartupEmptyState(const QString& symbol, const QString& title, const QString& detail,
                                     const QColor& accent, QWidget* parent)
    : QWidget(parent) {
    // The 118-point minimum height and the two stretches keep the symbol, title and detail centred
    // as one block.
    setMinimumHeight(118);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(8);
    column->addStretch(1);
    auto* icon = new SymbolView(symbol, 24, accent, this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    // The title and detail arrive as translation keys and are translated here through L10n::tr.
    title_ = makeLabel(QString::fromStdString(L10n::tr(title.toStdString())), Fonts::system(14, Fonts::semibold),
                       CorvaneTheme::text(), this);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setObjectName(QStringLiteral("emptyTitle"));
    detail_ = wrappingLabel(QString::fromStdString(L10n::tr(detail.toStdString())), Fonts::system(10.5), CorvaneTheme::muted(),
                        this);
    detail_->setAlignment(Qt::AlignHCenter);
    detail_->setObjectName(QStringLiteral("emptyDetail"));
    column->addWidget(title_);
    column->addWidget(detail_);
    column->addStretch(1);
}

}  // namespace corvane::ui
