#pragma once
// The panel "App che usano la rete" of the network sheet: per application and per system service,
// the download and upload rates the model's traffic loop publishes every 2 s. It shows a
// progress line before the first reading, the reason and "Riprova" when the traffic cannot be
// read (a new refresh key restarts the sheet's loop), and otherwise the rows of the chosen
// filter in two lists, each cut at its limit. The rows are a list view with a delegate.
//
// NetworkTrafficPresenter turns the model's published traffic state and the panel's own state
// into what is shown; the widget only draws that. Main thread only; the model outlives the panel.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QCache>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>

#include "Corvane/Device/NetworkTrafficRecords.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"

class QLabel;
class QListView;
class QStackedWidget;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class PlainButton;
class NetworkTrafficRows;

// The icons of the traffic rows, by application path: at most 256, each asked of the provider
// until it gives one, then kept while it stays cached, for every row and across readings. Main
// thread only.
class NetworkTrafficIconCache {
public:
    static constexpr int kCountLimit = 256;
    // The icon of a path (a null icon for none), or nothing yet: asked again later.
    using Provider = std::function<std::optional<QIcon>(const QString& path)>;

    static NetworkTrafficIconCache& shared();

    // The icon of the path, from the cache or, on a miss, from the provider (then cached);
    // nothing while the provider has none yet.
    std::optional<QIcon> icon(const QString& path);
    // The cached icon only; never asks the provider (painting uses this).
    std::optional<QIcon> cached(const QString& path) const;
    // Default: the bundle's own image from the kit's icon loader, which decodes it on its own
    // thread with the bounded picture reader and announces it (nothing until then; a null icon,
    // the row's symbol, for a bundle without one). Replacing the provider empties the cache.
    void setProvider(Provider provider);
    void clear() { images_.clear(); }

private:
    NetworkTrafficIconCache();
    QCache<QString, QIcon> images_{kCountLimit};
    Provider provider_;
};

// The panel's own state.
struct NetworkTrafficViewState {
    static constexpr int kPage = 250;
    bool showsAll = false;  // every detected entry, else only those that moved data now
    int applicationLimit = kPage;
    int serviceLimit = kPage;
    bool operator==(const NetworkTrafficViewState&) const = default;
};

struct NetworkTrafficPresentation {
    enum class Content { loading, unavailable, rows, empty };
    Content content = Content::loading;
    std::string readingTime;  // "Lettura alle …", only for an available reading
    // unavailable:
    std::string problem;
    std::string lastGood;  // "Ultima lettura riuscita: …", or ""
    bool retryEnabled = false;
    // rows and empty:
    bool showsWarmingNote = false;
    std::string diagnosticNote;  // the reading's diagnostic explained, or ""
    std::vector<NetworkAppTraffic> applications;  // cut at the limit
    bool moreApplications = false;
    std::vector<NetworkAppTraffic> services;
    bool moreServices = false;
    std::string emptyText;
    bool operator==(const NetworkTrafficPresentation&) const = default;
};

struct NetworkTrafficPresenter {
    // What the model publishes of the traffic.
    struct Input {
        std::optional<NetworkTrafficSnapshot> snapshot;
        bool isMonitoring = false;
        std::optional<Date> lastGoodDate;
        bool hasUnknownRates = false;
        const std::vector<NetworkAppTraffic>* applications = nullptr;
        const std::vector<NetworkAppTraffic>* activeApplications = nullptr;
        const std::vector<NetworkAppTraffic>* services = nullptr;
        const std::vector<NetworkAppTraffic>* activeServices = nullptr;
        static Input of(const AppModel& model);
    };

    static NetworkTrafficPresentation present(const Input& input, const NetworkTrafficViewState& state,
                                              const std::string& language);

    // A row's status line: "Misurazione in corso" with a rate missing, "Nessun traffico
    // nell’ultimo intervallo" when both are 0, else none.
    static std::optional<std::string> rowStatus(const NetworkAppTraffic& row, const std::string& language);
    // A row is drawn in the text colour when both rates are known and one is above 0, else muted.
    static bool rowIsActive(const NetworkAppTraffic& row);
};

class NetworkTrafficView : public QWidget {
    Q_OBJECT
public:
    explicit NetworkTrafficView(AppModel& model, QWidget* parent = nullptr);
    ~NetworkTrafficView() override;

    const NetworkTrafficViewState& state() const { return state_; }
    // The filter "Attive adesso" (false) or "Tutte le rilevate" (true); a change puts both
    // limits back to one page.
    void setShowsAll(bool showsAll);
    QWidget* filter() const { return filter_; }
    // Presses the "Mostra altre app" of the applications (or services) list (tests).
    void showMore(bool services);
    const NetworkTrafficPresentation& presentation() const { return presentation_; }
    QListView* rows() const;
    PlainButton* retryButton() const { return retry_; }
    // Draws the model's state now (tests).
    void refreshNow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void schedule();
    // Loads the icons of the rows shown, after the layout of a new reading.
    void loadIcons();

    AppModel& model_;
    NetworkTrafficViewState state_;
    NetworkTrafficPresentation presentation_;
    RefreshCoalescer refresh_{this};
    QWidget* filter_;
    PlainButton* activeSegment_;
    PlainButton* allSegment_;
    bool iconsScheduled_ = false;
    QLabel* readingTime_;
    QStackedWidget* content_;
    QLabel* loading_;
    QWidget* unavailable_;
    QLabel* problem_;
    QLabel* lastGood_;
    PlainButton* retry_;
    QWidget* available_;
    QLabel* warming_;
    QLabel* diagnostic_;
    QWidget* columns_;
    NetworkTrafficRows* rows_;
    QLabel* empty_;
};

}  // namespace corvane::ui
