/*
 * The fake keeps current_ as the utterance being spoken, 0 when none. speak and stopSpeaking clear
 * it and queue didCancel for whatever they ended, while finishCurrent and cancelCurrent emit at
 * once. Ids are the 1-based count of recorded utterances, so none repeats and none is 0.
 */
#include "Platform/qt/testing/FakeSystemSpeech.h"

#include "Platform/PlatformError.h"

#include <QTimer>

#include <utility>

namespace Platform::qt {

std::optional<SystemSpeech::Voice> FakeSystemSpeech::voiceForLanguage(const QString& language)
{
    const auto found = languageVoices_.constFind(language);
    if (found == languageVoices_.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

void FakeSystemSpeech::setVoiceForLanguage(const QString& language, std::optional<Voice> voice)
{
    if (voice) {
        languageVoices_.insert(language, *voice);
    } else {
        languageVoices_.remove(language);
    }
}

QCoro::Task<quint64> FakeSystemSpeech::speak(QString text, std::optional<Voice> voice, float rate)
{
    // current_ is cleared before a possible throw. The cancel goes through a zero-delay timer tied
    // to this, so it arrives on a later event-loop turn.
    const quint64 replaced = std::exchange(current_, 0);
    if (replaced != 0) {
        QTimer::singleShot(0, this, [this, replaced] { Q_EMIT didCancel(replaced); });
    }
    // Failed calls are recorded too, so ids keep growing: a first call gets 1, a failing second 2,
    // the next 3.
    const quint64 id = spoken_.size() + 1;
    spoken_.push_back(Utterance { id, text, voice, rate });
    if (failure_) {
        // On failure current_ stays 0, so no didFinish or didCancel follows for this id.
        throw PlatformError(errorDomain, 1, *failure_);
    }
    current_ = id;
    co_return id;
}

void FakeSystemSpeech::stopSpeaking()
{
    ++stopCount_;
    const quint64 stopped = std::exchange(current_, 0);
    if (stopped != 0) {
        QTimer::singleShot(0, this, [this, stopped] { Q_EMIT didCancel(stopped); });
    }
}

void FakeSystemSpeech::finishCurrent()
{
    if (const quint64 finished = std::exchange(current_, 0); finished != 0) {
        Q_EMIT didFinish(finished);
    }
}

void FakeSystemSpeech::cancelCurrent()
{
    if (const quint64 cancelled = std::exchange(current_, 0); cancelled != 0) {
        Q_EMIT didCancel(cancelled);
    }
}

} // namespace Platform::qt
