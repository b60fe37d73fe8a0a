/*
 * Lists the offered Kokoro voices and stores the user's choice through Platform::Defaults, with
 * load() and save() both checking identifiers against that fixed list.
 */
#include "Corvale/practice-speech/SpeechVoiceSettings.h"

#include <algorithm>

namespace Corvale {

const QList<SpeechVoiceOption>& SpeechVoiceSettings::availableVoices()
{
    // A function-local static, built on the first call and shared by every later call.
    static const QList<SpeechVoiceOption> voices {
        { QStringLiteral("af_heart"), QStringLiteral("Heart"), QStringLiteral("美式女声 · 推荐") },
        { QStringLiteral("af_bella"), QStringLiteral("Bella"), QStringLiteral("美式女声") },
        { QStringLiteral("af_nova"), QStringLiteral("Nova"), QStringLiteral("美式女声") },
        { QStringLiteral("af_sky"), QStringLiteral("Sky"), QStringLiteral("美式女声") },
        { QStringLiteral("af_sarah"), QStringLiteral("Sarah"), QStringLiteral("美式女声") },
        { QStringLiteral("am_liam"), QStringLiteral("Liam"), QStringLiteral("美式男声") },
        { QStringLiteral("am_michael"), QStringLiteral("Michael"), QStringLiteral("美式男声") },
        { QStringLiteral("am_adam"), QStringLiteral("Adam"), QStringLiteral("美式男声") },
    };
    return voices;
}

QString SpeechVoiceSettings::load() const
{
    const auto stored = defaults_.stringForKey(key);
    if (stored) {
        const QString identifier = QString::fromStdString(*stored);
        // A missing value or one no longer listed falls through to the default without rewriting
        // the store.
        if (isAvailable(identifier)) {
            return identifier;
        }
    }
    return QString::fromLatin1(defaultVoiceIdentifier);
}

void SpeechVoiceSettings::save(const QString& voiceIdentifier)
{
    if (isAvailable(voiceIdentifier)) {
        // Unlisted identifiers never reach the store, so load() keeps returning the last listed
        // choice.
        defaults_.set(voiceIdentifier.toStdString(), key);
    }
}

bool SpeechVoiceSettings::isAvailable(const QString& voiceIdentifier)
{
    const auto& voices = availableVoices();
    // Linear and exact: "AF_HEART" or " af_heart" do not match.
    return std::any_of(
        voices.begin(), voices.end(), [&](const SpeechVoiceOption& voice) { return voice.id == voiceIdentifier; });
}

} // namespace Corvale
