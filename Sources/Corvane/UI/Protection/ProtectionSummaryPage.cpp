// The summary of the last integrity report: the hero band, the card with the macOS protections
// and the available audits side by side, and the findings below them.
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Protection/ProtectionList.h"
#include "Corvane/UI/Protection/ProtectionPages.h"
#include "Corvane/UI/Protection/ProtectionWidgets.h"

namespace corvane::ui {

namespace {

// Looks the key up through L10n::tr and turns the result into a QString, so every caller passes
// the source text as the key.
QString summaryText(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }

// A one-point line filled with white at 5.5% opacity, used as a divider between hero parts, card
// columns and card sections.
class SummaryRule : public QWidget {
public:
    // A vertical rule is one point wide; a length of zero leaves its height to the layout, so the
    // card's column divider at 120 stretches while the hero's divider stays at 78 points. A
    // horizontal rule ignores length and takes its width from the layout.
    SummaryRule(Qt::Orientation orientation, int length, QWidget* parent) : QWidget(parent) {
        if (orientation == Qt::Vertical) {
            setFixedWidth(1);
            if (length > 0) setFixedHeight(length);
        } else {
            setFixedHeight(1);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), CorvaneTheme::white(0.055));
    }
};

}  // namespace

// Builds every widget once, with empty texts where values come from the report; refresh fills them
// in and resizes them later. The page stacks the hero band, then the card, then a stretch that
// keeps both at the top.
ProtectionSummaryPage::ProtectionSummaryPage(ProtectionScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setAutoFillBackground(false);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);

    // ---- Hero ----
    hero_ = new BottomRuleBand(this);
    auto* heroRow = new QHBoxLayout(hero_);
    heroRow->setContentsMargins(0, 12, 0, 12);
    // The mascot's size is not fixed here; refresh sets it to 104 or 142 points depending on the
    // compact layout.
    mascot_ = new CorvaneSectionMascotView(AppSection::protection, false, 0, hero_);
    heroRow->addWidget(mascot_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    heroTitle_ = makeLabel(QString(), Fonts::system(30, Fonts::semibold, -0.55, Fonts::Design::rounded), CorvaneTheme::text(),
                           hero_, true);
    heroTitle_->setObjectName(QStringLiteral("heroTitle"));
    heroDetail_ = makeLabel(QString(), Fonts::system(11.5, Fonts::medium), CorvaneTheme::muted(), hero_, true);
    // Caps the detail text at 430 points so it wraps instead of pushing the readouts and button to
    // the right.
    heroDetail_->setMaximumWidth(430);
    auto* protectionsRow = new QHBoxLayout;
    protectionsRow->setContentsMargins(0, 9, 0, 0);
    protectionsRow->setSpacing(5);
    auto* protectionsSymbol = new SymbolView(QString(), 10.5, CorvaneTheme::mint(), hero_);
    // The object name lets refresh find this symbol again with findChild, since it is not kept in
    // a member.
    protectionsSymbol->setObjectName(QStringLiteral("protectionsSymbol"));
    protections_ = makeLabel(QString(), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::mint(), hero_, true);
    protections_->setObjectName(QStringLiteral("protectionsLabel"));
    protectionsRow->addWidget(protectionsSymbol, 0, Qt::AlignTop);
    protectionsRow->addWidget(protections_, 1);
    // The stretches above and below centre the title, detail and protections row vertically within
    // the band.
    texts->addStretch(1);
    texts->addWidget(heroTitle_);
    texts->addWidget(heroDetail_);
    texts->addLayout(protectionsRow);
    texts->addStretch(1);
    heroRow->addLayout(texts, 1);
    heroRow->addWidget(new SummaryRule(Qt::Vertical, 78, hero_), 0, Qt::AlignVCenter);
    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(14);
    auto* readouts = new QHBoxLayout;
    // Named so refresh can find it and change its spacing for the compact layout.
    readouts->setObjectName(QStringLiteral("readouts"));
    inspected_ = new IntegrityReadout(hero_);
    signatures_ = new IntegrityReadout(hero_);
    readouts->addWidget(inspected_, 0, Qt::AlignTop);
    readouts->addWidget(signatures_, 0, Qt::AlignTop);
    trailing->addStretch(1);
    trailing->addLayout(readouts);
    repeat_ = new PlainButton(summaryText("Ripeti controllo"), QStringLiteral("arrow.clockwise"), Fonts::system(11.5, Fonts::semibold),
                              CorvaneTheme::mint(), hero_);
    repeat_->setObjectName(QStringLiteral("repeatButton"));
    repeat_->setPadding(QMargins(12, 0, 12, 0));
    repeat_->setMinimumContentHeight(32);
    repeat_->setFocusPolicy(Qt::StrongFocus);
    // Starts a new protection scan in the model; whether the button can be clicked is decided in
    // refresh from the hero summary.
    connect(repeat_, &QAbstractButton::clicked, this, [this] { context_.model().scanProtection(); });
    trailing->addWidget(repeat_, 0, Qt::AlignRight);
    trailing->addStretch(1);
    heroRow->addLayout(trailing);
    page->addWidget(hero_);

    // ---- Card ----
    auto* card = new SectionWorkspaceBackground(17, this);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    // Kept as a member because refresh puts the protection rows into this column's layout, below
    // the header at index 0.
    checksColumn_ = new QWidget(card);
    auto* left = new QVBoxLayout(checksColumn_);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addWidget(new ProtectionColumnHeader(summaryText("Protezioni di macOS"), summaryText("Stato letto durante l’ultimo controllo"),
                                               checksColumn_));
    left->addStretch(1);
    columns->addWidget(checksColumn_, 1, Qt::AlignTop);
    columns->addWidget(new SummaryRule(Qt::Vertical, 0, card));
    auto* audits = new QWidget(card);
    auto* right = new QVBoxLayout(audits);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(new ProtectionColumnHeader(summaryText("Controlli disponibili"), summaryText("Apri una voce per vedere ogni elemento"),
                                                audits));
    // Makes one button per slot in links_. A hairline goes before every button except the first,
    // so there are dividers only between buttons. Each button's text and target are set later in
    // refresh.
    for (std::size_t index = 0; index < links_.size(); ++index) {
        if (index > 0) right->addWidget(new HairLine(Qt::Horizontal, 0.05, 52, audits));
        links_[index] = new AuditLinkButton(audits);
        links_[index]->setObjectName(QStringLiteral("auditLink%1").arg(index));
        connect(links_[index], &QAbstractButton::clicked, this,
                [this, index] { context_.openDetail(links_[index]->link().opens); });
        right->addWidget(links_[index]);
    }
    right->addStretch(1);
    columns->addWidget(audits, 1, Qt::AlignTop);
    card->contentLayout()->addLayout(columns);
    // Separates the two columns above from the findings section below.
    card->contentLayout()->addWidget(new SummaryRule(Qt::Horizontal, 0, card));

    // ---- Findings ----
    auto* findingsHost = new QWidget(card);
    // One of the two shows; the hidden one takes no room.
    auto* findingsLayers = new QVBoxLayout(findingsHost);
    findingsLayers->setContentsMargins(0, 0, 0, 0);
    findingsLayers->setSpacing(0);
    empty_ = new QWidget(findingsHost);
    empty_->setObjectName(QStringLiteral("findingsEmpty"));
    // At least 62 points: the detail may name places not read, and wraps.
    empty_->setMinimumHeight(62);
    auto* emptyRow = new QHBoxLayout(empty_);
    emptyRow->setContentsMargins(18, 10, 18, 10);
    emptyRow->setSpacing(12);
    emptySymbol_ = new SymbolView(QStringLiteral("checkmark.shield.fill"), 13, CorvaneTheme::mint(), empty_);
    emptyRow->addWidget(emptySymbol_);
    auto* emptyTexts = new QVBoxLayout;
    emptyTexts->setSpacing(2);
    emptyTitle_ = makeLabel(summaryText("Nessun intervento richiesto"), Fonts::system(11.5, Fonts::semibold), CorvaneTheme::text(), empty_);
    emptyTitle_->setObjectName(QStringLiteral("findingsEmptyTitle"));
    emptyTexts->addWidget(emptyTitle_);
    emptyDetail_ = makeLabel(summaryText("Corvane non ha trovato segnalazioni ad alta confidenza."), Fonts::system(9.5, Fonts::medium),
                             CorvaneTheme::muted(), empty_, true);
    emptyDetail_->setObjectName(QStringLiteral("findingsEmptyDetail"));
    emptyTexts->addWidget(emptyDetail_);
    emptyRow->addLayout(emptyTexts, 1);
    findingsLayers->addWidget(empty_);

    // Holds the header, the note on unread places, the list and the footer; refresh shows it only
    // when the summary reports findings.
    findingsBox_ = new QWidget(findingsHost);
    auto* box = new QVBoxLayout(findingsBox_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* header = new QWidget(findingsBox_);
    header->setFixedHeight(60);
    auto* headerTexts = new QVBoxLayout(header);
    headerTexts->setContentsMargins(18, 0, 18, 0);
    headerTexts->setSpacing(3);
    countLine_ = makeLabel(QString(), Fonts::system(14.5, Fonts::semibold, 0, Fonts::Design::rounded), CorvaneTheme::text(), header);
    countLine_->setObjectName(QStringLiteral("findingsCount"));
    headerTexts->addStretch(1);
    headerTexts->addWidget(countLine_);
    headerTexts->addWidget(makeLabel(summaryText("Controlla il motivo prima di rimuovere un elemento."), Fonts::system(9.5, Fonts::medium),
                                     CorvaneTheme::muted(), header));
    headerTexts->addStretch(1);
    box->addWidget(header);
    // The places not read, over the findings of what was read.
    unreadNote_ = makeLabel(QString(), Fonts::system(9.5, Fonts::medium), CorvaneTheme::amber(), findingsBox_, true);
    unreadNote_->setObjectName(QStringLiteral("findingsUnreadNote"));
    unreadNote_->setContentsMargins(18, 0, 18, 10);
    unreadNote_->setVisible(false);
    box->addWidget(unreadNote_);
    box->addWidget(new HairLine(Qt::Horizontal, 0.05, 0, findingsBox_));
    findings_ = new ProtectionListView(findingsBox_);
    findings_->setObjectName(QStringLiteral("findingsList"));
    findings_->setFitsContent(true);
    // The row indexes the entries passed to setEntries in refresh. Each entry's key is the
    // finding's path, so the toggle names the finding by path, not by position.
    connect(findings_, &ProtectionListView::entryActivated, this, [this](int row, ProtectionListHit) {
        const auto& entry = findings_->entries().at(static_cast<std::size_t>(row));
        // The selection lives in the model; the toggle works while the model is busy.
        context_.model().toggleSecurityFinding(std::get<std::string>(entry.key));
    });
    box->addWidget(findings_);
    box->addWidget(new HairLine(Qt::Horizontal, 0.05, 0, findingsBox_));
    auto* footer = new QWidget(findingsBox_);
    footer->setFixedHeight(58);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(18, 0, 18, 0);
    footerRow->setSpacing(14);
    footer_ = makeLabel(QString(), Fonts::system(9.5, Fonts::medium), CorvaneTheme::muted(), footer);
    footer_->setObjectName(QStringLiteral("findingsFooter"));
    footerRow->addWidget(footer_, 1);
    // Asks the context for a confirmation of the findings kind; nothing is moved by this click
    // itself.
    move_ = new PrimaryButton(QStringLiteral("Sposta nel Cestino"), QStringLiteral("trash"), footer);
    move_->setObjectName(QStringLiteral("moveFindingsButton"));
    connect(move_, &QAbstractButton::clicked, this,
            [this] { context_.requestConfirmation(ProtectionDialogs::Kind::findings); });
    footerRow->addWidget(move_);
    box->addWidget(footer);
    findingsLayers->addWidget(findingsBox_);
    card->contentLayout()->addWidget(findingsHost);
    page->addWidget(card);
    page->addStretch(1);
}

// Reads the current model view and fills the page from it. Nothing changes without a report, so
// the page keeps its previous texts. Every text and visibility below comes from ProtectionSummary
// helpers, leaving this method to place and size widgets.
void ProtectionSummaryPage::refresh(bool compact) {
    const ProtectionModelView& view = context_.view();
    if (view.report == nullptr) return;
    const ProtectionReport& report = *view.report;

    // Hero: only its sizes follow the compact layout.
    static_cast<QHBoxLayout*>(hero_->layout())->setSpacing(compact ? 18 : 28);
    mascot_->setFixedSize(compact ? 104 : 142, compact ? 104 : 142);
    hero_->setMinimumHeight(compact ? 136 : 164);
    heroTitle_->setFont(Fonts::system(compact ? 24 : 30, Fonts::semibold, -0.55, Fonts::Design::rounded));
    const auto hero = ProtectionSummary::hero(report, view.isWorking, view.reportOverPartialApplications);
    heroTitle_->setText(hero.title);
    heroDetail_->setText(hero.detail);
    protections_->setText(hero.protectionsText);
    setLabelColour(protections_, protectionColour(hero.protectionsTint));
    // The lookup uses the name set in the constructor; when it finds nothing, the symbol keeps its
    // old glyph and colour.
    if (auto* symbol = hero_->findChild<SymbolView*>(QStringLiteral("protectionsSymbol"))) {
        symbol->setSymbol(hero.protectionsSymbol);
        symbol->setColor(protectionColour(hero.protectionsTint));
    }
    inspected_->setTexts(hero.inspectedValue, summaryText("app controllate"));
    signatures_->setTexts(hero.signatureValue, hero.signatureLabel);
    if (auto* readouts = hero_->findChild<QHBoxLayout*>(QStringLiteral("readouts"))) readouts->setSpacing(compact ? 14 : 24);
    const QColor accent = protectionColour(hero.accent);
    repeat_->setColor(accent);
    // The button's text and its capsule fill share one accent, with the fill at 8% opacity of it.
    repeat_->setFill(PlainButton::Fill::capsule, CorvaneTheme::withOpacity(accent, 0.08));
    repeat_->setEnabled(hero.repeatEnabled);

    // The protections, without the signatures check.
    const auto rows = ProtectionSummary::protectionRows(report);
    auto* left = static_cast<QVBoxLayout*>(checksColumn_->layout());
    // Reuses existing row widgets and deletes only the extras. For example, three old rows and two
    // new ones delete the last row and keep the first two.
    while (checks_.size() > rows.size()) {
        delete checks_.back();
        checks_.pop_back();
    }
    // Rebuilt in order, each row after the header, dividers between them.
    for (QWidget* divider : checkDividers_) delete divider;
    checkDividers_.clear();
    while (checks_.size() < rows.size()) checks_.push_back(new ProtectionCheckRowView(checksColumn_));
    // Starts at 1 because index 0 of the column layout holds the header. With two rows, row 0 goes
    // to 1, a divider to 2 and row 1 to 3, and the stretch stays after them.
    int position = 1;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (index > 0) {
            checkDividers_.push_back(new HairLine(Qt::Horizontal, 0.05, 52, checksColumn_));
            left->insertWidget(position++, checkDividers_.back());
        }
        checks_[index]->setRow(ProtectionSummary::checkRow(rows[index]));
        // Removing before inserting moves a reused row to its new place instead of leaving its old
        // layout slot behind.
        left->removeWidget(checks_[index]);
        left->insertWidget(position++, checks_[index]);
    }

    const auto links = ProtectionSummary::auditLinks(view, report);
    // Each button takes the link at the same index; the button count is fixed by links_, not by
    // the returned list.
    for (std::size_t index = 0; index < links_.size(); ++index) links_[index]->setLink(links[index]);

    // Findings.
    const auto findings = ProtectionSummary::findings(view, report);
    // The empty state and the findings box get opposite visibility, so exactly one of them shows
    // and takes up room.
    empty_->setVisible(findings.empty);
    emptyTitle_->setText(findings.emptyTitle);
    emptyDetail_->setText(findings.emptyDetail);
    emptySymbol_->setSymbol(findings.emptySymbol);
    emptySymbol_->setColor(protectionColour(findings.emptyTint));
    findingsBox_->setVisible(!findings.empty);
    unreadNote_->setText(findings.unreadNote);
    // The amber note shows only when the summary gives unread places to report; an empty note is
    // hidden.
    unreadNote_->setVisible(!findings.unreadNote.isEmpty());
    countLine_->setText(findings.countLine);
    footer_->setText(findings.footer);
    // The move button's enabled state comes from the summary's moveEnabled.
    move_->setDisabled(!findings.moveEnabled);
    std::vector<ProtectionListEntry> entries;
    // Builds the list from the report's findings in their order, with titles and details passed
    // through L10n and selection read from the view.
    for (std::size_t index = 0; index < report.findings.size(); ++index) {
        const SecurityFinding& finding = report.findings[index];
        ProtectionListEntry entry;
        entry.kind = ProtectionListKind::finding;
        entry.key = finding.path;
        entry.title = summaryText(finding.title);
        entry.detail = summaryText(finding.detail);
        entry.tint = ProtectionSummary::levelTint(finding.level);
        entry.selected = ProtectionSummary::isFindingSelected(view, finding);
        // Only the final entry is marked last; with three findings, index 2 gets it because 2 + 1
        // equals 3.
        entry.lastInGroup = index + 1 == report.findings.size();
        entries.push_back(std::move(entry));
    }
    findings_->setEntries(std::move(entries));
}

}  // namespace corvane::ui
