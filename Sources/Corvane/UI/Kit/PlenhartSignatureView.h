#pragma once
// The maker's signature: an optional "by" and the white word mark, linking to the maker's web
// site in the current language. Drawn at 72 % opacity, fully opaque under the pointer. The word
// mark is decoded once at the size it is drawn (CorvaneBrandAssets::drawn).

#include <QAbstractButton>

namespace corvane::ui {

class PlenhartSignatureView : public QAbstractButton {
    Q_OBJECT
public:
    PlenhartSignatureView(bool showsBy, qreal logoWidth, QWidget* parent = nullptr);

    bool isHovered() const { return hovered_; }
    qreal drawnOpacity() const { return hovered_ ? 1.0 : 0.72; }
    // The word mark's height for a width (its proportions are 3016 x 560).
    static qreal logoHeight(qreal logoWidth) { return logoWidth * 560.0 / 3016.0; }
    // The strip along a screen's bottom edge that the main window's signature takes (its height
    // and the margin below it): a screen's scroll views end above it, so nothing scrolls under it.
    static constexpr int kScreenCornerStrip = 24;

    // Space above and below the mark (6 points unless set); 0 where the mark sits in a margin.
    void setVerticalPadding(qreal padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool showsBy_;
    qreal logoWidth_;
    qreal verticalPadding_ = 6;
    bool hovered_ = false;
};

}  // namespace corvane::ui
