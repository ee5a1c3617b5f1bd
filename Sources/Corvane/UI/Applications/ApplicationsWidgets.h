#pragma once
// The applications screens' small pieces: the intro's three rows, the mode cards of the rail, the
// header's search field, the menu-style pickers, the progress column and the empty-state card.
// Each draws what it is given; none reads the model. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include "Corvane/UI/Applications/ApplicationsPresenter.h"

class QAbstractScrollArea;
class QLabel;
class QLineEdit;
class QMenu;

namespace corvane::ui {

class CorvaneSectionMascotView;
class PlainButton;

// The screen's accent at an opacity.
QColor applicationsAccent(qreal opacity = 1.0);
QColor applicationsTintColour(ApplicationsTint tint);
inline QString qsApplications(const std::string& text) { return QString::fromStdString(text); }
// A transparent scroll area with a slim pale scroll bar that shows only its handle.
void styleApplicationsScrollBar(QAbstractScrollArea* area);

// The intro's rows: symbol on an accent tile, title and detail, hairlines between rows.
class ApplicationsIntroRows : public QWidget {
public:
    explicit ApplicationsIntroRows(QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One mode of the rail: symbol tile, title and value; accent wash when current.
class ApplicationsModeCard : public QAbstractButton {
    Q_OBJECT
public:
    ApplicationsModeCard(ApplicationsMode mode, QWidget* parent);

    ApplicationsMode mode() const { return mode_; }
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }
    void setValue(const QString& value);
    QString value() const { return value_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ApplicationsMode mode_;
    bool current_ = false;
    QString value_;
};

// The header's search field: magnifier and a plain text field on a faint rounded plate.
class ApplicationsSearchField : public QWidget {
    Q_OBJECT
public:
    explicit ApplicationsSearchField(QWidget* parent);

    QLineEdit* lineEdit() const { return edit_; }
    void setPrompt(const QString& prompt);
    // Sets the text without announcing an edit.
    void setQuery(const QString& text);

signals:
    void queryEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* edit_;
};

// A menu-style picker: a muted label, then the current choice with a chevron; choosing opens a
// menu of every option with a check beside the current one.
class ApplicationsPicker : public QWidget {
    Q_OBJECT
public:
    ApplicationsPicker(const QString& label, QWidget* parent);

    // Titles already looked up.
    void setOptions(const std::vector<QString>& titles);
    void setCurrentIndex(int index);
    int currentIndex() const { return current_; }
    QString currentTitle() const;
    QMenu* menu() const { return menu_; }
    PlainButton* button() const { return button_; }

signals:
    void chosen(int index);

private:
    PlainButton* button_;
    QMenu* menu_;
    std::vector<QString> titles_;
    int current_ = -1;
};

// An application's icon (loaded in the background), or the placeholder while there is none.
class ApplicationIconView : public QWidget {
public:
    ApplicationIconView(int side, QWidget* parent);
    void setPath(const std::string& path);
    const std::string& path() const { return path_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string path_;
};

// An indeterminate progress bar above a muted text, centred in its space.
class ApplicationsProgressColumn : public QWidget {
public:
    ApplicationsProgressColumn(int spacing, QWidget* parent);
    void setText(const QString& text);
    QString text() const;

private:
    QLabel* label_;
};

// The empty state of the installers and updates panels: the section's picture, a title and a
// muted detail, centred.
class ApplicationsEmptyCard : public QWidget {
public:
    explicit ApplicationsEmptyCard(QWidget* parent);
    void setTexts(const ApplicationsEmptyCardTexts& texts);
    const ApplicationsEmptyCardTexts& texts() const { return texts_; }

private:
    ApplicationsEmptyCardTexts texts_;
    QLabel* title_;
    QLabel* detail_;
};

}  // namespace corvane::ui
