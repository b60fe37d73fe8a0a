/*
 * Ties a practice card's sentences to the speech cache through a Port of three callbacks.
 * setOnScreen drives the state: on screen it pins the sentences in the current voice and asks the
 * KeyedTask to preload under an issue-and-voice key; off screen it unpins them and reports the
 * card hidden. The ChangeHandler watches the voice and calls voiceChanged, which re-pins the
 * sentences and re-keys the preload. registeredVoiceIdentifier_ records the pinned voice, so
 * unpinning always names the voice that pinned.
 */
#include "Corvale/review-ui/PracticeAudioRegistration.h"

#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/review-ui/ReviewIssueCardContent.h"
#include "Corvale/shell/ShellTask.h"

namespace Corvale {

// Each lambda holds the controller's address, so the controller must outlive the Port and any
// registration built from it.
PracticeAudioRegistration::Port PracticeAudioRegistration::port(PracticeSpeechController& speech)
{
    return Port {
        .voiceIdentifier = [speech = &speech] { return speech->practiceVoiceIdentifier(); },
        .setVisible = [speech = &speech](const QStringList& sentences, const QString& voice,
                          bool visible) { speech->setPracticeSpeechVisible(sentences, voice, visible); },
        .preload
        = [speech = &speech](QStringList sentences) { return speech->preloadPracticeSpeech(std::move(sentences)); },
    };
}

PracticeAudioRegistration::PracticeAudioRegistration(
    PracticeSpeechController& speech, Platform::Uuid issueID, QStringList sentences, QObject* parent)
    : PracticeAudioRegistration(port(speech), issueID, std::move(sentences), parent)
{
    // This runs after the delegated constructor has created voice_; only this constructor connects
    // the voice signal.
    voice_->follow(&speech, &PracticeSpeechController::practiceVoiceIdentifierChanged);
}

// The preload lambda copies the port's preload function and the sentences; this works only because
// port_ and sentences_ are declared, and so initialised, before preload_. It ignores the key and
// the token, so every run preloads the same sentences.
PracticeAudioRegistration::PracticeAudioRegistration(
    Port port, Platform::Uuid issueID, QStringList sentences, QObject* parent)
    : QObject(parent)
    , port_(std::move(port))
    , issueID_(issueID)
    , sentences_(std::move(sentences))
    , preload_(
          this,
          [preload = port_.preload, sentences = sentences_](
              QString, Platform::CancellationToken) { return preload(sentences); },
          recordShellTaskFailure)
{
    // voice_ is parented to this, so Qt deletes it with the registration; the previous voice value
    // is ignored.
    voice_ = new ChangeHandler<QString>(
        port_.voiceIdentifier, [this](const QString&, const QString& now) { voiceChanged(now); }, this);
}

PracticeAudioRegistration::~PracticeAudioRegistration()
{
    // Unpins the sentences if they are still pinned, so a card destroyed while on screen does not
    // leave them pinned.
    releaseVisibleAudio();
}

void PracticeAudioRegistration::setOnScreen(bool onScreen)
{
    // A repeated call with the same state is a no-op; this is what keeps a card from pinning
    // twice.
    if (onScreen == onScreen_) {
        return;
    }
    onScreen_ = onScreen;
    if (onScreen) {
        // The voice is read once, so the pin and the preload key agree.
        const QString voice = port_.voiceIdentifier();
        registerVisibleAudio(voice);
        preload_.shown(preloadKey(voice));
    } else {
        releaseVisibleAudio();
        preload_.hidden();
    }
}

void PracticeAudioRegistration::voiceMayHaveChanged()
{
    voice_->notify();
}

void PracticeAudioRegistration::registerVisibleAudio(const QString& voiceIdentifier)
{
    if (registeredVoiceIdentifier_) {
        return;
    }
    port_.setVisible(sentences_, voiceIdentifier, true);
    registeredVoiceIdentifier_ = voiceIdentifier;
}

void PracticeAudioRegistration::voiceChanged(const QString& voiceIdentifier)
{
    // Off screen nothing changes; coming back on screen reads the voice afresh.
    if (!onScreen_) {
        return;
    }
    // The sentences are re-pinned only when they are pinned in a different voice. The preload is
    // re-keyed in either case.
    if (registeredVoiceIdentifier_ && *registeredVoiceIdentifier_ != voiceIdentifier) {
        releaseVisibleAudio();
        registerVisibleAudio(voiceIdentifier);
    }
    preload_.keyChanged(preloadKey(voiceIdentifier));
}

void PracticeAudioRegistration::releaseVisibleAudio()
{
    if (!registeredVoiceIdentifier_) {
        return;
    }
    // The field is cleared before the callback runs, so a second release finds nothing to undo.
    const QString voice = *std::exchange(registeredVoiceIdentifier_, std::nullopt);
    port_.setVisible(sentences_, voice, false);
}

QString PracticeAudioRegistration::preloadKey(const QString& voiceIdentifier) const
{
    return ReviewIssueCardContent::preloadKey(issueID_, voiceIdentifier);
}

} // namespace Corvale
