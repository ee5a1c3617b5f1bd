#include "Corvane/UI/Kit/EmptyModule.h"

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
constexpr int kEmptyModuleDetailWidth = 480;

QString emptyModuleText(const QString& key) {
    return key.isEmpty() ? QString() : QString::fromStdString(L10n::tr(key.toStdString()));
}

}  // namespace

// The symbol at 44 pt in the accent over a disc of the accent at 8 %.
class EmptyModule::SymbolDisc : public QWidget {
public:
    explicit SymbolDisc(QWidget* parent) : QWidget(parent) {
        setFixedSize(kEmptyModuleDiscSide, kEmptyModuleDiscSide);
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
        painter.setBrush(CorvaneTheme::withOpacity(accent_, 0.08));
        painter.drawEllipse(QRectF(rect()));
        const qreal glyph = Symbols::glyphSize(44);
        Symbols::paint(painter, symbol_, QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph), accent_);
    }

private:
    QString symbol_;
    QColor accent_;
};

EmptyModule::EmptyModule(Content content, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    outer->addStretch(1);
    mascot_ = new CorvaneSectionMascotView(content.section.value_or(AppSection::overview), false, 0.16, this);
    mascot_->setFixedSize(kEmptyModuleMascotSide, kEmptyModuleMascotSide);
    outer->addWidget(mascot_, 0, Qt::AlignHCenter);
    disc_ = new SymbolDisc(this);
    outer->addWidget(disc_, 0, Qt::AlignHCenter);
    title_ = makeLabel(QString(), Fonts::system(22, Fonts::semibold), CorvaneTheme::text(), this);
    title_->setObjectName(QStringLiteral("emptyTitle"));
    title_->setAlignment(Qt::AlignCenter);
    outer->addWidget(title_, 0, Qt::AlignHCenter);
    detail_ = makeLabel(QString(), Fonts::system(13.5, Fonts::regular), CorvaneTheme::muted(), this, true);
    detail_->setObjectName(QStringLiteral("emptyDetail"));
    detail_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    detail_->setMaximumWidth(kEmptyModuleDetailWidth);
    outer->addWidget(detail_, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    setContent(std::move(content));
}

void EmptyModule::setContent(Content content) {
    content_ = std::move(content);
    mascot_->setVisible(content_.section.has_value());
    if (content_.section) mascot_->setSection(*content_.section);
    disc_->setVisible(!content_.section.has_value());
    disc_->set(content_.symbol, content_.accent);
    title_->setText(titleText());
    detail_->setText(detailText());
    detail_->setVisible(!content_.detail.isEmpty());
}

QString EmptyModule::titleText() const { return emptyModuleText(content_.title); }
QString EmptyModule::detailText() const { return emptyModuleText(content_.detail); }

}  // namespace corvane::ui
