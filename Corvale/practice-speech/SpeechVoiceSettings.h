#pragma once

#include "Corvale/base/AppDataScope.h"
#include "Corvale/practice-speech/SpeechVoiceOption.h"
#include "Platform/Defaults.h"

#include <QList>

namespace Corvale {

// The Kokoro voices offered for practice sentences and the user's stored
// choice among them. Only the listed identifiers are ever stored or loaded.
class SpeechVoiceSettings {
public:
    SpeechVoiceSettings() = delete;

    static constexpr const char* key = "practiceKokoroVoiceIdentifier";
    static constexpr const char* defaultVoiceIdentifier = "af_heart";

    // The eight voices, recommended default first, in the picker's order.
    static const QList<SpeechVoiceOption>& availableVoices();

    // The stored identifier when it is exactly one of the listed ones (case
    // and spaces count); otherwise the default. Writes nothing.
    static QString load(Platform::Defaults defaults = AppDataScope::defaults());
    // Stores a listed identifier; anything else is ignored, so an earlier
    // valid choice stays.
    static void save(const QString& voiceIdentifier, Platform::Defaults defaults = AppDataScope::defaults());

private:
    static bool isAvailable(const QString& voiceIdentifier);
};

} // namespace Corvale
