#pragma once
// The centred empty-state card shared by the screens: a picture, a title and an explanation,
// centred in all the space it is given. With a section it shows that section's mascot (150 x 150,
// still, phase 0.16) and neither the symbol nor the accent; without one, the symbol (44 points,
// light) in the accent over a 104 x 104 disc of the accent at 8 %. The title (22 semibold) and
// the detail (13.5, muted, at most 480 wide, centred on every line) are text keys, looked up by
// the card. Holds no state of its own. Main thread only.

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
    EmptyModule(std::optional<AppSection> section, const QString& symbol, const QString& title, const QString& detail,
                const QColor& accent, QWidget* parent = nullptr);

    // The same five inputs as one value, for screens that compare what they show.
    struct Content {
        std::optional<AppSection> section;
        QString symbol;
        QString title;  // text keys
        QString detail;
        QColor accent;

        bool operator==(const Content&) const = default;
    };
    explicit EmptyModule(const Content& content, QWidget* parent = nullptr)
        : EmptyModule(content.section, content.symbol, content.title, content.detail, content.accent, parent) {}
    Content content() const { return {section_, symbol_, titleKey_, detailKey_, accent_}; }
    void setContent(const Content& content) {
        setContent(content.section, content.symbol, content.title, content.detail, content.accent);
    }

    // Shows other content in the same card.
    void setContent(std::optional<AppSection> section, const QString& symbol, const QString& title,
                    const QString& detail, const QColor& accent);

    std::optional<AppSection> section() const { return section_; }
    QString symbol() const { return symbol_; }
    QColor accent() const { return accent_; }
    // The keys as given, and the texts shown.
    QString titleKey() const { return titleKey_; }
    QString detailKey() const { return detailKey_; }
    QString shownTitle() const;
    QString shownDetail() const;
    // The mascot, or null when the card shows its symbol.
    CorvaneSectionMascotView* mascot() const;
    // Whether the symbol disc is drawn (no section given).
    bool showsSymbol() const { return !section_.has_value(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class SymbolDisc;
    // The detail's width (at most 480) and the height its lines need there.
    void fitDetail();

    std::optional<AppSection> section_;
    QString symbol_;
    QString titleKey_;
    QString detailKey_;
    QColor accent_;
    CorvaneSectionMascotView* mascot_ = nullptr;
    SymbolDisc* disc_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
};

}  // namespace corvane::ui
