#pragma once

#include "Platform/qt/AudioOutput.h"
#include "Platform/qt/AudioPlayer.h"
#include "Platform/qt/Executor.h"
#include "Platform/qt/FliteVoice.h"
#include "Platform/qt/SystemSpeech.h"

#include <functional>
#include <memory>

namespace Platform::qt {

// The system voice: flite's "slt" voice (FliteVoice) synthesises the whole
// utterance into memory on an executor, the slow rate is applied there with
// the pitch kept (SoundTouch), and an AudioPlayer plays the samples. Nothing
// is set up on the GUI thread, and an utterance whose sound cannot be made
// or started is a failure of speak(), never a finish.
class FliteSystemSpeech : public SystemSpeech {
    Q_OBJECT

public:
    // The output one utterance plays through (the default output device in
    // the application).
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    // `synthesis` must outlive the voice.
    FliteSystemSpeech(Executor& synthesis, OutputFactory makeOutput, QObject* parent = nullptr);
    ~FliteSystemSpeech() override;

    // The one voice, "slt" in "en-US".
    QList<Voice> voices() override;
    std::optional<Voice> voiceForLanguage(const QString& language) override;
    // Every utterance speaks with "slt", whatever voice is asked for.
    QCoro::Task<quint64> speak(QString text, std::optional<Voice> voice, float rate) override;
    void stopSpeaking() override;

    // flite's "slt" at its own speed talks about 15 % faster than a system
    // voice at the scale's normal rate (about 3.6 against 3.1 words a
    // second), so that rate plays it at this tempo.
    static constexpr float normalRateTempo = 0.85f;

    // The tempo factor that plays flite's audio at `rate` on the
    // synthesizer's scale: in proportion to normalRateTempo at 0.5, within
    // the player's range. The practice rates 0.48 and 0.34 play at 0.816 and
    // 0.578, about 2.8 and 2 words a second.
    static float tempo(float rate);

    // flite opens each utterance with about 0.2 s of breath below -50 dB and
    // closes it with about 0.1 s, which the slow rate stretches and the
    // stretcher's flush lengthens: heard, it only holds back the first word
    // and the reported end. Up to this much of it stays at either end.
    static constexpr double keptQuietSeconds = 0.02;
    static constexpr float quietLevel = 0.003f; // about -50 dB of full scale

    // flite's audio of `text` at `tempo`, without the quiet beyond
    // keptQuietSeconds at either end. Blocking; throws what FliteVoice
    // throws.
    static FliteVoice::Audio synthesizeAtTempo(const std::string& text, float tempo);

private:
    struct PlayerDeleter {
        void operator()(AudioPlayer* player) const;
    };

    static QCoro::Task<FliteVoice::Audio> synthesizeOffThread(Executor& executor, std::string text, float tempo);
    // Ends the current utterance: one that sounds is reported cancelled on a
    // later turn; one still being made throws from its speak().
    void cancelCurrent();
    void playerFinished(quint64 utterance, bool successfully);

    Executor& synthesis_;
    const OutputFactory makeOutput_;
    quint64 lastUtterance_ = 0;
    quint64 current_ = 0; // being made or sounding; 0 when none
    std::unique_ptr<AudioPlayer, PlayerDeleter> player_; // while current_ sounds
};

} // namespace Platform::qt
