#include "Platform/qt/QtSystemSpeech.h"

#include <QLocale>
#include <QTextToSpeech>
#include <QTimer>
#include <QVoice>

#include <algorithm>
#include <utility>

namespace Platform::qt {

// The Qt engine with the locale and voice it started with: an utterance
// without a voice of its own speaks with those.
struct QtSystemSpeech::Engine {
    std::unique_ptr<QTextToSpeech> speech;
    QLocale defaultLocale;
    QVoice defaultVoice;
    std::optional<QList<Voice>> voices; // listed once, on first request

    void useDefaultVoice()
    {
        speech->setLocale(defaultLocale);
        speech->setVoice(defaultVoice);
    }

    // Qt lists the voices of the current locale only, so every locale is
    // visited in turn.
    QList<Voice> listVoices()
    {
        QList<Voice> all;
        for (const QLocale& locale : speech->availableLocales()) {
            speech->setLocale(locale);
            for (const QVoice& voice : speech->availableVoices()) {
                all.append(Voice { voice.name(), languageTag(voice.locale()) });
            }
        }
        useDefaultVoice();
        return all;
    }

    // Selects the installed voice; false when it is not installed.
    bool select(const Voice& wanted)
    {
        speech->setLocale(QLocale(wanted.language));
        const auto voices = speech->availableVoices();
        const auto found = std::find_if(voices.begin(), voices.end(), [&](const QVoice& voice) {
            return voice.name() == wanted.name && languageTag(voice.locale()) == wanted.language;
        });
        if (found == voices.end()) {
            return false;
        }
        speech->setVoice(*found);
        return true;
    }
};

QtSystemSpeech::QtSystemSpeech(QString engineName, QObject* parent)
    : SystemSpeech(parent), engineName_(std::move(engineName))
{
}

QtSystemSpeech::~QtSystemSpeech()
{
    if (engine_) {
        engine_->speech->disconnect(this);
        engine_->speech->stop(QTextToSpeech::BoundaryHint::Immediate);
    }
}

QStringList QtSystemSpeech::availableEngines()
{
    return QTextToSpeech::availableEngines();
}

double QtSystemSpeech::qtRate(float rate)
{
    const float clamped = std::clamp(rate, minimumSpeechRate, maximumSpeechRate);
    return static_cast<double>(clamped - defaultSpeechRate) / static_cast<double>(defaultSpeechRate);
}

QString QtSystemSpeech::languageTag(const QLocale& locale)
{
    const QString language = QLocale::languageToCode(locale.language());
    if (locale.territory() == QLocale::AnyTerritory) {
        return language;
    }
    return language + u'-' + QLocale::territoryToCode(locale.territory());
}

QList<SystemSpeech::Voice> QtSystemSpeech::voices()
{
    Engine* current = engine();
    if (current == nullptr) {
        return {};
    }
    if (!current->voices) {
        current->voices = current->listVoices();
    }
    return *current->voices;
}

std::optional<SystemSpeech::Voice> QtSystemSpeech::voiceForLanguage(const QString& language)
{
    const auto all = voices();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Voice& voice) {
        return voice.language.compare(language, Qt::CaseInsensitive) == 0;
    });
    if (found == all.end()) {
        return std::nullopt;
    }
    return *found;
}

quint64 QtSystemSpeech::speak(const QString& text, const std::optional<Voice>& voice, float rate)
{
    const quint64 utterance = ++lastUtterance_;
    cancelCurrent();
    Engine* current = engine();
    if (current == nullptr) {
        reportLater(utterance, false);
        return utterance;
    }
    // The engine would never start on nothing to say, and so never end.
    if (text.trimmed().isEmpty()) {
        reportLater(utterance, true);
        return utterance;
    }
    if (!voice || !current->select(*voice)) {
        current->useDefaultVoice();
    }
    current->speech->setRate(qtRate(rate));
    currentUtterance_ = utterance;
    current->speech->say(text);
    // An engine still speaking the utterance this one replaced may never
    // leave Speaking in between; its next Ready then ends this one.
    currentStarted_ = current->speech->state() == QTextToSpeech::Speaking;
    return utterance;
}

void QtSystemSpeech::stopSpeaking()
{
    cancelCurrent();
}

QtSystemSpeech::Engine* QtSystemSpeech::engine()
{
    // A failed engine stays in its error state and takes later utterances
    // without a word, so they would never end; a new one starts clean.
    if (engine_ && engine_->speech->state() == QTextToSpeech::Error) {
        engine_->speech->disconnect(this);
        engine_.reset();
    }
    if (engine_ || engineUnavailable_) {
        return engine_.get();
    }
    auto speech = std::make_unique<QTextToSpeech>(engineName_);
    if (speech->state() == QTextToSpeech::Error) {
        engineUnavailable_ = true;
        return nullptr;
    }
    engine_ = std::make_unique<Engine>(Engine { std::move(speech), {}, {}, std::nullopt });
    engine_->defaultLocale = engine_->speech->locale();
    engine_->defaultVoice = engine_->speech->voice();
    connect(engine_->speech.get(), &QTextToSpeech::stateChanged, this, &QtSystemSpeech::engineStateChanged);
    return engine_.get();
}

void QtSystemSpeech::engineStateChanged()
{
    if (currentUtterance_ == 0) {
        return;
    }
    switch (engine_->speech->state()) {
    case QTextToSpeech::Speaking: currentStarted_ = true; return;
    case QTextToSpeech::Ready:
        // A Ready before this utterance began speaking is the end of the
        // one it replaced.
        if (!currentStarted_) {
            return;
        }
        reportLater(std::exchange(currentUtterance_, 0), true);
        return;
    case QTextToSpeech::Error: reportLater(std::exchange(currentUtterance_, 0), false); return;
    case QTextToSpeech::Paused: return;
    }
}

void QtSystemSpeech::cancelCurrent()
{
    if (engine_) {
        engine_->speech->stop(QTextToSpeech::BoundaryHint::Immediate);
    }
    if (currentUtterance_ != 0) {
        reportLater(std::exchange(currentUtterance_, 0), false);
    }
}

void QtSystemSpeech::reportLater(quint64 utterance, bool finished)
{
    QTimer::singleShot(0, this, [this, utterance, finished] {
        if (finished) {
            Q_EMIT didFinish(utterance);
        } else {
            Q_EMIT didCancel(utterance);
        }
    });
}

} // namespace Platform::qt
