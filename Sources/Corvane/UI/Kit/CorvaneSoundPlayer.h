#pragma once
// The two short operation sounds: "corvane-open.wav" when work starts (volume 0.68) and
// "corvane-done.wav" when it ends (volume 0.78). Each is created lazily, at most once, and only
// when it is about to play with the user's sound setting on ("Corvane.scanSounds", on unless
// set to false). A missing file is remembered as absent and never looked up again. Playing is
// asynchronous and never fails: with no audio device, nothing is heard. Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include <QString>

namespace corvane::ui {

class CorvaneSoundPlayer {
public:
    enum class Sound { opening, completion };

    // One loaded sound on the audio output.
    class Voice {
    public:
        virtual ~Voice() = default;
        // Stops the sound if it is playing, rewinds it and plays it.
        virtual void restart() = 0;
    };
    // Loads the sound at `path` with `volume`, or returns null. The default output is a
    // QSoundEffect made by the bundle's sound module (Contents/PlugIns/libCorvaneSoundOutput.so),
    // opened on first use; without the module nothing is loaded and nothing plays.
    using Output = std::function<std::unique_ptr<Voice>(const QString& path, double volume)>;
    static Output systemOutput();
    // Whether the bundle's sound module can be opened (it is, from then on).
    static bool systemOutputAvailable();

    // The shared player: sounds from the resource bundle, setting from the user defaults.
    static CorvaneSoundPlayer& shared();
    // The user's setting (default on).
    static bool scanSoundsEnabled();
    static void setScanSoundsEnabled(bool enabled);

    CorvaneSoundPlayer(QString soundFolder, std::function<bool()> enabled, Output output = systemOutput());
    ~CorvaneSoundPlayer();

    // Stops the sound, rewinds it and plays it. Returns true when a sound was started; false
    // when the setting is off or the sound is absent.
    bool play(Sound sound);

    // Whether the sound object exists (it is created on first play).
    bool hasCreated(Sound sound) const;
    // The sound's file name and volume.
    static QString fileName(Sound sound);
    static double volume(Sound sound);

private:
    struct Slot {
        bool looked = false;                 // the file has been looked up
        std::unique_ptr<Voice> effect;       // null when absent or not yet looked up
    };
    Slot& slot(Sound sound) { return sound == Sound::opening ? opening_ : completion_; }
    const Slot& slot(Sound sound) const { return sound == Sound::opening ? opening_ : completion_; }

    QString folder_;
    std::function<bool()> enabled_;
    Output output_;
    Slot opening_;
    Slot completion_;
};

}  // namespace corvane::ui
