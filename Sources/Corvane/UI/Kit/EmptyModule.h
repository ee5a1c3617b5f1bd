#pragma once
// The shared empty-state card: a picture, a title and an explanation, centred in all the space it
// is given. With a section it shows that section's mascot at rest (150 x 150) and ignores the
// symbol and the accent; without one it shows the symbol in the accent over a faint accent disc
// (104 x 104). The title (22 pt semibold) and the detail (13.5 pt, muted, at most 480 wide,
// centred) are text keys looked up when shown; an empty detail is left out. It keeps no state and
// calls nothing. Main thread only.

#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "Corvane/Shared/AppSection.h"

class QLabel;

namespace corvane::ui {

class CorvaneSectionMascotView;

class EmptyModule : public QWidget {
    Q_OBJECT
public:
    struct Content {
        std::optional<AppSection> section;
        QString symbol;  // a symbol name, drawn only without a section
        QString title;   // text keys
        QString detail;
        QColor accent;   // the symbol and its disc, only without a section

        bool operator==(const Content&) const = default;
    };

    explicit EmptyModule(Content content, QWidget* parent = nullptr);

    const Content& content() const { return content_; }
    void setContent(Content content);

    // What is shown: the looked-up texts, and which picture.
    QString titleText() const;
    QString detailText() const;
    bool showsMascot() const { return content_.section.has_value(); }

private:
    class SymbolDisc;

    Content content_;
    CorvaneSectionMascotView* mascot_;
    SymbolDisc* disc_;
    QLabel* title_;
    QLabel* detail_;
};

}  // namespace corvane::ui
