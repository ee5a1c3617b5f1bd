#pragma once
// The left column of the main window: the brand header, the sections in four fixed groups, and
// the local-analysis notice. It holds no selection of its own: the highlighted row is always the
// model's section, whoever set it, and the highlight glides to it (it jumps under reduced
// motion). A row sets the model's section; the applications row also asks the model to read
// the installed applications once. Main thread only.

#include <array>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QWidget>

#include "Corvane/Shared/AppSection.h"

namespace corvane {

class AppModel;

namespace ui {

struct SidebarGroup {
    const char* title;  // Italian key
    std::vector<AppSection> sections;
};

// The four groups in order; every section belongs to exactly one.
const std::vector<SidebarGroup>& sidebarGroups();

class SidebarRow;

class SidebarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 224;

    explicit SidebarView(AppModel& model, QWidget* parent = nullptr);

    // The row of a section (never null).
    SidebarRow* row(AppSection section) const;
    // The highlight behind the selected row.
    QWidget* highlight() const { return highlight_; }
    // The group titles as shown, in order.
    QStringList groupTitles() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(AppSection section);
    void follow();
    void placeHighlight(bool animated);

    AppModel& model_;
    QWidget* list_ = nullptr;
    QWidget* highlight_ = nullptr;
    std::vector<SidebarRow*> rows_;
    std::vector<QWidget*> groupLabels_;
    QPropertyAnimation glide_;
};

class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(AppSection section, QWidget* parent = nullptr);

    AppSection section() const { return section_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // The looked-up title.
    QString title() const { return text(); }
    // It has the focus and shows its ring (the focus came from the keyboard).
    bool showsFocus() const { return hasFocus() && showsFocus_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    AppSection section_;
    bool selected_ = false;
    bool showsFocus_ = false;  // the focus came from the keyboard
    QPixmap icon_;      // full colour
    QPixmap iconRest_;  // desaturated, for rows that are not selected
};

}  // namespace ui
}  // namespace corvane
