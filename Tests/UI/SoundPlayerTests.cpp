#include <gtest/gtest.h>

#include <QFile>

#include "Corvane/Platform/AppBundle.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/UI/Kit/CorvaneSoundPlayer.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

using Sound = CorvaneSoundPlayer::Sound;

TEST(SoundPlayerTests, SettingOffCreatesAndPlaysNothing) {
    CorvaneSoundPlayer player(QString::fromStdString(AppBundle::resourceBundlePath()), [] { return false; });
    EXPECT_FALSE(player.play(Sound::opening));
    EXPECT_FALSE(player.play(Sound::completion));
    EXPECT_FALSE(player.hasCreated(Sound::opening));
    EXPECT_FALSE(player.hasCreated(Sound::completion));
}

TEST(SoundPlayerTests, MissingFileIsRememberedAsAbsent) {
    testing::TempDir folder;
    CorvaneSoundPlayer player(QString::fromStdString(folder.path()), [] { return true; });
    EXPECT_FALSE(player.play(Sound::opening));
    // A file that appears later is not looked up again.
    QFile::copy(QString::fromStdString(AppBundle::resourceBundlePath()) + QStringLiteral("/corvane-open.wav"),
                QString::fromStdString(folder / "corvane-open.wav"));
    EXPECT_FALSE(player.play(Sound::opening));
    EXPECT_FALSE(player.hasCreated(Sound::opening));
}

TEST(SoundPlayerTests, PresentSoundsPlayWithoutAnAudioDeviceAndAreCreatedOnce) {
    CorvaneSoundPlayer player(QString::fromStdString(AppBundle::resourceBundlePath()), [] { return true; });
    EXPECT_FALSE(player.hasCreated(Sound::completion));
    EXPECT_TRUE(player.play(Sound::completion));
    EXPECT_TRUE(player.play(Sound::completion));  // restarts from the beginning
    EXPECT_TRUE(player.hasCreated(Sound::completion));
    EXPECT_FALSE(player.hasCreated(Sound::opening));
    EXPECT_DOUBLE_EQ(CorvaneSoundPlayer::volume(Sound::opening), 0.68);
    EXPECT_DOUBLE_EQ(CorvaneSoundPlayer::volume(Sound::completion), 0.78);
}

TEST(SoundPlayerTests, SettingDefaultsToOnAndFollowsTheStoredValue) {
    testing::TempDir root;
    const MacRoot previous = MacRoot::current();
    MacRoot::setCurrent(MacRoot(root.path()));
    EXPECT_TRUE(CorvaneSoundPlayer::scanSoundsEnabled());
    CorvaneSoundPlayer::setScanSoundsEnabled(false);
    EXPECT_FALSE(CorvaneSoundPlayer::scanSoundsEnabled());
    EXPECT_EQ(UserDefaults::standard()->value("Corvane.scanSounds"), nlohmann::json(false));
    UserDefaults::standard()->set("Corvane.scanSounds", "yes");  // not a boolean: the default applies
    EXPECT_TRUE(CorvaneSoundPlayer::scanSoundsEnabled());
    MacRoot::setCurrent(previous);
}

}  // namespace
}  // namespace corvane::ui
