/*
 * Builds the card as one column, with stretches above and below, holding the mascot, the symbol
 * disc, the title and the detail. Every input goes through setContent, which stores the five
 * values, shows the mascot or the disc depending on whether a section is given, and translates the
 * keys into the labels. fitDetail sizes the wrapped detail by hand after each content change and
 * each resize.
 */
#include "Corvane/UI/Kit/EmptyModule.h"

#include <algorithm>

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

constexpr int kEmptyModuleMascotSide = 150;
constexpr int kEmptyModuleDiscSide = 104;
constexpr qreal kEmptyModuleSymbolPoints = 44;
constexpr double kEmptyModuleMascotPhase = 0.16;
constexpr int kEmptyModuleDetailWidth = 480;

}  // namespace

// The symbol over its tinted disc.
class EmptyModule::SymbolDisc : public QWidget {
public:
    explicit SymbolDisc(QWidget* parent) : QWidget(parent) {
        setFixedSize(kEmptyModuleDiscSide, kEmptyModuleDiscSide);
        // The disc is only decoration, so clicks reach the widgets beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(const QString& symbol, const QColor& accent) {
        symbol_ = symbol;
        accent_ = accent;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The disc takes 8 % of the accent's own alpha, so an accent at 50 % alpha gives a 4 %
        // disc.
        painter.setBrush(CorvaneTheme::withOpacity(accent_, 0.08));
        painter.drawEllipse(QRectF(rect()));
        // A square glyph box sized by Symbols from 44 points, centred in the 104-pixel disc.
        const qreal side = Symbols::glyphSize(kEmptyModuleSymbolPoints);
        const QRectF box(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
        Symbols::paint(painter, symbol_, box, accent_);
    }

private:
    QString symbol_;
    QColor accent_;
};

EmptyModule::EmptyModule(std::optional<AppSection> section, const QString& symbol, const QString& title,
                         const QString& detail, const QColor& accent, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("emptyModule"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addStretch(1);
    // The mascot is always created, with the overview section when none is given, so a later
    // setContent only has to show it.
    mascot_ = new CorvaneSectionMascotView(section.value_or(AppSection::overview), false, kEmptyModuleMascotPhase, this);
    mascot_->setFixedSize(kEmptyModuleMascotSide, kEmptyModuleMascotSide);
    column->addWidget(mascot_, 0, Qt::AlignHCenter);
    disc_ = new SymbolDisc(this);
    column->addWidget(disc_, 0, Qt::AlignHCenter);
    title_ = makeLabel(QString(), Fonts::system(22, Fonts::semibold), CorvaneTheme::text(), this);
    title_->setObjectName(QStringLiteral("emptyModuleTitle"));
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    detail_ = makeLabel(QString(), Fonts::system(13.5), CorvaneTheme::muted(), this, true);
    detail_->setObjectName(QStringLiteral("emptyModuleDetail"));
    detail_->setAlignment(Qt::AlignHCenter);
    column->addWidget(detail_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setContent(section, symbol, title, detail, accent);
}

void EmptyModule::setContent(std::optional<AppSection> section, const QString& symbol, const QString& title,
                             const QString& detail, const QColor& accent) {
    section_ = section;
    symbol_ = symbol;
    titleKey_ = title;
    detailKey_ = detail;
    accent_ = accent;
    // Only one of the mascot and the disc is visible; the disc still receives the symbol and
    // accent while it is hidden.
    mascot_->setVisible(section.has_value());
    if (section) mascot_->setSection(*section);
    disc_->setVisible(!section.has_value());
    disc_->set(symbol, accent);
    title_->setText(shownTitle());
    detail_->setText(shownDetail());
    detail_->setVisible(!detail.isEmpty());  // an empty detail is left out, not a blank line
    // The text changed, so the detail's height is recomputed for its current width.
    fitDetail();
}

void EmptyModule::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitDetail();
}

void EmptyModule::fitDetail() {
    // A wrapped label placed with an alignment gets no height for its width from the layout, so
    // the card sets both itself.
    const int available = width() > 0 ? width() : kEmptyModuleDetailWidth;
    // A card 300 wide gives a 300-pixel detail; a card 900 wide still gives 480.
    const int lineWidth = std::min(kEmptyModuleDetailWidth, available);
    detail_->setFixedWidth(lineWidth);
    detail_->setFixedHeight(std::max(0, detail_->heightForWidth(lineWidth)));  // -1 for no text
}

// The key is looked up again on every call, but the labels take the text only in setContent.
QString EmptyModule::shownTitle() const { return QString::fromStdString(L10n::tr(titleKey_.toStdString())); }
QString EmptyModule::shownDetail() const { return QString::fromStdString(L10n::tr(detailKey_.toStdString())); }

// Null while the card shows the disc, even though the hidden mascot widget exists.
CorvaneSectionMascotView* EmptyModule::mascot() const { return section_ ? mascot_ : nullptr; }

}  // namespace corvane::ui
