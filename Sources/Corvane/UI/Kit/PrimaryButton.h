#pragma once
// The pale primary action button shared by every screen: a symbol and a title in ink on a
// rounded `text`-coloured plate, 40 points high. It grows by 1.8 % while the pointer is over it
// (eased over 0.16 s) and is drawn at 42 % opacity when disabled, when it also ignores clicks
// and hover. `clicked()` is the action. The danger tone paints the plate in `danger` (label still
// in ink), for actions that remove things. Main thread only.

#include <QAbstractButton>
#include <QVariantAnimation>

namespace corvane::ui {

class PrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Tone { standard, danger };

    // `title` is an Italian text key (looked up when shown); `symbol` a symbol name.
    PrimaryButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    void setTitleKey(const QString& title);
    QString titleKey() const { return titleKey_; }
    // Shows `text` as given (already looked up); the title key becomes empty.
    void setTitleText(const QString& text);
    void setTone(Tone tone);
    Tone tone() const { return tone_; }
    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    // Screens pass a "disabled" flag; it is the inverse of enabled.
    void setDisabled(bool disabled) { setEnabled(!disabled); }

    bool isHovered() const { return hovered_; }
    // The current scale (1, or up to 1.018 while hovered and enabled).
    qreal currentScale() const { return scale_; }
    // The opacity the button is drawn at.
    qreal drawnOpacity() const { return isEnabled() ? 1.0 : 0.42; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);
    void animateScale();

    QString titleKey_;
    QString symbol_;
    Tone tone_ = Tone::standard;
    bool hovered_ = false;
    qreal scale_ = 1.0;
    QVariantAnimation animation_;
};

}  // namespace corvane::ui
