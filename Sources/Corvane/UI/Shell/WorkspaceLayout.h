#pragma once
// The main window's two columns: the sidebar in a frame 224 points wide, a hairline divider of
// white at 5.5 %, and the content taking the rest. Both columns are clipped to their frames.

#include <QWidget>

namespace corvane::ui {

class WorkspaceLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 224;

    // Takes ownership of both columns.
    WorkspaceLayout(QWidget* sidebar, QWidget* content, QWidget* parent = nullptr);

    QWidget* sidebar() const { return sidebar_; }
    QWidget* content() const { return content_; }
    QWidget* divider() const { return divider_; }

private:
    QWidget* sidebar_;
    QWidget* divider_;
    QWidget* content_;
};

}  // namespace corvane::ui
