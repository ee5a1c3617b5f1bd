#pragma once
// The integrity screen's small painted pieces: the backdrop's two glows, the readout of a number
// over its label, the intro's rows, the rows of the macOS protections, the audit links, the rows
// of the privacy hub's source rail and of the recent items' categories, a browser's icon, the
// hub's search field, a capsule badge and the detail pages' header. Each draws what it is given;
// none reads the model. Main thread only.

#include <string>

#include <QAbstractButton>
#include <QWidget>

#include "Corvane/UI/Protection/ProtectionPresenter.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace corvane::ui {

class PlainButton;

struct IntegrityBackdrop {
    // The section accent at 7 % near the top-leading corner (0.68 of the longer side), ice at
    // 2.6 % near the bottom-trailing one (0.56); nothing else.
    static void paint(QPainter& painter, const QRectF& rect);
};

QColor protectionColour(ProtectionTint tint, qreal opacity = 1);

// A band (the summary's hero, a detail page's header) with a faint rule along its bottom edge.
class BottomRuleBand : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The row of a list's selection footer: `leading` (its mark or count), a semibold title over a
// muted line, then `button`. An empty `line` leaves the line for the caller to fill.
struct SelectionFooterStyle {
    int inset = 12;        // left and right
    int spacing = 12;      // between the three parts
    int textSpacing = 2;   // between the title and the line
    double titleSize = 11.5;
    double lineSize = 9.5;
};
struct SelectionFooterTexts {
    QHBoxLayout* row = nullptr;  // not yet installed: the caller puts it on its footer
    QLabel* title = nullptr;
    QLabel* line = nullptr;
};
SelectionFooterTexts selectionFooterRow(QWidget* footer, QWidget* leading, QWidget* button, const QString& line,
                                        const SelectionFooterStyle& style);

// A number (20 rounded bold) over its label (10.5 medium, muted), at least 92 wide.
class IntegrityReadout : public QWidget {
public:
    explicit IntegrityReadout(QWidget* parent);
    void setTexts(const QString& value, const QString& label);
    QLabel* valueLabel() const { return value_; }
    QLabel* label() const { return label_; }

private:
    QLabel* value_;
    QLabel* label_;
};

// A symbol in a 24-wide column beside a title and a detail (the intro's rows).
class IntegrityIntroRow : public QWidget {
public:
    IntegrityIntroRow(const QString& symbol, const QString& title, const QString& detail, QWidget* parent);
};

// One check of the macOS protections: symbol, title, two lines of detail, the level's status.
class ProtectionCheckRowView : public QWidget {
public:
    explicit ProtectionCheckRowView(QWidget* parent);
    void setRow(const ProtectionSummary::CheckRow& row);
    const ProtectionSummary::CheckRow& row() const { return row_; }
    QSize sizeHint() const override { return {320, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProtectionSummary::CheckRow row_;
};

// One link of the available audits: symbol, title and detail, value in the accent, chevron.
class AuditLinkButton : public QAbstractButton {
public:
    explicit AuditLinkButton(QWidget* parent);
    void setLink(const ProtectionSummary::AuditLink& link);
    const ProtectionSummary::AuditLink& link() const { return link_; }
    QSize sizeHint() const override { return {320, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProtectionSummary::AuditLink link_;
};

// A column's header: title (14.5 semibold) over its detail, 60 high, a faint rule below.
class ProtectionColumnHeader : public QWidget {
public:
    ProtectionColumnHeader(const QString& title, const QString& detail, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A browser's icon: its application's own icon when one is known, else its symbol on a violet
// tile (symbol 0.48 of the side, corner radius 0.25 of it).
class BrowserIconView : public QWidget {
public:
    BrowserIconView(int side, QWidget* parent);
    void setBrowser(BrowserPrivacyBrowser browser, std::string applicationPath);
    const std::string& applicationPath() const { return path_; }
    static void paint(QPainter& painter, const QRectF& box, BrowserPrivacyBrowser browser, const std::string& applicationPath);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrowserPrivacyBrowser browser_ = BrowserPrivacyBrowser::safari;
    std::string path_;
};

// One row of the hub's source rail, 51 high.
class PrivacyRailButton : public QAbstractButton {
public:
    explicit PrivacyRailButton(QWidget* parent);
    void setRow(const PrivacyHub::RailRow& row, std::string applicationPath);
    const PrivacyHub::RailRow& row() const { return row_; }
    QSize sizeHint() const override { return {204, 51}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PrivacyHub::RailRow row_;
    std::string applicationPath_;
};

// One category button of the recent items, 52 high.
class RecentCategoryButton : public QAbstractButton {
public:
    explicit RecentCategoryButton(QWidget* parent);
    void setButton(const RecentPage::CategoryButton& button);
    const RecentPage::CategoryButton& button() const { return button_; }
    QSize sizeHint() const override { return {185, 52}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RecentPage::CategoryButton button_;
};

// A text on a capsule of its colour (the hub's "Solo dati locali", "In uso").
class CapsuleBadge : public QWidget {
public:
    CapsuleBadge(const QString& text, const QFont& font, const QColor& colour, qreal padding, int height, QWidget* parent);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor colour_;
    qreal padding_;
    int height_;
};

// The hub's search field: magnifier, the text, and a clear button while there is any text.
class PrivacySearchField : public QWidget {
    Q_OBJECT
public:
    explicit PrivacySearchField(QWidget* parent);
    QLineEdit* lineEdit() const { return edit_; }
    PlainButton* clearButton() const { return clear_; }
    // Shows `text` without announcing an edit.
    void setText(const QString& text);

signals:
    void edited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* edit_;
    PlainButton* clear_;
};

}  // namespace corvane::ui
