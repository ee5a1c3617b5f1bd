#pragma once
// The ambient background of a section screen: ink, a diagonal wash, an accent glow at the
// top-right and a faint ice glow at the bottom-left. Fills the space it is given.

#include <QColor>
#include <QWidget>

class QPainter;

namespace corvane::ui {

class SectionAmbientBackdrop : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent)
public:
    explicit SectionAmbientBackdrop(QColor accent, QWidget* parent = nullptr);

    QColor accent() const { return accent_; }
    void setAccent(const QColor& accent);

    static void paint(QPainter& painter, const QRectF& rect, const QColor& accent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
};

}  // namespace corvane::ui
