// The per-application traffic of the model: while a traffic view keeps monitorNetworkTraffic()
// running, one reading every 2 s on the monotonic clock, each checked before it is published
// with its lists (applications and system services, all and active, busiest first).
//
// A loop belongs to a session: a newer call stops the running loop and waits for its end
// (including its stop of the monitor) before it samples, and a loop publishes and cleans up only
// while the session is its own, so two loops never write into each other's state. A loop that
// has started sampling always stops the monitor when it ends, so no nettop outlives it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/LocalizedCollator.h"

namespace corvane {

namespace {

bool notNegative(const std::optional<std::int64_t>& value) { return !value || *value >= 0; }

// The checks of a reading before it is published.
bool isWellFormed(const NetworkTrafficSnapshot& snapshot) {
    if (snapshot.capturedAt == Date::min() || snapshot.capturedAt == Date::max()) return false;
    if (!std::isfinite(snapshot.sampleDuration) || snapshot.sampleDuration < 0) return false;
    std::set<std::string_view> ids;
    for (const auto& entry : snapshot.entries) {
        if (entry.id.empty() || entry.displayName.empty() || !ids.insert(entry.id).second) return false;
        if (!notNegative(entry.downloadBytesPerSecond) || !notNegative(entry.uploadBytesPerSecond) ||
            !notNegative(entry.receivedBytes) || !notNegative(entry.sentBytes)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void AppModel::installDefaultTrafficOperations() {
    auto& ops = operations_;
    if (ops.networkTrafficSampleOperation && ops.networkTrafficStopOperation) return;
    // One monitor for the life of the model: its name cache serves every reading.
    device_.trafficMonitor = std::make_shared<NetworkTrafficMonitor>();
    if (!ops.networkTrafficSampleOperation) {
        ops.networkTrafficSampleOperation = [monitor = device_.trafficMonitor](std::stop_token stop) {
            return blockingTask([monitor, stop] { return monitor->sample(stop); });
        };
    }
    if (!ops.networkTrafficStopOperation) {
        ops.networkTrafficStopOperation = [monitor = device_.trafficMonitor] {
            return blockingTask([monitor] { monitor->stop(); });
        };
    }
}

void AppModel::setIsMonitoringNetworkTraffic(bool value) {
    publish(device_.isMonitoringTraffic, value, &AppModel::isMonitoringNetworkTrafficChanged);
}

void AppModel::renewNetworkTrafficRefreshID() {
    publish(device_.trafficRefreshID, UUID::random(), &AppModel::networkTrafficRefreshIDChanged);
}

NetworkTrafficSnapshot AppModel::unavailableTrafficSnapshot(const char* diagnostic) const {
    NetworkTrafficSnapshot snapshot;
    snapshot.capturedAt = device_.now();
    snapshot.state = NetworkTrafficState::unavailable;
    snapshot.diagnostic = diagnostic;
    return snapshot;
}

std::int64_t AppModel::networkTrafficTotalRate(const NetworkAppTraffic& row) noexcept {
    const std::int64_t download = row.downloadBytesPerSecond.value_or(0);
    const std::int64_t upload = row.uploadBytesPerSecond.value_or(0);
    std::int64_t total = 0;
    if (__builtin_add_overflow(download, upload, &total)) return std::numeric_limits<std::int64_t>::max();
    return total;
}

bool AppModel::networkTrafficPrecedes(const NetworkAppTraffic& a, const NetworkAppTraffic& b) {
    const std::int64_t totalA = networkTrafficTotalRate(a);
    const std::int64_t totalB = networkTrafficTotalRate(b);
    if (totalA != totalB) return totalA > totalB;
    const int names = LocalizedCollator::current(LocalizedCollator::Kind::standard).compare(a.displayName, b.displayName);
    if (names != 0) return names < 0;
    return a.id < b.id;
}

void AppModel::applyNetworkTrafficSnapshot(NetworkTrafficSnapshot snapshot) {
    if (!isWellFormed(snapshot)) snapshot = unavailableTrafficSnapshot("malformedOutput");
    if (snapshot.state == NetworkTrafficState::available) device_.trafficLastGoodDate = snapshot.capturedAt;

    // One sort per reading, by precomputed keys: the total, the name's place in the Finder's
    // order, the id (networkTrafficPrecedes, without a collation per comparison).
    std::vector<NetworkAppTraffic> rows;
    if (snapshot.state != NetworkTrafficState::unavailable) {
        std::vector<std::string_view> names;
        names.reserve(snapshot.entries.size());
        for (const auto& entry : snapshot.entries) names.push_back(entry.displayName);
        const auto ranking = LocalizedCollator::current(LocalizedCollator::Kind::standard).rank(names);
        std::vector<std::size_t> order(snapshot.entries.size());
        std::vector<std::int64_t> totals(snapshot.entries.size());
        for (std::size_t index = 0; index < order.size(); ++index) {
            order[index] = index;
            totals[index] = networkTrafficTotalRate(snapshot.entries[index]);
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (totals[a] != totals[b]) return totals[a] > totals[b];
            if (ranking.classes[a] != ranking.classes[b]) return ranking.classes[a] < ranking.classes[b];
            return snapshot.entries[a].id < snapshot.entries[b].id;
        });
        rows.reserve(order.size());
        for (const std::size_t index : order) rows.push_back(snapshot.entries[index]);
    }
    device_.trafficHasUnknownRates = std::any_of(rows.begin(), rows.end(), [](const auto& row) {
        return !row.downloadBytesPerSecond || !row.uploadBytesPerSecond;
    });
    device_.trafficApplications.clear();
    device_.trafficServices.clear();
    device_.trafficActiveApplications.clear();
    device_.trafficActiveServices.clear();
    for (auto& row : rows) {
        const bool active = networkTrafficTotalRate(row) > 0;
        if (row.isSystemProcess) {
            if (active) device_.trafficActiveServices.push_back(row);
            device_.trafficServices.push_back(std::move(row));
        } else {
            if (active) device_.trafficActiveApplications.push_back(row);
            device_.trafficApplications.push_back(std::move(row));
        }
    }
    // Every reading is announced, also an unchanged one: its time is the news.
    device_.trafficSnapshot = std::move(snapshot);
    emit networkTrafficSnapshotChanged();
    emit changed();
}

QCoro::Task<> AppModel::monitorNetworkTraffic(std::stop_token stop) {
    std::shared_ptr<TrafficLoop> previous = std::move(device_.trafficLoop);
    if (previous) previous->stop.request_stop();
    auto loop = std::make_shared<TrafficLoop>();
    loop->session = UUID::random();
    device_.trafficSession = loop->session;
    device_.trafficLoop = loop;
    setIsMonitoringNetworkTraffic(true);
    NetworkTrafficSnapshot placeholder;
    placeholder.capturedAt = device_.now();
    placeholder.state = NetworkTrafficState::warmingUp;
    applyNetworkTrafficSnapshot(std::move(placeholder));

    // The caller's stop ends the loop; the loop runs as a task of its own.
    std::stop_callback<std::function<void()>> cancel(stop, [loop] { loop->stop.request_stop(); });
    trafficLoopTask(loop, std::move(previous));
    co_await loop->ended.wait();
}

QCoro::Task<> AppModel::trafficLoopTask(std::shared_ptr<TrafficLoop> loop, std::shared_ptr<TrafficLoop> previous) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    const auto sample = operations_.networkTrafficSampleOperation;
    const auto stopMonitor = operations_.networkTrafficStopOperation;
    const ModelSleep sleep = device_.sleep;
    const std::stop_token stop = loop->stop.get_token();
    if (previous) co_await previous->ended.wait();
    // Whether this loop may still act: the model lives and the session is its own.
    const auto own = [this, life, loop] { return life->alive && device_.trafficSession == loop->session; };

    if (!stop.stop_requested() && own()) {
        int warmUps = 0;
        for (;;) {
            if (stop.stop_requested() || !own()) break;
            std::optional<NetworkTrafficSnapshot> reading;
            bool failed = false;
            try {
                reading = co_await sample(stop);
            } catch (const Error& error) {
                failed = !isCancellation(error);
            } catch (...) {
                failed = true;
            }
            if (failed && !stop.stop_requested() && own()) applyNetworkTrafficSnapshot(unavailableTrafficSnapshot("collectionFailed"));
            if (!reading || stop.stop_requested() || !own()) break;
            applyNetworkTrafficSnapshot(std::move(*reading));
            const NetworkTrafficState state = device_.trafficSnapshot->state;
            if (state == NetworkTrafficState::unavailable) break;
            if (state == NetworkTrafficState::warmingUp) {
                if (++warmUps >= kNetworkTrafficWarmUps) {
                    applyNetworkTrafficSnapshot(unavailableTrafficSnapshot("noSamples"));
                    break;
                }
            } else {
                warmUps = 0;
            }
            try {
                co_await sleep(kNetworkTrafficInterval, stop);
            } catch (...) {
                break;
            }
        }
        try {
            co_await stopMonitor();
        } catch (...) {
        }
    }
    if (own()) {
        setIsMonitoringNetworkTraffic(false);
        device_.trafficSession.reset();
        device_.trafficLoop.reset();
    }
    loop->ended.signal();
}

}  // namespace corvane
