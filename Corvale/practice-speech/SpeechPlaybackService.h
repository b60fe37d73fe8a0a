#pragma once

#include "Corvale/practice-speech/KokoroSpeechWorker.h"
#include "Corvale/practice-speech/OncePerCause.h"
#include "Corvale/practice-speech/PracticeSpeechRate.h"
#include "Corvale/practice-speech/SpeechAudioLRUCache.h"
#include "Corvale/practice-speech/SpeechPlaybackResult.h"
#include "Platform/CancellationToken.h"
#include "Platform/qt/AudioPlayer.h"
#include "Platform/qt/SystemSpeech.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Corvale {

// Speaks English practice sentences: synthesizes them with Kokoro (once per
// voice and sentence, kept in a memory cache in which on-screen sentences go
// last), plays the audio at the practice rate, and lets the system voice speak
// the sentence whenever Kokoro audio cannot be made or played.
//
// GUI thread only; synthesis runs on the worker's executor. At most one
// playback sounds at a time, and leaving one (its natural end, stop(), or a
// new speak()) calls onPlaybackFinished exactly once.
class SpeechPlaybackService : public QObject {
    Q_OBJECT

public:
    // A player for WAV bytes; throws Platform::PlatformError when the bytes
    // are no readable audio.
    using AudioPlayerFactory = std::function<std::unique_ptr<Platform::qt::AudioPlayer>(const QByteArray& wav)>;

    static constexpr std::int64_t audioCacheByteLimit = 209'715'200;
    static constexpr std::int64_t audioCacheCountLimit = 50;

    // `systemSynthesizer` must outlive the service.
    SpeechPlaybackService(std::shared_ptr<KokoroSpeechWorker> worker, AudioPlayerFactory makeAudioPlayer,
        Platform::qt::SystemSpeech& systemSynthesizer, QObject* parent = nullptr);
    ~SpeechPlaybackService() override;

    // Pins the sentences' audio in the voice against eviction, or releases
    // the pin. A sentence listed twice in one call counts once; two calls
    // hold two pins.
    void setVisible(const QStringList& texts, const QString& voiceIdentifier, bool visible);

    // Synthesizes the sentences into the cache one after another, trimmed,
    // without empty ones and repeats. Never fails: a failed sentence is
    // skipped, and a cancelled token ends the loop before the next sentence.
    QCoro::Task<> preload(QStringList texts, QString voiceIdentifier, Platform::CancellationToken cancellation = {});

    // The WAV bytes of the trimmed sentence, from the cache or a synthesis
    // that every concurrent caller for the same voice and sentence shares; a
    // hit completes at once. Throws the preparation's and the synthesis's
    // errors (nothing is cached then), and Platform::CancellationError when
    // the service is destroyed meanwhile. A caller that gives up does not
    // stop the synthesis: its audio still reaches the cache.
    QCoro::Task<QByteArray> audioData(QString text, QString voiceIdentifier);

    // Stops what plays, then plays the sentence in the voice at the rate, or
    // has the system voice speak it (untrimmed) when Kokoro audio cannot be
    // made or played; completes once the sound has begun. Throws
    // Platform::CancellationError when `cancellation` is cancelled by the
    // time the audio is there or before the fallback starts, or when stop()
    // or another speak() comes while the system voice is made; and the
    // system voice's error (Platform::PlatformError) when it makes no sound
    // either. Nothing sounds then.
    QCoro::Task<SpeechPlaybackResult> speak(
        QString text, QString voiceIdentifier, PracticeSpeechRate rate, Platform::CancellationToken cancellation = {});

    // Ends any playback at once.
    void stop();

    // Looks on the speech executor whether the Kokoro model is on disk (see
    // KokoroSpeechWorker::refreshAvailability); kokoroAvailabilityChanged
    // follows a change. Throws Platform::CancellationError when the service
    // goes or the executor takes no more work meanwhile.
    QCoro::Task<KokoroAvailability> refreshKokoroAvailability();
    // While the model is known to be missing, every sentence goes straight
    // to the system voice.
    KokoroAvailability kokoroAvailability() const noexcept { return worker_->availability(); }
    // Over the worker's model folders; null when it names none.
    const KokoroModelWatch* kokoroModelWatch() const noexcept { return modelWatch_; }

    // What is cached and pinned; the reference lives as long as the service.
    const SpeechAudioLRUCache& audioCache() const noexcept { return audioCache_; }

    const std::function<void()>& onPlaybackFinished() const noexcept { return onPlaybackFinished_; }
    void setOnPlaybackFinished(std::function<void()> handler) { onPlaybackFinished_ = std::move(handler); }

    // The sentence as cached and synthesized: trimmed of white space and
    // line breaks at both ends, nothing else changed.
    static QString normalizedText(const QString& text);
    // Voice identifier, U+001F, normalized text.
    static QString cacheKey(const QString& normalizedText, const QString& voiceIdentifier);
    // Normalized, without empty texts and later repeats, in order.
    static QStringList normalizedUniqueTexts(const QStringList& texts);

Q_SIGNALS:
    void kokoroAvailabilityChanged();
    // A folder on the way to the Kokoro model changed: the model may have
    // come or gone, which refreshKokoroAvailability() tells.
    void kokoroModelFolderChanged();

private:
    struct SynthesisOutcome {
        QByteArray audio;
        std::exception_ptr error;
    };

    struct SynthesisTask {
        quint64 id = 0;
        QFuture<SynthesisOutcome> outcome;
    };

    struct AudioPlayerDeleter {
        void operator()(Platform::qt::AudioPlayer* player) const;
    };
    using AudioPlayerPointer = std::unique_ptr<Platform::qt::AudioPlayer, AudioPlayerDeleter>;

    SynthesisTask startSynthesis(const QString& normalizedText, const QString& voiceIdentifier);
    static QCoro::Task<> runSynthesis(std::shared_ptr<KokoroSpeechWorker> worker, QString normalizedText,
        QString voiceIdentifier, std::shared_ptr<QPromise<SynthesisOutcome>> promise);
    void forgetSynthesis(const QString& key, quint64 id);

    // Throws what the player throws; the unreadable audio leaves the cache.
    void playKokoroAudio(const QByteArray& audio, const QString& key, PracticeSpeechRate rate);
    QCoro::Task<> speakWithSystemVoice(QString text, PracticeSpeechRate rate);
    // Logs `what` and the exception being handled, once per cause.
    void warnOncePerCause(const QString& what);
    std::optional<Platform::qt::SystemSpeech::Voice> fallbackVoice();
    void audioPlayerDidFinishPlaying(Platform::qt::AudioPlayer* player);
    void speechSynthesizerDidEnd(quint64 utterance);
    void stopIfPlaying();
    void finishPlayback();

    const std::shared_ptr<KokoroSpeechWorker> worker_;
    KokoroModelWatch* modelWatch_ = nullptr;
    const AudioPlayerFactory makeAudioPlayer_;
    Platform::qt::SystemSpeech& systemSynthesizer_;
    SpeechAudioLRUCache audioCache_ { audioCacheByteLimit, audioCacheCountLimit };
    QHash<QString, SynthesisTask> synthesisTasks_;
    quint64 lastSynthesis_ = 0;
    AudioPlayerPointer audioPlayer_;
    std::optional<quint64> systemUtterance_;
    std::function<void()> onPlaybackFinished_;
    OncePerCause reportedCauses_;
};

} // namespace Corvale
