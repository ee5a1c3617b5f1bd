// Renders the about window and a gallery of the kit offscreen with QWidget::grab() into
// <build>/screenshots/, for people to look at; the checks only make sure something real was drawn.
#include <gtest/gtest.h>

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/UI/Kit/AboutCorvaneView.h"
#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Corvane/UI/Kit/CorvaneCoreView.h"
#include "Corvane/UI/Kit/CorvaneMark.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/GlassPanel.h"
#include "Corvane/UI/Kit/MotionBackdrop.h"
#include "Corvane/UI/Kit/PlenhartSignatureView.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/ScreenHeader.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Kit/StatusBeacon.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Support/DrawnText.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace screenshotTests {

using corvane::testing::expectNoCutText;
using corvane::testing::screenshotPath;

// Saves the widget's grab(), and a 2x rendering beside it ("name@2x.png") as a Retina screen shows it.
void save(QWidget& widget, const QString& name) {
    // Polishes and shows the widget so grab() sees its styled, laid-out geometry. render() into an
    // image whose device pixel ratio is 2 paints the same logical size at twice the pixels. The
    // fill is needed because a new ARGB image's pixels are not set.
    widget.ensurePolished();
    widget.show();
    const QImage image = widget.grab().toImage();
    QImage retina(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    retina.setDevicePixelRatio(2);
    retina.fill(Qt::transparent);
    widget.render(&retina);
    widget.hide();
    // Checked only after hide(), so a failed ASSERT still leaves the widget hidden.
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(screenshotPath(name))) << name.toStdString();
    QString retinaName = name;
    retinaName.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    EXPECT_TRUE(retina.save(screenshotPath(retinaName))) << retinaName.toStdString();
    expectNoCutText(widget, name);
}

// Builds a label owned by `parent`, in a semibold system font at `size`, with its text colour set
// through the WindowText role of the palette.
QLabel* caption(const QString& text, QWidget* parent, qreal size = 10.5, QColor colour = CorvaneTheme::muted()) {
    auto* label = new QLabel(text, parent);
    label->setFont(Fonts::system(size, Fonts::semibold, 0.2));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

TEST(ScreenshotTests, AboutWindow) {
    // The override is cleared straight after adjustSize(), so only what the view reads while it is
    // built and sized comes from the app contents. The expected width is then checked before
    // saving.
    AppBundle::setContentsPathOverride(CORVANE_APP_CONTENTS);
    AboutCorvaneView about;
    about.adjustSize();
    AppBundle::setContentsPathOverride("");
    EXPECT_EQ(about.width(), 400);
    save(about, QStringLiteral("about.png"));
}

// A backdrop that keeps one child filling it.
class Backdrop : public MotionBackdrop {
public:
    // Only forwards the accent colour. The gallery uses it as its top-level window and lays its
    // children out with an ordinary layout.
    explicit Backdrop(QColor accent) : MotionBackdrop(accent) {}
};

TEST(ScreenshotTests, KitGallery) {
    Backdrop window(CorvaneTheme::mint());
    // The sidebar below is fixed at 224 px, so the section screen gets the other 1016 px through
    // its stretch factor of 1.
    window.resize(1240, 790);
    auto* outer = new QHBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Left: brand header and the sidebar icons.
    auto* sidebar = new QWidget(&window);
    sidebar->setFixedWidth(224);
    // Without autoFillBackground the Window colour set in the palette would never be painted
    // behind the sidebar.
    sidebar->setAutoFillBackground(true);
    QPalette sidebarPalette = sidebar->palette();
    sidebarPalette.setColor(QPalette::Window, CorvaneTheme::ink(0.7));
    sidebar->setPalette(sidebarPalette);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(18, 18, 10, 12);
    side->setSpacing(3);
    auto* brand = new QHBoxLayout;
    brand->setSpacing(12);
    brand->addWidget(new CorvaneMark(38, sidebar));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(caption(QStringLiteral("Corvane"), sidebar, 18, CorvaneTheme::text()));
    names->addWidget(caption(QStringLiteral("spazio e sistema"), sidebar, 10.5));
    brand->addLayout(names);
    side->addLayout(brand);
    side->addSpacing(15);
    for (AppSection section : kAllAppSections) {
        auto* row = new QHBoxLayout;
        row->setSpacing(11);
        auto* icon = new QLabel(sidebar);
        // Scales each icon to 48 px wide and gives it a pixel ratio of 2, so it covers 24 logical
        // px and fills the 24×24 label sharply on a 2x rendering.
        QPixmap pixmap = QPixmap::fromImage(CorvaneBrandAssets::navigationIcon(section))
                             .scaledToWidth(48, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(2);
        icon->setPixmap(pixmap);
        icon->setFixedSize(24, 24);
        row->addWidget(icon);
        // The title is converted with an explicit length, so it does not need a terminating null.
        // The cleanup row gets the full text colour and every other row 0.8, matching the cleanup
        // header shown on the right.
        row->addWidget(caption(QString::fromUtf8(title(section).data(), static_cast<qsizetype>(title(section).size())),
                               sidebar, 12.5, section == AppSection::cleanup ? CorvaneTheme::text() : CorvaneTheme::text(0.8)));
        row->addStretch(1);
        auto* holder = new QWidget(sidebar);
        holder->setFixedHeight(36);
        holder->setLayout(row);
        side->addWidget(holder);
    }
    side->addStretch(1);
    outer->addWidget(sidebar);

    // Right: a section screen built from the kit.
    auto* screen = new SectionAmbientBackdrop(CorvaneTheme::mint(), &window);
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(34, 30, 34, 26);
    column->setSpacing(16);
    column->addWidget(new ScreenHeader(AppSection::cleanup, QStringLiteral("Recupero spazio"),
                                       QStringLiteral("Cache, log e file temporanei che macOS ricrea da sé. Controlla "
                                                      "ogni voce prima di rimuoverla."),
                                       screen));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(new PrimaryButton(QStringLiteral("Avvia l’analisi"), QStringLiteral("arrow.right"), screen));
    auto* trash = new PrimaryButton(QStringLiteral("Sposta nel Cestino"), QStringLiteral("trash.fill"), screen);
    buttons->addWidget(trash);
    auto* disabled = new PrimaryButton(QStringLiteral("Analisi in corso"), QStringLiteral("waveform"), screen);
    // Disabled, so the gallery also shows how a button looks when it cannot be pressed.
    disabled->setDisabled(true);
    buttons->addWidget(disabled);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* workspace = new SectionWorkspaceBackground(17, screen);
    auto* inside = new QHBoxLayout;
    inside->setContentsMargins(18, 16, 18, 16);
    inside->setSpacing(18);
    workspace->contentLayout()->addLayout(inside);
    auto* mascots = new GlassPanel(14, workspace);
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    int index = 0;
    // Ten sections on a grid of five columns: index / 5 gives the row and index % 5 the column, so
    // index 7 lands in row 1, column 2. index % 2 == 0 alternates the second constructor argument
    // between true and false.
    for (AppSection section : {AppSection::deviceStatus, AppSection::cleanup, AppSection::protection,
                               AppSection::performance, AppSection::applications, AppSection::clutter,
                               AppSection::spaceMap, AppSection::cloudCleanup, AppSection::toolbox,
                               AppSection::activity}) {
        auto* mascot = new CorvaneSectionMascotView(section, index % 2 == 0, 0.25, mascots);
        mascot->setFixedSize(84, 84);
        grid->addWidget(mascot, index / 5, index % 5);
        ++index;
    }
    mascots->contentLayout()->addWidget(caption(QStringLiteral("SEZIONI"), mascots));
    mascots->contentLayout()->addSpacing(6);
    mascots->contentLayout()->addLayout(grid);
    inside->addWidget(mascots);

    auto* cores = new GlassPanel(14, workspace);
    auto* coreRow = new QHBoxLayout;
    // The same view in two states, each at a different third argument, so both appear side by side
    // in one panel.
    auto* idle = new CorvaneCoreView(CorvaneCoreState::idle, 0.25, cores);
    idle->setFixedSize(170, 170);
    auto* active = new CorvaneCoreView(CorvaneCoreState::active, 0.42, cores);
    active->setFixedSize(170, 170);
    coreRow->addWidget(idle);
    coreRow->addWidget(active);
    cores->contentLayout()->addWidget(caption(QStringLiteral("NUCLEO · RIPOSO E ANALISI"), cores));
    cores->contentLayout()->addLayout(coreRow);
    inside->addWidget(cores);
    column->addWidget(workspace);

    auto* symbols = new GlassPanel(12, screen);
    auto* symbolRow = new QHBoxLayout;
    symbolRow->setSpacing(14);
    // Six tints are cycled with t++ % 6. With eighteen symbols each tint is used three times, and
    // the seventh symbol starts again at mint.
    const QColor tints[] = {CorvaneTheme::mint(), CorvaneTheme::ice(), CorvaneTheme::amber(), CorvaneTheme::coral(),
                            CorvaneTheme::violet(), CorvaneTheme::text()};
    int t = 0;
    for (const char* name : {"trash.fill", "shippingbox.fill", "gearshape.2.fill", "lock.shield", "checkmark.seal.fill",
                             "icloud.and.arrow.down.fill", "cpu.fill", "wifi", "externaldrive.fill", "photo.stack",
                             "doc.text.magnifyingglass", "sparkles", "speaker.wave.2.fill", "hand.raised.fill",
                             "exclamationmark.triangle.fill", "clock.arrow.circlepath", "safari", "puzzlepiece.extension.fill"}) {
        symbolRow->addWidget(new SymbolView(QString::fromLatin1(name), 17, tints[t++ % 6], symbols));
    }
    symbolRow->addStretch(1);
    symbols->contentLayout()->addLayout(symbolRow);
    column->addWidget(symbols);
    column->addStretch(1);

    const struct {
        const char* message;
        StatusOutcome outcome;
        QColor accent;
    } banners[] = {
        {"Pulizia completata: 2,4 GB nel Cestino · 312 MB di cache rimosse.", StatusOutcome::done, CorvaneTheme::mint()},
        {"Helper amministrativo non disponibile: L’operazione ha superato il tempo disponibile.", StatusOutcome::failed,
         CorvaneTheme::mint()},
        {"Scansione interrotta. Puoi avviarla di nuovo quando vuoi.", StatusOutcome::stopped, CorvaneTheme::mint()},
    };
    // Each banner gets its own horizontal layout with 28 px of margin on either side, so the three
    // outcomes stack as inset rows in the column.
    for (const auto& b : banners) {
        auto* beacon = new StatusBeacon(screen);
        beacon->setMessage(QString::fromUtf8(b.message));
        beacon->setOutcome(b.outcome);
        beacon->setAccent(b.accent);
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(28, 0, 28, 0);
        holder->addWidget(beacon);
        column->addLayout(holder);
    }
    auto* footer = new QHBoxLayout;
    // The leading stretch pushes the signature to the right edge of the footer.
    footer->addStretch(1);
    footer->addWidget(new PlenhartSignatureView(true, 96, screen));
    column->addLayout(footer);
    outer->addWidget(screen, 1);

    // Everything above is owned by `window` through parents and layouts, so saving the window
    // captures the whole gallery and it is freed when the test ends.
    save(window, QStringLiteral("kit-gallery.png"));
}

TEST(ScreenshotTests, MascotsAndCoreWithAndWithoutReducedMotion) {
    SectionAmbientBackdrop stage(CorvaneTheme::ice());
    auto* row = new QHBoxLayout(&stage);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(10);
    // The lambda captures `row` and `stage` by reference. Each call stacks a view over its
    // caption, both centred, in a new column of the row.
    auto addColumn = [&](QWidget* view, const QString& label) {
        auto* column = new QVBoxLayout;
        column->addWidget(view, 0, Qt::AlignHCenter);
        column->addWidget(caption(label, &stage), 0, Qt::AlignHCenter);
        row->addLayout(column);
    };
    // Each view is made twice, once with reduced motion off and once on, so the saved picture sets
    // the two renderings next to each other.
    for (bool reduce : {false, true}) {
        auto* mascot = new CorvaneSectionMascotView(AppSection::clutter, true, 0.25, &stage);
        mascot->setReduceMotion(reduce);
        mascot->setFixedSize(200, 200);
        addColumn(mascot, reduce ? QStringLiteral("mascotte · movimento ridotto") : QStringLiteral("mascotte · fase 0,25"));
    }
    for (bool reduce : {false, true}) {
        auto* core = new CorvaneCoreView(CorvaneCoreState::active, 0.25, &stage);
        core->setReduceMotion(reduce);
        core->setFixedSize(330, 330);
        addColumn(core, reduce ? QStringLiteral("nucleo attivo · movimento ridotto") : QStringLiteral("nucleo attivo · fase 0,25"));
    }
    // The stage has no size set, so adjustSize() lets the columns decide how big the saved picture
    // is.
    stage.adjustSize();
    save(stage, QStringLiteral("mascots.png"));
}

TEST(ScreenshotTests, SymbolSheet) {
    QWidget sheet;
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, CorvaneTheme::ink());
    sheet.setPalette(palette);
    auto* grid = new QGridLayout(&sheet);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    int i = 0;
    for (const QString& name : Symbols::names()) {
        // Twenty symbols per row: i / 20 gives the row and i % 20 the column. The tint cycles
        // text, mint, ice on i % 3, so i = 22 lands in row 1, column 2 in mint.
        grid->addWidget(new SymbolView(name, 16, i % 3 == 0 ? CorvaneTheme::text() : (i % 3 == 1 ? CorvaneTheme::mint() : CorvaneTheme::ice()), &sheet),
                        i / 20, i % 20);
        ++i;
    }
    // Sized to its grid, so the picture grows with the number of names Symbols::names() returns.
    sheet.adjustSize();
    save(sheet, QStringLiteral("symbols.png"));
}

}  // namespace screenshotTests
}  // namespace
}  // namespace corvane::ui
