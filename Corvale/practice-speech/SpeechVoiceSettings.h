#pragma once

#include "Corvale/practice-speech/SpeechVoiceOption.h"
#include "Platform/Defaults.h"

#include <QList>

#include <utility>

namespace Corvale {

// The Kokoro voices offered for practice sentences and the user's stored
// choice among them. Only the listed identifiers are ever stored or loaded.
class SpeechVoiceSettings {
public:
    explicit SpeechVoiceSettings(Platform::Defaults defaults)
        : defaults_(std::move(defaults))
    {
    }

    static constexpr const char* key = "practiceKokoroVoiceIdentifier";
    static constexpr const char* defaultVoiceIdentifier = "af_heart";

    // The eight voices, recommended default first, in the picker's order.
    static const QList<SpeechVoiceOption>& availableVoices();

    // The stored identifier when it is exactly one of the listed ones (case
    // and spaces count); otherwise the default. Writes nothing.
    QString load() const;
    // Stores a listed identifier; anything else is ignored, so an earlier
    // valid choice stays.
    void save(const QString& voiceIdentifier);

private:
    static bool isAvailable(const QString& voiceIdentifier);

    Platform::Defaults defaults_;
};

} // namespace Corvale
