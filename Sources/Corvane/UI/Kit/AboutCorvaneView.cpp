/*
 * Builds the about window's single fixed-width column, centred from top to bottom: the mark, the
 * name, the version line read from the bundle's Info.plist, the maker line with its signature, and
 * a row of two link buttons. Each text is looked up in the current language. The widget declares
 * itself opaque and fills itself with ink, so Qt paints nothing beneath it.
 */
#include "Corvane/UI/Kit/AboutCorvaneView.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/UI/Kit/CompanyBrand.h"
#include "Corvane/UI/Kit/CorvaneMark.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PlenhartSignatureView.h"

namespace corvane::ui {

namespace {

// Sets the text colour through the palette's WindowText role, which is the role QLabel draws its
// text with. The horizontal centring matters because the column stretches labels to its full
// width.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(Qt::AlignHCenter);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

// A text link in the tint colour, underlined under the pointer.
class LinkButton : public QAbstractButton {
public:
    // The tooltip shows the link's address. WA_Hover makes Qt repaint the button on enter and
    // leave, so paintEvent's underMouse() check switches the underline and the colour.
    LinkButton(const QString& text, QUrl url, QWidget* parent) : QAbstractButton(parent), url_(std::move(url)) {
        setText(text);
        setAccessibleName(text);
        setPlainToolTip(this, url_.toString());
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFont(Fonts::system(13, Fonts::medium));
        connect(this, &QAbstractButton::clicked, this, [this] { CompanyBrand::open(url_); });
    }
    // The width is the text's advance rounded up, plus 2. For example, an advance of 70.3 gives
    // 73.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2,
                static_cast<int>(std::ceil(metrics.height())) + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont f = font();
        f.setUnderline(underMouse());
        painter.setFont(f);
        // Under the pointer the link takes the text colour. Otherwise it takes mint, the tint
        // colour.
        painter.setPen(underMouse() ? CorvaneTheme::text() : CorvaneTheme::mint());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QUrl url_;
};

QString localized(const char* key) { return QString::fromStdString(L10n::tr(key)); }

}  // namespace

// Traces: short version "2.1" with build "45" gives "2.1 (45)". A build alone gives "? (45)". An
// absent `info` or neither key gives "?".
std::string AboutCorvaneView::versionText(const std::optional<PlistValue>& info) {
    std::string text = "?";
    if (info) {
        if (auto shortVersion = info->stringForKey("CFBundleShortVersionString")) text = *shortVersion;
        if (auto build = info->stringForKey("CFBundleVersion")) text += " (" + *build + ")";
    }
    return text;
}

std::string AboutCorvaneView::bundleVersionText() {
    std::optional<PlistValue> info;
    // With no Info.plist path, `info` stays empty and the result is "?".
    if (const auto path = AppBundle::infoPlistPath()) info = PropertyList::readFile(*path);
    return versionText(info);
}

AboutCorvaneView::AboutCorvaneView(QWidget* parent) : QWidget(parent) {
    // This promise is kept by paintEvent, which fills the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The width is fixed at 400; the height follows the layout's content.
    setFixedWidth(400);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 40, 32, 30);
    column->setSpacing(0);

    auto* mark = new CorvaneMark(76, this);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    column->addWidget(label(localized("Corvane"), Fonts::system(30, Fonts::semibold, -0.4), CorvaneTheme::text(), this));
    column->addSpacing(8);
    column->addWidget(label(QString::fromStdString(L10n::format("Versione {0}", bundleVersionText())),
                            Fonts::system(13), CorvaneTheme::muted(), this));
    column->addSpacing(30);
    column->addWidget(label(QString::fromStdString(L10n::format("Un prodotto di {0}", CompanyBrand::makerName)),
                            Fonts::system(14), CorvaneTheme::text(), this));
    column->addSpacing(8);
    column->addWidget(new PlenhartSignatureView(false, 150, this), 0, Qt::AlignHCenter);
    column->addSpacing(22);

    auto* links = new QHBoxLayout;
    links->setSpacing(22);
    // Equal stretches on both sides keep the two links centred as a group, 22 apart.
    links->addStretch(1);
    // The product page address follows the current language.
    links->addWidget(new LinkButton(localized("Sito di Corvane"), CompanyBrand::productPageURL(L10n::language()), this));
    links->addWidget(new LinkButton(localized("Assistenza"), CompanyBrand::supportMailURL(), this));
    links->addStretch(1);
    column->addLayout(links);
}

void AboutCorvaneView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CorvaneTheme::ink());
}

}  // namespace corvane::ui
