#pragma once
// The files screen's small painted pieces: the mode selector, the menu pickers of the filter
// bar, a figure of the summary strip, a middle-truncated folder label, the progress spinner and
// a thin rule. Each draws what it is given; none reads the model. Main thread only.

#include <array>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "Corvane/UI/Kit/BusySpinner.h"
#include "Corvane/UI/Clutter/ClutterPresenter.h"

class QMenu;

namespace corvane::ui {

// One button per mode in a capsule: symbol and label, the selected one on a light capsule. A
// click on a mode other than the selected one changes the selection and emits selectionChanged;
// nothing else happens (no scan starts).
class ClutterModeSelector : public QWidget {
    Q_OBJECT
public:
    explicit ClutterModeSelector(QWidget* parent = nullptr);

    ClutterMode selection() const { return selection_; }
    // Sets the selection without announcing it (the screen's state drawn again).
    void setSelection(ClutterMode mode);
    // What a click on the mode's button does.
    void choose(ClutterMode mode);
    // The button of a mode, in the selector's coordinates.
    QRectF buttonRect(ClutterMode mode) const;
    // The selected button's accessible state (the others carry no selected mark).
    bool isMarkedSelected(ClutterMode mode) const { return mode == selection_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void selectionChanged(ClutterMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Widths of the buttons (text measured in the current language).
    std::array<qreal, 4> buttonWidths() const;

    ClutterMode selection_ = ClutterMode::largeFiles;
};

// A menu-style picker: "<caption>: <current option>" and a chevron on a rounded plate; a click
// shows the options (looked up already) and choosing one emits chosen(index).
class ClutterPicker : public QAbstractButton {
    Q_OBJECT
public:
    ClutterPicker(const QString& caption, std::vector<QString> options, QWidget* parent = nullptr);

    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    void setOptions(std::vector<QString> options);
    const std::vector<QString>& options() const { return options_; }
    QString caption() const { return caption_; }
    // What choosing an option in the menu does: the index becomes current and is announced.
    void choose(int index);
    QMenu* menu() const { return menu_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString shownText() const;
    void showMenu();

    QString caption_;
    std::vector<QString> options_;
    int current_ = 0;
    QMenu* menu_ = nullptr;
};

// One figure of the summary strip: the value (bold, monospaced digits) and its label, on a faint
// rounded plate that takes its share of the strip's width. Both texts are shown as given.
class ClutterMetricTile : public QWidget {
    Q_OBJECT
public:
    explicit ClutterMetricTile(QWidget* parent = nullptr);
    void setFigure(const ClutterFigure& figure);
    const ClutterFigure& figure() const { return figure_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ClutterFigure figure_;
};

// A one-line label truncated in the middle to the width it gets (at most `maximumTextWidth`),
// with an optional leading symbol; the full text or path as its tooltip.
class ClutterFolderLabel : public QWidget {
    Q_OBJECT
public:
    ClutterFolderLabel(const QFont& font, const QColor& colour, const QString& symbol, const QColor& symbolColour,
                       qreal maximumTextWidth, QWidget* parent = nullptr);
    void setText(const QString& text, const QString& tooltip);
    QString text() const { return text_; }
    // The text as drawn at the current width.
    QString shownText() const;
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal symbolSide() const;
    qreal textWidthAvailable() const;

    QFont font_;
    QColor colour_;
    QString symbol_;
    QColor symbolColour_;
    qreal maximumTextWidth_;
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

// The progress state's large spinner: 36 points in the section's coral.
class ClutterSpinner : public BusySpinner {
    Q_OBJECT
public:
    explicit ClutterSpinner(QWidget* parent = nullptr);
};

// The results frame: the mode selector, a rule, the scanned folder and the change-folder button
// in one row when it fits the width (the row keeps its ideal width), else the selector on its
// own line above the folder and the button. Inset 14 by 8 on a rounded deep plate.
class ClutterResultsChrome : public QWidget {
    Q_OBJECT
public:
    ClutterResultsChrome(QWidget* selector, QWidget* rule, QWidget* folder, QWidget* button, QWidget* parent = nullptr);

    // Whether the one-row arrangement fits `width`, and which one is shown.
    bool fitsWide(int width) const;
    bool isWide() const { return wide_; }
    // Places the parts again (after one of them changed its size or visibility).
    void relayout();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int wideRowWidth() const;
    int folderWidth(int available) const;
    void arrange();

    QWidget* selector_;
    QWidget* rule_;
    QWidget* folder_;
    QWidget* button_;
    bool wide_ = true;
};

// A vertical rule 1 point wide in white at an opacity.
class ClutterRule : public QWidget {
public:
    ClutterRule(int height, qreal opacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal opacity_;
};

}  // namespace corvane::ui
