#pragma once
// The uninstall review's logic without widgets: which situation it shows (search running,
// search to complete with "Riprova", no leftovers, the two groups), the split of the leftovers
// by advice, every size, count and confirmation text, and which controls are enabled. Pure
// functions of one ApplicationRemovalReview and the model's working flag.
//
// Texts come back looked up in the current language, except names and paths (shown as they
// stand) and PrimaryButton titles. Main thread only; nothing here touches the disk.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Applications/ApplicationRemovalReview.h"
#include "Corvane/Scanner/RemovalGuidance.h"
#include "Corvane/UI/Shell/ConfirmationPresenter.h"

namespace corvane::ui {

// What stands below "File collegati".
enum class RemovalReviewSituation { searching, searchToComplete, noLeftovers, groups };

struct RemovalResidualGroup {
    std::string title;  // "Cache e log" or "Da verificare"
    std::vector<AppResidual> items;  // scan order
};

struct RemovalResidualRow {
    std::string name;           // last path component, as it stands
    std::string path;           // with the home folder as "~"
    std::string tooltip;        // the full path (Mac spelling)
    std::string reason;         // looked up
    std::string sizeText;
    bool checked = false;
    bool operator==(const RemovalResidualRow&) const = default;
};

struct RemovalApplicationRow {
    bool trashed = false;       // "App spostata nel Cestino" in place of checkbox and size
    std::string trashedText;
    std::string name;
    std::string path;           // with "~"
    std::string tooltip;
    std::string sizeText;
    bool checked = false;
    bool operator==(const RemovalApplicationRow&) const = default;
};

struct RemovalFooter {
    std::optional<std::string> totalText;  // only with a selection
    std::string countText;
    bool moveDisabled = true;
    bool operator==(const RemovalFooter&) const = default;
};

struct ApplicationRemovalPresenter {
    static RemovalReviewSituation situation(const ApplicationRemovalReview& review, bool isWorking);
    // Search running, or the move: nothing may change and the screen may not be left.
    static bool backDisabled(bool isWorking) { return isWorking; }
    // The choices are frozen while the model works: a running move would not see them.
    static bool checkboxesEnabled(bool isWorking) { return !isWorking; }

    static std::string backTitle();
    static std::string subtitle();
    static std::string applicationSectionTitle();
    static std::string relatedFilesTitle();
    // The folders the search could not list, each with the system's reason; none when it read all.
    static std::optional<std::string> unreadableWarning(const ApplicationRemovalReview& review);
    // The text of an empty search: nothing found, or nothing among the folders it could read.
    static std::string noLeftoversText(const ApplicationRemovalReview& review);
    static std::string searchingText();
    static std::string searchToCompleteText();
    static std::string retryTitle();

    // The disposable leftovers ("Cache e log") and the others ("Da verificare"), each only when
    // it holds something, in scan order.
    static std::vector<RemovalResidualGroup> groups(const ApplicationRemovalReview& review);
    // "≥ " before a partial size; "Non misurabile" for an unavailable one.
    static std::string sizeLabel(std::int64_t bytes, DiskMeasurementState state);
    static std::string countText(std::size_t count);
    static RemovalApplicationRow applicationRow(const ApplicationRemovalReview& review, const std::string& home);
    static RemovalResidualRow residualRow(const ApplicationRemovalReview& review, const AppResidual& residual,
                                          const std::string& home);
    static RemovalFooter footer(const ApplicationRemovalReview& review, bool isWorking);
    static AlertRequest confirmation(const ApplicationRemovalReview& review);
    // The details sheet of one leftover.
    static RemovalGuidance guidance(const AppResidual& residual);
    static std::string removalKey();
    static std::string attributionKey();

    // `path` with `home` (and what is below it) written "~".
    static std::string abbreviatingHome(const std::string& path, const std::string& home);
    // A host path as shown: its Mac spelling inside a Mac root, the home folder written "~".
    static std::string shownPath(const std::string& path, const std::string& home);
};

}  // namespace corvane::ui
