#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/UI/Kit/CorvaneSoundPlayer.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace soundPlayerTests {

using Sound = CorvaneSoundPlayer::Sound;

// Records what reaches the audio output instead of opening a device: a test machine's audio
// stack is not ours to depend on.
struct OutputLog {
    std::vector<std::pair<QString, double>> loaded;
    int restarts = 0;

    CorvaneSoundPlayer::Output output() {
        return [this](const QString& path, double volume) -> std::unique_ptr<CorvaneSoundPlayer::Voice> {
            loaded.emplace_back(path, volume);
            struct Voice final : CorvaneSoundPlayer::Voice {
                int* restarts;
                explicit Voice(int* r) : restarts(r) {}
                void restart() override { ++*restarts; }
            };
            return std::make_unique<Voice>(&restarts);
        };
    }
};

TEST(SoundPlayerTests, SettingOffCreatesAndPlaysNothing) {
    OutputLog log;
    CorvaneSoundPlayer player(QString::fromStdString(AppBundle::resourceBundlePath()), [] { return false; }, log.output());
    EXPECT_FALSE(player.play(Sound::opening));
    EXPECT_FALSE(player.play(Sound::completion));
    EXPECT_FALSE(player.hasCreated(Sound::opening));
    EXPECT_FALSE(player.hasCreated(Sound::completion));
    EXPECT_TRUE(log.loaded.empty());
}

TEST(SoundPlayerTests, MissingFileIsRememberedAsAbsent) {
    testing::TempDir folder;
    OutputLog log;
    CorvaneSoundPlayer player(QString::fromStdString(folder.path()), [] { return true; }, log.output());
    EXPECT_FALSE(player.play(Sound::opening));
    // A file that appears later is not looked up again.
    QFile::copy(QString::fromStdString(AppBundle::resourceBundlePath()) + QStringLiteral("/corvane-open.wav"),
                QString::fromStdString(folder / "corvane-open.wav"));
    EXPECT_FALSE(player.play(Sound::opening));
    EXPECT_FALSE(player.hasCreated(Sound::opening));
    EXPECT_TRUE(log.loaded.empty());
}

TEST(SoundPlayerTests, PresentSoundsAreLoadedOnceAndRestartedOnEveryPlay) {
    OutputLog log;
    const QString folder = QString::fromStdString(AppBundle::resourceBundlePath());
    CorvaneSoundPlayer player(folder, [] { return true; }, log.output());
    EXPECT_FALSE(player.hasCreated(Sound::completion));
    EXPECT_TRUE(player.play(Sound::completion));
    EXPECT_TRUE(player.play(Sound::completion));  // restarts from the beginning
    EXPECT_TRUE(player.hasCreated(Sound::completion));
    EXPECT_FALSE(player.hasCreated(Sound::opening));
    ASSERT_EQ(log.loaded.size(), 1u);
    EXPECT_EQ(log.loaded[0].first, QFileInfo(folder + QStringLiteral("/corvane-done.wav")).absoluteFilePath());
    EXPECT_DOUBLE_EQ(log.loaded[0].second, 0.78);
    EXPECT_EQ(log.restarts, 2);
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

// The real output lives in the bundle's sound module, opened on first use: where the bundle has
// no module, nothing is loaded and playing reports false. (No sound is made here: Qt Multimedia
// waits at exit for a sound still loading.)
TEST(SoundPlayerTests, SystemOutputComesFromTheBundlesModule) {
    testing::TempDir emptyBundle;
    AppBundle::setContentsPathOverride(emptyBundle.path());
    EXPECT_FALSE(CorvaneSoundPlayer::systemOutputAvailable());
    const QString sound = QString::fromStdString(AppBundle::resourceBundlePath()) + QStringLiteral("/corvane-done.wav");
    EXPECT_EQ(CorvaneSoundPlayer::systemOutput()(sound, 0.5), nullptr);
    CorvaneSoundPlayer silent(QString::fromStdString(AppBundle::resourceBundlePath()), [] { return true; },
                              CorvaneSoundPlayer::systemOutput());
    EXPECT_FALSE(silent.play(Sound::completion));

    AppBundle::setContentsPathOverride(CORVANE_APP_CONTENTS);
    EXPECT_TRUE(CorvaneSoundPlayer::systemOutputAvailable());
    AppBundle::setContentsPathOverride("");
}

}  // namespace soundPlayerTests
}  // namespace
}  // namespace corvane::ui
