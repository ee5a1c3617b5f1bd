// The privacy hub's lists: 50,000 browser records of one category filtered by a search and
// sorted by name and by quantity (the presenter's one filter pass and one stable collated sort,
// against 50 ms), and a keystroke typed in the hub's search field over 5,000 records of an open
// category (the whole screen: state, presenter, list entries, repaint; against 16 ms, one frame),
// interleaved in the same runs with `grep -ciF` and `sort -f` over the same titles in a file,
// what a user would reach for to search and order a list of sites.
//
// Usage: BenchmarkPrivacyHub [runs]   (median and spread of each case, runs >= 5)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QKeyEvent>

#include "BenchmarkSupport.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Protection/ProtectionList.h"
#include "Corvane/UI/Protection/ProtectionPresenter.h"
#include "Corvane/UI/Protection/ProtectionView.h"
#include "Corvane/UI/Protection/ProtectionWidgets.h"
#include "Support/EventLoop.h"
#include "Support/ModelHarness.h"

namespace {

using namespace corvane;

// Sites of a long history: hosts of many lengths, some with accented names, counts from 1 to
// a few hundred; titles repeat now and then (two profiles visit the same site).
std::vector<BrowserPrivacyRecord> makeRecords(std::size_t count) {
    static const char* const words[] = {"repubblica", "ilpost", "wikipedia", "github", "città", "über", "amazon",
                                        "corriere", "stackoverflow", "trenitalia", "booking", "meteo", "gazzetta",
                                        "agenziaentrate", "developer", "netflix", "Caffè", "Torino"};
    static const char* const tlds[] = {".it", ".com", ".org", ".eu", ".net"};
    std::mt19937 random(20240612);
    std::vector<BrowserPrivacyRecord> records;
    records.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        BrowserPrivacyRecord record;
        record.browser = BrowserPrivacyBrowser::firefox;
        record.kind = BrowserPrivacyRecordKind::historyHost;
        record.category = "Cronologia browser";
        const std::string host = std::string(random() % 3 == 0 ? "www." : "") + words[random() % 18] +
                                 std::to_string(random() % (count / 3 + 1)) + tlds[random() % 5];
        record.title = host;
        record.subtitle = "Profilo default-release · " + std::to_string(random() % 28 + 1) + " visite";
        record.itemCount = static_cast<int>(random() % 300 + 1);
        record.sourcePath = "/Users/anna/Library/Application Support/Firefox/Profiles/x.default-release/places.sqlite";
        record.key = std::string(host.rbegin(), host.rend()) + "." + std::to_string(index);
        records.push_back(std::move(record));
    }
    return records;
}

BrowserPrivacyItem category(std::vector<BrowserPrivacyRecord> records) {
    BrowserPrivacyItem item;
    item.browser = BrowserPrivacyBrowser::firefox;
    item.category = "Cronologia browser";
    item.path = records.front().sourcePath;
    for (const auto& record : records) item.itemCount += record.itemCount;
    item.records = std::move(records);
    return item;
}

}  // namespace

// A key typed into the field as the keyboard would (the field announces an edit).
void typeKey(QLineEdit* field, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &release);
}

int main(int argc, char** argv) {
    const int runs = std::max(5, argc > 1 ? std::atoi(argv[1]) : 7);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});
    corvane::testing::TempDir dir("corvane-privacy-hub");

    // ---- 50,000 records: filter and sort ----
    const BrowserPrivacyItem large = category(makeRecords(50'000));
    {
        std::ofstream titles(dir / "titles.txt");
        for (const auto& record : large.records) titles << record.title << '\n';
    }
    const std::vector<std::string> queries{"", "it", "città", "github1"};
    std::vector<double> byName, byQuantity, grep, sort;
    std::size_t shown = 0;
    for (int run = 0; run < runs; ++run) {
        for (const auto& query : queries) {
            ui::ProtectionScreenState state;
            state.privacySearch = query;
            byName.push_back(1000 * bench::seconds([&] { shown += ui::BrowserPage::visibleRecords(large, state).size(); }));
            state.privacySort = ui::PrivacySort::quantity;
            byQuantity.push_back(1000 * bench::seconds([&] { shown += ui::BrowserPage::visibleRecords(large, state).size(); }));
            if (!query.empty()) {
                grep.push_back(1000 * bench::seconds([&] { bench::runTool({"grep", "-ciF", query, dir / "titles.txt"}); }));
            }
        }
        sort.push_back(1000 * bench::seconds([&] { bench::runTool({"sort", "-f", dir / "titles.txt"}); }));
    }

    // ---- 5,000 records: one keystroke in the hub's search field ----
    corvane::testing::ModelHarness harness;
    harness.operations.applicationScanOperation =
        corvane::testing::stoppableOperation<ApplicationInventoryReading>([] { return ApplicationInventoryReading{}; });
    harness.scanner->browserSources = {{BrowserPrivacyBrowser::firefox, BrowserPrivacyScanState::ready,
                                        "1 profilo letto senza stime.", {category(makeRecords(5'000))}}};
    AppModel& model = harness.make();
    model.scanProtection();
    corvane::testing::waitUntil([&] { return !model.isWorking(); }, 30);
    ui::ProtectionView view(model);
    view.resize(1016, 740);
    view.show();
    corvane::testing::spinLoop();
    view.openPrivacyHub();  // Firefox, its history open: 5,000 rows in the list
    ui::PrivacyHubPage* hub = view.privacyHub();
    QLineEdit* field = hub->searchField()->lineEdit();
    std::vector<double> keystroke;
    for (int run = 0; run < runs; ++run) {
        field->setFocus();
        for (const char* character : {"w", "w", "w", ".", "c", "i", "t", "t", "à", "1"}) {
            keystroke.push_back(1000 * bench::seconds([&] {
                typeKey(field, 0, QString::fromUtf8(character));
                hub->browserPane()->list()->viewport()->repaint();
            }));
        }
        for (int index = 0; index < 10; ++index) typeKey(field, Qt::Key_Backspace, QString());
        corvane::testing::spinLoop();
    }
    const std::size_t openRows = hub->browserPane()->list()->entries().size();

    const bench::Spread name = bench::spreadOf(byName);
    const bench::Spread quantity = bench::spreadOf(byQuantity);
    const bench::Spread grepSpread = bench::spreadOf(grep);
    const bench::Spread sortSpread = bench::spreadOf(sort);
    const bench::Spread typing = bench::spreadOf(keystroke);
    std::printf("%zu records, %zu queries per run, %d runs; the hub: 5000 records, %zu rows open after typing; load %s\n",
                large.records.size(), queries.size(), runs, openRows, bench::loadAverage().c_str());
    std::printf("%-36s median %7.2f ms (%6.2f .. %6.2f) | %5.0f%% of 50 ms | %5.2fx sort -f (%.2f ms)\n",
                "filter + sort by name (50k)", name.median, name.low, name.high, name.median / 50 * 100,
                name.median / sortSpread.median, sortSpread.median);
    std::printf("%-36s median %7.2f ms (%6.2f .. %6.2f) | %5.0f%% of 50 ms | %5.2fx sort -f\n",
                "filter + sort by quantity (50k)", quantity.median, quantity.low, quantity.high,
                quantity.median / 50 * 100, quantity.median / sortSpread.median);
    std::printf("%-36s median %7.2f ms | grep -ciF over the same titles\n", "grep -ciF (50k)", grepSpread.median);
    std::printf("%-36s median %7.2f ms (%6.2f .. %6.2f) | %5.0f%% of 16 ms | %5.2fx grep -ciF\n",
                "hub keystroke with repaint (5k)", typing.median, typing.low, typing.high, typing.median / 16 * 100,
                typing.median / grepSpread.median);
    return shown == 0 ? 1 : 0;
}
