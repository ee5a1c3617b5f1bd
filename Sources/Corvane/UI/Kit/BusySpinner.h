#pragma once
// An indeterminate progress indicator: an arc turning over a faint ring, `diameter` points wide,
// in a given colour; it stands still under reduced motion and while hidden. Main thread only.

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace corvane::ui {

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

}  // namespace corvane::ui
