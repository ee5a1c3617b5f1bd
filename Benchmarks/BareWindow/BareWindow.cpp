// The bare window the start-up benchmark measures Corvane against: a program linked to Qt Widgets
// alone (nothing of ours), showing one empty main window of Corvane's size. It stays open, to be
// watched from outside, until it is ended; with "--startup-probe" it prints "first-paint" and the
// processor time used so far ("first-paint cpu-ms=12.5") after its first painted frame and
// quits, as Corvane does with the same argument.
//
// "--first-screen-text" fills the window with plain labels holding the texts of Corvane's first
// screen (the overview with its sidebar) in its typefaces: the family Corvane picks, the same
// sizes and weights, word-wrapped where Corvane wraps. No pictures, gradients or shadows: what Qt
// alone needs to measure and draw that text, the floor under any window showing it.
#include <sys/resource.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

// The list alone, header only: nothing of Corvane is linked.
#include "Corvane/UI/Kit/FontFamilies.h"

namespace {

class FirstPaintProbe : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, [] {  // after this paint event has been handled, as Corvane's
                rusage usage{};
                ::getrusage(RUSAGE_SELF, &usage);  // every thread of the process
                const double cpuMilliseconds =
                    static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
                char number[32];  // a decimal point whatever the locale Qt set
                const auto written = std::to_chars(number, number + sizeof number, cpuMilliseconds,
                                                   std::chars_format::fixed, 1);
                std::printf("first-paint cpu-ms=%.*s\n", static_cast<int>(written.ptr - number), number);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool painted_ = false;
};

// The overview's first frame as it shows: each text in its size (device-independent pixels before
// the family's size factor), weight, and whether it wraps.
struct ShownText {
    bool inSidebar;
    double size;
    int weight;
    bool wraps;
    const char* text;
};
constexpr std::array<ShownText, 38> kFirstScreen{{
    {true, 18, 600, false, "Corvane"},
    {true, 10.5, 500, false, "spazio e sistema"},
    {true, 10.5, 500, false, "Esplora"},
    {true, 12.5, 600, false, "Panoramica"},
    {true, 12.5, 400, false, "Mappa disco"},
    {true, 12.5, 400, false, "File e duplicati"},
    {true, 12.5, 400, false, "Copie cloud"},
    {true, 10.5, 500, false, "Controlla"},
    {true, 12.5, 400, false, "Recupero spazio"},
    {true, 12.5, 400, false, "Applicazioni"},
    {true, 12.5, 400, false, "Avvio e sistema"},
    {true, 10.5, 500, false, "Gestisci"},
    {true, 12.5, 400, false, "Integrità"},
    {true, 12.5, 400, false, "Stato del Mac"},
    {true, 10.5, 500, false, "Altri strumenti"},
    {true, 12.5, 400, false, "Attività"},
    {true, 12.5, 400, false, "Strumenti"},
    {true, 11, 600, false, "Analisi locale"},
    {true, 9.5, 400, false, "I file restano su questo Mac"},
    {false, 27, 600, false, "Panoramica"},
    {false, 12.5, 400, true, "Spazio, applicazioni e integrità in un solo controllo."},
    {false, 15, 600, false, "Permessi di Corvane"},
    {false, 12.5, 600, false, "Accesso completo al disco"},
    {false, 11.5, 400, true, "Include le cartelle protette nell’analisi."},
    {false, 12.5, 600, false, "Helper amministrativo"},
    {false, 11.5, 400, true, "Disponibile nella versione firmata di Corvane."},
    {false, 38, 700, true, "Cosa occupa il disco"},
    {false, 13.5, 400, true,
     "Corvane misura cache, applicazioni e cartelle. Controlla nomi, categorie e dimensioni prima di qualsiasi "
     "rimozione."},
    {false, 11.5, 500, false, "Spazio recuperabile"},
    {false, 11.5, 600, false, "Da misurare"},
    {false, 11.5, 500, false, "App censite"},
    {false, 11.5, 600, false, "Da misurare"},
    {false, 11.5, 500, false, "Elementi da verificare"},
    {false, 11.5, 600, false, "Da controllare"},
    {false, 11.5, 500, false, "Processi di avvio"},
    {false, 11.5, 600, false, "0"},
    {false, 13, 600, false, "Avvia l’analisi"},
    {false, 10.5, 500, true, "Durante l’analisi i file restano al loro posto"},
}};

// Corvane's choice: the first of its families that is installed, with its size factor.
std::pair<QString, double> corvaneFamily() {
    const QStringList installed = QFontDatabase::families();
    for (const corvane::ui::FontFamily& family : corvane::ui::kPreferredFontFamilies) {
        const QString name = QString::fromLatin1(family.name);
        if (installed.contains(name, Qt::CaseInsensitive)) return {name, family.sizeFactor};
    }
    return {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), 1.0};
}

void fillWithFirstScreenText(QMainWindow& window) {
    const auto [family, factor] = corvaneFamily();
    const double dpi = QGuiApplication::primaryScreen() != nullptr
                           ? QGuiApplication::primaryScreen()->logicalDotsPerInchY()
                           : 96.0;
    auto* central = new QWidget(&window);
    auto* row = new QHBoxLayout(central);
    auto* sidebar = new QWidget(central);
    sidebar->setFixedWidth(224);
    auto* sidebarColumn = new QVBoxLayout(sidebar);
    auto* content = new QWidget(central);
    auto* contentColumn = new QVBoxLayout(content);
    for (const ShownText& shown : kFirstScreen) {
        auto* label = new QLabel(QString::fromUtf8(shown.text));
        QFont font(family);
        font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
        font.setPointSizeF(shown.size * factor * 72.0 / dpi);
        font.setWeight(QFont::Weight(shown.weight));
        font.setKerning(true);
        font.setHintingPreference(QFont::PreferNoHinting);
        label->setFont(font);
        if (shown.wraps) {
            label->setWordWrap(true);
            label->setMaximumWidth(440);
        }
        (shown.inSidebar ? sidebarColumn : contentColumn)->addWidget(label);
    }
    sidebarColumn->addStretch(1);
    contentColumn->addStretch(1);
    row->addWidget(sidebar);
    row->addWidget(content, 1);
    window.setCentralWidget(central);
}

}  // namespace

int main(int argc, char** argv) {
    bool probe = false;
    bool text = false;
    for (int i = 1; i < argc; ++i) {
        probe = probe || std::strcmp(argv[i], "--startup-probe") == 0;
        text = text || std::strcmp(argv[i], "--first-screen-text") == 0;
    }
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(1240, 790);
    if (text) fillWithFirstScreenText(window);
    FirstPaintProbe firstPaint;
    if (probe) window.installEventFilter(&firstPaint);
    window.show();
    return QApplication::exec();
}
