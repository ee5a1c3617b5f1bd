#include "Corvane/UI/Kit/CorvaneSoundPlayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Shared/AppBundle.h"

namespace corvane::ui {

namespace {
constexpr const char* kSettingKey = "Corvane.scanSounds";

class SoundEffectVoice final : public CorvaneSoundPlayer::Voice {
public:
    SoundEffectVoice(const QString& path, double volume) {
        // QSoundEffect decodes on its own thread and plays through the default output; with no
        // output device it stays silent.
        effect_.setSource(QUrl::fromLocalFile(path));
        effect_.setVolume(static_cast<float>(volume));
    }
    void restart() override {
        effect_.stop();
        effect_.play();
    }

private:
    QSoundEffect effect_;
};
}  // namespace

CorvaneSoundPlayer::Output CorvaneSoundPlayer::systemOutput() {
    return [](const QString& path, double volume) -> std::unique_ptr<Voice> {
        return std::make_unique<SoundEffectVoice>(path, volume);
    };
}

CorvaneSoundPlayer& CorvaneSoundPlayer::shared() {
    static CorvaneSoundPlayer* player =
        new CorvaneSoundPlayer(QString::fromStdString(AppBundle::resourceBundlePath()), &CorvaneSoundPlayer::scanSoundsEnabled);
    return *player;
}

bool CorvaneSoundPlayer::scanSoundsEnabled() {
    const auto value = UserDefaults::standard()->value(kSettingKey);
    if (value && value->is_boolean()) return value->get<bool>();
    return true;
}

void CorvaneSoundPlayer::setScanSoundsEnabled(bool enabled) { UserDefaults::standard()->set(kSettingKey, enabled); }

CorvaneSoundPlayer::CorvaneSoundPlayer(QString soundFolder, std::function<bool()> enabled, Output output)
    : folder_(std::move(soundFolder)), enabled_(std::move(enabled)), output_(std::move(output)) {}

CorvaneSoundPlayer::~CorvaneSoundPlayer() = default;

QString CorvaneSoundPlayer::fileName(Sound sound) {
    return sound == Sound::opening ? QStringLiteral("corvane-open.wav") : QStringLiteral("corvane-done.wav");
}

double CorvaneSoundPlayer::volume(Sound sound) { return sound == Sound::opening ? 0.68 : 0.78; }

bool CorvaneSoundPlayer::hasCreated(Sound sound) const { return slot(sound).effect != nullptr; }

bool CorvaneSoundPlayer::play(Sound sound) {
    if (!enabled_ || !enabled_()) return false;
    Slot& s = slot(sound);
    if (!s.looked) {
        s.looked = true;
        const QString path = folder_ + QLatin1Char('/') + fileName(sound);
        const QFileInfo info(path);
        if (info.isFile() && info.isReadable() && output_) s.effect = output_(info.absoluteFilePath(), volume(sound));
    }
    if (!s.effect) return false;
    s.effect->restart();
    return true;
}

}  // namespace corvane::ui
