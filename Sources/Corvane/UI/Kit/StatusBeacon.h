#pragma once
// The status banner under a screen: it shows the model's last status message and decides by
// itself whether the message reports a stop, a problem or a success.
//
// Classification (pure, `StatusBeaconRules`): a stopped scan wins, then an explicit request for
// attention, then any failure word found in the message (as given, before lookup) after folding
// case and removing diacritics the same way in every locale. Besides the twelve failure words,
// a short list of attention phrases covers the model's own failure texts that name no failure
// word ("Helper amministrativo non disponibile: …", "Alcune misure sono parziali …").

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include <QColor>
#include <QWidget>

class QAbstractButton;

namespace corvane::ui {

enum class StatusBeaconState { stopped, attention, done };

struct StatusBeaconRules {
    // Compared as stored: lower case, no accents.
    static constexpr std::array<std::string_view, 12> failureWords{
        "errore", "error",        "failed",        "impossibile",     "interrotta",      "annullata",
        "non posso", "chiudi prima", "non esiste", "doesn't exist", "does not exist", "no such file",
    };
    // Folded stems of the model's own failure texts that contain none of the words above.
    static constexpr std::array<std::string_view, 20> attentionPhrases{
        "non disponibil",     // "Helper amministrativo non disponibile: …", "… parziali o non disponibili."
        "non e disponibil",   // "Mail non è disponibile su questo Mac."
        "non e complet",      // "Il ripristino di alcune app non è completo. …"
        "parzial",            // "Alcune misure sono parziali …", "Elenco parziale: …", "Rimozione parziale."
        "aggiorna l’helper",  // "Aggiorna l’helper per usare le nuove operazioni di pulizia."
        "interrotto",         // "Test della connessione interrotto: …"
        "non puo",            // "Corvane non può far uscire …"
        "non ha accettato",   // "… non ha accettato la richiesta di uscita."
        "ripeti la lettura",  // "La selezione non è più valida. Ripeti la lettura."
        // A removal that changed nothing, or left some of what was chosen, never reads as done.
        "nessun elemento spostat",  // "Nessun elemento spostato nel Cestino."
        "nessun elemento rimoss",   // "Nessun elemento rimosso."
        "nessuna modifica",         // "Nessuna modifica: gli elementi scelti non c’erano più."
        "non spostat",              // "Non spostati nel Cestino perché cambiati …", "… quindi non spostati: …"
        "nothing was moved",        // the same in English
        "no items removed",
        "nothing was changed",
        "not moved",
        "could not move",
        "non ha consentito",  // "macOS non ha consentito la rimozione di …": nothing was removed
        "did not allow",
    };

    // Case folded (Unicode default folding, no locale) with diacritics removed (NFD, marks dropped).
    static std::string fold(std::string_view text);
    static bool containsFailureWord(std::string_view message);
    static StatusBeaconState classify(std::string_view message, bool requiresAttention, bool isScanStopped);

    // The symbol name and the title key of a state.
    static const char* symbol(StatusBeaconState state);
    static const char* titleKey(StatusBeaconState state);
    // Coral for attention, else the accent.
    static QColor tint(StatusBeaconState state, const QColor& accent);
};

class StatusBeacon : public QWidget {
    Q_OBJECT
public:
    explicit StatusBeacon(QWidget* parent = nullptr);

    // `message` is the raw status text; it is looked up (L10n::tr) for display only.
    void setMessage(const QString& message);
    void setAccent(const QColor& accent);
    void setRequiresAttention(bool requiresAttention);
    void setScanStopped(bool stopped);

    QString message() const { return message_; }
    StatusBeaconState state() const;
    // The looked-up message as drawn: at most three lines, the last elided.
    QStringList displayedLines() const;
    QAbstractButton* closeButton() const { return close_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList layoutLines(qreal width) const;
    qreal textWidth(int width) const;

    QString message_;
    QColor accent_;
    bool requiresAttention_ = false;
    bool scanStopped_ = false;
    QAbstractButton* close_;
};

}  // namespace corvane::ui
