/*
 * Maps each of the two rates to a label and playback rates, and picks the next rate for a request.
 */
#include "Corvale/practice-speech/PracticeSpeechRate.h"

namespace Corvale {

QString PracticeSpeechRate::accessibilityLabel() const
{
    return value_ == normal ? QStringLiteral("正常速度") : QStringLiteral("慢速");
}

float PracticeSpeechRate::audioPlayerRate() const
{
    return value_ == normal ? 1.0F : 0.7F;
}

float PracticeSpeechRate::systemSpeechRate() const
{
    return value_ == normal ? 0.48F : 0.34F;
}

PracticeSpeechRate PracticeSpeechRate::next(
    const QString& text, const std::optional<QString>& previousText, PracticeSpeechRate previousRate)
{
    // The same text again toggles normal and slow; new text starts normal.
    if (previousText && *previousText == text) {
        return previousRate == normal ? slow : normal;
    }
    return normal;
}

} // namespace Corvale
