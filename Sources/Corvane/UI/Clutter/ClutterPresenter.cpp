/*
 * Turns the files screen's model and view state into the texts, figures and choices it draws, with
 * no widgets involved. Most methods are static functions that take plain flags and counts and
 * return localized strings or small structs, and they apply one precedence throughout: a failed
 * search outranks a stopped one, a stopped one outranks "not yet searched", and a partial read
 * qualifies any "nothing found". The one stateful piece is LargeFileFilterIndex. It caches each
 * file's type on its first pass by type, so later changes to the filters skip that work;
 * filterLargeFiles builds a throwaway index for one-off calls.
 */
#include "Corvane/UI/Clutter/ClutterPresenter.h"

#include <algorithm>
#include <unordered_map>

#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane::ui {

namespace {

using FileReviewFilters::AccessAge;
using FileReviewFilters::FileType;
using FileReviewFilters::Size;

// Label keys for the modes, placed by ClutterMode's declaration order, because rawValue picks the
// entry at the enum's position; the symbol table below follows the same order.
constexpr std::array<std::string_view, 4> kClutterModeNames{"File grandi", "Duplicati", "Immagini simili", "Download"};
constexpr std::array<std::string_view, 4> kClutterModeSymbols{"arrow.up.right", "square.on.square", "photo.stack",
                                                              "arrow.down.circle"};
// Ordered as DuplicateReviewScope declares its cases: recentPictures, then all.
constexpr std::array<std::string_view, 2> kDuplicateScopeNames{"Recenti", "Tutti"};

// Decimal byte bounds of the size buckets, so 1 GB here is 10^9 and not 2^30; sizeMatches reads
// them as half-open ranges.
constexpr std::int64_t kHugeFileBytes = 1'000'000'000;
constexpr std::int64_t kMediumFileBytes = 500'000'000;
constexpr std::int64_t kSmallFileBytes = 50'000'000;

}  // namespace

// Each lookup indexes a table by the enum's position, so adding a case means adding an entry at
// the same place in its table.
std::string_view rawValue(ClutterMode mode) noexcept { return rawValues::rawValue(kClutterModeNames, mode); }
std::string_view symbol(ClutterMode mode) noexcept { return rawValues::rawValue(kClutterModeSymbols, mode); }
std::string_view rawValue(DuplicateReviewScope scope) noexcept { return rawValues::rawValue(kDuplicateScopeNames, scope); }

// ---- Filters ----

std::vector<std::uint32_t> LargeFileFilterIndex::filter(const LargeFileFilters& filters, Date now,
                                                        const LocalCalendar& calendar) const {
    // The type cache is filled only when a type filter is active and the cache does not yet have
    // one entry per file. Filtering by size or age alone never pays for it, and a later call on
    // the same index reuses the types it finds.
    if (filters.type != FileType::all && types_.size() != files_.size()) {
        // A file's type follows from its extension alone, and a list repeats few extensions.
        std::unordered_map<std::string, FileType> byExtension;
        // types_ is mutable, so this const method can fill it; a cache that only partly matches
        // the list is rebuilt from scratch rather than extended.
        types_.clear();
        types_.reserve(files_.size());
        for (const auto& file : files_) {
            std::string extension = PersonalPaths::lowercasedExtension(file.path);
            // The first file seen with a given extension decides the type for every later file
            // with that extension. For example, a.zip, b.zip and c.pdf need two calls to fileType,
            // not three.
            auto known = byExtension.find(extension);
            if (known == byExtension.end()) {
                const FileType type = FileReviewFilters::fileType(file);
                known = byExtension.emplace(std::move(extension), type).first;
            }
            // types_[i] must stay aligned with files_[i], because the loop below reads types_ by
            // the file's index.
            types_.push_back(known->second);
        }
    }
    // The access-age boundaries are computed once for the pass, not per file.
    const std::optional<FileReviewFilters::AccessAgeClassifier> ages =
        filters.age == AccessAge::all ? std::nullopt : std::make_optional(FileReviewFilters::AccessAgeClassifier(now, calendar));
    // Reserved for the worst case, in which every file passes.
    std::vector<std::uint32_t> passed;
    passed.reserve(files_.size());
    // The filters are checked in a fixed order: type, then size, then access age. A file is
    // dropped at its first mismatch, so the classifier runs only on files that pass the first two.
    for (std::size_t index = 0; index < files_.size(); ++index) {
        const LargeFileItem& file = files_[index];
        // types_ is read only under the same condition that filled it, so it is never indexed
        // while empty.
        if (filters.type != FileType::all && types_[index] != filters.type) continue;
        if (!ClutterPresenter::sizeMatches(filters.size, file.size)) continue;
        // ages holds a value exactly when an age filter is set, so the classifier never runs for
        // AccessAge::all.
        if (ages && (*ages)(file) != filters.age) continue;
        // The result holds positions into the caller's list rather than copies, so the caller can
        // map them back to its own rows.
        passed.push_back(static_cast<std::uint32_t>(index));
    }
    return passed;
}

// Buckets are half-open and do not overlap. For example, 750,000,000 bytes matches only medium,
// 1,000,000,000 matches only huge, and 49,999,999 matches no bucket but Size::all.
bool ClutterPresenter::sizeMatches(Size size, std::int64_t bytes) {
    switch (size) {
        case Size::all:
            return true;
        case Size::huge:
            return bytes >= kHugeFileBytes;
        case Size::medium:
            return bytes >= kMediumFileBytes && bytes < kHugeFileBytes;
        case Size::small:
            return bytes >= kSmallFileBytes && bytes < kMediumFileBytes;
    }
    // Reached only for a Size value outside the declared cases.
    return false;
}

std::vector<LargeFileItem> ClutterPresenter::filterLargeFiles(std::span<const LargeFileItem> files,
                                                              const LargeFileFilters& filters, Date now,
                                                              const LocalCalendar& calendar) {
    // The passing items are copied out in their original order.
    std::vector<LargeFileItem> passed;
    // The index exists only for this call, so the type cache is not kept between calls.
    for (const std::uint32_t index : LargeFileFilterIndex(files).filter(filters, now, calendar)) {
        passed.push_back(files[index]);
    }
    return passed;
}

// ---- Screen ----

ClutterPhase ClutterPresenter::phase(bool isWorking, bool didScanClutter) {
    // A running search takes priority: the progress phase shows even when results from an earlier
    // scan exist.
    if (isWorking) return ClutterPhase::progress;
    return didScanClutter ? ClutterPhase::results : ClutterPhase::landing;
}

// Returns nothing when neither flag is set, so the landing shows no note before any search or
// after one that delivered its lists.
std::optional<ClutterLandingNote> ClutterPresenter::landingNote(bool failed, bool stopped, const std::string& failure) {
    // A failure outranks a stop: it is what the user must know to try again.
    if (failed) {
        // With an empty failure text, the detail falls back to the generic "start it again" line
        // rather than showing "Motivo:" with nothing after it.
        return ClutterLandingNote{L10n::tr("L’ultima ricerca non è riuscita"),
                                  failure.empty() ? L10n::tr("Non ha dato alcun elenco: avviala di nuovo.")
                                                  : L10n::trFormat("Motivo: {0}", L10n::language(), failure),
                                  true};
    }
    if (stopped) {
        // A stop carries no reason, so its detail is always the generic line, and the note's flag
        // is false.
        return ClutterLandingNote{L10n::tr("L’ultima ricerca è stata interrotta"),
                                  L10n::tr("Non ha dato alcun elenco: avviala di nuovo."), false};
    }
    return std::nullopt;
}

ClutterScanKind ClutterPresenter::scanKind(ClutterMode mode) {
    // Only the duplicates mode narrows the scan; the large-file, similar-image and download modes
    // all start the full scan.
    return mode == ClutterMode::duplicates ? ClutterScanKind::duplicatesOnly : ClutterScanKind::everything;
}

std::string ClutterPresenter::progressTitle(ClutterMode mode) {
    // Large files are only measured, while every other mode compares contents, so two titles cover
    // all four modes.
    return L10n::tr(mode == ClutterMode::largeFiles ? "Misuro i file" : "Confronto il contenuto dei file");
}

std::string ClutterPresenter::progressNote() { return L10n::tr("Nessun elemento viene spostato durante l’analisi."); }
std::string ClutterPresenter::title() { return L10n::tr("File e duplicati"); }
std::string ClutterPresenter::subtitle() {
    return L10n::tr("Trova file grandi, copie identiche e immagini molto simili.");
}
// The mode's raw value is its catalogue key, translated here.
std::string ClutterPresenter::modeLabel(ClutterMode mode) { return L10n::tr(rawValue(mode)); }

std::optional<ClutterFolderName> ClutterPresenter::folderName(const std::optional<std::string>& root) {
    // Without a scanned root there is no name to show, and the title bar leaves its folder column
    // out.
    if (!root) return std::nullopt;
    // The name is the path's last component, kept as it is, and the path is the form that MacRoot
    // shows for the root.
    return ClutterFolderName{PathUtilities::lastPathComponent(*root), MacRoot::current().shownPath(*root)};
}

std::optional<ClutterFolderName> ClutterPresenter::titleBarFolder(bool didScanClutter,
                                                                  const std::optional<std::string>& root) {
    // Before any completed scan, the folder column stays hidden even when a root is known.
    if (!didScanClutter) return std::nullopt;
    return folderName(root);
}

// Precedence is failed, then stopped, then partial, then complete, so a run that both failed and
// read only part of the files reads as failed.
std::string ClutterPresenter::titleBarState(bool failed, bool stopped, bool partial) {
    if (failed) return L10n::tr("Analisi con errori");
    if (stopped) return L10n::tr("Analisi interrotta");
    if (partial) return L10n::tr("Analisi parziale");
    return L10n::tr("Analisi completata");
}

// ---- Landing ----

ClutterLandingTexts ClutterPresenter::landingTexts(ClutterMode mode) {
    switch (mode) {
        case ClutterMode::largeFiles:
            // The large-file text quotes AppModel's minimum size, so the figure shown always
            // matches the threshold the model applies.
            return {L10n::tr("Guarda tutti i file\nche pesano davvero."),
                    // The limit in the unit of every other figure (decimal MB).
                    L10n::format("Corvane mostra tutti i file di almeno {0}. La scansione non sposta nulla.",
                                 ByteText::format(AppModel::largeFileMinimumSize))};
        case ClutterMode::duplicates:
            // Smaller files are never compared: the floor is said, read from the search's own.
            return {L10n::tr("Trova copie identiche,\nbyte per byte."),
                    L10n::format("Corvane raggruppa i file di almeno {0} con lo stesso contenuto; quelli più piccoli non "
                                 "vengono confrontati. Il confronto usa SHA-256, non il nome del file.",
                                 ByteText::format(AppModel::duplicateMinimumSize))};
        case ClutterMode::similar:
            return {L10n::tr("Raggruppa gli scatti\nquasi uguali."),
                    L10n::tr("Corvane confronta miniature percettive per trovare scatti visivamente simili senza "
                             "modificarli.")};
        case ClutterMode::downloads:
            return {L10n::tr("Rimetti ordine\nnei download."),
                    L10n::tr("Corvane evidenzia solo i file fermi da almeno sei mesi nella cartella Download.")};
    }
    // Reached only for a mode value outside the declared cases.
    return {};
}

double ClutterPresenter::landingHeadlineSize(double width) { return std::min(std::max(width * 0.033, 31.0), 40.0); }
// 42 % of the width, capped with no lower bound: width 800 gives 336, and width 1200 gives 504,
// which becomes 430.
double ClutterPresenter::landingMascotWidth(double width) { return std::min(width * 0.42, 430.0); }

// ---- Empty states ----

ClutterPresenter::EmptyPage ClutterPresenter::emptyPage(ClutterMode mode, bool searched, bool partial,
                                                        std::size_t skippedImages, bool stopped,
                                                        const std::optional<std::string>& failure) {
    // A failure is checked first and outranks a stop. Every failure card offers "Riprova", and its
    // detail explains that no older list stands in for the failed one.
    if (failure) {
        // The engine's reason, then why no list shows; the button searches again.
        const std::string detail =
            L10n::format("{0} L’elenco di una ricerca precedente non viene mostrato come se fosse di questa.", *failure);
        switch (mode) {
            case ClutterMode::duplicates:
                return {{"exclamationmark.triangle.fill", "Ricerca dei duplicati non riuscita", detail}, "Riprova"};
            case ClutterMode::similar:
                return {{"exclamationmark.triangle.fill", "Ricerca delle immagini simili non riuscita", detail}, "Riprova"};
            case ClutterMode::downloads:
                return {{"exclamationmark.triangle.fill", "Controllo dei download non riuscito", detail}, "Riprova"};
            case ClutterMode::largeFiles:
                // Large files have no empty card here: this case and the two below fall through to
                // the final default-constructed EmptyPage, and largeFilesEmpty covers that mode
                // instead.
                break;
        }
    }
    // A stop wins over the searched and partial flags. Its button restarts the same search under
    // that search's own title.
    if (stopped) {
        const char* detail =
            "La ricerca è stata interrotta prima di finire: l’elenco di una ricerca precedente non viene mostrato "
            "come se fosse di questa.";
        switch (mode) {
            case ClutterMode::duplicates:
                return {{"doc.on.doc.fill", "Ricerca dei duplicati interrotta", detail}, "Cerca duplicati"};
            case ClutterMode::similar:
                return {{"photo.on.rectangle.angled", "Ricerca delle immagini simili interrotta", detail},
                        "Cerca immagini simili"};
            case ClutterMode::downloads:
                return {{"arrow.down.circle.fill", "Controllo dei download interrotto", detail}, "Controlla i download"};
            case ClutterMode::largeFiles:
                break;
        }
    }
    // With neither a failure nor a stop, a search that never ran comes first and is the only state
    // with a button. After a run, partial or skipped results only qualify the "none found"
    // message.
    switch (mode) {
        case ClutterMode::duplicates:
            if (!searched) {
                return {{"doc.on.doc.fill", "Duplicati non ancora cercati",
                         L10n::format("La ricerca confronta dimensione e SHA-256 dei file di almeno {0}, senza modificare "
                                      "i file.",
                                      ByteText::format(AppModel::duplicateMinimumSize))},
                        "Cerca duplicati"};
            }
            // After a partial run, "no duplicates" is limited to the files that were read.
            if (partial) {
                return {{"doc.on.doc.fill", "Nessun duplicato tra i file letti",
                         "Alcune posizioni non sono state esaminate completamente: i file che contengono non sono "
                         "stati confrontati."},
                        std::nullopt};
            }
            // "None found" covers the files the search compares, not the smaller ones.
            return {{"doc.on.doc.fill", "Confronto per contenuto",
                     L10n::format("Corvane confronta prima la dimensione e poi SHA-256 dei file di almeno {0}; quelli più "
                                  "piccoli non vengono confrontati. Due nomi uguali non bastano.",
                                  ByteText::format(AppModel::duplicateMinimumSize))},
                    std::nullopt};
        case ClutterMode::similar:
            if (!searched) {
                return {{"photo.on.rectangle.angled", "Immagini simili non ancora cercate",
                         "La ricerca confronta le immagini per aspetto, senza modificarle."},
                        "Cerca immagini simili"};
            }
            // Skipped images are checked before partial, so a run with 3 undecoded pictures
            // reports those 3 even if it also read some locations only in part.
            if (skippedImages > 0) {
                return {{"photo.on.rectangle.angled", "Nessuna serie simile tra le immagini lette",
                         L10n::format("{0} immagini non esaminate: l’elenco qui sopra dice quali e perché.",
                                      static_cast<std::int64_t>(skippedImages))},
                        std::nullopt};
            }
            if (partial) {
                return {{"photo.on.rectangle.angled", "Nessuna serie simile tra le immagini lette",
                         "Alcune posizioni non sono state esaminate completamente: le immagini che contengono non "
                         "sono state confrontate."},
                        std::nullopt};
            }
            return {{"photo.on.rectangle.angled", "Nessuna serie simile",
                     "Le immagini vengono confrontate per aspetto, non per nome."},
                    std::nullopt};
        case ClutterMode::downloads:
            if (!searched) {
                return {{"arrow.down.circle.fill", "Download non ancora controllati",
                         "La ricerca elenca i file fermi da almeno sei mesi nella cartella Download."},
                        "Controlla i download"};
            }
            if (partial) {
                return {{"arrow.down.circle.fill", "Nessun download fermo tra quelli letti",
                         "Alcune posizioni non sono state esaminate completamente: i file che contengono non sono "
                         "stati controllati."},
                        std::nullopt};
            }
            return {{"arrow.down.circle.fill", "Download in ordine", "Nessun download fermo da almeno sei mesi da rivedere."},
                    std::nullopt};
        case ClutterMode::largeFiles:
            break;
    }
    return {};
}

// ---- Confirmations ----

namespace {

// Every trash confirmation shares the same confirm and cancel titles, so the three dialogs differ
// only in title and message.
ClutterDialogTexts clutterTrashDialog(std::string title, std::string message) {
    return {std::move(title), std::move(message), L10n::tr("Sposta nel Cestino"), L10n::tr("Annulla")};
}

}  // namespace

ClutterDialogTexts ClutterPresenter::largeFileConfirmation(const std::optional<LargeFileItem>& pending) {
    // The file's own name is shown untranslated; only the fallback "il file" is looked up in the
    // catalogue.
    const std::string name =
        pending ? PathUtilities::lastPathComponent(pending->path) : L10n::tr("il file");
    // The message is left empty, which ClutterDialogTexts reads as no message.
    return clutterTrashDialog(L10n::format("Spostare {0} nel Cestino?", name), {});
}

ClutterDialogTexts ClutterPresenter::duplicateConfirmation(std::size_t marked, bool takesEveryCopy) {
    std::string message = L10n::tr(
        "I file resteranno recuperabili dal Cestino. La selezione suggerita conserva la copia più vecchia di ogni "
        "gruppo.");
    // The warning is appended after a space, so the base reassurance still comes first.
    if (takesEveryCopy) {
        message += " " + L10n::tr("Attenzione: in almeno un gruppo sono selezionate tutte le copie, quindi non ne "
                                  "resterà nessuna.");
    }
    // The count is filled into the title, for example "Spostare 4 file duplicati nel Cestino?".
    return clutterTrashDialog(L10n::format("Spostare {0} file duplicati nel Cestino?", marked), std::move(message));
}

ClutterDialogTexts ClutterPresenter::similarConfirmation(std::size_t marked, bool takesEveryImage) {
    std::string message = L10n::tr(
        "Le immagini resteranno recuperabili dal Cestino. La copia consigliata non viene selezionata "
        "automaticamente.");
    // Same layout as the duplicate dialog, with the warning about a whole series kept last.
    if (takesEveryImage) {
        message += " " + L10n::tr("Attenzione: in almeno una serie sono selezionate tutte le immagini, quindi non ne "
                                  "resterà nessuna.");
    }
    return clutterTrashDialog(L10n::format("Spostare {0} immagini nel Cestino?", marked), std::move(message));
}

// ---- Summary ----

std::array<ClutterFigure, 4> ClutterPresenter::summary(const SummaryInput& input) {
    // In large-file mode, the figure sums the bytes of the screen's filtered list; in every other
    // mode it sums the model's reviewable list, so the filters affect the strip only while their
    // list is on screen.
    const std::int64_t largeBytes =
        input.mode == ClutterMode::largeFiles ? input.filteredLargeFileBytes : input.reviewableLargeFileBytes;
    // A search that never ran has found nothing yet: no zero for it.
    // Nor for one that was stopped before it gave its list.
    // Nor for one that failed.
    struct Labels {
        const char* found;
        const char* notSearched;
        const char* stopped;
        const char* failed;
    };
    // Each figure applies the same precedence: failed, then stopped, then searched or not. Each of
    // the three non-searched states shows "—" instead of a zero, with a label saying why; the
    // formatted value is built in every case but used only when searched.
    const auto figure = [](bool searched, bool stopped, bool failed, std::string value, const Labels& labels) {
        if (failed) return ClutterFigure{"—", L10n::tr(labels.failed)};
        if (stopped) return ClutterFigure{"—", L10n::tr(labels.stopped)};
        return searched ? ClutterFigure{std::move(value), L10n::tr(labels.found)}
                        : ClutterFigure{"—", L10n::tr(labels.notSearched)};
    };
    // The four figures come in a fixed order: large files, duplicates, similar images, downloads.
    return {{
        figure(input.searchedLargeFiles, input.stoppedLargeFiles, input.failedLargeFiles, ByteText::format(largeBytes),
               {"file grandi", "file grandi non cercati", "file grandi: ricerca interrotta",
                "file grandi: ricerca non riuscita"}),
        figure(input.searchedDuplicates, input.stoppedDuplicates, input.failedDuplicates,
               std::to_string(input.duplicateFiles),
               {"duplicati", "duplicati non cercati", "duplicati: ricerca interrotta", "duplicati: ricerca non riuscita"}),
        figure(input.searchedSimilarImages, input.stoppedSimilarImages, input.failedSimilarImages,
               std::to_string(input.recentSimilarImages),
               {"simili recenti", "immagini simili non cercate", "immagini simili: ricerca interrotta",
                "immagini simili: ricerca non riuscita"}),
        figure(input.searchedDownloads, input.stoppedDownloads, input.failedDownloads, std::to_string(input.downloads),
               {"download", "download non cercati", "download: controllo interrotto", "download: controllo non riuscito"}),
    }};
}

std::string ClutterPresenter::partialNotice() {
    return L10n::tr("Elenco parziale: alcune posizioni non sono state esaminate completamente.");
}

std::string ClutterPresenter::skippedImagesTitle(std::size_t count) {
    return L10n::format("Immagini non esaminate: {0}", static_cast<std::int64_t>(count));
}

std::string ClutterPresenter::skippedImageReason(PersonalScanPlanner::FailureReason::Kind kind) {
    using Kind = PersonalScanPlanner::FailureReason::Kind;
    // The five image-specific kinds get their own wording; every other kind falls back to "file
    // illeggibile".
    switch (kind) {
        case Kind::imageTooLarge: return L10n::tr("immagine troppo grande");
        case Kind::imageTooCostly: return L10n::tr("troppo costosa da decodificare");
        case Kind::imageUnsupported: return L10n::tr("codifica non supportata");
        case Kind::imageDamaged: return L10n::tr("immagine danneggiata");
        case Kind::imageDecoderFailed: return L10n::tr("la decodifica non è riuscita");
        default: return L10n::tr("file illeggibile");
    }
}

std::string ClutterPresenter::skippedImageRow(const PersonalScanPlanner::Failure& failure) {
    // The file name is whatever follows the last '/'. A url with no slash is used whole, and a url
    // ending in '/' yields an empty name.
    const std::size_t slash = failure.url.find_last_of('/');
    const std::string name = slash == std::string::npos ? failure.url : failure.url.substr(slash + 1);
    return L10n::format("{0}: {1}", name, skippedImageReason(failure.reason.kind));
}

// ---- Large-file list ----

std::string ClutterPresenter::fileTypeLabel(FileType type) {
    // Reached after the switch only for a type outside the declared cases, which returns an empty
    // string; the same holds for the two label switches below.
    switch (type) {
        case FileType::all: return L10n::tr("Tutti i tipi");
        case FileType::archives: return L10n::tr("Archivi");
        case FileType::documents: return L10n::tr("Documenti");
        case FileType::images: return L10n::tr("Immagini");
        case FileType::videos: return L10n::tr("Video");
        case FileType::other: return L10n::tr("Altro");
    }
    return {};
}

std::string ClutterPresenter::sizeLabel(Size size) {
    switch (size) {
        case Size::all: return L10n::tr("Tutte le dimensioni");
        // These labels must match the bounds in sizeMatches and kHugeFileBytes, kMediumFileBytes
        // and kSmallFileBytes.
        case Size::huge: return L10n::tr("Almeno 1 GB");
        case Size::medium: return L10n::tr("Da 500 MB a 1 GB");
        case Size::small: return L10n::tr("Da 50 a 500 MB");
    }
    return {};
}

std::string ClutterPresenter::accessAgeLabel(AccessAge age) {
    switch (age) {
        case AccessAge::all: return L10n::tr("Qualsiasi ultimo accesso");
        case AccessAge::olderThanYear: return L10n::tr("Oltre un anno");
        case AccessAge::sixMonthsToYear: return L10n::tr("Da 6 mesi a 1 anno");
        case AccessAge::monthToSixMonths: return L10n::tr("Da 1 a 6 mesi");
        case AccessAge::weekToMonth: return L10n::tr("Da 7 giorni a 1 mese");
        case AccessAge::lastWeek: return L10n::tr("Negli ultimi 7 giorni");
        case AccessAge::unknown: return L10n::tr("Ultimo accesso sconosciuto");
    }
    return {};
}

std::string ClutterPresenter::scopeLabel(PersonalFileReviewScope scope) {
    return L10n::tr(scope == PersonalFileReviewScope::standard ? "Filtri standard" : "Tutti i file rilevati");
}

std::string ClutterPresenter::scopeTooltip() {
    return L10n::tr(
        "I filtri standard escludono file di sviluppo e nomi di supporto, come license e credits. Tutti i file "
        "rilevati restano consultabili cambiando ambito.");
}

std::optional<std::string> ClutterPresenter::excludedText(PersonalFileReviewScope scope, std::size_t largeFiles,
                                                          std::size_t reviewable) {
    // Only the standard scope hides files, so the other scope gets no line at all.
    if (scope != PersonalFileReviewScope::standard) return std::nullopt;
    // Clamped at zero instead of wrapping the unsigned subtraction. For example, 12 large files
    // with 9 reviewable gives 3, and 9 with 12 gives 0.
    const std::size_t excluded = largeFiles >= reviewable ? largeFiles - reviewable : 0;
    return L10n::format("{0} esclusi dai filtri standard", excluded);
}

std::string ClutterPresenter::countLine(std::size_t files, std::int64_t bytes) {
    return L10n::format("{0} file · {1}", files, L10n::tr(ByteText::format(bytes)));
}

std::string ClutterPresenter::noMatches() { return L10n::tr("Nessun file corrisponde ai filtri."); }

std::string ClutterPresenter::largeFilesEmpty(const LargeFilesEmptyInput& input) {
    // Precedence: failure, then stop, then never searched. After that, foundFiles separates "the
    // filters hide everything" from "nothing large exists", and partial narrows either case to
    // what was read.
    if (input.failure) {
        return L10n::format("Ricerca dei file grandi non riuscita: {0} Avviala di nuovo per vedere l’elenco.", *input.failure);
    }
    if (input.stopped) {
        return L10n::tr("Ricerca dei file grandi interrotta prima di finire: avviala di nuovo per vedere l’elenco.");
    }
    if (!input.searched) return L10n::tr("File grandi non ancora cercati.");
    if (input.foundFiles) {
        return L10n::tr(input.partial ? "Nessun file tra quelli letti corrisponde ai filtri: alcune posizioni non sono "
                                        "state esaminate completamente."
                                      : "Nessun file corrisponde ai filtri.");
    }
    return L10n::tr(input.partial ? "Nessun file grande tra quelli letti: alcune posizioni non sono state esaminate "
                                    "completamente."
                                  : "Nessun file grande trovato.");
}

LargeFileRowTexts ClutterPresenter::largeFileRow(const LargeFileItem& file) {
    // The language is read once and passed to every lookup, so all pieces of one row come from the
    // same language.
    const std::string language = L10n::language();
    // Name and path are shown untranslated, while the caption, date, fallback and size go through
    // the catalogue.
    return {PathUtilities::lastPathComponent(file.path), MacRoot::current().shownPath(file.path), L10n::tr("Ultimo accesso", language),
            file.lastAccessedAt ? L10n::tr(L10n::date(*file.lastAccessedAt, language), language)
                                : L10n::tr("Non disponibile", language),
            L10n::tr(ByteText::format(file.size, language), language)};
}

std::string ClutterPresenter::fileSizeMeaning() {
    return L10n::tr("Dimensione dei file: la loro lunghezza. Un file sparso può occupare meno spazio sul disco.");
}

std::string ClutterPresenter::revealTooltip() { return L10n::tr("Mostra nel Finder"); }
std::string ClutterPresenter::trashTooltip() { return L10n::tr("Sposta nel Cestino"); }

// ---- Downloads ----

DownloadRowTexts ClutterPresenter::downloadRow(const ToolItem& item) {
    // As in largeFileRow, one language read serves the whole row; the item's detail is translated
    // and joined with the shown path as "<detail> · <path>".
    const std::string language = L10n::language();
    return {PathUtilities::lastPathComponent(item.path),
            L10n::trFormat("{0} · {1}", language, L10n::tr(item.detail, language), MacRoot::current().shownPath(item.path)),
            L10n::tr(ByteText::format(item.size, language), language)};
}

std::string ClutterPresenter::revealButton() { return L10n::tr("Mostra"); }

}  // namespace corvane::ui
