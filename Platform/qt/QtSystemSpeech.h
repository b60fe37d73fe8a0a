#pragma once

#include "Platform/qt/SystemSpeech.h"

#include <QStringList>

#include <memory>

class QLocale;

namespace Platform::qt {

// The system voice through Qt TextToSpeech (speech-dispatcher, or the
// offline flite voice). The engine is made on first use, not at start-up:
// making it loads a plugin and may connect to a speech service.
class QtSystemSpeech : public SystemSpeech {
    Q_OBJECT

public:
    // Uses the named Qt TextToSpeech engine ("flite", "speechd", ...), or
    // Qt's default one when the name is empty.
    explicit QtSystemSpeech(QString engineName = {}, QObject* parent = nullptr);
    ~QtSystemSpeech() override;

    QList<Voice> voices() override;
    std::optional<Voice> voiceForLanguage(const QString& language) override;
    quint64 speak(const QString& text, const std::optional<Voice>& voice, float rate) override;
    void stopSpeaking() override;

    // The names of the Qt TextToSpeech engines installed.
    static QStringList availableEngines();

    // A rate on the synthesizer's scale (0 ... 1, 0.5 normal) as Qt's
    // (-1 ... 1, 0 normal).
    static double qtRate(float rate);
    // "en-US" for an American English locale; the language alone when the
    // locale names no territory.
    static QString languageTag(const QLocale& locale);

private:
    struct Engine;

    // The engine, made now if there is none or it has failed; null when
    // none can be made.
    Engine* engine();
    void engineStateChanged();
    // Reports the current utterance as cancelled on a later turn and
    // forgets it.
    void cancelCurrent();
    void reportLater(quint64 utterance, bool finished);

    QString engineName_;
    bool engineUnavailable_ = false; // no engine could be made: none is installed
    std::unique_ptr<Engine> engine_;
    quint64 lastUtterance_ = 0;
    quint64 currentUtterance_ = 0; // 0 when nothing is being spoken
    bool currentStarted_ = false; // the engine has begun speaking it
};

} // namespace Platform::qt
