#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QLabel>

#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MeasuredLabel.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace measuredLabelTests {

// The kept heights are QLabel's own: asked in any order and again, before and after each change
// of what the height depends on, the label answers what a plain QLabel set up the same answers.
TEST(MeasuredLabel, AnswersAsQLabelThroughEveryChangeOfWhatTheHeightDependsOn) {
    MeasuredLabel measured;
    QLabel plain;
    for (QLabel* label : {static_cast<QLabel*>(&measured), &plain}) {
        label->setWordWrap(true);
        label->setFont(Fonts::system(12.5));
        label->setText(QStringLiteral("Spazio, applicazioni e integrità in un solo controllo."));
    }
    struct Change {
        const char* name;
        std::function<void(QLabel&)> apply;
    };
    const std::vector<Change> changes{
        {"as made", [](QLabel&) {}},
        {"longer text",
         [](QLabel& label) {
             label.setText(QStringLiteral("Corvane misura cache, applicazioni e cartelle. Controlla nomi, categorie e "
                                          "dimensioni prima di qualsiasi rimozione."));
         }},
        {"larger bold font", [](QLabel& label) { label.setFont(Fonts::system(27, Fonts::bold)); }},
        {"contents margins", [](QLabel& label) { label.setContentsMargins(16, 11, 30, 11); }},
        {"margin", [](QLabel& label) { label.setMargin(9); }},
        {"indent", [](QLabel& label) { label.setIndent(40); }},
        {"two paragraphs", [](QLabel& label) { label.setText(QStringLiteral("Prima riga\nseconda riga più lunga")); }},
        {"plain text format", [](QLabel& label) { label.setTextFormat(Qt::PlainText); }},
        {"no wrapping", [](QLabel& label) { label.setWordWrap(false); }},
    };
    const std::vector<int> widths{-1, 860, 120, 430, 60, 860, 240, 120, 1200, 430, -1};
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(measured);
        change.apply(plain);
        for (int round = 0; round < 2; ++round) {
            for (const int width : widths) {
                EXPECT_EQ(measured.heightForWidth(width), plain.heightForWidth(width)) << "width " << width;
            }
        }
    }
}

}  // namespace measuredLabelTests
}  // namespace
}  // namespace corvane::ui
