/*
 * Draws a rounded panel that lists processes, each row with an icon, a name, a usage value and,
 * where offered, "Esci" and "Forza uscita" buttons whose clicks reach the handlers given to
 * setHandlers. setContent stores the newest content in latest_. What is shown in content_ is
 * either that content or, while holdsOrder() is true, heldOrder's merge, which keeps rows where
 * they were and dims processes that have ended. The rows are a QListView whose model carries only
 * a count; the delegate paints each row from content_, and rowGeometry supplies the same
 * rectangles for painting, clicks and the cursor. A recorded press turns the model's next quit
 * message into a note under that row, and only one confirmation question is open at a time.
 */
#include "Corvane/UI/DeviceStatus/Blocks/ProcessUsageList.h"

#include <algorithm>
#include <cmath>

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QLabel>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "TemperatureSensors/TemperatureSensors.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"

namespace corvane::ui {


namespace {


// The quit font also measures both button widths in rowGeometry, so painted text and clickable
// areas agree.
QFont nameFont() { return Fonts::system(11.5, Fonts::semibold); }
QFont valueFont() { return Fonts::system(11, Fonts::bold, 0, Fonts::Design::rounded); }
QFont quitFont() { return Fonts::system(10.5, Fonts::semibold); }
QFont noteFont() { return Fonts::system(10.5, Fonts::medium); }

// One row's rectangles in the rows view's coordinates; quit and forceQuit stay default QRectF
// values, which contain no point, when their button is not shown.
struct RowGeometry {
    QRectF icon;
    QRectF name;
    QRectF value;
    QRectF quit;
    QRectF forceQuit;
};

// Example for a row 400 wide: left is 17 and right is 383; the icon spans 17–47 and the name
// starts at 58. With a 26-wide force box and a 50-wide quit box, force spans 357–383, quit spans
// 299–349, and the value ends at 288.
RowGeometry rowGeometry(const QRect& row, const ProcessRowActions& actions) {
    RowGeometry geometry;
    const qreal top = row.top();
    const qreal height = row.height();
    const qreal left = row.left() + 17;
    // QRect::right() is the last pixel, one short of the edge, so +1 restores the edge before the
    // 17 margin is taken off.
    qreal right = row.right() + 1 - 17;
    geometry.icon = QRectF(left, top + (height - 30) / 2, 30, 30);

    qreal actionsLeft = right;
    if (actions.showsQuit) {
        const qreal quitWidth = QFontMetricsF(quitFont()).horizontalAdvance(deviceText::q(actions.quitTitle)) + 20;
        qreal forceWidth = 0;
        if (actions.showsForceQuit) {
            forceWidth = 26;
            if (!actions.forceQuitTitle.empty()) {
                forceWidth = Symbols::glyphSize(13) + 5 + QFontMetricsF(quitFont()).horizontalAdvance(deviceText::q(actions.forceQuitTitle)) + 4;
            }
        }
        qreal x = right;
        if (actions.showsForceQuit) {
            geometry.forceQuit = QRectF(x - forceWidth, top + (height - 26) / 2, forceWidth, 26);
            x -= forceWidth + 8;
        }
        geometry.quit = QRectF(x - quitWidth, top + (height - 26) / 2, quitWidth, 26);
        actionsLeft = geometry.quit.left();
    }
    // Reserving the column moves the value edge at least kActionColumnWidth in from the right,
    // even in rows without buttons, so values line up down the list.
    if (actions.reservesActionColumn) actionsLeft = std::min(actionsLeft, right - ProcessUsageList::kActionColumnWidth);
    // With no buttons and nothing reserved, the value runs to the margin; otherwise an 11-point
    // gap separates it from the buttons.
    const qreal valueRight = actionsLeft < right ? actionsLeft - 11 : right;
    const qreal nameLeft = geometry.icon.right() + 11;
    // Name and value share one rectangle: the delegate right-aligns the value and gives the name
    // whatever width is left.
    geometry.value = QRectF(nameLeft, top, std::max<qreal>(0, valueRight - nameLeft), height);
    geometry.name = QRectF(nameLeft, top, std::max<qreal>(0, valueRight - nameLeft), height);
    return geometry;
}

}  // namespace

// A process identifier alone can be reused, so the name and start time must match as well.
bool sameListedProcess(const DeviceProcessUsage& a, const DeviceProcessUsage& b) {
    return a.processIdentifier == b.processIdentifier && a.name == b.name && a.startTime == b.startTime;
}

ProcessRowActions ProcessRowActions::of(const DeviceProcessUsage& process, const ProcessListContent& list,
                                        const std::string& language, bool departed, bool quitIgnored) {
    ProcessRowActions actions;
    // Rows reserve the column whenever the list offers force quit, even rows for which the early
    // return below shows no button.
    actions.reservesActionColumn = list.offersForceQuit;
    // A process the latest reading no longer lists is not offered for quitting.
    const DeviceProcessQuitOffer offer = departed ? DeviceProcessQuitOffer::none : process.quitOffer();
    if (offer == DeviceProcessQuitOffer::none) return actions;
    // While a quit is pending, both buttons are disabled and the quit title becomes "Uscita…",
    // which takes precedence over "Esci…".
    const bool quitting = list.quittingProcessIDs.contains(process.processIdentifier);
    actions.showsQuit = true;
    actions.quitAsksFirst = offer == DeviceProcessQuitOffer::afterQuestion;
    actions.quitTitle = L10n::tr(quitting ? "Uscita…" : actions.quitAsksFirst ? "Esci…" : "Esci", language);
    actions.quitEnabled = !quitting && !list.disabled;
    // Force quit comes in one of two ways: always, when the list offers it (with a title only if
    // showsForceQuitTitle), or after this row's quit was ignored, when it always carries its
    // title.
    if (list.offersForceQuit) {
        actions.showsForceQuit = true;
        actions.forceQuitEnabled = !quitting && !list.disabled;
        if (list.showsForceQuitTitle) actions.forceQuitTitle = L10n::tr("Forza uscita", language);
        actions.forceQuitHelp = L10n::tr("Forza uscita…", language);
        actions.forceQuitAccessibleName = L10n::trFormat("Forza uscita di {0}", language, process.name);
    } else if (list.offersForceQuitAfterIgnoredQuit && quitIgnored) {
        // Offered only here, so it says what it is beside "Esci".
        actions.showsForceQuit = true;
        actions.forceQuitEnabled = !quitting && !list.disabled;
        actions.forceQuitTitle = L10n::tr("Forza uscita", language);
        actions.forceQuitHelp = L10n::tr("Forza uscita…", language);
        actions.forceQuitAccessibleName = L10n::trFormat("Forza uscita di {0}", language, process.name);
    }
    return actions;
}

// Returns the title, message, confirming action and cancel title in that order, as askToQuit reads
// them; the non-forced form is the question shown when the quit asks first.
ProcessQuitQuestion ProcessQuitQuestion::of(const DeviceProcessUsage& process, bool force, const std::string& language) {
    if (force) {
        return {L10n::tr("Forzare l’uscita?", language),
                L10n::trFormat("Forzare l’uscita di {0} può far perdere le modifiche non salvate.", language, process.name),
                L10n::tr("Forza uscita", language), L10n::tr("Annulla", language)};
    }
    return {L10n::trFormat("Uscire da {0}?", language, process.name),
            L10n::trFormat("{0} non è tra le app installate: uscire può far perdere le modifiche non salvate e "
                           "fermare ciò che ne dipende.",
                           language, process.name),
            L10n::tr("Esci", language), L10n::tr("Annulla", language)};
}

// ---- The rows ----

class ProcessUsageModel : public QAbstractListModel {
public:
    // A model that holds only a row count; data() is empty because the delegate reads the list's
    // content directly.
    explicit ProcessUsageModel(QObject* parent) : QAbstractListModel(parent) {}
    void setCount(int count) {
        // With the same count, dataChanged repaints every row without a reset; a different count
        // resets the model.
        if (count == count_) {
            if (count_ > 0) emit dataChanged(index(0), index(count_ - 1));
            return;
        }
        beginResetModel();
        count_ = count;
        endResetModel();
    }
    // A valid parent gets 0 rows, which keeps the model flat.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : count_; }
    QVariant data(const QModelIndex&, int) const override { return {}; }

private:
    int count_ = 0;
};

// A scrollbar-free view of the rows; content_ points at the list's own content_ member, so each
// paint and hit test sees what the list currently shows.
class ProcessUsageRows : public QListView {
public:
    ProcessUsageRows(ProcessUsageList* list, const ProcessListContent* content)
        : QListView(list), list_(list), content_(content) {
        setObjectName(QStringLiteral("processUsageRows"));
        model_ = new ProcessUsageModel(this);
        setModel(model_);
        setUniformItemSizes(true);
        setSelectionMode(QAbstractItemView::NoSelection);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("background: transparent;"));
        setItemDelegate(new Delegate(this));
        ApplicationIconCache::repaintOnLoad(this);
    }

    // Called from relayout: the height is fixed at one kRowHeight per process, so every row is
    // visible and none scroll.
    void refresh() {
        model_->setCount(static_cast<int>(content_->processes.size()));
        setFixedHeight(ProcessUsageList::kRowHeight * static_cast<int>(content_->processes.size()));
        viewport()->update();
    }

    // Actions are rebuilt on every call from the current content and language; at() throws for a
    // row outside the content, so callers pass valid rows.
    ProcessRowActions actionsFor(int row) const {
        const auto index = static_cast<std::size_t>(row);
        return ProcessRowActions::of(content_->processes.at(index), *content_, L10n::language(),
                                     content_->isDeparted(index), list_->quitIgnored(row));
    }
    // The row rectangle assumes row × kRowHeight from the viewport top, which holds because the
    // view is exactly as tall as its uniform rows and never scrolls.
    RowGeometry geometryFor(int row) const {
        const QRect rect(0, row * ProcessUsageList::kRowHeight, viewport()->width(), ProcessUsageList::kRowHeight);
        return rowGeometry(rect, actionsFor(row));
    }

protected:
    // Acts on release with the left button only; the quit button is tested before force quit, and
    // press() checks again that the button is still offered.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid() || event->button() != Qt::LeftButton) return;
        const int row = index.row();
        const RowGeometry geometry = geometryFor(row);
        const ProcessRowActions actions = actionsFor(row);
        if (actions.showsQuit && actions.quitEnabled && geometry.quit.contains(event->position())) {
            list_->pressQuit(row);
        } else if (actions.showsForceQuit && actions.forceQuitEnabled && geometry.forceQuit.contains(event->position())) {
            list_->pressForceQuit(row);
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        bool overButton = false;
        if (index.isValid()) {
            const RowGeometry geometry = geometryFor(index.row());
            const ProcessRowActions actions = actionsFor(index.row());
            // A hidden button has an empty rectangle, so only an enabled, shown button gives the
            // pointing hand.
            overButton = (actions.quitEnabled && geometry.quit.contains(event->position())) ||
                         (actions.forceQuitEnabled && geometry.forceQuit.contains(event->position()));
            // The help tip also appears over a disabled force-quit button, because only
            // showsForceQuit is checked here.
            if (actions.showsForceQuit && geometry.forceQuit.contains(event->position())) {
                showPlainToolTip(event->globalPosition().toPoint(), deviceText::q(actions.forceQuitHelp), this);
            }
        }
        viewport()->setCursor(overButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // Press and double click are swallowed so that a click acts only on release, in
    // mouseReleaseEvent.
    void mousePressEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}

private:
    class Delegate : public QStyledItemDelegate {
    public:
        explicit Delegate(ProcessUsageRows* rows) : QStyledItemDelegate(rows), rows_(rows) {}
        // Every row has the fixed height; the 200 width is only a hint, as rows span the viewport.
        QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
            return {200, ProcessUsageList::kRowHeight};
        }
        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
            const auto& content = *rows_->content_;
            const std::size_t row = static_cast<std::size_t>(index.row());
            // A row beyond the content is skipped, since the model count can briefly differ from
            // the content.
            if (row >= content.processes.size()) return;
            const DeviceProcessUsage& process = content.processes[row];
            const bool departed = content.isDeparted(row);
            const ProcessRowActions actions = rows_->actionsFor(index.row());
            // Painting builds geometry from option.rect, whereas hit tests use geometryFor; both
            // pass through rowGeometry.
            const RowGeometry geometry = rowGeometry(option.rect, actions);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            // Departed rows get no buttons from ProcessRowActions::of, so the 0.55 opacity stays
            // on for their icon, name and value.
            if (departed) painter->setOpacity(0.55);

            // The icon is the enclosing application bundle's icon; otherwise a dashed app symbol
            // sized as a 14-point glyph is centred in the icon box.
            if (const auto bundle = AppModel::enclosingApplicationURL(process.executablePath)) {
                ApplicationIcon::paint(*painter, geometry.icon, *bundle, CorvaneTheme::muted());
            } else {
                const qreal side = Symbols::glyphSize(14);
                Symbols::paint(*painter, QStringLiteral("app.dashed"),
                               QRectF(geometry.icon.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                               CorvaneTheme::muted());
            }

            // With a note, the name and the value share the upper line and the note takes the
            // lower one across both.
            const std::optional<std::string> note = rows_->list_->rowNote(index.row());
            QRectF nameLine = geometry.name;
            QRectF valueLine = geometry.value;
            QRectF noteLine;
            if (note) {
                const qreal line = QFontMetricsF(nameFont()).height();
                const qreal noteHeight = QFontMetricsF(noteFont()).height();
                // The name line, a 2-point gap and the note are centred as one block. For example,
                // a 50-high row with a 14 line and a 13 note starts that block 10.5 below the row
                // top.
                const qreal top = option.rect.top() + (option.rect.height() - line - 2 - noteHeight) / 2;
                nameLine = QRectF(nameLine.left(), top, nameLine.width(), line);
                valueLine = QRectF(valueLine.left(), top, valueLine.width(), line);
                noteLine = QRectF(nameLine.left(), top + line + 2, valueLine.right() - nameLine.left(), noteHeight);
            }
            // values may be shorter than processes; a row without a value draws an empty string.
            const QString value = row < content.values.size() ? deviceText::q(content.values[row]) : QString();
            const QFontMetricsF valueMetrics(valueFont());
            const qreal valueWidth = valueMetrics.horizontalAdvance(value);
            painter->setFont(valueFont());
            painter->setPen(CorvaneTheme::muted());
            painter->drawText(valueLine, Qt::AlignRight | Qt::AlignVCenter, value);
            // The name takes the width left after the value and an 11-point gap, elided on the
            // right. In a 230-wide line with a 40-wide value, the name gets 179.
            const qreal nameWidth = std::max<qreal>(0, nameLine.width() - valueWidth - 11);
            painter->setFont(nameFont());
            painter->setPen(CorvaneTheme::text());
            painter->drawText(QRectF(nameLine.left(), nameLine.top(), nameWidth, nameLine.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetricsF(nameFont()).elidedText(deviceText::q(process.name), Qt::ElideRight, nameWidth));
            if (note) {
                painter->setFont(noteFont());
                painter->setPen(CorvaneTheme::ice());
                painter->drawText(noteLine, Qt::AlignLeft | Qt::AlignVCenter,
                                  QFontMetricsF(noteFont()).elidedText(deviceText::q(*note), Qt::ElideRight, noteLine.width()));
            }

            if (actions.showsQuit) {
                // A disabled button is drawn at 0.42 opacity and then reset to 1, so later drawing
                // is not dimmed.
                painter->setOpacity(actions.quitEnabled ? 1.0 : 0.42);
                painter->fillPath(painting::capsule(geometry.quit), CorvaneTheme::ice(0.08));
                painter->setFont(quitFont());
                painter->setPen(CorvaneTheme::ice());
                painter->drawText(geometry.quit, Qt::AlignCenter, deviceText::q(actions.quitTitle));
                painter->setOpacity(1.0);
            }
            if (actions.showsForceQuit) {
                painter->setOpacity(actions.forceQuitEnabled ? 1.0 : 0.42);
                const qreal side = Symbols::glyphSize(13);
                // Without a title, only the octagon is centred in the 26-wide box. With a title,
                // the symbol sits 2 in from the left and the text follows 5 after it, matching
                // rowGeometry's glyph + 5 + text + 4 width.
                if (actions.forceQuitTitle.empty()) {
                    Symbols::paint(*painter, QStringLiteral("xmark.octagon"),
                                   QRectF(geometry.forceQuit.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                                   CorvaneTheme::coral());
                } else {
                    const QRectF symbol(geometry.forceQuit.left() + 2, geometry.forceQuit.center().y() - side / 2, side,
                                        side);
                    Symbols::paint(*painter, QStringLiteral("xmark.octagon"), symbol, CorvaneTheme::coral());
                    painter->setFont(quitFont());
                    painter->setPen(CorvaneTheme::coral());
                    painter->drawText(QRectF(symbol.right() + 5, geometry.forceQuit.top(),
                                             geometry.forceQuit.right() - symbol.right() - 5, geometry.forceQuit.height()),
                                      Qt::AlignLeft | Qt::AlignVCenter, deviceText::q(actions.forceQuitTitle));
                }
                painter->setOpacity(1.0);
            }
            // Opacity is reset so the separator is never dimmed, even under a departed row.
            painter->setOpacity(1.0);
            // Separators go between rows only, never under the last row, and start at 58, the name
            // column (17 margin + 30 icon + 11 gap).
            if (row + 1 < content.processes.size()) {
                painter->fillRect(QRectF(option.rect.left() + 58, option.rect.bottom(), option.rect.width() - 58, 1),
                                  CorvaneTheme::white(0.04));
            }
            painter->restore();
        }

    private:
        ProcessUsageRows* rows_;
    };

    ProcessUsageList* list_;
    const ProcessListContent* content_;
    ProcessUsageModel* model_;
};

// ---- The list ----

ProcessUsageList::ProcessUsageList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("processUsageList"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);  // as tall as its rows, never taller
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(17, 15, 17, 15);
    title_ = makeLabel(QString(), Fonts::system(16, Fonts::semibold), CorvaneTheme::text(), this);
    valueTitle_ = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), this);
    header->addWidget(title_, 0, Qt::AlignBaseline);
    header->addStretch(1);
    header->addWidget(valueTitle_, 0, Qt::AlignBaseline);
    column->addLayout(header);
    column->addSpacing(1);  // the rule, painted
    emptyBox_ = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(emptyBox_);
    emptyColumn->setContentsMargins(15, 15, 15, 15);
    empty_ = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), emptyBox_);
    emptyColumn->addWidget(empty_);
    column->addWidget(emptyBox_);
    // The rows keep the address of content_, so content_ is only ever assigned in place, never
    // replaced by another object.
    rows_ = new ProcessUsageRows(this, &content_);
    column->addWidget(rows_);
    // Lays out the empty default content, which shows the empty box until the first setContent
    // call.
    relayout();
}

void ProcessUsageList::setContent(const ProcessListContent& content) {
    latest_ = content;
    // Departed flags come only from heldOrder, so the latest reading itself never marks a row
    // departed.
    latest_.departed.clear();
    // A press waits for the model's quit message to differ from the one it had at the press; once
    // it does, the press is answered and rowNote shows the new text.
    if (press_ && !press_->answered && latest_.quitMessage != press_->messageBefore) press_->answered = true;
    // While the order is held, the previous rows keep their places and the latest content is
    // merged into them.
    content_ = holdsOrder() ? heldOrder(content_, latest_) : latest_;
    relayout();
}

// Keeps the shown order. Each shown process takes the first unplaced matching entry of latest,
// with that entry's data and value; an unmatched process stays with "—". Processes new in latest
// are appended in latest's order. Example: shown A,B,C and latest C,D,A give A,B(—),C,D.
ProcessListContent ProcessUsageList::heldOrder(const ProcessListContent& shown, const ProcessListContent& latest,
                                               const std::function<bool(const DeviceProcessUsage&)>& stillRunning) {
    // A quit is checked again at the click (identifier, start time, owner, executable), so a row
    // kept for a process that still runs may keep its button.
    const auto runs = [&stillRunning](const DeviceProcessUsage& process) {
        // A given stillRunning check replaces the system read.
        if (stillRunning) return stillRunning(process);
        std::uint64_t start = 0;
        // A process counts as running only if it has a start time, an identifier above 0 and a
        // readable start time equal to the recorded one, so a reused identifier counts as
        // departed.
        return process.startTime && process.processIdentifier > 0 &&
               CorvaneReadProcessStartTime(process.processIdentifier, &start) && start == *process.startTime;
    };
    ProcessListContent held = latest;
    held.processes.clear();
    held.values.clear();
    held.departed.clear();
    // placed lets each latest entry be taken once, so two equal shown rows cannot both claim the
    // same entry.
    std::vector<bool> placed(latest.processes.size(), false);
    const auto add = [&held](const DeviceProcessUsage& process, std::string value, bool departed) {
        held.processes.push_back(process);
        held.values.push_back(std::move(value));
        held.departed.push_back(departed);
    };
    const auto valueOf = [&latest](std::size_t index) {
        return index < latest.values.size() ? latest.values[index] : std::string();
    };
    for (const DeviceProcessUsage& process : shown.processes) {
        std::size_t match = latest.processes.size();
        for (std::size_t index = 0; index < latest.processes.size() && match == latest.processes.size(); ++index) {
            if (!placed[index] && sameListedProcess(latest.processes[index], process)) match = index;
        }
        if (match < latest.processes.size()) {
            placed[match] = true;
            add(latest.processes[match], valueOf(match), false);
        } else {
            // The departed flag removes the row's buttons and dims it; an unmatched process that
            // still runs keeps its buttons.
            add(process, "—", !runs(process));
        }
    }
    for (std::size_t index = 0; index < latest.processes.size(); ++index) {
        if (!placed[index]) add(latest.processes[index], valueOf(index), false);
    }
    return held;
}

std::optional<std::string> ProcessUsageList::rowNote(int row) const {
    // A note appears only after the pressed row's answer has arrived and while the shown content
    // has a quit message.
    if (!press_ || !press_->answered || !content_.quitMessage) return std::nullopt;
    if (row < 0 || static_cast<std::size_t>(row) >= content_.processes.size()) return std::nullopt;
    // The row is matched by process identity, not by index, so the note follows its row when the
    // order changes.
    if (!sameListedProcess(content_.processes[static_cast<std::size_t>(row)], press_->process)) return std::nullopt;
    return content_.quitMessage->text;
}

bool ProcessUsageList::quitIgnored(int row) const {
    // A quit answered with stillOpen lets ProcessRowActions::of offer force quit when the list
    // allows it after an ignored quit.
    return rowNote(row) && content_.quitMessage->outcome == ProcessQuitOutcome::stillOpen;
}

void ProcessUsageList::notePress(const DeviceProcessUsage& process) {
    // A second press of the same row keeps its note: the model may answer with the same words.
    const bool again = press_ && press_->answered && sameListedProcess(press_->process, process);
    // The message at the time of the press is kept so setContent can tell when the model has
    // answered.
    press_ = Press{process, content_.quitMessage, again};
}

void ProcessUsageList::enterEvent(QEnterEvent* event) {
    pointerInside_ = true;
    // The pointer is back and followed by enter and leave events again.
    heldAfterQuestion_ = false;
    // Once enter and leave events resume, the application-wide watch after a question is no longer
    // needed.
    watchPointer(false);
    QWidget::enterEvent(event);
}

void ProcessUsageList::leaveEvent(QEvent* event) {
    // While a question is up this is the modal question taking the pointer, not a move.
    pointerInside_ = false;
    // The order is released only if holdsOrder() no longer holds it.
    releaseOrderIfFree();
    QWidget::leaveEvent(event);
}

// Hiding clears the pointer state and the watch, so a hidden list falls back to the latest order.
void ProcessUsageList::hideEvent(QHideEvent* event) {
    pointerInside_ = false;
    heldAfterQuestion_ = false;
    watchPointer(false);
    releaseOrderIfFree();
    QWidget::hideEvent(event);
}

bool ProcessUsageList::eventFilter(QObject* watched, QEvent* event) {
    // After a question: the first move seen anywhere off the list's visible part releases the
    // order (a move onto the list enters it instead).
    if (event->type() == QEvent::MouseMove && heldAfterQuestion_ && !asking_) {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // visibleRegion is in the list's own coordinates, so the global point is mapped into them
        // first; a hidden list counts as left.
        if (!isVisible() || !visibleRegion().contains(mapFromGlobal(global))) {
            heldAfterQuestion_ = false;
            watchPointer(false);
            releaseOrderIfFree();
        }
    }
    // The filter only observes: every event goes on to its target.
    return QWidget::eventFilter(watched, event);
}

void ProcessUsageList::watchPointer(bool watching) {
    // Installing twice or removing an absent filter is skipped by the flag; without an application
    // object nothing is done.
    if (watching == watchingPointer_ || QCoreApplication::instance() == nullptr) return;
    watchingPointer_ = watching;
    if (watching) {
        // A filter on the application object sees events for every object, which lets moves
        // outside the list be noticed.
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void ProcessUsageList::releaseOrderIfFree() {
    // Equal content is left alone, which avoids a needless relayout.
    if (holdsOrder() || content_ == latest_) return;
    content_ = latest_;
    relayout();
}

void ProcessUsageList::askToQuit(const DeviceProcessUsage& process, bool force) {
    // Only one question is open at a time: presses made while it is up are ignored.
    if (asking_) return;
    asking_ = true;
    const ProcessQuitQuestion question = ProcessQuitQuestion::of(process, force, L10n::language());
    // The answer may come after the list is destroyed; the QPointer turns both callbacks into
    // no-ops then.
    const QPointer<ProcessUsageList> self(this);
    presentConfirmation(this, question.title, question.message,
                        {{{question.actionTitle, AlertButton::Role::deletesForGood},
                          [self, process, force] {
                              if (self.isNull()) return;
                              // Handlers are read when the question is confirmed, so a handler
                              // that is missing by then makes the confirmation do nothing.
                              const Handler handler = force ? self->onForceQuit_ : self->onQuit_;
                              if (!handler) return;
                              // The press is recorded before the handler runs, so messageBefore is
                              // the message from before this quit.
                              self->notePress(process);
                              handler(process);
                          }},
                         {{question.cancelTitle, AlertButton::Role::cancel}, {}}},
                        [self] {
                            if (self) self->questionClosed();
                        });
}

void ProcessUsageList::questionClosed() {
    asking_ = false;
    // The question took the pointer as it opened; until a move shows otherwise, it rests where
    // it rested before.
    if (!pointerInside_) {
        heldAfterQuestion_ = true;
        watchPointer(true);
    }
    // If the pointer was inside, the order stays held until a leave or hide event.
    releaseOrderIfFree();
}

// An empty handler makes presses of that kind do nothing, because press() checks for it.
void ProcessUsageList::setHandlers(Handler onQuit, Handler onForceQuit) {
    onQuit_ = std::move(onQuit);
    onForceQuit_ = std::move(onForceQuit);
}

void ProcessUsageList::relayout() {
    title_->setText(deviceText::q(content_.title));
    valueTitle_->setText(deviceText::q(content_.valueTitle));
    // When the rows reserve the force-quit column, the value heading moves 136 left so it sits
    // over the values rather than the buttons.
    valueTitle_->setContentsMargins(0, 0, content_.offersForceQuit ? 136 : 0, 0);
    empty_->setText(deviceText::q(content_.emptyMessage));
    // An empty list shows only the empty message; otherwise only the rows are shown.
    emptyBox_->setVisible(content_.processes.empty());
    rows_->setVisible(!content_.processes.empty());
    rows_->refresh();
    update();
}

QListView* ProcessUsageList::rows() const { return rows_; }

void ProcessUsageList::pressQuit(int row) { press(row, false); }

void ProcessUsageList::pressForceQuit(int row) { press(row, true); }

// Actions are rebuilt at press time, so a click on a button that is no longer offered or enabled
// is dropped.
void ProcessUsageList::press(int row, bool force) {
    if (row < 0 || static_cast<std::size_t>(row) >= content_.processes.size()) return;
    const auto index = static_cast<std::size_t>(row);
    // The process is copied, because content_ can change before a question is answered.
    const DeviceProcessUsage process = content_.processes[index];
    const ProcessRowActions actions =
        ProcessRowActions::of(process, content_, L10n::language(), content_.isDeparted(index), quitIgnored(row));
    const bool offered = force ? actions.showsForceQuit && actions.forceQuitEnabled : actions.showsQuit && actions.quitEnabled;
    const Handler& handler = force ? onForceQuit_ : onQuit_;
    if (!offered || !handler) return;
    // A force quit always asks first; a plain quit asks only when its offer requires a question,
    // and otherwise notes the press and quits at once.
    if (force || actions.quitAsksFirst) {
        askToQuit(process, force);
        return;
    }
    notePress(process);
    handler(process);
}

// Both rectangles are in the rows view's coordinates, from the same geometry used for painting,
// and are empty when the button is not shown.
QRect ProcessUsageList::quitButtonRect(int row) const { return rows_->geometryFor(row).quit.toAlignedRect(); }
QRect ProcessUsageList::forceQuitButtonRect(int row) const { return rows_->geometryFor(row).forceQuit.toAlignedRect(); }

void ProcessUsageList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-point outline on whole pixels inside the widget.
    const QPainterPath shape = painting::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15);
    painter.fillPath(shape, CorvaneTheme::deep(0.42));
    painter.setPen(QPen(CorvaneTheme::white(0.04), 1));
    painter.drawPath(shape);
    // bottom() is the title's last pixel, so +1 passes the label and +15 the header margin; when
    // the title is the header's tallest item, the rule lands on the 1-point spacing after the
    // header.
    const int ruleY = title_->geometry().bottom() + 16;
    painter.fillRect(QRect(0, ruleY, width(), 1), CorvaneTheme::white(0.05));
}

}  // namespace corvane::ui
