#pragma once
// The title bar of a section screen: the title (28 points, semibold, tracked in) over a muted
// subtitle, and on the trailing side an optional two-line readout aligned with the subtitle.
// The texts are set already looked up. Main thread only.

#include <QString>
#include <QWidget>

class QLabel;

namespace corvane::ui {

class SectionTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitleBar(const QString& title, QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    // Shows the readout with its two lines, or hides it.
    void setReadout(bool shown, const QString& first = {}, const QString& second = {});
    // Space above (8 points) and below the bar.
    void setBottomPadding(int points);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QWidget* readout() const { return readout_; }
    QLabel* readoutFirst() const { return first_; }
    QLabel* readoutSecond() const { return second_; }

private:
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* readout_;
    QLabel* first_;
    QLabel* second_;
};

}  // namespace corvane::ui
