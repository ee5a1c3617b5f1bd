/*
 * Runs one cloud scan as a depth-first walk held in a private session object that run() builds
 * fresh for each call. The flow is run, then listRoot for each top-level name, then visit and
 * visitDirectory recursively. Each top-level entry gets its own CloudRowState in currentRow_,
 * which is merged into the scan totals after its finished row is emitted. Every loop rechecks
 * stopReason_ and the deadline, so the first stop unwinds the whole walk. Entries that cannot be
 * read are marked missing instead of raising. finish() builds the report from the same counters
 * the progress events use.
 */
#include "CorvaneCloudCore/CloudScanEngine.h"

#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCloudCore/CloudScanTotals.h"

namespace corvane {

namespace {

using Detail = CloudMetadataSource::Detail;

// examine: inspect and sum the entry. invalid: the entry is counted, but its scope is marked
// missing. skip: the entry is counted and otherwise ignored.
enum class CloudNameVerdict { examine, invalid, skip };

CloudNameVerdict cloudNameVerdict(std::string_view name) noexcept {
    // Names that are empty, "." or "..", or that hold a slash or NUL, or that are longer than
    // 1,024 bytes, are invalid.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || name.size() > CloudScanEngine::maximumNameBytes) {
        return CloudNameVerdict::invalid;
    }
    // A leading dot hides the name; this also covers ".DS_Store" itself.
    if (name.front() == '.') return CloudNameVerdict::skip;
    // ".DS_Store" anywhere, in any mix of cases.
    static constexpr std::string_view store = "ds_store";
    // Every dot with more than eight bytes after it is tried, and the next eight bytes are
    // compared. So "a.DS_STORE" and "a.ds_store.txt" are skipped too.
    for (auto dot = name.find('.'); dot != std::string_view::npos && dot + store.size() < name.size();
         dot = name.find('.', dot + 1)) {
        bool matches = true;
        for (std::size_t k = 0; k < store.size() && matches; ++k) {
            char c = name[dot + 1 + k];
            // Only ASCII letters are folded; that is enough because the target is ASCII.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            matches = c == store[k];
        }
        if (matches) return CloudNameVerdict::skip;
    }
    return CloudNameVerdict::examine;
}

// `parent` + "/" + `name` into `out` (reusing its storage); "/" + `name` below the root "/".
void setCloudChildPath(std::string& out, const std::string& parent, std::string_view name) {
    out.clear();
    // Skipping the root "/" avoids a doubled slash such as "//name".
    if (parent != "/") out.append(parent);
    out.push_back('/');
    out.append(name);
}

// One top-level entry being scanned.
struct CloudRowState {
    std::string path;
    CloudScanRowKind kind = CloudScanRowKind::unknown;
    CloudTotalsAccumulator totals;
    // The top-level name was counted by countEntry before this row existed, so the row starts at 1
    // instead.
    std::int64_t scannedEntries = 1;  // the entry itself
    std::optional<CloudScanSyncMetadata> sync;

    // inProgress makes the totals and coverage read as partial. Sync state is copied only for rows
    // that are files.
    CloudScanRow snapshot(bool inProgress) const {
        CloudScanRow row;
        row.path = path;
        row.kind = kind;
        row.totals = totals.totals(inProgress);
        row.coverage = totals.coverage(inProgress);
        row.scannedEntries = scannedEntries;
        if (kind == CloudScanRowKind::file) row.sync = sync;
        return row;
    }
};

class CloudScanSession {
public:
    CloudScanSession(const CloudScanConfiguration& configuration, CloudMetadataSource& source,
                     const CloudScanEngine::Clock& now, const CloudScanEngine::Emit& emit)
        : configuration_(configuration), source_(source), now_(now), emit_(emit) {
        // The deadline and every reported elapsed time are measured from this reading.
        started_ = now_();
        lastEmissionTime_ = started_;
    }

    CloudScanReport run() {
        // A progress event is forced before any file-system call, so the caller always sees one
        // before the report.
        checkpoint(true);
        // The root itself uses one entry of the limit. With maximumEntries 1, the first name under
        // the root stops the scan with entryLimit.
        if (!takeEntry()) return finish();
        std::optional<CloudEntryMetadata> root;
        try {
            root = source_.inspect(configuration_.rootPath(), Detail::full);
        } catch (const std::exception&) {
            stop(CloudScanStopReason::rootUnavailable);
            return finish();
        }
        // The root must be a visible, non-alias directory whose contents are present locally;
        // otherwise no listing is attempted.
        const bool acceptable = root->kind == CloudFilesystemKind::directory && root->isHidden == false &&
                                root->isAlias == false && !root->isDataless;
        if (!acceptable) {
            stop(CloudScanStopReason::rootRejected);
            return finish();
        }
        if (!withinDeadline()) return finish();
        std::unique_ptr<CloudDirectoryCursor> cursor;
        try {
            cursor = source_.openDirectory(configuration_.rootPath());
        } catch (const std::exception&) {
            stop(CloudScanStopReason::rootUnavailable);
            return finish();
        }
        // The root cursor is closed before finish() runs, so the report is emitted with no folder
        // still open.
        listRoot(*cursor);
        cursor.reset();
        return finish();
    }

private:
    // A failed read counts as a missing root scope and ends the listing without a stop reason. End
    // of stream is the only place that marks the root listing complete.
    void listRoot(CloudDirectoryCursor& cursor) {
        while (!stopReason_) {
            if (!isWithinDeadline()) {
                stop(CloudScanStopReason::deadline);
                break;
            }
            std::optional<std::string_view> name;
            try {
                name = cursor.nextName();
            } catch (const std::exception&) {
                ++rootMissingScopes_;
                break;
            }
            if (!name) {
                rootListingComplete_ = true;
                break;
            }
            // Reading a name can take time, so the stop and the deadline are checked again before
            // the name is used.
            if (stopReason_) break;
            if (!isWithinDeadline()) {
                stop(CloudScanStopReason::deadline);
                break;
            }
            // Counting happens before the name verdict, so hidden and invalid names also use up
            // the entry limit.
            if (!countEntry()) break;
            const CloudNameVerdict verdict = cloudNameVerdict(*name);
            if (verdict == CloudNameVerdict::invalid) ++rootMissingScopes_;
            if (verdict != CloudNameVerdict::examine) continue;

            std::string path;
            setCloudChildPath(path, configuration_.rootPath(), *name);
            std::optional<CloudEntryMetadata> metadata;
            try {
                // An inspect failure is swallowed here; the row is still emitted, with its totals
                // marked missing.
                metadata = source_.inspect(path, Detail::full);
            } catch (const std::exception&) {
            }
            // Top-level links, hidden entries and aliases produce no row and no missing mark.
            if (metadata && (metadata->kind == CloudFilesystemKind::symbolicLink || metadata->isHidden == true ||
                             metadata->isAlias == true)) {
                continue;
            }
            // The row is installed before visit so that countEntry credits nested entries to it
            // and checkpoint can snapshot it.
            currentRow_.emplace();
            currentRow_->path = path;
            ++rowCount_;
            if (metadata) {
                visit(path, *metadata, 1, *currentRow_);
            } else {
                currentRow_->totals.markMissing();
            }
            // The finished row is emitted before it is merged, and only then may a throttled
            // progress event follow.
            emit_(CloudScanEvent::forRow(currentRow_->snapshot(false)));
            totals_.merge(currentRow_->totals);
            currentRow_.reset();
            checkpoint(false);
        }
    }

    // depth is 1 for a top-level entry and grows by one per folder level.
    void visit(const std::string& path, const CloudEntryMetadata& metadata, int depth, CloudRowState& row) {
        // Once the scan has stopped, each entry still reached only marks its row missing.
        if (stopReason_) return row.totals.markMissing();
        if (!isWithinDeadline()) {
            stop(CloudScanStopReason::deadline);
            return row.totals.markMissing();
        }
        // Links, hidden entries and aliases below the top are ignored without affecting
        // completeness.
        if (metadata.kind == CloudFilesystemKind::symbolicLink || metadata.isHidden == true ||
            metadata.isAlias == true) {
            return;
        }
        if (!metadata.isHidden || !metadata.isAlias) return row.totals.markMissing();
        switch (metadata.kind) {
            case CloudFilesystemKind::other:
                // Other kinds add no bytes; they only name the row kind when they are top-level.
                if (depth == 1) row.kind = CloudScanRowKind::other;
                return;
            case CloudFilesystemKind::unknown:
            case CloudFilesystemKind::symbolicLink:
                return row.totals.markMissing();
            case CloudFilesystemKind::file:
                if (depth == 1) {
                    row.kind = CloudScanRowKind::file;
                    row.sync = metadata.sync;
                }
                // Only files add bytes; a folder contributes the sum of its files.
                row.totals.addFile(metadata.logicalBytes, metadata.localAllocatedBytes);
                return;
            case CloudFilesystemKind::directory:
                return visitDirectory(path, metadata, depth, row);
        }
    }

    void visitDirectory(const std::string& path, const CloudEntryMetadata& metadata, int depth, CloudRowState& row) {
        // Only the top-level folder sets the row kind; deeper folders add to the same row.
        if (depth == 1) row.kind = metadata.isPackage == true ? CloudScanRowKind::package : CloudScanRowKind::directory;
        if (!metadata.isPackage) row.totals.markMissing();
        // A dataless folder is never listed; its contents count as missing.
        if (metadata.isDataless) return row.totals.markMissing();
        // A folder at depth 257 ends the whole scan, so the deepest folder listed is at depth 256.
        if (depth > CloudScanConfiguration::maximumDepth) {
            stop(CloudScanStopReason::depthLimit);
            return row.totals.markMissing();
        }
        // Each top-level folder forces a progress event; deeper folders only emit one when the
        // cadence allows.
        checkpoint(depth == 1);
        if (!withinDeadline()) return row.totals.markMissing();
        std::unique_ptr<CloudDirectoryCursor> cursor;
        try {
            cursor = source_.openDirectory(path);
        } catch (const std::exception&) {
            return row.totals.markMissing();
        }
        // One buffer is reused for every child path of this folder.
        std::string child;
        for (;;) {
            if (stopReason_) return row.totals.markMissing();
            if (!isWithinDeadline()) {
                stop(CloudScanStopReason::deadline);
                return row.totals.markMissing();
            }
            std::optional<std::string_view> name;
            try {
                name = cursor->nextName();
            } catch (const std::exception&) {
                // A read error ends this folder's listing and marks it missing, but the scan goes
                // on with the next sibling.
                return row.totals.markMissing();
            }
            if (!name) return;
            if (stopReason_) return row.totals.markMissing();
            if (!isWithinDeadline()) {
                stop(CloudScanStopReason::deadline);
                return row.totals.markMissing();
            }
            if (!countEntry()) return row.totals.markMissing();
            const CloudNameVerdict verdict = cloudNameVerdict(*name);
            if (verdict == CloudNameVerdict::invalid) row.totals.markMissing();
            if (verdict != CloudNameVerdict::examine) continue;
            setCloudChildPath(child, path, *name);
            std::optional<CloudEntryMetadata> childMetadata;
            try {
                // Below the top level only sizes are asked for, because sync state is kept for
                // top-level files only.
                childMetadata = source_.inspect(child, Detail::sizes);
            } catch (const std::exception&) {
                // A child that cannot be inspected marks the row missing, and the loop moves on to
                // the next name.
                row.totals.markMissing();
                continue;
            }
            // Each recursion keeps this folder's cursor open, so at most one cursor per level is
            // open at once.
            visit(child, *childMetadata, depth + 1, row);
        }
    }

    // ---- Limits

    void stop(CloudScanStopReason reason) {
        // The first reason wins: a deadline reached after a depthLimit stop still reports
        // depthLimit.
        if (!stopReason_) stopReason_ = reason;
    }

    // Elapsed seconds as reported: a clock that is not finite gives the deadline, one that went
    // back gives 0.
    double reportedElapsed() const {
        const double elapsed = now_() - started_;
        if (!std::isfinite(elapsed)) return configuration_.deadlineSeconds();
        return elapsed < 0 ? 0 : elapsed;
    }

    // The comparison is strict, so an elapsed time exactly equal to the deadline is already over
    // it. A non-finite clock counts as over.
    bool isWithinDeadline() const {
        double elapsed = now_() - started_;
        if (!std::isfinite(elapsed)) return false;
        if (elapsed < 0) elapsed = 0;
        return configuration_.deadlineSeconds() > elapsed;
    }

    bool withinDeadline() {
        if (stopReason_) return false;
        if (!isWithinDeadline()) {
            stop(CloudScanStopReason::deadline);
            return false;
        }
        return true;
    }

    bool countEntry() {
        // The check comes before the increment, so at most maximumEntries are counted. With 3, the
        // root and two names pass, and the third name stops the scan.
        if (scannedEntries_ >= configuration_.maximumEntries()) {
            stop(CloudScanStopReason::entryLimit);
            return false;
        }
        ++scannedEntries_;
        if (currentRow_) ++currentRow_->scannedEntries;
        // Counting may emit progress, so a long listing reports even without finishing a folder.
        checkpoint(false);
        return true;
    }

    bool takeEntry() {
        if (stopReason_) return false;
        if (!isWithinDeadline()) {
            stop(CloudScanStopReason::deadline);
            return false;
        }
        return countEntry();
    }

    // ---- Events

    // The state of the whole scan as a progress event or the final report.
    template <typename Summary>
    Summary summary(const CloudTotalsAccumulator& totals, bool incompleteScope) const {
        // Works for both progress and report types because they share these fields.
        Summary summary;
        summary.rootPath = configuration_.rootPath();
        summary.scannedEntries = scannedEntries_;
        summary.rowCount = rowCount_;
        summary.elapsedSeconds = reportedElapsed();
        summary.coverage = totals.coverage(incompleteScope);
        summary.totals = totals.totals(incompleteScope);
        return summary;
    }

    void checkpoint(bool force) {
        const double t = now_();
        // Emission happens when more than 255 entries have passed or at least 0.5 s has passed.
        // After an event at 100 entries, the next count-triggered one comes at 356. A non-finite
        // time difference never triggers by time.
        if (!force && scannedEntries_ - lastEmissionEntries_ <= CloudScanEngine::progressEntryInterval &&
            !(t - lastEmissionTime_ >= CloudScanEngine::progressSecondsInterval)) {
            return;
        }
        if (currentRow_) emit_(CloudScanEvent::forRow(currentRow_->snapshot(true)));
        // A copy is taken so that the open row's partial totals are shown without being merged
        // twice into totals_.
        CloudTotalsAccumulator progressTotals = totals_;
        if (currentRow_) progressTotals.merge(currentRow_->totals);
        // Progress is incomplete while a row is open, while the root listing has not ended, or
        // after any missing root scope.
        const bool incomplete = currentRow_.has_value() || !rootListingComplete_ || rootMissingScopes_ > 0;
        emit_(CloudScanEvent::forProgress(summary<CloudScanProgress>(progressTotals, incomplete)));
        lastEmissionTime_ = t;
        lastEmissionEntries_ = scannedEntries_;
    }

    CloudScanReport finish() {
        // A completed report needs the root listing to have ended, no missing root scope and no
        // stop reason.
        const bool incomplete = !rootListingComplete_ || rootMissingScopes_ >= 1 || stopReason_.has_value();
        auto report = summary<CloudScanReport>(totals_, incomplete);
        report.stopReason = stopReason_.value_or(CloudScanStopReason::completed);
        // The same report is emitted and returned, so the caller's event stream always ends with
        // it.
        emit_(CloudScanEvent::forReport(report));
        return report;
    }

    // These references outlive the session because the session is a local of CloudScanEngine::run.
    const CloudScanConfiguration& configuration_;
    CloudMetadataSource& source_;
    const CloudScanEngine::Clock& now_;
    const CloudScanEngine::Emit& emit_;
    double started_ = 0;
    double lastEmissionTime_ = 0;
    std::int64_t lastEmissionEntries_ = 0;
    std::int64_t scannedEntries_ = 0;
    std::int64_t rowCount_ = 0;
    CloudTotalsAccumulator totals_;
    // Empty between top-level entries; while set, entry counts and snapshots go to it.
    std::optional<CloudRowState> currentRow_;
    std::optional<CloudScanStopReason> stopReason_;
    // Set only when the root cursor reports the end of its names.
    bool rootListingComplete_ = false;
    std::int64_t rootMissingScopes_ = 0;
};

}  // namespace

// An empty clock falls back to systemUptime.
CloudScanEngine::CloudScanEngine(std::shared_ptr<CloudMetadataSource> source, Clock now)
    : source_(std::move(source)), now_(now ? std::move(now) : Clock(&CloudScanEngine::systemUptime)) {}

CloudScanReport CloudScanEngine::run(const CloudScanConfiguration& configuration, const Emit& emit) const {
    // A new session per call keeps all scan state out of the engine, so run can be const and
    // called again.
    CloudScanSession session(configuration, *source_, now_, emit);
    return session.run();
}

double CloudScanEngine::systemUptime() noexcept {
    // The coarse clock reads without a hardware counter; its few milliseconds of resolution are
    // plenty for a deadline checked at every name.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    // For example, 12 s and 500,000,000 ns give 12.5.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace corvane
