#pragma once

#include "Corvale/coordinator/CoordinatorProperty.h"
#include "Corvale/practice-speech/KokoroAvailability.h"
#include "Corvale/practice-speech/PracticeSpeechRate.h"
#include "Corvale/practice-speech/SpeechVoiceOption.h"
#include "Corvale/practice-speech/SpeechVoiceSettings.h"
#include "Platform/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Corvale {

class SpeechPlaybackService;

// The practice cards' speaker buttons and the voice setting: one request at
// a time, the last sentence's rate alternating between normal and slow, and
// the chosen voice stored in the user-defaults suite.
//
// GUI thread only. Properties notify only on a real change. Never throws: a
// failure sets practiceVoiceNotice and records a diagnostic event.
class PracticeSpeechController final : public QObject {
    Q_OBJECT

    CORVALE_PRIVATE_ONCE(std::shared_ptr<Platform::CancellationSource>, practiceSpeechTask, setPracticeSpeechTask)
    CORVALE_OBSERVED_ONCE(bool, isPreparingPracticeVoice, setIsPreparingPracticeVoice)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, preparingPracticeText, setPreparingPracticeText)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, playingPracticeText, setPlayingPracticeText)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, practicePlaybackText, setPracticePlaybackText)
    CORVALE_OBSERVED_ONCE(Corvale::PracticeSpeechRate, practicePlaybackRate, setPracticePlaybackRate)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, practiceVoiceNotice, setPracticeVoiceNotice)
    // Whether the voices can speak with Kokoro, as the playback service last
    // found its model; looked for at start-up, whenever a folder on the way
    // to the model changes and on every refreshKokoroAvailability().
    CORVALE_OBSERVED_ONCE(Corvale::KokoroAvailability, kokoroAvailability, setKokoroAvailability)
    // The user's choice on the settings page. Every assignment, also of the
    // same voice, stops what plays and starts the next sentence at the
    // normal rate.
    CORVALE_EDITABLE_WITH_OBSERVER(QString, practiceVoiceIdentifier, setPracticeVoiceIdentifier)

public:
    // Reads the stored voice and, on the next turn of the event loop, looks
    // for the Kokoro model; `playback` must outlive the controller.
    PracticeSpeechController(
        SpeechPlaybackService& playback, SpeechVoiceSettings voiceSettings, QObject* parent = nullptr);

    // A card's sentence; the same sentence again alternates normal and slow.
    void playPracticeExample(const QString& text);
    // The fixed sample sentence in the chosen voice, at the normal rate.
    void previewPracticeVoice();
    // The rate a card shows for `text`: the last one it was played at.
    PracticeSpeechRate displayedPracticeSpeechRate(const QString& text) const;
    // Pre-synthesizes the sentences in the chosen voice; never fails.
    QCoro::Task<> preloadPracticeSpeech(QStringList texts);
    // Pins (or releases) the sentences in `voiceIdentifier`, the voice the
    // card registered them with.
    void setPracticeSpeechVisible(const QStringList& texts, const QString& voiceIdentifier, bool visible);
    const QList<SpeechVoiceOption>& availablePracticeVoices() const;
    // Cancels the practice request, stops what plays.
    void stopPracticeSpeech();
    // The stored voice again, after the settings were put back.
    void reloadStoredVoice();
    // Looks again, off the GUI thread, whether the Kokoro model is on disk
    // (the user may have made it meanwhile): kokoroAvailability follows.
    void refreshKokoroAvailability();

private:
    friend struct CoordinatorState;

    void startPracticeSpeech(const QString& text, PracticeSpeechRate rate, const QString& diagnosticEvent);
    QCoro::Task<> runPracticeSpeech(QString text, QString voice, PracticeSpeechRate rate, QString diagnosticEvent,
        std::shared_ptr<Platform::CancellationSource> task);
    QCoro::Task<> lookForKokoroModel();

    SpeechPlaybackService& speechPlayback_;
    SpeechVoiceSettings voiceSettings_;
};

} // namespace Corvale
