/*
 * Plays practice sentences with Kokoro audio and falls back to the system voice. speak() stops
 * what plays, asks audioData() for bytes from the cache or a synthesis shared per key, and hands
 * them to playKokoroAudio(); any failure but cancellation goes to speakWithSystemVoice(). At most
 * one of audioPlayer_ and systemUtterance_ is tracked, and stop() and the two end handlers clear
 * it and call finishPlayback() once per playback. Coroutines hold a QPointer to themselves and
 * throw CancellationError when they resume after the service is gone.
 */
#include "Corvale/practice-speech/SpeechPlaybackService.h"

#include "Corvale/practice-speech/PracticeSpeechLog.h"
#include "Platform/DescribeException.h"
#include "Platform/qt/StartDetached.h"
#include "Platform/text/TrimmedText.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QSet>

#include <array>

namespace Corvale {

namespace {

constexpr char16_t cacheKeySeparator = u'\u001F';
const QString fallbackLanguage = QStringLiteral("en-US");

} // namespace

SpeechPlaybackService::SpeechPlaybackService(std::shared_ptr<KokoroSpeechWorker> worker,
    AudioPlayerFactory makeAudioPlayer, Platform::qt::SystemSpeech& systemSynthesizer, QObject* parent)
    : QObject(parent)
    , worker_(std::move(worker))
    , makeAudioPlayer_(std::move(makeAudioPlayer))
    , systemSynthesizer_(systemSynthesizer)
{
    // Finishing and cancelling both end the tracked utterance, so both lead to one handler.
    connect(&systemSynthesizer_, &Platform::qt::SystemSpeech::didFinish, this,
        [this](quint64 utterance) { speechSynthesizerDidEnd(utterance); });
    connect(&systemSynthesizer_, &Platform::qt::SystemSpeech::didCancel, this,
        [this](quint64 utterance) { speechSynthesizerDidEnd(utterance); });
    worker_->setOnAvailabilityChanged([this] { Q_EMIT kokoroAvailabilityChanged(); });
    // The folder watch exists only when the worker names model folders; otherwise modelWatch_
    // stays null.
    if (worker_->modelFolders()) {
        modelWatch_ = new KokoroModelWatch(worker_->executor(), worker_->modelFolders(), this);
        connect(modelWatch_, &KokoroModelWatch::folderChanged, this, &SpeechPlaybackService::kokoroModelFolderChanged);
    }
}

// Silences what still sounds; no one is told any more.
SpeechPlaybackService::~SpeechPlaybackService()
{
    // Cleared before stop() so the stop reports to no one, and the availability callback is
    // dropped because it captures this.
    onPlaybackFinished_ = nullptr;
    worker_->setOnAvailabilityChanged(nullptr);
    stop();
    worker_->cancelWork();
}

void SpeechPlaybackService::AudioPlayerDeleter::operator()(Platform::qt::AudioPlayer* player) const
{
    // The player may be the one whose signal is being handled.
    player->deleteLater();
}

QString SpeechPlaybackService::normalizedText(const QString& text)
{
    const std::u16string_view whole(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    const std::u16string_view kept = Platform::text::trimmed(whole, Platform::text::TrimmedSet::whitespacesAndNewlines);
    // The trimmed view points into the text, so its offset gives the slice: "  hi\n" keeps "hi" at
    // offset 2, length 2.
    return text.mid(kept.data() - whole.data(), static_cast<qsizetype>(kept.size()));
}

QString SpeechPlaybackService::cacheKey(const QString& normalizedText, const QString& voiceIdentifier)
{
    // For voice "af_heart" and "Hello" the key is "af_heart", U+001F, "Hello", so no voice and
    // text pair meets another's key.
    return voiceIdentifier + QChar(cacheKeySeparator) + normalizedText;
}

QStringList SpeechPlaybackService::normalizedUniqueTexts(const QStringList& texts)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& text : texts) {
        const QString normalized = normalizedText(text);
        // [" a", "a ", "", "b"] gives ["a", "b"]: both first entries trim to "a" and the empty one
        // is dropped.
        if (!normalized.isEmpty() && !seen.contains(normalized)) {
            seen.insert(normalized);
            unique.append(normalized);
        }
    }
    return unique;
}

QCoro::Task<KokoroAvailability> SpeechPlaybackService::refreshKokoroAvailability()
{
    // The worker outlives this wait even when the service does not.
    const std::shared_ptr<KokoroSpeechWorker> worker = worker_;
    const QPointer<SpeechPlaybackService> self(this);
    // The copied worker is what the wait uses, so the service may be destroyed during it.
    const KokoroAvailability availability = co_await worker->refreshAvailability();
    if (!self) {
        throw Platform::CancellationError();
    }
    co_return availability;
}

void SpeechPlaybackService::setVisible(const QStringList& texts, const QString& voiceIdentifier, bool visible)
{
    QStringList keys;
    for (const QString& text : normalizedUniqueTexts(texts)) {
        // Keys are built exactly as audioData builds them, so pins land on the entries that
        // playback fills.
        keys.append(cacheKey(text, voiceIdentifier));
    }
    if (visible) {
        audioCache_.markVisible(keys);
    } else {
        audioCache_.markHidden(keys);
    }
}

QCoro::Task<> SpeechPlaybackService::preload(
    QStringList texts, QString voiceIdentifier, Platform::CancellationToken cancellation)
{
    const QPointer<SpeechPlaybackService> self(this);
    for (const QString& text : normalizedUniqueTexts(texts)) {
        // Checked before each sentence, so a cancellation ends the loop only between sentences.
        if (cancellation.isCancelled() || !self) {
            co_return;
        }
        try {
            co_await audioData(text, voiceIdentifier);
        } catch (const Platform::CancellationError&) {
            // Cancellation here means the service went away during the wait; nothing more can be
            // cached.
            co_return;
        } catch (...) {
            // Speaking the sentence later tries again, or falls back.
        }
    }
}

QCoro::Task<QByteArray> SpeechPlaybackService::audioData(QString text, QString voiceIdentifier)
{
    const QString normalized = normalizedText(text);
    const QString key = cacheKey(normalized, voiceIdentifier);
    if (std::optional<QByteArray> cached = audioCache_.data(key)) {
        co_return *cached;
    }
    auto found = synthesisTasks_.find(key);
    if (found == synthesisTasks_.end()) {
        // A second caller for the same key finds this task and awaits the same future instead of
        // starting another synthesis.
        found = synthesisTasks_.insert(key, startSynthesis(normalized, voiceIdentifier));
    }
    const SynthesisTask task = *found;
    const QPointer<SpeechPlaybackService> self(this);
    // The task is a copy, so the wait holds the future even after forgetSynthesis erases the
    // entry.
    const SynthesisOutcome outcome = co_await task.outcome;
    if (!self) {
        throw Platform::CancellationError();
    }
    forgetSynthesis(key, task.id);
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    // Every waiter inserts; a repeated insert replaces the entry and only refreshes its stamp.
    // Audio over the byte limit is returned but not cached.
    audioCache_.insert(outcome.audio, key);
    co_return outcome.audio;
}

SpeechPlaybackService::SynthesisTask SpeechPlaybackService::startSynthesis(
    const QString& normalizedText, const QString& voiceIdentifier)
{
    auto promise = std::make_shared<QPromise<SynthesisOutcome>>();
    // Started at once so the future counts as running for every waiter.
    promise->start();
    SynthesisTask task { ++lastSynthesis_, promise->future() };
    // Detached: the synthesis runs on with nobody awaiting it; the handler only logs an exception
    // that escapes runSynthesis.
    Platform::qt::startDetached(
        runSynthesis(worker_, normalizedText, voiceIdentifier, promise), [](std::exception_ptr error) {
            qCWarning(practiceSpeechLog) << "a synthesis ended without its outcome:"
                                         << QString::fromStdString(Platform::describeException(error));
        });
    return task;
}

// Holds only the worker, so it runs to its end whoever waits for it.
QCoro::Task<> SpeechPlaybackService::runSynthesis(std::shared_ptr<KokoroSpeechWorker> worker, QString normalizedText,
    QString voiceIdentifier, std::shared_ptr<QPromise<SynthesisOutcome>> promise)
{
    SynthesisOutcome outcome;
    try {
        co_await worker->prepare(voiceIdentifier);
        outcome.audio = co_await worker->synthesize(normalizedText, voiceIdentifier);
    } catch (...) {
        // Errors travel inside the outcome, so every waiter gets them and the promise always gets
        // its result.
        outcome.error = std::current_exception();
    }
    promise->addResult(outcome);
    promise->finish();
}

// Every waiter of a task resumes here; only the first removes it, so a newer
// task for the same key started meanwhile stays shared.
void SpeechPlaybackService::forgetSynthesis(const QString& key, quint64 id)
{
    const auto found = synthesisTasks_.find(key);
    if (found != synthesisTasks_.end() && found->id == id) {
        synthesisTasks_.erase(found);
    }
}

QCoro::Task<SpeechPlaybackResult> SpeechPlaybackService::speak(
    QString text, QString voiceIdentifier, PracticeSpeechRate rate, Platform::CancellationToken cancellation)
{
    // Any earlier playback ends here and reports its finish before this sentence is fetched.
    stop();
    try {
        const QByteArray audio = co_await audioData(text, voiceIdentifier);
        cancellation.throwIfCancelled();
        playKokoroAudio(audio, cacheKey(normalizedText(text), voiceIdentifier), rate);
        co_return SpeechPlaybackResult::kokoro;
    } catch (const Platform::CancellationError&) {
        // Cancellation passes through unchanged in kind; it never leads to the system voice.
        throw Platform::CancellationError();
    } catch (...) {
        warnOncePerCause(QStringLiteral("Kokoro audio could not be played, the system voice speaks instead:"));
    }
    // Checked again so a cancellation that arrived while Kokoro failed does not start the system
    // voice.
    cancellation.throwIfCancelled();
    co_await speakWithSystemVoice(text, rate);
    co_return SpeechPlaybackResult::systemFallback;
}

void SpeechPlaybackService::warnOncePerCause(const QString& what)
{
    const QString cause = QString::fromStdString(Platform::describeCurrentException());
    // The message and the cause together form the key, so the same failure logs once but a new
    // cause logs again.
    if (reportedCauses_.isNew(what + cause)) {
        qCWarning(practiceSpeechLog).noquote() << what << cause;
    }
}

void SpeechPlaybackService::playKokoroAudio(const QByteArray& audio, const QString& key, PracticeSpeechRate rate)
{
    AudioPlayerPointer player;
    try {
        // The factory's player moves into a pointer whose deleter uses deleteLater.
        player.reset(makeAudioPlayer_(audio).release());
    } catch (...) {
        // Kept, it would send this sentence to the system voice for as long
        // as it stays cached.
        audioCache_.remove(key);
        throw;
    }
    player->setEnableRate(true);
    player->prepareToPlay();
    player->setRate(rate.audioPlayerRate());
    Platform::qt::AudioPlayer* const current = player.get();
    // The captured pointer lets audioPlayerDidFinishPlaying ignore a signal from a player that is
    // no longer current.
    connect(current, &Platform::qt::AudioPlayer::finishedPlaying, this,
        [this, current](bool) { audioPlayerDidFinishPlaying(current); });
    // Two speak() calls that overlapped without cancelling must not sound
    // together.
    stopIfPlaying();
    audioPlayer_ = std::move(player);
    try {
        audioPlayer_->play();
    } catch (...) {
        // It never sounded: nothing to report as finished.
        disconnect(audioPlayer_.get(), nullptr, this, nullptr);
        audioPlayer_.reset();
        throw;
    }
}

// The system voice is awaited until its sound begins: a voice that cannot
// make or play its sound fails the request instead of reporting a finish.
QCoro::Task<> SpeechPlaybackService::speakWithSystemVoice(QString text, PracticeSpeechRate rate)
{
    stopIfPlaying();
    const QPointer<SpeechPlaybackService> self(this);
    quint64 utterance = 0;
    try {
        utterance = co_await systemSynthesizer_.speak(text, fallbackVoice(), rate.systemSpeechRate());
    } catch (const Platform::CancellationError&) {
        throw;
    } catch (...) {
        // Only a live service may log, since warnOncePerCause uses its members.
        if (self) {
            warnOncePerCause(QStringLiteral("the system voice made no sound either:"));
        }
        throw;
    }
    if (!self) {
        throw Platform::CancellationError();
    }
    // Tracked only once its sound has begun, so the end handlers and stop() see it from then on.
    systemUtterance_ = utterance;
}

std::optional<Platform::qt::SystemSpeech::Voice> SpeechPlaybackService::fallbackVoice()
{
    const QList<Platform::qt::SystemSpeech::Voice> voices = systemSynthesizer_.voices();
    // Names are the outer loop, so the first name in this order that exists in en-US wins whatever
    // order the voices come in.
    for (const QString& name : { QStringLiteral("Ava"), QStringLiteral("Samantha"), QStringLiteral("Zoe") }) {
        for (const Platform::qt::SystemSpeech::Voice& voice : voices) {
            if (voice.name == name && voice.language == fallbackLanguage) {
                return voice;
            }
        }
    }
    // With none of the three, the platform's choice for en-US.
    return systemSynthesizer_.voiceForLanguage(fallbackLanguage);
}

void SpeechPlaybackService::stop()
{
    // Taken before the reset below, since it decides whether a finish is reported.
    const bool wasPlaying = audioPlayer_ || systemUtterance_;
    if (audioPlayer_) {
        // No finish signal for a player that is stopped on purpose.
        disconnect(audioPlayer_.get(), nullptr, this, nullptr);
        audioPlayer_->stop();
    }
    audioPlayer_.reset();
    systemUtterance_.reset();
    // Called even with no tracked utterance, so it also halts a system voice still being started.
    systemSynthesizer_.stopSpeaking();
    // Nothing tracked means nothing to report, so repeated stop() calls report at most once.
    if (wasPlaying) {
        finishPlayback();
    }
}

void SpeechPlaybackService::stopIfPlaying()
{
    // Unlike stop(), leaves the system synthesizer alone when nothing is tracked.
    if (audioPlayer_ || systemUtterance_) {
        stop();
    }
}

void SpeechPlaybackService::audioPlayerDidFinishPlaying(Platform::qt::AudioPlayer* player)
{
    // A stale player's late signal is ignored.
    if (audioPlayer_.get() != player) {
        return;
    }
    audioPlayer_.reset();
    finishPlayback();
}

void SpeechPlaybackService::speechSynthesizerDidEnd(quint64 utterance)
{
    // An empty optional never equals the id, so ends arriving with nothing tracked are ignored.
    if (systemUtterance_ != utterance) {
        return;
    }
    systemUtterance_.reset();
    finishPlayback();
}

void SpeechPlaybackService::finishPlayback()
{
    // A null handler is allowed; the finish then goes unreported.
    if (onPlaybackFinished_) {
        onPlaybackFinished_();
    }
}

} // namespace Corvale
