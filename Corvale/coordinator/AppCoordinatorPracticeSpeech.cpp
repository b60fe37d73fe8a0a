#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/practice-speech/SpeechVoiceSettings.h"
#include "Platform/qt/NextTurn.h"

#include <QPointer>

namespace Corvale {

namespace {

const QString previewSentence = QStringLiteral("Here is a short example in my selected voice.");
const QString fallbackNotice = QStringLiteral("内置自然人声暂时无法使用，已改用系统人声。");
const QString playbackFailedNotice = QStringLiteral("暂时无法播放，请稍后重试。");

} // namespace

void AppCoordinator::playPracticeExample(const QString& text)
{
    const PracticeSpeechRate rate = PracticeSpeechRate::next(text, practicePlaybackText_, practicePlaybackRate_);
    setPracticePlaybackRate(rate);
    setPracticePlaybackText(text);
    startPracticeSpeech(text, practicePlaybackRate_, QStringLiteral("practice_example_played"));
}

void AppCoordinator::previewPracticeVoice()
{
    // Leaves the card's alternation alone: a preview between two taps of a
    // sentence does not make the second one normal again.
    startPracticeSpeech(previewSentence, PracticeSpeechRate::normal, QStringLiteral("practice_voice_previewed"));
}

PracticeSpeechRate AppCoordinator::displayedPracticeSpeechRate(const QString& text) const
{
    return practicePlaybackText_ == text ? practicePlaybackRate_ : PracticeSpeechRate(PracticeSpeechRate::normal);
}

QCoro::Task<> AppCoordinator::preloadPracticeSpeech(QStringList texts)
{
    co_await speechPlayback_.preload(std::move(texts), practiceVoiceIdentifier_);
}

void AppCoordinator::setPracticeSpeechVisible(const QStringList& texts, const QString& voiceIdentifier, bool visible)
{
    speechPlayback_.setVisible(texts, voiceIdentifier, visible);
}

const QList<SpeechVoiceOption>& AppCoordinator::availablePracticeVoices() const
{
    return SpeechVoiceSettings::availableVoices();
}

void AppCoordinator::startPracticeSpeech(const QString& text, PracticeSpeechRate rate, const QString& diagnosticEvent)
{
    stopPracticeSpeech();
    setPracticeVoiceNotice(std::nullopt);
    setIsPreparingPracticeVoice(true);
    setPreparingPracticeText(text);
    // A later change of the choice stops this request rather than changing
    // its voice.
    const QString voice = practiceVoiceIdentifier_;
    auto task = std::make_shared<Platform::CancellationSource>();
    setPracticeSpeechTask(task);
    Platform::qt::runOnNextTurn(this, [this, text, voice, rate, diagnosticEvent, task] {
        runDetached(runPracticeSpeech(text, voice, rate, diagnosticEvent, task));
    });
}

QCoro::Task<> AppCoordinator::runPracticeSpeech(QString text, QString voice, PracticeSpeechRate rate,
    QString diagnosticEvent, std::shared_ptr<Platform::CancellationSource> task)
{
    const Platform::CancellationToken cancellation = task->token();
    if (cancellation.isCancelled()) {
        co_return;
    }
    const QPointer self(this);
    std::optional<SpeechPlaybackResult> result;
    try {
        result = co_await speechPlayback_.speak(text, voice, rate, cancellation);
    } catch (const Platform::CancellationError&) {
        co_return;
    } catch (...) {
        // Falls through with no result: nothing could be played.
    }
    // A newer request or a stop cancelled this one: its state is theirs.
    if (!self || cancellation.isCancelled()) {
        co_return;
    }
    setIsPreparingPracticeVoice(false);
    setPreparingPracticeText(std::nullopt);
    setPracticeSpeechTask(nullptr);
    if (!result) {
        setPracticeVoiceNotice(playbackFailedNotice);
        record(QStringLiteral("practice_voice_playback_failed"));
        co_return;
    }
    setPlayingPracticeText(text);
    if (*result == SpeechPlaybackResult::systemFallback) {
        setPracticeVoiceNotice(fallbackNotice);
        record(QStringLiteral("practice_voice_system_fallback"));
    }
    record(diagnosticEvent);
}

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
    services_.stores.speechVoice.save(voiceIdentifier);
}

} // namespace Corvale
