#pragma once
// Small pieces shared by the toolbox, trash tool, iCloud and activity screens: a busy spinner,
// a hairline, and the drawing of a row's texts and symbols inside a painted list. Main thread only.

#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace corvane::ui {

// An indeterminate progress indicator: an arc turning over a faint ring (still under reduced
// motion), `diameter` points wide.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    BusySpinner(int diameter, const QColor& colour, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    QColor colour_;
    QTimer timer_;
    int step_ = 0;
};

// A 1-point line of white at `opacity`, horizontal (full width) or vertical (full height).
class Hairline : public QWidget {
    Q_OBJECT
public:
    Hairline(qreal opacity, Qt::Orientation orientation, QWidget* parent = nullptr, int inset = 0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal opacity_;
    Qt::Orientation orientation_;
    int inset_;
};

QString qtext(const std::string& text);

// Painting helpers for rows: text elided to its box, and a tinted symbol centred in a box.
void paintRowText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& colour,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, Qt::TextElideMode elide = Qt::ElideRight);
void paintRowSymbol(QPainter& painter, const QRectF& box, const QString& symbol, qreal points, const QColor& colour);
// The width a text takes in a font.
qreal textWidth(const QString& text, const QFont& font);

}  // namespace corvane::ui
