/*
 * Builds the sheet for one background item. The constructor turns the item into a
 * StartupItemDetail once and lays out, from top to bottom, a header (icon tile, name, status line,
 * close button), a hairline, and a body holding the explanation, a card of fields and, only when
 * the detail asks for it, the toggle button. Each field value is a read-only DetailValue that
 * refits on every resize, cutting its text in the middle to at most three lines. DetailFieldCard
 * draws its dividers from the row widgets the constructor registers with it. Painting fills with
 * ink and lays the backdrop glows over that fill.
 */
#include "Corvane/UI/Performance/StartupItemDetailView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextOption>
#include <QVBoxLayout>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsWidgets.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/SecondaryWindow.h"

namespace corvane::ui {

namespace {

QString qsDetail(const std::string& text) { return QString::fromStdString(text); }

// Starts from the system font for size, weight and tracking, then replaces the family with a
// monospaced list; the Monospace style hint lets Qt fall back to some fixed-pitch face when none
// of the named families is installed.
QFont detailMonospaced(qreal points, QFont::Weight weight, qreal tracking = 0) {
    QFont font = Fonts::system(points, weight, tracking);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

// The most lines a field value shows; the elision and the fixed height both use it, so the text
// never needs more room than the widget gets.
constexpr int kDetailValueLines = 3;

// How many lines `text` takes at `width`, broken anywhere a word does not fit.
int detailLineCount(const QFontMetricsF& metrics, const QString& text, qreal width) {
    // The box is very tall so the height is never clipped, and its width is held at 1 or more so a
    // zero or negative width still yields a measurable box.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max<qreal>(width, 1), 1e6),
                                               Qt::TextWrapAnywhere, text);
    // Rounded rather than truncated, because the bounding height need not be a whole multiple of
    // the line spacing: a height of 41.9 at a spacing of 14 counts as 3 lines.
    return static_cast<int>(std::lround(bounds.height() / metrics.lineSpacing()));
}

// `text` cut in the middle ("…") until it fits in `lines` lines of `width`.
QString detailElidedToLines(const QFontMetricsF& metrics, const QString& text, qreal width, int lines) {
    // Text that already fits comes back unchanged, with no ellipsis.
    if (detailLineCount(metrics, text, width) <= lines) return text;
    // Binary search over how many characters to keep; low always names a count known to fit, and
    // it starts at 0, so when nothing else fits the result is the ellipsis alone.
    int low = 0;
    int high = static_cast<int>(text.size());
    while (low < high) {  // the most characters kept that still fit
        // Rounding up makes keep greater than low, so each step either raises low or lowers high
        // and the loop ends; with 10 characters the first try keeps 5.
        const int keep = (low + high + 1) / 2;
        // The front gets the larger half: keeping 5 gives 3 leading characters, the ellipsis, then
        // 2 trailing ones.
        const QString candidate = text.left((keep + 1) / 2) + QChar(0x2026) + text.right(keep / 2);
        if (detailLineCount(metrics, candidate, width) <= lines) low = keep;
        else high = keep - 1;
    }
    // Rebuilds the winning candidate with the same split the search measured.
    return text.left((low + 1) / 2) + QChar(0x2026) + text.right(low / 2);
}

// A field's value: selectable, wrapped anywhere, at most three lines cut in the middle.
class DetailValue : public QPlainTextEdit {
public:
    // The full text is kept in full_ so every refit elides from the original, never from an
    // already shortened string.
    DetailValue(const QString& text, const QFont& font, QWidget* parent) : QPlainTextEdit(parent), full_(text) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setFont(font);
        // With no document margin, the height measured from the font metrics matches what the
        // editor lays out.
        document()->setDocumentMargin(0);
        styleApplicationsScrollBar(this);  // no frame, no fill
        QPalette colours = palette();
        colours.setColor(QPalette::Text, CorvaneTheme::text(0.9));
        colours.setColor(QPalette::Highlight, CorvaneTheme::amber(0.4));
        colours.setColor(QPalette::HighlightedText, CorvaneTheme::text());
        setPalette(colours);
        // The height is set by fit(); only the width follows the row.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The accessible name carries the full value even when the visible text is cut.
        setAccessibleName(text);
        // A first fit at 300 gives the widget a height before any layout; the resize that follows
        // refits at the real width.
        fit(300);
    }

    QString shown() const { return toPlainText(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        // The viewport width is the room the text actually has, since both scroll bars are off.
        fit(viewport()->width());
    }

private:
    void fit(int width) {
        const QFontMetricsF metrics(font());
        // Elision and the line count below both measure at 4 pixels less than the width given, so
        // they agree on how the text wraps.
        const QString text = detailElidedToLines(metrics, full_, width - 4, kDetailValueLines);
        // Only replaces the document when the cut text changes, so a resize that keeps the same
        // text leaves any selection alone.
        if (text != toPlainText()) setPlainText(text);
        // Clamped to at least one line so an empty value still gets one line's height.
        const int lines = std::clamp(detailLineCount(metrics, text, width - 4), 1, kDetailValueLines);
        // Two pixels of slack are added; for example 3 lines at a spacing of 15.6 give ceil(46.8)
        // + 2 = 49.
        const int height = static_cast<int>(std::ceil(lines * metrics.lineSpacing())) + 2;
        // Setting the height triggers another resize; comparing first means that refit finds the
        // same height and stops instead of resizing again.
        if (height != this->height()) setFixedHeight(height);
    }

    QString full_;
};

// The card of the three fields: a deep fill with a faint outline and a line under each field.
class DetailFieldCard : public QWidget {
public:
    using QWidget::QWidget;

    // Filled by the sheet's constructor; paintEvent reads each row's geometry, so only rows laid
    // out inside this card belong here.
    std::vector<QWidget*> rows;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel outline on whole pixels rather than straddling
        // two.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = painting::continuousRoundedRect(bounds, 15);
        painter.fillPath(shape, CorvaneTheme::deep(0.55));
        for (QWidget* row : rows) {
            // One line at each row's bottom edge, starting 16 in to match the rows' left margin;
            // the last row gets one too, which is why the constructor adds a pixel of spacing
            // after it.
            painter.fillRect(QRectF(16, row->geometry().bottom(), width() - 16, 1), CorvaneTheme::white(0.05));
        }
        // The outline is stroked last so it sits over the fill and the dividers.
        painter.setPen(QPen(CorvaneTheme::white(0.05), 1));
        painter.drawPath(shape);
    }
};

}  // namespace

// detail_ is derived once in the initialiser list and every label below reads from it; the sheet
// never re-derives it from item_.
StartupItemDetailView::StartupItemDetailView(const StartupItem& item, bool offersToggle,
                                             const LaunchItemIcons::Provider& iconProvider, QWidget* parent)
    : QDialog(parent), item_(item), detail_(PerformancePresenter::detail(item, offersToggle)) {
    setObjectName(QStringLiteral("startupItemSheet"));
    setWindowTitle(qsDetail(detail_.name));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, CorvaneTheme::ink());
    colours.setColor(QPalette::WindowText, CorvaneTheme::text());
    setPalette(colours);
    setAutoFillBackground(true);
    setFixedWidth(690);
    // Width is fixed and height has a floor; the stretches before the header and after the body
    // centre the content when the sheet is taller than it.
    setMinimumHeight(480);
    // Ctrl+W closes a secondary window as Escape does.
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &QDialog::reject);
    pressFocusedButtonOnReturn(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    // Header.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("sheetHeader"));
    header->setFixedHeight(82);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(26, 0, 26, 0);
    headerRow->setSpacing(14);
    // The detail names a Mac path, so it is mapped through the current MacRoot before the icon
    // lookup; with no path the tile shows the gear symbol.
    icon_ = new LaunchItemIconView(detail_.iconPath ? std::optional<std::string>(MacRoot::current().path(*detail_.iconPath))
                                                    : std::nullopt,
                                   QStringLiteral("gearshape.2.fill"), CorvaneTheme::amber(), iconProvider, header);
    headerRow->addWidget(icon_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* name = makeLabel(qsDetail(detail_.name), Fonts::system(22, Fonts::semibold, -0.35, Fonts::Design::rounded),
                           CorvaneTheme::text(), header);
    name->setObjectName(QStringLiteral("sheetName"));
    // Plain text so a name that looks like markup is shown literally.
    name->setTextFormat(Qt::PlainText);
    auto* status = makeLabel(qsDetail(detail_.statusLine), Fonts::system(10.5, Fonts::semibold),
                             CorvaneTheme::color(detail_.statusTint), header);
    status->setObjectName(QStringLiteral("sheetStatus"));
    titles->addStretch(1);
    titles->addWidget(name);
    titles->addWidget(status);
    titles->addStretch(1);
    headerRow->addLayout(titles, 1);
    auto* close = new PlainButton(QString(), QStringLiteral("xmark"), Fonts::system(13, Fonts::bold), CorvaneTheme::text(), header);
    close->setObjectName(QStringLiteral("sheetClose"));
    close->setFill(PlainButton::Fill::capsule, CorvaneTheme::white(0.06));
    close->setContentAlignment(Qt::AlignCenter);
    close->setFixedSize(36, 36);
    close->setAccessibleName(qsDetail(L10n::tr("Chiudi")));
    close->setCursor(Qt::PointingHandCursor);
    close->setFocusPolicy(Qt::StrongFocus);
    // The close button rejects, the same outcome as Escape and Ctrl+W.
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    close_ = close;
    headerRow->addWidget(close);
    column->addWidget(header);
    // A 1-pixel widget filling itself with white at 5 % separates header and body.
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette lineColour = line->palette();
    lineColour.setColor(QPalette::Window, CorvaneTheme::white(0.05));
    line->setPalette(lineColour);
    column->addWidget(line);

    // Body.
    auto* body = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(26, 26, 26, 26);
    bodyColumn->setSpacing(18);
    auto* explanationBlock = new QVBoxLayout;
    explanationBlock->setSpacing(6);
    explanationBlock->addWidget(makeLabel(qsDetail(L10n::tr("A cosa serve")), detailMonospaced(10, Fonts::bold, 1.1),
                                          CorvaneTheme::amber(), body));
    // A wrapping label, so a longer explanation grows downward instead of spilling past the sheet.
    auto* explanation = wrappingLabel(qsDetail(detail_.explanation), Fonts::system(13, Fonts::medium), CorvaneTheme::text(), body);
    explanation->setObjectName(QStringLiteral("sheetExplanation"));
    explanationBlock->addWidget(explanation);
    bodyColumn->addLayout(explanationBlock);

    auto* card = new DetailFieldCard(body);
    card->setObjectName(QStringLiteral("sheetFields"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(1);  // the line under each field
    int index = 0;
    for (const auto& field : detail_.fields) {
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("field%1").arg(index++));
        auto* fieldRow = new QHBoxLayout(row);
        fieldRow->setContentsMargins(16, 14, 16, 14);
        fieldRow->setSpacing(18);
        auto* title = wrappingLabel(qsDetail(field.title), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::muted(), row);
        // A fixed title column keeps every value starting at the same x.
        title->setFixedWidth(116);
        title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        fieldRow->addWidget(title, 0, Qt::AlignTop);
        // Technical fields use the monospaced 10.5-point font; the rest use the 11.5-point system
        // font.
        auto* value = new DetailValue(qsDetail(field.value),
                                      field.technical ? detailMonospaced(10.5, Fonts::regular)
                                                      : Fonts::system(11.5, Fonts::medium),
                                      row);
        value->setObjectName(QStringLiteral("value"));
        // Stretch 1 hands the value the remaining width; top alignment keeps its first line level
        // with the title.
        fieldRow->addWidget(value, 1, Qt::AlignTop);
        cardColumn->addWidget(row);
        // Registered so the card can draw this row's divider.
        card->rows.push_back(row);
    }
    // Leaves room below the last row for its divider.
    cardColumn->addSpacing(1);
    bodyColumn->addWidget(card);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    actions->addStretch(1);
    // Only built when the detail asks for it; otherwise toggle_ stays null.
    if (detail_.showsToggle) {
        auto* toggle = new PlainButton(qsDetail(detail_.toggleTitle), QString(), Fonts::system(12, Fonts::semibold),
                                       CorvaneTheme::color(detail_.toggleLabel), body);
        toggle->setObjectName(QStringLiteral("sheetToggle"));
        toggle->setPadding(QMargins(14, 7, 14, 7));
        toggle->setFill(PlainButton::Fill::rounded, CorvaneTheme::color(detail_.toggleTint), 7);
        toggle->setContentAlignment(Qt::AlignCenter);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setFocusPolicy(Qt::StrongFocus);
        connect(toggle, &QAbstractButton::clicked, this, [this] {
            // The sheet closes before the confirmation opens.
            const StartupItem item = item_;
            accept();
            emit toggleRequested(item);
        });
        toggle_ = toggle;
        actions->addWidget(toggle);
    }
    bodyColumn->addLayout(actions);
    column->addWidget(body);
    column->addStretch(1);
}

// The backdrop paints only its glows, so the ink fill underneath is needed first.
void StartupItemDetailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CorvaneTheme::ink());
    PerformanceBackdrop::paint(painter, QRectF(rect()));
}

}  // namespace corvane::ui
