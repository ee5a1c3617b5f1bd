#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>

#include "Corvane/UI/Kit/FontConfigurationWarmUp.h"
#include "Corvane/UI/Kit/Fonts.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace fontConfigurationWarmUpTests {

// Made while an application already runs (its start-up routines long called), the warm-up still
// ends, and twice over: waiting never hangs on an application start that has already happened.
TEST(FontConfigurationWarmUp, MadeAfterTheApplicationStartedItEndsWithTheFontListReady) {
    ASSERT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
    FontConfigurationWarmUp warmUp;
    warmUp.wait();
    warmUp.wait();
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

// The window is built in the family fontconfig names before Qt's list exists: for every family
// the application looks for, fontconfig and Qt agree on whether it is installed, and the family
// chosen from fontconfig's answer is the one chosen from Qt's list. A family that is not
// installed (and a name of no family) is not named.
TEST(FontConfigurationWarmUp, NamesTheFamiliesQtListsAndTheSameChoice) {
    QStringList wanted;
    for (const Fonts::Family& family : Fonts::preferredFamilies()) wanted.append(QString::fromLatin1(family.name));
    wanted.append(QStringLiteral("No Such Family Corvane"));
    FontConfigurationWarmUp warmUp(wanted);
    const QStringList named = warmUp.installedFamilies();
    EXPECT_EQ(named, FontConfigurationWarmUp::installedAmong(wanted));
    const QStringList listed = QFontDatabase::families();
    for (const QString& family : wanted) {
        SCOPED_TRACE(family.toStdString());
        EXPECT_EQ(named.contains(family), listed.contains(family, Qt::CaseInsensitive));
    }
    ASSERT_TRUE(Fonts::chooseFamily(QString()));
    const QString fromQt = Fonts::family();
    EXPECT_EQ(Fonts::chooseFirstInstalled(named), !named.isEmpty());
    EXPECT_EQ(Fonts::family(), fromQt);
    EXPECT_FALSE(Fonts::chooseFirstInstalled({QStringLiteral("No Such Family Corvane")}));
    EXPECT_EQ(Fonts::family(), fromQt);
    warmUp.wait();
}

}  // namespace fontConfigurationWarmUpTests
}  // namespace
}  // namespace corvane::ui
