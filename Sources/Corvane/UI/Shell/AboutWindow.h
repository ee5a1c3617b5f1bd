#pragma once
// The information window ("about"): the about view on ink, sized to its content and not
// resizable, centred on the screen when first shown. Closing it leaves the application running.

#include <QWidget>

namespace corvane::ui {

class AboutCorvaneView;

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* identifier = "about";

    explicit AboutWindow(QWidget* parent = nullptr);

    AboutCorvaneView* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AboutCorvaneView* content_;
    bool placed_ = false;
};

}  // namespace corvane::ui
