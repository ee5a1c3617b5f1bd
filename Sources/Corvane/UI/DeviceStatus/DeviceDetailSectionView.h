#pragma once
// The widgets of one detail section, made from the section's block values: while a new list of
// values has the same blocks in the same order, every widget is updated in place (a snapshot
// every 4 s moves texts, never rebuilds the sheet); a list of another shape replaces them.
// The actions of the blocks (buttons, quit handlers, the widgets that read the model themselves)
// are the sheet's, given as one set of callbacks. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "Corvane/UI/DeviceStatus/DeviceDetailPresenter.h"

class QLabel;
class QVBoxLayout;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class DeviceDetailSectionView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(DetailAction)> action;
        std::function<void(ProcessListSource, const DeviceProcessUsage&)> quit;
        std::function<void(ProcessListSource, const DeviceProcessUsage&)> forceQuit;
        // The widgets that read the model themselves (fan controls, volumes, traffic).
        std::function<QWidget*(const DetailBlock&, QWidget* parent)> makeLive;
        // Updates such a widget with its block's new value.
        std::function<void(QWidget*, const DetailBlock&)> updateLive;
    };

    DeviceDetailSectionView(DeviceMetricKind kind, Callbacks callbacks, QWidget* parent = nullptr);

    void setBlocks(const std::vector<DetailBlock>& blocks);
    const std::vector<DetailBlock>& blocks() const { return blocks_; }
    // The widget shown for block `index` (tests).
    QWidget* blockWidget(std::size_t index) const;
    // How many times the widgets were made anew (tests: a new snapshot keeps them).
    int rebuilds() const { return rebuilds_; }

private:
    QWidget* make(const DetailBlock& block);
    void update(QWidget* widget, const DetailBlock& block);

    DeviceMetricKind kind_;
    Callbacks callbacks_;
    QVBoxLayout* column_;
    std::vector<DetailBlock> blocks_;
    std::vector<QWidget*> widgets_;
    int rebuilds_ = 0;
};

// The sheet's quit banner: a symbol (progress while any quit runs, else a check) and the message.
class DetailFeedbackBanner : public QWidget {
    Q_OBJECT
public:
    explicit DetailFeedbackBanner(QWidget* parent = nullptr);
    void setContent(const DetailFeedbackBlock& content);
    const DetailFeedbackBlock& content() const { return content_; }
    QString symbol() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DetailFeedbackBlock content_;
    QLabel* message_;
};

// The fan speeds: one row per fan in a band.
class DetailFanRows : public QWidget {
    Q_OBJECT
public:
    explicit DetailFanRows(QWidget* parent = nullptr);
    void setContent(const DetailFanRowsBlock& content);
    const DetailFanRowsBlock& content() const { return content_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DetailFanRowsBlock content_;
};

}  // namespace corvane::ui
