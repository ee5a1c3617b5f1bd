// The application's sound output, a module of its own in Contents/PlugIns: Qt Multimedia and the
// audio libraries beneath it (PulseAudio and a dozen codecs) are loaded the first time a sound
// plays, not at every start.
#include <QSoundEffect>
#include <QUrl>

#include "Corvane/UI/Kit/CorvaneSoundPlayer.h"

namespace {

class SoundEffectVoice final : public corvane::ui::CorvaneSoundPlayer::Voice {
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

extern "C" __attribute__((visibility("default"))) corvane::ui::CorvaneSoundPlayer::Voice* corvaneMakeSoundVoice(
    const QString& path, double volume) {
    return new SoundEffectVoice(path, volume);
}
