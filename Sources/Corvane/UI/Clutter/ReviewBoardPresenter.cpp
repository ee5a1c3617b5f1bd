/*
 * Builds the texts the two review boards show, from plain figures the caller passes: rail headers
 * and rows, the middle pane's header and item rows, the inspector's name, type, folder and facts,
 * and the action bar. Most functions read `L10n::language()` once and pass it to every lookup, so
 * one call's texts share a language. Sizes go through `ByteText`, dates through `L10n::date` and
 * folders through `MacRoot`'s shown path. Every formatted result is then looked up like any other
 * text. Nothing is stored between calls.
 */
#include "Corvane/UI/Clutter/ReviewBoardPresenter.h"

#include <utility>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane::ui {

namespace {

// A size or a date as shown: formatted, then looked up like every text of the boards.
std::string reviewBytes(std::int64_t bytes, const std::string& language) {
    // The formatted size itself is used as the lookup key, so a translation can replace a unit or
    // a separator.
    return L10n::tr(ByteText::format(bytes, language), language);
}

// A group's total and what it gives back, shown together: one precision for both.
std::pair<std::string, std::string> reviewBytesAlike(std::int64_t total, std::int64_t reclaimable,
                                                     const std::string& language) {
    // Reads `texts[0]` and `texts[1]`, so it relies on `formatAlike` giving one text per value, in
    // the order given: total first, reclaimable second.
    const std::vector<std::string> texts = ByteText::formatAlike({total, reclaimable}, language);
    return {L10n::tr(texts[0], language), L10n::tr(texts[1], language)};
}

// A missing date shows the translated "Non disponibile" instead of an empty field.
std::string reviewDate(const std::optional<Date>& date, const std::string& language) {
    return date ? L10n::tr(L10n::date(*date, language), language) : L10n::tr("Non disponibile", language);
}

}  // namespace

// ---- Rails ----

ReviewRailHeaderTexts ReviewBoardPresenter::duplicateRailHeader(std::size_t groups, DuplicateReviewScope scope) {
    const std::string language = L10n::language();
    // Every kind of file, from the search's floor up: smaller files were not compared.
    const std::string kind =
        scope == DuplicateReviewScope::recentPictures
            ? L10n::tr("Immagini sulla Scrivania, ultimi 3 mesi", language)
            : L10n::trFormat("File identici di almeno {0}", language,
                             ByteText::format(AppModel::duplicateMinimumSize, language));
    // The subtitle joins the group count and the scope's kind. For 12 groups in `recentPictures`
    // it reads "12 gruppi · " followed by the desktop-pictures text. For any other scope, the kind
    // carries the search's minimum size, formatted in the same language.
    return {L10n::tr("Duplicati trovati", language), L10n::trFormat("{0} gruppi · {1}", language, groups, kind)};
}

ReviewRailHeaderTexts ReviewBoardPresenter::similarRailHeader(std::size_t groups) {
    return {L10n::tr("Serie trovate"), L10n::format("{0} gruppi da confrontare", groups)};
}

// The scope's raw value is itself the lookup key.
std::string ReviewBoardPresenter::scopeLabel(DuplicateReviewScope scope) { return L10n::tr(rawValue(scope)); }
std::string ReviewBoardPresenter::railEmptyTitle() { return L10n::tr("Nessun risultato in questa vista"); }
std::string ReviewBoardPresenter::railEmptyDetail() {
    // What the Recent view holds, so an empty one is not read as "no duplicates".
    return L10n::tr("Recenti mostra solo immagini degli ultimi 3 mesi con una copia sulla Scrivania. Passa a Tutti "
                    "per vedere gli altri gruppi.");
}

// Four texts: the name, the copies and total, the reclaimable figure, and a warning. The warning
// is left empty unless every copy of the group is marked.
ReviewRailRowTexts ReviewBoardPresenter::duplicateRailRow(const std::string& name, std::size_t copies, std::int64_t total,
                                                          std::int64_t reclaimable, bool everyItemMarked) {
    const std::string language = L10n::language();
    const auto [totalText, reclaimableText] = reviewBytesAlike(total, reclaimable, language);
    // The total and the reclaimable figure come from one `reviewBytesAlike` call, so they share a
    // precision. For example, 1.2 GB beside 0.8 GB rather than 1.2 GB beside 800 MB.
    return {name, L10n::trFormat("{0} copie · {1}", language, copies, totalText),
            L10n::trFormat("{0} recuperabili", language, reclaimableText),
            everyItemMarked ? L10n::tr("Tutte le copie di questo gruppo sono selezionate: non ne resterà nessuna.", language)
                            : std::string()};
}

ReviewRailRowTexts ReviewBoardPresenter::similarRailRow(std::size_t images, std::int64_t total, std::int64_t reclaimable,
                                                        bool everyItemMarked) {
    const std::string language = L10n::language();
    const auto [totalText, reclaimableText] = reviewBytesAlike(total, reclaimable, language);
    // A similar series has no name to show, so the title is the image count. The third text stays
    // empty, and the reclaimable figure sits in the second line beside the total.
    return {L10n::trFormat("{0} immagini", language, images),
            L10n::trFormat("{0} · {1} recuperabili", language, totalText, reclaimableText),
            {},
            everyItemMarked
                ? L10n::tr("Tutte le immagini di questa serie sono selezionate: non ne resterà nessuna.", language)
                : std::string()};
}

// ---- Middle pane ----

ReviewPaneHeaderTexts ReviewBoardPresenter::paneHeader(ReviewBoardKind kind) {
    const std::string language = L10n::language();
    // Only the title and the hint differ between the kinds; the suggest button reads "Suggerite"
    // on both boards.
    if (kind == ReviewBoardKind::duplicates) {
        return {L10n::tr("Copie", language), L10n::tr("Seleziona i file da spostare nel Cestino", language),
                L10n::tr("Suggerite", language)};
    }
    return {L10n::tr("Provini", language), L10n::tr("Clicca per includere o escludere", language),
            L10n::tr("Suggerite", language)};
}

std::string ReviewBoardPresenter::copiesEmpty() { return L10n::tr("Nessun gruppo da esaminare"); }

ReviewItemTexts ReviewBoardPresenter::item(ReviewBoardKind kind, const std::string& path, std::int64_t size, bool keeper,
                                           bool marked) {
    const std::string language = L10n::language();
    // Only a duplicate row gets the folder (empty for a tile). The last text is the accessible
    // description, the name followed by the mark state.
    const std::string name = PathUtilities::lastPathComponent(path);
    const bool duplicates = kind == ReviewBoardKind::duplicates;
    // The state words agree with the item: masculine for a file, feminine for an image. An
    // unmarked image reads "da conservare" rather than "non selezionata".
    const char* state = duplicates ? (marked ? "selezionato per il Cestino" : "non selezionato")
                                   : (marked ? "selezionata per il Cestino" : "da conservare");
    return {name, duplicates ? folder(path) : std::string(), reviewBytes(size, language),
            keeper ? L10n::tr("Conserva", language) : std::string(),
            L10n::trFormat("{0}, {1}", language, name, L10n::tr(state, language))};
}

// ---- Inspector ----

std::string ReviewBoardPresenter::typeLabel(const std::string& path, std::string_view fallback) {
    std::string extension = PathUtilities::pathExtension(path);
    if (extension.empty()) return L10n::tr(fallback);
    // Only ASCII a–z are raised; other bytes stay as they are. For example, "scan.jpeg" gives
    // "JPEG", while a path without an extension gives the translated fallback ("FILE" or
    // "IMMAGINE").
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return L10n::tr(extension);
}

std::string ReviewBoardPresenter::folder(const std::string& path) {
    // The folder is the item's parent directory, shown the way `MacRoot::current()` presents
    // paths.
    return MacRoot::current().shownPath(PathUtilities::deletingLastPathComponent(path));
}

namespace {

// Shared by both inspectors. A marked item offers the undo label with the "arrow.uturn.backward"
// symbol, an unmarked one the trash label and symbol. The symbol names are not translated.
void setReviewMarkButton(ReviewInspectorTexts& texts, bool marked, const std::string& language) {
    texts.marked = marked;
    texts.markButton = L10n::tr(marked ? "Non rimuovere" : "Seleziona per il Cestino", language);
    texts.markSymbol = marked ? "arrow.uturn.backward" : "trash";
    texts.reveal = L10n::tr("Mostra nel Finder", language);
}

}  // namespace

ReviewInspectorTexts ReviewBoardPresenter::duplicateInspector(const LargeFileItem& file, bool marked) {
    const std::string language = L10n::language();
    ReviewInspectorTexts texts;
    texts.name = PathUtilities::lastPathComponent(file.path);
    texts.type = typeLabel(file.path, "FILE");
    texts.folder = folder(file.path);
    // The facts are listed in this order: size, creation date, modification date. A missing date
    // reads "Non disponibile".
    texts.facts = {{L10n::tr("Dimensione", language), reviewBytes(file.size, language)},
                   {L10n::tr("Creato", language), reviewDate(file.createdAt, language)},
                   {L10n::tr("Modificato", language), reviewDate(file.modifiedAt, language)}};
    setReviewMarkButton(texts, marked, language);
    return texts;
}

ReviewInspectorTexts ReviewBoardPresenter::similarInspector(const SimilarImage& image, bool marked) {
    const std::string language = L10n::language();
    ReviewInspectorTexts texts;
    texts.name = PathUtilities::lastPathComponent(image.path);
    texts.type = typeLabel(image.path, "IMMAGINE");
    texts.folder = folder(image.path);
    // With no dimensions, the "Non disponibile" text takes their place. Either way the value is
    // passed to the lookup, so a dimension string such as a width-by-height pair is looked up too.
    const std::optional<std::string> dimensions = image.dimensions();
    texts.facts = {{L10n::tr("Dimensione", language), reviewBytes(image.size, language)},
                   {L10n::tr("Risoluzione", language), L10n::tr(dimensions.value_or("Non disponibile"), language)},
                   {L10n::tr("Modificata", language), reviewDate(image.modifiedAt, language)}};
    setReviewMarkButton(texts, marked, language);
    return texts;
}

// ---- Action bar ----

ReviewActionBarTexts ReviewBoardPresenter::actionBar(ReviewBoardKind kind, std::size_t marked, std::int64_t bytes) {
    const std::string language = L10n::language();
    const bool duplicates = kind == ReviewBoardKind::duplicates;
    ReviewActionBarTexts texts;
    // The count is bare digits from `std::to_string`, not localized.
    texts.count = std::to_string(marked);
    // With nothing marked, `bytes` is ignored, and the title and line turn into a hint toward
    // choosing items or the suggested selection.
    if (marked > 0) {
        texts.title = L10n::tr(duplicates ? "Pronti per il Cestino" : "Pronte per il Cestino", language);
        texts.line = L10n::trFormat("{0} recuperabili", language, reviewBytes(bytes, language));
    } else {
        texts.title = L10n::tr(duplicates ? "Nessun duplicato selezionato" : "Nessuna immagine selezionata", language);
        texts.line = L10n::tr(duplicates ? "Scegli le copie oppure usa la selezione suggerita"
                                         : "Controlla i provini o usa la selezione suggerita",
                              language);
    }
    // These three button labels are set whatever the count; the mark count does not change them.
    texts.deselect = L10n::tr("Deseleziona", language);
    texts.suggestAll = L10n::tr("Seleziona copie suggerite", language);
    texts.trash = L10n::tr("Sposta nel Cestino", language);
    return texts;
}

}  // namespace corvane::ui
