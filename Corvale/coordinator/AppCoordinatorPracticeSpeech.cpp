#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/practice-speech/SpeechVoiceSettings.h"

namespace Corvale {

void AppCoordinator::stopPracticeSpeech()
{
    if (practiceSpeechTask_) {
        practiceSpeechTask_->cancel();
        setPracticeSpeechTask(nullptr);
    }
    setIsPreparingPracticeVoice(false);
    setPreparingPracticeText(std::nullopt);
    setPlayingPracticeText(std::nullopt);
    speechPlayback_.stop();
}

void AppCoordinator::setPracticeVoiceIdentifier(QString voiceIdentifier)
{
    assignObserved(practiceVoiceIdentifier_, voiceIdentifier, &AppCoordinator::practiceVoiceIdentifierChanged);
    // Every assignment, also of the same voice: whatever plays stops and the
    // next sentence starts at the normal rate.
    stopPracticeSpeech();
    setPracticePlaybackText(std::nullopt);
    setPracticePlaybackRate(PracticeSpeechRate::normal);
    setPracticeVoiceNotice(std::nullopt);
    // An unknown identifier stays in the field but is not stored.
    SpeechVoiceSettings::save(voiceIdentifier, services_.defaults);
}

} // namespace Corvale
