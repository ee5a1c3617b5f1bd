#pragma once
// The status banner under a screen: it shows the model's last status message with the outcome
// that message reports. The outcome is set by the code that knows what happened (the model's
// status is a text and an outcome together); the banner never reads it from the words.

#include <QColor>
#include <QWidget>

#include "Corvane/Shared/StatusOutcome.h"

class QAbstractButton;

namespace corvane::ui {

// How each outcome is drawn (pure).
struct StatusBeaconRules {
    // The symbol name and the title key of an outcome.
    static const char* symbol(StatusOutcome outcome);
    static const char* titleKey(StatusOutcome outcome);
    // Coral for an outcome that needs the user's attention (partial, refused, failed), else the
    // accent.
    static QColor tint(StatusOutcome outcome, const QColor& accent);
};

class StatusBeacon : public QWidget {
    Q_OBJECT
public:
    explicit StatusBeacon(QWidget* parent = nullptr);

    // `message` is the raw status text; it is looked up (L10n::tr) for display only.
    void setMessage(const QString& message);
    void setAccent(const QColor& accent);
    void setOutcome(StatusOutcome outcome);

    QString message() const { return message_; }
    StatusOutcome outcome() const { return outcome_; }
    // The looked-up message as drawn: every line of it, wrapped at the width, never elided (the
    // banner grows with its text; a message that is cut is a message not told).
    QStringList displayedLines() const;
    QAbstractButton* closeButton() const { return close_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList layoutLines(qreal width) const;
    qreal textWidth(int width) const;

    QString message_;
    QColor accent_;
    StatusOutcome outcome_ = StatusOutcome::notice;
    QAbstractButton* close_;
};

}  // namespace corvane::ui
