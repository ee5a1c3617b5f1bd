#pragma once
// The keyboard focus made visible: a ring around whichever control has the focus in a window of
// the application, drawn by one click-through widget that follows the control (a child of the
// control's parent, raised above its siblings, moving, resizing and hiding with it). A control
// that draws its own ring (the primary button, a sidebar row, an alert's buttons) says so with
// the dynamic property kDrawsOwnFocus; windows and controls that take no focus get none, nor does
// a control the pointer just clicked or a window's first control as it opens (a text field still
// does: it shows where typing goes).
// Main thread only.

#include <QPointer>
#include <QWidget>

namespace corvane::ui {

class FocusRing : public QWidget {
    Q_OBJECT
public:
    // The property a control sets (true) when it draws its own focus.
    static constexpr const char* kDrawsOwnFocus = "corvaneDrawsOwnFocus";

    // Starts following the application's focus; later calls do nothing.
    static void install();
    // The ring, when it is shown around `control`; else null.
    static const FocusRing* around(const QWidget* control);

    const QWidget* target() const { return target_.data(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRing(QWidget* parent);
    void follow(QWidget* control);
    void place();

    QPointer<QWidget> target_;
};

}  // namespace corvane::ui
