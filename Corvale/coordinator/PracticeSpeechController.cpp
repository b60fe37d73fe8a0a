/*
 * Plays practice sentences and voice previews through the speech playback service, one request at
 * a time. startPracticeSpeech stops whatever is running, sets the preparing state and a fresh
 * cancellation source, and on the next event-loop turn runs runPracticeSpeech detached. A later
 * start, a stop or a voice change cancels that source, and a cancelled request leaves every
 * property to whoever cancelled it. The service's finished callback clears the playing text, and
 * its kokoro signals keep the availability property current.
 */
#include "Corvale/coordinator/PracticeSpeechController.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Corvale/practice-speech/SpeechPlaybackService.h"
#include "Platform/qt/NextTurn.h"

#include <QPointer>

namespace Corvale {

namespace {

// Spoken by previewPracticeVoice, always at the normal rate.
const QString previewSentence = QStringLiteral("Here is a short example in my selected voice.");
const QString fallbackNotice = QStringLiteral("内置自然人声暂时无法使用，已改用系统人声。");
const QString playbackFailedNotice = QStringLiteral("暂时无法播放，请稍后重试。");

} // namespace

PracticeSpeechController::PracticeSpeechController(
    SpeechPlaybackService& playback, SpeechVoiceSettings voiceSettings, QObject* parent)
    : QObject(parent)
    , practiceSpeechTask_()
    , isPreparingPracticeVoice_(false)
    , preparingPracticeText_()
    , playingPracticeText_()
    , practicePlaybackText_()
    , practicePlaybackRate_(PracticeSpeechRate::normal)
    , practiceVoiceNotice_()
    , kokoroAvailability_(playback.kokoroAvailability())
    , practiceVoiceIdentifier_(voiceSettings.load())
    , speechPlayback_(playback)
    , voiceSettings_(std::move(voiceSettings))
{
    // The callback holds a QPointer, so a finish reported after this controller is gone changes
    // nothing.
    speechPlayback_.setOnPlaybackFinished([self = QPointer(this)] {
        if (self) {
            self->setPlayingPracticeText(std::nullopt);
        }
    });
    connect(&speechPlayback_, &SpeechPlaybackService::kokoroAvailabilityChanged, this,
        [this] { setKokoroAvailability(speechPlayback_.kokoroAvailability()); });
    connect(&speechPlayback_, &SpeechPlaybackService::kokoroModelFolderChanged, this,
        &PracticeSpeechController::refreshKokoroAvailability);
    // The first look for the model runs on the next turn, not inside the constructor.
    refreshKokoroAvailability();
}

void PracticeSpeechController::playPracticeExample(const QString& text)
{
    // The rate comes from PracticeSpeechRate::next, given the last text and rate. Both are stored
    // before speaking, so displayedPracticeSpeechRate reflects them at once.
    const PracticeSpeechRate rate = PracticeSpeechRate::next(text, practicePlaybackText_, practicePlaybackRate_);
    setPracticePlaybackRate(rate);
    setPracticePlaybackText(text);
    startPracticeSpeech(text, practicePlaybackRate_, QStringLiteral("practice_example_played"));
}

void PracticeSpeechController::previewPracticeVoice()
{
    // Leaves the card's alternation alone: a preview between two taps of a
    // sentence does not make the second one normal again.
    startPracticeSpeech(previewSentence, PracticeSpeechRate::normal, QStringLiteral("practice_voice_previewed"));
}

PracticeSpeechRate PracticeSpeechController::displayedPracticeSpeechRate(const QString& text) const
{
    // Any other text shows the normal rate.
    return practicePlaybackText_ == text ? practicePlaybackRate_ : PracticeSpeechRate(PracticeSpeechRate::normal);
}

QCoro::Task<> PracticeSpeechController::preloadPracticeSpeech(QStringList texts)
{
    co_await speechPlayback_.preload(std::move(texts), practiceVoiceIdentifier_);
}

void PracticeSpeechController::setPracticeSpeechVisible(
    const QStringList& texts, const QString& voiceIdentifier, bool visible)
{
    speechPlayback_.setVisible(texts, voiceIdentifier, visible);
}

const QList<SpeechVoiceOption>& PracticeSpeechController::availablePracticeVoices() const
{
    return SpeechVoiceSettings::availableVoices();
}

void PracticeSpeechController::startPracticeSpeech(
    const QString& text, PracticeSpeechRate rate, const QString& diagnosticEvent)
{
    // Stopping first cancels the previous request's source and clears its state before this
    // request's state is set.
    stopPracticeSpeech();
    setPracticeVoiceNotice(std::nullopt);
    setIsPreparingPracticeVoice(true);
    setPreparingPracticeText(text);
    // A later change of the choice stops this request rather than changing
    // its voice.
    const QString voice = practiceVoiceIdentifier_;
    auto task = std::make_shared<Platform::CancellationSource>();
    setPracticeSpeechTask(task);
    // Deferred to the next turn: a stop or another start before then cancels the token, and
    // runPracticeSpeech returns at its first check.
    Platform::qt::runOnNextTurn(this, [this, text, voice, rate, diagnosticEvent, task] {
        runCoordinatorTaskDetached(runPracticeSpeech(text, voice, rate, diagnosticEvent, task));
    });
}

QCoro::Task<> PracticeSpeechController::runPracticeSpeech(QString text, QString voice, PracticeSpeechRate rate,
    QString diagnosticEvent, std::shared_ptr<Platform::CancellationSource> task)
{
    const Platform::CancellationToken cancellation = task->token();
    if (cancellation.isCancelled()) {
        co_return;
    }
    const QPointer self(this);
    std::optional<SpeechPlaybackResult> result;
    try {
        // Any other exception leaves result empty, which turns into the failure notice below.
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
    // The request is finished, so the task is cleared and a later stop has nothing to cancel.
    setPracticeSpeechTask(nullptr);
    if (!result) {
        setPracticeVoiceNotice(playbackFailedNotice);
        Diagnostics::record(QStringLiteral("practice_voice_playback_failed"));
        co_return;
    }
    setPlayingPracticeText(text);
    // A fallback to the system voice still counts as played: the notice is shown and
    // diagnosticEvent is recorded as well.
    if (*result == SpeechPlaybackResult::systemFallback) {
        setPracticeVoiceNotice(fallbackNotice);
        Diagnostics::record(QStringLiteral("practice_voice_system_fallback"));
    }
    Diagnostics::record(diagnosticEvent);
}

void PracticeSpeechController::stopPracticeSpeech()
{
    // Cancelling before clearing lets a running request see that it is no longer current.
    if (practiceSpeechTask_) {
        practiceSpeechTask_->cancel();
        setPracticeSpeechTask(nullptr);
    }
    setIsPreparingPracticeVoice(false);
    setPreparingPracticeText(std::nullopt);
    setPlayingPracticeText(std::nullopt);
    speechPlayback_.stop();
}

void PracticeSpeechController::setPracticeVoiceIdentifier(QString voiceIdentifier)
{
    assignObserved(
        *this, practiceVoiceIdentifier_, voiceIdentifier, &PracticeSpeechController::practiceVoiceIdentifierChanged);
    // Every assignment, also of the same voice: whatever plays stops and the
    // next sentence starts at the normal rate.
    stopPracticeSpeech();
    setPracticePlaybackText(std::nullopt);
    setPracticePlaybackRate(PracticeSpeechRate::normal);
    setPracticeVoiceNotice(std::nullopt);
    // An unknown identifier stays in the field but is not stored.
    voiceSettings_.save(voiceIdentifier);
}

void PracticeSpeechController::reloadStoredVoice()
{
    setPracticeVoiceIdentifier(voiceSettings_.load());
}

void PracticeSpeechController::refreshKokoroAvailability()
{
    // Deferred and detached, so neither the constructor nor the folder-change signal waits for the
    // look.
    Platform::qt::runOnNextTurn(this, [this] { runCoordinatorTaskDetached(lookForKokoroModel()); });
}

// What the look finds arrives through the service's change signal.
QCoro::Task<> PracticeSpeechController::lookForKokoroModel()
{
    try {
        co_await speechPlayback_.refreshKokoroAvailability();
    } catch (const Platform::CancellationError&) {
        // Quitting: nobody looks at the settings any more.
    }
}

} // namespace Corvale
