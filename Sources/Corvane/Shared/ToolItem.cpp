/*
 * Keeps one row of names per tool in a table indexed by the ToolKind value, so each accessor is a
 * single lookup. toolKindFromString is a linear search back through the same rows. ToolItem::id
 * joins a kind's raw name and a path.
 */
#include "Corvane/Shared/ToolItem.h"

namespace corvane {

namespace {

struct ToolInfo {
    std::string_view raw;
    std::string_view title;
    std::string_view detail;
    std::string_view symbol;
};

// Rows follow the order of the ToolKind enumerators: row i describes the kind whose integer value
// is i. title and detail are Italian keys and symbol is the symbol name.
constexpr std::array<ToolInfo, 10> kTools{{
    {"screenCleaning", "Pulizia dello schermo",
     "Oscura il display e intercetta l’input mentre pulisci lo schermo.", "display"},
    {"trash", "Cestino",
     "Rivedi il Cestino del Mac e dei dischi collegati, poi elimina solo gli elementi scelti.", "trash.fill"},
    {"aiClutter", "Disordine IA",
     "Cache, log e temporanei degli strumenti IA; modelli e dataset restano intatti.", "brain.head.profile.fill"},
    {"privacy", "Elementi di privacy",
     "Solo cache dei browser. Cronologia, cookie e password si gestiscono in Integrità.", "hand.raised.fill"},
    {"mailAttachments", "Allegati di Mail", "Copie locali degli allegati salvati da Mail.", "envelope.badge.fill"},
    {"orphanResiduals", "Residui di app", "Dati attribuibili ad applicazioni non più installate.",
     "puzzlepiece.extension.fill"},
    {"downloads", "Download", "File non modificati da almeno sei mesi nella cartella scelta.",
     "arrow.down.circle.fill"},
    {"similarImages", "Immagini simili", "Foto visivamente simili confrontate con hash percettivo.",
     "photo.stack.fill"},
    {"timeMachine", "Istantanee di Time Machine", "Istantanee locali elencate tramite tmutil.",
     "clock.arrow.circlepath"},
    {"appPermissions", "Permessi di applicazione", "Autorizzazioni registrate nel database TCC di macOS.",
     "lock.app.dashed"},
}};

// The kind's integer value is the index; each of the ten enumerators has its row in kTools.
const ToolInfo& toolItemInfo(ToolKind kind) noexcept { return kTools[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view toString(ToolKind kind) noexcept { return toolItemInfo(kind).raw; }
std::string_view title(ToolKind kind) noexcept { return toolItemInfo(kind).title; }
std::string_view detail(ToolKind kind) noexcept { return toolItemInfo(kind).detail; }
std::string_view symbol(ToolKind kind) noexcept { return toolItemInfo(kind).symbol; }

// Exact, case-sensitive comparison with each raw name; the matching row's position is the kind,
// e.g. "downloads" at row 6 gives ToolKind::downloads, and an unknown name gives nullopt.
std::optional<ToolKind> toolKindFromString(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < kTools.size(); ++i) {
        if (kTools[i].raw == raw) return static_cast<ToolKind>(i);
    }
    return std::nullopt;
}

// Example: a trash item at /tmp/a gives "trash:/tmp/a".
std::string ToolItem::id() const {
    std::string text(toString(kind));
    text.push_back(':');
    text += path;
    return text;
}

}  // namespace corvane
