#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QSignalSpy>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/StatusBeacon.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace statusBeaconTests {

// Every outcome has its own symbol and title; only the three that ask the user to look are coral.
TEST(StatusBeaconRulesTests, EachOutcomeHasItsSymbolTitleAndTint) {
    struct Row {
        StatusOutcome outcome;
        const char* symbol;
        const char* title;
        bool coral;
    };
    const Row rows[] = {
        {StatusOutcome::working, "info.circle", "In corso", false},
        {StatusOutcome::notice, "info.circle", "Da sapere", false},
        {StatusOutcome::done, "checkmark", "Operazione conclusa", false},
        {StatusOutcome::partial, "exclamationmark", "Conclusa in parte", true},
        {StatusOutcome::refused, "hand.raised.fill", "Non eseguita", true},
        {StatusOutcome::failed, "exclamationmark", "Non riuscita", true},
        {StatusOutcome::stopped, "stop.fill", "Scansione interrotta", false},
        {StatusOutcome::cancelled, "xmark", "Annullata", false},
    };
    const QColor accent = CorvaneTheme::violet();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(toString(row.outcome)));
        EXPECT_STREQ(StatusBeaconRules::symbol(row.outcome), row.symbol);
        EXPECT_STREQ(StatusBeaconRules::titleKey(row.outcome), row.title);
        EXPECT_EQ(StatusBeaconRules::tint(row.outcome, accent), row.coral ? CorvaneTheme::coral() : accent);
    }
}

// The colour of the tinted bar at the beacon's left edge, as drawn.
QColor paintedBar(StatusBeacon& beacon) {
    const QImage image = beacon.grab().toImage();
    return image.pixelColor(15, image.height() / 2);
}

// The words of a message decide nothing: a refusal that names no failure word is drawn coral, and
// a success whose text happens to hold "errore" or "interrotta" is drawn as done.
TEST(StatusBeaconTests, DrawsTheOutcomeItIsGivenWhateverTheWords) {
    StatusBeacon beacon;
    beacon.resize(520, 80);
    beacon.setAccent(CorvaneTheme::mint());
    struct Row {
        const char* message;
        StatusOutcome outcome;
        QColor bar;
    };
    const Row rows[] = {
        {"Corvane non esegue /usr/sbin/periodic come amministratore: si trova nel Mac analizzato.", StatusOutcome::refused,
         CorvaneTheme::coral()},
        {"Registro errore svuotato. Sessione interrotta chiusa.", StatusOutcome::done, CorvaneTheme::mint()},
        {"Mappa completata: 3 elementi.", StatusOutcome::partial, CorvaneTheme::coral()},
        {"Scansione interrotta. Puoi avviarla di nuovo quando vuoi.", StatusOutcome::stopped, CorvaneTheme::mint()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        beacon.setMessage(QString::fromUtf8(row.message));
        beacon.setOutcome(row.outcome);
        EXPECT_EQ(beacon.outcome(), row.outcome);
        const QColor bar = paintedBar(beacon);
        EXPECT_NEAR(bar.redF(), row.bar.redF(), 0.05);
        EXPECT_NEAR(bar.greenF(), row.bar.greenF(), 0.05);
        EXPECT_NEAR(bar.blueF(), row.bar.blueF(), 0.05);
    }
}

// A long message is drawn whole, however many lines it takes: explicit breaks kept, every wrapped
// line shown, nothing replaced by an ellipsis; the banner grows with it.
TEST(StatusBeaconTests, ShowsEveryLineOfALongMessage) {
    StatusBeacon beacon;
    beacon.resize(480, 100);
    const QString paths = QStringLiteral("Contenuti conservati per il recupero:\n/private/var/db/uno\n/private/var/db/due\n"
                                         "/private/var/db/tre\n/private/var/db/quattro");
    beacon.setMessage(paths);
    EXPECT_EQ(beacon.displayedLines(), paths.split(QLatin1Char('\n')));
    const int fiveLines = beacon.heightForWidth(480);

    const QString refusal = QStringLiteral(
        "Helper amministrativo non disponibile: Corvane non esegue /home/utente/Progetti/Corvane prova/build/"
        "Corvane.app/Contents/Helpers/CorvaneServiceManager come amministratore: il programma, o una cartella "
        "che lo contiene, può essere modificato da chi non è l’amministratore.");
    beacon.setMessage(refusal);
    const QStringList lines = beacon.displayedLines();
    EXPECT_GT(lines.size(), 3);
    EXPECT_EQ(lines.join(QLatin1Char(' ')).simplified().remove(QLatin1Char(' ')),
              QString(refusal).remove(QLatin1Char(' ')))
        << lines.join(QLatin1Char('|')).toStdString();
    for (const QString& line : lines) EXPECT_FALSE(line.contains(QChar(0x2026))) << line.toStdString();

    beacon.setMessage(QStringLiteral("Pulizia completata."));
    EXPECT_EQ(beacon.displayedLines(), QStringList{QStringLiteral("Pulizia completata.")});
    EXPECT_GT(fiveLines, beacon.heightForWidth(480));
}

TEST(StatusBeaconTests, CloseButtonAsksToDismiss) {
    StatusBeacon beacon;
    beacon.resize(520, 80);
    QSignalSpy dismissed(&beacon, &StatusBeacon::dismissRequested);
    beacon.closeButton()->click();
    EXPECT_EQ(dismissed.count(), 1);
}

}  // namespace statusBeaconTests
}  // namespace
}  // namespace corvane::ui
