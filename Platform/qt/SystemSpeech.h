#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace Platform::qt {

// The operating system's speech synthesizer, the voice that speaks when no
// synthesized audio can be played: the Qt TextToSpeech engine
// (QtSystemSpeech) or a test's stand-in. Lives on the GUI thread.
class SystemSpeech : public QObject {
    Q_OBJECT

public:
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

    // The installed voices; empty when there is no speech engine.
    virtual QList<Voice> voices() = 0;
    // The system's voice for a BCP-47 language; none when it has none.
    virtual std::optional<Voice> voiceForLanguage(const QString& language) = 0;

    // Starts speaking `text` with `voice` (the synthesizer's default voice
    // when none) at `rate` on the scale above, ending whatever was being
    // spoken. Returns the utterance's id, never 0; exactly one of didFinish
    // and didCancel follows for it, on a later turn of the event loop.
    virtual quint64 speak(const QString& text, const std::optional<Voice>& voice, float rate) = 0;
    // Stops speaking at once; the utterance being spoken is cancelled.
    virtual void stopSpeaking() = 0;

Q_SIGNALS:
    // The utterance was spoken to its end.
    void didFinish(quint64 utterance);
    // The utterance was stopped, replaced, or could not be spoken.
    void didCancel(quint64 utterance);
};

} // namespace Platform::qt
