#pragma once
// The pieces both review boards are built from: the rounded panel, thin dividers, a painted text
// that truncates (in the middle or at the end) within a number of lines, the middle pane's header
// with "Suggerite", the large preview of the inspector, the inspector's buttons, the count badge,
// the Trash button and the action bar. Each draws what it is given; none reads the model. Main
// thread only.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "Corvane/UI/Clutter/ReviewBoardPresenter.h"
#include "Corvane/UI/Kit/LocalThumbnail.h"

class QLabel;

namespace corvane::ui {

class PlainButton;

// The board's panel: deep at 66 %, rounded 15, outlined in white at 7 %.
class ReviewBoardPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A line 1 point thick across its length, white at an opacity.
class ReviewDivider : public QWidget {
public:
    ReviewDivider(Qt::Orientation orientation, qreal opacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal opacity_;
};

// A text on at most `maxLines` lines (0: as many as it needs), broken at words or anywhere and,
// when it does not fit, truncated with an ellipsis at `elide`. Asks for the height of its lines
// at the width it gets; its full text is its accessible name.
class ReviewText : public QWidget {
    Q_OBJECT
public:
    ReviewText(const QFont& font, const QColor& colour, int maxLines = 1, Qt::TextElideMode elide = Qt::ElideRight,
               QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColour(const QColor& colour);
    void setAlignment(Qt::Alignment alignment);
    // The lines as drawn at the current width.
    QStringList shownLines() const { return linesFor(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;
    QStringList wrapped(const QString& text, int width) const;

    QFont font_;
    QColor colour_;
    int maxLines_;
    Qt::TextElideMode elide_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    QString text_;
};

// A centred empty state: a symbol (`symbolPoints`, light) over a title and an optional detail.
QWidget* makeReviewEmptyState(const QString& symbol, qreal symbolPoints, const QColor& symbolColour, const QString& title,
                              qreal titlePoints, const QColor& titleColour, const QString& detail, QWidget* parent);

// The middle pane's header: title over subtitle, and "Suggerite" at the right while a group shows.
class ReviewPaneHeader : public QWidget {
    Q_OBJECT
public:
    explicit ReviewPaneHeader(QWidget* parent = nullptr);
    void setTexts(const ReviewPaneHeaderTexts& texts);
    void setSuggestVisible(bool visible);
    PlainButton* suggestButton() const { return suggest_; }

signals:
    void suggestRequested();

private:
    ReviewText* title_;
    ReviewText* subtitle_;
    PlainButton* suggest_;
};

// The inspector's large preview: the file (any file: its icon when no picture can be made) or
// the picture at 1200 pixels, fitted, inset 18 on black at 22 %. Square when `square`.
class ReviewPreview : public QWidget {
    Q_OBJECT
public:
    enum class Kind { file, image };
    static constexpr int maxPixelSize = 1200;

    ReviewPreview(Kind kind, bool square, QWidget* parent = nullptr);
    void setPath(const std::string& path);
    const std::string& path() const { return path_; }
    // What the cache answered at the last paint.
    LocalImageCache::State shownState() const { return state_; }

    QSize sizeHint() const override { return {280, 280}; }
    QSize minimumSizeHint() const override { return {120, 120}; }
    bool hasHeightForWidth() const override { return square_; }
    int heightForWidth(int width) const override { return square_ ? width : QWidget::heightForWidth(width); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    bool square_;
    std::string path_;
    LocalImageCache::State state_ = LocalImageCache::State::unavailable;
};

// An inspector button: symbol and text (semibold 10.5) on a faint rounded plate, 31 high.
PlainButton* makeReviewInspectorButton(QWidget* parent);
void setReviewInspectorButton(PlainButton* button, const QString& text, const QString& symbol, const QColor& colour);

// The Trash button of both boards: "Sposta nel Cestino" with "trash.fill" on coral, drawn at the
// opacity it is given (faint without marks, whole while it only waits for the model).
class ReviewTrashButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ReviewTrashButton(QWidget* parent = nullptr);
    void setShownOpacity(qreal opacity);
    qreal shownOpacity() const { return opacity_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal opacity_ = 1;
};

// The bottom row of both boards: the count badge, the title and its line, "Deseleziona",
// "Seleziona copie suggerite" and the Trash button.
class ReviewActionBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 58;

    explicit ReviewActionBar(QWidget* parent = nullptr);
    // `marked`: the marked items of the board; `isWorking`: the model's busy flag.
    void setState(const ReviewActionBarTexts& texts, std::size_t marked, bool isWorking);

    QString countText() const { return count_; }
    QString title() const { return title_->text(); }
    QString line() const { return line_->text(); }
    PlainButton* deselectButton() const { return deselect_; }
    PlainButton* suggestAllButton() const { return suggestAll_; }
    ReviewTrashButton* trashButton() const { return trash_; }

signals:
    void deselectRequested();
    void suggestAllRequested();
    void trashRequested();

private:
    class Badge;
    Badge* badge_;
    QString count_;
    ReviewText* title_;
    ReviewText* line_;
    PlainButton* deselect_;
    PlainButton* suggestAll_;
    ReviewTrashButton* trash_;
};

}  // namespace corvane::ui
