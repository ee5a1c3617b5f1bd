#pragma once
// The application's own alert: one AlertRequest on a dark raised panel with the kit's fonts and
// buttons, window-modal and centred over its parent's window like a sheet (application-modal
// without a parent). The default button is a PrimaryButton (in the danger tone when it removes
// something), the others plain kit buttons. Keys follow the Mac: Return chooses the default
// button wherever the focus is, Escape the cancel button (or closes without one), Space the
// focused button; a destructive request starts with the focus on its safe button.
// `answered` comes once, with the chosen index or ConfirmationPresenter::dismissedIndex, and the
// panel hides. Main thread only.

#include <vector>

#include <QDialog>

#include "Corvane/UI/Shell/ConfirmationPresenter.h"

class QAbstractButton;

namespace corvane::ui {

// Which button of a request each key reaches; -1 where none does.
struct AlertKeyButtons {
    int defaultIndex = -1;  // Return: the first destructive, else the first normal, else the first
    int cancelIndex = -1;   // Escape: the first cancel button
    int focusIndex = -1;    // initial focus: the safe button when the request is destructive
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

    // Places the panel over its parent's window, shows it and returns at once.
    void present();

    // The panel's outer margin that holds the shadow, and its corner radius.
    static constexpr int shadowMargin = 28;
    static constexpr qreal cornerRadius = 14;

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
    std::vector<QAbstractButton*> buttons_;
    int chosen_ = ConfirmationPresenter::dismissedIndex;
    bool reported_ = false;
};

}  // namespace corvane::ui
