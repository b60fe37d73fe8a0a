#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace Platform::qt {

// The operating system's speech synthesizer, the voice that speaks when no
// synthesized audio can be played: flite (FliteSystemSpeech) or a test's
// stand-in. Lives on the GUI thread, which it never holds up: the sound is
// made elsewhere and awaited.
class SystemSpeech : public QObject {
    Q_OBJECT

public:
    // The error domain of the PlatformError a speech that makes no sound
    // throws.
    static constexpr const char* errorDomain = "SystemSpeech";

    // An installed voice; `language` is a BCP-47 tag such as "en-US".
    struct Voice {
        QString name;
        QString language;

        bool operator==(const Voice&) const = default;
    };

    // The synthesizer's rate scale: 0 slowest, 0.5 normal, 1 fastest.
    static constexpr float minimumSpeechRate = 0.0f;
    static constexpr float defaultSpeechRate = 0.5f;
    static constexpr float maximumSpeechRate = 1.0f;

    using QObject::QObject;
    ~SystemSpeech() override;

    // The installed voices; empty when there is no speech engine. Answers at
    // once.
    virtual QList<Voice> voices() = 0;
    // The system's voice for a BCP-47 language; none when it has none.
    virtual std::optional<Voice> voiceForLanguage(const QString& language) = 0;

    // Ends whatever was being spoken, then speaks `text` with `voice` (the
    // synthesizer's default voice when none) at `rate` on the scale above.
    // Completes with the utterance's id, never 0, once its sound has begun;
    // exactly one of didFinish and didCancel follows for it, on a later turn
    // of the event loop. Throws PlatformError (domain errorDomain) when no
    // sound can be made or played, and Platform::CancellationError when
    // stopSpeaking() or another speak() came before the sound began; nothing
    // follows for it then.
    virtual QCoro::Task<quint64> speak(QString text, std::optional<Voice> voice, float rate) = 0;
    // Stops speaking at once; the utterance being spoken is cancelled.
    virtual void stopSpeaking() = 0;

Q_SIGNALS:
    // The utterance was spoken to its end.
    void didFinish(quint64 utterance);
    // The utterance was stopped, replaced, or cut off by the output.
    void didCancel(quint64 utterance);
};

} // namespace Platform::qt
