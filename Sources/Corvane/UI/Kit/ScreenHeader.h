#pragma once
// The header of a section screen: the section's mascot at rest beside the looked-up title and
// subtitle. Main thread only.

#include <QWidget>

#include "Corvane/Shared/AppSection.h"

class QLabel;

namespace corvane::ui {

class CorvaneSectionMascotView;

class ScreenHeader : public QWidget {
    Q_OBJECT
public:
    // `title` and `subtitle` are Italian text keys.
    ScreenHeader(AppSection section, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    void setTitleKey(const QString& title);
    void setSubtitleKey(const QString& subtitle);
    QString titleText() const;
    QString subtitleText() const;

private:
    CorvaneSectionMascotView* mascot_;
    QLabel* title_;
    QLabel* subtitle_;
};

}  // namespace corvane::ui
