/*
 * Speaks text by having FliteVoice synthesise the whole utterance on an executor, stretching it to
 * the tempo derived from the rate, trimming its quiet ends, and playing the samples through a new
 * AudioPlayer. speak() and cancelCurrent() share current_, the id of the live utterance. A new
 * speak() or stopSpeaking() replaces or clears that id, so a synthesis that finishes late finds it
 * changed and throws CancellationError instead of playing. Each finish signal from a player
 * carries its utterance id and is ignored once that utterance is no longer current.
 */
#include "Platform/qt/FliteSystemSpeech.h"

#include "Platform/CancellationToken.h"
#include "Platform/PlatformError.h"
#include "Platform/audio/TempoStretcher.h"
#include "Platform/qt/RunOffThread.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Platform::qt {

namespace {

const SystemSpeech::Voice sltVoice { QString::fromLatin1(FliteVoice::name), QString::fromLatin1(FliteVoice::language) };

// `samples` from keptQuietSeconds before the first sample above quietLevel
// to as long after the last; unchanged when none is above it.
void trimQuietEnds(std::vector<float>& samples, double sampleRate)
{
    const auto loud = [](float sample) { return std::abs(sample) > FliteSystemSpeech::quietLevel; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end()) {
        return;
    }
    // base() of the reverse iterator points one past the last loud sample, so `end` is exclusive.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    const auto kept = static_cast<std::ptrdiff_t>(FliteSystemSpeech::keptQuietSeconds * sampleRate);
    // Example: at 16000 Hz, kept is 320 samples; a first loud sample at index 1000 keeps from 680,
    // and one at index 100 is clamped to keep from 0.
    const auto begin = first - std::min(kept, first - samples.begin());
    const auto end = last + std::min(kept, samples.end() - last);
    samples = std::vector<float>(begin, end);
}

} // namespace

FliteSystemSpeech::FliteSystemSpeech(Executor& synthesis, OutputFactory makeOutput, QObject* parent)
    : SystemSpeech(parent)
    , synthesis_(synthesis)
    , makeOutput_(std::move(makeOutput))
{
}

// Silent on the way out: no one is told any more.
FliteSystemSpeech::~FliteSystemSpeech()
{
    if (player_) {
        player_->disconnect(this);
        player_->stop();
    }
}

void FliteSystemSpeech::PlayerDeleter::operator()(AudioPlayer* player) const
{
    // The player may be the one whose signal is being handled.
    player->deleteLater();
}

QList<SystemSpeech::Voice> FliteSystemSpeech::voices()
{
    return { sltVoice };
}

std::optional<SystemSpeech::Voice> FliteSystemSpeech::voiceForLanguage(const QString& language)
{
    if (language.compare(sltVoice.language, Qt::CaseInsensitive) == 0) {
        return sltVoice;
    }
    return std::nullopt;
}

float FliteSystemSpeech::tempo(float rate)
{
    // Scales linearly with the rate so that defaultSpeechRate maps to normalRateTempo, then clamps
    // the result into the player's range.
    return std::clamp(rate / defaultSpeechRate * normalRateTempo, AudioPlayer::minimumRate, AudioPlayer::maximumRate);
}

FliteVoice::Audio FliteSystemSpeech::synthesizeAtTempo(const std::string& text, float tempo)
{
    FliteVoice::Audio audio = FliteVoice::synthesize(text);
    // Only an exact 1.0 skips the stretcher.
    if (tempo != 1.0f) {
        audio.samples = audio::TempoStretcher::stretch(audio.samples, audio.sampleRate, tempo);
    }
    // After the stretch, whose flush leaves a quiet tail of its own.
    trimQuietEnds(audio.samples, audio.sampleRate);
    return audio;
}

// Not a coroutine: GCC 12 mishandles a lambda's captures built inside one.
QCoro::Task<FliteVoice::Audio> FliteSystemSpeech::synthesizeOffThread(Executor& executor, std::string text, float tempo)
{
    return runOffThread(executor, [text = std::move(text), tempo] { return synthesizeAtTempo(text, tempo); });
}

QCoro::Task<quint64> FliteSystemSpeech::speak(QString text, std::optional<Voice> /*voice*/, float rate)
{
    cancelCurrent();
    // Ids start at 1, because 0 means no utterance.
    const quint64 utterance = ++lastUtterance_;
    current_ = utterance;
    const QPointer self(this);
    std::optional<FliteVoice::Audio> audio;
    try {
        audio = co_await synthesizeOffThread(synthesis_, text.toStdString(), tempo(rate));
    } catch (...) {
        // current_ is cleared only if this utterance is still the current one, so a newer
        // utterance keeps its id.
        if (self && current_ == utterance) {
            current_ = 0;
        }
        throw;
    }
    // Either the voice was destroyed during the await, or stopSpeaking() or a newer speak()
    // replaced this utterance.
    if (!self || current_ != utterance) {
        throw CancellationError();
    }
    std::unique_ptr<AudioPlayer, PlayerDeleter> player(
        new AudioPlayer(std::move(audio->samples), audio->sampleRate, makeOutput_()));
    // With `this` as the context, the connection ends when the voice is destroyed.
    connect(player.get(), &AudioPlayer::finishedPlaying, this,
        [this, utterance](bool successfully) { playerFinished(utterance, successfully); });
    try {
        player->play();
    } catch (const PlatformError& error) {
        // The local player is freed through PlayerDeleter as the exception leaves this scope;
        // player_ stays as it was.
        current_ = 0;
        throw PlatformError(errorDomain, 5, std::string("The system voice could not be played: ") + error.what());
    }
    player_ = std::move(player);
    co_return utterance;
}

void FliteSystemSpeech::stopSpeaking()
{
    cancelCurrent();
}

void FliteSystemSpeech::cancelCurrent()
{
    // The id is cleared even when nothing is playing yet, so a synthesis under way fails the check
    // in speak().
    const quint64 cancelled = std::exchange(current_, 0);
    if (!player_) {
        return;
    }
    // Disconnected before stop(), so the stop never reaches playerFinished as a finish.
    player_->disconnect(this);
    player_->stop();
    player_.reset();
    // Queued to a later turn, so didCancel is never emitted from inside speak() or stopSpeaking().
    QTimer::singleShot(0, this, [this, cancelled] { Q_EMIT didCancel(cancelled); });
}

void FliteSystemSpeech::playerFinished(quint64 utterance, bool successfully)
{
    // A signal from a player whose utterance was replaced is ignored.
    if (utterance != current_) {
        return;
    }
    current_ = 0;
    // Reset before emitting, so a slot that calls speak() finds no player; the deletion itself
    // waits for deleteLater.
    player_.reset();
    if (successfully) {
        Q_EMIT didFinish(utterance);
    } else {
        Q_EMIT didCancel(utterance);
    }
}

} // namespace Platform::qt
