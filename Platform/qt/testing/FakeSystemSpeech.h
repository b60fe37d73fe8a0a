#pragma once

#include "Platform/qt/SystemSpeech.h"

#include <QHash>

#include <string>
#include <vector>

namespace Platform::qt {

// A system voice for tests: it says nothing, records what it was asked to
// say, offers the voices the test sets, and ends utterances when the test
// says so. Its speak() completes at once, or fails as the test set. Like the
// real one it reports an utterance it replaced or stopped as cancelled on a
// later turn of the event loop.
class FakeSystemSpeech : public SystemSpeech {
    Q_OBJECT

public:
    struct Utterance {
        quint64 id = 0;
        QString text;
        std::optional<Voice> voice;
        float rate = 0;
    };

    using SystemSpeech::SystemSpeech;

    QList<Voice> voices() override { return voices_; }
    std::optional<Voice> voiceForLanguage(const QString& language) override;
    QCoro::Task<quint64> speak(QString text, std::optional<Voice> voice, float rate) override;
    void stopSpeaking() override;

    void setVoices(QList<Voice> voices) { voices_ = std::move(voices); }
    // The voice voiceForLanguage answers for `language`; none removes it.
    void setVoiceForLanguage(const QString& language, std::optional<Voice> voice);

    // Everything asked to be spoken, oldest first.
    const std::vector<Utterance>& spoken() const noexcept { return spoken_; }
    // The utterance being spoken; 0 when none.
    quint64 currentUtterance() const noexcept { return current_; }
    int stopCount() const noexcept { return stopCount_; }

    // From now on every speak() records its utterance and then fails with
    // PlatformError(errorDomain) and `reason`, as when no sound can be made;
    // none speaks again.
    void failSpeaking(std::optional<std::string> reason) { failure_ = std::move(reason); }

    // End the current utterance now, with didFinish or didCancel; nothing
    // when none is being spoken.
    void finishCurrent();
    void cancelCurrent();

private:
    QList<Voice> voices_;
    QHash<QString, Voice> languageVoices_;
    std::vector<Utterance> spoken_;
    quint64 current_ = 0;
    int stopCount_ = 0;
    std::optional<std::string> failure_;
};

} // namespace Platform::qt
