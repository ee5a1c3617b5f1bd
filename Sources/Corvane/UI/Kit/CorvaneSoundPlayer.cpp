/*
 * Plays the two scan sounds through a sound output module that is loaded on demand. `play` checks
 * the enabled callback first. On the first play of a sound it looks for that sound's WAV file in
 * the sound folder and asks the Output for a voice. Later plays restart the voice kept in the
 * sound's slot. `shared()` builds the process-wide player from the resource bundle and the user
 * setting, and `systemOutput()` makes each voice through the module's factory.
 */
#include "Corvane/UI/Kit/CorvaneSoundPlayer.h"

#include <dlfcn.h>

#include <mutex>

#include <QFileInfo>
#include <nlohmann/json.hpp>

#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Shared/AppBundle.h"

namespace corvane::ui {

namespace {
// A missing or non-boolean value for this setting counts as enabled.
constexpr const char* kSettingKey = "Corvane.scanSounds";

using MakeVoice = CorvaneSoundPlayer::Voice* (*)(const QString& path, double volume);

// The sound output module of this bundle (Contents/PlugIns), opened the first time a sound is
// loaded and kept for the life of the process; null while it cannot be opened (no bundle, no
// module), so a later call tries again.
MakeVoice soundOutputModule() {
    static std::mutex mutex;
    static MakeVoice make = nullptr;
    // The lock makes concurrent first calls open the module only once.
    const std::lock_guard lock(mutex);
    if (make != nullptr) return make;
    const std::optional<std::string> contents = AppBundle::contentsPath();
    if (!contents) return nullptr;
    const std::string module = *contents + "/PlugIns/libCorvaneSoundOutput.so";
    // RTLD_NOW resolves every symbol at open time, so a broken module fails here and not at its
    // first call.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    make = reinterpret_cast<MakeVoice>(::dlsym(handle, "corvaneMakeSoundVoice"));
    // Without the factory symbol the handle is closed and `make` stays null, so the next call
    // tries again.
    if (make == nullptr) ::dlclose(handle);
    return make;
}
}  // namespace

bool CorvaneSoundPlayer::systemOutputAvailable() { return soundOutputModule() != nullptr; }

CorvaneSoundPlayer::Output CorvaneSoundPlayer::systemOutput() {
    return [](const QString& path, double volume) -> std::unique_ptr<Voice> {
        const MakeVoice make = soundOutputModule();
        return make != nullptr ? std::unique_ptr<Voice>(make(path, volume)) : nullptr;
    };
}

CorvaneSoundPlayer& CorvaneSoundPlayer::shared() {
    // The player is created once and never destroyed, so the reference stays valid during process
    // exit.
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
    // `looked` is set before the lookup, so a missing file or failed voice is not retried: every
    // later play of that sound returns false.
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
