#pragma once
// The application's own alert: one AlertRequest on a dark raised panel with the kit's fonts and
// buttons, window-modal and centred over its parent's window like a sheet (application-modal
// without a parent). The default button is a PrimaryButton (in the danger tone when it moves
// things to the Trash), the others plain kit buttons. One rule for the keys: the focus starts on
// the default button, and Return and Space press the button that shows the focus (the default
// one while no button has it), never another; Escape chooses the cancel button (or closes
// without one); Tab walks the buttons. A request that deletes for good opens with its cancel
// button as the default. `answered` comes once, with the chosen index or
// ConfirmationPresenter::dismissedIndex, and the panel hides. Main thread only.

#include <vector>

#include <QDialog>

#include "Corvane/UI/Shell/ConfirmationPresenter.h"

class QAbstractButton;

namespace corvane::ui {

// Which button of a request each key reaches; -1 where none does.
struct AlertKeyButtons {
    // The default button: where the focus starts, and what Return presses while no button has
    // the focus. The cancel button when the request deletes for good; else the first button that
    // moves things to the Trash, else the first normal one, else the first.
    int defaultIndex = -1;
    int cancelIndex = -1;  // Escape: the first cancel button
    bool operator==(const AlertKeyButtons&) const = default;
};
AlertKeyButtons alertKeyButtons(const AlertRequest& request);

class AlertPanel : public QDialog {
    Q_OBJECT
public:
    explicit AlertPanel(const AlertRequest& request, QWidget* parent = nullptr);

    const AlertKeyButtons& keyButtons() const { return keys_; }
    // The button shown for request button `index` (null when out of range).
    QAbstractButton* button(int index) const;
    // The index chosen, or dismissedIndex while none is.
    int chosenIndex() const { return chosen_; }
    // The index of the button Return would press now: the focused one, else the default.
    int returnIndex() const;

    // Places the panel over its parent's window, shows it and returns at once.
    void present();

    // The panel's outer margin that holds the shadow, and its corner radius, where windows can
    // be translucent; elsewhere the panel is an opaque rectangle without either.
    static constexpr int shadowMargin = 28;
    static constexpr qreal cornerRadius = 14;
    bool isTranslucent() const { return translucent_; }
    int outerMargin() const { return translucent_ ? shadowMargin : 0; }

signals:
    void answered(int index);

public slots:
    void done(int result) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int index);
    void placeOverParent();

    AlertKeyButtons keys_;
    bool translucent_;
    std::vector<QAbstractButton*> buttons_;
    int chosen_ = ConfirmationPresenter::dismissedIndex;
    bool reported_ = false;
};

}  // namespace corvane::ui
